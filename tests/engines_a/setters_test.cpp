// How each setter slot takes its value (2 at its own width, 1 converted, 0
// ignored or refused), across the engines, and what the setters change.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "host/missing.h"
#include "rng/murmur3.h"

namespace {

using Setters = HostedTest;

enum Op {
  SEED32,
  SEED64,
  SEED_DOUBLE,
  STREAM32,
  STREAM32_ZERO,
  STREAM64,
  STREAM64_ZERO,
  STREAM_DOUBLE,
  STREAM_DOUBLE_ZERO,
  STREAM_DOUBLE_MISSING,
  KEY32,
  KEY64,
  LOAD_NONE,
  LOAD_SHORT,
  OP_COUNT
};

int32_t apply(BoundEngine& e, Op op) {
  void* s = e.state();
  const uint8_t bytes[3] = {1, 2, 3};
  switch (op) {
    case SEED32: return e.m.seed32(s, 5);
    case SEED64: return e.m.seed64(s, 5);
    case SEED_DOUBLE: return e.m.seedDouble(s, 5.0);
    case STREAM32: return e.m.setStream32(s, 3);
    case STREAM32_ZERO: return e.m.setStream32(s, 0);
    case STREAM64: return e.m.setStream64(s, 3);
    case STREAM64_ZERO: return e.m.setStream64(s, 0);
    case STREAM_DOUBLE: return e.m.setStreamDouble(s, 3.0);
    case STREAM_DOUBLE_ZERO: return e.m.setStreamDouble(s, 0.0);
    case STREAM_DOUBLE_MISSING: return e.m.setStreamDouble(s, MISSING_VALUE);
    case KEY32: return e.m.applyKey32(s, 3);
    case KEY64: return e.m.applyKey64(s, 3);
    case LOAD_NONE: return e.m.loadStateBytes(s, bytes, 0, 0);
    case LOAD_SHORT: return e.m.loadStateBytes(s, bytes, 3, 0);
    case OP_COUNT: break;
  }
  return -99;
}

struct SetterResults {
  const char* engine;
  MethodInit init;
  int32_t results[OP_COUNT];
};

// seed32 seed64 seedD | st32 st32(0) st64 st64(0) stD stD(0) stD(missing) | key32 key64 | load(0) load(3)
const SetterResults RESULTS[] = {
    {"XOR64", xor64_method_init, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
    {"XOR128", xor128_method_init, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
    {"XOR1024", xor1024_method_init, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
    {"XOR4096", xor4096_method_init, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
    {"XORGENS", xorgens_method_init, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
    {"SUBKEY32", subkey32_method_init, {2, 1, 1, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4}},
    {"SUBKEY64", subkey64_method_init, {1, 2, 1, 1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 4}},
    {"RANUNI", ranuni_method_init, {2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
    {"PCG32I", pcg32i_method_init, {2, 1, 1, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4}},
    {"PCG64I", pcg64i_method_init, {1, 2, 1, 1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 4}},
    {"MH3", mh3_method_init, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
};

TEST_F(Setters, ResultsAcrossEngines) {
  for (const SetterResults& row : RESULTS) {
    for (int op = 0; op < OP_COUNT; ++op) {
      BoundEngine e(row.init);
      e.m.seed64(e.state(), 77);
      EXPECT_EQ(apply(e, static_cast<Op>(op)), row.results[op]) << row.engine << " op " << op;
    }
  }
}

// Setters that are ignored or refused change no byte of the state.
TEST_F(Setters, RefusedValuesChangeNothing) {
  for (const SetterResults& row : RESULTS) {
    for (int op = 0; op < OP_COUNT; ++op) {
      if (row.results[op] > 0) continue;
      BoundEngine e(row.init);
      e.m.seed64(e.state(), 77);
      uint8_t before[sizeof e.buffer];
      std::memcpy(before, e.buffer, sizeof before);
      apply(e, static_cast<Op>(op));
      EXPECT_EQ(std::memcmp(before, e.buffer, sizeof before), 0) << row.engine << " op " << op;
    }
  }
}

TEST_F(Setters, SubkeyStreamValues) {
  BoundEngine e(subkey32_method_init);
  e.m.seed32(e.state(), 9);
  const struct {
    double v;
    uint32_t k;
  } doubles[] = {{3.0, 3}, {-1.0, 0xFFFFFFFF}, {4294967301.0, 5}, {0.5, 0}, {7.9, 7}};
  for (const auto& c : doubles) {
    EXPECT_EQ(e.m.setStreamDouble(e.state(), c.v), 1) << c.v;
    EXPECT_EQ(e.as<Subkey32State>().k, c.k) << c.v;
  }
  // The low 32 bits of a 64-bit stream value, even when they are 0.
  EXPECT_EQ(e.m.setStream64(e.state(), 0x100000000ull), 1);
  EXPECT_EQ(e.as<Subkey32State>().k, 0u);
  EXPECT_EQ(e.m.setStream64(e.state(), 0x700000009ull), 1);
  EXPECT_EQ(e.as<Subkey32State>().k, 9u);
  // Seeding and loading leave the subtrahend alone.
  e.m.seed32(e.state(), 100);
  const uint8_t four[4] = {1, 0, 0, 0};
  EXPECT_EQ(e.m.loadStateBytes(e.state(), four, 4, 0), 2);
  EXPECT_EQ(e.as<Subkey32State>().x, 1u);
  EXPECT_EQ(e.as<Subkey32State>().k, 9u);

  BoundEngine f(subkey64_method_init);
  EXPECT_EQ(f.m.setStream32(f.state(), 0xFFFFFFFF), 1);
  EXPECT_EQ(f.as<Subkey64State>().k, 0xFFFFFFFFull);
  EXPECT_EQ(f.m.setStreamDouble(f.state(), -2.0), 1);
  EXPECT_EQ(f.as<Subkey64State>().k, 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(f.m.setStreamDouble(f.state(), 18446744073709551616.0), 1);  // 2^64 reduces to 0
  EXPECT_EQ(f.as<Subkey64State>().k, 0u);
}

TEST_F(Setters, PcgStreamValues) {
  BoundEngine e(pcg32i_method_init);
  e.m.seed32(e.state(), 5);
  // Nonzero, but without low 32 bits: nothing changes, result still 1.
  EXPECT_EQ(e.m.setStream64(e.state(), 0x100000000ull), 1);
  EXPECT_EQ(e.as<Pcg32iState>().x, 6u);
  EXPECT_EQ(e.as<Pcg32iState>().inc, 1u);
  EXPECT_EQ(e.m.setStream64(e.state(), 0x500000003ull), 1);
  EXPECT_EQ(e.as<Pcg32iState>().x, 12u);
  EXPECT_EQ(e.as<Pcg32iState>().inc, 7u);
  // A negative double wraps modulo 2^32: v = 2^32 - 1, inc = 2v + 1 = 2^32 - 1.
  e.m.seed32(e.state(), 5);
  EXPECT_EQ(e.m.setStreamDouble(e.state(), -1.0), 1);
  EXPECT_EQ(e.as<Pcg32iState>().inc, 0xFFFFFFFFu);
  EXPECT_EQ(e.as<Pcg32iState>().x, 4u);
  // A double that reduces to 0 changes nothing.
  e.m.seed32(e.state(), 5);
  EXPECT_EQ(e.m.setStreamDouble(e.state(), 4294967296.0), 1);
  EXPECT_EQ(e.as<Pcg32iState>().x, 6u);
  EXPECT_EQ(e.as<Pcg32iState>().inc, 1u);

  BoundEngine f(pcg64i_method_init);
  f.m.seed64(f.state(), 5);
  EXPECT_EQ(f.m.setStream32(f.state(), 0x80000000u), 1);
  EXPECT_EQ(f.as<Pcg64iState>().inc, 0x100000001ull);
  EXPECT_EQ(f.as<Pcg64iState>().x, 6u + 0x100000000ull);
  f.m.seed64(f.state(), 5);
  EXPECT_EQ(f.as<Pcg64iState>().inc, 1u);
  EXPECT_EQ(f.m.setStreamDouble(f.state(), 18446744073709551616.0), 1);
  EXPECT_EQ(f.as<Pcg64iState>().x, 6u);
  EXPECT_EQ(f.as<Pcg64iState>().inc, 1u);
  // The seed wraps: 2^64 - 1 + 1 = 0.
  f.m.seed64(f.state(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(f.as<Pcg64iState>().x, 0u);

  // Loading fills x alone.
  e.m.seed32(e.state(), 5);
  e.m.setStream32(e.state(), 3);
  const uint8_t four[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(e.m.loadStateBytes(e.state(), four, 4, 0), 2);
  EXPECT_EQ(e.as<Pcg32iState>().x, 0x12345678u);
  EXPECT_EQ(e.as<Pcg32iState>().inc, 7u);
}

// 32-bit engines fold a 64-bit seed to s XOR (s >> 32); equal halves fold to
// a seed of 0, which then is not replaced by an automatic seed (RANUNI,
// whose fixed point that is, takes its replacement word).
TEST_F(Setters, FoldedSeeds) {
  const uint64_t halves = 0x0000000500000005ull;
  BoundEngine r(ranuni_method_init), k(subkey32_method_init), p(pcg32i_method_init);
  EXPECT_EQ(r.m.seed64(r.state(), halves), 1);
  EXPECT_NE(r.as<RanuniState>().x % 2147483647u, 0u);
  EXPECT_EQ(k.m.seed64(k.state(), halves), 1);
  EXPECT_EQ(k.as<Subkey32State>().x, 0u);
  EXPECT_EQ(p.m.seed64(p.state(), halves), 1);
  EXPECT_EQ(p.as<Pcg32iState>().x, 1u);
  EXPECT_EQ(p.m.seed64(p.state(), 0x0000000300000005ull), 1);
  EXPECT_EQ(p.as<Pcg32iState>().x, 7u);
}

// Engines without loadable state refuse every load and change nothing.
TEST_F(Setters, EnginesWithoutLoadableState) {
  for (MethodInit init : {xorgens_method_init, ranuni_method_init}) {
    BoundEngine e(init);
    e.m.seed64(e.state(), 5);
    uint8_t before[sizeof e.buffer];
    std::memcpy(before, e.buffer, sizeof before);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(e.m.loadStateBytes(e.state(), ten, 10, 0), -1);
    EXPECT_EQ(e.m.loadStateBytes(e.state(), ten, 0, 0), 0);
    EXPECT_EQ(std::memcmp(before, e.buffer, sizeof before), 0);
  }
}

// Loads fill the generator words, never the ring index.
TEST_F(Setters, XorshiftLoads) {
  BoundEngine e(xor1024_method_init);
  e.m.seed64(e.state(), 5);
  for (int i = 0; i < 3; ++i) e.m.next64(e.state());
  uint8_t bytes[128];
  for (int k = 0; k < 128; ++k) bytes[k] = static_cast<uint8_t>(k + 1);
  EXPECT_EQ(e.m.loadStateBytes(e.state(), bytes, 128, 0), 2);
  EXPECT_EQ(std::memcmp(e.buffer, bytes, 128), 0);
  EXPECT_EQ(e.as<Xor1024State>().index, 3);

  // 20 bytes: words 0 and 1 as given, word i = fmix64(word i - 2) after.
  EXPECT_EQ(e.m.loadStateBytes(e.state(), bytes, 20, 0), 4);
  const auto& s = e.as<Xor1024State>().s;
  EXPECT_EQ(std::memcmp(e.buffer, bytes, 16), 0);
  for (int i = 2; i < 16; ++i) EXPECT_EQ(s[i], fmix64(s[i - 2])) << i;

  BoundEngine f(xor4096_method_init);
  uint8_t big[512];
  for (int k = 0; k < 512; ++k) big[k] = static_cast<uint8_t>(k * 7 + 3);
  EXPECT_EQ(f.m.loadStateBytes(f.state(), big, 600, 0), 2);
  EXPECT_EQ(std::memcmp(f.buffer, big, 512), 0);
  EXPECT_EQ(f.as<Xor4096State>().index, 0);

  // XOR128 with 8 bytes: s[1] = fmix64(s[0]).
  BoundEngine g(xor128_method_init);
  EXPECT_EQ(g.m.loadStateBytes(g.state(), bytes, 8, 0), 4);
  EXPECT_EQ(g.as<Xor128State>().s[1], fmix64(g.as<Xor128State>().s[0]));
}

}  // namespace
