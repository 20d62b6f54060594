// The Threefry block transforms against the published known-answer vectors
// and against Random123's own implementation on many random counters and keys.
#include <Random123/threefry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "rng/engines/threefry.h"

namespace {

// Known-answer vectors of Random123 (its kat_vectors file, 20 rounds; the
// Debian headers reproduce every one): counter, key, block.
struct Kat2x64 {
  // Each vector runs the 20-round block function once on the given counter and key, and out is the
  // block it must return, word for word.
  uint64_t ctr[2], key[2], out[2];
};
struct Kat2x32 {
  uint32_t ctr[2], key[2], out[2];
};
struct Kat4x64 {
  uint64_t ctr[4], key[4], out[4];
};

// All 64 bits set, so the second row of each table feeds the largest possible counter and key.
constexpr uint64_t kOnes = ~0ull;

const Kat2x64 kKat2x64[] = {
    {{0, 0}, {0, 0}, {0xc2b6e3a8c2c69865, 0x6f81ed42f350084d}},
    {{kOnes, kOnes}, {kOnes, kOnes}, {0xe02cb7c4d95d277a, 0xd06633d0893b8b68}},
    {{0x243f6a8885a308d3, 0x13198a2e03707344},
     {0xa4093822299f31d0, 0x082efa98ec4e6c89},
     {0x263c7d30bb0f0af1, 0x56be8361d3311526}},
};
// The third 2x32 row takes its counter and key from the two counter words of the third 2x64 row,
// split into 32-bit halves with the high half first.
const Kat2x32 kKat2x32[] = {
    {{0, 0}, {0, 0}, {0x6b200159, 0x99ba4efe}},
    {{0xffffffff, 0xffffffff}, {0xffffffff, 0xffffffff}, {0x1cb996fc, 0xbb002be7}},
    {{0x243f6a88, 0x85a308d3}, {0x13198a2e, 0x03707344}, {0xc4923a9c, 0x483df7a0}},
};
const Kat4x64 kKat4x64[] = {
    {{0, 0, 0, 0},
     {0, 0, 0, 0},
     {0x09218ebde6c85537, 0x55941f5266d86105, 0x4bd25e16282434dc, 0xee29ec846bd2e40b}},
    {{kOnes, kOnes, kOnes, kOnes},
     {kOnes, kOnes, kOnes, kOnes},
     {0x29c24097942bba1b, 0x0371bbfb0f6f4e11, 0x3c231ffa33f83a1c, 0xcd29113fde32d168}},
};

// The 2x64 and 2x32 block functions return an indexable block, while fry4x64_block writes into a
// caller's array and takes the round count, here 20 to match the vectors.
TEST(ThreefryBlock, KnownAnswers) {
  for (const Kat2x64& k : kKat2x64) {
    const auto b = fry2x64_block(k.ctr, k.key);
    EXPECT_EQ(b[0], k.out[0]);
    EXPECT_EQ(b[1], k.out[1]);
  }
  for (const Kat2x32& k : kKat2x32) {
    const auto b = fry2x32_block(k.ctr, k.key);
    EXPECT_EQ(b[0], k.out[0]);
    EXPECT_EQ(b[1], k.out[1]);
  }
  for (const Kat4x64& k : kKat4x64) {
    uint64_t b[4];
    fry4x64_block(b, 20, k.ctr, k.key);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(b[j], k.out[j]) << j;
  }
}

// A fixed seed keeps every run's inputs the same, so a mismatch can be replayed; each pass gives
// all three widths a fresh counter and key.
TEST(ThreefryBlock, AgreesWithRandom123OnRandomInputs) {
  std::mt19937_64 gen(20111112);
  for (int n = 0; n < 20000; ++n) {
    {
      r123::Threefry2x64::ctr_type c{{gen(), gen()}};
      r123::Threefry2x64::key_type k{{gen(), gen()}};
      const auto want = r123::Threefry2x64()(c, k);
      // The Random123 values are copied into plain arrays because that is the form the engine's
      // block functions are called with here.
      const uint64_t ctr[2] = {c.v[0], c.v[1]}, key[2] = {k.v[0], k.v[1]};
      const auto got = fry2x64_block(ctr, key);
      ASSERT_EQ(got[0], want.v[0]);
      ASSERT_EQ(got[1], want.v[1]);
    }
    {
      // One 64-bit draw supplies both 32-bit words, low half as word 0 and high half as word 1, so
      // counter and key together take only two draws.
      const uint64_t r = gen(), s = gen();
      r123::Threefry2x32::ctr_type c{{uint32_t(r), uint32_t(r >> 32)}};
      r123::Threefry2x32::key_type k{{uint32_t(s), uint32_t(s >> 32)}};
      const auto want = r123::Threefry2x32()(c, k);
      const uint32_t ctr[2] = {c.v[0], c.v[1]}, key[2] = {k.v[0], k.v[1]};
      const auto got = fry2x32_block(ctr, key);
      ASSERT_EQ(got[0], want.v[0]);
      ASSERT_EQ(got[1], want.v[1]);
    }
    {
      r123::Threefry4x64::ctr_type c{{gen(), gen(), gen(), gen()}};
      r123::Threefry4x64::key_type k{{gen(), gen(), gen(), gen()}};
      const auto want = r123::Threefry4x64()(c, k);
      const uint64_t ctr[4] = {c.v[0], c.v[1], c.v[2], c.v[3]};
      const uint64_t key[4] = {k.v[0], k.v[1], k.v[2], k.v[3]};
      uint64_t got[4];
      fry4x64_block(got, 20, ctr, key);
      // Streaming the pass number and word index makes a failure name the exact input and output
      // word.
      for (int j = 0; j < 4; ++j) ASSERT_EQ(got[j], want.v[j]) << n << ' ' << j;
    }
  }
}

}  // namespace
