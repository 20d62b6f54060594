// Threefry engines: seeding, stream numbers, keys, positions and the word step
// around the block transforms of threefry.h.
//
// The seed s gives the key {s, fmix(s+1), ...}; the counter starts at 1. A
// stream number is XORed (through fmix) into key word 1. The stream's key
// replaces counter word 1 of the two-word engines, so each key selects its own
// range of counters under the same Threefry key, and is XORed into key word 2
// of FRY4X64.
#include "rng/engines/threefry.h"

#include <cmath>
#include <type_traits>

#include "host/double_convert.h"
#include "host/missing.h"
#include "rng/murmur3.h"
#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

template <class S>
using Word = std::remove_cvref_t<decltype(S::counter[0])>;
template <class S>
inline constexpr Word<S> kWords = std::extent_v<decltype(S::counter)>;

inline uint64_t fry_fmix(uint64_t x) { return fmix64(x); }
inline uint32_t fry_fmix(uint32_t x) { return fmix32(x); }

// block := the engine's transform of counter and key as they stand.
[[gnu::always_inline]] inline void fry_fill_block(Fry2x64State& s) {
  const auto b = fry2x64_block(s.counter, s.key);
  s.block[0] = b[0];
  s.block[1] = b[1];
}
[[gnu::always_inline]] inline void fry_fill_block(Fry2x32State& s) {
  const auto b = fry2x32_block(s.counter, s.key);
  s.block[0] = b[0];
  s.block[1] = b[1];
}
[[gnu::always_inline]] inline void fry_fill_block(Fry4x64State& s) {
  fry4x64_block(s.block, 20, s.counter, s.key);
}

// One word. A block is computed only when a word of it is wanted, and the
// counter moves on, with carry across its words, right after the last word of
// a block is handed out. A new block hands out word 0 at once (every block has
// at least two words, so the counter never moves on here).
template <class S>
[[gnu::always_inline]] inline Word<S> fry_word(S& s) {
  const Word<S> i = s.index;
  if (i == 0) {
    fry_fill_block(s);
    s.index = 1;
    return s.block[0];
  }
  const Word<S> w = s.block[i];
  if (i + 1 < kWords<S>) {
    s.index = i + 1;
  } else {
    s.index = 0;
    for (Word<S> j = 0; j < kWords<S> && ++s.counter[j] == 0; ++j) {
    }
  }
  return w;
}

template <class S>
inline void fry_seed(S& s, Word<S> seed) {
  s.key[0] = seed;
  for (Word<S> j = 1; j < kWords<S>; ++j) s.key[j] = fry_fmix(static_cast<Word<S>>(seed + j));
  for (Word<S> j = 0; j < kWords<S>; ++j) {
    s.counter[j] = 0;
    s.block[j] = 0;
  }
  s.counter[0] = 1;
  s.index = 0;
}

template <class S>
inline void fry_mix_stream(S& s, Word<S> v) {
  s.key[1] ^= fry_fmix(v);
}

// Position p names word p mod N of the block whose counter word 0 is p / N.
// The draws compute a block only at index 0, so a position inside a block
// computes that block at once.
template <class S>
inline void fry_set_position(S& s, Word<S> p) {
  s.counter[0] = p / kWords<S>;
  s.index = p % kWords<S>;
  if (s.index != 0) fry_fill_block(s);
}

// RngMethod.setStreamDouble takes no stream number from the missing value, 0,
// NaN or an infinity; any other value is reduced modulo 2^64 (the 32-bit
// engine keeps the low half), a negative remainder wrapping.
inline bool fry_stream_double_rejected(double x) {
  return is_missing(x) || x == 0.0 || !std::isfinite(x);
}

template <class S>
inline S& state(void* p) {
  return *static_cast<S*>(p);
}

// --- FRY2X64 -----------------------------------------------------------------

struct Fry2x64Engine : RngWord64Engine<Fry2x64Engine, Fry2x64State> {
  static constexpr const char* kName = "FRY2X64";
  static constexpr int32_t kStateSize = sizeof(Fry2x64State);
  [[gnu::always_inline]] static uint64_t next64(Fry2x64State& s) { return fry_word(s); }
};

int32_t fry2x64_seed32(void* p, uint32_t seed) {
  fry_seed(state<Fry2x64State>(p), seed != 0 ? seed : rng_auto_seed64());
  return 1;
}
int32_t fry2x64_seed64(void* p, uint64_t seed) {
  fry_seed(state<Fry2x64State>(p), seed != 0 ? seed : rng_auto_seed64());
  return 2;
}
int32_t fry2x64_seed_double(void* p, double seed) {
  fry_seed(state<Fry2x64State>(p), rng_seed_double_value64(seed));
  return 1;
}
int32_t fry2x64_set_stream32(void* p, uint32_t v) {
  if (v == 0) return 0;
  fry_mix_stream(state<Fry2x64State>(p), v);
  return 1;
}
int32_t fry2x64_set_stream64(void* p, uint64_t v) {
  if (v == 0) return 0;
  fry_mix_stream(state<Fry2x64State>(p), v);
  return 2;
}
int32_t fry2x64_set_stream_double(void* p, double x) {
  if (fry_stream_double_rejected(x)) return 0;
  const uint64_t v = double_to_u64_modular(x);
  if (v != 0) fry_mix_stream(state<Fry2x64State>(p), v);
  return 1;
}
int32_t fry2x64_apply_key32(void* p, uint32_t k) {
  if (k != 0) state<Fry2x64State>(p).counter[1] = fmix64(k);
  return 1;
}
int32_t fry2x64_apply_key64(void* p, uint64_t k) {
  if (k != 0) state<Fry2x64State>(p).counter[1] = fmix64(k);
  return 2;
}
void fry2x64_set_position64(void* p, uint64_t position) {
  fry_set_position(state<Fry2x64State>(p), position);
}

// --- FRY2X32 -----------------------------------------------------------------

struct Fry2x32Engine : RngWord32Engine<Fry2x32Engine, Fry2x32State> {
  static constexpr const char* kName = "FRY2X32";
  static constexpr int32_t kStateSize = sizeof(Fry2x32State);
  [[gnu::always_inline]] static uint32_t next32(Fry2x32State& s) { return fry_word(s); }
};

int32_t fry2x32_seed32(void* p, uint32_t seed) {
  fry_seed(state<Fry2x32State>(p), seed != 0 ? seed : rng_auto_seed32());
  return 2;
}
// A nonzero seed is folded to its two halves XORed; equal halves fold to 0,
// which is used as it is.
int32_t fry2x32_seed64(void* p, uint64_t seed) {
  const uint32_t s = seed != 0 ? static_cast<uint32_t>(seed ^ (seed >> 32)) : rng_auto_seed32();
  fry_seed(state<Fry2x32State>(p), s);
  return 1;
}
int32_t fry2x32_seed_double(void* p, double seed) {
  fry_seed(state<Fry2x32State>(p), rng_seed_double_value32(seed));
  return 1;
}
int32_t fry2x32_set_stream32(void* p, uint32_t v) {
  if (v == 0) return 0;
  fry_mix_stream(state<Fry2x32State>(p), v);
  return 2;
}
// Only the low 32 bits of the stream number count.
int32_t fry2x32_set_stream64(void* p, uint64_t v) {
  if (v == 0) return 0;
  const auto low = static_cast<uint32_t>(v);
  if (low != 0) fry_mix_stream(state<Fry2x32State>(p), low);
  return 1;
}
int32_t fry2x32_set_stream_double(void* p, double x) {
  if (fry_stream_double_rejected(x)) return 0;
  const auto v = static_cast<uint32_t>(double_to_u64_modular(x));
  if (v != 0) fry_mix_stream(state<Fry2x32State>(p), v);
  return 1;
}
int32_t fry2x32_apply_key32(void* p, uint32_t k) {
  if (k != 0) state<Fry2x32State>(p).counter[1] = fmix32(k);
  return 2;
}
int32_t fry2x32_apply_key64(void* p, uint64_t k) {
  const auto low = static_cast<uint32_t>(k);
  if (low != 0) state<Fry2x32State>(p).counter[1] = fmix32(low);
  return 1;
}
void fry2x32_set_position32(void* p, uint32_t position) {
  fry_set_position(state<Fry2x32State>(p), position);
}

// --- FRY4X64 -----------------------------------------------------------------

struct Fry4x64Engine : RngWord64Engine<Fry4x64Engine, Fry4x64State> {
  static constexpr const char* kName = "FRY4X64";
  static constexpr int32_t kStateSize = sizeof(Fry4x64State);
  [[gnu::always_inline]] static uint64_t next64(Fry4x64State& s) { return fry_word(s); }
};

int32_t fry4x64_seed32(void* p, uint32_t seed) {
  fry_seed(state<Fry4x64State>(p), seed != 0 ? seed : rng_auto_seed64());
  return 1;
}
int32_t fry4x64_seed64(void* p, uint64_t seed) {
  fry_seed(state<Fry4x64State>(p), seed != 0 ? seed : rng_auto_seed64());
  return 2;
}
int32_t fry4x64_seed_double(void* p, double seed) {
  fry_seed(state<Fry4x64State>(p), rng_seed_double_value64(seed));
  return 1;
}
int32_t fry4x64_set_stream32(void* p, uint32_t v) {
  if (v == 0) return 0;
  fry_mix_stream(state<Fry4x64State>(p), v);
  return 1;
}
int32_t fry4x64_set_stream64(void* p, uint64_t v) {
  if (v == 0) return 0;
  fry_mix_stream(state<Fry4x64State>(p), v);
  return 2;
}
int32_t fry4x64_set_stream_double(void* p, double x) {
  if (fry_stream_double_rejected(x)) return 0;
  const uint64_t v = double_to_u64_modular(x);
  if (v != 0) fry_mix_stream(state<Fry4x64State>(p), v);
  return 1;
}
int32_t fry4x64_apply_key32(void* p, uint32_t k) {
  if (k != 0) state<Fry4x64State>(p).key[2] ^= fmix64(k);
  return 1;
}
int32_t fry4x64_apply_key64(void* p, uint64_t k) {
  if (k != 0) state<Fry4x64State>(p).key[2] ^= fmix64(k);
  return 2;
}
// As the two-word engines: counter word 0 from the position, the index within
// the block (four words per block).
void fry4x64_set_position64(void* p, uint64_t position) {
  fry_set_position(state<Fry4x64State>(p), position);
}
int32_t fry4x64_load_state_bytes(void* p, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  return rng_load_state_bytes(p, 32, bytes, len, loadFlags);
}

}  // namespace

void fry2x64_method_init(RngMethod* m) {
  rng_method_init(
      m, {"FRY2X64", "64-bit Random123 2x64-bit Threefry", 0x1557, 16, 128, 64, ~0ull, ~0ull});
  rng_bind_word64<Fry2x64Engine>(m);
  m->loadStateBytes = load_state_bytes16;
  m->seed32 = fry2x64_seed32;
  m->seed64 = fry2x64_seed64;
  m->seedDouble = fry2x64_seed_double;
  m->setStream32 = fry2x64_set_stream32;
  m->setStream64 = fry2x64_set_stream64;
  m->setStreamDouble = fry2x64_set_stream_double;
  m->applyKey32 = fry2x64_apply_key32;
  m->applyKey64 = fry2x64_apply_key64;
  m->setPosition64 = fry2x64_set_position64;
}

void fry2x32_method_init(RngMethod* m) {
  rng_method_init(m, {"FRY2X32", "32-bit Random123 2x32-bit Threefry", 0xAAF, 8, 64, 32,
                      0xFFFFFFFFull, 0xFFFFFFFFull});
  rng_bind_word32<Fry2x32Engine>(m);
  m->loadStateBytes = load_state_bytes8;
  m->seed32 = fry2x32_seed32;
  m->seed64 = fry2x32_seed64;
  m->seedDouble = fry2x32_seed_double;
  m->setStream32 = fry2x32_set_stream32;
  m->setStream64 = fry2x32_set_stream64;
  m->setStreamDouble = fry2x32_set_stream_double;
  m->applyKey32 = fry2x32_apply_key32;
  m->applyKey64 = fry2x32_apply_key64;
  m->setPosition32 = fry2x32_set_position32;
}

void fry4x64_method_init(RngMethod* m) {
  rng_method_init(
      m, {"FRY4X64", "64-bit Random123 4x64-bit Threefry", 0x1557, 32, 256, 64, ~0ull, ~0ull});
  rng_bind_word64<Fry4x64Engine>(m);
  m->loadStateBytes = fry4x64_load_state_bytes;
  m->seed32 = fry4x64_seed32;
  m->seed64 = fry4x64_seed64;
  m->seedDouble = fry4x64_seed_double;
  m->setStream32 = fry4x64_set_stream32;
  m->setStream64 = fry4x64_set_stream64;
  m->setStreamDouble = fry4x64_set_stream_double;
  m->applyKey32 = fry4x64_apply_key32;
  m->applyKey64 = fry4x64_apply_key64;
  m->setPosition64 = fry4x64_set_position64;
}
