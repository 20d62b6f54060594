// The gamma lower and upper quantiles beside Boost.Math's gamma_p_inv and
// gamma_q_inv (double arithmetic throughout: promote_double<false>), each over
// the same mix of shapes and probabilities, central and in both far tails.
#include <benchmark/benchmark.h>

#include <boost/math/special_functions/gamma.hpp>
#include <cstddef>

#include "distributions/gamma_dist.h"

namespace {

using BoostPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

struct Case {
  double shape, prob;
};
// Shapes up to 1000, where Boost.Math's inverses take a few of its own
// series or continued fraction steps.
constexpr Case kModerate[] = {
    {0.05, 0.7}, {0.5, 0.01}, {0.5, 0.5},    {1.0, 0.9},   {2.5, 1e-6},  {3.0, 0.3},
    {3.0, 0.999}, {7.0, 0.05}, {20.0, 0.5},  {45.0, 1e-12}, {150.0, 0.8}, {1e3, 0.02},
};
// Large shapes, where Boost.Math's series need up to millions of terms.
constexpr Case kLarge[] = {
    {1e4, 0.6}, {2e5, 1e-4}, {3e6, 1e-3}, {1e8, 0.5}, {2e9, 0.97},
};

template <size_t N>
void gamma_quantile(benchmark::State& state, uint32_t flags, const Case (&cases)[N]) {
  for (auto _ : state) {
    for (const Case& c : cases) {
      GammaDist g{};
      g.flags = flags;
      g.shape = c.shape;
      g.p = g.q = c.prob;
      benchmark::DoNotOptimize(gamma_dist_eval(&g));
      benchmark::DoNotOptimize(g.x);
    }
  }
  state.SetItemsProcessed(state.iterations() * N);
}

template <size_t N>
void gamma_quantile_boost(benchmark::State& state, bool upper, const Case (&cases)[N]) {
  for (auto _ : state) {
    for (const Case& c : cases) {
      const double x = upper ? boost::math::gamma_q_inv(c.shape, c.prob, BoostPolicy())
                             : boost::math::gamma_p_inv(c.shape, c.prob, BoostPolicy());
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * N);
}

BENCHMARK_CAPTURE(gamma_quantile, lower_moderate, GAMMA_LOWER_QUANTILE, kModerate);
BENCHMARK_CAPTURE(gamma_quantile_boost, lower_moderate, false, kModerate);
BENCHMARK_CAPTURE(gamma_quantile, upper_moderate, GAMMA_UPPER_QUANTILE, kModerate);
BENCHMARK_CAPTURE(gamma_quantile_boost, upper_moderate, true, kModerate);
BENCHMARK_CAPTURE(gamma_quantile, lower_large, GAMMA_LOWER_QUANTILE, kLarge);
BENCHMARK_CAPTURE(gamma_quantile_boost, lower_large, false, kLarge);
BENCHMARK_CAPTURE(gamma_quantile, upper_large, GAMMA_UPPER_QUANTILE, kLarge);
BENCHMARK_CAPTURE(gamma_quantile_boost, upper_large, true, kLarge);

}  // namespace
BENCHMARK_MAIN();
