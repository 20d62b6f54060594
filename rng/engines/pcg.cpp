// PCG engines (M. E. O'Neill's PCG family, RXS-M-XS output at the state
// width). They differ from the published pcg32_once_insecure and
// pcg64_once_insecure in that the output permutes the state after the step,
// seeding sets inc = 1 and x = seed + 1, and a stream value v sets
// inc = 2v + 1 and adds 2v to x.
#include "rng/engines/pcg.h"

#include "host/double_convert.h"
#include "host/missing.h"
#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

struct Pcg32iEngine : RngWord32Engine<Pcg32iEngine, Pcg32iState> {
  static constexpr const char* kName = "PCG32I";
  static constexpr int32_t kStateSize = sizeof(Pcg32iState);
  static uint32_t next32(Pcg32iState& st) {
    const uint32_t x = st.x * 747796405u + st.inc;
    st.x = x;
    const uint32_t w = ((x >> ((x >> 28) + 4)) ^ x) * 277803737u;
    return (w >> 22) ^ w;
  }
};

struct Pcg64iEngine : RngWord64Engine<Pcg64iEngine, Pcg64iState> {
  static constexpr const char* kName = "PCG64I";
  static constexpr int32_t kStateSize = sizeof(Pcg64iState);
  static uint64_t next64(Pcg64iState& st) {
    const uint64_t x = st.x * 6364136223846793005ull + st.inc;
    st.x = x;
    const uint64_t w = ((x >> ((x >> 59) + 5)) ^ x) * 12605985483714917081ull;
    return (w >> 43) ^ w;
  }
};

template <class State, class Word>
void pcg_seed(void* state, Word s) {
  auto* st = static_cast<State*>(state);
  st->inc = 1;
  st->x = s + 1;
}

// A stream value v != 0 selects the increment 2v + 1 and moves x by 2v.
template <class State, class Word>
void pcg_set_stream(void* state, Word v) {
  auto* st = static_cast<State*>(state);
  st->inc = 2 * v + 1;
  st->x += 2 * v;
}

int32_t pcg32i_seed32(void* state, uint32_t seed) {
  pcg_seed<Pcg32iState, uint32_t>(state, seed != 0 ? seed : rng_auto_seed32());
  return 2;
}

// Folded to s XOR (s >> 32); only an unfolded 0 takes the automatic seed.
int32_t pcg32i_seed64(void* state, uint64_t seed) {
  pcg_seed<Pcg32iState, uint32_t>(state, seed != 0 ? static_cast<uint32_t>(seed ^ (seed >> 32)) : rng_auto_seed32());
  return 1;
}

int32_t pcg32i_seed_double(void* state, double seed) {
  pcg_seed<Pcg32iState, uint32_t>(state, rng_seed_double_value32(seed));
  return 1;
}

int32_t pcg32i_set_stream32(void* state, uint32_t v) {
  if (v == 0) return 0;
  pcg_set_stream<Pcg32iState, uint32_t>(state, v);
  return 2;
}

// Takes the low 32 bits; a nonzero v without them changes nothing.
int32_t pcg32i_set_stream64(void* state, uint64_t v) {
  if (v == 0) return 0;
  const uint32_t low = static_cast<uint32_t>(v);
  if (low != 0) pcg_set_stream<Pcg32iState, uint32_t>(state, low);
  return 1;
}

// The missing value and 0 are refused; otherwise the truncation modulo 2^32
// (negative values wrap) is applied when it is nonzero.
int32_t pcg32i_set_stream_double(void* state, double v) {
  if (is_missing(v) || v == 0) return 0;
  const uint32_t low = static_cast<uint32_t>(double_to_u64_modular(v));
  if (low != 0) pcg_set_stream<Pcg32iState, uint32_t>(state, low);
  return 1;
}

int32_t pcg64i_seed32(void* state, uint32_t seed) {
  pcg_seed<Pcg64iState, uint64_t>(state, seed != 0 ? seed : rng_auto_seed64());
  return 1;
}

int32_t pcg64i_seed64(void* state, uint64_t seed) {
  pcg_seed<Pcg64iState, uint64_t>(state, seed != 0 ? seed : rng_auto_seed64());
  return 2;
}

int32_t pcg64i_seed_double(void* state, double seed) {
  pcg_seed<Pcg64iState, uint64_t>(state, rng_seed_double_value64(seed));
  return 1;
}

int32_t pcg64i_set_stream32(void* state, uint32_t v) {
  if (v == 0) return 0;
  pcg_set_stream<Pcg64iState, uint64_t>(state, v);
  return 1;
}

int32_t pcg64i_set_stream64(void* state, uint64_t v) {
  if (v == 0) return 0;
  pcg_set_stream<Pcg64iState, uint64_t>(state, v);
  return 2;
}

int32_t pcg64i_set_stream_double(void* state, double v) {
  if (is_missing(v) || v == 0) return 0;
  const uint64_t w = double_to_u64_modular(v);
  if (w != 0) pcg_set_stream<Pcg64iState, uint64_t>(state, w);
  return 1;
}

}  // namespace

void pcg32i_method_init(RngMethod* m) {
  rng_method_init(m, {"PCG32I", "32-bit PCG32i",
                      RNG_HAS_DESCRIPTION | RNG_REPRODUCIBLE | RNG_LOADABLE | RNG_SEED32 | RNG_STREAM32 | RNG_OUT32,
                      4, 32, 32, 0xFFFFFFFFull, 0x7FFFFFFFull});
  rng_bind_word32<Pcg32iEngine>(m);
  m->loadStateBytes = load_state_bytes4;
  m->seed32 = pcg32i_seed32;
  m->seed64 = pcg32i_seed64;
  m->seedDouble = pcg32i_seed_double;
  m->setStream32 = pcg32i_set_stream32;
  m->setStream64 = pcg32i_set_stream64;
  m->setStreamDouble = pcg32i_set_stream_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}

void pcg64i_method_init(RngMethod* m) {
  rng_method_init(m, {"PCG64I", "64-bit PCG64i",
                      RNG_HAS_DESCRIPTION | RNG_REPRODUCIBLE | RNG_LOADABLE | RNG_SEED64 | RNG_STREAM64 | RNG_OUT64,
                      8, 64, 64, ~0ull, 0x7FFFFFFFFFFFFFFFull});
  rng_bind_word64<Pcg64iEngine>(m);
  m->loadStateBytes = load_state_bytes8;
  m->seed32 = pcg64i_seed32;
  m->seed64 = pcg64i_seed64;
  m->seedDouble = pcg64i_seed_double;
  m->setStream32 = pcg64i_set_stream32;
  m->setStream64 = pcg64i_set_stream64;
  m->setStreamDouble = pcg64i_set_stream_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}
