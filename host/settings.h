// Name-value settings access with defaults, failure reports and debug traces.
#pragma once
#include <cstdint>

// A nameLength below 1 means the name ends with a 0 unit.
int32_t qznrtget(const char16_t* name, int32_t nameLength, char16_t* buffer, int32_t capacity);
int64_t qznrlget(const char16_t* name, int32_t nameLength, int64_t defaultValue);
double qznrdget(const char16_t* name, int32_t nameLength, double defaultValue);
// Count-down counter kept in a setting: start, start-1, ..., 0 (with a note), then -1.
int32_t qznrlimit(const char16_t* name, int32_t nameLength, int32_t start);
// Maps the setting's text to a number: pairs (const char16_t* word, int32_t value)
// follow the default, ended by a null word. The words are upper case.
int32_t qznrlook(const char16_t* name, int32_t nameLength, int32_t defaultValue, ...);
uint32_t qznrlset(const char16_t* name, int32_t nameLength, int64_t value);
uint32_t qznrtset(const char16_t* name, int32_t nameLength, const char16_t* text, int64_t textLength);
// -9007199254740992 marks a text that is no integer.
int64_t parse_setting_integer(const char16_t* text);
