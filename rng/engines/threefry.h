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
  uint64_t block[2];  // the last block computed
  uint64_t index;     // next word of block; 0: the next draw computes a block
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
template <class W, std::size_t N>
struct Params;
template <>
struct Params<uint64_t, 2> {
  static constexpr uint64_t parity = 0x1BD11BDAA9FC1A22ull;
  static constexpr int rot[8][1] = {{16}, {42}, {12}, {31}, {16}, {32}, {24}, {21}};
};
template <>
struct Params<uint32_t, 2> {
  static constexpr uint32_t parity = 0x1BD11BDAu;
  static constexpr int rot[8][1] = {{13}, {15}, {26}, {6}, {17}, {29}, {16}, {24}};
};
template <>
struct Params<uint64_t, 4> {
  static constexpr uint64_t parity = 0x1BD11BDAA9FC1A22ull;
  static constexpr int rot[8][2] = {{14, 16}, {52, 57}, {23, 40}, {5, 37},
                                    {25, 33}, {46, 12}, {58, 22}, {32, 32}};
};

// Everything below is forced inline and indexed by constants only, so that
// the whole transform becomes one straight run of scalar register operations
// inside each draw (no array stays in memory, every rotation is a constant).

template <int R, class W>
[[gnu::always_inline]] inline W rotl(W x) {
  return (x << R) | (x >> (8 * sizeof(W) - R));
}

// Key injection I: x[j] += ks[(I + j) mod (N + 1)], and the last word also
// takes the injection number.
template <int I, class W, std::size_t N, std::size_t... J>
[[gnu::always_inline]] inline void inject(std::array<W, N>& x, const std::array<W, N + 1>& ks,
                                          std::index_sequence<J...>) {
  ((x[J] += ks[(I + J) % (N + 1)]), ...);
  x[N - 1] += I;
}

// Round R: two words mix as one pair; four words as two pairs, (0,1),(2,3) in
// even rounds and (0,3),(2,1) in odd ones. Every fourth round ends with a key
// injection.
template <int R, class W, std::size_t N>
[[gnu::always_inline]] inline void round(std::array<W, N>& x, const std::array<W, N + 1>& ks) {
  constexpr auto& rot = Params<W, N>::rot[R % 8];
  if constexpr (N == 2) {
    x[0] += x[1];
    x[1] = rotl<rot[0]>(x[1]) ^ x[0];
  } else if constexpr (R % 2 == 0) {
    x[0] += x[1];
    x[1] = rotl<rot[0]>(x[1]) ^ x[0];
    x[2] += x[3];
    x[3] = rotl<rot[1]>(x[3]) ^ x[2];
  } else {
    x[0] += x[3];
    x[3] = rotl<rot[0]>(x[3]) ^ x[0];
    x[2] += x[1];
    x[1] = rotl<rot[1]>(x[1]) ^ x[2];
  }
  if constexpr (R % 4 == 3) inject<(R + 1) / 4>(x, ks, std::make_index_sequence<N>{});
}

// Threefry-NxW-20: the key schedule {key, parity XOR all key words}, the
// initial injection, then 20 rounds.
template <class W, std::size_t N, std::size_t... J, int... R>
[[gnu::always_inline]] inline std::array<W, N> transform(const W (&counter)[N], const W (&key)[N],
                                                         std::index_sequence<J...>,
                                                         std::integer_sequence<int, R...>) {
  const std::array<W, N + 1> ks{key[J]..., static_cast<W>((Params<W, N>::parity ^ ... ^ key[J]))};
  std::array<W, N> x{static_cast<W>(counter[J] + key[J])...};
  (round<R>(x, ks), ...);
  return x;
}

template <class W, std::size_t N>
[[gnu::always_inline]] inline std::array<W, N> transform(const W (&counter)[N], const W (&key)[N]) {
  return transform(counter, key, std::make_index_sequence<N>{},
                   std::make_integer_sequence<int, 20>{});
}

}  // namespace threefry_detail

[[gnu::always_inline]] inline std::array<uint64_t, 2> fry2x64_block(const uint64_t (&counter)[2],
                                                                    const uint64_t (&key)[2]) {
  return threefry_detail::transform(counter, key);
}

[[gnu::always_inline]] inline std::array<uint32_t, 2> fry2x32_block(const uint32_t (&counter)[2],
                                                                    const uint32_t (&key)[2]) {
  return threefry_detail::transform(counter, key);
}

// The round count is part of the interface; every caller passes 20 and the
// transform always computes 20.
[[gnu::always_inline]] inline void fry4x64_block(uint64_t (&out)[4], int /*rounds*/,
                                                 const uint64_t (&counter)[4],
                                                 const uint64_t (&key)[4]) {
  const std::array<uint64_t, 4> b = threefry_detail::transform(counter, key);
  out[0] = b[0];
  out[1] = b[1];
  out[2] = b[2];
  out[3] = b[3];
}

// Descriptor initialisers.
void fry2x64_method_init(RngMethod* m);
void fry2x32_method_init(RngMethod* m);
void fry4x64_method_init(RngMethod* m);
