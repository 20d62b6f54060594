// Xorshift engines. XOR64, XOR1024 and XOR4096 are the published xorshift64*,
// xorshift1024* and xorshift4096* of S. Vigna; XOR128 is xorshift128+ except
// that it stores the returned sum as its second word.
#include "rng/engines/xorshift.h"

#include "rng/murmur3.h"
#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

// An all-zero state is a fixed point of every xorshift step: each raw draw
// would be 0 for ever, and the open conversions would only ever give up. A
// load or double seed that leaves one behind gets instead the state that
// seeding with this word gives (the ring index of XOR1024 and XOR4096 kept).
constexpr uint64_t ZERO_STATE_SEED = 0x9E3779B97F4A7C15ull;

// s[0] = seed, s[k] = fmix64(seed + k): the seeding of XOR128, XOR1024 and
// XOR4096. Never all zero: fmix64 is one-to-one and maps only 0 to 0.
void fill_ring(uint64_t* s, int words, uint64_t seed) {
  s[0] = seed;
  for (int k = 1; k < words; ++k) s[k] = fmix64(seed + static_cast<uint64_t>(k));
}

void replace_zero_ring(uint64_t* s, int words) {
  uint64_t any = 0;
  for (int k = 0; k < words; ++k) any |= s[k];
  if (any == 0) fill_ring(s, words, ZERO_STATE_SEED);
}

struct Xor64Engine : RngWord64Engine<Xor64Engine, Xor64State> {
  static constexpr const char* kName = "XOR64";
  static constexpr int32_t kStateSize = sizeof(Xor64State);
  static uint64_t next64(Xor64State& st) {
    uint64_t x = st.x;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    st.x = x;
    return x * 0x2545F4914F6CDD1Dull;
  }
};

struct Xor128Engine : RngWord64Engine<Xor128Engine, Xor128State> {
  static constexpr const char* kName = "XOR128";
  static constexpr int32_t kStateSize = sizeof(Xor128State);
  static uint64_t next64(Xor128State& st) {
    const uint64_t a = st.s[0];
    const uint64_t b = st.s[1];
    uint64_t t = a ^ (a << 23);
    t = t ^ b ^ (t >> 17) ^ (b >> 26);
    st.s[0] = b;
    st.s[1] = b + t;
    return b + t;
  }
};

struct Xor1024Engine : RngWord64Engine<Xor1024Engine, Xor1024State> {
  static constexpr const char* kName = "XOR1024";
  static constexpr int32_t kStateSize = sizeof(Xor1024State);
  static uint64_t next64(Xor1024State& st) {
    uint64_t b = st.s[st.index];
    const int32_t i = (st.index + 1) & 15;
    uint64_t c = st.s[i];
    c ^= c << 31;
    b ^= (b >> 30) ^ c ^ (c >> 11);
    st.s[i] = b;
    st.index = i;
    return b * 0x106689D45497FDB5ull;
  }
};

struct Xor4096Engine : RngWord64Engine<Xor4096Engine, Xor4096State> {
  static constexpr const char* kName = "XOR4096";
  static constexpr int32_t kStateSize = sizeof(Xor4096State);
  static uint64_t next64(Xor4096State& st) {
    uint64_t b = st.s[st.index];
    const int32_t i = (st.index + 1) & 63;
    uint64_t c = st.s[i];
    c ^= c << 25;
    b ^= (b >> 49) ^ c ^ (c >> 3);
    st.s[i] = b;
    st.index = i;
    return b * 0x74321163EEC4A005ull;
  }
};

// XOR64 seeds through the shared single-word bodies; only its double seed
// (which can give 0, for +infinity) and its load are its own.
int32_t xor64_seed_double(void* state, double seed) {
  const uint64_t x = rng_seed_double_value64(seed);
  static_cast<Xor64State*>(state)->x = x != 0 ? x : ZERO_STATE_SEED;
  return 1;
}

int32_t xor64_load_state_bytes(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  const int32_t rc = load_state_bytes8(state, bytes, len, loadFlags);
  auto* st = static_cast<Xor64State*>(state);
  if (st->x == 0) st->x = ZERO_STATE_SEED;
  return rc;
}

// Ring engines: a seed of 0 takes the automatic 64-bit seed; the ring starts
// at index 0. A double seed is seeded as it comes, 0 included.
template <int Words, class State>
void seed_ring(State* st, uint64_t seed) {
  fill_ring(st->s, Words, seed);
  if constexpr (Words > 2) st->index = 0;
}

template <int Words, class State>
int32_t ring_seed32(void* state, uint32_t seed) {
  seed_ring<Words>(static_cast<State*>(state), seed != 0 ? seed : rng_auto_seed64());
  return 1;
}

template <int Words, class State>
int32_t ring_seed64(void* state, uint64_t seed) {
  seed_ring<Words>(static_cast<State*>(state), seed != 0 ? seed : rng_auto_seed64());
  return 2;
}

template <int Words, class State>
int32_t ring_seed_double(void* state, double seed) {
  seed_ring<Words>(static_cast<State*>(state), rng_seed_double_value64(seed));
  return 1;
}

template <int Words, class State>
int32_t ring_load_state_bytes(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  auto* st = static_cast<State*>(state);
  const int32_t rc = rng_load_state_bytes(state, Words * 8, bytes, len, loadFlags);
  replace_zero_ring(st->s, Words);
  return rc;
}

template <int Words, class State>
void bind_ring(RngMethod* m) {
  m->loadStateBytes = ring_load_state_bytes<Words, State>;
  m->seed32 = ring_seed32<Words, State>;
  m->seed64 = ring_seed64<Words, State>;
  m->seedDouble = ring_seed_double<Words, State>;
}

// Stream numbers and keys are not taken.
void bind_no_stream(RngMethod* m) {
  m->setStream32 = rng_unsupported;
  m->setStream64 = rng_unsupported;
  m->setStreamDouble = rng_unsupported_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}

constexpr uint64_t XOR_FLAGS = RNG_HAS_DESCRIPTION | RNG_REPRODUCIBLE | RNG_LOADABLE | RNG_SEED64 | RNG_OUT64;

}  // namespace

void xor64_method_init(RngMethod* m) {
  rng_method_init(m, {"XOR64", "64-bit XORSHIFT64*", XOR_FLAGS, 8, 64, 64, ~0ull, 0});
  rng_bind_word64<Xor64Engine>(m);
  m->loadStateBytes = xor64_load_state_bytes;
  m->seed32 = seed32_word64;
  m->seed64 = seed64_word64;
  m->seedDouble = xor64_seed_double;
  bind_no_stream(m);
}

void xor128_method_init(RngMethod* m) {
  rng_method_init(m, {"XOR128", "64-bit XORSHIFT128+", XOR_FLAGS, 16, 128, 64, ~0ull, 0});
  rng_bind_word64<Xor128Engine>(m);
  bind_ring<2, Xor128State>(m);
  bind_no_stream(m);
}

void xor1024_method_init(RngMethod* m) {
  rng_method_init(m, {"XOR1024", "64-bit XORSHIFT1024*", XOR_FLAGS, 128, 1024, 64, ~0ull, 0});
  rng_bind_word64<Xor1024Engine>(m);
  bind_ring<16, Xor1024State>(m);
  bind_no_stream(m);
}

void xor4096_method_init(RngMethod* m) {
  rng_method_init(m, {"XOR4096", "64-bit XORSHIFT4096*", XOR_FLAGS, 512, 4096, 64, ~0ull, 0});
  rng_bind_word64<Xor4096Engine>(m);
  bind_ring<64, Xor4096State>(m);
  bind_no_stream(m);
}
