// The branch-free conversion of the 64-bit uniform draws gives exactly what
// the language's conversion gives: the nearest double, ties to even.
#include <gtest/gtest.h>

#include <random>

#include "rng/rng_method.h"

namespace {

TEST(U64ToDouble, EqualsStaticCast) {
  const uint64_t edges[] = {0,
                            1,
                            0xFFFFFFFF,
                            0x100000000,
                            0x20000000000001,  // 2^53 + 1: a tie, to the even 2^53
                            0x20000000000003,  // 2^53 + 3: a tie, to the even 2^53 + 4
                            0x7FFFFFFFFFFFFDFF,
                            0x7FFFFFFFFFFFFE00,  // a tie below 2^63
                            0x8000000000000000,
                            0x8000000000000400,  // a tie, to the even 2^63
                            0x8000000000000C00,  // a tie, to the even 2^63 + 4096
                            0x8000000000000401,
                            0xFFFFFFFFFFFFFBFF,
                            0xFFFFFFFFFFFFFC00,  // the first value that rounds to 2^64
                            0xFFFFFFFFFFFFFFFF};
  for (uint64_t x : edges) EXPECT_EQ(rng_u64_to_double(x), static_cast<double>(x)) << std::hex << x;

  // Random words of every magnitude, and words whose low bits sit right at
  // the rounding point of their magnitude.
  std::mt19937_64 g(2024);
  for (int i = 0; i < 2000000; ++i) {
    const uint64_t r = g();
    const uint64_t x = r >> (r & 63);
    ASSERT_EQ(rng_u64_to_double(x), static_cast<double>(x)) << std::hex << x;
    const int top = 63 - __builtin_clzll(x | 1);
    if (top > 53) {
      const uint64_t half = uint64_t{1} << (top - 53);
      const uint64_t tie = (x & ~(2 * half - 1)) | half;
      ASSERT_EQ(rng_u64_to_double(tie), static_cast<double>(tie)) << std::hex << tie;
      ASSERT_EQ(rng_u64_to_double(tie - 1), static_cast<double>(tie - 1)) << std::hex << tie;
    }
  }
}

}  // namespace
