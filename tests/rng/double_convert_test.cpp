#include "host/double_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double k2p63 = 9223372036854775808.0;
constexpr double k2p64 = 18446744073709551616.0;

struct Case {
  double x;
  int64_t i64;
  uint64_t u64;
  int32_t i32;
  uint64_t modular;
};

// Expected values are those of the x86-64 truncating conversions
// (cvttsd2si gives the "integer indefinite" value for NaN and out-of-range).
const Case kCases[] = {
    {0.0, 0, 0, 0, 0},
    {-0.0, 0, 0, 0, 0},
    {2.9, 2, 2, 2, 2},
    {-2.9, -2, 0xFFFFFFFFFFFFFFFEull, -2, 0xFFFFFFFFFFFFFFFEull},
    {-1.0, -1, UINT64_MAX, -1, UINT64_MAX},
    {2147483647.9, 2147483647, 2147483647, INT32_MAX, 2147483647},
    {2147483648.0, 2147483648, 2147483648, INT32_MIN, 2147483648},
    {-2147483648.5, -2147483648, 0xFFFFFFFF80000000ull, INT32_MIN, 0xFFFFFFFF80000000ull},
    {-2147483649.0, -2147483649, 0xFFFFFFFF7FFFFFFFull, INT32_MIN, 0xFFFFFFFF7FFFFFFFull},
    {4294967296.0 + 7, 4294967303, 4294967303, INT32_MIN, 4294967303},
    {k2p63, INT64_MIN, 0x8000000000000000ull, INT32_MIN, 0x8000000000000000ull},
    {k2p64 - 2048, INT64_MIN, 0xFFFFFFFFFFFFF800ull, INT32_MIN, 0xFFFFFFFFFFFFF800ull},
    {k2p64, INT64_MIN, 0, INT32_MIN, 0},
    {k2p64 + 4096, INT64_MIN, 0, INT32_MIN, 4096},
    {-k2p63, INT64_MIN, 0x8000000000000000ull, INT32_MIN, 0x8000000000000000ull},
    {-k2p64, INT64_MIN, 0x8000000000000000ull, INT32_MIN, 0},
    {1e300, INT64_MIN, 0, INT32_MIN, 0},  // 1e300 is a multiple of 2^64
    {kInf, INT64_MIN, 0, INT32_MIN, 0},
    {-kInf, INT64_MIN, 0x8000000000000000ull, INT32_MIN, 0},
    {kNaN, INT64_MIN, 0x8000000000000000ull, INT32_MIN, 0},
};

TEST(DoubleConvert, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(double_to_i64_trunc(c.x), c.i64);
    EXPECT_EQ(double_to_u64_trunc(c.x), c.u64);
    EXPECT_EQ(double_to_i32_trunc(c.x), c.i32);
    EXPECT_EQ(double_to_u64_modular(c.x), c.modular);
  }
}

// The low half of the modular form is what the 32-bit setters read from a
// stream number given as a double.
TEST(DoubleConvert, ModularLowHalf) {
  EXPECT_EQ(static_cast<uint32_t>(double_to_u64_modular(-1.0)), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(double_to_u64_modular(4294967303.0)), 7u);
  EXPECT_EQ(static_cast<uint32_t>(double_to_u64_modular(-4294967303.0)), 0xFFFFFFF9u);
}

// Where the exact residue and the seed conversion of the remainder differ.
TEST(DoubleConvert, ResidueAgainstSeedConversion) {
  const double r = std::fmod(-1e19, k2p64);  // -1e19 itself, below -2^63
  EXPECT_EQ(double_to_u64_trunc(r), 0x8000000000000000ull);
  EXPECT_EQ(double_to_u64_modular(r), 0 - 10000000000000000000ull);
  EXPECT_EQ(double_to_u64_trunc(std::fmod(kInf, k2p64)), 0x8000000000000000ull);
  EXPECT_EQ(double_to_u64_modular(kInf), 0u);
  EXPECT_EQ(double_to_u64_trunc(std::fmod(-1.0, k2p64)), double_to_u64_modular(-1.0));
}

}  // namespace
