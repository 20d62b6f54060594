#include "rng/murmur3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// SMHasher's verification procedure for MurmurHash3_x86_32: hash the keys
// {}, {0}, {0,1}, ..., {0..254} with seed 256 - length, then hash the 256
// little-endian results with seed 0. SMHasher lists 0xB0F57EE3 for it.
TEST(Murmur3, X86_32VerificationProcedure) {
  uint8_t key[256];
  uint8_t hashes[256 * 4];
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<uint8_t>(i);
    const uint32_t h = murmur3_32(key, i, static_cast<uint32_t>(256 - i));
    for (int b = 0; b < 4; ++b) hashes[i * 4 + b] = static_cast<uint8_t>(h >> (8 * b));
  }
  uint32_t verification = murmur3_32(hashes, sizeof hashes, 0);
  EXPECT_EQ(verification, 0xB0F57EE3u);
}

TEST(Murmur3, X86_32KnownValues) {
  EXPECT_EQ(murmur3_32("abc", 3, 0), 0xB3DD93FAu);
  EXPECT_EQ(murmur3_32(nullptr, 0, 1), 0x514E28B7u);
  EXPECT_EQ(murmur3_32("", -5, 1), 0x514E28B7u);  // a negative length hashes nothing
  EXPECT_EQ(fmix32(1), 0x514E28B7u);
  // The three words (0, 15, 1) with seed 0, the stream mixing of a zero word.
  const uint32_t record[3] = {0, 15, 1};
  EXPECT_EQ(murmur3_32(record, 12, 0), 0xAAE706D9u);
}

TEST(Murmur3, Finalisers) {
  EXPECT_EQ(fmix32(0), 0u);
  EXPECT_EQ(fmix64(0), 0u);
  EXPECT_EQ(fmix64(1), 0xB456BCFC34C2CB2Cull);
  static_assert(fmix64(1) == 0xB456BCFC34C2CB2Cull);
}

TEST(Murmur3, WordHash) {
  const uint64_t two[2] = {1, 2};
  EXPECT_EQ(murmur3_64(two, 2, 0), 0xF1688E0CB0681571ull);
  // Odd count: the third word is paired with fmix64(seed), the length is 32.
  const uint64_t three[3] = {0, 15, 1};
  EXPECT_EQ(murmur3_64(three, 3, 0), 0x0F7FAD90537AAF7Full);
  EXPECT_EQ(murmur3_64(three, 3, 5489), 0x8413828C4A6C93B2ull);

  uint64_t out[2];
  murmur3_128(two, 2, 0, out);
  EXPECT_EQ(out[0] ^ out[1], 0xF1688E0CB0681571ull);
  // No words: only the finalisation of the seed.
  uint64_t none[2], negative[2];
  murmur3_128(nullptr, 0, 7, none);
  murmur3_128(two, -3, 7, negative);
  EXPECT_EQ(none[0], negative[0]);
  EXPECT_EQ(none[1], negative[1]);
}

}  // namespace
