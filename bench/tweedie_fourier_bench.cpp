// The Tweedie Fourier inversion at a few powers and phiPrime values, beside
// Kanter's integral that gives the method density for p > 2 in its place,
// its double integral for a tail, the method density the router chooses at
// the powers and phiPrime the quantiles meet, and whole distribution-function
// evaluations.
#include <benchmark/benchmark.h>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/fourier_inversion.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/law.h"
#include "distributions/tweedie/router.h"
#include "tests/tweedie/records.h"

namespace {

TweediePoint at(double p, double f) { return tweedie_point_at(p, 1.0, f, 1.0); }

void inversion(benchmark::State& state, double p, double f) {
  TweediePoint d = at(p, f);
  for (auto _ : state) {
    tweedie_fourier_density(&d);
    benchmark::DoNotOptimize(d.methodLogDensity);
  }
}

void kanter(benchmark::State& state, double p, double f) {
  TweediePoint d = at(p, f);
  for (auto _ : state) {
    tweedie_kanter_density(&d);
    benchmark::DoNotOptimize(d.methodLogDensity);
  }
}

void kanter_tail(benchmark::State& state, double p, double mu, double phi, double y) {
  const TweediePoint d = tweedie_point_at(p, mu, phi, y);
  for (auto _ : state) {
    double l = 0.0;
    tweedie_kanter_tail(&d, y < mu, &l);
    benchmark::DoNotOptimize(l);
  }
}

// The method density the router chooses at y = 1 (the alternating series,
// Kanter's integral or a table), at the phiPrime the distribution functions
// of the quantiles' new laws meet most (mu 0.1 to 10, phi = 1).
void method_density(benchmark::State& state, double p, double f) {
  for (auto _ : state) {
    TweedieDist d = tweedie_with_method(p, 1.0, f, 1.0, TWEEDIE_DENSITY);
    tweedie_density(&d);
    benchmark::DoNotOptimize(d.methodLogDensity);
  }
}

// One density as an integrand point takes it: from the law (law.h), and
// from a copy of a whole record through the evaluator, for comparison.
void density_law(benchmark::State& state, double p, double mu, double phi, double y) {
  const TweedieDist d = tweedie_record(p, mu, phi, y, TWEEDIE_DENSITY);
  const TweedieLaw law = tweedie_law(&d);
  for (auto _ : state) {
    double l = 0.0;
    benchmark::DoNotOptimize(tweedie_law_log_density(&law, y, &l));
    benchmark::DoNotOptimize(l);
  }
}

void density_record(benchmark::State& state, double p, double mu, double phi, double y) {
  const TweedieDist d = tweedie_record(p, mu, phi, y, TWEEDIE_DENSITY);
  for (auto _ : state) {
    TweedieDist c = d;
    benchmark::DoNotOptimize(tweedie_dist_eval(&c));
    benchmark::DoNotOptimize(c.logDensity);
  }
}

// CDF and SF as the evaluator gives them (density part included).
void cdf(benchmark::State& state, double p, double mu, double phi, double y) {
  for (auto _ : state) {
    TweedieDist d = tweedie_record(p, mu, phi, y, TWEEDIE_CDF | TWEEDIE_SF);
    tweedie_dist_eval(&d);
    benchmark::DoNotOptimize(d.cdf);
  }
}

BENCHMARK_CAPTURE(inversion, p12_f0_007, 12.0, 0.007);
BENCHMARK_CAPTURE(inversion, p12_f1e_7, 12.0, 1e-7);
BENCHMARK_CAPTURE(inversion, p200_f0_0007, 200.0, 0.0007);
BENCHMARK_CAPTURE(inversion, p1_5_f0_5, 1.5, 0.5);
BENCHMARK_CAPTURE(kanter, p12_f0_007, 12.0, 0.007);
BENCHMARK_CAPTURE(kanter, p2_05_f3, 2.05, 3.0);
BENCHMARK_CAPTURE(kanter, p1e4_f1, 1e4, 1.0);
// Near 2 with the peak at u = 0 (B = 10 and 100), the peak against u = pi (B = 1e-20).
BENCHMARK_CAPTURE(kanter, p2_01_f1, 2.01, 1.0);
BENCHMARK_CAPTURE(kanter, p2_01_f0_1, 2.01, 0.1);
BENCHMARK_CAPTURE(kanter, p2_5_f1e20, 2.5, 1.3333333333333333e20);
BENCHMARK_CAPTURE(kanter, p100_f0_014, 100.0, 0.014271898004932468);
BENCHMARK_CAPTURE(method_density, p2_5_f1, 2.5, 1.0);
BENCHMARK_CAPTURE(method_density, p2_5_f10, 2.5, 10.0);
BENCHMARK_CAPTURE(method_density, p4_f1, 4.0, 1.0);
BENCHMARK_CAPTURE(method_density, p4_f10, 4.0, 10.0);
BENCHMARK_CAPTURE(method_density, p7_f0_1, 7.0, 0.1);
BENCHMARK_CAPTURE(method_density, p7_f1, 7.0, 1.0);
BENCHMARK_CAPTURE(method_density, p10_f1e_3, 10.0, 1e-3);
BENCHMARK_CAPTURE(method_density, p10_f0_01, 10.0, 0.01);
BENCHMARK_CAPTURE(method_density, p10_f0_03, 10.0, 0.03);
BENCHMARK_CAPTURE(method_density, p10_f0_3, 10.0, 0.3);
BENCHMARK_CAPTURE(method_density, p20_f1e_3, 20.0, 1e-3);
BENCHMARK_CAPTURE(method_density, p20_f0_01, 20.0, 0.01);
BENCHMARK_CAPTURE(method_density, p20_f0_1, 20.0, 0.1);
BENCHMARK_CAPTURE(method_density, p100_f1e_5, 100.0, 1e-5);
BENCHMARK_CAPTURE(method_density, p100_f1e_4, 100.0, 1e-4);
BENCHMARK_CAPTURE(method_density, p100_f1e_3, 100.0, 1e-3);
BENCHMARK_CAPTURE(method_density, p100_f5e_3, 100.0, 5e-3);
BENCHMARK_CAPTURE(method_density, p100_f0_1, 100.0, 0.1);
BENCHMARK_CAPTURE(method_density, p1000_f1e_7, 1000.0, 1e-7);
BENCHMARK_CAPTURE(method_density, p1000_f1e_6, 1000.0, 1e-6);
BENCHMARK_CAPTURE(method_density, p1000_f1e_5, 1000.0, 1e-5);
BENCHMARK_CAPTURE(method_density, p1000_f1e_4, 1000.0, 1e-4);
BENCHMARK_CAPTURE(method_density, p1e4_f1e_9, 1e4, 1e-9);
BENCHMARK_CAPTURE(method_density, p1e4_f1e_8, 1e4, 1e-8);
BENCHMARK_CAPTURE(method_density, p1e4_f1e_7, 1e4, 1e-7);
BENCHMARK_CAPTURE(method_density, p1e4_f1e_6, 1e4, 1e-6);
BENCHMARK_CAPTURE(kanter_tail, p12_mu40_y1_2, 12.0, 40.0, 0.9, 1.2);
BENCHMARK_CAPTURE(kanter_tail, p2_5_y0_3, 2.5, 1.0, 1.0, 0.3);
BENCHMARK_CAPTURE(density_law, p1_5_y1_2, 1.5, 1.0, 1.0, 1.2);
BENCHMARK_CAPTURE(density_record, p1_5_y1_2, 1.5, 1.0, 1.0, 1.2);
BENCHMARK_CAPTURE(density_law, p2_5_y1, 2.5, 1.0, 1.0, 1.0);
BENCHMARK_CAPTURE(density_record, p2_5_y1, 2.5, 1.0, 1.0, 1.0);
BENCHMARK_CAPTURE(density_law, p12_mu40_y1_2, 12.0, 40.0, 0.9, 1.2);
BENCHMARK_CAPTURE(density_record, p12_mu40_y1_2, 12.0, 40.0, 0.9, 1.2);
BENCHMARK_CAPTURE(cdf, p1_95_y1_2, 1.95, 1.0, 1.0, 1.2);
BENCHMARK_CAPTURE(cdf, p2_05_y0_7, 2.05, 1.0, 1.0, 0.7);
BENCHMARK_CAPTURE(cdf, p2_5_y1, 2.5, 1.0, 1.0, 1.0);
BENCHMARK_CAPTURE(cdf, p12_mu40_y1_2, 12.0, 40.0, 0.9, 1.2);
BENCHMARK_CAPTURE(cdf, p20_y1, 20.0, 1.0, 1.0, 1.0);

}  // namespace

BENCHMARK_MAIN();
