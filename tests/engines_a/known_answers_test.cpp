// Known answers of every engine from seed 5 (and the seed-and-stream starts
// that the subtract-key and PCG engines are known by). The values were
// computed independently with a Python transcription of each step.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"

namespace {

using KnownAnswers = HostedTest;

struct SeedSequence {
  const char* engine;
  MethodInit init;
  uint64_t seed;
  uint64_t stream;  // 0: no stream value given
  int width;        // 64: next64 draws, 32: next32 draws
  uint64_t draws[3];
};

const SeedSequence SEQUENCES[] = {
    {"XOR64", xor64_method_init, 5, 0, 64, {0x423212E85FB37474, 0x96051F25A1AADC74, 0x8AC1F520F5595A79}},
    {"XOR128", xor128_method_init, 5, 0, 64, {0xD169673DB04CEDBA, 0xB2A7D9EEC26DC695, 0xAFBE994068E0ACCE}},
    {"XOR1024", xor1024_method_init, 5, 0, 64, {0x543E866FF14BEB96, 0xA3B51919BC6C2B90, 0x50E4E22B0EA4BFCF}},
    {"XOR4096", xor4096_method_init, 5, 0, 64, {0x30A7A73224AA0538, 0xC1ABD2419BF97750, 0x7E2E18EE9780267A}},
    {"XORGENS", xorgens_method_init, 5, 0, 64, {0xFE0481A90BAD629D, 0x3BC01D9CDDAA3094, 0x9523ADAA6E26336D}},
    {"MH3", mh3_method_init, 5, 0, 64, {0xD66AD737D54C5575, 0x16531304D8AF5066, 0x746F6CE9D03F3216}},
    {"PCG64I", pcg64i_method_init, 5, 0, 64, {0xD2B2831639AB4941, 0x907F9C810EC021EA, 0xA90F401BD822A7A3}},
    {"PCG32I", pcg32i_method_init, 5, 0, 32, {0x713185B8, 0x403B0F14, 0x52DA0936}},
    {"PCG32I stream 3", pcg32i_method_init, 5, 3, 32, {0x5A75A426, 0xEFC6830D, 0x3807ED5F}},
    {"RANUNI", ranuni_method_init, 5, 0, 32, {1986020470, 1826313677, 2145597148}},
    {"SUBKEY32 stream 3", subkey32_method_init, 5, 3, 32, {2, 0xFFFFFFFF, 0xFFFFFFFC}},
    {"SUBKEY64 stream 4", subkey64_method_init, 10, 4, 64, {6, 2, 0xFFFFFFFFFFFFFFFE}},
};

// Seeds and streams go in at the engine's own width, as the stream hands them.
void seed_and_stream(BoundEngine& e, uint64_t seed, uint64_t stream) {
  if (e.m.wordBits > 32) {
    e.m.seed64(e.state(), seed);
    if (stream != 0) e.m.setStream64(e.state(), stream);
  } else {
    e.m.seed32(e.state(), static_cast<uint32_t>(seed));
    if (stream != 0) e.m.setStream32(e.state(), static_cast<uint32_t>(stream));
  }
}

TEST_F(KnownAnswers, RawDrawsFromSeed) {
  for (const SeedSequence& c : SEQUENCES) {
    SCOPED_TRACE(c.engine);
    BoundEngine e(c.init);
    seed_and_stream(e, c.seed, c.stream);
    for (uint64_t want : c.draws) {
      if (c.width == 64)
        EXPECT_EQ(e.m.next64(e.state()), want);
      else
        EXPECT_EQ(e.m.next32(e.state()), want);
    }
  }
}

// next32 of a 64-bit engine is the high half of one step; next64 of a 32-bit
// engine joins two steps, the first one high.
TEST_F(KnownAnswers, OtherWidthFromSeed) {
  for (const SeedSequence& c : SEQUENCES) {
    SCOPED_TRACE(c.engine);
    BoundEngine e(c.init);
    seed_and_stream(e, c.seed, c.stream);
    if (c.width == 64) {
      EXPECT_EQ(e.m.next32(e.state()), c.draws[0] >> 32);
      EXPECT_EQ(e.m.next32(e.state()), c.draws[1] >> 32);
    } else {
      EXPECT_EQ(e.m.next64(e.state()), c.draws[0] << 32 | c.draws[1]);
    }
  }
}

// The default uniform of every engine is its open conversion of the first raw
// draw (no raw draw here is 0 or rounds to 1.0); RANUNI's too, at 2^-32.
TEST_F(KnownAnswers, StreamDrawFromSeed) {
  for (const SeedSequence& c : SEQUENCES) {
    SCOPED_TRACE(c.engine);
    BoundEngine e(c.init);
    seed_and_stream(e, c.seed, c.stream);
    const double want = c.width == 64 ? static_cast<double>(c.draws[0]) * 0x1p-64 : static_cast<double>(c.draws[0]) * 0x1p-32;
    EXPECT_EQ(e.m.uniform(e.state()), want);
  }
}

TEST_F(KnownAnswers, Xor1024AndXorgensRingIndex) {
  BoundEngine x(xor1024_method_init);
  x.m.seed64(x.state(), 5);
  EXPECT_EQ(x.as<Xor1024State>().index, 0);
  x.m.next64(x.state());
  EXPECT_EQ(x.as<Xor1024State>().index, 1);

  BoundEngine g(xorgens_method_init);
  g.m.seed64(g.state(), 5);
  EXPECT_EQ(g.as<XorgensState>().index, 63u);
  EXPECT_EQ(g.as<XorgensState>().filler, 0u);
}

TEST_F(KnownAnswers, PcgSeedAndStreamState) {
  BoundEngine e(pcg32i_method_init);
  EXPECT_EQ(e.m.seed32(e.state(), 5), 2);
  EXPECT_EQ(e.as<Pcg32iState>().x, 6u);
  EXPECT_EQ(e.as<Pcg32iState>().inc, 1u);
  EXPECT_EQ(e.m.setStream32(e.state(), 3), 2);
  EXPECT_EQ(e.as<Pcg32iState>().x, 12u);
  EXPECT_EQ(e.as<Pcg32iState>().inc, 7u);
}

TEST_F(KnownAnswers, Ranuni) {
  BoundEngine e(ranuni_method_init);
  e.m.seed32(e.state(), 5);
  EXPECT_EQ(e.m.uniformNative(e.state()), 1986020470.0 / 2147483647.0);
  EXPECT_DOUBLE_EQ(1986020470.0 / 2147483647.0, 0.9248128491103709);

  e.m.seed32(e.state(), 5);
  EXPECT_EQ(e.m.uniform32RightOpen(e.state()), 0.4624064243398607);

  // The seed is stored unreduced; the first step reduces it.
  e.m.seed32(e.state(), 4294967295u);
  EXPECT_EQ(e.as<RanuniState>().x, 4294967295u);
  EXPECT_EQ(e.m.next32(e.state()), 397204094u);

  // A multiple of the modulus would step to the fixed point 0; it is given
  // a working state instead.
  for (uint32_t seed : {2147483647u, 4294967294u}) {
    e.m.seed32(e.state(), seed);
    EXPECT_GT(e.m.uniformNative(e.state()), 0.0);
    EXPECT_GT(e.m.uniform32Open(e.state()), 0.0);
  }
}

// A subtract-key engine without a stream value (k = 0) returns its seed word
// on every draw.
TEST_F(KnownAnswers, SubkeyWithoutStreamRepeatsSeedWord) {
  BoundEngine e(subkey32_method_init);
  e.m.seed32(e.state(), 7);
  EXPECT_EQ(e.m.setStream32(e.state(), 0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.m.uniform(e.state()), 7 * 0x1p-32);

  BoundEngine f(subkey64_method_init);
  f.m.seed64(f.state(), 7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.m.uniform(f.state()), 7 * 0x1p-64);
}

// Seeds given as doubles: an integral value in range seeds as that integer;
// 2^40 is out of the 32-bit range and maps to 1 there.
TEST_F(KnownAnswers, DoubleSeedEqualsIntegerSeed) {
  for (const NamedInit& n : ENGINES_A) {
    SCOPED_TRACE(n.name);
    BoundEngine a(n.init), b(n.init), c(n.init), d(n.init);
    EXPECT_EQ(a.m.seedDouble(a.state(), 1099511627776.0), 1);
    if (a.m.wordBits > 32)
      b.m.seed64(b.state(), 1ull << 40);
    else
      b.m.seed32(b.state(), 1);
    EXPECT_EQ(c.m.seedDouble(c.state(), 5.0), 1);
    d.m.seed32(d.state(), 5);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(a.m.next64(a.state()), b.m.next64(b.state()));
      EXPECT_EQ(c.m.next64(c.state()), d.m.next64(d.state()));
    }
  }
}

}  // namespace
