// The engines against independent oracles from the same state: the published
// xorshift64*, xorshift1024* and xorshift4096* (S. Vigna) and xor4096i
// (R. P. Brent, xorgens 3) as their authors wrote them, the standard
// library's linear congruential engine, and the reference PCG library.
#include <gtest/gtest.h>

#include <pcg_random.hpp>
#include <random>

#include "engine_fixture.h"
#include "rng/murmur3.h"

namespace {

using Oracle = HostedTest;

constexpr int DRAWS = 5000;

// A state worth of well-mixed words.
void fill_words(uint64_t* s, int n, uint64_t salt) {
  for (int k = 0; k < n; ++k) s[k] = fmix64(salt * 0x100000001ull + static_cast<uint64_t>(k) + 1);
}

// xorshift64*, from "An experimental exploration of Marsaglia's xorshift
// generators, scrambled" (Vigna 2014).
struct PublishedXorshift64Star {
  uint64_t x;
  uint64_t next() {
    x ^= x >> 12;  // a
    x ^= x << 25;  // b
    x ^= x >> 27;  // c
    return x * 2685821657736338717ull;
  }
};

// xorshift1024*, same paper, original multiplier.
struct PublishedXorshift1024Star {
  uint64_t s[16];
  int p;
  uint64_t next() {
    uint64_t s0 = s[p];
    uint64_t s1 = s[p = (p + 1) & 15];
    s1 ^= s1 << 31;  // a
    s1 ^= s1 >> 11;  // b
    s0 ^= s0 >> 30;  // c
    return (s[p] = s0 ^ s1) * 1181783497276652981ull;
  }
};

// xorshift4096*, same paper.
struct PublishedXorshift4096Star {
  uint64_t s[64];
  int p;
  uint64_t next() {
    uint64_t s0 = s[p];
    uint64_t s1 = s[p = (p + 1) & 63];
    s1 ^= s1 << 25;  // a
    s1 ^= s1 >> 3;   // b
    s0 ^= s0 >> 49;  // c
    return (s[p] = s0 ^ s1) * 8372773778140471301ull;
  }
};

TEST_F(Oracle, Xor64MatchesPublishedStep) {
  for (uint64_t salt : {1ull, 2ull, 3ull}) {
    BoundEngine e(xor64_method_init);
    PublishedXorshift64Star ref{fmix64(salt)};
    e.as<Xor64State>().x = ref.x;
    for (int i = 0; i < DRAWS; ++i) ASSERT_EQ(e.m.next64(e.state()), ref.next()) << i;
  }
}

TEST_F(Oracle, Xor1024MatchesPublishedStep) {
  for (int start : {0, 7, 15}) {
    BoundEngine e(xor1024_method_init);
    PublishedXorshift1024Star ref{};
    fill_words(ref.s, 16, static_cast<uint64_t>(start) + 10);
    ref.p = start;
    for (int k = 0; k < 16; ++k) e.as<Xor1024State>().s[k] = ref.s[k];
    e.as<Xor1024State>().index = start;
    for (int i = 0; i < DRAWS; ++i) ASSERT_EQ(e.m.next64(e.state()), ref.next()) << i;
    EXPECT_EQ(e.as<Xor1024State>().index, ref.p);
  }
}

TEST_F(Oracle, Xor4096MatchesPublishedStep) {
  for (int start : {0, 40, 63}) {
    BoundEngine e(xor4096_method_init);
    PublishedXorshift4096Star ref{};
    fill_words(ref.s, 64, static_cast<uint64_t>(start) + 20);
    ref.p = start;
    for (int k = 0; k < 64; ++k) e.as<Xor4096State>().s[k] = ref.s[k];
    e.as<Xor4096State>().index = start;
    for (int i = 0; i < DRAWS; ++i) ASSERT_EQ(e.m.next64(e.state()), ref.next()) << i;
    EXPECT_EQ(e.as<Xor4096State>().index, ref.p);
  }
}

// xor4096i from xorgens 3.05 (Brent 2008), 64-bit words, with its static
// state made members; for a nonzero seed the engine must agree from the seed on.
struct PublishedXor4096i {
  uint64_t w = 0, weyl = 0, x[64] = {};
  int i = -1;
  uint64_t next(uint64_t seed) {
    constexpr int wlen = 64, r = 64, s = 53, a = 33, b = 26, c = 27, d = 29, ws = 27;
    uint64_t t, v;
    int k;
    if ((i < 0) || (seed != 0)) {
      weyl = 0x61c8864680b583ebull;
      v = (seed != 0) ? seed : ~seed;
      for (k = wlen; k > 0; k--) {
        v ^= v << 10;
        v ^= v >> 15;
        v ^= v << 4;
        v ^= v >> 13;
      }
      for (w = v, k = 0; k < r; k++) {
        v ^= v << 10;
        v ^= v >> 15;
        v ^= v << 4;
        v ^= v >> 13;
        x[k] = v + (w += weyl);
      }
      for (i = r - 1, k = 4 * r; k > 0; k--) {
        t = x[i = (i + 1) & (r - 1)];
        t ^= t << a;
        t ^= t >> b;
        v = x[(i + (r - s)) & (r - 1)];
        v ^= v << c;
        v ^= v >> d;
        x[i] = t ^ v;
      }
    }
    t = x[i = (i + 1) & (r - 1)];
    v = x[(i + (r - s)) & (r - 1)];
    t ^= t << a;
    t ^= t >> b;
    v ^= v << c;
    v ^= v >> d;
    x[i] = (v ^= t);
    w += weyl;
    return (v + (w ^ (w >> ws)));
  }
};

TEST_F(Oracle, XorgensMatchesPublishedGenerator) {
  for (uint64_t seed : {5ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ABCDEFull}) {
    BoundEngine e(xorgens_method_init);
    e.m.seed64(e.state(), seed);
    PublishedXor4096i ref;
    ASSERT_EQ(e.m.next64(e.state()), ref.next(seed));
    for (int i = 1; i < DRAWS; ++i) ASSERT_EQ(e.m.next64(e.state()), ref.next(0)) << i;
    EXPECT_EQ(static_cast<int>(e.as<XorgensState>().index), ref.i);
  }
}

// RANUNI is the multiplicative congruential generator the standard library
// builds from the same multiplier and modulus.
TEST_F(Oracle, RanuniMatchesStdLinearCongruential) {
  using Lcg = std::linear_congruential_engine<uint64_t, 397204094, 0, 2147483647>;
  for (uint32_t seed : {5u, 1u, 2147483646u, 2147483648u, 4294967295u, 123456789u}) {
    BoundEngine e(ranuni_method_init);
    e.m.seed32(e.state(), seed);
    Lcg ref(seed);  // std reduces the seed first; RANUNI reduces it in its first step
    for (int i = 0; i < DRAWS; ++i) {
      const uint64_t want = ref();
      ASSERT_EQ(e.m.next32(e.state()), want) << seed << " " << i;
    }
    e.m.seed32(e.state(), seed);
    ref.seed(seed);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(e.m.uniformNative(e.state()), static_cast<double>(ref()) / 2147483647.0);
  }
}

// The reference library's engine with the same output permutation, the
// output taken after the step (output_previous = false) and a settable
// increment; the state is loaded through the protected member.
template <class Word>
struct ReferencePcg
    : pcg_detail::engine<Word, Word, pcg_detail::rxs_m_xs_mixin<Word, Word>, false, pcg_detail::specific_stream<Word>> {
  void load(Word x, Word inc) {
    this->state_ = x;
    this->inc_ = inc;
  }
  Word inc() const { return this->increment(); }
};

TEST_F(Oracle, Pcg32iMatchesReferenceLibrary) {
  const struct {
    uint32_t x, inc;
  } starts[] = {{6, 1}, {12, 7}, {0xDEADBEEF, 0x12345679}, {0, 0xFFFFFFFF}};
  for (const auto& st : starts) {
    BoundEngine e(pcg32i_method_init);
    const uint8_t bytes[4] = {static_cast<uint8_t>(st.x), static_cast<uint8_t>(st.x >> 8),
                              static_cast<uint8_t>(st.x >> 16), static_cast<uint8_t>(st.x >> 24)};
    e.as<Pcg32iState>().inc = st.inc;
    ASSERT_EQ(e.m.loadStateBytes(e.state(), bytes, 4, 0), 2);
    ReferencePcg<uint32_t> ref;
    ref.load(st.x, st.inc);
    for (int i = 0; i < DRAWS; ++i) ASSERT_EQ(e.m.next32(e.state()), ref()) << i;
  }
}

TEST_F(Oracle, Pcg64iMatchesReferenceLibrary) {
  const struct {
    uint64_t x, inc;
  } starts[] = {{6, 1}, {0x0123456789ABCDEF, 0xFEDCBA9876543211}, {0, 0xFFFFFFFFFFFFFFFF}};
  for (const auto& st : starts) {
    BoundEngine e(pcg64i_method_init);
    uint8_t bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>(st.x >> (8 * k));
    e.as<Pcg64iState>().inc = st.inc;
    ASSERT_EQ(e.m.loadStateBytes(e.state(), bytes, 8, 0), 2);
    ReferencePcg<uint64_t> ref;
    ref.load(st.x, st.inc);
    for (int i = 0; i < DRAWS; ++i) ASSERT_EQ(e.m.next64(e.state()), ref()) << i;
  }
}

// The stream setter and the library's set_stream choose the same increment.
TEST_F(Oracle, PcgStreamSelectsReferenceIncrement) {
  BoundEngine e(pcg64i_method_init);
  e.m.seed64(e.state(), 5);
  ASSERT_EQ(e.m.setStream64(e.state(), 0x1234567), 2);
  ReferencePcg<uint64_t> ref;
  ref.set_stream(0x1234567);
  EXPECT_EQ(e.as<Pcg64iState>().inc, ref.inc());
  EXPECT_EQ(e.as<Pcg64iState>().x, 6u + 2 * 0x1234567u);
}

}  // namespace
