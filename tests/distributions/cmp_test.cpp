#include "distributions/cmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/missing.h"
#include "tests/distributions/tail_quantiles_reference.h"
#include "tools/oracles/cmp_reference.inc"

namespace {

constexpr double kTinyLambda = 2.225073858507202e-308;
constexpr double kNuZero = 2.2250738585072018e-307;

CmpDist make(uint32_t mode, double lambda, double nu) {
  CmpDist d;
  std::memset(&d, 0, sizeof d);
  d.mode = mode;
  d.lambda = lambda;
  d.nu = nu;
  d.relTol = 1e-15;
  return d;
}

double mixed_error(double got, double want) {
  return std::fabs(got - want) / std::max(1.0, std::fabs(want));
}

double norm_tolerance(double, double) { return 1e-12; }

TEST(CmpNormalizer, AgainstSeriesSums) {
  for (const auto& r : kCmpNormRef) {
    CmpDist d = make(CMP_LOG_PMF, r[0], r[1]);
    ASSERT_EQ(cmp_dist_eval(&d), 0) << r[0] << ", " << r[1];
    const double tol = norm_tolerance(r[0], r[1]);
    EXPECT_LE(mixed_error(d.logZ, r[2]), tol) << "ln Z at " << r[0] << ", " << r[1];
    EXPECT_LE(std::fabs(d.mean - r[3]) / r[3], tol * 10) << "mean at " << r[0] << ", " << r[1];
    EXPECT_LE(std::fabs(d.variance - r[4]) / r[4], tol * 10) << "variance at " << r[0] << ", " << r[1];
  }
}

TEST(CmpDist, MassAndTailsAgainstSeriesSums) {
  for (const auto& r : kCmpPointRef) {
    const double tol = norm_tolerance(r[0], r[1]);
    CmpDist d = make(CMP_LOG_PMF, r[0], r[1]);
    d.x = r[2];
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    EXPECT_LE(mixed_error(d.logPmf, r[3]), tol) << "pmf at " << r[0] << ", " << r[1] << ", x " << r[2];
    d = make(CMP_LOG_CDF_SF, r[0], r[1]);
    d.x = r[2];
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    EXPECT_LE(mixed_error(d.logCdf, r[4]), tol * 100) << "cdf at " << r[0] << ", " << r[1] << ", x " << r[2];
    EXPECT_LE(mixed_error(d.logSf, r[5]), tol * 100) << "sf at " << r[0] << ", " << r[1] << ", x " << r[2];
  }
}

TEST(CmpDist, QuantilesAgainstSeriesSums) {
  for (const auto& r : kCmpQuantileRef) {
    CmpDist d = make(CMP_LOWER_QUANTILE, r[0], r[1]);
    d.p = r[2];
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    const double slack = 0.0;
    EXPECT_NEAR(d.lowerQuantile, r[3], slack) << "lower at " << r[0] << ", " << r[1] << ", p " << r[2];
    d = make(CMP_UPPER_QUANTILE, r[0], r[1]);
    d.q = r[2];
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    EXPECT_NEAR(d.upperQuantile, r[4], slack) << "upper at " << r[0] << ", " << r[1] << ", q " << r[2];
  }
}

double log_cdf(double lambda, double nu, double x) {
  CmpDist d = make(CMP_LOG_CDF_SF, lambda, nu);
  d.x = x;
  EXPECT_EQ(cmp_dist_eval(&d), 0);
  return d.logCdf;
}

// The lower quantile m is the first point whose distribution function reaches p.
TEST(CmpDist, LowerQuantileBracketsTheDistributionFunction) {
  const double params[][2] = {{3.0, 1.0}, {0.7, 0.2}, {40.0, 1.3}, {0.99, 0.05}, {200.0, 0.6}};
  for (const auto& pr : params) {
    for (double p = 0.013; p < 1.0; p += 0.0917) {
      CmpDist d = make(CMP_LOWER_QUANTILE, pr[0], pr[1]);
      d.p = p;
      ASSERT_EQ(cmp_dist_eval(&d), 0);
      const double m = d.lowerQuantile;
      EXPECT_GE(log_cdf(pr[0], pr[1], m), std::log(p)) << pr[0] << ", " << pr[1] << ", p " << p;
      if (m > 0) {
        EXPECT_LT(log_cdf(pr[0], pr[1], m - 1), std::log(p)) << pr[0] << ", " << pr[1] << ", p " << p;
      }
    }
  }
}

// The normaliser at hard points (centres of 20 to 1e100, heavy tails next to
// lambda = 1, spreads of millions) within 1e-12 of ln Z (relative beyond 1),
// mean and variance within 1e-10.
TEST(CmpNormalizer, HardPoints) {
  for (const auto& r : kCmpHardNormRef) {
    CmpDist d = make(CMP_LOG_PMF, r[0], r[1]);
    ASSERT_EQ(cmp_dist_eval(&d), 0) << r[0] << ", " << r[1];
    EXPECT_LE(mixed_error(d.logZ, r[2]), 1e-12) << "ln Z at " << r[0] << ", " << r[1];
    EXPECT_LE(std::fabs(d.mean - r[3]) / r[3], 1e-10) << "mean at " << r[0] << ", " << r[1];
    if (r[4] > 0.0) {
      EXPECT_LE(std::fabs(d.variance - r[4]) / r[4], 1e-9) << "variance at " << r[0] << ", " << r[1];
    }
  }
}

// Tails of 1e-15 and below keep their digits on the far side of the centre.
TEST(CmpDist, HardTails) {
  for (const auto& r : kCmpHardTailRef) {
    CmpDist d = make(CMP_LOG_CDF_SF, r[0], r[1]);
    d.x = r[2];
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    EXPECT_LE(std::fabs(d.logCdf - r[3]), 1e-11 * std::max(1.0, std::fabs(r[3])) + 1e-4 * std::fabs(r[3]))
        << "cdf at " << r[0] << ", " << r[1] << ", x " << r[2];
    EXPECT_LE(std::fabs(d.logSf - r[4]), 1e-11 * std::max(1.0, std::fabs(r[4])) + 1e-4 * std::fabs(r[4]))
        << "sf at " << r[0] << ", " << r[1] << ", x " << r[2];
  }
}

// Exact quantiles where the old normaliser put a spike at the centre, and
// upper quantiles at tiny q.
TEST(CmpDist, HardQuantiles) {
  for (const auto& r : kCmpHardQuantileRef) {
    CmpDist d = make(CMP_LOWER_QUANTILE, r[0], r[1]);
    d.p = r[2];
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    EXPECT_EQ(d.lowerQuantile, r[3]) << "lower at " << r[0] << ", " << r[1] << ", p " << r[2];
    d = make(CMP_UPPER_QUANTILE, r[0], r[1]);
    d.q = r[2];
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    EXPECT_EQ(d.upperQuantile, r[4]) << "upper at " << r[0] << ", " << r[1] << ", q " << r[2];
  }
}

// Wide laws far in their tails, where absolute log masses of size 4e10 moved
// the quantiles by a count: the exact quantiles (mpmath, written by
// tail_quantiles_reference.py).
TEST(CmpDist, WideLawsExactInTheirTails) {
  for (const TailQuantileCase& c : CMP_TAIL_CASES) {
    CmpDist d = make(CMP_LOWER_QUANTILE, c.a, c.b);
    d.p = c.p;
    ASSERT_EQ(cmp_dist_eval(&d), 0) << c.a << ", " << c.b << ", p " << c.p;
    EXPECT_EQ(d.lowerQuantile, c.quantile) << c.a << ", " << c.b << ", p " << c.p;
  }
  // A law too wide for the stream's term-by-term set-up (a standard
  // deviation of 6e5) still walks on masses relative to its centre.
  CmpInversion inv{};
  cmp_inversion_setup(&inv, 1.02, 0.001);
  EXPECT_EQ(inv.walk, 1);
  EXPECT_EQ(inv.relative, 1);
}

// The inversion a stream keeps gives the evaluator's lower quantile at every
// uniform, also at the ends where it hands over to the evaluator.
TEST(CmpInversion, AgreesWithTheEvaluator) {
  const double params[][2] = {{3.0, 1.5}, {1.062, 0.02}, {0.999, 0.005}, {0.99, 0.0}, {1000.0, 2.0}, {0.5, 1.0}};
  const double us[] = {1e-12, 2e-9, 1e-4, 0.013, 0.25, 0.5, 0.77, 0.9999, 1.0 - 2e-9, 1.0 - 1e-12};
  for (const auto& pr : params) {
    CmpInversion inv{};
    cmp_inversion_setup(&inv, pr[0], pr[1]);
    EXPECT_EQ(inv.walk, 1) << pr[0] << ", " << pr[1];
    for (double u : us) {
      double x = -1.0;
      ASSERT_EQ(cmp_inversion_quantile(&inv, u, &x), 0);
      CmpDist d = make(CMP_LOWER_QUANTILE, pr[0], pr[1]);
      d.p = u;
      ASSERT_EQ(cmp_dist_eval(&d), 0);
      EXPECT_EQ(x, d.lowerQuantile) << pr[0] << ", " << pr[1] << ", u " << u;
    }
  }
  // a law the evaluator refuses is refused draw by draw
  CmpInversion inv{};
  cmp_inversion_setup(&inv, 1.0, 0.0);
  EXPECT_EQ(inv.walk, 0);
  double x = 0.0;
  EXPECT_NE(cmp_inversion_quantile(&inv, 0.5, &x), 0);
}

TEST(CmpNormalizer, Branches) {
  // nu = 0 below lambda = 1: geometric sums
  CmpDist d = make(CMP_LOG_PMF, 0.5, 0.0);
  ASSERT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_NEAR(d.logZ, std::log(2.0), 1e-15);
  EXPECT_NEAR(d.mean, 1.0, 1e-15);
  EXPECT_NEAR(d.variance, 2.0, 1e-15);
  EXPECT_NEAR(d.dispersion, 2.0, 1e-15);

  // nu = 1 is Poisson with ln Z = lambda
  d = make(CMP_LOG_PMF, 1e6, 1.0);
  ASSERT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_NEAR(d.mean, 1e6, 1e-6);
  EXPECT_NEAR(d.variance, 1e6, 1e-6);
  EXPECT_LE(std::fabs(d.logZ - 1e6) / 1e6, 1e-10);
  EXPECT_NEAR(d.logMoments[0], 1e6, 1e-4);  // dZ/dlambda = e^lambda

  // the series counts its terms
  d = make(CMP_LOG_PMF, 2.0, 1.0);
  ASSERT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_GT(d.termCounts[0], 10u);
  EXPECT_LT(d.termCounts[0], 100u);
  EXPECT_NEAR(d.logMoments[0], 2.0, 1e-13);        // dZ/dlambda = e^2
  EXPECT_NEAR(d.logMoments[2], 2.0, 1e-13);        // d2Z/dlambda2 = e^2
  EXPECT_NEAR(d.dispersion, 1.0, 1e-12);
}

// A record filled with a marker shows which fields a call writes.
CmpDist marked(uint32_t mode, double lambda, double nu) {
  CmpDist d = make(mode, lambda, nu);
  d.logPmf = d.logCdf = d.logSf = d.logZ = d.mean = 7.0;
  return d;
}

TEST(CmpDist, EdgeCases) {
  struct Case {
    const char* what;
    uint32_t mode;
    double lambda, nu, x, p;
    int status;
    bool filled;  // the failure fill wrote missing values
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"lambda 0, nu 0: guard", CMP_LOG_PMF, 0.0, 0.0, 0.0, 0.0, 1, false},
      {"negative nu: guard", CMP_LOG_PMF, 3.0, -1.0, 0.0, 0.0, 1, false},
      {"negative lambda, nu < 1: guard", CMP_LOG_PMF, -1.0, 0.5, 0.0, 0.0, 1, false},
      {"negative lambda", CMP_LOG_PMF, -1.0, 2.0, 0.0, 0.0, 2, true},
      {"negative x", CMP_LOG_PMF, 2.0, 1.0, -1.0, 0.0, 2, true},
      {"negative x, tails", CMP_LOG_CDF_SF, 2.0, 1.0, -1.0, 0.0, 2, true},
      {"ln lambda / nu too large", CMP_LOG_PMF, 1e300, 1.5, 0.0, 0.0, 2, true},
      {"nu 0 from lambda 1 on", CMP_LOG_PMF, 1.0, 0.0, 0.0, 0.0, 1, false},
      {"nu 0 just below lambda 1", CMP_LOG_CDF_SF, 0.99999999999, 0.0, 0.0, 0.0, 1, false},
      {"NaN lambda", CMP_LOG_PMF, nan, 2.0, 0.0, 0.0, 2, true},
      {"NaN nu", CMP_LOG_CDF_SF, 2.0, nan, 0.0, 0.0, 2, true},
      {"NaN x", CMP_LOG_CDF_SF, 2.0, 1.0, nan, 0.0, 2, true},
      {"infinite lambda", CMP_LOG_PMF, inf, 2.0, 0.0, 0.0, 2, true},
      {"NaN p", CMP_LOWER_QUANTILE, 2.0, 1.0, 0.0, nan, 2, true},
  };
  for (const Case& c : cases) {
    CmpDist d = marked(c.mode, c.lambda, c.nu);
    d.x = c.x;
    d.p = d.q = c.p;
    EXPECT_EQ(cmp_dist_eval(&d), c.status) << c.what;
    if (c.filled) {
      EXPECT_TRUE(is_missing(d.logPmf) && is_missing(d.logZ) && is_missing(d.mean)) << c.what;
      EXPECT_TRUE(is_missing(d.logCdf) && is_missing(d.logSf)) << c.what;
      EXPECT_EQ(d.lastChanges[7], 1.0) << c.what;
    } else if (c.status == 1 && !(c.lambda >= 0.99999999999 && c.nu == 0.0)) {
      EXPECT_EQ(d.logPmf, 7.0) << c.what << ": nothing written";
      EXPECT_EQ(d.logZ, 7.0) << c.what << ": nothing written";
    }
  }
}

TEST(CmpDist, DivergingZ) {
  CmpDist d = marked(CMP_LOG_CDF_SF, 1.0, 0.0);
  EXPECT_EQ(cmp_dist_eval(&d), 1);
  EXPECT_TRUE(is_missing(d.logZ));
  EXPECT_TRUE(is_missing(d.mean));
  EXPECT_EQ(d.logPmf, 0.0);
  EXPECT_EQ(d.logCdf, 7.0);  // untouched
  d = marked(CMP_LOG_CDF_SF, 0.99999999995, 0.0);  // above the last grid point
  EXPECT_EQ(cmp_dist_eval(&d), 1);
  EXPECT_TRUE(is_missing(d.logZ));
  EXPECT_EQ(d.logCdf, 7.0);
}

TEST(CmpDist, LambdaZeroConcentratesAtZero) {
  CmpDist d = make(CMP_LOG_PMF, 0.0, 1.0);
  ASSERT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_EQ(d.lambda, kTinyLambda);
  EXPECT_NEAR(d.logPmf, 0.0, 1e-300);
  d = make(CMP_LOWER_QUANTILE, 0.0, 1.0);
  d.p = 0.999999;
  ASSERT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_EQ(d.lowerQuantile, 0.0);
}

TEST(CmpDist, QuantileEnds) {
  struct Case {
    uint32_t mode;
    double prob, lower, upper;
  };
  const Case cases[] = {
      {CMP_LOWER_QUANTILE, 1.0, MISSING_VALUE, 0.0},  {CMP_LOWER_QUANTILE, 2.0, MISSING_VALUE, 0.0},
      {CMP_LOWER_QUANTILE, 0.0, 0.0, MISSING_VALUE},  {CMP_LOWER_QUANTILE, -1.0, 0.0, MISSING_VALUE},
      {CMP_UPPER_QUANTILE, 0.0, 0.0, MISSING_VALUE},  {CMP_UPPER_QUANTILE, 1.0, MISSING_VALUE, 0.0},
  };
  for (const Case& c : cases) {
    CmpDist d = make(c.mode, 3.0, 1.0);
    d.p = d.q = c.prob;
    ASSERT_EQ(cmp_dist_eval(&d), 0);
    EXPECT_EQ(std::memcmp(&d.lowerQuantile, &c.lower, sizeof(double)), 0) << c.mode << " " << c.prob;
    EXPECT_EQ(std::memcmp(&d.upperQuantile, &c.upper, sizeof(double)), 0) << c.mode << " " << c.prob;
  }
  // a search range beyond the int range has no quantile (not a quantile of 0)
  CmpDist d = make(CMP_LOWER_QUANTILE, 1e10, 1.0);
  d.p = 0.5;
  EXPECT_NE(cmp_dist_eval(&d), 0);
  d = make(CMP_UPPER_QUANTILE, 1e6, 0.5);  // mean about 1e12
  d.q = 0.5;
  EXPECT_NE(cmp_dist_eval(&d), 0);
  // an unknown mode computes nothing
  d = marked(7, 3.0, 1.0);
  EXPECT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_EQ(d.logZ, 7.0);
}

// Sums that never meet their tolerance still end: relTol 0, huge points, huge spreads.
TEST(CmpDist, SumsAlwaysEnd) {
  CmpDist d = make(CMP_LOG_CDF_SF, 5.0, 1.0);
  d.relTol = 0.0;
  d.x = 3.0;
  EXPECT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_NEAR(std::exp(d.logCdf), 0.2650259152973616, 1e-12);  // scipy poisson.cdf(3, 5)
  d = make(CMP_LOG_CDF_SF, 5.0, 1.0);
  d.x = 1e300;
  EXPECT_EQ(cmp_dist_eval(&d), 0);
  d = make(CMP_LOG_CDF_SF, 1e150, 1.0);  // centre 1e150, x below it
  d.x = 1e149;
  d.relTol = 0.0;
  EXPECT_EQ(cmp_dist_eval(&d), 1);
  // geometric: P(X <= m) = 1 - lambda^(m + 1)
  d = make(CMP_LOWER_QUANTILE, 0.99, 0.0);
  d.p = 0.5;
  EXPECT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_EQ(d.lowerQuantile, std::ceil(std::log(0.5) / std::log(0.99)) - 1);
}

// Next to lambda = 1 with nu near 0 Z is finite but its terms decay over
// 1e16 and more: the normaliser answers by the integral form, and a
// quantile whose search range passes the int range fails (no quantile of 0).
TEST(CmpDist, HeavyTailsNextToLambdaOne) {
  struct Case {
    double lambda, nu;
  };
  const Case cases[] = {
      {0.99999999999999989, std::numeric_limits<double>::denorm_min() * 1e8},
      {0.99999999999999989, 2.2250738585072014e-308},
      {0.99999999995, 1e-6},
  };
  for (const Case& c : cases) {
    CmpDist d = make(CMP_LOG_PMF, c.lambda, c.nu);
    EXPECT_EQ(cmp_dist_eval(&d), 0) << c.lambda << " " << c.nu;
    EXPECT_TRUE(std::isfinite(d.logZ) && d.logZ > 0.0);
    d = marked(CMP_LOWER_QUANTILE, c.lambda, c.nu);
    d.p = 0.2421875;
    d.lowerQuantile = 7.0;
    EXPECT_EQ(cmp_dist_eval(&d), 1) << c.lambda << " " << c.nu;
    EXPECT_EQ(d.lowerQuantile, 7.0);  // untouched
  }
  CmpDist d = make(CMP_LOWER_QUANTILE, 1.0, 1e-4);
  d.p = 0.5;
  ASSERT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_GT(d.termCounts[0], 20000u);
  EXPECT_GT(d.lowerQuantile, 0.0);
}

// The tail sums of one quantile search share one term budget: with relTol 0
// every sum runs to its end (about 1e6 terms here), and the search gives up
// once the budget is spent instead of summing some 4e7 terms.
TEST(CmpDist, QuantileSearchSharesOneTermBudget) {
  CmpDist d = make(CMP_LOWER_QUANTILE, 1e6, 1.0);
  d.p = 0.5;
  d.relTol = 0.0;
  EXPECT_EQ(cmp_dist_eval(&d), 1);
  d = make(CMP_LOWER_QUANTILE, 1e6, 1.0);
  d.p = 0.5;
  ASSERT_EQ(cmp_dist_eval(&d), 0);
  EXPECT_NEAR(d.lowerQuantile, 1e6, 1.0);  // Poisson(1e6): the median is within 1 of the mean
}

}  // namespace
