// MH3: every draw replaces the word by fmix64 of itself and returns it.
#include "rng/engines/mh3.h"

#include "rng/murmur3.h"
#include "rng/rng_method.h"

namespace {

// 0 is the one fixed point of fmix64 (a one-to-one map), so a zero word would
// draw 0 for ever. A load or double seed that leaves one behind gets this
// word instead; a nonzero word never steps to 0.
constexpr uint64_t ZERO_WORD_REPLACEMENT = 0x9E3779B97F4A7C15ull;

struct Mh3Engine : RngWord64Engine<Mh3Engine, Mh3State> {
  static constexpr const char* kName = "MH3";
  static constexpr int32_t kStateSize = sizeof(Mh3State);
  static uint64_t next64(Mh3State& st) { return st.x = fmix64(st.x); }
};

int32_t mh3_seed_double(void* state, double seed) {
  const uint64_t x = rng_seed_double_value64(seed);
  static_cast<Mh3State*>(state)->x = x != 0 ? x : ZERO_WORD_REPLACEMENT;
  return 1;
}

int32_t mh3_load_state_bytes(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  const int32_t rc = load_state_bytes8(state, bytes, len, loadFlags);
  auto* st = static_cast<Mh3State*>(state);
  if (st->x == 0) st->x = ZERO_WORD_REPLACEMENT;
  return rc;
}

}  // namespace

void mh3_method_init(RngMethod* m) {
  rng_method_init(m, {"MH3", "64-bit Murmur Hash 3",
                      RNG_HAS_DESCRIPTION | RNG_REPRODUCIBLE | RNG_LOADABLE | RNG_SEED64 | RNG_OUT64, 8, 64, 64, ~0ull,
                      0});
  rng_bind_word64<Mh3Engine>(m);
  m->loadStateBytes = mh3_load_state_bytes;
  m->seed32 = seed32_word64;
  m->seed64 = seed64_word64;
  m->seedDouble = mh3_seed_double;
  m->setStream32 = rng_unsupported;
  m->setStream64 = rng_unsupported;
  m->setStreamDouble = rng_unsupported_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}
