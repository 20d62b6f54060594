// The uniform draw of each engine, called through its pointer on the engine
// state as the stream calls it, beside a reference generator with the same
// conversion (the C++ standard library's, the reference PCG library's,
// Random123's Threefry drawing the very same words, the bare RDRAND
// instruction); after the runs, each engine's time over its reference's time.
//
// Adding an engine: one row in kEngines (and a reference in kReferences if
// none fits).
#include <Random123/threefry.h>
#include <benchmark/benchmark.h>
#include <cpuid.h>
#include <immintrin.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>

#include <pcg_random.hpp>

#include "bench/ratio_reporter.h"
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
#include "rng/murmur3.h"
#include "rng/rng_method.h"
#include "minihost/minihost.h"

namespace {

// The conversions of the engines, over a standard generator.

// x * (largest double below 2^-32) over a zero-free 32-bit output.
void std_mt19937_native(benchmark::State& state) {
  const double scale = std::bit_cast<double>(0x3DEFFFFFFFFFFFFFull);
  std::mt19937 g(5489);
  for (auto _ : state) {
    uint32_t x = g();
    while (x == 0) x = g();
    benchmark::DoNotOptimize(static_cast<double>(x) * scale);
  }
}

// d(x) * 2^-64, redrawn while x = 0 or the result rounds to 1.0.
void std_mt19937_64_open64(benchmark::State& state) {
  std::mt19937_64 g(5489);
  for (auto _ : state) {
    uint64_t x = g();
    while (x - 1 >= 0xFFFFFFFFFFFFFBFFull) x = g();
    benchmark::DoNotOptimize(rng_u64_to_double(x) * 5.421010862427522e-20);
  }
}

// Random123's Threefry generator G handing out the words of its blocks in
// order, counters from 1 under the key derived from the seed: the words of
// FRY2X64, FRY2X32 and FRY4X64 with the same seed.
template <class G>
struct Random123Words {
  using W = typename G::ctr_type::value_type;
  static constexpr unsigned N = G::ctr_type::static_size;
  typename G::ctr_type ctr{}, block{};
  typename G::key_type key{};
  unsigned index = N;
  explicit Random123Words(W seed) {
    benchmark::DoNotOptimize(seed);  // no key known at compile time
    key[0] = seed;
    for (unsigned j = 1; j < N; ++j) {
      if constexpr (sizeof(W) == 8) key[j] = fmix64(seed + j);
      else key[j] = fmix32(seed + j);
    }
    ctr[0] = 1;
  }
  W operator()() {
    if (index == N) {
      block = G()(ctr, key);
      ctr.incr();
      index = 0;
    }
    return block[index++];
  }
};

template <class G>
void random123_open64(benchmark::State& state) {
  Random123Words<G> g(5);
  for (auto _ : state) {
    uint64_t x = g();
    while (x - 1 >= 0xFFFFFFFFFFFFFBFFull) x = g();
    benchmark::DoNotOptimize(rng_u64_to_double(x) * 5.421010862427522e-20);
  }
}

// x * 2^-32, redrawn while x = 0 (at most 99 draws).
void random123_2x32_open32(benchmark::State& state) {
  Random123Words<r123::Threefry2x32> g(5);
  for (auto _ : state) {
    uint32_t x = g();
    for (int i = 1; x == 0 && i < 99; ++i) x = g();
    benchmark::DoNotOptimize(static_cast<double>(x) * 2.3283064365386963e-10);
  }
}

// The instruction itself with the open 64-bit conversion.
__attribute__((target("rdrnd"))) void rdrand_instruction_open64(benchmark::State& state) {
  unsigned eax, ebx, ecx = 0, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_RDRND)) {
    state.SkipWithError("processor without RDRAND");
    return;
  }
  for (auto _ : state) {
    unsigned long long x = 0;
    while (!_rdrand64_step(&x) || x - 1 >= 0xFFFFFFFFFFFFFBFFull) {
    }
    benchmark::DoNotOptimize(rng_u64_to_double(x) * 5.421010862427522e-20);
  }
}

// x / (2^31 - 1) over the multiplicative generator RANUNI runs.
void std_lcg397204094_native(benchmark::State& state) {
  std::linear_congruential_engine<uint64_t, 397204094, 0, 2147483647> g(5489);
  for (auto _ : state) benchmark::DoNotOptimize(static_cast<double>(g()) / 2147483647.0);
}

// The reference PCG library's generators of the same output permutation,
// with the engines' open conversions, called through a pointer on their state
// as the stream calls an engine's draw: what remains is the generator's own
// cost, which is what the PCG engines are held to.
template <class G>
double pcg_open32(void* g) {
  for (int i = 0; i < RNG_OPEN_DRAWS; ++i) {
    const uint32_t x = (*static_cast<G*>(g))();
    if (x != 0) return static_cast<double>(x) * RNG_2POW_M32;
  }
  return 0.0;
}

template <class G>
double pcg_open64(void* g) {
  for (int i = 0; i < RNG_OPEN_DRAWS; ++i) {
    const uint64_t x = (*static_cast<G*>(g))();
    if (x - 1 < RNG_U64_BELOW_ONE) return rng_u64_to_double(x) * RNG_2POW_M64;
  }
  return 0.0;
}

template <class G, double (*Draw)(void*)>
void pcg_called(benchmark::State& state) {
  static G g(5489);
  RngUniformFn draw = Draw;
  benchmark::DoNotOptimize(draw);
  for (auto _ : state) benchmark::DoNotOptimize(draw(&g));
}

struct Reference {
  const char* name;
  void (*run)(benchmark::State&);
};

const Reference kReferences[] = {
    {"std::mt19937 native", std_mt19937_native},
    {"std::mt19937_64 open64", std_mt19937_64_open64},
    {"Random123 2x64 open64", random123_open64<r123::Threefry2x64>},
    {"Random123 2x32 open32", random123_2x32_open32},
    {"Random123 4x64 open64", random123_open64<r123::Threefry4x64>},
    {"RDRAND insn open64", rdrand_instruction_open64},
    {"std LCG 397204094 native", std_lcg397204094_native},
    {"pcg32_once_insecure open32", pcg_called<pcg32_once_insecure, pcg_open32<pcg32_once_insecure>>},
    {"pcg64_once_insecure open64", pcg_called<pcg64_once_insecure, pcg_open64<pcg64_once_insecure>>},
};

struct Engine {
  const char* name;
  void (*methodInit)(RngMethod*);
  uint64_t seed;
  uint64_t stream;        // stream value given after the seed; 0 = none
  const char* reference;  // a kReferences name
};

const Engine kEngines[] = {
    {"MTHYBRID", mthybrid_method_init, 5489, 0, "std::mt19937 native"},
    {"MT1998", mt1998_method_init, 5489, 0, "std::mt19937 native"},
    {"MT32", mt32_method_init, 5489, 0, "std::mt19937 native"},
    {"MT64", mt64_method_init, 5489, 0, "std::mt19937_64 open64"},
    {"XOR64", xor64_method_init, 5489, 0, "std::mt19937_64 open64"},
    {"XOR128", xor128_method_init, 5489, 0, "std::mt19937_64 open64"},
    {"XOR1024", xor1024_method_init, 5489, 0, "std::mt19937_64 open64"},
    {"XOR4096", xor4096_method_init, 5489, 0, "std::mt19937_64 open64"},
    {"XORGENS", xorgens_method_init, 5489, 0, "std::mt19937_64 open64"},
    {"MH3", mh3_method_init, 5489, 0, "std::mt19937_64 open64"},
    // A subtract-key engine without a stream value repeats its seed word.
    {"SUBKEY32", subkey32_method_init, 5489, 0x9E3779B9, "pcg32_once_insecure open32"},
    {"SUBKEY64", subkey64_method_init, 5489, 0x9E3779B97F4A7C15, "pcg64_once_insecure open64"},
    {"RANUNI", ranuni_method_init, 5489, 0, "std LCG 397204094 native"},
    {"PCG32I", pcg32i_method_init, 5489, 0x12345, "pcg32_once_insecure open32"},
    {"PCG64I", pcg64i_method_init, 5489, 0x12345, "pcg64_once_insecure open64"},
    {"FRY2X64", fry2x64_method_init, 5, 0, "Random123 2x64 open64"},
    {"FRY2X32", fry2x32_method_init, 5, 0, "Random123 2x32 open32"},
    {"FRY4X64", fry4x64_method_init, 5, 0, "Random123 4x64 open64"},
    {"RDRAND", rdrand_method_init, 0, 0, "RDRAND insn open64"},
};

// The stream's draw: the native uniform when the engine has one, else the
// default uniform.
void engine_draw(benchmark::State& state, const Engine* e) {
  alignas(16) static uint8_t engineState[2512];
  RngMethod m;
  e->methodInit(&m);
  std::memset(engineState, 0, sizeof engineState);
  if (m.wordBits > 32) {
    m.seed64(engineState, e->seed);
    if (e->stream != 0) m.setStream64(engineState, e->stream);
  } else {
    m.seed32(engineState, static_cast<uint32_t>(e->seed));
    if (e->stream != 0) m.setStream32(engineState, static_cast<uint32_t>(e->stream));
  }
  RngUniformFn draw = m.uniformNative != nullptr ? m.uniformNative : m.uniform;
  benchmark::DoNotOptimize(draw);
  state.SetLabel(e->reference);
  for (auto _ : state) benchmark::DoNotOptimize(draw(engineState));
}

// The references must hand out the very words of the engines they stand beside.
template <class G>
bool same_words(void (*methodInit)(RngMethod*)) {
  alignas(16) uint8_t engineState[128] = {};
  RngMethod m;
  methodInit(&m);
  m.seed64(engineState, 5);
  Random123Words<G> g(5);
  for (int i = 0; i < 12; ++i) {
    uint64_t want = g();
    if constexpr (sizeof(typename Random123Words<G>::W) == 4) want = want << 32 | g();
    if (m.next64(engineState) != want) {
      std::fprintf(stderr, "%s: the Random123 reference draws other words\n", m.name);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  minihost::MiniHost host;  // the RDRAND engine asks the host's CPU description on every draw
  if (!same_words<r123::Threefry2x64>(fry2x64_method_init) ||
      !same_words<r123::Threefry2x32>(fry2x32_method_init) ||
      !same_words<r123::Threefry4x64>(fry4x64_method_init))
    return 1;
  for (const Reference& r : kReferences) benchmark::RegisterBenchmark(r.name, r.run);
  for (const Engine& e : kEngines) benchmark::RegisterBenchmark(e.name, engine_draw, &e);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-12s %-26s %s\n", "engine", "reference", "time ratio (engine / reference, medians)");
  for (const Engine& e : kEngines) reporter.printRatio(e.name, e.reference, 12, 26);
  benchmark::Shutdown();
  return 0;
}
