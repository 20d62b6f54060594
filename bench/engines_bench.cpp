// The uniform draw of each engine, called through its pointer on the engine
// state as the stream calls it, beside a C++ standard-library generator with
// the same conversion; after the runs, each engine's time over its
// reference's time.
//
// Adding an engine: one row in kEngines (and a reference in kReferences if
// none fits).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "rng/engines/mt32.h"
#include "rng/engines/mt64.h"
#include "rng/rng_method.h"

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
    benchmark::DoNotOptimize(static_cast<double>(x) * 5.421010862427522e-20);
  }
}

struct Reference {
  const char* name;
  void (*run)(benchmark::State&);
};

const Reference kReferences[] = {
    {"std::mt19937 native", std_mt19937_native},
    {"std::mt19937_64 open64", std_mt19937_64_open64},
};

struct Engine {
  const char* name;
  void (*methodInit)(RngMethod*);
  uint64_t seed;
  const char* reference;  // a kReferences name
};

const Engine kEngines[] = {
    {"MTHYBRID", mthybrid_method_init, 5489, "std::mt19937 native"},
    {"MT1998", mt1998_method_init, 5489, "std::mt19937 native"},
    {"MT32", mt32_method_init, 5489, "std::mt19937 native"},
    {"MT64", mt64_method_init, 5489, "std::mt19937_64 open64"},
};

// The stream's draw: the native uniform when the engine has one, else the
// default uniform.
void engine_draw(benchmark::State& state, const Engine* e) {
  alignas(16) static uint8_t engineState[2512];
  RngMethod m;
  e->methodInit(&m);
  std::memset(engineState, 0, sizeof engineState);
  if (m.wordBits > 32)
    m.seed64(engineState, e->seed);
  else
    m.seed32(engineState, static_cast<uint32_t>(e->seed));
  RngUniformFn draw = m.uniformNative != nullptr ? m.uniformNative : m.uniform;
  benchmark::DoNotOptimize(draw);
  for (auto _ : state) benchmark::DoNotOptimize(draw(engineState));
}

// Keeps the fastest time per benchmark (over repetitions) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedCPUTime();
      auto it = best.find(name);
      if (it == best.end() || t < it->second) best[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Reference& r : kReferences) benchmark::RegisterBenchmark(r.name, r.run);
  for (const Engine& e : kEngines) benchmark::RegisterBenchmark(e.name, engine_draw, &e);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-12s %-26s %s\n", "engine", "reference", "time ratio (engine / reference)");
  for (const Engine& e : kEngines) {
    auto a = reporter.best.find(e.name), b = reporter.best.find(e.reference);
    if (a == reporter.best.end() || b == reporter.best.end()) continue;
    std::printf("%-12s %-26s %.3f\n", e.name, e.reference, a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
