// The gamma and Poisson distribution functions on each of their engines: the
// log tails by series, continued fraction, asymptotic expansion, Temme's
// expansion about the mean and integration, the two quantiles, and the
// Poisson tails and quantiles.
#include <benchmark/benchmark.h>

#include "distributions/gamma_dist.h"
#include "distributions/poisson_dist.h"

namespace {

// Each iteration builds a fresh zeroed GammaDist, so no result from the previous evaluation
// carries into the next. flags picks the operation, and prob is written to both p and q so that
// either quantile finds it.
void gamma_op(benchmark::State& state, uint32_t flags, double shape, double x, double prob) {
  for (auto _ : state) {
    GammaDist g{};
    g.flags = flags;
    g.shape = shape;
    g.x = x;
    g.p = g.q = prob;
    // DoNotOptimize on the return value and on the fields the evaluation fills in keeps the whole
    // call from being dropped as dead code.
    benchmark::DoNotOptimize(gamma_dist_eval(&g));
    benchmark::DoNotOptimize(g.x);
    benchmark::DoNotOptimize(g.logSdf);
  }
}
// The tail rows pass 0 as prob. Their shape and x pairs, from 3 at 2 up to 2e9 at 2e9, are the
// inputs each row name ties to an engine.
BENCHMARK_CAPTURE(gamma_op, tails_series, GAMMA_LOG_CDF_SF, 3.0, 2.0, 0.0);
BENCHMARK_CAPTURE(gamma_op, tails_shifted_series, GAMMA_LOG_CDF_SF, 0.5, 1e-3, 0.0);
BENCHMARK_CAPTURE(gamma_op, tails_upper_fraction, GAMMA_LOG_CDF_SF, 3.0, 9.0, 0.0);
BENCHMARK_CAPTURE(gamma_op, tails_asymptotic, GAMMA_LOG_CDF_SF, 0.5, 80.0, 0.0);
BENCHMARK_CAPTURE(gamma_op, tails_temme, GAMMA_LOG_CDF_SF, 2e9, 2e9, 0.0);
BENCHMARK_CAPTURE(gamma_op, tails_integration, GAMMA_LOG_CDF_SF, 1e8, 1e8, 0.0);
BENCHMARK_CAPTURE(gamma_op, log_density, GAMMA_LOG_PDF, 40.0, 37.0, 0.0);
// The quantile rows pass x = 0 and take prob 0.3 instead.
BENCHMARK_CAPTURE(gamma_op, lower_quantile, GAMMA_LOWER_QUANTILE, 3.0, 0.0, 0.3);
BENCHMARK_CAPTURE(gamma_op, upper_quantile, GAMMA_UPPER_QUANTILE, 3.0, 0.0, 0.3);

// Works like gamma_op, with an operation code in place of flags and an integer count k.
void poisson_op(benchmark::State& state, uint32_t operation, double lambda, int32_t k, double prob) {
  for (auto _ : state) {
    PoissonDist d{};
    d.operation = operation;
    d.lambda = lambda;
    d.k = k;
    d.p = d.q = prob;
    benchmark::DoNotOptimize(poisson_dist_eval(&d));
    benchmark::DoNotOptimize(d.k);
    benchmark::DoNotOptimize(d.upperQuantile);
  }
}
// At mean 4, k = 2 and k = 7 are the two tail rows the names set apart.
BENCHMARK_CAPTURE(poisson_op, tails_closed_form, POISSON_LOG_CDF_SF, 4.0, 2, 0.0);
BENCHMARK_CAPTURE(poisson_op, tails_gamma, POISSON_LOG_CDF_SF, 4.0, 7, 0.0);
// Both lower-quantile rows use p = 0.7 and differ only in the mean, 4 against 1e4.
BENCHMARK_CAPTURE(poisson_op, lower_quantile_small_mean, POISSON_LOWER_QUANTILE, 4.0, 0, 0.7);
BENCHMARK_CAPTURE(poisson_op, lower_quantile_large_mean, POISSON_LOWER_QUANTILE, 1e4, 0, 0.7);
BENCHMARK_CAPTURE(poisson_op, upper_quantile_small_mean, POISSON_UPPER_QUANTILE, 4.0, 0, 0.3);

}  // namespace
BENCHMARK_MAIN();
