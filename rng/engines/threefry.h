// Threefry counter-based engines FRY2X64, FRY2X32 and FRY4X64.
//
// Each engine encrypts a block counter under a key with the Threefry block
// transform of 20 rounds (Salmon, Moraes, Dror, Shaw: "Parallel random numbers:
// as easy as 1, 2, 3", SC 2011; the Random123 family), hands out the words of
// the block one after the other and steps the counter once per block. The
// transform is written once over word type and word count, as Random123 does,
// and instantiated for 2x64, 2x32 and 4x64.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

struct RngMethod;

struct Fry2x64State {
  uint64_t counter[2];  // block counter, word 0 least significant
  uint64_t key[2];
  uint64_t block[2];    // the last block computed
  uint64_t index;       // next word of block; 0: the next draw computes a block
};

struct Fry2x32State {
  uint32_t counter[2];
  uint32_t key[2];
  uint32_t block[2];
  uint32_t index;
};

struct Fry4x64State {
  uint64_t counter[4];
  uint64_t key[4];
  uint64_t block[4];
  uint64_t index;
};

static_assert(sizeof(Fry2x64State) == 56 && offsetof(Fry2x64State, index) == 48);
static_assert(sizeof(Fry2x32State) == 28 && offsetof(Fry2x32State, index) == 24);
static_assert(sizeof(Fry4x64State) == 104 && offsetof(Fry4x64State, index) == 96);

namespace threefry_detail {

// Rotation constants and key-schedule parity of each width (Threefish).
template <class W, std::size_t N> struct Params;
template <> struct Params<uint64_t, 2> {
  static constexpr uint64_t parity = 0x1BD11BDAA9FC1A22ull;
  static constexpr int rot[8][1] = {{16}, {42}, {12}, {31}, {16}, {32}, {24}, {21}};
};
template <> struct Params<uint32_t, 2> {
  static constexpr uint32_t parity = 0x1BD11BDAu;
  static constexpr int rot[8][1] = {{13}, {15}, {26}, {6}, {17}, {29}, {16}, {24}};
};
template <> struct Params<uint64_t, 4> {
  static constexpr uint64_t parity = 0x1BD11BDAA9FC1A22ull;
  static constexpr int rot[8][2] = {{14, 16}, {52, 57}, {23, 40}, {5, 37},
                                    {25, 33}, {46, 12}, {58, 22}, {32, 32}};
};

template <int R, class W> inline W rotl(W x) {
  return (x << R) | (x >> (8 * sizeof(W) - R));
}

// Key injection I: x[j] += ks[(I + j) mod (N + 1)], and the last word also
// takes the injection number.
template <int I, class W, std::size_t N>
inline void inject(std::array<W, N>& x, const std::array<W, N + 1>& ks) {
  [&]<std::size_t... J>(std::index_sequence<J...>) {
    ((x[J] += ks[(I + J) % (N + 1)]), ...);
  }(std::make_index_sequence<N>{});
  x[N - 1] += I;
}

// Round R: two words mix as one pair; four words as two pairs, (0,1),(2,3) in
// even rounds and (0,3),(2,1) in odd ones. Every fourth round ends with a key
// injection.
template <int R, class W, std::size_t N>
inline void round(std::array<W, N>& x, const std::array<W, N + 1>& ks) {
  constexpr auto& rot = Params<W, N>::rot[R % 8];
  if constexpr (N == 2) {
    x[0] += x[1]; x[1] = rotl<rot[0]>(x[1]) ^ x[0];
  } else if constexpr (R % 2 == 0) {
    x[0] += x[1]; x[1] = rotl<rot[0]>(x[1]) ^ x[0];
    x[2] += x[3]; x[3] = rotl<rot[1]>(x[3]) ^ x[2];
  } else {
    x[0] += x[3]; x[3] = rotl<rot[0]>(x[3]) ^ x[0];
    x[2] += x[1]; x[1] = rotl<rot[1]>(x[1]) ^ x[2];
  }
  if constexpr (R % 4 == 3) inject<(R + 1) / 4>(x, ks);
}

// Threefry-NxW-20, every round and injection unrolled at compile time so that
// the words stay in registers and every rotation is a constant.
template <class W, std::size_t N>
inline std::array<W, N> transform(const W (&counter)[N], const W (&key)[N]) {
  std::array<W, N + 1> ks;
  ks[N] = Params<W, N>::parity;
  for (std::size_t j = 0; j < N; ++j) {
    ks[j] = key[j];
    ks[N] ^= key[j];
  }
  std::array<W, N> x;
  for (std::size_t j = 0; j < N; ++j) x[j] = counter[j] + ks[j];
  [&]<int... R>(std::integer_sequence<int, R...>) {
    (round<R>(x, ks), ...);
  }(std::make_integer_sequence<int, 20>{});
  return x;
}

}  // namespace threefry_detail

inline std::array<uint64_t, 2> fry2x64_block(const uint64_t (&counter)[2], const uint64_t (&key)[2]) {
  return threefry_detail::transform(counter, key);
}

inline std::array<uint32_t, 2> fry2x32_block(const uint32_t (&counter)[2], const uint32_t (&key)[2]) {
  return threefry_detail::transform(counter, key);
}

// The round count is part of the interface; every caller passes 20 and the
// transform always computes 20.
inline void fry4x64_block(uint64_t (&out)[4], int /*rounds*/, const uint64_t (&counter)[4],
                          const uint64_t (&key)[4]) {
  const std::array<uint64_t, 4> b = threefry_detail::transform(counter, key);
  for (int j = 0; j < 4; ++j) out[j] = b[j];
}

// Descriptor initialisers.
void fry2x64_method_init(RngMethod* m);
void fry2x32_method_init(RngMethod* m);
void fry4x64_method_init(RngMethod* m);
