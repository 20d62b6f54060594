// RANUNI: x = 397204094 x mod (2^31 - 1). Its own uniform draw divides the new
// x by 2^31 - 1; the 32-bit conversion slots scale the 31-bit x by 2^-32, so
// their values lie in [0, 0.5).
#include "rng/engines/ranuni.h"

#include "rng/rng_method.h"

namespace {

constexpr uint64_t RANUNI_MULTIPLIER = 397204094;
constexpr uint32_t RANUNI_MODULUS = 0x7FFFFFFF;  // 2^31 - 1

// One step. Since 2^31 = 1 modulo 2^31 - 1, folding the high bits of the
// 64-bit product onto the low 31 reduces it; one subtraction finishes, for
// every 32-bit x (a seed is stored unreduced).
inline uint32_t ranuni_step(RanuniState& st) {
  const uint64_t p = st.x * RANUNI_MULTIPLIER;
  uint64_t b = (p & RANUNI_MODULUS) + (p >> 31);
  if (b >= RANUNI_MODULUS) b -= RANUNI_MODULUS;
  st.x = static_cast<uint32_t>(b);
  return st.x;
}

struct RanuniEngine : RngWord32Engine<RanuniEngine, RanuniState> {
  static constexpr const char* kName = "RANUNI";
  static constexpr int32_t kStateSize = sizeof(RanuniState);
  static uint32_t next32(RanuniState& st) { return ranuni_step(st); }
};

double ranuni_uniform_native(void* state) {
  return static_cast<double>(ranuni_step(*static_cast<RanuniState*>(state))) / 2147483647.0;
}

}  // namespace

void ranuni_method_init(RngMethod* m) {
  rng_method_init(m, {"RANUNI", nullptr, RNG_REPRODUCIBLE | RNG_SEED32 | RNG_OUT32, 0, 0, 31, 0xFFFFFFFFull, 0});
  rng_bind_word32<RanuniEngine>(m);
  m->uniformNative = ranuni_uniform_native;
  m->loadStateBytes = load_state_bytes_none;
  m->seed32 = seed32_word32;
  m->seed64 = seed64_word32;
  m->seedDouble = seed_double_word32;
  m->setStream32 = rng_unsupported;
  m->setStream64 = rng_unsupported;
  m->setStreamDouble = rng_unsupported_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}
