// The two builds of vector_scale, a 100-point Gauss-Legendre pass as the
// Tweedie Fourier density makes it, and the normal distribution functions.
#include <benchmark/benchmark.h>

#include <vector>

#include "numeric/normal.h"
#include "numeric/quadrature.h"

namespace {

template <void (*Scale)(double*, const double*, int, double)>
void scale(benchmark::State& state) {
  std::vector<double> y(state.range(0), 1.25);
  for (auto _ : state) {
    Scale(y.data(), y.data(), static_cast<int>(y.size()), 0.999);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(scale<vector_scale_generic>)->Arg(1)->Arg(16)->Arg(1024);
BENCHMARK(scale<vector_scale_avx2>)->Arg(1)->Arg(16)->Arg(1024);

void legendre100(benchmark::State& state) {
  double out = 0, value = 0;
  for (auto _ : state) {
    GaussQuadrature q{};
    q.rule = QUAD_LEGENDRE;
    q.points = 100;
    q.lower = 0.0;
    q.upper = 2.0;
    q.integrand = [](GaussQuadrature* g) {
      *g->values = g->x * g->x;
      return 0;
    };
    q.outputCount = 1;
    q.outputs = &out;
    q.values = &value;
    benchmark::DoNotOptimize(gauss_quadrature(&q));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(legendre100);

void normal_function(benchmark::State& state, double (*F)(double), double from, double to) {
  double x = from;
  const double step = (to - from) / 1000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(x));
    x = x + step > to ? from : x + step;
  }
}
BENCHMARK_CAPTURE(normal_function, cdf, normal_cdf, -10.0, 10.0);
BENCHMARK_CAPTURE(normal_function, quantile_central, normal_quantile, 0.011, 0.989);
BENCHMARK_CAPTURE(normal_function, quantile_tail, normal_quantile, 1e-300, 1e-17);

}  // namespace
BENCHMARK_MAIN();
