#include "distributions/poisson_dist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <utility>
#include <vector>

#include "distributions/discrete_solver.h"
#include "host/missing.h"
#include "numeric/power.h"
#include "tools/oracles/gamma_reference.inc"
#include "tools/oracles/poisson_quantile_reference.inc"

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
    const double tol = 1e-13;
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
    EXPECT_LT(std::fabs(s.logCdfSlope - want), tol * std::max(1.0, std::fabs(want)))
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

// Hard cases: targets in the far tails, a hair beside a step, huge means,
// and a seeded sample; exact counts from mpmath.
TEST(PoissonQuantiles, HardCasesAgainstMpmath) {
  for (const auto& r : kPoissonHardQuantileRef) {
    for (bool upper : {false, true}) {
      PoissonDist d = request(upper ? POISSON_UPPER_QUANTILE : POISSON_LOWER_QUANTILE, r[0]);
      d.p = d.q = r[1];
      const double want = upper ? r[3] : r[2];
      SCOPED_TRACE(testing::Message() << std::setprecision(17) << r[0] << ", " << r[1]
                                      << (upper ? " upper" : " lower"));
      const int status = poisson_dist_eval(&d);
      if (want < 0) {
        EXPECT_EQ(status, 1);
      } else {
        ASSERT_EQ(status, 0);
        EXPECT_EQ(upper ? d.upperQuantile : d.k, want);
      }
    }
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

// The module's own tails at a count, as probabilities (through the module's exponential).
double cdf_at(double lambda, int32_t k) {
  PoissonDist d = request(POISSON_LOG_CDF_SF, lambda);
  d.k = k;
  EXPECT_EQ(poisson_dist_eval(&d), 0);
  return exp_trap(d.logCdf);
}

double sf_at(double lambda, int32_t k) {
  PoissonDist d = request(POISSON_LOG_CDF_SF, lambda);
  d.k = k;
  EXPECT_EQ(poisson_dist_eval(&d), 0);
  return exp_trap(d.logSdf);
}

// Targets beside the steps of the distribution function: one a hair beyond
// F(k) (or below S(k)) is reached only at the next count, however small the
// hair; the counts 0, 1, 2 of the closed forms included.
TEST(PoissonQuantiles, OnAndBesideTheSteps) {
  const struct {
    double lambda;
    int32_t k;
  } steps[] = {{0.7, 0}, {0.7, 1}, {0.7, 2}, {10.0, 12}, {10.0, 3}, {350.0, 391}, {350.0, 300}};
  for (const auto& c : steps) {
    const double f = cdf_at(c.lambda, c.k), sf = sf_at(c.lambda, c.k);
    std::vector<std::pair<double, int32_t>> lower = {
        {f * (1 + 5e-13), c.k + 1}, {f * (1 + 1e-7), c.k + 1}, {f * (1 - 5e-13), c.k}, {f * (1 - 1e-7), c.k}};
    std::vector<std::pair<double, int32_t>> upper = {
        {sf * (1 - 5e-13), c.k + 1}, {sf * (1 - 1e-7), c.k + 1}, {sf * (1 + 5e-13), c.k}, {sf * (1 + 1e-7), c.k}};
    for (const auto& [p, want] : lower) {
      PoissonDist d = request(POISSON_LOWER_QUANTILE, c.lambda);
      d.p = p;
      ASSERT_EQ(poisson_dist_eval(&d), 0) << c.lambda << ", " << p;
      EXPECT_EQ(d.k, want) << c.lambda << ", p / F(k) - 1 = " << p / f - 1;
      EXPECT_EQ(d.quantile, want);
    }
    for (const auto& [q, want] : upper) {
      PoissonDist d = request(POISSON_UPPER_QUANTILE, c.lambda);
      d.q = q;
      ASSERT_EQ(poisson_dist_eval(&d), 0) << c.lambda << ", " << q;
      EXPECT_EQ(d.upperQuantile, want) << c.lambda << ", q / S(k) - 1 = " << q / sf - 1;
    }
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

TEST(PoissonQuantiles, HugeMeans) {
  // The median of a Poisson law with a whole mean is the mean; the first
  // count of the search lies near it, far inside the 32-bit range.
  PoissonDist d = request(POISSON_LOWER_QUANTILE, 1.5e9);
  d.p = 0.5;
  ASSERT_EQ(poisson_dist_eval(&d), 0);
  EXPECT_EQ(d.k, 1500000000);
  // A quantile beyond 2^31 - 1 has no count to hold it.
  PoissonDist u = request(POISSON_UPPER_QUANTILE, 2147483000.0);
  u.q = 1e-12;
  EXPECT_EQ(poisson_dist_eval(&u), 1);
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
