// MT1998, MT32 and MTHYBRID through their descriptors: known answers against
// std::mt19937 and published values, stream and key mixing, setter results,
// the zero skip, state loading and the states that would never yield a word.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "host/missing.h"
#include "minihost/minihost.h"
#include "rng/engines/mt32.h"
#include "rng/rng_method.h"

namespace {

using Init = void (*)(RngMethod*);

struct Engine {
  explicit Engine(Init init) { init(&m); }
  Mt19937State& st() { return *reinterpret_cast<Mt19937State*>(state); }
  RngMethod m;
  alignas(16) uint8_t state[2512] = {};
};

uint32_t temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  return y ^ (y >> 18);
}

// The word whose tempering is t.
uint32_t untemper(uint32_t t) {
  t ^= t >> 18;
  t ^= (t << 15) & 0xEFC60000u;
  uint32_t y = t;
  for (int i = 0; i < 5; ++i) y = t ^ ((y << 7) & 0x9D2C5680u);
  t = y;
  for (int i = 0; i < 3; ++i) y = t ^ (y >> 11);
  return y;
}

// std::mt19937 loaded with an array, about to regenerate.
std::mt19937 std_with(const uint32_t* mt) {
  std::stringstream text;
  for (int k = 0; k < MT19937_WORDS; ++k) text << mt[k] << ' ';
  text << MT19937_WORDS;
  std::mt19937 g;
  text >> g;
  return g;
}

uint32_t zero_free(std::mt19937& g) {
  uint32_t x = g();
  while (x == 0) x = g();
  return x;
}

void fill_1998(uint32_t* mt, uint32_t s) {
  mt[0] = s;
  for (int k = 1; k < MT19937_WORDS; ++k) mt[k] = 69069u * mt[k - 1];
}

// The automatic seed comes from the override qzbug.RNGSEED here.
constexpr uint32_t AUTO_SEED = 4242;

// Every test runs with a stand-in host, which the descriptor's messages and
// the automatic seeds reach.
class Mt19937Engines : public ::testing::Test {
 protected:
  Mt19937Engines() { host.setDouble("qzbug.RNGSEED", AUTO_SEED); }
  minihost::MiniHost host;
};

TEST_F(Mt19937Engines, DescriptorValues) {
  const struct {
    Init init;
    const char* name;
    const char* description;
  } cases[] = {
      {mt1998_method_init, "MT1998", "1998 32-bit Mersenne Twister"},
      {mt32_method_init, "MT32", "2002 32-bit Mersenne Twister"},
      {mthybrid_method_init, "MTHYBRID", "Hybrid 1998/2002 32-bit Mersenne Twister"},
  };
  for (const auto& c : cases) {
    Engine e(c.init);
    const RngMethod& m = e.m;
    EXPECT_STREQ(m.name, c.name);
    EXPECT_STREQ(m.description, c.description);
    EXPECT_EQ(m.stateSize(), 2500);
    EXPECT_EQ(m.stateBytes, 2496u);
    EXPECT_EQ(m.stateBits, 19968u);
    EXPECT_EQ(m.wordBits, 32u);
    EXPECT_EQ(m.flags, 0x28AFu);
    EXPECT_EQ(m.maxSeed, 0xFFFFFFFFu);
    EXPECT_EQ(m.maxStream, 0xFFFFFFFFu);
    EXPECT_EQ(m.loadStateBytes, load_state_bytes2496);
    // One open conversion serves the default, plain, open and right-open slots.
    EXPECT_EQ(m.uniform, m.uniform32Open);
    EXPECT_EQ(m.uniformPlain, m.uniform32Open);
    EXPECT_EQ(m.uniform32RightOpen, m.uniform32Open);
    for (auto slot : {m.dumpState32, m.dumpState64}) EXPECT_NE(slot, nullptr);
    for (void* slot : {(void*)m.seed32, (void*)m.seed64, (void*)m.seedDouble, (void*)m.setStream32,
                       (void*)m.setStream64, (void*)m.setStreamDouble, (void*)m.applyKey32, (void*)m.applyKey64,
                       (void*)m.next32, (void*)m.next64, (void*)m.uniformNative, (void*)m.uniform32Mid,
                       (void*)m.uniform32LeftOpen, (void*)m.uniform32Closed})
      EXPECT_NE(slot, nullptr);
    EXPECT_EQ(m.setPosition32, nullptr);
    EXPECT_EQ(m.setPosition64, nullptr);
    EXPECT_EQ(m.reservedSlot, nullptr);
    for (RngUniformFn slot : {m.uniform53Open, m.uniform53Mid, m.uniform53LeftOpen, m.uniform53RightOpen,
                              m.uniform53Closed, m.uniform64Open, m.uniform64Mid, m.uniform64LeftOpen,
                              m.uniform64RightOpen, m.uniform64Closed, m.uniformFull})
      EXPECT_EQ(slot, nullptr);
  }
}

// Published values of the engines (and of MT19937 itself for MT32).
TEST_F(Mt19937Engines, KnownAnswers) {
  const struct {
    Init init;
    uint32_t seed;
    uint32_t first[3];
  } cases[] = {
      {mt32_method_init, 5489, {3499211612u, 581869302u, 3890346734u}},
      {mt1998_method_init, 1, {3796174982u, 4182529786u, 2180050607u}},
      {mthybrid_method_init, 1, {3796174982u, 4182529786u, 2180050607u}},
      {mthybrid_method_init, 5489, {876359936u, 1965004871u, 1393879085u}},
      {mt1998_method_init, 5489, {876359936u, 1965004871u, 1393879085u}},
  };
  for (const auto& c : cases) {
    Engine e(c.init);
    EXPECT_EQ(e.m.seed32(e.state, c.seed), 2);
    for (uint32_t want : c.first) EXPECT_EQ(e.m.next32(e.state), want) << e.m.name << ' ' << c.seed;
  }
  Engine hybrid(mthybrid_method_init), mt32(mt32_method_init);
  hybrid.m.seed32(hybrid.state, 8192);
  mt32.m.seed32(mt32.state, 8192);
  EXPECT_EQ(std::memcmp(hybrid.state, mt32.state, 2500), 0);
  EXPECT_EQ(hybrid.m.next32(hybrid.state), 1156523123u);

  Engine native(mt32_method_init);
  native.m.seed32(native.state, 5489);
  EXPECT_EQ(native.m.uniformNative(native.state), 0.8147236919030546);
}

// MT32 is std::mt19937 with zero outputs passed over; its 10000th output from
// the default seed is the one the C++ standard gives.
TEST_F(Mt19937Engines, Mt32AgreesWithStdMt19937) {
  for (uint32_t seed : {5489u, 0u, 1u, 8192u, 0xFFFFFFFFu}) {
    Engine e(mt32_method_init);
    // A seed of 0 is automatic; the 2002 rule from 0 comes from a 64-bit seed that folds to 0.
    if (seed != 0)
      e.m.seed32(e.state, seed);
    else
      e.m.seed64(e.state, 0x0000000500000005ull);
    std::mt19937 ref(seed);
    uint32_t x = 0;
    for (int i = 1; i <= 10000; ++i) {
      x = e.m.next32(e.state);
      ASSERT_EQ(x, zero_free(ref)) << seed << ' ' << i;
    }
    if (seed == 5489) {
      EXPECT_EQ(x, 4123659995u);
    }
  }
}

// MT1998 and MTHYBRID (for seeds off the multiples of 8192) are std::mt19937
// loaded with the array of the 1998 rule.
TEST_F(Mt19937Engines, Rule1998AgreesWithLoadedStdMt19937) {
  for (Init init : {mt1998_method_init, mthybrid_method_init}) {
    for (uint32_t seed : {1u, 5489u, 12345u, 0xFFFFFFFFu}) {
      Engine e(init);
      e.m.seed32(e.state, seed);
      uint32_t mt[MT19937_WORDS];
      fill_1998(mt, seed);
      ASSERT_EQ(std::memcmp(e.st().mt, mt, sizeof mt), 0);
      std::mt19937 ref = std_with(mt);
      for (int i = 0; i < 10000; ++i) ASSERT_EQ(e.m.next32(e.state), zero_free(ref)) << seed << ' ' << i;
    }
  }
}

// The stream reseed: seed, then key (0 changes nothing), then stream number
// (0 is rejected).
TEST_F(Mt19937Engines, StreamAndKeyMixing) {
  const struct {
    Init init;
    uint32_t key, stream;
    uint32_t first[3];
  } cases[] = {
      {mt1998_method_init, 0, 1, {2866926266u, 3106639606u, 717987094u}},
      {mthybrid_method_init, 0, 1, {2866926266u, 3106639606u, 717987094u}},
      {mt32_method_init, 0, 1, {2013684548u, 1665026597u, 3611199076u}},
      {mt32_method_init, 1, 0, {435602929u, 105639374u, 3258592214u}},
      {mt32_method_init, 7, 3, {1703457611u, 1471870603u, 3797392u}},
  };
  for (const auto& c : cases) {
    Engine e(c.init);
    e.m.seed32(e.state, 5489);
    EXPECT_EQ(e.m.applyKey32(e.state, c.key), 2);
    EXPECT_EQ(e.m.setStream32(e.state, c.stream), c.stream != 0 ? 2 : 0);
    EXPECT_EQ(e.st().index, 624);
    for (uint32_t want : c.first) EXPECT_EQ(e.m.next32(e.state), want) << e.m.name << ' ' << c.key << ' ' << c.stream;
  }
  Engine zero(mt32_method_init);
  zero.m.setStream32(zero.state, 1);
  EXPECT_EQ(zero.st().mt[0], 0xAAE706D9u);  // murmur3_32 of the bytes of (0, 15, 1), seed 0
}

// Mixing keeps index: the next read continues in the mixed array.
TEST_F(Mt19937Engines, MixingKeepsThePosition) {
  Engine e(mt32_method_init);
  e.m.seed32(e.state, 5489);
  for (int i = 0; i < 100; ++i) e.m.next32(e.state);
  e.m.applyKey32(e.state, 9);
  EXPECT_EQ(e.st().index, 100);
  EXPECT_EQ(e.m.next32(e.state), temper(e.st().mt[100]));
}

// Setters' results, and whether (and with which value) they mix.
TEST_F(Mt19937Engines, SetterValues) {
  constexpr int64_t UNCHANGED = -1;
  const struct {
    int slot;  // 0 setStream32, 1 setStream64, 2 setStreamDouble, 3 applyKey32, 4 applyKey64
    double value;
    int32_t result;
    int64_t mixedAs;  // stream (slots 0-2) or key (3, 4) it equals, or UNCHANGED
  } cases[] = {
      {0, 0, 0, UNCHANGED},
      {0, 5, 2, 5},
      {1, 0, 0, UNCHANGED},
      {1, 4294967296.0, 1, UNCHANGED},
      {1, 4294967301.0, 1, 5},
      {2, 0.0, 0, UNCHANGED},
      {2, -0.0, 0, UNCHANGED},
      {2, MISSING_VALUE, 0, UNCHANGED},
      {2, -1.0, 1, 0xFFFFFFFF},
      {2, 4294967303.0, 1, 7},
      {2, 4294967296.0, 1, UNCHANGED},
      {2, 7.9, 1, 7},
      {2, -0.5, 1, UNCHANGED},
      {2, std::nan(""), 1, UNCHANGED},
      {2, INFINITY, 1, UNCHANGED},
      {2, -INFINITY, 1, UNCHANGED},
      {3, 0, 2, UNCHANGED},
      {3, 9, 2, 9},
      {4, 4294967296.0, 1, UNCHANGED},
      {4, 4294967305.0, 1, 9},
  };
  for (const auto& c : cases) {
    Engine e(mt32_method_init), want(mt32_method_init);
    e.m.seed32(e.state, 5489);
    want.m.seed32(want.state, 5489);
    int32_t result = 0;
    switch (c.slot) {
      case 0: result = e.m.setStream32(e.state, static_cast<uint32_t>(c.value)); break;
      case 1: result = e.m.setStream64(e.state, static_cast<uint64_t>(c.value)); break;
      case 2: result = e.m.setStreamDouble(e.state, c.value); break;
      case 3: result = e.m.applyKey32(e.state, static_cast<uint32_t>(c.value)); break;
      case 4: result = e.m.applyKey64(e.state, static_cast<uint64_t>(c.value)); break;
    }
    EXPECT_EQ(result, c.result) << c.slot << ' ' << c.value;
    if (c.mixedAs != UNCHANGED) {
      if (c.slot <= 2)
        want.m.setStream32(want.state, static_cast<uint32_t>(c.mixedAs));
      else
        want.m.applyKey32(want.state, static_cast<uint32_t>(c.mixedAs));
    }
    EXPECT_EQ(std::memcmp(e.state, want.state, 2500), 0) << c.slot << ' ' << c.value;
  }
}


bool seeded_as(Engine& e, uint32_t seed) {
  Engine want(mt1998_method_init);
  std::memcpy(&want.m, &e.m, sizeof want.m);
  want.m.seed32(want.state, seed);
  return std::memcmp(e.state, want.state, 2500) == 0;
}

// 64-bit seeds fold to s ^ (s >> 32); a fold of 0 takes the 2002 rule from 0
// in MT32 and MTHYBRID and the automatic seed in MT1998.
TEST_F(Mt19937Engines, SixtyFourBitSeedsFold) {
  for (Init init : {mt32_method_init, mthybrid_method_init}) {
    Engine e(init);
    EXPECT_EQ(e.m.seed64(e.state, 0x0000000500000005ull), 1);
    EXPECT_EQ(e.st().mt[1], 1u);
    EXPECT_EQ(e.m.next32(e.state), 2357136044u);
  }
  Engine e(mt1998_method_init);
  e.m.seed64(e.state, 0x0000000500000005ull);
  EXPECT_TRUE(seeded_as(e, AUTO_SEED));

  for (Init init : {mt1998_method_init, mt32_method_init, mthybrid_method_init}) {
    Engine a(init);
    a.m.seed64(a.state, 0x1234567800000001ull);
    EXPECT_TRUE(seeded_as(a, 0x12345679u));
  }
}

// A seed of 0, and a double seed that is missing, 0 or negative, take the
// automatic seed in all three engines.
TEST_F(Mt19937Engines, AutomaticSeeds) {
  for (Init init : {mt1998_method_init, mt32_method_init, mthybrid_method_init}) {
    Engine e(init);
    EXPECT_EQ(e.m.seed32(e.state, 0), 2);
    EXPECT_TRUE(seeded_as(e, AUTO_SEED)) << e.m.name;
    EXPECT_EQ(e.m.seed64(e.state, 0), 1);
    EXPECT_TRUE(seeded_as(e, AUTO_SEED)) << e.m.name;
    for (double x : {MISSING_VALUE, 0.0, -3.0}) {
      e.m.seed32(e.state, 1);
      EXPECT_EQ(e.m.seedDouble(e.state, x), 1);
      EXPECT_TRUE(seeded_as(e, AUTO_SEED)) << e.m.name << ' ' << x;
    }
  }
}

// Seeds given as doubles: integers in range are taken as they stand; others
// are mapped into the range.
TEST_F(Mt19937Engines, DoubleSeeds) {
  for (Init init : {mt1998_method_init, mt32_method_init, mthybrid_method_init}) {
    Engine e(init);
    EXPECT_EQ(e.m.seedDouble(e.state, 5489.0), 1);
    EXPECT_TRUE(seeded_as(e, 5489));
    e.m.seedDouble(e.state, 5.5);
    EXPECT_TRUE(seeded_as(e, 1610612735u));  // the mapped seed of 5.5
  }
  // A result that is no finite number gives the seed word 0: the 2002 rule
  // from 0 in MT32, the automatic seed in MT1998.
  Engine mt32(mt32_method_init), mt1998(mt1998_method_init);
  mt32.m.seedDouble(mt32.state, INFINITY);
  EXPECT_EQ(mt32.m.next32(mt32.state), 2357136044u);
  mt1998.m.seedDouble(mt1998.state, INFINITY);
  EXPECT_TRUE(seeded_as(mt1998, AUTO_SEED));
}

// Outputs of a chosen word x: the word at index is set to untemper(x).
TEST_F(Mt19937Engines, ConversionsOfChosenOutputs) {
  const double two31 = 4.656612873077393e-10;  // 2^-31
  const struct {
    uint32_t x;
    RngUniformFn RngMethod::*slot;
    double want;
  } cases[] = {
      {1, &RngMethod::uniformNative, 2.328306436538696e-10},
      {0x80000000u, &RngMethod::uniformNative, 0.49999999999999994},
      {0xFFFFFFFFu, &RngMethod::uniformNative, 0.9999999997671692},
      {1, &RngMethod::uniform32Open, 2.3283064365386963e-10},
      {0xFFFFFFFFu, &RngMethod::uniform32Open, 0.9999999997671694},
      {1, &RngMethod::uniform32Mid, 1.5 * 2.3283064365386963e-10},
      {0xFFFFFFFFu, &RngMethod::uniform32LeftOpen, 1.0},
      {1, &RngMethod::uniform32LeftOpen, two31},
      {0xFFFFFFFFu, &RngMethod::uniform32Closed, 1.0},
      {1, &RngMethod::uniform32Closed, two31},
      {2, &RngMethod::uniform32Closed, two31},
  };
  for (const auto& c : cases) {
    Engine e(mt32_method_init);
    e.m.seed32(e.state, 5489);
    e.st().index = 17;
    e.st().mt[17] = untemper(c.x);
    ASSERT_EQ(temper(e.st().mt[17]), c.x);
    EXPECT_EQ((e.m.*c.slot)(e.state), c.want) << c.x;
    EXPECT_EQ(e.st().index, 18);
  }
  // The native scale gives the double just below x * 2^-32 for every x.
  Engine raw(mt32_method_init), native(mt32_method_init);
  raw.m.seed32(raw.state, 99);
  native.m.seed32(native.state, 99);
  for (int i = 0; i < 5000; ++i) {
    const double x = raw.m.next32(raw.state);
    ASSERT_EQ(native.m.uniformNative(native.state), std::nextafter(x * 2.3283064365386963e-10, 0.0));
  }
}

TEST_F(Mt19937Engines, ZeroWordsArePassedOver) {
  Engine e(mt32_method_init);
  e.m.seed32(e.state, 5489);
  e.m.next32(e.state);  // regenerate
  e.st().index = 10;
  e.st().mt[10] = e.st().mt[11] = 0;
  EXPECT_EQ(e.m.next32(e.state), temper(e.st().mt[12]));
  EXPECT_EQ(e.st().index, 13);

  // Both halves of a 64-bit draw are zero-free outputs.
  e.st().index = 20;
  e.st().mt[21] = 0;
  const uint64_t want = uint64_t{temper(e.st().mt[20])} << 32 | temper(e.st().mt[22]);
  EXPECT_EQ(e.m.next64(e.state), want);

  // Zero words at the end of the array: the draw regenerates on the way.
  Engine f(mt32_method_init), g(mt32_method_init);
  f.m.seed32(f.state, 77);
  f.m.next32(f.state);
  f.st().index = 620;
  for (int k = 620; k < 624; ++k) f.st().mt[k] = 0;
  std::memcpy(g.state, f.state, 2500);
  mt19937_regenerate_generic(g.st().mt);
  EXPECT_EQ(f.m.next32(f.state), temper(g.st().mt[0]));
  EXPECT_EQ(f.st().index, 1);
}

// An index out of range (the state is writable from outside) regenerates
// instead of reading outside the array.
TEST_F(Mt19937Engines, IndexOutOfRangeRegenerates) {
  for (int32_t index : {-1, -624, 625, 100000, INT32_MIN}) {
    Engine e(mt32_method_init), want(mt32_method_init);
    e.m.seed32(e.state, 5489);
    want.m.seed32(want.state, 5489);
    e.st().index = index;
    EXPECT_EQ(e.m.next32(e.state), want.m.next32(want.state)) << index;
  }
}

TEST_F(Mt19937Engines, LoadStateBytes) {
  Engine e(mt32_method_init);
  e.m.seed32(e.state, 5489);
  Mt19937State before = e.st();
  const uint8_t bytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(e.m.loadStateBytes(e.state, bytes, 8, 1), 1);
  EXPECT_EQ(e.st().mt[0], 1u);
  EXPECT_EQ(e.st().mt[1], 2u);
  EXPECT_EQ(std::memcmp(e.st().mt + 2, before.mt + 2, 622 * 4), 0);
  EXPECT_EQ(e.st().index, 624);
  Mt19937State copy = e.st();
  mt19937_regenerate_generic(copy.mt);
  EXPECT_EQ(e.m.next32(e.state), temper(copy.mt[0]));

  // All 2496 bytes replace the array and keep index.
  std::vector<uint8_t> all(2496);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + 3);
  e.st().index = 5;
  EXPECT_EQ(e.m.loadStateBytes(e.state, all.data(), 2496, 0), 2);
  EXPECT_EQ(std::memcmp(e.st().mt, all.data(), 2496), 0);
  EXPECT_EQ(e.st().index, 5);
}

// Arrays that regenerate into zeros would make the zero skip read for ever;
// they are replaced by the 2002-rule array of seed 0 once recognised, and
// every draw returns a nonzero output.
TEST_F(Mt19937Engines, ArraysThatRegenerateIntoZerosStillYield) {
  const uint32_t firstOfSeed0 = 2357136044u;  // MT32 seeded from 0
  for (Init init : {mt1998_method_init, mt32_method_init, mthybrid_method_init}) {
    for (int32_t index : {0, 300, 623, 624}) {
      for (uint32_t word0 : {0u, 0x7FFFFFFFu, 12345u}) {
        Engine e(init);
        std::vector<uint8_t> zeros(2496, 0);
        ASSERT_EQ(e.m.loadStateBytes(e.state, zeros.data(), 2496, 0), 2);
        e.st().mt[0] = word0;
        e.st().index = index;
        const bool word0First = index == 0 && word0 != 0;
        uint32_t x = e.m.next32(e.state);
        if (word0First) {
          EXPECT_EQ(x, temper(word0));
          x = e.m.next32(e.state);
        }
        EXPECT_EQ(x, firstOfSeed0) << e.m.name << ' ' << index << ' ' << word0;
        for (int i = 0; i < 2000; ++i) ASSERT_NE(e.m.uniformNative(e.state), 0.0);
      }
    }
  }
  // Mixing a key into a zero array gives words that are no longer zero.
  Engine e(mt32_method_init);
  e.m.applyKey32(e.state, 3);
  EXPECT_NE(e.m.next32(e.state), 0u);
}

}  // namespace

namespace {

// The (index, value) entries of the dump lines printed since the log was cleared.
std::vector<std::pair<int64_t, uint64_t>> dumped(const minihost::MiniHost& host) {
  std::vector<std::pair<int64_t, uint64_t>> entries;
  for (const minihost::Message& m : host.messages()) {
    if (m.via != minihost::Message::Via::Print) continue;
    for (size_t k = 0; k + 1 < m.args.size(); k += 2)
      entries.emplace_back(m.args[k].i, static_cast<uint64_t>(m.args[k + 1].i));
  }
  return entries;
}

// The dumps cover the whole record: 625 32-bit words ending with index, or
// 312 64-bit words pairing mt[2j] (low half) with mt[2j+1] and leaving index out.
TEST_F(Mt19937Engines, DumpsShowTheRecord) {
  Engine e(mthybrid_method_init);
  e.m.seed32(e.state, 5489);
  e.m.next32(e.state);
  host.clearLog();
  e.m.dumpState32(e.state, 1000);
  auto words = dumped(host);
  ASSERT_EQ(words.size(), 625u);
  for (int k = 0; k < 625; ++k) EXPECT_EQ(words[k].first, k);
  for (int k = 0; k < 624; ++k) EXPECT_EQ(static_cast<uint32_t>(words[k].second), e.st().mt[k]);
  EXPECT_EQ(static_cast<uint32_t>(words[624].second), 1u);
  host.clearLog();
  e.m.dumpState64(e.state, 1000);
  words = dumped(host);
  ASSERT_EQ(words.size(), 312u);
  for (int j = 0; j < 312; ++j)
    EXPECT_EQ(words[j].second, uint64_t{e.st().mt[2 * j + 1]} << 32 | e.st().mt[2 * j]);
}

}  // namespace
