// Doubles the harnesses feed the module: mostly values at the edges of what
// the module converts, compares and counts with, sometimes any bit pattern.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace fuzz {

inline double bits(uint64_t b) { return std::bit_cast<double>(b); }

inline const double kEdgeValues[] = {
    bits(0xFFFFD10000000000ull),  // the host's missing value
    bits(0xFFFF000000000001ull),  // another missing pattern (top 16 bits set)
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    bits(0x000FFFFFFFFFFFFFull),  // largest subnormal
    DBL_MIN,
    DBL_EPSILON,
    1e-300,
    0.5,
    1.0 - DBL_EPSILON / 2,
    1.0,
    1.0 + DBL_EPSILON,
    -1.0,
    1.5,
    2.0,
    3.0,
    10.0,
    100.0,
    1000.0,
    1e6,
    1e9,
    2147483647.0,   // 2^31 - 1
    2147483648.0,   // 2^31
    -2147483648.0,  // -2^31
    -2147483649.0,
    4294967295.0,   // 2^32 - 1
    4294967296.0,   // 2^32
    9007199254740991.0,   // 2^53 - 1
    9007199254740992.0,   // 2^53
    -9007199254740992.0,  // -2^53
    9223372036854775808.0,   // 2^63
    -9223372036854775808.0,  // -2^63
    18446744073709551616.0,  // 2^64
    1e300,
    DBL_MAX,
    -DBL_MAX,
};

// A value of the table, a small whole number, or any 8 bytes.
inline double edge_double(FuzzedDataProvider& in) {
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  constexpr size_t n = sizeof kEdgeValues / sizeof kEdgeValues[0];
  if (pick < 3 * n) return kEdgeValues[pick % n];
  if (pick < 0xF0) return static_cast<double>(static_cast<int>(pick) - 3 * static_cast<int>(n) - 10);
  return bits(in.ConsumeIntegral<uint64_t>());
}

}  // namespace fuzz
