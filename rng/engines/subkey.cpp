// Subtract-key engines: x = x - k modulo the width, the new x being the raw
// draw. The seed sets x, the stream value k; a new stream has k = 0 and so
// returns its seed word on every draw until a stream value arrives.
#include "rng/engines/subkey.h"

#include "host/double_convert.h"
#include "host/missing.h"
#include "rng/rng_method.h"

namespace {

struct Subkey32Engine : RngWord32Engine<Subkey32Engine, Subkey32State> {
  static constexpr const char* kName = "SUBKEY32";
  static constexpr int32_t kStateSize = sizeof(Subkey32State);
  static uint32_t next32(Subkey32State& st) { return st.x -= st.k; }
};

struct Subkey64Engine : RngWord64Engine<Subkey64Engine, Subkey64State> {
  static constexpr const char* kName = "SUBKEY64";
  static constexpr int32_t kStateSize = sizeof(Subkey64State);
  static uint64_t next64(Subkey64State& st) { return st.x -= st.k; }
};

int32_t subkey64_seed_double(void* state, double seed) {
  static_cast<Subkey64State*>(state)->x = rng_seed_double_value64(seed);
  return 1;
}

// Stream selection: k = v; a stream value of 0 is refused and changes nothing.
int32_t subkey32_set_stream32(void* state, uint32_t v) {
  if (v == 0) return 0;
  static_cast<Subkey32State*>(state)->k = v;
  return 2;
}

// Keeps the low 32 bits, so 2^32 sets k = 0.
int32_t subkey32_set_stream64(void* state, uint64_t v) {
  if (v == 0) return 0;
  static_cast<Subkey32State*>(state)->k = static_cast<uint32_t>(v);
  return 1;
}

int32_t subkey64_set_stream32(void* state, uint32_t v) {
  if (v == 0) return 0;
  static_cast<Subkey64State*>(state)->k = v;
  return 1;
}

int32_t subkey64_set_stream64(void* state, uint64_t v) {
  if (v == 0) return 0;
  static_cast<Subkey64State*>(state)->k = v;
  return 2;
}

// The missing value and 0 are refused; anything else sets k to its truncation
// modulo the width (negative values wrap), even when that is 0.
int32_t subkey32_set_stream_double(void* state, double v) {
  if (is_missing(v) || v == 0) return 0;
  static_cast<Subkey32State*>(state)->k = static_cast<uint32_t>(double_to_u64_modular(v));
  return 1;
}

int32_t subkey64_set_stream_double(void* state, double v) {
  if (is_missing(v) || v == 0) return 0;
  static_cast<Subkey64State*>(state)->k = double_to_u64_modular(v);
  return 1;
}

}  // namespace

void subkey32_method_init(RngMethod* m) {
  rng_method_init(m, {"SUBKEY32", "32-bit Subtract Key",
                      RNG_HAS_DESCRIPTION | RNG_REPRODUCIBLE | RNG_LOADABLE | RNG_SEED32 | RNG_STREAM32 | RNG_OUT32,
                      4, 32, 32, 0xFFFFFFFFull, 0xFFFFFFFFull});
  rng_bind_word32<Subkey32Engine>(m);
  m->loadStateBytes = load_state_bytes4;
  m->seed32 = seed32_word32;
  m->seed64 = seed64_word32;
  m->seedDouble = seed_double_word32;
  m->setStream32 = subkey32_set_stream32;
  m->setStream64 = subkey32_set_stream64;
  m->setStreamDouble = subkey32_set_stream_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}

void subkey64_method_init(RngMethod* m) {
  rng_method_init(m, {"SUBKEY64", "64-bit Subtract Key",
                      RNG_HAS_DESCRIPTION | RNG_REPRODUCIBLE | RNG_LOADABLE | RNG_SEED64 | RNG_STREAM64 | RNG_OUT64,
                      8, 64, 64, ~0ull, ~0ull});
  rng_bind_word64<Subkey64Engine>(m);
  m->loadStateBytes = load_state_bytes8;
  m->seed32 = seed32_word64;
  m->seed64 = seed64_word64;
  m->seedDouble = subkey64_seed_double;
  m->setStream32 = subkey64_set_stream32;
  m->setStream64 = subkey64_set_stream64;
  m->setStreamDouble = subkey64_set_stream_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}
