// The two regeneration builds of the 32-bit twister against the C++ standard
// library's std::mt19937 and against each other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "rng/engines/mt32.h"

namespace {

bool avx2_present() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// The array std::mt19937 holds after seeding, in our layout.
void fill_like_std(uint32_t* mt, uint32_t seed) {
  mt[0] = seed;
  for (uint32_t k = 1; k < MT19937_WORDS; ++k) mt[k] = 1812433253u * (mt[k - 1] ^ (mt[k - 1] >> 30)) + k;
}

// std::mt19937 loaded with the array, at position 624 (regenerates first).
std::mt19937 std_with(const uint32_t* mt) {
  std::stringstream text;
  for (int k = 0; k < MT19937_WORDS; ++k) text << mt[k] << ' ';
  text << MT19937_WORDS;
  std::mt19937 g;
  text >> g;
  return g;
}

uint32_t temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  return y ^ (y >> 18);
}

TEST(Mt19937Regenerate, GenericMatchesStdMt19937) {
  uint32_t mt[MT19937_WORDS];
  fill_like_std(mt, 5489);
  std::mt19937 ref(5489);
  for (int round = 0; round < 20; ++round) {
    mt19937_regenerate_generic(mt);
    for (int k = 0; k < MT19937_WORDS; ++k) ASSERT_EQ(temper(mt[k]), ref()) << round << ' ' << k;
  }
}

TEST(Mt19937Regenerate, StdLoadedWithAnyArrayAgrees) {
  // An array that no 2002-rule seed gives: the 1998 rule from 1.
  uint32_t mt[MT19937_WORDS];
  mt[0] = 1;
  for (int k = 1; k < MT19937_WORDS; ++k) mt[k] = 69069u * mt[k - 1];
  std::mt19937 ref = std_with(mt);
  for (int round = 0; round < 5; ++round) {
    mt19937_regenerate_generic(mt);
    for (int k = 0; k < MT19937_WORDS; ++k) ASSERT_EQ(temper(mt[k]), ref());
  }
}

TEST(Mt19937Regenerate, Avx2EqualsGenericForEveryPlacement) {
  if (!avx2_present()) GTEST_SKIP() << "no AVX2 on this processor";
  alignas(64) uint32_t buffer[MT19937_WORDS + 32];
  const uint32_t seeds[] = {1, 5489, 8192, 0xFFFFFFFFu, 0x80000000u};
  for (uint32_t seed : seeds) {
    for (int offset = 0; offset < 16; ++offset) {  // every 4-byte placement within a 64-byte line
      uint32_t* v = buffer + offset;
      uint32_t g[MT19937_WORDS];
      fill_like_std(g, seed);
      std::memcpy(v, g, sizeof g);
      for (int round = 0; round < 300; ++round) {
        mt19937_regenerate_generic(g);
        mt19937_regenerate_avx2(v);
        ASSERT_EQ(std::memcmp(g, v, sizeof g), 0) << seed << ' ' << offset << ' ' << round;
      }
    }
  }
}

}  // namespace
