// The Poisson lower and upper quantiles beside Boost.Math's, at the same
// means and probabilities. Boost's policy gives the same answer: no promotion
// to long double, and the discrete quantile rounded up, which is the smallest
// count whose distribution function reaches p (lower) or whose survival
// function falls to q (upper).
#include <benchmark/benchmark.h>

#include <boost/math/distributions/poisson.hpp>

#include "distributions/poisson_dist.h"

namespace {

using BoostPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>,
                                                  boost::math::policies::discrete_quantile<
                                                      boost::math::policies::integer_round_up>>;

// Probabilities cycled through so that no single start value is timed.
constexpr double kProbs[] = {0.05, 0.3, 0.5, 0.7, 0.95, 0.999};
constexpr int kProbCount = sizeof(kProbs) / sizeof(kProbs[0]);

void vantrel_quantile(benchmark::State& state, uint32_t operation, double lambda) {
  int i = 0;
  for (auto _ : state) {
    PoissonDist d{};
    d.operation = operation;
    d.lambda = lambda;
    d.p = d.q = kProbs[i];
    i = i + 1 == kProbCount ? 0 : i + 1;
    benchmark::DoNotOptimize(poisson_dist_eval(&d));
    benchmark::DoNotOptimize(d.k);
    benchmark::DoNotOptimize(d.upperQuantile);
  }
}

void boost_quantile(benchmark::State& state, bool upper, double lambda) {
  const boost::math::poisson_distribution<double, BoostPolicy> law(lambda);
  int i = 0;
  for (auto _ : state) {
    const double p = kProbs[i];
    i = i + 1 == kProbCount ? 0 : i + 1;
    double k = upper ? quantile(complement(law, p)) : quantile(law, p);
    benchmark::DoNotOptimize(k);
  }
}

BENCHMARK_CAPTURE(vantrel_quantile, lower_mean_4, POISSON_LOWER_QUANTILE, 4.0);
BENCHMARK_CAPTURE(boost_quantile, lower_mean_4, false, 4.0);
BENCHMARK_CAPTURE(vantrel_quantile, lower_mean_1e4, POISSON_LOWER_QUANTILE, 1e4);
BENCHMARK_CAPTURE(boost_quantile, lower_mean_1e4, false, 1e4);
BENCHMARK_CAPTURE(vantrel_quantile, upper_mean_4, POISSON_UPPER_QUANTILE, 4.0);
BENCHMARK_CAPTURE(boost_quantile, upper_mean_4, true, 4.0);
BENCHMARK_CAPTURE(vantrel_quantile, upper_mean_1e4, POISSON_UPPER_QUANTILE, 1e4);
BENCHMARK_CAPTURE(boost_quantile, upper_mean_1e4, true, 1e4);

}  // namespace
BENCHMARK_MAIN();
