// The Tweedie Fourier inversion at a few powers and phiPrime values, beside
// the fitted form that replaces it once the fit is made (the cost the fit saves
// on every trial point of a quantile search or integral).
#include <benchmark/benchmark.h>

#include "distributions/tweedie_fourier.h"
#include "distributions/tweedie_method.h"

namespace {

TweedieDist at(double p, double f) {
  TweedieDist d{};
  d.power = p;
  d.mu = 1.0;
  d.phi = f;
  d.y = 1.0;
  d.flags = TWEEDIE_DENSITY;
  tweedie_prepare(&d);
  return d;
}

void inversion(benchmark::State& state, double p, double f) {
  TweedieDist d = at(p, f);
  for (auto _ : state) {
    tweedie_fourier_density(&d);
    benchmark::DoNotOptimize(d.methodLogDensity);
  }
}

void fitted(benchmark::State& state, double p, double f) {
  TweedieDist d = at(p, f);
  tweedie_fourier_fitted_density(&d);  // makes the fit once
  for (auto _ : state) {
    tweedie_fourier_fitted_density(&d);
    benchmark::DoNotOptimize(d.methodLogDensity);
  }
}

void refit(benchmark::State& state, double p, double f) {
  for (auto _ : state) {
    TweedieDist d = at(p, f);
    tweedie_fourier_fitted_density(&d);
    benchmark::DoNotOptimize(d.methodLogDensity);
  }
}

BENCHMARK_CAPTURE(inversion, p12_f0_007, 12.0, 0.007);
BENCHMARK_CAPTURE(inversion, p12_f1e_7, 12.0, 1e-7);
BENCHMARK_CAPTURE(inversion, p200_f0_0007, 200.0, 0.0007);
BENCHMARK_CAPTURE(inversion, p1_5_f0_5, 1.5, 0.5);
BENCHMARK_CAPTURE(fitted, p12_f0_007, 12.0, 0.007);
BENCHMARK_CAPTURE(refit, p12_f0_007, 12.0, 0.007);

}  // namespace

BENCHMARK_MAIN();
