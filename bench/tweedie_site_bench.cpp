// TWEEDIE above p = 2 at a call site that draws one law over and over, the
// usual simulation loop: through rand_call at a fresh cached site, 10^5
// draws a run including the law's quantile set-up (its time per draw), the
// set-up alone, and a draw from a site already set up; beside a plain
// bracketing inversion of the same law by the module's own distribution
// function (bisection in ln x until F is within the draws' tolerance,
// 1e-9 min(u, 1 - u, 1e-3), of the uniform or the bracket is 1e-15 wide).
// Laws without a set-up (the evaluator's range ends inside them, or their
// sums do not meet) draw every value by the direct inversion: their runs are
// 64 draws, and the set-up row says so with set_up = 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/call_site.h"
#include "distributions/tweedie/record.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/inverse_table.h"
#include "host/host_abi.h"
#include "rand/rand_call.h"

namespace {

using bench_site::Site;

struct Law {
  const char* name;
  double p, mu, phi;
};

const Law kLaws[] = {
    {"typical_2.5_1_1", 2.5, 1, 1},
    {"typical_4_1_1", 4, 1, 1},
    {"typical_10_1_1", 10, 1, 1},
    {"typical_100_1_1", 100, 1, 1},
    {"typical_3.5_0.3_3", 3.5, 0.3, 3},
    {"typical_4.2_10_0.1", 4.2, 10, 0.1},
    {"near2_2.01_1_1", 2.01, 1, 1},
    {"near2_2.01_1000_1", 2.01, 1000, 1},
    {"large_mu_2.5_1e4_0.1", 2.5, 1e4, 0.1},
    {"small_mu_3.5_1e-3_10", 3.5, 1e-3, 10},
    {"skewed_20_5_0.2", 20, 5, 0.2},
    {"huge_p_100_10_1", 100, 10, 1},
    {"huge_p_1000_1_1", 1000, 1, 1},
};

constexpr int64_t RUN = 100000;
constexpr int64_t RUN_DIRECT = 64;

bool has_setup(const Law& l) {
  auto t = std::make_unique<TweedieInverseTable>();
  return tweedie_table_build(t.get(), l.p, l.mu, l.phi) == TWEEDIE_TABLE_OK;
}

// CPU seconds per draw.
benchmark::Counter per_draw(int64_t draws) {
  return benchmark::Counter(static_cast<double>(draws),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A fresh site per run: the first draw direct, the set-up on the second.
void repeating_site(benchmark::State& state, const Law* l) {
  const int64_t draws = has_setup(*l) ? RUN : RUN_DIRECT;
  int64_t failed = 0;
  for (auto _ : state) {
    Site site("TWEEDIE", {l->p, l->mu, l->phi});
    double r = 0;
    for (int64_t i = 0; i < draws; ++i) {
      failed += rand_call(site.call(), &r) != RC_OK;
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["per_draw"] = per_draw(draws);
  state.counters["failed"] = static_cast<double>(failed);
}

void setup_alone(benchmark::State& state, const Law* l) {
  auto t = std::make_unique<TweedieInverseTable>();
  int status = 0;
  for (auto _ : state) {
    status = tweedie_table_build(t.get(), l->p, l->mu, l->phi);
    benchmark::DoNotOptimize(t->count);
  }
  state.counters["set_up"] = status == TWEEDIE_TABLE_OK;
  state.counters["intervals"] = t->count - t->first;
  state.counters["densities"] = static_cast<double>(t->workSpent);
}

// A site already set up (draws beyond its covered range included).
void set_up_site(benchmark::State& state, const Law* l) {
  if (!has_setup(*l)) {
    state.SkipWithError("no set-up");
    return;
  }
  Site site("TWEEDIE", {l->p, l->mu, l->phi});
  double r = 0;
  rand_call(site.call(), &r);
  rand_call(site.call(), &r);
  for (auto _ : state) {
    rand_call(site.call(), &r);
    benchmark::DoNotOptimize(r);
  }
}

// Bisection in ln x on the module's distribution function, from a bracket
// grown by factors of 2 about the mean, at 16 fixed uniforms in turn.
void plain_bracketing(benchmark::State& state, const Law* l) {
  constexpr int32_t UNIFORMS = 16;
  int32_t k = 0;
  int64_t failed = 0;
  auto cdf = [l](double x, double* f, double* s) {
    TweedieDist d{};
    d.power = l->p;
    d.mu = l->mu;
    d.phi = l->phi;
    d.flags = TWEEDIE_CDF | TWEEDIE_SF;
    d.y = x;
    const int status = tweedie_dist_eval(&d);
    *f = d.cdf;
    *s = d.sf;
    return status == 0;
  };
  for (auto _ : state) {
    const double u = ((k * 7) % UNIFORMS + 0.5) / UNIFORMS;
    k = (k + 1) % UNIFORMS;
    const double tol = 1e-9 * std::min({u, 1.0 - u, 1e-3});
    double lo = l->mu, hi = l->mu, f = 0, s = 0;
    bool ok = cdf(lo, &f, &s);
    for (int i = 0; ok && i < 200 && f > u; ++i) ok = cdf(lo /= 2, &f, &s);
    ok = ok && cdf(hi, &f, &s);
    for (int i = 0; ok && i < 200 && f < u; ++i) ok = cdf(hi *= 2, &f, &s);
    double x = hi;
    for (int i = 0; ok && i < 200 && hi - lo > 1e-15 * hi; ++i) {
      x = std::sqrt(lo * hi);
      ok = cdf(x, &f, &s);
      if ((u < 0.5 ? std::fabs(f - u) : std::fabs(s - (1 - u))) <= tol) break;
      (f < u ? lo : hi) = x;
    }
    failed += !ok;
    benchmark::DoNotOptimize(x);
  }
  state.counters["failed"] = static_cast<double>(failed);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Law& l : kLaws) {
    const std::string n = l.name;
    benchmark::RegisterBenchmark(("repeating_site/" + n).c_str(), repeating_site, &l)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("set_up/" + n).c_str(), setup_alone, &l)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("set_up_site_draw/" + n).c_str(), set_up_site, &l);
    benchmark::RegisterBenchmark(("plain_bracketing/" + n).c_str(), plain_bracketing, &l)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
