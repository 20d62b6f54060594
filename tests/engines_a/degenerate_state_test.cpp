// States that would make every raw draw the same: an all-zero xorshift state,
// a zero MH3 word, RANUNI's zero, a subtract-key engine with subtrahend 0. No draw may hang
// on them, whatever was loaded or seeded, and loads and seeds must not leave
// a zero fixed point behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine_fixture.h"

namespace {

using DegenerateState = HostedTest;

// Calls every filled draw slot a few times; each must return.
void draw_every_slot(BoundEngine& e) {
  const RngUniformFn uniforms[] = {
      e.m.uniform,           e.m.uniformNative,     e.m.uniformPlain,       e.m.uniform32Open,
      e.m.uniform32Mid,      e.m.uniform32LeftOpen, e.m.uniform32RightOpen, e.m.uniform32Closed,
      e.m.uniform53Open,     e.m.uniform53Mid,      e.m.uniform53LeftOpen,  e.m.uniform53RightOpen,
      e.m.uniform53Closed,   e.m.uniform64Open,     e.m.uniform64Mid,       e.m.uniform64LeftOpen,
      e.m.uniform64RightOpen, e.m.uniform64Closed,  e.m.uniformFull};
  for (RngUniformFn f : uniforms) {
    if (f == nullptr) continue;
    for (int i = 0; i < 3; ++i) {
      const double u = f(e.state());
      EXPECT_GE(u, 0.0);
      EXPECT_LE(u, 1.0);
    }
  }
  e.m.next32(e.state());
  e.m.next64(e.state());
}

bool words_zero(const BoundEngine& e, uint64_t bytes) {
  for (uint64_t k = 0; k < bytes; ++k)
    if (e.buffer[k] != 0) return false;
  return true;
}

const MethodInit ZERO_FIXED_POINT_ENGINES[] = {xor64_method_init, xor128_method_init, xor1024_method_init,
                                               xor4096_method_init, mh3_method_init};

// Loads that would leave the generator words all zero: the whole state, a
// short load whose fmix64 fill keeps zeros zero, a repeated zero byte, and
// one zero byte over an unseeded state with the rest kept.
TEST_F(DegenerateState, ZeroLoadsAreReplaced) {
  const uint8_t zeros[512] = {};
  const struct {
    int32_t len;
    uint64_t flags;
  } loads[] = {{512, 0}, {3, 0}, {1, RNG_LOAD_REPEAT}, {1, RNG_LOAD_KEEP_REST}};
  for (MethodInit init : ZERO_FIXED_POINT_ENGINES) {
    for (const auto& load : loads) {
      BoundEngine e(init);
      SCOPED_TRACE(e.m.name);
      if (load.flags != RNG_LOAD_KEEP_REST) e.m.seed64(e.state(), 5);
      const int32_t len = load.len > static_cast<int32_t>(e.m.stateBytes) ? static_cast<int32_t>(e.m.stateBytes) : load.len;
      EXPECT_GT(e.m.loadStateBytes(e.state(), zeros, len, load.flags), 0);
      EXPECT_FALSE(words_zero(e, e.m.stateBytes)) << len;
      // Draws go on varying: no value repeats in a short run.
      uint64_t prev = e.m.next64(e.state());
      for (int i = 0; i < 100; ++i) {
        const uint64_t x = e.m.next64(e.state());
        EXPECT_NE(x, prev);
        prev = x;
      }
      draw_every_slot(e);
    }
  }
}

// A zero-state replacement is deterministic: the same load gives the same
// sequence, and for the ring engines the index stays where it was.
TEST_F(DegenerateState, ReplacementIsReproducible) {
  const uint8_t zeros[512] = {};
  for (MethodInit init : ZERO_FIXED_POINT_ENGINES) {
    BoundEngine a(init), b(init);
    SCOPED_TRACE(a.m.name);
    b.m.seed64(b.state(), 99);
    for (int i = 0; i < 5; ++i) b.m.next64(b.state());
    a.m.seed64(a.state(), 99);
    for (int i = 0; i < 5; ++i) a.m.next64(a.state());
    const int32_t n = static_cast<int32_t>(a.m.stateBytes);
    a.m.loadStateBytes(a.state(), zeros, n, 0);
    b.m.loadStateBytes(b.state(), zeros, n, 0);
    EXPECT_EQ(std::memcmp(a.buffer, b.buffer, sizeof a.buffer), 0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(a.m.next64(a.state()), b.m.next64(b.state()));
  }
  BoundEngine r(xor1024_method_init);
  r.m.seed64(r.state(), 5);
  for (int i = 0; i < 7; ++i) r.m.next64(r.state());
  r.m.loadStateBytes(r.state(), zeros, 128, 0);
  EXPECT_EQ(r.as<Xor1024State>().index, 7);
}

// A double seed of +infinity maps to the integer 0; the single-word engines
// must not take it as their word.
TEST_F(DegenerateState, InfiniteDoubleSeed) {
  for (MethodInit init : ZERO_FIXED_POINT_ENGINES) {
    for (double d : {std::numeric_limits<double>::infinity(), std::nan("")}) {
      BoundEngine e(init);
      SCOPED_TRACE(e.m.name);
      EXPECT_EQ(e.m.seedDouble(e.state(), d), 1);
      EXPECT_FALSE(words_zero(e, e.m.stateBytes));
      EXPECT_NE(e.m.next64(e.state()), e.m.next64(e.state()));
    }
  }
}

// Subtrahend 0 repeats the word for ever. Words on which the open
// conversions find no value (0, and from 2^64 - 1024 on for the 64-bit
// conversion) must still return: 0.0 after the bounded redraws.
TEST_F(DegenerateState, SubtrahendZeroDrawsReturn) {
  for (uint64_t x : {0ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFC00ull, 0x8000000000000000ull}) {
    BoundEngine e(subkey64_method_init);
    e.as<Subkey64State>().x = x;
    EXPECT_EQ(e.as<Subkey64State>().k, 0u);
    draw_every_slot(e);
    const double u = e.m.uniform(e.state());
    if (x == 0 || x >= 0xFFFFFFFFFFFFFC00ull)
      EXPECT_EQ(u, 0.0);
    else
      EXPECT_EQ(u, 0.5);
  }
  BoundEngine f(subkey32_method_init);
  const uint8_t zeros[4] = {};
  f.m.loadStateBytes(f.state(), zeros, 4, 0);
  draw_every_slot(f);
  EXPECT_EQ(f.m.uniform(f.state()), 0.0);
  // seed64 with equal halves folds to a zero word.
  f.m.seed64(f.state(), 0x0000000700000007ull);
  EXPECT_EQ(f.m.uniform(f.state()), 0.0);
}

// Unseeded (all-zero) buffers of every engine: no draw slot hangs.
TEST_F(DegenerateState, UnseededDrawsReturn) {
  for (const NamedInit& n : ENGINES_A) {
    SCOPED_TRACE(n.name);
    BoundEngine e(n.init);
    draw_every_slot(e);
  }
}

// RANUNI's fixed point 0: every seed that would step to it, through each
// seed slot (a multiple of 2^31 - 1, a 64-bit seed folding to one, a double
// seed mapped to one), gets a working state instead: the draws stay nonzero,
// keep changing, and are the same for every such seed.
TEST_F(DegenerateState, RanuniFixedPointSeedsAreReplaced) {
  const struct {
    const char* what;
    int slot;  // 32, 64 or 0 for the double seed
    uint64_t seed;
  } seeds[] = {
      {"seed32 2^31-1", 32, 2147483647u},
      {"seed32 2^32-2", 32, 4294967294u},
      {"seed64 2^31-1", 64, 2147483647u},
      {"seed64 folding to 2^31-1", 64, 0x7FFFFFFF00000000ull},
      {"seed64 folding to 2^32-2", 64, 0x00000001FFFFFFFFull},
      {"seed64 equal halves", 64, 0x0000000700000007ull},
      {"double 2^31-1", 0, 2147483647u},
      {"double 2^32-2", 0, 4294967294u},
  };
  uint32_t first[20] = {};
  for (const auto& c : seeds) {
    SCOPED_TRACE(c.what);
    BoundEngine e(ranuni_method_init);
    if (c.slot == 32) e.m.seed32(e.state(), static_cast<uint32_t>(c.seed));
    if (c.slot == 64) e.m.seed64(e.state(), c.seed);
    if (c.slot == 0) e.m.seedDouble(e.state(), static_cast<double>(c.seed));
    uint32_t draws[20];
    for (uint32_t& x : draws) x = e.m.next32(e.state());
    for (int i = 0; i < 20; ++i) {
      EXPECT_NE(draws[i], 0u);
      if (i > 0) {
        EXPECT_NE(draws[i], draws[i - 1]);
      }
    }
    if (first[0] == 0) std::memcpy(first, draws, sizeof draws);
    EXPECT_EQ(std::memcmp(first, draws, sizeof draws), 0);
    const double u = e.m.uniformNative(e.state());
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
    draw_every_slot(e);
  }
}

}  // namespace
