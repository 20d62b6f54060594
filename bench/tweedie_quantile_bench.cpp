// One TWEEDIE draw by inversion: the lower quantile of a uniform, for powers
// above 2 at typical points (mu, phi in [0.1, 10], p <= 5) and at extreme
// ones (p near 2, large mu, large p up to 1e4). Each iteration inverts the next of 64
// fixed uniforms spread over (0, 1), so the time is that of a mean draw.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "distributions/tweedie/driver.h"
#include "tests/tweedie/records.h"

namespace {

void tweedie_draw(benchmark::State& state, double p, double mu, double phi) {
  constexpr int32_t UNIFORMS = 64;
  int32_t i = 0;
  int64_t failed = 0;
  for (auto _ : state) {
    TweedieDist d = tweedie_record(p, mu, phi, 0.0, TWEEDIE_LOWER_QUANTILE);
    // Midpoints of 64 equal cells, in a scrambled order (37 is prime to 64).
    d.density = ((i * 37) % UNIFORMS + 0.5) / UNIFORMS;
    i = (i + 1) % UNIFORMS;
    failed += tweedie_dist_eval(&d) != 0;
    benchmark::DoNotOptimize(d.lowerQuantile);
  }
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK_CAPTURE(tweedie_draw, typical_2_5_1_1, 2.5, 1.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, typical_2_2_3_0_3, 2.2, 3.0, 0.3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, typical_3_5_0_3_3, 3.5, 0.3, 3.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, typical_5_1_1, 5.0, 1.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, typical_4_2_10_0_1, 4.2, 10.0, 0.1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, near2_2_01_1_1, 2.01, 1.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, near2_2_05_10_10, 2.05, 10.0, 10.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, large_mu_2_2_1000_1, 2.2, 1000.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, large_mu_2_5_1e4_0_1, 2.5, 1e4, 0.1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, small_mu_3_5_1e_3_10, 3.5, 1e-3, 10.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, large_p_7_1_1, 7.0, 1.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, large_p_10_10_1, 10.0, 10.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, large_p_10_1000_1, 10.0, 1000.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, near2_2_01_1000_1, 2.01, 1000.0, 1.0)->Unit(benchmark::kMillisecond);
// Powers far above 10, where the bulk is far narrower than the coefficient
// of variation and, for a large mean, far below the mean.
BENCHMARK_CAPTURE(tweedie_draw, huge_p_100_1_1, 100.0, 1.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, huge_p_100_10_1, 100.0, 10.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, huge_p_1000_1_1, 1000.0, 1.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, huge_p_1e4_1_1, 1e4, 1.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tweedie_draw, huge_p_1e4_100_1, 1e4, 100.0, 1.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
