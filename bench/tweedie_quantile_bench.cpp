// One TWEEDIE draw by inversion: the lower quantile of a uniform, for powers
// above 2 at typical points (mu, phi in [0.1, 10], p <= 5) and at extreme
// ones (p near 2, large mu, large p up to 1e4). Each iteration inverts the next of 64
// fixed uniforms spread over (0, 1), so the time is that of a mean draw.
// The rows new_law_* draw a new law every call, as a model with a mean per
// observation does: the mean runs through 16 values spread evenly in ln mu
// over [0.1, 10] (phi = 1), beside bracket_* rows, a plain inversion of the
// same draws by the module's own distribution function (a bracket grown by
// factors of 2 from the mean, then the Illinois false position in ln x,
// stopped at the same probability tolerance as the module's). Its failed
// counter counts the draws it cannot give: at large p those whose law is
// too narrow for a distribution function in doubles (mu below 1 at p = 1e4)
// or whose quantile lies beyond the evaluator's largest argument.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "distributions/tweedie/driver.h"
#include "numeric/bracketing.h"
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

constexpr int32_t UNIFORMS = 64;
constexpr int32_t MEANS = 16;

// The law and uniform of draw i of the new-law rows: the mean and the
// uniform run through their cycles at steps prime to their lengths.
double new_law_mean(int32_t i) { return 0.1 * std::exp(((i * 7) % MEANS) * std::log(100.0) / (MEANS - 1)); }
double new_law_uniform(int32_t i) { return ((i * 37) % UNIFORMS + 0.5) / UNIFORMS; }

void new_law(benchmark::State& state, double p) {
  int32_t i = 0;
  int64_t failed = 0;
  for (auto _ : state) {
    TweedieDist d = tweedie_record(p, new_law_mean(i), 1.0, 0.0, TWEEDIE_LOWER_QUANTILE);
    d.density = new_law_uniform(i);
    i = (i + 1) % (UNIFORMS * MEANS);
    failed += tweedie_dist_eval(&d) != 0;
    benchmark::DoNotOptimize(d.lowerQuantile);
  }
  state.counters["failed"] = static_cast<double>(failed);
}

// The plain inversion: F(x) - U in ln x, the bracket from the mean (or,
// where that lies beyond the evaluator's largest argument, from the root of
// that argument) by factors of 2, at most 200, then at most 200 false
// positions; false when an evaluation fails (a quantile beyond that
// argument) or the tolerance is not met.
bool bracket_inversion(double p, double mu, double phi, double u, double* x) {
  bool ok = true;
  const double tol = 1e-9 * std::min({u, 1.0 - u, 1e-3});
  // The gap on the smaller tail, which keeps its digits there.
  const auto gap = [&](double v) {
    TweedieDist c = tweedie_record(p, mu, phi, std::exp(v), TWEEDIE_CDF);
    if (tweedie_dist_eval(&c) != 0) {
      ok = false;
      return static_cast<double>(NAN);
    }
    return u <= 0.5 ? c.cdf - u : (1.0 - u) - c.sf;
  };
  const double lnTop = (std::log(1.7976931348623157e308) - std::log(phi)) / (p - 2.0);
  double lo = std::min(std::log(mu), 0.5 * lnTop), hi = lo, flo = gap(lo), fhi = flo;
  for (int32_t n = 0; ok && n < 200 && flo > 0.0; ++n) {
    hi = lo;
    fhi = flo;
    lo -= std::log(2.0);
    flo = gap(lo);
  }
  for (int32_t n = 0; ok && n < 200 && fhi <= 0.0; ++n) {
    lo = hi;
    flo = fhi;
    hi += std::log(2.0);
    fhi = gap(hi);
  }
  if (!ok || flo > 0.0 || fhi <= 0.0) return false;
  bool met = false;
  const double v = regula_falsi_illinois(lo, flo, hi, fhi, 200, 0.0, [&](double w) {
    const double g = gap(w);
    if (std::fabs(g) <= tol) {
      met = true;
      return 0.0;
    }
    return g;
  });
  *x = std::exp(v);
  return ok && met;
}

void bracket(benchmark::State& state, double p) {
  int32_t i = 0;
  int64_t failed = 0;
  for (auto _ : state) {
    double x = 0.0;
    failed += !bracket_inversion(p, new_law_mean(i), 1.0, new_law_uniform(i), &x);
    i = (i + 1) % (UNIFORMS * MEANS);
    benchmark::DoNotOptimize(x);
  }
  state.counters["failed"] = static_cast<double>(failed);
}

BENCHMARK_CAPTURE(new_law, new_law_2_5, 2.5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bracket, bracket_2_5, 2.5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(new_law, new_law_4, 4.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bracket, bracket_4, 4.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(new_law, new_law_10, 10.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bracket, bracket_10, 10.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(new_law, new_law_100, 100.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bracket, bracket_100, 100.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(new_law, new_law_1000, 1000.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bracket, bracket_1000, 1000.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(new_law, new_law_1e4, 1e4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bracket, bracket_1e4, 1e4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
