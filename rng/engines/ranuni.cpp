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

// 0 is a fixed point of the step, and a seed that is a multiple of 2^31 - 1
// (2147483647, 4294967294; also from a 64-bit seed's fold or the seed
// override) steps to it: every draw would be 0. Such a seed gets instead the
// state that seeding with this word gives.
constexpr uint32_t FIXED_POINT_SEED = 0x9E3779B9;

int32_t replace_fixed_point(void* state, int32_t rc) {
  auto* st = static_cast<RanuniState*>(state);
  if (st->x % RANUNI_MODULUS == 0) st->x = FIXED_POINT_SEED;
  return rc;
}

int32_t ranuni_seed32(void* state, uint32_t seed) { return replace_fixed_point(state, seed32_word32(state, seed)); }
int32_t ranuni_seed64(void* state, uint64_t seed) { return replace_fixed_point(state, seed64_word32(state, seed)); }
int32_t ranuni_seed_double(void* state, double seed) {
  return replace_fixed_point(state, seed_double_word32(state, seed));
}

double ranuni_uniform_native(void* state) {
  return static_cast<double>(ranuni_step(*static_cast<RanuniState*>(state))) / 2147483647.0;
}

}  // namespace

void ranuni_method_init(RngMethod* m) {
  rng_method_init(m, {"RANUNI", nullptr, RNG_REPRODUCIBLE | RNG_SEED32 | RNG_OUT32, 0, 0, 31, 0xFFFFFFFFull, 0});
  rng_bind_word32<RanuniEngine>(m);
  m->uniformNative = ranuni_uniform_native;
  m->loadStateBytes = load_state_bytes_none;
  m->seed32 = ranuni_seed32;
  m->seed64 = ranuni_seed64;
  m->seedDouble = ranuni_seed_double;
  m->setStream32 = rng_unsupported;
  m->setStream64 = rng_unsupported;
  m->setStreamDouble = rng_unsupported_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}
