// The two builds of ascii_upcase over keyword-sized and long texts.
#include <benchmark/benchmark.h>

#include <string>

#include "host/util.h"

namespace {

template <void (*Upcase)(char*, uint64_t)>
void upcase(benchmark::State& state) {
  // Repeats the 11-character pattern up to state.range(0) characters, so 11 gives one copy and 100
  // gives nine copies plus "N".
  const std::string source = [&] {
    std::string s;
    for (int64_t i = 0; i < state.range(0); ++i) s.push_back(static_cast<char>("Normal? xyz"[i % 11]));
    return s;
  }();
  std::string text = source;
  for (auto _ : state) {
    Upcase(text.data(), text.size());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  // Counting range(0) bytes per iteration makes the report show throughput for each length.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(upcase<ascii_upcase_generic>)->Arg(11)->Arg(100)->Arg(4096);
BENCHMARK(upcase<ascii_upcase_avx2>)->Arg(11)->Arg(100)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
