// UTF-16 transcoding from the session encoding, case mapping and comparison.
#pragma once
#include <cstdint>

// Returns the units converted, clamped to byteCount; a transcoder failure is issued as an error
// message, not returned.
uint64_t session_text_to_utf16(const char* text, char16_t* target, uint64_t byteCount);
void utf16_upper(char16_t* text, uint64_t count);
void utf16_lower(char16_t* text, uint64_t count);
int utf16_equal_nocase(const char16_t* a, uint64_t aLength, const char16_t* b, uint64_t bLength);
// Returns 0, ±1 when the texts differ only in case, or ±2 otherwise, with the shorter text padded
// by spaces.
int utf16_compare_padded(const char16_t* a, int64_t aLength, const char16_t* b, int64_t bLength);
void utf16_upper_full(char16_t* text, uint64_t count);
void utf16_lower_full(char16_t* text, uint64_t count);
uint64_t utf16_trimmed_length(const char16_t* text, uint64_t count);
