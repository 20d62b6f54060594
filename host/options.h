// Invocation option reader.
#pragma once
#include <cstdint>

// 0 when the option is absent or its value is 0; 1 when present without "=";
// else the number after the last "=" of the last matching word.
uint32_t startup_option_value(const char* name);
