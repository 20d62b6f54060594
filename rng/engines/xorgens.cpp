// XORGENS: R. P. Brent's xor4096i (xorgens 3), 64-bit words, r = 64, s = 53,
// shifts (33, 26, 27, 29), Weyl increment 0x61C8864680B583EB and output shift
// 27. As published, except that a zero seed takes an automatic seed instead of
// its complement.
#include "rng/engines/xorgens.h"

#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

constexpr uint64_t WEYL_INCREMENT = 0x61C8864680B583EBull;

// The recurrence on the ring, without the Weyl sequence: advances the index
// and returns the new ring word.
inline uint64_t ring_step(XorgensState& st) {
  const uint32_t i = (st.index + 1) & 63;
  uint64_t t = st.x[i];
  t ^= t << 33;
  t ^= t >> 26;
  uint64_t v = st.x[(i + 11) & 63];
  v ^= v << 27;
  v ^= v >> 29;
  st.x[i] = t ^ v;
  st.index = i;
  return t ^ v;
}

// The seed scrambler: a xorshift of period 2^64 - 1.
inline uint64_t seed_shift(uint64_t v) {
  v ^= v << 10;
  v ^= v >> 15;
  v ^= v << 4;
  v ^= v >> 13;
  return v;
}

struct XorgensEngine : RngWord64Engine<XorgensEngine, XorgensState> {
  static constexpr const char* kName = "XORGENS";
  static constexpr int32_t kStateSize = sizeof(XorgensState);
  static uint64_t next64(XorgensState& st) {
    const uint64_t x = ring_step(st);
    const uint64_t w = st.weyl + WEYL_INCREMENT;
    st.weyl = w;
    return x + (w ^ (w >> 27));
  }
};

// Every seeding starts afresh from s: the ring is filled from the scrambled
// seed plus the Weyl sequence, and the first 256 ring steps are discarded.
void xorgens_seed(XorgensState* st, uint64_t s) {
  uint64_t v = s;
  for (int k = 0; k < 64; ++k) v = seed_shift(v);
  uint64_t w = v;
  for (int k = 0; k < 64; ++k) {
    v = seed_shift(v);
    w += WEYL_INCREMENT;
    st->x[k] = v + w;
  }
  st->index = 63;
  for (int k = 0; k < 256; ++k) ring_step(*st);
  st->weyl = w;
}

int32_t xorgens_seed32(void* state, uint32_t seed) {
  xorgens_seed(static_cast<XorgensState*>(state), seed != 0 ? seed : rng_auto_seed64());
  return 1;
}

int32_t xorgens_seed64(void* state, uint64_t seed) {
  xorgens_seed(static_cast<XorgensState*>(state), seed != 0 ? seed : rng_auto_seed64());
  return 2;
}

int32_t xorgens_seed_double(void* state, double seed) {
  xorgens_seed(static_cast<XorgensState*>(state), rng_seed_double_value64(seed));
  return 1;
}

}  // namespace

void xorgens_method_init(RngMethod* m) {
  rng_method_init(m, {"XORGENS", "64-bit XORGENS*", RNG_HAS_DESCRIPTION | RNG_REPRODUCIBLE | RNG_SEED64 | RNG_OUT64,
                      0, 0, 64, ~0ull, 0});
  rng_bind_word64<XorgensEngine>(m);
  m->loadStateBytes = load_state_bytes_none;
  m->seed32 = xorgens_seed32;
  m->seed64 = xorgens_seed64;
  m->seedDouble = xorgens_seed_double;
  m->setStream32 = rng_unsupported;
  m->setStream64 = rng_unsupported;
  m->setStreamDouble = rng_unsupported_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}
