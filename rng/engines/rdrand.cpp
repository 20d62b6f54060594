// RDRAND engine: no state, no seed, no stream number, no key; every raw draw
// executes the processor's RDRAND instruction. The host's CPU description is
// asked on every draw whether the instruction is there; without it a raw draw
// is 0, and the open conversions give up with 0.0 after their bounded
// redraws, so no draw can hang or execute a missing instruction.
#include "rng/engines/rdrand.h"

#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

struct RdrandState {};

struct RdrandEngine {
  using State = RdrandState;
  static constexpr const char* kName = "RDRAND";
  static constexpr int32_t kStateSize = 0;
  // One instruction per draw of either width.
  static uint32_t next32(RdrandState&) { return rdrand_available() ? rdrand32() : 0; }
  static uint64_t next64(RdrandState&) { return rdrand_available() ? rdrand64() : 0; }
};

int32_t rdrand_state_size() {
  return rng_report_state_size(RdrandEngine::kName, RdrandEngine::kStateSize);
}

int32_t rdrand_seed_double(void*, double) { return 0; }

}  // namespace

void rdrand_method_init(RngMethod* m) {
  rng_method_init(m, {"RDRAND", "Intel RDRAND", 0x3801, 0, 0, 0, 0, 0});
  m->stateSize = rdrand_state_size;
  m->dumpState32 = rng_no_op;
  m->dumpState64 = rng_no_op;
  m->loadStateBytes = rng_unsupported;
  m->seed32 = rng_unsupported;
  m->seed64 = rng_unsupported;
  m->seedDouble = rdrand_seed_double;
  m->setStream32 = rng_unsupported;
  m->setStream64 = rng_unsupported;
  m->setStreamDouble = rng_unsupported_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
  m->next32 = rng_next32<RdrandEngine>;
  m->next64 = rng_next64<RdrandEngine>;
  rng_fill_uniform32<RdrandEngine>(m);
  rng_fill_uniform64<RdrandEngine>(m);
  m->uniform = m->uniform64Open;
  m->uniformPlain = m->uniform64Closed;
}
