// MT64 through its descriptor: known answers against std::mt19937_64 and
// published values, stream and key mixing, setter results, zero outputs and
// the all-zero array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "host/missing.h"
#include "minihost/minihost.h"
#include "rng/engines/mt64.h"
#include "rng/rng_method.h"

namespace {

struct Engine {
  Engine() { mt64_method_init(&m); }
  Mt64State& st() { return *reinterpret_cast<Mt64State*>(state); }
  RngMethod m;
  alignas(16) uint8_t state[2512] = {};
};

// The automatic seed comes from the override qzbug.RNGSEED here.
constexpr uint64_t AUTO_SEED = 0xFEDCBA9876543000ull;

// Every test runs with a stand-in host, which the descriptor's messages and
// the automatic seeds reach.
class Mt64Engine : public ::testing::Test {
 protected:
  Mt64Engine() { host.setDouble("qzbug.RNGSEED", static_cast<double>(AUTO_SEED)); }
  minihost::MiniHost host;
};

TEST_F(Mt64Engine, DescriptorValues) {
  Engine e;
  const RngMethod& m = e.m;
  EXPECT_STREQ(m.name, "MT64");
  EXPECT_STREQ(m.description, "64-bit Mersenne Twister");
  EXPECT_EQ(m.stateSize(), 2504);
  EXPECT_EQ(m.stateBytes, 2496u);
  EXPECT_EQ(m.stateBits, 19968u);
  EXPECT_EQ(m.wordBits, 64u);
  EXPECT_EQ(m.flags, 0x1157u);
  EXPECT_EQ(m.maxSeed, ~0ull);
  EXPECT_EQ(m.maxStream, ~0ull);
  EXPECT_EQ(m.loadStateBytes, load_state_bytes2496);
  EXPECT_EQ(m.uniform, m.uniform64Open);
  EXPECT_EQ(m.uniformPlain, m.uniform64Closed);
  EXPECT_EQ(m.uniformNative, nullptr);
  EXPECT_EQ(m.setPosition32, nullptr);
  EXPECT_EQ(m.setPosition64, nullptr);
  for (RngUniformFn slot : {m.uniform32Open, m.uniform32Mid, m.uniform32LeftOpen, m.uniform32RightOpen,
                            m.uniform32Closed})
    EXPECT_EQ(slot, nullptr);
  for (RngUniformFn slot : {m.uniform53Open, m.uniform53Mid, m.uniform53LeftOpen, m.uniform53RightOpen,
                            m.uniform53Closed, m.uniform64Mid, m.uniform64LeftOpen, m.uniform64RightOpen,
                            m.uniformFull})
    EXPECT_NE(slot, nullptr);
}

// Published MT19937-64 values; the 10000th output from the default seed is
// the one the C++ standard gives.
TEST_F(Mt64Engine, KnownAnswers) {
  Engine e;
  EXPECT_EQ(e.m.seed64(e.state, 5489), 2);
  for (uint64_t want : {14514284786278117030ull, 4620546740167642908ull, 13109570281517897720ull})
    EXPECT_EQ(e.m.next64(e.state), want);
  e.m.seed64(e.state, 5489);
  EXPECT_EQ(e.m.next32(e.state), 3379370268u);
  e.m.seed64(e.state, 5489);
  EXPECT_NEAR(e.m.uniform(e.state), 0.786820954867802, 1e-15);
  e.m.seed64(e.state, 5489);
  EXPECT_EQ(e.m.uniform53RightOpen(e.state), 0.7868209548678019);
}

TEST_F(Mt64Engine, AgreesWithStdMt19937_64) {
  for (uint64_t seed : {5489ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ABCDEFull}) {
    Engine e;
    e.m.seed64(e.state, seed);
    std::mt19937_64 ref(seed);
    uint64_t x = 0;
    for (int i = 0; i < 10000; ++i) {
      x = e.m.next64(e.state);
      ASSERT_EQ(x, ref()) << seed << ' ' << i;
    }
    if (seed == 5489) {
      EXPECT_EQ(x, 9981545732273789042ull);
    }
  }
}

TEST_F(Mt64Engine, SeedSlots) {
  for (uint32_t v : {1u, 5489u, 0xFFFFFFFFu}) {
    Engine a, b;
    EXPECT_EQ(a.m.seed32(a.state, v), 1);
    EXPECT_EQ(b.m.seed64(b.state, v), 2);
    EXPECT_EQ(std::memcmp(a.state, b.state, 2504), 0);
    EXPECT_EQ(a.st().index, 312);
  }
  Engine a, b;
  EXPECT_EQ(a.m.seedDouble(a.state, 5489.0), 1);
  b.m.seed64(b.state, 5489);
  EXPECT_EQ(std::memcmp(a.state, b.state, 2504), 0);

  // Automatic seeds: for 0, and for double seeds that are missing, 0 or
  // negative (an automatic seed held as a double keeps its 53 top bits; this
  // one is exact).
  Engine want;
  want.m.seed64(want.state, AUTO_SEED);
  EXPECT_EQ(a.m.seed64(a.state, 0), 2);
  EXPECT_EQ(std::memcmp(a.state, want.state, 2504), 0);
  EXPECT_EQ(a.m.seed32(a.state, 0), 1);
  EXPECT_EQ(std::memcmp(a.state, want.state, 2504), 0);
  for (double x : {MISSING_VALUE, 0.0, -1.0}) {
    a.m.seed64(a.state, 1);
    EXPECT_EQ(a.m.seedDouble(a.state, x), 1);
    EXPECT_EQ(std::memcmp(a.state, want.state, 2504), 0) << x;
  }
}

// The stream reseed: seed, key (0 changes nothing), stream number (0 rejected).
TEST_F(Mt64Engine, StreamAndKeyMixing) {
  const struct {
    uint64_t key, stream;
    uint64_t first[2];
  } cases[] = {
      {0, 1, {6936987810591046093ull, 15960607415961747451ull}},
      {1, 0, {18124725515950229718ull, 4734310423953720643ull}},
  };
  for (const auto& c : cases) {
    Engine e;
    e.m.seed64(e.state, 5489);
    EXPECT_EQ(e.m.applyKey64(e.state, c.key), 2);
    EXPECT_EQ(e.m.setStream64(e.state, c.stream), c.stream != 0 ? 2 : 0);
    if (c.stream == 1) {
      EXPECT_EQ(e.st().mt[0], 0x8413828C4A6C93B2ull);  // murmur3_64 of (0, 15, 1), seed 5489
    }
    for (uint64_t want : c.first) EXPECT_EQ(e.m.next64(e.state), want);
  }
  Engine zero;
  zero.m.setStream64(zero.state, 1);
  EXPECT_EQ(zero.st().mt[0], 0x0F7FAD90537AAF7Full);  // murmur3_64 of (0, 15, 1), seed 0
}

TEST_F(Mt64Engine, SetterValues) {
  constexpr int UNCHANGED = 0, MIXED = 1;
  const struct {
    int slot;  // 0 setStream32, 1 setStream64, 2 setStreamDouble, 3 applyKey32, 4 applyKey64
    double value;
    int32_t result;
    int effect;
    uint64_t mixedAs;  // the stream or key it equals
  } cases[] = {
      {0, 0, 0, UNCHANGED, 0},
      {0, 5, 1, MIXED, 5},
      {1, 0, 0, UNCHANGED, 0},
      {2, 0.0, 0, UNCHANGED, 0},
      {2, MISSING_VALUE, 0, UNCHANGED, 0},
      {2, -0.5, 1, UNCHANGED, 0},
      {2, -1.0, 1, MIXED, 0xFFFFFFFFFFFFFFFFull},
      {2, 18446744073709563904.0, 1, MIXED, 12288},  // 2^64 + 12288
      {2, 9.75, 1, MIXED, 9},
      {2, std::nan(""), 1, MIXED, 0x8000000000000000ull},
      {2, INFINITY, 1, MIXED, 0x8000000000000000ull},
      {3, 0, 1, UNCHANGED, 0},
      {3, 9, 1, MIXED, 9},
      {4, 0, 2, UNCHANGED, 0},
  };
  for (const auto& c : cases) {
    Engine e, want;
    e.m.seed64(e.state, 5489);
    want.m.seed64(want.state, 5489);
    int32_t result = 0;
    switch (c.slot) {
      case 0: result = e.m.setStream32(e.state, static_cast<uint32_t>(c.value)); break;
      case 1: result = e.m.setStream64(e.state, static_cast<uint64_t>(c.value)); break;
      case 2: result = e.m.setStreamDouble(e.state, c.value); break;
      case 3: result = e.m.applyKey32(e.state, static_cast<uint32_t>(c.value)); break;
      case 4: result = e.m.applyKey64(e.state, static_cast<uint64_t>(c.value)); break;
    }
    EXPECT_EQ(result, c.result) << c.slot << ' ' << c.value;
    if (c.effect == MIXED) {
      if (c.slot <= 2)
        want.m.setStream64(want.state, c.mixedAs);
      else
        want.m.applyKey64(want.state, c.mixedAs);
    }
    EXPECT_EQ(std::memcmp(e.state, want.state, 2504), 0) << c.slot << ' ' << c.value;
  }
}

// Zero words give zero outputs, as in the published generator.
TEST_F(Mt64Engine, ZeroOutputsAreReturned) {
  Engine e;
  e.m.seed64(e.state, 5489);
  e.m.next64(e.state);
  e.st().index = 5;
  e.st().mt[5] = e.st().mt[6] = 0;
  Mt64State copy = e.st();
  EXPECT_EQ(e.m.next64(e.state), 0u);
  EXPECT_EQ(e.m.next64(e.state), 0u);
  std::memcpy(e.state, &copy, sizeof copy);
  const double u = e.m.uniformFull(e.state);
  EXPECT_GT(u, 0.0);
  EXPECT_LT(u, std::ldexp(1.0, -128));
}

TEST_F(Mt64Engine, LoadStateBytesKeepsIndex) {
  Engine e;
  e.m.seed64(e.state, 5489);
  e.st().index = 40;
  std::vector<uint8_t> all(2600);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 13 + 1);
  EXPECT_EQ(e.m.loadStateBytes(e.state, all.data(), 2600, 0), 2);
  EXPECT_EQ(std::memcmp(e.st().mt, all.data(), 2496), 0);
  EXPECT_EQ(e.st().index, 40);
}

// An all-zero array regenerates into zeros for ever; it is replaced by the
// array of seed 0 (0, 1, 6364136223846793007, ...), whose first output is
// 2947667278772165694, so the stream's draw returns values in (0, 1).
TEST_F(Mt64Engine, AllZeroArrayStillYields) {
  for (int32_t index : {0, 100, 312}) {
    Engine e;
    std::vector<uint8_t> zeros(2496, 0);
    ASSERT_EQ(e.m.loadStateBytes(e.state, zeros.data(), 2496, 0), 2);
    e.st().index = index;
    EXPECT_EQ(e.m.next64(e.state), 2947667278772165694ull) << index;
    e.st().index = index;
    for (uint64_t& w : e.st().mt) w = 0;
    for (int i = 0; i < 1000; ++i) {
      const double u = e.m.uniform(e.state);
      ASSERT_GT(u, 0.0);
      ASSERT_LT(u, 1.0);
    }
  }
  // Words 1 to 311 zero and the top 33 bits of word 0 clear: word 0 is read,
  // then the regenerated zeros are recognised.
  Engine e;
  std::vector<uint8_t> zeros(2496, 0);
  e.m.loadStateBytes(e.state, zeros.data(), 2496, 0);
  e.st().mt[0] = 0x7FFFFFFF;
  e.st().index = 311;
  EXPECT_EQ(e.m.next64(e.state), 0u);  // word 311 is zero, the array is not
  e.st().index = 312;
  EXPECT_EQ(e.m.next64(e.state), 2947667278772165694ull);
}

}  // namespace

namespace {

std::vector<std::pair<int64_t, uint64_t>> dumped(const minihost::MiniHost& host) {
  std::vector<std::pair<int64_t, uint64_t>> entries;
  for (const minihost::Message& m : host.messages()) {
    if (m.via != minihost::Message::Via::Print) continue;
    for (size_t k = 0; k + 1 < m.args.size(); k += 2)
      entries.emplace_back(m.args[k].i, static_cast<uint64_t>(m.args[k + 1].i));
  }
  return entries;
}

// 313 64-bit words (the last holds index in its low half) or 626 32-bit words
// (the halves of each word, low first, then index and the unused word).
TEST_F(Mt64Engine, DumpsShowTheRecord) {
  Engine e;
  e.m.seed64(e.state, 5489);
  e.m.next64(e.state);
  e.st().unused = 0;
  host.clearLog();
  e.m.dumpState64(e.state, 1000);
  auto words = dumped(host);
  ASSERT_EQ(words.size(), 313u);
  for (int k = 0; k < 312; ++k) EXPECT_EQ(words[k], std::make_pair(int64_t{k}, e.st().mt[k]));
  EXPECT_EQ(words[312].second, 1u);
  host.clearLog();
  e.m.dumpState32(e.state, 1000);
  words = dumped(host);
  ASSERT_EQ(words.size(), 626u);
  for (int k = 0; k < 312; ++k) {
    EXPECT_EQ(static_cast<uint32_t>(words[2 * k].second), static_cast<uint32_t>(e.st().mt[k]));
    EXPECT_EQ(static_cast<uint32_t>(words[2 * k + 1].second), e.st().mt[k] >> 32);
  }
  EXPECT_EQ(static_cast<uint32_t>(words[624].second), 1u);
  EXPECT_EQ(static_cast<uint32_t>(words[625].second), 0u);
}

}  // namespace
