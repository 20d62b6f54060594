// The two regeneration builds of MT64 against std::mt19937_64 and each other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "rng/engines/mt64.h"

namespace {

// Seeds the words with the recurrence that std::mt19937_64's seed constructor uses, so the
// regenerated words can be checked against that engine: word 0 is the seed, and each later word is
// 6364136223846793005 times the previous word XOR its own top two bits, plus its index.
void fill_like_std(uint64_t* mt, uint64_t seed) {
  mt[0] = seed;
  for (uint64_t k = 1; k < MT64_WORDS; ++k) mt[k] = 6364136223846793005ull * (mt[k - 1] ^ (mt[k - 1] >> 62)) + k;
}

// Applies the standard mt19937_64 tempering, so each regenerated word maps to one reference
// output.
uint64_t temper(uint64_t y) {
  y ^= (y >> 29) & 0x5555555555555555ull;
  y ^= (y << 17) & 0x71D67FFFEDA60000ull;
  y ^= (y << 37) & 0xFFF7EEE000000000ull;
  return y ^ (y >> 43);
}

TEST(Mt64Regenerate, GenericMatchesStdMt19937_64) {
  uint64_t mt[MT64_WORDS];
  fill_like_std(mt, 5489);
  std::mt19937_64 ref(5489);
  for (int round = 0; round < 40; ++round) {
    // Each round regenerates all the words before any is read, so 40 rounds compare 40 full arrays
    // of outputs in order.
    mt64_regenerate_generic(mt);
    for (int k = 0; k < MT64_WORDS; ++k) ASSERT_EQ(temper(mt[k]), ref()) << round << ' ' << k;
  }
}

TEST(Mt64Regenerate, Avx2EqualsGenericForEveryPlacement) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  // The eight spare words let the state start at any 8-byte offset of a 64-byte-aligned buffer,
  // covering both aligned and misaligned vector access.
  alignas(64) uint64_t buffer[MT64_WORDS + 8];
  const uint64_t seeds[] = {1, 5489, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull};
  for (uint64_t seed : seeds) {
    for (int offset = 0; offset < 8; ++offset) {  // every 8-byte placement within a 64-byte line
      uint64_t* v = buffer + offset;
      uint64_t g[MT64_WORDS];
      fill_like_std(g, seed);
      // Both builds start from identical words, so any difference must come from the regeneration
      // itself.
      std::memcpy(v, g, sizeof g);
      for (int round = 0; round < 300; ++round) {
        mt64_regenerate_generic(g);
        mt64_regenerate_avx2(v);
        ASSERT_EQ(std::memcmp(g, v, sizeof g), 0) << seed << ' ' << offset << ' ' << round;
      }
    }
  }
}

}  // namespace
