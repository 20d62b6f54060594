// The two builds of vector_scale, a 100-point Gauss-Legendre pass as the
// Tweedie Fourier density makes it, the normal distribution functions, and the
// module's ln, sine, cosine and arctan beside the C library's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/elementary.h"
#include "numeric/normal.h"
#include "numeric/power.h"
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

// 1024 arguments spread over [from, to) (log-uniformly when both are positive and
// far apart), taken in turn, so that branch prediction sees no pattern.
template <double (*F)(double)>
void elementary(benchmark::State& state, double from, double to) {
  std::vector<double> xs(1024);
  uint64_t s = 0x9E3779B97F4A7C15ull;
  const bool spread = from > 0 && to / from > 1e3;
  for (double& x : xs) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    const double u = static_cast<double>(s >> 11) * 0x1p-53;
    x = spread ? from * std::exp(u * std::log(to / from)) : from + (to - from) * u;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(xs[i]));
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
// One named benchmark per function and range (the function a template argument, so it can be inlined).
#define ELEMENTARY(name, F, from, to)                                   \
  void name(benchmark::State& state) { elementary<F>(state, from, to); } \
  BENCHMARK(name);
double libc_log(double x) { return std::log(x); }
double libc_sin(double x) { return std::sin(x); }
double libc_cos(double x) { return std::cos(x); }
double libc_atan(double x) { return std::atan(x); }
ELEMENTARY(ln_unit, ln, 0x1p-53, 1.0)
ELEMENTARY(log_unit, libc_log, 0x1p-53, 1.0)
ELEMENTARY(ln_near_one, ln, 0.5, 2.0)
ELEMENTARY(log_near_one, libc_log, 0.5, 2.0)
ELEMENTARY(sine_7, sine, -7.0, 7.0)
ELEMENTARY(sin_7, libc_sin, -7.0, 7.0)
ELEMENTARY(cosine_2pi, cosine, 0.0, 6.283185307179586)
ELEMENTARY(cos_2pi, libc_cos, 0.0, 6.283185307179586)
ELEMENTARY(cosine_huge, cosine, 1e6, 1e300)
ELEMENTARY(cos_huge, libc_cos, 1e6, 1e300)
ELEMENTARY(arctan_3, arctan, -3.0, 3.0)
ELEMENTARY(atan_3, libc_atan, -3.0, 3.0)

// 1024 pairs (x, y): x log-uniform over [xFrom, xTo), y uniform over [yFrom, yTo)
// (not integral), taken in turn.
template <double (*F)(double, double)>
void power_pairs(benchmark::State& state, double xFrom, double xTo, double yFrom, double yTo) {
  std::vector<double> xs(1024), ys(1024);
  uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&s] {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return static_cast<double>(s >> 11) * 0x1p-53;
  };
  for (size_t i = 0; i < xs.size(); ++i) {
    xs[i] = xFrom * std::exp(next() * std::log(xTo / xFrom));
    ys[i] = yFrom + (yTo - yFrom) * next();
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(xs[i], ys[i]));
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
#define POWER(name, F, xFrom, xTo, yFrom, yTo)                                           \
  void name(benchmark::State& state) { power_pairs<F>(state, xFrom, xTo, yFrom, yTo); } \
  BENCHMARK(name);
double libc_pow(double x, double y) { return std::pow(x, y); }
// As WEIBULL and EXTREME raise an exponential variate to a power, and over
// the whole range of results.
POWER(pow_trap_variate, pow_trap, 0.01, 10.0, 0.05, 2.0)
POWER(pow_variate, libc_pow, 0.01, 10.0, 0.05, 2.0)
POWER(pow_trap_wide, pow_trap, 1e-3, 1e3, -100.0, 100.0)
POWER(pow_wide, libc_pow, 1e-3, 1e3, -100.0, 100.0)

}  // namespace
BENCHMARK_MAIN();
