#include "numeric/trapezoid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/missing.h"
#include "tools/oracles/special_reference.inc"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Fn = double (*)(double);

// Linear-scale integrand: user is the function; every abscissa is recorded.
struct Plain {
  Fn f;
  std::vector<double> xs;
};

int plain_cb(double x, void* user, double* value) {
  auto* p = static_cast<Plain*>(user);
  p->xs.push_back(x);
  *value = p->f(x);
  return 0;
}

TrapezoidIntegral make(uint32_t mode, Plain* p, double start, double step) {
  TrapezoidIntegral t{};
  t.mode = mode;
  t.relTol = 1e-13;
  t.start = start;
  t.initialStep = step;
  t.maxHalvings = 20;
  t.integrand = plain_cb;
  t.user = p;
  return t;
}

struct LinearCase {
  const char* name;
  uint32_t mode;
  double lower, upper, start, step;
  Fn f;
  double expected;
};

TEST(Trapezoid, LinearIntegrals) {
  const LinearCase cases[] = {
      {"gauss on the line", INTEGRAL_REAL_LINE, 0, 0, 0.3, 0.5, [](double x) { return std::exp(-x * x / 2); },
       2.5066282746310002},
      {"sech^2 on the line", INTEGRAL_REAL_LINE, 0, 0, -1.0, 1.0,
       [](double x) { return 1 / (std::cosh(x) * std::cosh(x)); }, 2.0},
      {"e^-x from 2", INTEGRAL_HALF_LINE, 2.0, 0, 3.0, 0.5, [](double x) { return std::exp(-x); },
       0.1353352832366127},
      {"x^-2 from 1", INTEGRAL_HALF_LINE, 1.0, 0, 0.5, 0.5, [](double x) { return 1 / (x * x); }, 1.0},
      {"1/(1+x^2) from 0", INTEGRAL_HALF_LINE, 0.0, 0, 1.0, 0.7, [](double x) { return 1 / (1 + x * x); },
       1.5707963267948966},
      {"sqrt on [0, 1]", INTEGRAL_INTERVAL, 0.0, 1.0, 0.5, 0.5, [](double x) { return std::sqrt(x); },
       0.6666666666666666},
      {"x^-1/2 on [0, 1]", INTEGRAL_INTERVAL, 0.0, 1.0, 0.25, 0.5, [](double x) { return 1 / std::sqrt(x); },
       2.0},
      {"sin on [0, pi]", INTEGRAL_INTERVAL, 0.0, 3.141592653589793, 1.0, 1.0, [](double x) { return std::sin(x); },
       2.0},
      {"e^x on [-3, 5]", INTEGRAL_INTERVAL, -3.0, 5.0, 4.0, 0.25, [](double x) { return std::exp(x); },
       148.36337203420874},
  };
  for (const auto& c : cases) {
    Plain p{c.f, {}};
    TrapezoidIntegral t = make(c.mode, &p, c.start, c.step);
    t.lower = c.lower;
    t.upper = c.upper;
    double result = 0;
    ASSERT_EQ(trapezoid_integrate(&t, &result), 0) << c.name;
    EXPECT_NEAR(result, c.expected, 1e-12 * std::fabs(c.expected)) << c.name;
    EXPECT_GT(t.halvings, 0) << c.name;
    EXPECT_LT(t.relChange, std::sqrt(1e-13)) << c.name;
    // Each halving evaluates only the new midpoints: the points are all distinct.
    std::vector<double> xs = p.xs;
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(std::adjacent_find(xs.begin(), xs.end()), xs.end()) << c.name;
    if (c.mode != INTEGRAL_REAL_LINE) {
      for (double x : p.xs) EXPECT_TRUE(x > c.lower && (c.mode == INTEGRAL_HALF_LINE || x < c.upper)) << c.name;
    }
  }
}

// The gamma integrand on the log scale: v = (s - 1) ln x - x, the exponent raised to
// trunc(v) whenever v exceeds it.
struct GammaUser {
  TrapezoidIntegral* t;
  double shapeM1;
  int raises;
};

int gamma_cb(double x, void* user, double* value) {
  auto* g = static_cast<GammaUser*>(user);
  const double v = g->shapeM1 * std::log(x) - x;
  if (v > g->t->exponent) {
    if (std::fabs(v) > 2147483647.0) return 1;
    g->t->exponent = static_cast<int32_t>(std::trunc(v));
    ++g->raises;
  }
  *value = std::exp(v - g->t->exponent);
  return 0;
}

TEST(Trapezoid, LogScaleUpperGamma) {
  for (const auto& r : kUpperGammaLogRef) {
    const double s = r[0], x = r[1];
    TrapezoidIntegral t{};
    GammaUser g{&t, s - 1, 0};
    t.relTol = 1e-13;
    t.mode = INTEGRAL_HALF_LINE;
    t.convergenceTest = 1;
    t.maxHalvings = 30;
    t.lower = x;
    t.initialStep = 1 / std::max(1.0, std::log(s));
    t.logBase = 2.718281828459045;
    t.start = x > std::max(s - 1, 0.0) ? x * (1 + 1 / s) : std::max(s - 1, 0.0);
    t.logScale = 1;
    t.sumExponent = t.exponent = INTEGRAL_NO_EXPONENT;
    t.failOnBadPoint = 1;
    t.acceptTinyLog = 1;
    t.user = &g;
    t.integrand = gamma_cb;
    double result = 0;
    ASSERT_EQ(trapezoid_integrate(&t, &result), 0) << s << " " << x;
    EXPECT_NEAR(std::log(result) + t.exponent, r[2], 1e-12 * std::max(1.0, std::fabs(r[2]))) << s << " " << x;
    EXPECT_EQ(t.sumExponent, t.exponent);
    // The big shapes start below the mode, so the exponent rises during the forward sweep.
    if (s >= 500 && x < s) {
      EXPECT_GT(g.raises, 1) << s << " " << x;
    }
  }
}

// In the middle of a sweep the exponent jumps from 0 to 10: the sums collected so
// far are multiplied by e^-10 before the new value is added.
struct Jump {
  TrapezoidIntegral* t;
};
int jump_cb(double x, void* user, double* value) {
  auto* j = static_cast<Jump*>(user);
  // f(x) = e^-|x| times e^10 for x > 1: log value l = -|x| (+10).
  const double l = -std::fabs(x) + (x > 1 ? 10.0 : 0.0);
  if (l > j->t->exponent) j->t->exponent = static_cast<int32_t>(std::trunc(l));
  *value = std::exp(l - j->t->exponent);
  return 0;
}

TEST(Trapezoid, RescaleWhenTheExponentRises) {
  TrapezoidIntegral t{};
  Jump j{&t};
  t.relTol = 1e-8;
  t.mode = INTEGRAL_REAL_LINE;
  t.start = 0.25;
  t.initialStep = 0.125;
  t.maxHalvings = 20;
  t.logScale = 1;
  t.logBase = 2.718281828459045;
  t.sumExponent = t.exponent = INTEGRAL_NO_EXPONENT;
  t.integrand = jump_cb;
  t.user = &j;
  double result = 0;
  ASSERT_EQ(trapezoid_integrate(&t, &result), 0);
  // The largest log value met is just below 9 (x just above 1).
  EXPECT_EQ(t.exponent, 8);
  EXPECT_EQ(t.sumExponent, 8);
  // Integral of e^-|x| is 2; the part above 1 (e^-1) is scaled by e^10. The kink
  // at 0 and the jump at 1 leave the trapezoid rule first order.
  const double exact = 2 - std::exp(-1.0) + std::exp(9.0);
  EXPECT_NEAR(result * std::exp(8.0), exact, 1e-3 * exact);
}

int zero_cb(double, void*, double* value) {
  *value = 0;
  return 0;
}
int failing_cb(double x, void*, double* value) {
  *value = std::exp(-x * x);
  return x > 1.0 ? 9 : 0;
}
int nan_away_cb(double x, void*, double* value) {
  *value = x > 2.0 ? NaN : std::exp(-x * x);
  return 0;
}
int missing_centre_cb(double x, void*, double* value) {
  *value = x == 0.0 ? MISSING_VALUE : 1.0;
  return 0;
}
int gauss_cb(double x, void*, double* value) {
  *value = std::exp(-x * x);
  return 0;
}
// Grows toward the upper end: the term before x reaches b in floating point still matters.
int blowup_cb(double x, void*, double* value) {
  *value = std::pow(1.0 - x, -0.95);
  return 0;
}

struct FailCase {
  const char* name;
  IntegrandFn f;
  uint32_t mode;
  double relTol, start, step;
  int32_t maxHalvings, termCap;
  uint32_t convergenceTest;
  uint32_t failOnBadPoint;
};

TEST(Trapezoid, FailureStatuses) {
  const FailCase cases[] = {
      {"centre value 0", zero_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.5, 10, 0, 0, 0},
      {"missing centre", missing_centre_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.5, 10, 0, 0, 0},
      {"integrand failure", failing_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.5, 10, 0, 0, 0},
      {"NaN away from the centre", nan_away_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.5, 10, 0, 0, 0},
      {"no halvings", gauss_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.5, 0, 0, 0, 0},
      {"test 2 never converges", gauss_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.5, 12, 0, 2, 0},
      {"point cap", gauss_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.5, 40, 0, 2, 0},
      {"skipped point that matters", blowup_cb, INTEGRAL_INTERVAL, 1e-12, 0.5, 0.5, 10, 0, 0, 1},
      {"zero step", gauss_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, 0.0, 10, 0, 0, 0},
      {"NaN step", gauss_cb, INTEGRAL_REAL_LINE, 1e-12, 0.0, NaN, 10, 0, 0, 0},
      {"zero tolerance", gauss_cb, INTEGRAL_REAL_LINE, 0.0, 0.0, 0.5, 10, 0, 0, 0},
      {"unknown mode", gauss_cb, 4, 1e-12, 0.0, 0.5, 10, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TrapezoidIntegral t{};
    t.mode = c.mode;
    t.lower = 0.0;
    t.upper = 1.0;
    t.relTol = c.relTol;
    t.start = c.start;
    t.initialStep = c.step;
    t.maxHalvings = c.maxHalvings;
    t.termCap = c.termCap;
    t.convergenceTest = c.convergenceTest;
    t.failOnBadPoint = c.failOnBadPoint;
    t.integrand = c.f;
    double result = 12345.0;
    EXPECT_EQ(trapezoid_integrate(&t, &result), 1) << c.name;
    EXPECT_EQ(result, 12345.0) << c.name;
  }
}

TEST(Trapezoid, PointCapCountsCumulatively) {
  TrapezoidIntegral t{};
  t.mode = INTEGRAL_REAL_LINE;
  t.relTol = 1e-12;
  t.convergenceTest = 2;  // never met: the halvings go on until the cap stops them
  t.initialStep = 0.5;
  t.maxHalvings = 40;
  t.integrand = gauss_cb;
  double result;
  ASSERT_EQ(trapezoid_integrate(&t, &result), 1);
  // The first sweep takes n points per direction, each halving adds 2^k n more;
  // the cap of 32767 is exceeded after 3 n (1 + 2 + 4 + ...) grows past it.
  EXPECT_GT(t.fwdTerms, 32767);
  EXPECT_LT(t.halvings, 40);
  TrapezoidIntegral big = t;
  big = TrapezoidIntegral{};
  big.mode = INTEGRAL_REAL_LINE;
  big.relTol = 1e-12;
  big.convergenceTest = 2;
  big.initialStep = 0.5;
  big.maxHalvings = 40;
  big.termCap = 1000000;
  big.integrand = gauss_cb;
  ASSERT_EQ(trapezoid_integrate(&big, &result), 1);
  EXPECT_GT(big.halvings, t.halvings);
  EXPECT_GT(big.fwdTerms, 1000000);
}

// Counts are known before a halving: one whose counts are beyond the cap
// fails before it evaluates its midpoints, so the failure costs exactly the
// points of the halvings before it, as running out of halvings there would.
TEST(Trapezoid, PointCapFailsBeforeTheHalvingsPoints) {
  static int64_t calls = 0;
  static auto counted = [](double x, void*, double* value) {
    ++calls;
    *value = std::exp(-x * x);
    return 0;
  };
  auto run = [](int32_t maxHalvings, int32_t termCap, TrapezoidIntegral* t) {
    *t = TrapezoidIntegral{};
    t->mode = INTEGRAL_REAL_LINE;
    t->relTol = 1e-12;
    t->convergenceTest = 2;  // never met
    t->initialStep = 0.5;
    t->maxHalvings = maxHalvings;
    t->termCap = termCap;
    t->integrand = +counted;
    calls = 0;
    double result;
    EXPECT_EQ(trapezoid_integrate(t, &result), 1);
    return calls;
  };
  TrapezoidIntegral capped, exhausted;
  const int64_t cappedCalls = run(40, 0, &capped);
  ASSERT_LT(capped.halvings, 40);
  const int64_t exhaustedCalls = run(capped.halvings, 1 << 30, &exhausted);
  EXPECT_EQ(exhausted.halvings, capped.halvings);
  EXPECT_EQ(cappedCalls, exhaustedCalls);
}

TEST(Trapezoid, HalfLineCentreAtOrBelowTheStart) {
  for (double start : {0.0, -5.0, 2.0, NaN}) {
    Plain p{[](double x) { return std::exp(-(x - 2)); }, {}};
    TrapezoidIntegral t = make(INTEGRAL_HALF_LINE, &p, start, 0.5);
    t.lower = 2.0;
    double result;
    ASSERT_EQ(trapezoid_integrate(&t, &result), 0) << start;
    EXPECT_EQ(t.start, 0.5) << start;  // t0 = h
    EXPECT_EQ(p.xs.front(), 2.5) << start;
    EXPECT_NEAR(result, 1.0, 1e-12) << start;
  }
}

TEST(Trapezoid, IntervalCentre) {
  struct Row {
    double start, t0;
  } rows[] = {{0.25, 1.0 / 3}, {0.75, 3.0}, {1.0, 1.0}, {1.0 - 1e-9, 1.0}, {2.0, 1.0}, {0.0, 1.0}, {-1.0, 1.0}};
  for (const auto& r : rows) {
    Plain p{[](double x) { return x * x; }, {}};
    TrapezoidIntegral t = make(INTEGRAL_INTERVAL, &p, r.start, 0.5);
    t.lower = 0.0;
    t.upper = 1.0;
    double result;
    ASSERT_EQ(trapezoid_integrate(&t, &result), 0) << r.start;
    EXPECT_DOUBLE_EQ(t.start, r.t0) << r.start;
    EXPECT_NEAR(result, 1.0 / 3, 1e-13) << r.start;
  }
}

// Weighted terms that level off at 1e-16 toward x = a: the backward sweep's stopping
// rule (three terms below eps/3 of the sum) never fires, and the sweep reaches
// x = a in floating point. The term before that point is below eps of the total,
// so the point counts as 0 and the integration goes on.
int plateau_cb(double x, void*, double* value) {
  *value = (1e-16 / (x - 1.0) + std::exp(-1.0)) * std::exp(1.0 - x);
  return 0;
}

TEST(Trapezoid, SkippedPointThatDoesNotMatter) {
  TrapezoidIntegral t{};
  t.mode = INTEGRAL_HALF_LINE;
  t.lower = 1.0;
  t.relTol = 1e-15;
  t.start = 2.0;
  t.initialStep = 0.5;
  t.maxHalvings = 10;
  t.failOnBadPoint = 1;
  t.integrand = plateau_cb;
  double result;
  ASSERT_EQ(trapezoid_integrate(&t, &result), 0);
  EXPECT_EQ(t.badPoint, 1);
  EXPECT_EQ(t.badX, 1.0);
  EXPECT_LE(std::fabs(t.badValue), 1e-15 * std::fabs(t.currentTotal));
  EXPECT_NEAR(result, std::exp(-1.0), 1e-13);
}

TEST(Trapezoid, SkippedPointThatMatters) {
  TrapezoidIntegral t{};
  t.mode = INTEGRAL_INTERVAL;
  t.upper = 1.0;
  t.relTol = 1e-12;
  t.start = 0.5;
  t.initialStep = 0.5;
  t.maxHalvings = 10;
  t.integrand = blowup_cb;
  t.failOnBadPoint = 1;
  double result;
  ASSERT_EQ(trapezoid_integrate(&t, &result), 1);
  EXPECT_EQ(t.badPoint, 1);
  EXPECT_EQ(t.badX, 1.0);
  EXPECT_GT(std::fabs(t.badValue), 1e-12 * std::fabs(t.currentTotal));
  // Without failOnBadPoint the point counts as 0 and the integration goes on.
  TrapezoidIntegral lenient = TrapezoidIntegral{};
  lenient.mode = INTEGRAL_INTERVAL;
  lenient.upper = 1.0;
  lenient.relTol = 1e-12;
  lenient.start = 0.5;
  lenient.initialStep = 0.5;
  lenient.maxHalvings = 10;
  lenient.integrand = blowup_cb;
  trapezoid_integrate(&lenient, &result);
  EXPECT_EQ(lenient.badPoint, 1);
}

TEST(Trapezoid, ContinueRepeatsTheFirstSum) {
  TrapezoidIntegral first{};
  first.mode = INTEGRAL_HALF_LINE;
  first.lower = 1.0;
  first.relTol = 1e-12;
  first.start = 2.0;
  first.initialStep = 0.5;
  first.maxHalvings = 0;  // stops after the first sum, which stays in estimate
  first.integrand = [](double x, void*, double* v) {
    *v = std::exp(-x);
    return 0;
  };
  double result;
  ASSERT_EQ(trapezoid_integrate(&first, &result), 1);
  TrapezoidIntegral again{};
  again.mode = INTEGRAL_HALF_LINE;
  again.lower = 1.0;
  again.relTol = 1e-12;
  again.termTol = first.termTol;
  again.start = 2.0;
  again.initialStep = 0.5;
  again.halfStep = 0.5;
  again.backTerms = again.fwdTerms = 10000;
  again.integrand = first.integrand;
  ASSERT_EQ(trapezoid_integrate_continue(1, &again), 0);
  EXPECT_EQ(again.estimate, first.estimate);
  EXPECT_EQ(again.fwdTerms, first.fwdTerms);
  EXPECT_EQ(again.backTerms, first.backTerms);
  // fresh 0: start already holds the centre; the sweeps take exactly the stored counts + 1.
  again.halfStep = 0.25;
  ASSERT_EQ(trapezoid_integrate_continue(0, &again), 0);
  EXPECT_EQ(again.start, 1.0);
  EXPECT_NEAR(again.estimate, std::exp(-1.0), 1e-3);
}

}  // namespace
