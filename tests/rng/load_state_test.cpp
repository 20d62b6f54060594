// Loading state bytes: every result code, the fmix64 fill, and the bytes
// after the loadable part (an engine's index or key) left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rng/murmur3.h"
#include "rng/rng_method.h"

namespace {

constexpr uint8_t kOld = 0xA5;     // every state byte before the load
constexpr size_t kTrailer = 8;     // bytes after the loadable part

std::vector<uint8_t> given(int len) {
  std::vector<uint8_t> b(len > 0 ? len : 1);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x10 + i);
  return b;
}

uint64_t word(const std::vector<uint8_t>& s, size_t i) {
  uint64_t w;
  std::memcpy(&w, s.data() + 8 * i, 8);
  return w;
}

struct Load {
  std::vector<uint8_t> state;
  int32_t result;
};

Load load(RngLoadStateFn f, size_t n, int32_t len, uint64_t flags) {
  Load r{std::vector<uint8_t>(n + kTrailer, kOld), 0};
  const std::vector<uint8_t> bytes = given(len);
  r.result = f(r.state.data(), bytes.data(), len, flags);
  for (size_t i = n; i < n + kTrailer; ++i) EXPECT_EQ(r.state[i], kOld) << "byte " << i << " past the loadable part";
  return r;
}

int32_t load128(void* s, const uint8_t* b, int32_t len, uint64_t flags) {
  return rng_load_state_bytes(s, 128, b, len, flags);
}

TEST(LoadState, NothingGiven) {
  for (int32_t len : {0, -1}) {
    const Load r = load(load_state_bytes16, 16, len, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.state, std::vector<uint8_t>(16 + kTrailer, kOld));
  }
  std::vector<uint8_t> s(16, kOld);
  EXPECT_EQ(load_state_bytes16(s.data(), nullptr, 8, 0), 0);
  EXPECT_EQ(s, std::vector<uint8_t>(16, kOld));
}

TEST(LoadState, WholeState) {
  const Load r = load(load_state_bytes16, 16, 20, 0);
  EXPECT_EQ(r.result, 2);
  const std::vector<uint8_t> b = given(20);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 16, r.state.begin()));
}

TEST(LoadState, Repeated) {
  for (uint64_t flags : {uint64_t{2}, uint64_t{3}}) {
    const Load r = load(load_state_bytes16, 16, 3, flags);
    EXPECT_EQ(r.result, 3);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(r.state[i], 0x10 + i % 3) << i;
  }
}

TEST(LoadState, KeepRest) {
  const Load r = load(load_state_bytes2496, 2496, 8, 1);
  EXPECT_EQ(r.result, 1);
  const std::vector<uint8_t> b = given(8);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), r.state.begin()));
  for (size_t i = 8; i < 2496; ++i) ASSERT_EQ(r.state[i], kOld) << i;
}

// Twenty bytes into sixteen words: words 0 and 1 as given, then each word is
// fmix64 of the word two places before (the given bytes 16..19 overwritten).
TEST(LoadState, FilledFromTwoWords) {
  const Load r = load(load128, 128, 20, 0);
  EXPECT_EQ(r.result, 4);
  const std::vector<uint8_t> b = given(20);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 16, r.state.begin()));
  for (size_t i = 2; i < 16; ++i) EXPECT_EQ(word(r.state, i), fmix64(word(r.state, i - 2))) << i;
}

// Three bytes: the first word is the bytes then five zeros; every later
// word is fmix64 of the one before.
TEST(LoadState, FilledFromAShortFirstWord) {
  const Load r = load(load128, 128, 3, 0);
  EXPECT_EQ(r.result, 4);
  EXPECT_EQ(word(r.state, 0), 0x121110ull);
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(word(r.state, i), fmix64(word(r.state, i - 1))) << i;

  const Load eight = load(load_state_bytes16, 16, 8, 0);
  EXPECT_EQ(eight.result, 4);
  EXPECT_EQ(word(eight.state, 1), fmix64(word(eight.state, 0)));
}

TEST(LoadState, FourByteStateOnlyZeroes) {
  const Load r = load(load_state_bytes4, 4, 2, 0);
  EXPECT_EQ(r.result, 4);
  EXPECT_EQ(r.state[0], 0x10);
  EXPECT_EQ(r.state[1], 0x11);
  EXPECT_EQ(r.state[2], 0);
  EXPECT_EQ(r.state[3], 0);
  EXPECT_EQ(load(load_state_bytes8, 8, 8, 0).result, 2);
}

TEST(LoadState, NoLoadableState) {
  EXPECT_EQ(load(load_state_bytes_none, 0, 0, 0).result, 0);
  const Load r = load(load_state_bytes_none, 0, 5, 0);
  EXPECT_EQ(r.result, -1);
}

}  // namespace
