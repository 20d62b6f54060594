// The Threefry engines through their descriptors: descriptor values, seeding,
// stream numbers, keys, positions, counter carry and state loading, with the
// word sequences checked against Random123.
#include <Random123/threefry.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "host/missing.h"
#include "minihost/minihost.h"
#include "rng/engines/threefry.h"
#include "rng/murmur3.h"
#include "rng/rng_method.h"

namespace {

// All ones: the largest seed and stream number of the 64-bit engines, and the value that forces a
// counter word to carry.
constexpr uint64_t kMax64 = UINT64_MAX;

// Descriptor initialisers and automatic seeds talk to the host.
class Threefry : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test gets its own MiniHost for its whole
  // body.
  minihost::MiniHost host;
};

// One engine bound to a descriptor, with a zero-filled state of its own.
struct Bound {
  RngMethod m{};
  // Large enough for the largest record shown, FRY4X64, whose stateSize() is 104 bytes; it stays
  // zero until a seed call writes it.
  alignas(16) uint8_t buffer[128]{};
  // Only the descriptor is filled here; the engine state is not seeded, so each test must call a
  // seed slot before drawing.
  explicit Bound(void (*init)(RngMethod*)) { init(&m); }
  void* st() { return buffer; }
  template <class S>
  S& as() {
    // Lets a test read or overwrite the key, counter, cached block and index of the record
    // directly, bypassing the descriptor.
    return *reinterpret_cast<S*>(buffer);
  }
};

// Typed wrappers so each test reaches its engine's record fields through s() without naming the
// state type again.
struct Fry2x64 : Bound {
  Fry2x64() : Bound(fry2x64_method_init) {}
  Fry2x64State& s() { return as<Fry2x64State>(); }
};
struct Fry2x32 : Bound {
  Fry2x32() : Bound(fry2x32_method_init) {}
  Fry2x32State& s() { return as<Fry2x32State>(); }
};
struct Fry4x64 : Bound {
  Fry4x64() : Bound(fry4x64_method_init) {}
  Fry4x64State& s() { return as<Fry4x64State>(); }
};

// Each row pairs an initialiser with every descriptor value it must write; the flag words are
// compared as given.
TEST_F(Threefry, DescriptorValues) {
  struct Row {
    void (*init)(RngMethod*);
    const char* name;
    const char* description;
    uint64_t flags, stateBytes;
    uint32_t stateBits, wordBits;
    uint64_t maxSeed, maxStream;
    int32_t stateSize;
  };
  const Row rows[] = {
      {fry2x64_method_init, "FRY2X64", "64-bit Random123 2x64-bit Threefry", 0x1557, 16, 128, 64,
       kMax64, kMax64, 56},
      {fry2x32_method_init, "FRY2X32", "32-bit Random123 2x32-bit Threefry", 0xAAF, 8, 64, 32,
       0xFFFFFFFF, 0xFFFFFFFF, 28},
      {fry4x64_method_init, "FRY4X64", "64-bit Random123 4x64-bit Threefry", 0x1557, 32, 256, 64,
       kMax64, kMax64, 104},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RngMethod m;
    std::memset(&m, 0xA5, sizeof m);  // the initialiser must clear what it does not set
    r.init(&m);
    EXPECT_STREQ(m.name, r.name);
    EXPECT_STREQ(m.description, r.description);
    // Every name here has seven characters, so the wide copy must start with the same letter and
    // end at index 7.
    EXPECT_EQ(m.wideName[0], u'F');
    EXPECT_EQ(m.wideName[7], u'\0');
    EXPECT_EQ(m.flags, r.flags);
    EXPECT_EQ(m.stateBytes, r.stateBytes);
    EXPECT_EQ(m.stateBits, r.stateBits);
    EXPECT_EQ(m.wordBits, r.wordBits);
    EXPECT_EQ(m.maxSeed, r.maxSeed);
    EXPECT_EQ(m.maxStream, r.maxStream);
    // The sizes agree with the dumps below: 56 bytes are seven 64-bit words, 28 bytes are seven
    // 32-bit words, and 104 bytes are thirteen 64-bit words.
    EXPECT_EQ(m.stateSize(), r.stateSize);

    // The native word width decides which slots exist: the 32-bit engine has only the 32-bit
    // position and uniform slots, the 64-bit engines only the 53-bit, 64-bit and full ones.
    const bool wide = r.wordBits == 64;
    for (auto slot : {m.dumpState32, m.dumpState64}) EXPECT_NE(slot, nullptr);
    for (void* slot :
         {(void*)m.loadStateBytes, (void*)m.seed32, (void*)m.seed64, (void*)m.seedDouble,
          (void*)m.setStream32, (void*)m.setStream64, (void*)m.setStreamDouble, (void*)m.applyKey32,
          (void*)m.applyKey64, (void*)m.next32, (void*)m.next64})
      EXPECT_NE(slot, nullptr);
    EXPECT_EQ(m.setPosition32 != nullptr, !wide);
    EXPECT_EQ(m.setPosition64 != nullptr, wide);
    EXPECT_EQ(m.uniformNative, nullptr);
    EXPECT_EQ(m.reservedSlot, nullptr);
    for (auto slot : {m.uniform32Open, m.uniform32Mid, m.uniform32LeftOpen, m.uniform32RightOpen,
                      m.uniform32Closed})
      EXPECT_EQ(slot != nullptr, !wide);
    for (auto slot : {m.uniform53Open, m.uniform53Mid, m.uniform53LeftOpen, m.uniform53RightOpen,
                      m.uniform53Closed, m.uniform64Open, m.uniform64Mid, m.uniform64LeftOpen,
                      m.uniform64RightOpen, m.uniform64Closed, m.uniformFull})
      EXPECT_EQ(slot != nullptr, wide);
    // The default draw is the open conversion of the native width, but the plain draw is closed
    // for 64-bit engines and right-open for FRY2X32.
    EXPECT_EQ(m.uniform, wide ? m.uniform64Open : m.uniform32Open);
    EXPECT_EQ(m.uniformPlain, wide ? m.uniform64Closed : m.uniform32RightOpen);
  }
}

TEST_F(Threefry, Fry2x64SeedFiveSequence) {
  Fry2x64 e;
  // A seed slot of the engine's own width answers 2; the other widths answer 1, as the seed32 and
  // seedDouble calls below show.
  EXPECT_EQ(e.m.seed64(e.st(), 5), 2);
  EXPECT_EQ(e.s().key[0], 5u);
  // Key word 1 is fmix64(seed + 1), here fmix64(6), the formula LongRunsMatchRandom123 rebuilds.
  EXPECT_EQ(e.s().key[1], 0xe8b4b3b1c77c4573u);
  // The counter starts at 1, not 0: the first block drawn after a seed is the one for counter 1.
  EXPECT_EQ(e.s().counter[0], 1u);
  EXPECT_EQ(e.s().counter[1], 0u);
  const uint64_t want[] = {0x9d450479318886b6, 0xa1671685bfb57f2d, 0xe0922efd26a37d87,
                           0xce98de390c29eeeb};
  // The four words are block 1 (counter 1) followed by block 2 (counter 2), two words each.
  for (uint64_t w : want) EXPECT_EQ(e.m.next64(e.st()), w);
  e.m.next64(e.st());
  // After five draws, blocks 1 and 2 are spent and block 3 has given its word 0, so the counter
  // names the block in use and index the next word within it.
  EXPECT_EQ(e.s().counter[0], 3u);
  EXPECT_EQ(e.s().index, 1u);

  Fry2x64 f;
  EXPECT_EQ(f.m.seed32(f.st(), 5), 1);
  EXPECT_EQ(f.m.next32(f.st()), 0x9d450479u);
  EXPECT_EQ(f.m.next32(f.st()), 0xa1671685u);  // each 32-bit draw takes a whole word
  Fry2x64 g;
  // A whole-number double seeds exactly like the integer: the first word equals the first word of
  // seed64(5).
  EXPECT_EQ(g.m.seedDouble(g.st(), 5.0), 1);
  EXPECT_EQ(g.m.next64(g.st()), want[0]);
}

TEST_F(Threefry, Fry2x32SeedFiveSequence) {
  Fry2x32 e;
  EXPECT_EQ(e.m.seed32(e.st(), 5), 2);
  EXPECT_EQ(e.s().key[0], 5u);
  // fmix32(6), the 32-bit form of key word 1 = fmix(seed + 1).
  EXPECT_EQ(e.s().key[1], 0x5ceb4d08u);
  for (uint32_t w : {0xf7d714a3u, 0x63ef7823u, 0xb268750bu, 0x5b4c6915u})
    EXPECT_EQ(e.m.next32(e.st()), w);
  Fry2x32 f;
  EXPECT_EQ(f.m.seed64(f.st(), 5), 1);
  // next64 on FRY2X32 joins two consecutive 32-bit words, the earlier one in the high half:
  // 0xf7d714a3 then 0x63ef7823.
  EXPECT_EQ(f.m.next64(f.st()), 0xf7d714a363ef7823u);
  EXPECT_EQ(f.m.next64(f.st()), 0xb268750b5b4c6915u);
  Fry2x32 g;
  EXPECT_EQ(g.m.seedDouble(g.st(), 5.0), 1);
  EXPECT_EQ(g.m.next32(g.st()), 0xf7d714a3u);
}

TEST_F(Threefry, Fry4x64SeedFiveSequence) {
  Fry4x64 e;
  EXPECT_EQ(e.m.seed64(e.st(), 5), 2);
  const uint64_t key[] = {5, 0xe8b4b3b1c77c4573, 0x740729cbe468d1dd, 0x46abcca593a3c687};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(e.s().key[j], key[j]) << j;
  for (uint64_t w :
       {0x3526d95dcbf4c5acull, 0xa0293e6141cee168ull, 0x52fb64339d3cf339ull, 0x7eb2bbd9fe3f6e6eull})
    EXPECT_EQ(e.m.next64(e.st()), w);
  // Four draws use up exactly block 1, so the counter has moved on to 2 and index is back at 0.
  EXPECT_EQ(e.s().counter[0], 2u);
  EXPECT_EQ(e.s().index, 0u);
  Fry4x64 f;
  EXPECT_EQ(f.m.seed32(f.st(), 5), 1);
  EXPECT_EQ(f.m.next32(f.st()), 0x3526d95du);
}

// What a stream does on reseeding: seed, then its key, then its stream number.
TEST_F(Threefry, StreamOrderSeedKeyStream) {
  Fry2x64 a;
  a.m.seed64(a.st(), 5);
  // applyKey64 replaces counter word 1 with fmix64(9); setStream64 XORs fmix64(3) into key word 1,
  // leaving counter word 0 at its seeded 1.
  EXPECT_EQ(a.m.applyKey64(a.st(), 9), 2);
  EXPECT_EQ(a.m.setStream64(a.st(), 3), 2);
  EXPECT_EQ(a.s().counter[0], 1u);
  // fmix64(9), the key's mark in the counter.
  EXPECT_EQ(a.s().counter[1], 0x91209a1ff7f4f1d5u);
  EXPECT_EQ(a.s().key[0], 5u);
  // fmix64(6) ^ fmix64(3): the seeded key word 1 with the stream number mixed in.
  EXPECT_EQ(a.s().key[1], 0xe3e53274ce849dbdu);
  EXPECT_EQ(a.m.next64(a.st()), 0xf7fc309b8fc242edu);

  Fry4x64 b;
  b.m.seed64(b.st(), 5);
  EXPECT_EQ(b.m.applyKey64(b.st(), 9), 2);
  EXPECT_EQ(b.m.setStream64(b.st(), 3), 2);
  // In FRY4X64 the stream number goes into key word 1 and the key into key word 2, both by XOR, so
  // the counter stays 1, 0, 0, 0 and key word 3 keeps its seeded value.
  const uint64_t key[] = {5, 0xe3e53274ce849dbd, 0xe527b3d4139c2008, 0x46abcca593a3c687};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(b.s().key[j], key[j]) << j;
  for (int j = 0; j < 4; ++j) EXPECT_EQ(b.s().counter[j], j == 0 ? 1u : 0u) << j;
  EXPECT_EQ(b.m.next64(b.st()), 0x765cc994ecc71641u);

  Fry2x32 c;
  c.m.seed32(c.st(), 5);
  EXPECT_EQ(c.m.applyKey32(c.st(), 9), 2);
  EXPECT_EQ(c.m.setStream32(c.st(), 3), 2);
  EXPECT_EQ(c.s().counter[0], 1u);
  // The 32-bit engine follows the 2x64 layout: counter word 1 becomes fmix32(9), and key word 1
  // becomes fmix32(6) ^ fmix32(3).
  EXPECT_EQ(c.s().counter[1], 0xc27c2913u);
  EXPECT_EQ(c.s().key[0], 5u);
  EXPECT_EQ(c.s().key[1], 0xd91bf92fu);
  EXPECT_EQ(c.m.next32(c.st()), 0x4265a041u);

  // The 32-bit slots of the 64-bit engines widen, and say so.
  Fry2x64 d;
  d.m.seed32(d.st(), 5);
  EXPECT_EQ(d.m.applyKey32(d.st(), 9), 1);
  EXPECT_EQ(d.m.setStream32(d.st(), 3), 1);
  // One draw is taken because a drew one word at the start of this test; the records, including
  // the cached block and index, then match byte for byte.
  d.m.next64(d.st());
  EXPECT_EQ(std::memcmp(&d.s(), &a.s(), sizeof(Fry2x64State)), 0);
  Fry4x64 f;
  f.m.seed32(f.st(), 5);
  EXPECT_EQ(f.m.applyKey32(f.st(), 9), 1);
  EXPECT_EQ(f.m.setStream32(f.st(), 3), 1);
  f.m.next64(f.st());
  EXPECT_EQ(std::memcmp(&f.s(), &b.s(), sizeof(Fry4x64State)), 0);
  // ...and the 64-bit slots of FRY2X32 take the low half.
  Fry2x32 g;
  g.m.seed64(g.st(), 5);
  // The high halves 7 and 5 are dropped, so the state must match c, which was given 9 and 3
  // directly.
  EXPECT_EQ(g.m.applyKey64(g.st(), 9 | 0x700000000ull), 1);
  EXPECT_EQ(g.m.setStream64(g.st(), 3 | 0x500000000ull), 1);
  g.m.next32(g.st());
  EXPECT_EQ(std::memcmp(&g.s(), &c.s(), sizeof(Fry2x32State)), 0);
}

// Long runs against Random123 applied to counters 1, 2, 3, ... under the
// seeded key, through the stream's key and number as well.
TEST_F(Threefry, LongRunsMatchRandom123) {
  std::mt19937_64 gen(77);
  for (int run = 0; run < 20; ++run) {
    // Setting the low bit keeps seed, key and stream number nonzero even after truncation to 32
    // bits, since a zero seed takes the automatic seed and a zero key or stream number mixes
    // nothing in.
    const uint64_t seed = gen() | 1, k = gen() | 1, v = gen() | 1;
    {
      Fry2x64 e;
      e.m.seed64(e.st(), seed);
      e.m.applyKey64(e.st(), k);
      e.m.setStream64(e.st(), v);
      // The reference key and counter are built from the formulas shown above: key word 1 is
      // fmix64(seed + 1) ^ fmix64(v), and counter word 1 is fmix64(k).
      r123::Threefry2x64::key_type key{{seed, fmix64(seed + 1) ^ fmix64(v)}};
      r123::Threefry2x64::ctr_type ctr{{0, fmix64(k)}};
      for (int b = 0; b < 300; ++b) {
        // Counter word 0 is incremented before each block, so the reference starts at 1, as the
        // engine does after seeding.
        ++ctr.v[0];
        const auto want = r123::Threefry2x64()(ctr, key);
        ASSERT_EQ(e.m.next64(e.st()), want.v[0]);
        ASSERT_EQ(e.m.next64(e.st()), want.v[1]);
      }
    }
    {
      Fry2x32 e;
      const auto s32 = static_cast<uint32_t>(seed), k32 = static_cast<uint32_t>(k),
                 v32 = static_cast<uint32_t>(v);
      e.m.seed32(e.st(), s32);
      e.m.applyKey32(e.st(), k32);
      e.m.setStream32(e.st(), v32);
      r123::Threefry2x32::key_type key{{s32, fmix32(s32 + 1) ^ fmix32(v32)}};
      r123::Threefry2x32::ctr_type ctr{{0, fmix32(k32)}};
      for (int b = 0; b < 300; ++b) {
        ++ctr.v[0];
        const auto want = r123::Threefry2x32()(ctr, key);
        // Each next64 on FRY2X32 takes a whole block, word 0 in the high half, so one reference
        // block matches one draw.
        ASSERT_EQ(e.m.next64(e.st()), uint64_t{want.v[0]} << 32 | want.v[1]);
      }
    }
    {
      Fry4x64 e;
      e.m.seed64(e.st(), seed);
      e.m.applyKey64(e.st(), k);
      e.m.setStream64(e.st(), v);
      // FRY4X64 holds the key in key word 2 rather than in the counter, so the reference counter
      // is zero apart from word 0.
      r123::Threefry4x64::key_type key{
          {seed, fmix64(seed + 1) ^ fmix64(v), fmix64(seed + 2) ^ fmix64(k), fmix64(seed + 3)}};
      r123::Threefry4x64::ctr_type ctr{{0, 0, 0, 0}};
      for (int b = 0; b < 300; ++b) {
        ++ctr.v[0];
        const auto want = r123::Threefry4x64()(ctr, key);
        for (int j = 0; j < 4; ++j) ASSERT_EQ(e.m.next64(e.st()), want.v[j]);
      }
    }
  }
}

// Seeds whose key sums wrap at the word width.
TEST_F(Threefry, KeySumsWrap) {
  Fry4x64 e;
  // seed + 1 is kMax64, seed + 2 wraps to 0 and seed + 3 wraps to 1, so key words 1 to 3 are the
  // fmix64 values of these sums.
  e.m.seed64(e.st(), kMax64 - 1);
  EXPECT_EQ(e.s().key[1], fmix64(kMax64));
  EXPECT_EQ(e.s().key[2], 0u);  // fmix64(0)
  EXPECT_EQ(e.s().key[3], fmix64(1));
  Fry2x32 f;
  f.m.seed32(f.st(), 0xFFFFFFFF);
  // 0xFFFFFFFF + 1 wraps to 0 in 32 bits, and fmix32(0) is 0.
  EXPECT_EQ(f.s().key[1], 0u);
}

// The counter is one N-word number: the carry runs through every word and
// out of the top one.
TEST_F(Threefry, CounterCarry) {
  {
    Fry2x64 e;
    e.m.seed64(e.st(), 5);
    // Counter {kMax64, 5} must carry into word 1 and give {0, 6} once both words of the block are
    // drawn.
    e.s().counter[0] = kMax64;
    e.s().counter[1] = 5;
    // The expected block is computed from the counter as set, before the draws, so the block must
    // be taken before the counter is incremented.
    const auto want = fry2x64_block(e.s().counter, e.s().key);
    EXPECT_EQ(e.m.next64(e.st()), want[0]);
    EXPECT_EQ(e.m.next64(e.st()), want[1]);
    EXPECT_EQ(e.s().counter[0], 0u);
    EXPECT_EQ(e.s().counter[1], 6u);
    // With both words all ones the carry leaves the top word, and the counter wraps to all zeros.
    e.s().counter[1] = kMax64;
    e.s().counter[0] = kMax64;
    e.m.next64(e.st());
    e.m.next64(e.st());
    EXPECT_EQ(e.s().counter[0], 0u);
    EXPECT_EQ(e.s().counter[1], 0u);
  }
  {
    Fry2x32 e;
    e.m.seed32(e.st(), 5);
    e.s().counter[0] = 0xFFFFFFFF;
    e.s().counter[1] = 0xFFFFFFFF;
    const auto want = fry2x32_block(e.s().counter, e.s().key);
    // One next64 takes FRY2X32's whole block, so the counter has already wrapped from all ones to
    // zero.
    EXPECT_EQ(e.m.next64(e.st()), uint64_t{want[0]} << 32 | want[1]);
    EXPECT_EQ(e.s().counter[0], 0u);
    EXPECT_EQ(e.s().counter[1], 0u);
  }
  struct Case {
    uint64_t from[4], to[4];
  };
  // From, to: a carry that stops at word 1, one that stops at word 2, one that reaches word 3, a
  // wrap of all four words, and a plain increment with no carry.
  const Case cases[] = {
      {{kMax64, 0, 0, 0}, {0, 1, 0, 0}},
      {{kMax64, kMax64, 7, 0}, {0, 0, 8, 0}},
      {{kMax64, kMax64, kMax64, 2}, {0, 0, 0, 3}},
      {{kMax64, kMax64, kMax64, kMax64}, {0, 0, 0, 0}},
      {{kMax64 - 1, kMax64, kMax64, kMax64}, {kMax64, kMax64, kMax64, kMax64}},
  };
  for (const Case& c : cases) {
    Fry4x64 e;
    e.m.seed64(e.st(), 5);
    std::memcpy(e.s().counter, c.from, sizeof c.from);
    uint64_t want[4];
    fry4x64_block(want, 20, e.s().counter, e.s().key);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(e.m.next64(e.st()), want[j]);
    // Four draws finish the block, so the counter has moved on and index is back at 0.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(e.s().counter[j], c.to[j]) << j;
    EXPECT_EQ(e.s().index, 0u);
  }
}

TEST_F(Threefry, ZeroStreamAndKeyChangeNothing) {
  Fry2x64 a;
  a.m.seed64(a.st(), 5);
  Fry2x64State before = a.s();
  // A zero stream number answers 0 and changes nothing, in either width.
  EXPECT_EQ(a.m.setStream64(a.st(), 0), 0);
  EXPECT_EQ(a.m.setStream32(a.st(), 0), 0);
  // A zero key still answers its width code, yet the state is unchanged: the seeded counter word 1
  // is 0 and fmix64(0) is 0, and in FRY4X64 an XOR with 0 leaves key word 2 as it was.
  EXPECT_EQ(a.m.applyKey64(a.st(), 0), 2);
  EXPECT_EQ(a.m.applyKey32(a.st(), 0), 1);
  EXPECT_EQ(std::memcmp(&before, &a.s(), sizeof before), 0);

  Fry2x32 b;
  b.m.seed32(b.st(), 5);
  Fry2x32State b0 = b.s();
  EXPECT_EQ(b.m.setStream32(b.st(), 0), 0);
  EXPECT_EQ(b.m.setStream64(b.st(), 0), 0);
  EXPECT_EQ(b.m.setStream64(b.st(), 1ull << 32), 1);  // low half 0: taken, nothing mixed
  EXPECT_EQ(b.m.applyKey32(b.st(), 0), 2);
  EXPECT_EQ(b.m.applyKey64(b.st(), 0), 1);
  // Only the low half counts, and it is 0 here, so as with 0 nothing changes, while the answer
  // stays 1.
  EXPECT_EQ(b.m.applyKey64(b.st(), 3ull << 32), 1);
  EXPECT_EQ(std::memcmp(&b0, &b.s(), sizeof b0), 0);

  Fry4x64 c;
  c.m.seed64(c.st(), 5);
  Fry4x64State c0 = c.s();
  EXPECT_EQ(c.m.setStream64(c.st(), 0), 0);
  EXPECT_EQ(c.m.setStream32(c.st(), 0), 0);
  EXPECT_EQ(c.m.applyKey64(c.st(), 0), 2);
  EXPECT_EQ(c.m.applyKey32(c.st(), 0), 1);
  EXPECT_EQ(std::memcmp(&c0, &c.s(), sizeof c0), 0);
}

TEST_F(Threefry, SettingTwiceRestoresOrRepeats) {
  Fry2x64 a;
  a.m.seed64(a.st(), 5);
  const Fry2x64State a0 = a.s();
  a.m.setStream64(a.st(), 12345);
  EXPECT_NE(a.s().key[1], a0.key[1]);
  // The stream number is XORed into the key, so the second identical call undoes the first.
  a.m.setStream64(a.st(), 12345);
  EXPECT_EQ(std::memcmp(&a0, &a.s(), sizeof a0), 0);
  a.m.applyKey64(a.st(), 77);
  a.m.applyKey64(a.st(), 77);
  // In FRY2X64 the key overwrites counter word 1, so applying it twice leaves fmix64(77), where an
  // XOR would have cancelled back to 0.
  EXPECT_EQ(a.s().counter[1], fmix64(77));  // replaced, not mixed

  Fry2x32 b;
  b.m.seed32(b.st(), 5);
  const Fry2x32State b0 = b.s();
  b.m.setStream32(b.st(), 99);
  b.m.setStream32(b.st(), 99);
  EXPECT_EQ(std::memcmp(&b0, &b.s(), sizeof b0), 0);
  b.m.applyKey32(b.st(), 8);
  // FRY2X32 also overwrites counter word 1, giving fmix32(8).
  b.m.applyKey32(b.st(), 8);
  EXPECT_EQ(b.s().counter[1], fmix32(8));

  Fry4x64 c;
  c.m.seed64(c.st(), 5);
  const Fry4x64State c0 = c.s();
  // FRY4X64 XORs both the stream number and the key into key words, so each pair of identical
  // calls cancels, whatever the order.
  c.m.setStream64(c.st(), 3);
  c.m.applyKey64(c.st(), 9);
  c.m.applyKey64(c.st(), 9);
  c.m.setStream64(c.st(), 3);
  EXPECT_EQ(std::memcmp(&c0, &c.s(), sizeof c0), 0);
}

TEST_F(Threefry, Fry2x32SeedFolding) {
  Fry2x32 e;
  // A 64-bit seed is folded into 32 bits by XOR of its halves: 1 ^ 1 = 0 here, and the folded 0 is
  // kept as the seed rather than replaced by the automatic seed.
  EXPECT_EQ(e.m.seed64(e.st(), (1ull << 32) + 1), 1);  // equal halves fold to 0
  EXPECT_EQ(e.s().key[0], 0u);
  EXPECT_EQ(e.s().key[1], 0x514e28b7u);
  // 3 ^ 5 = 6.
  EXPECT_EQ(e.m.seed64(e.st(), 0x0000000300000005ull), 1);
  EXPECT_EQ(e.s().key[0], 6u);
}

// Seed 0 takes an automatic seed of the engine's width.
TEST_F(Threefry, ZeroSeedTakesAutomaticSeed) {
  // 2^33 + 1 does not fit in 32 bits, so the 32-bit engine's automatic seed keeps only the low
  // half, 1.
  host.setDouble("qzbug.RNGSEED", 8589934593.0);  // 2^33 + 1
  Fry2x64 a;
  EXPECT_EQ(a.m.seed64(a.st(), 0), 2);
  EXPECT_EQ(a.s().key[0], 8589934593u);
  Fry2x64 b;
  EXPECT_EQ(b.m.seed32(b.st(), 0), 1);  // the 64-bit automatic seed, also from the 32-bit slot
  EXPECT_EQ(b.s().key[0], 8589934593u);
  Fry4x64 c;
  c.m.seed32(c.st(), 0);
  EXPECT_EQ(c.s().key[0], 8589934593u);
  // fmix64(seed + 3): the automatic seed builds every key word as an explicit seed would.
  EXPECT_EQ(c.s().key[3], fmix64(8589934593u + 3));
  Fry2x32 d;
  EXPECT_EQ(d.m.seed64(d.st(), 0), 1);
  EXPECT_EQ(d.s().key[0], 1u);  // the 32-bit automatic seed keeps the low half
  // fmix32(1 + 1).
  EXPECT_EQ(d.s().key[1], fmix32(2));
  // Without the setting, only the range of the automatic seed and the rule key[1] = fmix32(key[0]
  // + 1) are checked.
  host.eraseSetting("qzbug.RNGSEED");
  Fry2x32 f;
  f.m.seed32(f.st(), 0);
  EXPECT_GE(f.s().key[0], 1u);
  EXPECT_LE(f.s().key[0], 0x7FFFFFFEu);
  EXPECT_EQ(f.s().key[1], fmix32(f.s().key[0] + 1));
}

// Seeds given as doubles: integers in range as they are, others mapped, and
// the missing value, 0 and negative values the automatic seed.
TEST_F(Threefry, SeedFromDouble) {
  host.setDouble("qzbug.RNGSEED", 12345.0);
  struct Case {
    double x;
    uint64_t seed64;
    uint32_t seed32;
  };
  // Each row gives the seed expected in the 64-bit and in the 32-bit engines; every seedDouble
  // answers 1, whatever the engine's width.
  const Case cases[] = {
      {5.0, 5, 5},
      {5.5, 3377699720527872, 1610612735},  // the mantissa mapped into [1, c-2]
      {1099511627776.0, 1099511627776, 1},  // 2^40: too large for 32 bits
      {0.0, 12345, 12345},
      {-3.0, 12345, 12345},
      {MISSING_VALUE, 12345, 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Fry2x64 a;
    // The counter restarting at 1 shows that a double seed resets the state as an integer seed
    // does.
    EXPECT_EQ(a.m.seedDouble(a.st(), c.x), 1);
    EXPECT_EQ(a.s().key[0], c.seed64);
    EXPECT_EQ(a.s().key[1], fmix64(c.seed64 + 1));
    EXPECT_EQ(a.s().counter[0], 1u);
    Fry4x64 b;
    EXPECT_EQ(b.m.seedDouble(b.st(), c.x), 1);
    EXPECT_EQ(b.s().key[0], c.seed64);
    Fry2x32 d;
    EXPECT_EQ(d.m.seedDouble(d.st(), c.x), 1);
    EXPECT_EQ(d.s().key[0], c.seed32);
    EXPECT_EQ(d.s().key[1], fmix32(c.seed32 + 1));
  }
}

TEST_F(Threefry, StreamNumberFromDouble) {
  struct Case {
    double x;
    int32_t result;
    uint64_t mixed;  // 0: nothing mixed in
  };
  const double inf = INFINITY;
  // Rows: the double, the answer, and the 64-bit number whose fmix64 is XORed into key word 1.
  // Fractions are truncated toward zero (3.75 gives 3, -0.5 gives 0 yet still answers 1), negative
  // values wrap modulo 2^64 (-7 gives kMax64 - 6), and 0, the missing value, NaN and the
  // infinities answer 0 and change nothing.
  const Case cases[] = {
      {3.0, 1, 3},
      {3.75, 1, 3},
      {-7.0, 1, kMax64 - 6},
      {-0.5, 1, 0},
      {18446744073709551616.0, 1, 0},            // 2^64
      {18446744073709555712.0, 1, 4096},         // 2^64 + 4096
      {-13835058055282163712.0, 1, 1ull << 62},  // -1.5 * 2^63 wraps to 2^62
      {0.0, 0, 0},
      {MISSING_VALUE, 0, 0},
      {NAN, 0, 0},
      {inf, 0, 0},
      {-inf, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Fry2x64 a;
    a.m.seed64(a.st(), 5);
    const uint64_t k1 = a.s().key[1];
    EXPECT_EQ(a.m.setStreamDouble(a.st(), c.x), c.result);
    EXPECT_EQ(a.s().key[1], c.mixed ? k1 ^ fmix64(c.mixed) : k1);
    Fry4x64 b;
    b.m.seed64(b.st(), 5);
    EXPECT_EQ(b.m.setStreamDouble(b.st(), c.x), c.result);
    EXPECT_EQ(b.s().key[1], c.mixed ? k1 ^ fmix64(c.mixed) : k1);
    Fry2x32 d;
    d.m.seed32(d.st(), 5);
    const uint32_t d1 = d.s().key[1];
    // FRY2X32 takes the low 32 bits of the same wrapped number; a low half of 0 mixes nothing in.
    const auto low = static_cast<uint32_t>(c.mixed);
    EXPECT_EQ(d.m.setStreamDouble(d.st(), c.x), c.result);
    EXPECT_EQ(d.s().key[1], low ? d1 ^ fmix32(low) : d1);
  }
  Fry2x32 d;
  d.m.seed32(d.st(), 5);
  const uint32_t d1 = d.s().key[1];
  EXPECT_EQ(d.m.setStreamDouble(d.st(), 4294967296.0 + 9), 1);  // reduced modulo 2^32
  EXPECT_EQ(d.s().key[1], d1 ^ fmix32(9));
}

TEST_F(Threefry, Fry2x64Positions) {
  struct Case {
    uint64_t position, next[2];
  };
  // A position counts words from 0 at counter 0, so position p is word p mod 2 of block p / 2: 2
  // is block 1 word 0, the first word after seeding, 3 is block 1 word 1, and 1 is the last word
  // of block 0 followed by block 1 word 0.
  const Case cases[] = {
      {2, {0x9d450479318886b6, 0xa1671685bfb57f2d}},
      {3, {0xa1671685bfb57f2d, 0xe0922efd26a37d87}},
      {1, {0x9ac9d2e754ba83a9, 0x9d450479318886b6}},
  };
  for (const Case& c : cases) {
    Fry2x64 e;
    e.m.seed64(e.st(), 5);
    e.m.next64(e.st());  // positions do not depend on what was drawn
    e.m.setPosition64(e.st(), c.position);
    EXPECT_EQ(e.m.next64(e.st()), c.next[0]) << c.position;
    EXPECT_EQ(e.m.next64(e.st()), c.next[1]) << c.position;
  }
  // A position keeps counter word 1 and the key.
  Fry2x64 e;
  e.m.seed64(e.st(), 5);
  e.m.applyKey64(e.st(), 9);
  // 2001 gives counter word 0 = 1000 and index 1, while counter word 1 keeps fmix64(9).
  e.m.setPosition64(e.st(), 2 * 1000 + 1);
  EXPECT_EQ(e.s().counter[0], 1000u);
  EXPECT_EQ(e.s().counter[1], fmix64(9));
  const uint64_t ctr[2] = {1000, fmix64(9)};
  EXPECT_EQ(e.m.next64(e.st()), fry2x64_block(ctr, e.s().key)[1]);
  e.m.setPosition64(e.st(), kMax64);
  // kMax64 is odd, so the position lands on word 1 of block kMax64 >> 1.
  EXPECT_EQ(e.s().counter[0], kMax64 >> 1);
  EXPECT_EQ(e.s().index, 1u);
}

TEST_F(Threefry, Fry2x32Positions) {
  Fry2x32 e;
  e.m.seed32(e.st(), 5);
  // Position 3 is word 1 of block 1, the second word of the seeded sequence.
  e.m.setPosition32(e.st(), 3);
  EXPECT_EQ(e.m.next32(e.st()), 0x63ef7823u);
  EXPECT_EQ(e.m.next32(e.st()), 0xb268750bu);
  e.m.setPosition32(e.st(), 2);
  EXPECT_EQ(e.m.next32(e.st()), 0xf7d714a3u);
  // 0xFFFFFFFF gives counter 0x7FFFFFFF and index 1, so the next draw is word 1 of that block,
  // with counter word 1 still 0.
  e.m.setPosition32(e.st(), 0xFFFFFFFF);
  EXPECT_EQ(e.s().counter[0], 0x7FFFFFFFu);
  EXPECT_EQ(e.s().index, 1u);
  const uint32_t ctr[2] = {0x7FFFFFFF, 0};
  EXPECT_EQ(e.m.next32(e.st()), fry2x32_block(ctr, e.s().key)[1]);
}

// FRY4X64 extends the two-word positions: counter word 0 = p / 4, index p mod 4.
TEST_F(Threefry, Fry4x64Positions) {
  const uint64_t block1[] = {0x3526d95dcbf4c5ac, 0xa0293e6141cee168, 0x52fb64339d3cf339,
                             0x7eb2bbd9fe3f6e6e};
  for (uint64_t p = 4; p < 8; ++p) {
    Fry4x64 e;
    e.m.seed64(e.st(), 5);
    e.m.setPosition64(e.st(), p);
    EXPECT_EQ(e.s().counter[0], 1u);
    EXPECT_EQ(e.s().index, p - 4);
    // The draws run from word p - 4 to the end of block 1, after which the counter has moved on to
    // block 2.
    for (uint64_t j = p - 4; j < 4; ++j) EXPECT_EQ(e.m.next64(e.st()), block1[j]) << p;
    EXPECT_EQ(e.s().counter[0], 2u);
  }
  Fry4x64 e;
  e.m.seed64(e.st(), 5);
  e.m.setPosition64(e.st(), 3);
  uint64_t block0[4];
  const uint64_t ctr0[4] = {0, 0, 0, 0};
  fry4x64_block(block0, 20, ctr0, e.s().key);
  // Position 3 is the last word of block 0, which is why the draw after it is block 1 word 0.
  EXPECT_EQ(e.m.next64(e.st()), block0[3]);
  EXPECT_EQ(e.m.next64(e.st()), block1[0]);
  e.s().counter[2] = 7;  // positions leave counter words 1 to 3 alone
  e.m.setPosition64(e.st(), kMax64);
  EXPECT_EQ(e.s().counter[0], kMax64 >> 2);
  EXPECT_EQ(e.s().counter[2], 7u);
  EXPECT_EQ(e.s().index, 3u);
}

// A key or stream number set in the middle of a block acts from the next one.
TEST_F(Threefry, ChangesActFromTheNextBlock) {
  for (int which = 0; which < 2; ++which) {
    Fry2x64 e;
    e.m.seed64(e.st(), 5);
    // The first draw computes and caches block 1, so the change below cannot reach its word 1.
    EXPECT_EQ(e.m.next64(e.st()), 0x9d450479318886b6u);
    if (which == 0)
      e.m.applyKey64(e.st(), 9);
    else
      e.m.setStream64(e.st(), 3);
    EXPECT_EQ(e.m.next64(e.st()), 0xa1671685bfb57f2du);
    // The counter word is read back from the state because applyKey64 rewrites it, while
    // setStream64 changes the key instead.
    const uint64_t ctr[2] = {2, e.s().counter[1]};
    EXPECT_EQ(e.m.next64(e.st()), fry2x64_block(ctr, e.s().key)[0]);
  }
}

TEST_F(Threefry, LoadStateBytesFillsTheCounter) {
  {
    Fry2x64 e;
    e.m.seed64(e.st(), 5);
    // Block 1 is cached in the record, and the load below does not recompute it.
    e.m.next64(e.st());  // index 1: word 1 of block 1 still due
    const uint64_t bytes[2] = {41, 3};
    // The 16 bytes fill both counter words; the key is left as seeded.
    EXPECT_EQ(e.m.loadStateBytes(e.st(), reinterpret_cast<const uint8_t*>(bytes), 16, 0), 2);
    EXPECT_EQ(e.s().counter[0], 41u);
    EXPECT_EQ(e.s().counter[1], 3u);
    EXPECT_EQ(e.s().key[0], 5u);
    // The next word still comes from the cached block 1, not from the loaded counter.
    EXPECT_EQ(e.m.next64(e.st()), 0xa1671685bfb57f2du);
    // The loaded counter then moved on by one with the end of the old block.
    const uint64_t ctr[2] = {42, 3};
    EXPECT_EQ(e.m.next64(e.st()), fry2x64_block(ctr, e.s().key)[0]);
  }
  {
    Fry2x32 e;
    e.m.seed32(e.st(), 5);
    const uint64_t word = 0x0000000700000009ull;  // counter word 0 in the low half
    EXPECT_EQ(e.m.loadStateBytes(e.st(), reinterpret_cast<const uint8_t*>(&word), 8, 0), 2);
    EXPECT_EQ(e.s().counter[0], 9u);
    EXPECT_EQ(e.s().counter[1], 7u);
    EXPECT_EQ(e.s().key[1], 0x5ceb4d08u);
  }
  {
    Fry4x64 e;
    e.m.seed64(e.st(), 5);
    const Fry4x64State before = e.s();
    const uint64_t first = 11;
    // With only 8 bytes, counter words 1 to 3 are derived from word 0 by repeated fmix64, and the
    // answer is 4 rather than 2.
    EXPECT_EQ(e.m.loadStateBytes(e.st(), reinterpret_cast<const uint8_t*>(&first), 8, 0), 4);
    EXPECT_EQ(e.s().counter[0], 11u);
    EXPECT_EQ(e.s().counter[1], fmix64(11));
    EXPECT_EQ(e.s().counter[2], fmix64(fmix64(11)));
    EXPECT_EQ(e.s().counter[3], fmix64(fmix64(fmix64(11))));
    // The bytes from the key on, as long as key and block plus eight more, match the seeded
    // record, so the load leaves the key and the cached block as seeding left them.
    EXPECT_EQ(std::memcmp(&before.key, &e.s().key, sizeof before.key + sizeof before.block + 8), 0);
    const uint64_t all[5] = {1, 2, 3, 4, 5};
    // 40 bytes fill the four counter words from the first four values; the fifth value is not
    // used.
    EXPECT_EQ(e.m.loadStateBytes(e.st(), reinterpret_cast<const uint8_t*>(all), 40, 0), 2);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(e.s().counter[j], all[j]);
    EXPECT_EQ(e.s().key[0], 5u);
  }
}

// The conversions take their raw draws exactly as next32/next64 do.
TEST_F(Threefry, ConversionsDrawTheEngineWords) {
  for (auto init : {fry2x64_method_init, fry4x64_method_init}) {
    // a and b are seeded alike: b gives the raw words and a the conversions, so each conversion
    // must take exactly one next64 for the two to stay in step.
    Bound a(init), b(init);
    a.m.seed64(a.st(), 123);
    b.m.seed64(b.st(), 123);
    for (int i = 0; i < 9; ++i) {
      const uint64_t x = b.m.next64(b.st());
      EXPECT_EQ(a.m.uniform64Closed(a.st()), static_cast<double>(x) * 0x1p-64);
      const uint64_t y = b.m.next64(b.st());
      // The right-open 53-bit draw keeps the top 53 bits of the word, scaled by 2^-53.
      EXPECT_EQ(a.m.uniform53RightOpen(a.st()), static_cast<double>(y >> 11) * 0x1p-53);
      const uint64_t z = b.m.next64(b.st());
      EXPECT_EQ(a.m.uniform(a.st()), static_cast<double>(z) * 0x1p-64);
    }
  }
  Fry2x32 a, b;
  a.m.seed32(a.st(), 123);
  b.m.seed32(b.st(), 123);
  for (int i = 0; i < 9; ++i) {
    // In FRY2X32 both the default and the plain draw are one 32-bit word scaled by 2^-32.
    EXPECT_EQ(a.m.uniform(a.st()), b.m.next32(b.st()) * 0x1p-32);
    EXPECT_EQ(a.m.uniformPlain(a.st()), b.m.next32(b.st()) * 0x1p-32);
  }
}

// The dumps show the whole state record as words: FRY2X32's 28 bytes are
// three 64-bit words (the index left out) or seven 32-bit ones.
TEST_F(Threefry, DumpsShowTheWholeRecord) {
  struct Row {
    void (*init)(RngMethod*);
    size_t words64, words32;
  };
  const Row rows[] = {
      {fry2x64_method_init, 7, 14}, {fry2x32_method_init, 3, 7}, {fry4x64_method_init, 13, 26}};
  for (const Row& r : rows) {
    Bound e(r.init);
    e.m.seed64(e.st(), 5);
    e.m.next64(e.st());
    for (int wide = 0; wide < 2; ++wide) {
      host.clearLog();
      (wide ? e.m.dumpState64 : e.m.dumpState32)(e.st(), 100);
      std::string text;
      for (const auto& line : host.log()) text += line.text + "\n";
      size_t entries = 0;
      // Each dumped word is counted by its colon, so the count relies on one colon per entry.
      for (char c : text) entries += c == ':';
      EXPECT_EQ(entries, wide ? r.words64 : r.words32) << e.m.name << "\n" << text;
      EXPECT_EQ(text.find("omitted"), std::string::npos);
    }
  }
  Fry4x64 e;
  e.m.seed64(e.st(), 5);
  host.clearLog();
  // A limit of 5 stops the thirteen-word record after five words.
  e.m.dumpState64(e.st(), 5);
  ASSERT_EQ(host.log().size(), 3u);  // four words, one word, the closing line
  EXPECT_NE(host.log()[2].text.find("Further elements omitted."), std::string::npos);
}

// A reseed starts again at counter 1 under the new key, whatever was drawn.
TEST_F(Threefry, ReseedStartsAfresh) {
  Fry4x64 e;
  e.m.seed64(e.st(), 9);
  for (int i = 0; i < 7; ++i) e.m.next64(e.st());
  e.m.setPosition64(e.st(), 1001);
  e.m.seed64(e.st(), 5);
  // This is the first word after seed64(5) in Fry4x64SeedFiveSequence, so neither the seven draws,
  // the position nor the old key carry over.
  EXPECT_EQ(e.m.next64(e.st()), 0x3526d95dcbf4c5acu);
}

}  // namespace
