// The method density of the alternating series for p > 2 (the terms' count
// grows with p: about 20 at p = 2.5, 90 at p = 10, 300 at p = 100), at
// phiPrime near the series' lower end (0.14 / (p - 2), its largest term near
// index 7) and at phiPrime = 1.
#include <benchmark/benchmark.h>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/router.h"
#include "tests/tweedie/records.h"

namespace {

void series_density(benchmark::State& state, double p, double f) {
  TweedieDist d = tweedie_prepared(p, 1.0, f, 1.0, TWEEDIE_DENSITY);
  d.method = TWEEDIE_METHOD_ALTERNATING_SERIES;
  for (auto _ : state) {
    tweedie_density(&d);
    benchmark::DoNotOptimize(d.methodLogDensity);
  }
}

BENCHMARK_CAPTURE(series_density, p2_5_low_end, 2.5, 0.28);
BENCHMARK_CAPTURE(series_density, p2_5_f1, 2.5, 1.0);
BENCHMARK_CAPTURE(series_density, p10_low_end, 10.0, 0.0175);
BENCHMARK_CAPTURE(series_density, p10_f1, 10.0, 1.0);
BENCHMARK_CAPTURE(series_density, p100_low_end, 100.0, 0.14 / 98.0);
BENCHMARK_CAPTURE(series_density, p100_f1, 100.0, 1.0);
BENCHMARK_CAPTURE(series_density, p200_f1, 200.0, 1.0);

}  // namespace

BENCHMARK_MAIN();
