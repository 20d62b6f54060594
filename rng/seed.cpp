#include "rng/seed.h"

#include <cmath>
#include <cstring>

#include "host/double_convert.h"
#include "host/host_access.h"
#include "host/missing.h"
#include "host/settings.h"
#include "host/sysinfo.h"
#include "platform/rdrand.h"
#include "rng/murmur3.h"
#include "rng/rng_message.h"

namespace {

constexpr char16_t kSeedOverrideName[] = u"qzbug.RNGSEED";
constexpr int32_t kSeedOverrideLength = sizeof kSeedOverrideName / sizeof(char16_t) - 1;

// A clock that never changes ends the wait after this many further reads.
constexpr int32_t kClockReads = 10000000;
// RDRAND may report no value while its entropy source refills; a few retries
// are what the processor's maker advises before giving up.
constexpr int kRdrandTries = 10;

constexpr double k2Pow32 = 4294967296.0;

struct ClockTick {
  double before;
  double after;
};

// Waits for the host clock to change (a NaN also ends the wait).
ClockTick clock_tick() {
  ClockTick t;
  t.before = host_clock_seconds();
  t.after = t.before;
  for (int32_t i = 0; i < kClockReads; ++i) {
    t.after = host_clock_seconds();
    if (!(t.after == t.before)) break;
  }
  return t;
}

double seed_override() { return qznrdget(kSeedOverrideName, kSeedOverrideLength, 0.0); }

}  // namespace

uint64_t rng_clock_seed64() {
  const ClockTick t = clock_tick();
  uint64_t process[25] = {};
  host_process_block(process);
  const uint64_t v = double_to_u64_trunc(1e9 * t.after) + process[5] + 2 * host_thread_word() + 1;
  return fmix64(v);
}

uint32_t rng_clock_seed32() {
  const ClockTick t = clock_tick();
  // 0x3FF0000000000004, the factor 1.0000000000000009.
  const double c = t.after != t.before ? 0x1.0000000000004p+0 * t.after / (t.after - t.before) : t.after;
  const uint32_t a = static_cast<uint32_t>(double_to_i64_trunc(std::fmod(c, k2Pow32)));
  return a == 0 ? 1 : a;
}

uint64_t rng_auto_seed64() {
  const uint64_t o = double_to_u64_trunc(seed_override());
  if (o != 0) return o;
  uint64_t s = rdrand_available() ? rdrand64() : 0;
  if (s == 0) s = rng_clock_seed64();
  // Every seed from RDRAND or the clock is below 2^53, so a double holds it.
  return s <= 2048 ? s : s >> 11;
}

uint32_t rng_auto_seed32() {
  const uint32_t o = static_cast<uint32_t>(double_to_i64_trunc(seed_override()));
  if (o != 0) return o;
  uint32_t a = rdrand_available() ? rdrand32() : 0;
  if (a == 0) a = rng_clock_seed32();
  a &= 0x7FFFFFFF;
  return a == 0 || a == 0x7FFFFFFF ? 1 : a;
}

double rng_seed_from_double(double x, uint64_t max) {
  if (is_missing(x) || x <= 0) return 0.0;
  if (x < 18446744073709551616.0 && x == std::floor(x) && double_to_u64_trunc(x) <= max) return x;
  int exponent = 0;
  const double m = std::frexp(x, &exponent);
  const uint64_t c = static_cast<double>(max) <= 9007199254740992.0 ? max : uint64_t{1} << 53;
  const double r = std::floor((m - 0.5) * 2 * static_cast<double>(c - 2) + 1);  // c - 2 modulo 2^64
  if (r < 1 || r > static_cast<double>(c)) rng_message(4, RNG_MSG_SEED_OUT_OF_RANGE, x, c, r);
  return r;
}

int rdrand_available() {
  alignas(8) uint8_t block[352] = {};
  host_cpu_block(block);
  const uint8_t* cpu = nullptr;
  std::memcpy(&cpu, block + 344, sizeof cpu);
  if (cpu == nullptr) return 0;
  uint32_t first = 0, leaf1Ecx = 0;
  std::memcpy(&first, cpu, sizeof first);
  std::memcpy(&leaf1Ecx, cpu + 116, sizeof leaf1Ecx);
  return first == 0 && (leaf1Ecx >> 30 & 1) != 0 ? 1 : 0;
}

uint32_t rdrand32() {
  for (int i = 0; i < kRdrandTries; ++i) {
    uint32_t v = 0;
    if (cpu_rdrand32_step(&v)) return v;
  }
  return 0;
}

uint64_t rdrand64() {
  for (int i = 0; i < kRdrandTries; ++i) {
    uint64_t v = 0;
    if (cpu_rdrand64_step(&v)) return v;
  }
  return 0;
}

double rdrand_unit() { return static_cast<double>(rdrand64()) * 5.421010862427522e-20; }
