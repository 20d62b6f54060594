// A scan of TWEEDIE draws by inversion above p = 2, each of a new law (as a
// model with a mean per observation draws them): seeded laws with p
// log-uniform within bands of (2.001, 1e4], mu and phi log-uniform in
// [1e-3, 1e4], and uniforms spread evenly over (0, 1) with one draw in four
// deep in a tail (1 - U or U log-uniform in [1e-12, 1e-3]). Each draw is one
// lower quantile by tweedie_dist_eval, timed in CPU time; per band it reports
// the median, the 90% point and the largest time, the failed draws, the
// work units spent (densities and other points of the integrals), and the
// answers outside the quantiles' tolerance: every answer x is checked by a
// fresh evaluation of the distribution function at x, |F(x) - U| <=
// 1e-9 min(U, 1 - U, 1e-3) on the smaller tail, or a bracket of relative
// width 1e-9 (or a few ulps) about x across which F passes U (where the
// density is so steep that the double x cannot resolve the tolerance). An answer beyond the
// evaluator's largest argument is checked by the far upper tail's integral
// from x; an answer of 0 by F at the smallest normal double reaching U.
//
//   bench_tweedie_scan [DRAWS_PER_BAND [SEED [--list]]]
//   bench_tweedie_scan --one P MU PHI U [REPEATS]
//   bench_tweedie_scan --check P MU PHI U X...
//
// --list prints every draw (band, p, mu, phi, U, x, status, microseconds,
// work units, check) for profiling the slow ones; --one repeats one draw
// (for a profiler) and prints it once; --check checks given answers X of
// the law at U (as those of a golden file before and after a change).
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "distributions/tweedie/density_integrals.h"
#include "distributions/tweedie/law.h"
#include "distributions/tweedie/driver.h"
#include "numeric/constants.h"
#include "tests/tweedie/records.h"

namespace {

struct Band {
  const char* name;
  double lo, hi;  // p log-uniform in [lo, hi]
};

// Within 1e-3 of p = 2 the draws are another matter (the polynomial in p
// serves their densities), left out here.
constexpr Band BANDS[] = {{"2.001-2.1", 2.001, 2.1}, {"2.1-4", 2.1, 4.0},     {"4-10", 4.0, 10.0},
                          {"10-100", 10.0, 100.0},   {"100-1e3", 100.0, 1e3}, {"1e3-1e4", 1e3, 1e4}};

uint64_t state = 0;
uint64_t next_word() {
  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
double uniform01() { return (static_cast<double>(next_word() >> 11) + 0.5) * 0x1p-53; }
double log_uniform(double lo, double hi) { return std::exp(std::log(lo) + uniform01() * (std::log(hi) - std::log(lo))); }

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The smaller tail's probability at x of the law: the lower tail when
// lowerSide, else the upper one; false when no evaluation gives it.
bool tail_at(double p, double mu, double phi, double x, bool lowerSide, double* out) {
  TweedieDist c = tweedie_record(p, mu, phi, x, TWEEDIE_CDF | TWEEDIE_SF);
  if (tweedie_dist_eval(&c) == 0) {
    *out = lowerSide ? c.cdf : c.sf;
    return true;
  }
  // Beyond the evaluator's largest argument: the upper tail integrated from x.
  TweedieDist d = tweedie_prepared(p, mu, phi, x, TWEEDIE_DENSITY);
  int64_t work = int64_t{1} << 24;
  d.workLeft = &work;
  double logTail = 0.0, logAtX = 0.0;
  const TweedieLaw law = tweedie_law(&d);
  if (!tweedie_far_upper_tail(&law, x, 1e-3, &logTail, &logAtX)) return false;
  const double sf = std::exp(logTail);
  *out = lowerSide ? 1.0 - sf : sf;
  return true;
}

enum Check { PASSED, BRACKETED, OUTSIDE, UNCHECKED };
const char* const CHECK_NAMES[] = {"ok", "bracket", "OUTSIDE", "unchecked"};

Check check(double p, double mu, double phi, double u, double x) {
  const bool lowerSide = u <= 0.5;
  const double target = lowerSide ? u : 1.0 - u;
  const double tol = 1e-9 * std::min({u, 1.0 - u, 1e-3});
  double t = 0.0;
  if (x == 0.0) {
    if (!tail_at(p, mu, phi, DBL_MIN_NORMAL, lowerSide, &t)) return UNCHECKED;
    return (lowerSide ? t >= target - tol : t <= target + tol) ? PASSED : OUTSIDE;
  }
  if (!tail_at(p, mu, phi, x, lowerSide, &t)) return UNCHECKED;
  if (std::fabs(t - target) <= tol) return PASSED;
  // F rises in x: on the lower side the tail rises, on the upper it falls.
  // The bracket's relative half-width: a few ulps (a law so narrow that F
  // moves by more than the tolerance from one double to the next), then 1e-9.
  bool evaluated = false;
  for (const double w : {4.0 * DBL_EPS, 1e-9}) {
    double below = 0.0, above = 0.0;
    if (!tail_at(p, mu, phi, x * (1.0 - w), lowerSide, &below) ||
        !tail_at(p, mu, phi, x * (1.0 + w), lowerSide, &above))
      continue;
    evaluated = true;
    const bool across = lowerSide ? below <= target + tol && above >= target - tol
                                  : below >= target - tol && above <= target + tol;
    if (across) return BRACKETED;
  }
  return evaluated ? OUTSIDE : UNCHECKED;
}

double quantile_of(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 6 && std::strcmp(argv[1], "--check") == 0) {
    const double p = std::atof(argv[2]), mu = std::atof(argv[3]), phi = std::atof(argv[4]), u = std::atof(argv[5]);
    int outside = 0;
    for (int i = 6; i < argc; ++i) {
      const double x = std::strtod(argv[i], nullptr);
      const Check c = check(p, mu, phi, u, x);
      outside += c == OUTSIDE;
      std::printf("x=%.17g %s\n", x, CHECK_NAMES[c]);
    }
    return outside == 0 ? 0 : 1;
  }
  if (argc > 5 && std::strcmp(argv[1], "--one") == 0) {
    const double p = std::atof(argv[2]), mu = std::atof(argv[3]), phi = std::atof(argv[4]), u = std::atof(argv[5]);
    const int32_t repeats = argc > 6 ? std::atoi(argv[6]) : 1;
    TweedieDist d{};
    int64_t work = 0;
    const double t0 = cpu_seconds();
    for (int32_t i = 0; i < repeats; ++i) {
      d = tweedie_record(p, mu, phi, 0.0, TWEEDIE_LOWER_QUANTILE);
      d.density = u;
      work = int64_t{1} << 22;
      d.workLeft = &work;
      tweedie_dist_eval(&d);
      d.workLeft = nullptr;
    }
    const double us = 1e6 * (cpu_seconds() - t0) / repeats;
    const int status = tweedie_dist_eval(&d);
    std::printf("x=%.17g status=%d us=%.1f work=%" PRId64 " %s\n", d.lowerQuantile, status, us,
                (int64_t{1} << 22) - work, status != 0 ? "FAILED" : CHECK_NAMES[check(p, mu, phi, u, d.lowerQuantile)]);
    return 0;
  }
  const int32_t draws = argc > 1 ? std::atoi(argv[1]) : 200;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 20261217;
  const bool list = argc > 3 && std::strcmp(argv[3], "--list") == 0;
  state = seed;
  std::printf("TWEEDIE draws of a new law each, %d per band, seed %" PRIu64 "; CPU microseconds per draw\n", draws,
              seed);
  std::printf("%-10s %6s %9s %9s %9s %7s %9s %7s %7s %9s\n", "p band", "draws", "median", "90%", "max", "failed",
              "work med", "outside", "bracket", "unchecked");
  int64_t totalOutside = 0, totalFailed = 0;
  for (const Band& b : BANDS) {
    std::vector<double> times, works;
    int32_t failed = 0, outside = 0, bracketed = 0, unchecked = 0;
    double worst = 0.0, worstP = 0.0, worstMu = 0.0, worstPhi = 0.0, worstU = 0.0;
    for (int32_t i = 0; i < draws; ++i) {
      const double p = log_uniform(b.lo, b.hi);
      const double mu = log_uniform(1e-3, 1e4), phi = log_uniform(1e-3, 1e4);
      double u = (i + uniform01()) / draws;
      if (i % 4 == 3) {
        const double tail = log_uniform(1e-12, 1e-3);
        u = i % 8 == 3 ? tail : 1.0 - tail;
      }
      TweedieDist d = tweedie_record(p, mu, phi, 0.0, TWEEDIE_LOWER_QUANTILE);
      d.density = u;
      int64_t work = int64_t{1} << 22;
      d.workLeft = &work;
      const double t0 = cpu_seconds();
      const int status = tweedie_dist_eval(&d);
      const double us = 1e6 * (cpu_seconds() - t0);
      const double spent = static_cast<double>((int64_t{1} << 22) - work);
      times.push_back(us);
      works.push_back(spent);
      if (us > worst) {
        worst = us;
        worstP = p;
        worstMu = mu;
        worstPhi = phi;
        worstU = u;
      }
      Check c = UNCHECKED;
      if (status != 0) {
        ++failed;
      } else {
        c = check(p, mu, phi, u, d.lowerQuantile);
        outside += c == OUTSIDE;
        bracketed += c == BRACKETED;
        unchecked += c == UNCHECKED;
      }
      if (list || c == OUTSIDE || status != 0)
        std::printf("  %s p=%.17g mu=%.17g phi=%.17g u=%.17g x=%.17g status=%d us=%.1f work=%.0f %s\n", b.name, p, mu,
                    phi, u, d.lowerQuantile, status, us, spent, status != 0 ? "FAILED" : CHECK_NAMES[c]);
    }
    std::printf("%-10s %6d %9.1f %9.1f %9.1f %7d %9.0f %7d %7d %9d\n", b.name, draws, quantile_of(times, 0.5),
                quantile_of(times, 0.9), worst, failed, quantile_of(works, 0.5), outside, bracketed, unchecked);
    std::printf("           slowest: TWEEDIE(%.6g, %.6g, %.6g) at U = %.10g\n", worstP, worstMu, worstPhi, worstU);
    totalOutside += outside;
    totalFailed += failed;
  }
  std::printf("failed %" PRId64 ", outside the tolerance %" PRId64 "\n", totalFailed, totalOutside);
  return totalOutside == 0 ? 0 : 1;
}
