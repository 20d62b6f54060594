// Every engine descriptor with any state: the engine is bound, seeded, loaded
// with any bytes under any load flags, then driven through a script of its
// slots (setters with edge values, raw draws, every uniform conversion,
// dumps). No state may hang a draw, read outside the state or give a uniform
// outside [0, 1].
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "edge_values.h"
#include "fuzz_host.h"
#include "minihost/minihost.h"
#include "rng/engines/mh3.h"
#include "rng/engines/mt32.h"
#include "rng/engines/mt64.h"
#include "rng/engines/pcg.h"
#include "rng/engines/ranuni.h"
#include "rng/engines/rdrand.h"
#include "rng/engines/subkey.h"
#include "rng/engines/threefry.h"
#include "rng/engines/xorgens.h"
#include "rng/engines/xorshift.h"
#include "rng/rng_method.h"
#include "rng/stream.h"

namespace {

using MethodInit = void (*)(RngMethod*);

constexpr MethodInit kEngines[] = {
    xor64_method_init,   xor128_method_init,   xor1024_method_init, xor4096_method_init, xorgens_method_init,
    fry2x64_method_init, fry2x32_method_init,  fry4x64_method_init, rdrand_method_init,  subkey32_method_init,
    subkey64_method_init, ranuni_method_init,  pcg32i_method_init,  pcg64i_method_init,  mh3_method_init,
    mt64_method_init,    mt1998_method_init,   mt32_method_init,    mthybrid_method_init,
};

constexpr int kMaxSteps = 64;
// Words a dump prints: a whole large state only now and then, as each word is a host message.
constexpr int32_t kDumpCounts[] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, 8, 9, 17, 700};
constexpr RngUniformFn RngMethod::*kUniformSlots[] = {
    &RngMethod::uniform,           &RngMethod::uniformNative,      &RngMethod::uniformPlain,
    &RngMethod::uniform32Open,     &RngMethod::uniform32Mid,       &RngMethod::uniform32LeftOpen,
    &RngMethod::uniform32RightOpen, &RngMethod::uniform32Closed,   &RngMethod::uniform53Open,
    &RngMethod::uniform53Mid,      &RngMethod::uniform53LeftOpen,  &RngMethod::uniform53RightOpen,
    &RngMethod::uniform53Closed,   &RngMethod::uniform64Open,      &RngMethod::uniform64Mid,
    &RngMethod::uniform64LeftOpen, &RngMethod::uniform64RightOpen, &RngMethod::uniform64Closed,
    &RngMethod::uniformFull,
};

// The state sits in a heap block of exactly the engine's record size, so any
// access beyond the record is seen.
void load(const RngMethod& m, void* state, FuzzedDataProvider& in) {
  const uint64_t flags = in.ConsumeIntegral<uint8_t>() & 0x7;
  const size_t len = in.ConsumeIntegralInRange<size_t>(0, m.stateBytes + 16);
  std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(len);
  // A length beyond the bytes given would be the caller's fault; a negative one is allowed.
  const int32_t n = in.ConsumeBool() ? static_cast<int32_t>(bytes.size()) : -in.ConsumeIntegral<uint8_t>();
  const int32_t r = m.loadStateBytes(state, bytes.empty() ? nullptr : bytes.data(), n, flags);
  if (r < -1 || r > 4) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  minihost::MiniHost& host = fuzz::host_for_input();

  RngMethod m;
  in.PickValueInArray(kEngines)(&m);
  const int32_t recordSize = m.stateSize();
  if (recordSize < 0 || static_cast<uint64_t>(recordSize) > RNG_ENGINE_STATE_CAPACITY ||
      m.stateBytes > static_cast<uint64_t>(recordSize)) {
    __builtin_trap();
  }
  // Zero-filled, as the stream's block is.
  std::vector<uint64_t> block((static_cast<size_t>(recordSize) + 7) / 8 + (recordSize == 0), 0);
  void* state = block.data();
  if (m.wordBits > 32) {
    m.seed64(state, in.ConsumeIntegral<uint64_t>());
  } else {
    m.seed32(state, in.ConsumeIntegral<uint32_t>());
  }
  load(m, state, in);

  for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 15)) {
      case 0: load(m, state, in); break;
      case 1: m.seed32(state, in.ConsumeIntegral<uint32_t>()); break;
      case 2: m.seed64(state, in.ConsumeIntegral<uint64_t>()); break;
      case 3: m.seedDouble(state, fuzz::edge_double(in)); break;
      case 4:
        if (m.setStream32) m.setStream32(state, in.ConsumeIntegral<uint32_t>());
        break;
      case 5:
        if (m.setStream64) m.setStream64(state, in.ConsumeIntegral<uint64_t>());
        break;
      case 6:
        if (m.setStreamDouble) m.setStreamDouble(state, fuzz::edge_double(in));
        break;
      case 7:
        if (m.applyKey32) m.applyKey32(state, in.ConsumeIntegral<uint32_t>());
        break;
      case 8:
        if (m.applyKey64) m.applyKey64(state, in.ConsumeIntegral<uint64_t>());
        break;
      case 9:
        if (m.setPosition32) m.setPosition32(state, in.ConsumeIntegral<uint32_t>());
        break;
      case 10:
        if (m.setPosition64) m.setPosition64(state, in.ConsumeIntegral<uint64_t>());
        break;
      case 11: {
        const int draws = in.ConsumeIntegralInRange(1, 700);
        for (int i = 0; i < draws; ++i) m.next32(state);
        break;
      }
      case 12: {
        const int draws = in.ConsumeIntegralInRange(1, 700);
        for (int i = 0; i < draws; ++i) m.next64(state);
        break;
      }
      case 13: {
        const RngUniformFn f = m.*in.PickValueInArray(kUniformSlots);
        if (f == nullptr) break;
        const int draws = in.ConsumeIntegralInRange(1, 64);
        for (int i = 0; i < draws; ++i) {
          const double u = f(state);
          if (!(u >= 0.0 && u <= 1.0)) __builtin_trap();
        }
        break;
      }
      case 14: m.dumpState32(state, in.PickValueInArray(kDumpCounts)); break;
      case 15: m.dumpState64(state, in.PickValueInArray(kDumpCounts)); break;
    }
  }
  if (!host.trapCalls().empty()) __builtin_trap();
  return 0;
}
