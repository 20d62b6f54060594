// TWEEDIE lower quantiles just above p = 2, one law and uniform at a time,
// each timed in CPU time and verified: p over (2, 2.001] (and, with
// --context, (2.001, 2.01]), mu and phi log-spaced over [1e-3, 1e4], and
// uniforms from the far lower tail through the bulk to the far upper tail.
// Each answer x is held to the quantiles' own tolerance by the module's
// distribution function: |F(x) - U| <= 1e-9 min(U, 1 - U, 1e-3) (taken on
// the smaller tail, the survival function above the median), or, for a law
// so narrow that the probability moves by more than that between adjacent
// answers, x within 1e-9 of itself of the root (|F(x) - U| <= 1e-9 x f(x));
// or x = 0 where F at the smallest normal double already reaches U. Prints
// per power the median and largest time, the draws above 20 ms, those
// verified by the relative step in x alone, the failed draws (a status, or
// a missed tolerance) and, with --slow, every draw above 20 ms (with
// --slow-ms MS, every draw above MS ms).
//
//   bench_tweedie_near_two_scan [--context] [--slow | --slow-ms MS] [--points N]
//
// N (default 8) is the number of means and of dispersions.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "distributions/tweedie/driver.h"
#include "tests/tweedie/records.h"

namespace {

constexpr double SMALLEST_NORMAL = 2.2250738585072014e-308;
constexpr double SLOW_MS = 20.0;  // the goal's bound, counted per power

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

enum class Check { PROBABILITY, STEP, FAILED };

// How x is verified as the lower quantile of U.
Check verified(double p, double mu, double phi, double u, double x) {
  TweedieDist c =
      tweedie_record(p, mu, phi, x > 0.0 ? x : SMALLEST_NORMAL, TWEEDIE_DENSITY | TWEEDIE_CDF | TWEEDIE_SF);
  if (tweedie_dist_eval(&c) != 0) return Check::FAILED;
  if (x == 0.0) return c.cdf >= u ? Check::PROBABILITY : Check::FAILED;
  const double gap = std::fabs(u <= 0.5 ? c.cdf - u : (1.0 - u) - c.sf);
  if (gap <= 1e-9 * std::min({u, 1.0 - u, 1e-3})) return Check::PROBABILITY;
  return gap <= 1e-9 * x * c.density ? Check::STEP : Check::FAILED;
}

struct Tally {
  std::vector<double> ms;
  int slow = 0, byStep = 0, failed = 0;
  double worst = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  bool context = false, listSlow = false;
  double listMs = SLOW_MS;
  int points = 8;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--context") == 0) context = true;
    if (std::strcmp(argv[i], "--slow") == 0) listSlow = true;
    if (std::strcmp(argv[i], "--slow-ms") == 0 && i + 1 < argc) listSlow = true, listMs = std::atof(argv[++i]);
    if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc) points = std::max(2, std::atoi(argv[++i]));
  }
  std::vector<double> powers = {2.000001, 2.00001, 2.00003, 2.0001, 2.0002, 2.0003, 2.0005, 2.0007, 2.001};
  if (context) powers = {2.0015, 2.002, 2.003, 2.005, 2.007, 2.01};
  const double uniforms[] = {1e-10, 1e-6, 1e-3, 0.05, 0.25, 0.5, 0.75, 0.95, 1 - 1e-3, 1 - 1e-6, 1 - 1e-10};
  std::vector<double> all;
  int allSlow = 0, allByStep = 0, allFailed = 0;
  std::printf("%-10s %6s %10s %10s %6s %6s %6s\n", "p", "draws", "median ms", "max ms", ">20ms", "step", "failed");
  for (double p : powers) {
    Tally t;
    for (int a = 0; a < points; ++a) {
      const double mu = 1e-3 * std::pow(1e7, a / (points - 1.0));
      for (int b = 0; b < points; ++b) {
        const double phi = 1e-3 * std::pow(1e7, b / (points - 1.0));
        for (double u : uniforms) {
          TweedieDist d = tweedie_record(p, mu, phi, 0.0, TWEEDIE_LOWER_QUANTILE);
          d.density = u;
          const double start = cpu_ms();
          const int status = tweedie_dist_eval(&d);
          const double ms = cpu_ms() - start;
          const Check check = status == 0 && d.lowerQuantile >= 0.0 ? verified(p, mu, phi, u, d.lowerQuantile)
                                                                     : Check::FAILED;
          const bool ok = check != Check::FAILED;
          t.byStep += check == Check::STEP;
          t.ms.push_back(ms);
          t.worst = std::max(t.worst, ms);
          t.slow += ms > SLOW_MS;
          t.failed += !ok;
          if ((listSlow && ms > listMs) || !ok) {
            std::printf("  %s p %.9g mu %.6g phi %.6g U %.12g: %.1f ms, status %d, x %.17g\n", ok ? "slow" : "FAILED", p,
                        mu, phi, u, ms, status, d.lowerQuantile);
          }
        }
      }
    }
    all.insert(all.end(), t.ms.begin(), t.ms.end());
    allSlow += t.slow;
    allByStep += t.byStep;
    allFailed += t.failed;
    std::sort(t.ms.begin(), t.ms.end());
    std::printf("%-10.7g %6zu %10.2f %10.1f %6d %6d %6d\n", p, t.ms.size(), t.ms[t.ms.size() / 2], t.worst, t.slow,
                t.byStep, t.failed);
  }
  std::sort(all.begin(), all.end());
  std::printf("%-10s %6zu %10.2f %10.1f %6d %6d %6d\n", "all", all.size(), all[all.size() / 2], all.back(), allSlow,
              allByStep, allFailed);
  return allFailed == 0 ? 0 : 1;
}
