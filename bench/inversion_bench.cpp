// CONMAXPOI and GENPOISSON through rand_call at a cached call site (each
// draw inverts the distribution function at one uniform), beside a plain
// inversion of the same law: the masses tabulated once in double precision,
// each draw adding them up from 0 until the sum passes a std::mt19937_64
// uniform. After the runs, each keyword's time over its inversion's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/call_site.h"
#include "bench/ratio_reporter.h"
#include "host/host_abi.h"
#include "minihost/minihost.h"
#include "rand/rand_call.h"

namespace {

using bench_site::host;
using bench_site::Site;

// The law's masses over 0..n, normalised (ln of the unnormalised mass at k).
std::vector<double> masses(double (*logMass)(double, double, int), double a, double b, int n) {
  std::vector<double> lp(n + 1), p(n + 1);
  double top = -INFINITY, sum = 0;
  for (int k = 0; k <= n; ++k) top = std::max(top, lp[k] = logMass(a, b, k));
  for (int k = 0; k <= n; ++k) sum += p[k] = std::exp(lp[k] - top);
  for (double& v : p) v /= sum;
  return p;
}

double cmp_log_mass(double lambda, double nu, int k) { return k * std::log(lambda) - nu * std::lgamma(k + 1.0); }
double genpois_log_mass(double theta, double eta, int k) {
  if (k == 0) return -theta;
  return std::log(theta) + (k - 1) * std::log(theta + eta * k) - theta - eta * k - std::lgamma(k + 1.0);
}

struct Law {
  const char* name;
  const char* keyword;
  double a, b;
  int tabulated;  // masses kept for the plain inversion
};

const Law kLaws[] = {
    {"CONMAXPOI(3,1.5)", "CONMAXPOI", 3, 1.5, 200},
    {"CONMAXPOI(12.5,0.9)", "CONMAXPOI", 12.5, 0.9, 400},
    {"CONMAXPOI(1.36,0.1)", "CONMAXPOI", 1.36, 0.1, 2000},
    {"CONMAXPOI(1.062,0.02)", "CONMAXPOI", 1.062, 0.02, 4000},
    {"CONMAXPOI(0.999,0.005)", "CONMAXPOI", 0.999, 0.005, 6000},
    {"CONMAXPOI(0.99,0)", "CONMAXPOI", 0.99, 0, 6000},
    {"CONMAXPOI(0.99991,0.0012)", "CONMAXPOI", 0.99991, 0.0012, 20000},
    {"GENPOISSON(2,0.5)", "GENPOISSON", 2, 0.5, 2000},
    {"GENPOISSON(10,0.2)", "GENPOISSON", 10, 0.2, 400},
    {"GENPOISSON(100,0.3)", "GENPOISSON", 100, 0.3, 1000},
    {"GENPOISSON(5,0.8)", "GENPOISSON", 5, 0.8, 20000},
};

void rand_law(benchmark::State& state, const Law* law) {
  Site site(law->keyword, {law->a, law->b});
  double r = 0;
  rand_call(site.call(), &r);  // resolves the handler and sets the law up
  for (auto _ : state) {
    rand_call(site.call(), &r);
    benchmark::DoNotOptimize(r);
  }
}

void plain_inversion(benchmark::State& state, const Law* law) {
  const bool cmp = std::string(law->keyword) == "CONMAXPOI";
  const std::vector<double> p = masses(cmp ? cmp_log_mass : genpois_log_mass, law->a, law->b, law->tabulated);
  std::mt19937_64 g(5489);
  std::uniform_real_distribution<double> uniform(0, 1);
  for (auto _ : state) {
    const double u = uniform(g);
    double sum = 0;
    size_t k = 0;
    while (k + 1 < p.size() && (sum += p[k]) < u) ++k;
    benchmark::DoNotOptimize(k);
  }
}

std::string rand_name(const Law& l) { return std::string("RAND ") + l.name; }
std::string plain_name(const Law& l) { return std::string("cumulative sums ") + l.name; }

}  // namespace

int main(int argc, char** argv) {
  for (const Law& l : kLaws) {
    benchmark::RegisterBenchmark(plain_name(l).c_str(), plain_inversion, &l);
    benchmark::RegisterBenchmark(rand_name(l).c_str(), rand_law, &l);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-34s %-42s %s\n", "RAND call", "reference", "time ratio (RAND / reference, medians)");
  for (const Law& l : kLaws) reporter.printRatio(rand_name(l).c_str(), plain_name(l).c_str(), 34, 42);
  benchmark::Shutdown();
  return 0;
}
