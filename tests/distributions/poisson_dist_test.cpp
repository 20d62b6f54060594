#include "distributions/poisson_dist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "distributions/discrete_solver.h"
#include "host/missing.h"
#include "tools/gamma_reference.inc"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double mixed_error(double got, double want) { return std::fabs(got - want) / std::max(1.0, std::fabs(want)); }

PoissonDist request(uint32_t operation, double lambda) {
  PoissonDist d{};
  d.operation = operation;
  d.lambda = lambda;
  return d;
}

TEST(PoissonTails, AgainstMpmath) {
  for (const auto& r : kPoissonPointRef) {
    const int32_t k = static_cast<int32_t>(r[1]);
    PoissonDist d = request(POISSON_LOG_CDF_SF, r[0]);
    d.k = k;
    ASSERT_EQ(poisson_dist_eval(&d), 0) << r[0] << ", " << k;
    // Wilson-Hilferty serves the huge counts; the other gamma engines reach the tolerance.
    // (continued fractions and integration near the mean of large counts: 2e-12)
    const double tol = k >= 999999999 ? 2e-9 : k >= 99999 ? 2e-12 : 1e-13;
    EXPECT_LT(mixed_error(d.logCdf, r[2]), tol) << r[0] << ", " << k << ": " << d.logCdf << " vs " << r[2];
    EXPECT_LT(mixed_error(d.logSdf, r[3]), tol) << r[0] << ", " << k << ": " << d.logSdf << " vs " << r[3];

    PoissonDist m = request(POISSON_LOG_PMF, r[0]);
    m.k = k;
    ASSERT_EQ(poisson_dist_eval(&m), 0);
    EXPECT_LT(mixed_error(m.logPmf, r[4]), 1e-13) << r[0] << ", " << k << ": " << m.logPmf << " vs " << r[4];

    PoissonDist s = request(POISSON_LOG_CDF_SLOPE, r[0]);
    s.k = k;
    ASSERT_EQ(poisson_dist_eval(&s), 0);
    EXPECT_EQ(s.logPmf, m.logPmf);
    EXPECT_EQ(s.logCdf, d.logCdf);
    const double want = -std::exp(r[4] - r[2]);
    EXPECT_LT(std::fabs(s.logCdfSlope - want), std::max(tol, 1e-13) * std::max(1.0, std::fabs(want)))
        << r[0] << ", " << k;
  }
}

TEST(PoissonQuantiles, AgainstMpmath) {
  for (const auto& r : kPoissonQuantileRef) {
    PoissonDist lo = request(POISSON_LOWER_QUANTILE, r[0]);
    lo.p = r[1];
    ASSERT_EQ(poisson_dist_eval(&lo), 0) << r[0] << ", " << r[1];
    EXPECT_EQ(lo.k, r[2]) << r[0] << ", " << r[1];
    EXPECT_EQ(lo.pCopy, r[1]);
    EXPECT_DOUBLE_EQ(lo.logitP, std::log(r[1] / (1 - r[1])));

    PoissonDist up = request(POISSON_UPPER_QUANTILE, r[0]);
    up.q = r[1];
    ASSERT_EQ(poisson_dist_eval(&up), 0) << r[0] << ", " << r[1];
    EXPECT_EQ(up.upperQuantile, r[3]) << r[0] << ", " << r[1];
  }
}

TEST(PoissonTails, ClosedFormCounts) {
  PoissonDist d = request(POISSON_LOG_CDF_SF, 2.0);
  ASSERT_EQ(poisson_dist_eval(&d), 0);
  EXPECT_EQ(d.logCdf, -2.0);
  EXPECT_NEAR(d.logSdf, std::log(1 - std::exp(-2.0)), 1e-15);

  PoissonDist s = request(POISSON_LOG_CDF_SLOPE, 1.0);
  ASSERT_EQ(poisson_dist_eval(&s), 0);
  EXPECT_NEAR(s.logPmf, -1.0, 1e-15);
  EXPECT_EQ(s.logCdf, -1.0);
  EXPECT_NEAR(s.logCdfSlope, -1.0, 1e-15);

  // Tiny means: ln P(X > k) = k+1 ln lambda - ln (k+1)! to first order; 1 - F
  // would round to 0 for every count.
  for (int k = 0; k <= 3; ++k) {
    PoissonDist t = request(POISSON_LOG_CDF_SF, 1e-20);
    t.k = k;
    ASSERT_EQ(poisson_dist_eval(&t), 0) << k;
    const double want = (k + 1) * std::log(1e-20) - std::lgamma(k + 2.0);
    EXPECT_LT(mixed_error(t.logSdf, want), 1e-14) << k << ": " << t.logSdf;
    EXPECT_LT(std::fabs(t.logCdf), 1e-19) << k;
  }
}

TEST(PoissonQuantiles, ShortcutsAtSmallCounts) {
  const double lambda = 0.7;
  const double e = std::exp(-lambda);
  const double f[3] = {e, (1 + lambda) * e, (1 + lambda + 0.5 * lambda * lambda) * e};
  const struct {
    double p;
    int32_t want;
  } cases[] = {
      {f[0], 0}, {f[0] * (1 + 5e-11), 0}, {f[0] * (1 + 1e-9), 1}, {0.5 * (f[0] + f[1]), 1},
      {f[1], 1}, {f[2], 2},               {f[2] * (1 + 1e-9), 3}, {1e-300, 0},
  };
  for (const auto& c : cases) {
    PoissonDist d = request(POISSON_LOWER_QUANTILE, lambda);
    d.p = c.p;
    ASSERT_EQ(poisson_dist_eval(&d), 0) << c.p;
    EXPECT_EQ(d.k, c.want) << c.p;
  }
  // The upper quantile of q = P(X > 1) is 1; of a q a little below it 2.
  PoissonDist u = request(POISSON_UPPER_QUANTILE, lambda);
  u.q = 1 - f[1];
  ASSERT_EQ(poisson_dist_eval(&u), 0);
  EXPECT_EQ(u.upperQuantile, 1);
  u.q = (1 - f[1]) * (1 - 1e-6);
  ASSERT_EQ(poisson_dist_eval(&u), 0);
  EXPECT_EQ(u.upperQuantile, 2);
}

TEST(PoissonQuantiles, NextToAStepOfTheDistributionFunction) {
  // p just above F(12): the smallest count reaching p is 13, but F(12) falls
  // short of p by less than 1e-12 and counts as reaching it. (The solver's own
  // tolerance, 2^-26.5 relative, settles every p that close to a step.) Beyond
  // the tolerances p on either side of F(12) gives 13 and 12.
  PoissonDist f = request(POISSON_LOG_CDF_SF, 10.0);
  f.k = 12;
  ASSERT_EQ(poisson_dist_eval(&f), 0);
  const double f12 = std::exp(f.logCdf);
  const struct {
    double p;
    int32_t want;
  } cases[] = {{f12 + 5e-13, 12}, {f12 + 1e-7, 13}, {f12 - 1e-7, 12}, {f12, 12}};
  for (const auto& c : cases) {
    PoissonDist d = request(POISSON_LOWER_QUANTILE, 10.0);
    d.p = c.p;
    ASSERT_EQ(poisson_dist_eval(&d), 0) << c.p;
    EXPECT_EQ(d.k, c.want) << c.p - f12;
  }
}

TEST(PoissonQuantiles, TinyUpperTailOfATinyMean) {
  // P(X > 0) = 1e-17 (about lambda) exceeds q = 1e-18 and P(X > 1) = 5e-35 does
  // not, so the answer is 1; with the survival function taken as 1 - e^-lambda
  // it would read as 0 and answer 0.
  PoissonDist d = request(POISSON_UPPER_QUANTILE, 1e-17);
  d.q = 1e-18;
  ASSERT_EQ(poisson_dist_eval(&d), 0);
  EXPECT_EQ(d.upperQuantile, 1);
  // Far below the smallest normal double's square root: the solver's target stays finite.
  d.q = 1e-300;
  d.lambda = 3.0;
  ASSERT_EQ(poisson_dist_eval(&d), 0);
  EXPECT_GT(d.upperQuantile, 100);
}

TEST(PoissonQuantiles, HugeMeanBeyondTheSolversReach) {
  // The solver starts at about twice the quantile; beyond 2^31 - 1 it fails.
  PoissonDist d = request(POISSON_LOWER_QUANTILE, 1.5e9);
  d.p = 0.5;
  EXPECT_EQ(poisson_dist_eval(&d), 1);
}

TEST(PoissonErrors, BadInputs) {
  const double badLambda[] = {0.0, -1.0, kNaN, kInf};
  for (double lambda : badLambda) {
    for (uint32_t op : {POISSON_LOG_CDF_SF, POISSON_LOWER_QUANTILE, POISSON_UPPER_QUANTILE, POISSON_LOG_CDF_SLOPE}) {
      PoissonDist d = request(op, lambda);
      d.k = 3;
      d.p = d.q = 0.5;
      EXPECT_EQ(poisson_dist_eval(&d), 1) << lambda << ", " << op;
    }
  }
  const double badProb[] = {0.0, 1.0, -0.5, 1.5, kNaN};
  for (double p : badProb) {
    PoissonDist d = request(POISSON_LOWER_QUANTILE, 4.0);
    d.p = p;
    EXPECT_EQ(poisson_dist_eval(&d), 1) << p;
    PoissonDist u = request(POISSON_UPPER_QUANTILE, 4.0);
    u.q = p;
    EXPECT_EQ(poisson_dist_eval(&u), 1) << p;
  }
  for (uint32_t op : {0u, 3u, 5u, 32u, 0xFFFFFFFFu}) {
    PoissonDist d = request(op, 4.0);
    EXPECT_EQ(poisson_dist_eval(&d), 1) << op;
  }
  PoissonDist neg = request(POISSON_LOG_CDF_SF, 4.0);
  neg.k = -1;
  EXPECT_EQ(poisson_dist_eval(&neg), 1);
  neg.operation = POISSON_LOG_PMF;
  EXPECT_EQ(poisson_dist_eval(&neg), 1);
  EXPECT_TRUE(is_missing(neg.logPmf));
  // The mass at lambda = 0 is the gamma density at 0: 1 at count 0.
  PoissonDist zero = request(POISSON_LOG_PMF, 0.0);
  EXPECT_EQ(poisson_dist_eval(&zero), 0);
  EXPECT_EQ(zero.logPmf, 0.0);
}

}  // namespace
