// The two builds of the Tweedie table interpolation, and the tabulated
// density method as the dispatcher runs it.
#include <benchmark/benchmark.h>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/tables.h"

namespace {

// Times one interpolation routine, passed as a template argument, so both builds run the same loop
// over the same grid and points.
template <double (*Interpolate)(const TweedieTableGrid*, double, double)>
void table_interpolate(benchmark::State& state) {
  const TweedieChebyshevTable& t = TWEEDIE_CHEBYSHEV_TABLE;
  const TweedieTableGrid g = {t.pNodes, t.pWeights, 16, t.phiNodes, t.phiWeights, 26, &t.regions[7][0][0]};
  double mp = -0.9, mf = 0.3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Interpolate(&g, mp, mf));
    // Both coordinates sweep from -0.9 to just past 0.9 with unequal steps and wrap back, so every
    // call sees a new point and the pairs rarely repeat.
    mp = mp > 0.9 ? -0.9 : mp + 0.0173;
    mf = mf > 0.9 ? -0.9 : mf + 0.0311;
  }
}
BENCHMARK(table_interpolate<tweedie_table_interpolate_generic>);
BENCHMARK(table_interpolate<tweedie_table_interpolate_avx2>);

void table_density(benchmark::State& state) {
  TweedieDist d{};
  d.y = 1.0;
  d.mu = 1.0;
  d.phi = 0.4;
  d.flags = TWEEDIE_DENSITY;
  double p = 2.15;
  for (auto _ : state) {
    d.power = p;
    // The power changes every iteration, so each pass prepares the record again and lets the
    // dispatcher choose the method; both costs are timed.
    tweedie_prepare(&d);
    d.method = tweedie_choose_method(&d);
    benchmark::DoNotOptimize(tweedie_density(&d));
    benchmark::DoNotOptimize(d.methodDensity);
    p = p > 2.9 ? 2.15 : p + 0.013;
  }
}
BENCHMARK(table_density);

}  // namespace
BENCHMARK_MAIN();
