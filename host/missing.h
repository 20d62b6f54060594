// The host's missing value. The module writes one bit pattern and treats any
// double whose top 16 bits are all ones as missing.
#pragma once
#include <bit>
#include <cstdint>

constexpr double MISSING_VALUE = std::bit_cast<double>(0xFFFFD10000000000ull);

constexpr bool is_missing(double x) { return (std::bit_cast<uint64_t>(x) >> 48) == 0xFFFF; }
