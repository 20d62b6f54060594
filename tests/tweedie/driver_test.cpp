// The Tweedie evaluator: validation, the Poisson law of p = 1, the
// distribution and survival functions and both quantiles against mpmath,
// the CDF derivatives, the exact bisection fallback, and the vector mode.
#include "distributions/tweedie/driver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "distributions/gamma_dist.h"
#include "distributions/poisson_dist.h"
#include "distributions/tweedie/density_integrals.h"
#include "distributions/tweedie/quantiles.h"
#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/normal.h"
#include "minihost/minihost.h"
#include "tools/tweedie_accuracy_reference.inc"
#include "tools/tweedie_cdf_reference.inc"
#include "tools/tweedie_far_reference.inc"
#include "tools/tweedie_near_two_reference.inc"
#include "tools/tweedie_quantile_reference.inc"
#include "tests/tweedie/records.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

TweedieDist record(double p, double mu, double phi, double y, uint32_t flags) {
  return tweedie_record(p, mu, phi, y, flags);
}

// Ln P(N <= k) and ln P(N = k) for N Poisson(lambda), by the module's Poisson functions.
double poisson_log(uint32_t op, double lambda, int32_t k) {
  PoissonDist pd{};
  pd.operation = op;
  pd.lambda = lambda;
  pd.k = k;
  pd.relTol = 1e-14;
  EXPECT_EQ(poisson_dist_eval(&pd), 0);
  return op == POISSON_LOG_PMF ? pd.logPmf : pd.logCdf;
}

// Whether the density method of p = 2 (the gamma law) is in the build.
bool gamma_method_built() {
  TweedieDist d = record(2, 1, 1, 1, TWEEDIE_DENSITY);
  return tweedie_dist_eval(&d) == 0;
}

TEST(TweedieDist, ValidationInOrder) {
  struct Case {
    double p, mu, phi, y;
    int status;
  };
  const Case cases[] = {
      {0.5, 0, 0, 1, TWEEDIE_BAD_POWER},  // p first, before phi or mu
      {NaN, 1, 1, 1, TWEEDIE_BAD_POWER},
      {INF, 1, 1, 1, TWEEDIE_BAD_POWER},
      {-INF, 1, 1, 1, TWEEDIE_BAD_POWER},
      {1.5, 0, 0, 1, TWEEDIE_BAD_PHI},  // phi before mu
      {1.5, 1, -1, 1, TWEEDIE_BAD_PHI},
      {1.5, 1, NaN, 1, TWEEDIE_BAD_PHI},
      {1.5, 1, INF, 1, TWEEDIE_BAD_PHI},
      {2.5, -1, 1, 1, TWEEDIE_BAD_MU},
      {2.5, NaN, 1, 1, TWEEDIE_BAD_MU},
      {2.5, INF, 1, 1, TWEEDIE_BAD_MU},
      {5, 1, 1, 1e300, TWEEDIE_BAD_Y},  // ln phi + 3 ln y = 2072
      {2.5, 1, 1, -1, TWEEDIE_BAD_Y},
      {2.5, 1, 1, NaN, TWEEDIE_BAD_Y},
      {1.5, 1, 1, INF, TWEEDIE_BAD_Y},
      {1, 1, 1, -2, TWEEDIE_BAD_Y},
  };
  for (const Case& c : cases) {
    TweedieDist d = record(c.p, c.mu, c.phi, c.y, TWEEDIE_DENSITY);
    d.density = 12345.0;
    EXPECT_EQ(tweedie_dist_eval(&d), c.status) << c.p << " " << c.mu << " " << c.phi << " " << c.y;
    EXPECT_EQ(d.p2Window, 0.08);  // written back even when the validation fails
    EXPECT_EQ(d.density, 12345.0);
  }
  // (p - 2) ln y = -230 and 345: inside the range.
  TweedieDist a = record(2.5, 1, 1, 1e-200, TWEEDIE_DENSITY);
  EXPECT_EQ(tweedie_dist_eval(&a), 0);
  TweedieDist b = record(1.5, 1, 1, 1e-300, TWEEDIE_DENSITY);
  EXPECT_EQ(tweedie_dist_eval(&b), 0);
}

TEST(TweedieDist, PoissonLawAtPowerOne) {
  // Y / phi is Poisson(mu / phi): y = 3 with phi = 2 is no count.
  TweedieDist d = record(1, 3, 2, 3, TWEEDIE_DENSITY | TWEEDIE_CDF | TWEEDIE_SF);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.density, 0.0);
  EXPECT_EQ(d.logDensity, LOG_ZERO);
  const double logCdf1 = poisson_log(POISSON_LOG_CDF_SF, 1.5, 1);
  EXPECT_DOUBLE_EQ(d.logCdf, logCdf1);
  EXPECT_NEAR(d.cdf + d.sf, 1.0, 1e-15);
  // y = 4 is the count 2: P(N = 2) = e^-1.5 1.5^2 / 2.
  d = record(1, 3, 2, 4, TWEEDIE_DENSITY | TWEEDIE_CDF);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_NEAR(d.density, std::exp(-1.5) * 1.125, 1e-15);
  EXPECT_NEAR(d.cdf, std::exp(-1.5) * (1 + 1.5 + 1.125), 1e-15);
  // Within 1e-12 of a count it is that count.
  d = record(1, 3, 2, 4 + 1e-12, TWEEDIE_DENSITY);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_NEAR(d.density, std::exp(-1.5) * 1.125, 1e-15);

  // Quantiles are phi times the Poisson quantiles.
  d = record(1, 7, 2, 0, TWEEDIE_LOWER_QUANTILE | TWEEDIE_UPPER_QUANTILE);
  d.density = 0.5;
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.lowerQuantile, 2.0 * 3);  // median of Poisson(3.5) is 3
  EXPECT_EQ(d.upperQuantile, 2.0 * 3);
  d.density = 0.0;
  EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_LOWER_FAILED);

  // Density derivatives are not computed for p = 1, after everything else is.
  d = record(1, 3, 2, 4, TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIV_MU);
  EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_DERIVS_FAILED);
  EXPECT_NEAR(d.density, std::exp(-1.5) * 1.125, 1e-15);
  // A count beyond the Poisson functions' range.
  d = record(1, 3, 1e-300, 1, TWEEDIE_DENSITY);
  EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_CDF_FAILED);
}

// Hard points: both sides of p = 2, powers beyond the tables up to 1e4, and
// upper tails far below 1 - CDF's resolution. Every tail is summed or
// integrated on its own, so both keep their relative accuracy.
TEST(TweedieDist, DensityAndTailsAtHardPoints) {
  for (const auto& r : kTweedieAccuracyRef) {
    const double p = r[0], mu = r[1], phi = r[2], y = r[3];
    const bool tails = r[4] != 0;
    SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " y " << y);
    TweedieDist d = record(p, mu, phi, y, tails ? TWEEDIE_CDF | TWEEDIE_SF : TWEEDIE_DENSITY);
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.logDensity, r[5], 1e-9);
    if (!tails) continue;
    EXPECT_NEAR(d.cdf, r[6], 1e-9 * r[6]);
    EXPECT_NEAR(d.sf, r[7], 1e-9 * r[7]);
    EXPECT_NEAR(d.logCdf, std::log(r[6]), 1e-9);
    EXPECT_NEAR(d.logSf, std::log(r[7]), 1e-9);
  }
}

// Around p = 2 at large phiPrime, up to 1e200, where the density falls like
// phiPrime^(-1/(p-1)): at y = mu = 1 the density is the method density.
TEST(TweedieDist, DensityNearTwoAtLargePhiPrime) {
  for (const auto& r : kTweedieNearTwoRef) {
    const double p = r[0], phi = r[1];
    SCOPED_TRACE(testing::Message() << "p " << p << " phi " << phi);
    TweedieDist d = record(p, 1.0, phi, 1.0, TWEEDIE_DENSITY);
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.logDensity, r[2], 1e-9);
    EXPECT_NEAR(d.density, std::exp(r[2]), 1e-9 * std::exp(r[2]));
  }
}

// p > 2 with a density far below the double range (its log below -2^31 at
// the smallest y): the lower tail is 0 with its log, the upper one 1.
TEST(TweedieDist, FarLowerTailAboveTwo) {
  for (const double y : {3e-5, 1e-5, 1e-7}) {
    TweedieDist d = record(4.2, 0.7, 2.1, y, TWEEDIE_CDF | TWEEDIE_SF);
    ASSERT_EQ(tweedie_dist_eval(&d), 0) << y;
    EXPECT_EQ(d.cdf, 0.0);
    EXPECT_EQ(d.sf, 1.0);
    EXPECT_EQ(d.logSf, 0.0);
    EXPECT_LT(d.logCdf, -6e8);
    EXPECT_GT(d.logCdf, LOG_ZERO);
  }
}

TEST(TweedieDist, CdfAndSfAgainstMpmath) {
  for (const auto& r : kTweedieCdfRef) {
    const double p = r[0], mu = r[1], phi = r[2], y = r[3];
    if (p == 2 && !gamma_method_built()) continue;
    SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " y " << y);
    TweedieDist d = record(p, mu, phi, y, TWEEDIE_CDF | TWEEDIE_SF);
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    const double tol = 1e-9;
    EXPECT_NEAR(d.cdf, r[4], tol * r[4]);
    EXPECT_NEAR(d.sf, r[5], tol * r[5]);
    EXPECT_NEAR(d.logCdf, std::log(r[4]), tol);
    EXPECT_NEAR(d.logSf, std::log(r[5]), tol);
    // The record's arguments are restored after the standardization.
    EXPECT_EQ(d.y, y);
    EXPECT_EQ(d.mu, mu);
    EXPECT_EQ(d.phi, phi);
  }
}

TEST(TweedieDist, QuantilesAgainstMpmath) {
  for (const auto& r : kTweedieCdfRef) {
    const double p = r[0], mu = r[1], phi = r[2], y = r[3];
    // Near p = 1 with a large phi the CDF is flat between the atoms of the
    // count, and just above the point mass it is flat too.
    const double zeroMass = p < 2 ? std::exp(-std::pow(mu, 2 - p) / (phi * (2 - p))) : 0.0;
    if (p < 1.1 || r[4] - zeroMass < 0.01) continue;
    SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " y " << y);
    const double tol = std::fabs(p - 2) < 0.08 ? 1e-3 : 1e-6;
    TweedieDist d = record(p, mu, phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = r[4];
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.lowerQuantile, y, tol * y);
    d = record(p, mu, phi, 0, TWEEDIE_UPPER_QUANTILE);
    d.density = r[5];
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.upperQuantile, y, tol * y);
  }
}

TEST(TweedieDist, PointMassAtZero) {
  // p < 2: the CDF at 0 is P(Y = 0) = exp(-mu^(2-p) / (phi (2-p))).
  TweedieDist d = record(1.5, 1, 1, 0, TWEEDIE_CDF | TWEEDIE_SF);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_NEAR(d.cdf, std::exp(-2.0), 1e-15);
  EXPECT_NEAR(d.density, std::exp(-2.0), 1e-15);
  EXPECT_NEAR(d.sf, 1 - std::exp(-2.0), 1e-15);
  d = record(2.5, 1, 1, 0, TWEEDIE_CDF | TWEEDIE_SF);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.cdf, 0.0);
  EXPECT_EQ(d.logCdf, LOG_ZERO);
  EXPECT_EQ(d.sf, 1.0);
  EXPECT_EQ(d.logSf, 0.0);
  // A point mass that rounds to 1 is no distribution function.
  d = record(1.5, 1e-40, 1, 0, TWEEDIE_CDF);
  EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_CDF_FAILED);

  // Quantiles at or below the point mass are 0; probabilities 0 and 1.
  d = record(1.5, 1, 1, 0, TWEEDIE_LOWER_QUANTILE);
  d.density = 0.1;  // below e^-2
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.lowerQuantile, 0.0);
  d.density = 0.0;
  d.lowerQuantile = 7;
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.lowerQuantile, 0.0);
  for (double bad : {1.0, 1.5, -0.5, NaN}) {
    d.density = bad;
    EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_LOWER_FAILED) << bad;
  }
  d = record(2.5, 1, 1, 0, TWEEDIE_UPPER_QUANTILE);
  d.density = 1.0;
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.upperQuantile, 0.0);
  for (double bad : {0.0, 1.5, -0.5, NaN}) {
    d.density = bad;
    EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_UPPER_FAILED) << bad;
  }
}

TEST(TweedieDist, GammaLawAtPowerTwo) {
  if (!gamma_method_built()) GTEST_SKIP() << "no density method for p = 2";
  // p = 2: gamma with shape 1/phi and scale mu phi, whatever the window.
  TweedieDist d = record(2, 1.5, 0.5, 1, TWEEDIE_CDF);
  d.p2Window = 0.5;
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  GammaDist g{};
  g.flags = GAMMA_LOG_CDF_SF;
  g.x = 1 / 0.75;
  g.shape = 2;
  ASSERT_EQ(gamma_dist_eval(&g), 0);
  EXPECT_NEAR(d.logCdf, g.logCdf, 1e-13);
  // The quantiles are gamma quantiles times mu phi.
  d = record(2, 1.5, 0.5, 0, TWEEDIE_LOWER_QUANTILE | TWEEDIE_UPPER_QUANTILE);
  d.density = std::exp(g.logCdf);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_NEAR(d.lowerQuantile, 1.0, 1e-10);
  d.density = std::exp(g.logSdf);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_NEAR(d.upperQuantile, 1.0, 1e-10);
  // mu = 1e300, phi = 1e-300: the gamma quantile times mu alone leaves the
  // double range while the quantile, about mu, does not (it came back as
  // infinity with status 0); and a quantile beyond the double range fails
  // with the missing value.
  for (const uint32_t flag : {TWEEDIE_LOWER_QUANTILE, TWEEDIE_UPPER_QUANTILE}) {
    const bool lower = flag == TWEEDIE_LOWER_QUANTILE;
    d = record(2, 1e300, 1e-300, 0, flag);
    d.density = 0.5;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR((lower ? d.lowerQuantile : d.upperQuantile) / 1e300, 1, 1e-12);
    d = record(2, 1e308, 10, 0, flag);
    d.density = lower ? 1 - 1e-6 : 1e-6;
    EXPECT_EQ(tweedie_dist_eval(&d), lower ? TWEEDIE_LOWER_FAILED : TWEEDIE_UPPER_FAILED);
    EXPECT_TRUE(is_missing(lower ? d.lowerQuantile : d.upperQuantile));
  }
}

TEST(TweedieDist, QuantileOfTheComputedDensity) {
  // Density and quantile together: the probability is the density just computed.
  TweedieDist d = record(2.5, 1, 1, 1, TWEEDIE_DENSITY | TWEEDIE_LOWER_QUANTILE);
  d.density = 0.9;
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  TweedieDist q = record(2.5, 1, 1, 0, TWEEDIE_LOWER_QUANTILE);
  q.density = d.density;
  ASSERT_EQ(tweedie_dist_eval(&q), 0);
  EXPECT_EQ(d.lowerQuantile, q.lowerQuantile);
}

TEST(TweedieDist, CdfDerivatives) {
  if (!gamma_method_built()) GTEST_SKIP() << "no density method for p = 2";
  // p = 2: dF/dmu = -g(y / (mu phi)) y / (mu^2 phi) and dF/dphi from the
  // gamma law; here checked against central differences of the gamma CDF.
  auto gamma_cdf = [](double y, double mu, double phi) {
    GammaDist g{};
    g.flags = GAMMA_LOG_CDF_SF;
    g.x = y / (mu * phi);
    g.shape = 1 / phi;
    g.relTol = 1e-15;
    EXPECT_EQ(gamma_dist_eval(&g), 0);
    return std::exp(g.logCdf);
  };
  const double y = 1.2, mu = 1.5, phi = 0.5;
  TweedieDist d = record(2, mu, phi, y, TWEEDIE_CDF_DERIV_MU | TWEEDIE_CDF_DERIV_PHI);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  const double h = 1e-5;
  const double dMu = (gamma_cdf(y, mu + h, phi) - gamma_cdf(y, mu - h, phi)) / (2 * h);
  const double dPhi = (gamma_cdf(y, mu, phi + h) - gamma_cdf(y, mu, phi - h)) / (2 * h);
  EXPECT_NEAR(d.cdfDerivs[2], dMu, 1e-6);
  EXPECT_NEAR(d.cdfDerivs[1], dPhi, 1e-6);
  // The three bits together give three independent differences.
  TweedieDist all = record(2.5, 1, 1, 1, TWEEDIE_CDF_DERIVS);
  ASSERT_EQ(tweedie_dist_eval(&all), 0);
  for (int i = 0; i < 3; ++i) {
    TweedieDist one = record(2.5, 1, 1, 1, i == 0 ? TWEEDIE_CDF_DERIV_P : i == 1 ? TWEEDIE_CDF_DERIV_PHI
                                                                               : TWEEDIE_CDF_DERIV_MU);
    ASSERT_EQ(tweedie_dist_eval(&one), 0);
    EXPECT_EQ(one.cdfDerivs[i], all.cdfDerivs[i]) << i;
  }
  // The CDF falls as mu grows.
  EXPECT_LT(all.cdfDerivs[2], 0.0);
}

TEST(TweedieDist, LargeDispersionNearOne) {
  // p = 1.01, phi = 10: the count and a conditional gamma quantile; the CDF
  // at the quantile is the probability.
  for (double P : {0.05, 0.3, 0.6, 0.9, 0.97}) {
    TweedieDist d = record(1.01, 2, 10, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0) << P;
    if (d.lowerQuantile == 0.0) {
      EXPECT_LE(P, std::exp(-std::pow(2.0, 0.99) / (10 * 0.99)));
      continue;
    }
    TweedieDist c = record(1.01, 2, 10, d.lowerQuantile, TWEEDIE_CDF);
    ASSERT_EQ(tweedie_dist_eval(&c), 0);
    // Between two atoms of the count (phi (m +- 0.5)) the CDF is flat.
    const double m = d.lowerQuantile / 10 - 0.5;
    if (std::fabs(m - std::round(m)) < 1e-12) continue;
    EXPECT_NEAR(c.cdf, P, 1e-6) << P;
  }
}

// How far x is from the quantile of P of the module's own law, relative to x:
// the Newton step that the module's CDF and density give at x, or 0 when
// the CDF matches P to 1e-12 (the upper tail, where it has no more digits).
// Infinite when the evaluation fails.
double inversion_error(double p, double mu, double phi, double P, double x) {
  TweedieDist c = record(p, mu, phi, x, TWEEDIE_CDF);
  if (tweedie_dist_eval(&c) != 0) return INF;
  const double gap = std::fabs(c.cdf - P);
  return gap <= 1e-12 ? 0.0 : gap / (x * c.density);
}

// Extreme parameters whose distribution function no integration can give
// (the Fourier form runs out of its halvings or points, or the scale is far
// below one ulp of the start), or whose search would take minutes: the lower
// quantile fails with the fallback's status and the missing value, at the
// cost of a few failed evaluations or of the evaluation's work budget; where
// a better distribution function makes it succeed, the answer is verified.
TEST(TweedieQuantile, ExtremeParametersFail) {
  struct Case {
    double p, mu, phi, P;
  };
  const Case cases[] = {
      {12, 2147483648.0, 1, 0.5},  // the Fourier form on the record as given
      {2147483647.0, 1, 1, 0.4},
  };
  for (const Case& c : cases) {
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.P;
    const int status = tweedie_dist_eval(&d);
    if (status == 0) {
      EXPECT_LE(inversion_error(c.p, c.mu, c.phi, c.P, d.lowerQuantile), 1e-8) << c.p << " " << c.mu << " " << c.phi;
      continue;
    }
    EXPECT_EQ(status, TWEEDIE_LOWER_FAILED) << c.p << " " << c.mu << " " << c.phi;
    EXPECT_TRUE(is_missing(d.lowerQuantile)) << c.p << " " << c.mu << " " << c.phi;
  }
  // Laws narrower than the resolution of a double about their mean (relative
  // spreads 1e-150 and 1e-12, where no distribution function is computable)
  // have the Cornish-Fisher quantile: the mean to the last bits.
  const Case narrow[] = {{4, 1, 1e-300, 0.5}, {10, 1e-3, 1, 0.3}};
  for (const Case& c : narrow) {
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0) << c.p;
    const double k = std::sqrt(c.phi) * std::pow(c.mu, c.p / 2 - 1);
    EXPECT_NEAR(d.lowerQuantile, c.mu * (1 + k * normal_quantile(c.P)), 1e-15 * c.mu) << c.p;
  }
  // Laws whose distribution functions once failed there: heavy tails at
  // p = 10 whose integrals ran out of points, and a law of relative width
  // 1.5e-8 whose deviance cancelled near the mean. The median is found.
  const Case found[] = {{10, 3, 100, 0.5}, {4, 1000, 2.220446049250313e-16, 0.5}};
  for (const Case& c : found) {
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0) << c.p;
    TweedieDist e = record(c.p, c.mu, c.phi, d.lowerQuantile, TWEEDIE_CDF);
    ASSERT_EQ(tweedie_dist_eval(&e), 0) << c.p;
    EXPECT_NEAR(e.cdf, c.P, 1e-6) << c.p;
  }
}

// Both quantiles at points where inversion is hard (p just above 2, mu far
// from 1, large p, both tails) against mpmath, and against the module's own
// distribution function, both to 1e-8.
TEST(TweedieQuantile, HardPointsAgainstMpmath) {
  for (const auto& r : kTweedieQuantileRef) {
    const double p = r[0], mu = r[1], phi = r[2], P = r[3], y = r[4];
    SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " P " << P);
    const double tol = 1e-8;
    TweedieDist d = record(p, mu, phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.lowerQuantile, y, tol * y);
    EXPECT_LE(inversion_error(p, mu, phi, P, d.lowerQuantile), 1e-8);
    d = record(p, mu, phi, 0, TWEEDIE_UPPER_QUANTILE);
    d.density = 1 - P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.upperQuantile, y, tol * y);
    EXPECT_LE(inversion_error(p, mu, phi, P, d.upperQuantile), 1e-8);
  }
}

// Every lower quantile that comes back is the quantile of the module's law
// within 1e-8: over powers from just above 2 to 100, means and dispersions
// from 1e-3 to 1e4, and probabilities in both tails (brackets grown on the
// wrong scale fail for mu far from 1, and a check that took any CDF of 0.1
// or more would let wrong quantiles through).
TEST(TweedieQuantile, EveryAnswerVerified) {
  struct Case {
    double p, mu, phi;
  };
  const Case cases[] = {
      {2.01, 1, 1},    {2.01, 1e4, 1e-3}, {2.05, 1000, 10}, {2.2, 1000, 1}, {2.2, 1e-3, 100},
      {2.5, 1000, 0.1}, {2.5, 1e4, 1},    {3.5, 1e-3, 10},  {4.2, 10, 0.1}, {5, 1, 1},
      {7, 3, 0.1},     {7, 0.01, 1000},  {12, 1, 1},       {12, 1, 0.1},   {100, 1, 1},
  };
  for (const Case& c : cases) {
    for (const double P : {1e-6, 0.02, 0.5, 0.97, 0.9999}) {
      SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " P " << P);
      TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
      d.density = P;
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      EXPECT_LE(inversion_error(c.p, c.mu, c.phi, P, d.lowerQuantile), 1e-8);
    }
  }
}

// Large powers, where the bulk of the law is far narrower than its
// coefficient of variation (the heavy upper tail carries the variance) and,
// for a large mean, lies far below it: every lower quantile comes back and
// is the quantile of the module's law within 1e-8 (tails integrated in
// pieces as wide as the coefficient of variation, held to a tolerance finer
// than the rounding of their steep densities, fail here at p of 1e5 and
// beyond; starts at the mean or beyond the evaluator's range run into its
// work budget).
TEST(TweedieQuantile, LargePowersVerified) {
  struct Case {
    double p, mu, phi;
  };
  const Case cases[] = {
      {100, 10, 1}, {1000, 1e4, 1e-3}, {1e4, 100, 1}, {3e5, 1, 1}, {1e6, 1, 1}, {1e6, 1e4, 1e3},
  };
  for (const Case& c : cases) {
    for (const double P : {1e-6, 0.02, 0.5, 0.97}) {
      SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " P " << P);
      TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
      d.density = P;
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      EXPECT_LE(inversion_error(c.p, c.mu, c.phi, P, d.lowerQuantile), 1e-8);
    }
  }
}

// Laws of large powers whose bulk lies far below the mean (k p huge, the
// mean carried by a heavy upper tail): the distribution function, a lower
// tail whose density falls off sharply below the bulk, adds up to 1 with the
// upper tail integrated on its own past the evaluator's range, and a draw
// there is the quantile of its probability. The points are those where a
// method would go wrong in a way of its own:
// - a first piece as wide as the distance from the bulk to the mean would
//   hide the bulk's lower edge from the rule (1.8e-5 off at the first
//   point, 2.6e-9 at the second);
// - the coefficient of variation lies beyond the double range (pow_trap's
//   missing value for an exponent that is not whole) at TWEEDIE(745, 21.95,
//   0.8776);
// - in the record rescaled to unit variance y^(1-p) leaves the double range
//   at TWEEDIE(18.28, 64.26, 623.3) at 0.6 (its CDF is 0.6644);
// - the rescaled record's densities are too rough for the tails at the 8th
//   point, where the Fourier form is 1e-8 off;
// - lower tails whose pieces double past the bulk would hold it to the
//   tolerance of their steep far end (1.1e-8 off at the ninth point);
// - and so would the halves of a piece that the rule halves: above the
//   median and below the mean, where the survival function is the
//   complement of the CDF, 2.1e-9 relative at the tenth point, 8.7e-9 and
//   1.7e-8 at the next two.
TEST(TweedieDist, TailsOfLargePowersAddUpToOne) {
  struct Case {
    double p, mu, phi, y;
  };
  const Case cases[] = {{100, 1000, 1000, 0.95827794543204248},
                        {1000, 100, 1, 1.014711831},
                        {100, 100, 1, 1.075744663579556},
                        {1e4, 100, 1, 1.05},
                        {745, 21.95, 0.8776, 0.99},
                        {744.14350890944161, 21.951645289043217, 0.87758295037511502, 0.98362629820104319},
                        {18.283854682255907, 64.263107353646362, 623.29246388626291, 0.6},
                        {97.52117941191969, 0.81438120244611423, 114.38556211740507, 0.81500144275421527},
                        {1000, 1e4, 1, 1.1454051683238937},
                        {2166.9567354164988, 4508.7309512695265, 0.0027857382729598282, 0.9995052121850142},
                        {1861.328365474883, 1607.6544017504812, 0.010414375561485925, 1.0188604962753722},
                        {1129.3289697840692, 210.50538392967431, 16.344006229370098, 1.1987794344315932}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " y " << c.y);
    TweedieDist d = record(c.p, c.mu, c.phi, c.y, TWEEDIE_CDF);
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    TweedieDist e = record(c.p, c.mu, c.phi, 1, TWEEDIE_DENSITY);
    ASSERT_EQ(tweedie_dist_eval(&e), 0);
    double logSf = 0, logAtY = 0;
    ASSERT_TRUE(tweedie_far_upper_tail(&e, c.y, 1e-3, &logSf, &logAtY));
    EXPECT_NEAR(d.cdf + std::exp(logSf), 1, 1e-11);
    EXPECT_NEAR(d.sf / std::exp(logSf), 1, 1e-9);
    TweedieDist q = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    q.density = d.cdf;
    ASSERT_EQ(tweedie_dist_eval(&q), 0);
    EXPECT_NEAR(q.lowerQuantile / c.y, 1, 1e-9);
  }
}

// The heavy upper tail of large powers, just above the bulk, against mpmath
// (tools/tweedie_far_reference.py): where phiPrime = phi x^(p-2) nears the
// top of the double range, and beyond it, where the evaluator takes no
// argument and the quantiles integrate the density on their own. Below that
// top the evaluator's density and survival function (Kanter's scale
// underflows there, from ln phiPrime of about 690 at p = 1e4, and the series
// serves); beyond it the density of the integrals; and at every point both
// quantiles of the reference tail, also beyond the evaluator's range (at
// p = 1e5 and 1e6 above 0.9986, where the series needs more than its terms
// and Kanter's integral serves with its scale in logs).
TEST(TweedieQuantile, HeavyUpperTailOfLargePowers) {
  for (const auto& r : kTweedieFarRef) {
    const double p = r[0], mu = r[1], phi = r[2], x = r[3], logXDensity = r[4], logQ = r[5];
    SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " x " << x);
    TweedieDist d = record(p, mu, phi, x, TWEEDIE_DENSITY | TWEEDIE_SF);
    if (std::log(phi) + (p - 2) * std::log(x) <= 709.78) {
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      EXPECT_NEAR(std::log(x) + d.logDensity, logXDensity, 1e-11);
      EXPECT_NEAR(d.logSf, logQ, 1e-11);
    } else {
      EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_BAD_Y);
      d = record(p, mu, phi, 1, TWEEDIE_DENSITY);
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      double l = 0;
      ASSERT_TRUE(tweedie_log_density_at(&d, x, 0.0, &l));
      EXPECT_NEAR(l, logXDensity, 1e-11);
    }
    const double Q = std::exp(logQ);
    d = record(p, mu, phi, 0, TWEEDIE_UPPER_QUANTILE);
    d.density = Q;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.upperQuantile / x, 1, 1e-8);
    // The lower quantile of P = 1 - Q, whose exact complement 1 - P differs
    // from Q by up to half an ulp of 1: x moved by that difference over the
    // density (to first order, where the move is small).
    const double P = 1 - Q, shift = (Q - (1 - P)) / std::exp(logXDensity);
    if (std::fabs(shift) > 1e-5) continue;
    d = record(p, mu, phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_NEAR(d.lowerQuantile / (x * (1 + shift)), 1, 1e-8);
  }
}

// The 0.9999 quantile of TWEEDIE(p, 1, 1) lies beyond the evaluator's
// largest argument from p = 1e5 to 1e7 (1.0071 at p = 1e5); there the
// alternating series needs more terms than it sums and Kanter's integral
// serves. The upper tail integrated anew at the answer is the target's.
TEST(TweedieQuantile, FarQuantilesOfPowersUpToTenMillion) {
  for (const double p : {1e5, 1e6, 1e7}) {
    SCOPED_TRACE(testing::Message() << "p " << p);
    TweedieDist q = record(p, 1, 1, 0, TWEEDIE_LOWER_QUANTILE);
    q.density = 0.9999;
    ASSERT_EQ(tweedie_dist_eval(&q), 0);
    EXPECT_GT(std::log(q.lowerQuantile), 709.78 / (p - 2));
    TweedieDist e = record(p, 1, 1, 1, TWEEDIE_DENSITY);
    ASSERT_EQ(tweedie_dist_eval(&e), 0);
    double logSf = 0, logAtX = 0;
    ASSERT_TRUE(tweedie_far_upper_tail(&e, q.lowerQuantile, 0.1 / (p - 2), &logSf, &logAtX));
    EXPECT_NEAR(std::exp(logSf) / 1e-4, 1, 1e-9);
  }
}

// Beyond the reach of the tails' integrals (p = 1e8 beyond the evaluator's
// largest argument, 1.0000071 here, and p = 1e9 at all but the bulk): no
// answer rather than a wrong one, with the failure status and the missing
// value, for the lower and the upper quantile alike. (Up to p = 1e7 these
// quantiles succeed, with Kanter's integral where the alternating series
// needs more terms than it sums.)
TEST(TweedieQuantile, BeyondTheIntegralsReachFails) {
  struct Case {
    double p, mu, phi, P;
  };
  const Case cases[] = {{1e8, 1, 1, 0.9999}, {1e9, 1, 1, 0.99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " P " << c.P);
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.P;
    EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_LOWER_FAILED);
    EXPECT_TRUE(is_missing(d.lowerQuantile));
    d = record(c.p, c.mu, c.phi, 0, TWEEDIE_UPPER_QUANTILE);
    d.density = 1 - c.P;
    EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_UPPER_FAILED);
    EXPECT_TRUE(is_missing(d.upperQuantile));
  }
}

// A quantile the distribution function cannot confirm is no answer: where
// that function jumps past the probability (as it does for p > 10 where the
// standardized argument is tiny), the lower quantile fails rather than
// return the far end of the jump (40.94 for the 0.9 quantile of a law whose
// 0.9 quantile is 1.64).
TEST(TweedieQuantile, UnconfirmedAnswerFails) {
  TweedieDist d = record(12, 40, 0.9, 0, TWEEDIE_LOWER_QUANTILE);
  d.density = 0.9;
  const int status = tweedie_dist_eval(&d);
  if (status == 0) {
    EXPECT_LE(inversion_error(12, 40, 0.9, 0.9, d.lowerQuantile), 1e-8);
    EXPECT_NEAR(d.lowerQuantile, 1.6401, 1e-4);
  } else {
    EXPECT_TRUE(status == TWEEDIE_LOWER_FAILED || status == TWEEDIE_LOWER_REJECTED) << status;
  }
}

// The work budget: an evaluation given a budget of its own spends from it in
// every sub-evaluation, gives the very same result while the budget lasts,
// and fails with its status once it is spent; without one it makes its own
// and leaves no pointer to it behind.
TEST(TweedieQuantile, WorkBudget) {
  TweedieDist d = record(2.5, 1, 1, 0, TWEEDIE_LOWER_QUANTILE);
  d.density = 0.3;
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.workLeft, nullptr);
  const double q = d.lowerQuantile;

  constexpr int64_t LARGE = int64_t{1} << 40;
  int64_t work = LARGE;
  TweedieDist e = record(2.5, 1, 1, 0, TWEEDIE_LOWER_QUANTILE);
  e.density = 0.3;
  e.workLeft = &work;
  ASSERT_EQ(tweedie_dist_eval(&e), 0);
  EXPECT_EQ(std::bit_cast<uint64_t>(e.lowerQuantile), std::bit_cast<uint64_t>(q));
  const int64_t spent = LARGE - work;
  // A distribution function of some hundred points, then the density
  // integrals from trial point to trial point.
  EXPECT_GT(spent, 100);

  for (const int64_t budget : {spent, spent / 2, int64_t{1}}) {
    work = budget;
    TweedieDist f = record(2.5, 1, 1, 0, TWEEDIE_LOWER_QUANTILE);
    f.density = 0.3;
    f.workLeft = &work;
    if (budget == spent) {
      ASSERT_EQ(tweedie_dist_eval(&f), 0);
      EXPECT_EQ(std::bit_cast<uint64_t>(f.lowerQuantile), std::bit_cast<uint64_t>(q));
      EXPECT_EQ(work, 0);
    } else {
      EXPECT_EQ(tweedie_dist_eval(&f), TWEEDIE_LOWER_FAILED) << budget;
      EXPECT_TRUE(is_missing(f.lowerQuantile)) << budget;
    }
  }
}

TEST(TweedieQuantile, BracketStatuses) {
  // An exponential law through the bracket: ln F(x) = ln(1 - e^-x).
  static auto cb = [](QuantileSearch* s) {
    if (s->x > 1e6) return 1;
    *s->cell = std::log(-std::expm1(-s->x));
    return 0;
  };
  double cell = std::log(0.5);
  QuantileSearch s{};
  s.targetScale = QS_LOG_PROB;
  s.cell = &cell;
  s.target = cell;
  s.relTol = 2.220446049250314e-16;
  s.grow = 2;
  s.shrink = 0.5;
  s.start = 0.01;
  s.evaluateCb = +cb;
  ASSERT_EQ(tweedie_bracket(&s), 0);
  EXPECT_LE(s.xLo, std::log(2.0));
  EXPECT_GE(s.xHi, std::log(2.0));
  s.start = -1;
  EXPECT_EQ(tweedie_bracket(&s), 2);
  cell = MISSING_VALUE;
  EXPECT_EQ(tweedie_bracket(&s), 1);
  // No bracket within 100 evaluations: the factor 1.001 from 0.01 stops short.
  cell = std::log(0.5);
  s.start = 0.01;
  s.grow = 1.001;
  EXPECT_EQ(tweedie_bracket(&s), 3);
  // A failing evaluation.
  s.grow = 100;
  s.target = std::log(1 - 1e-300);
  EXPECT_EQ(tweedie_bracket(&s), 1);
  // Factors that round to 1 at the start never move it: no bracket, after one
  // evaluation in either direction, with both ends at the start.
  static int evaluations = 0;
  static auto counted = [](QuantileSearch* q) {
    ++evaluations;
    *q->cell = std::log(-std::expm1(-q->x));
    return 0;
  };
  s.evaluateCb = +counted;
  s.target = std::log(0.5);
  for (double start : {0.01, 100.0}) {
    evaluations = 0;
    s.start = start;
    s.grow = 1 + 1e-17;
    s.shrink = 1 - 1e-17;
    EXPECT_EQ(tweedie_bracket(&s), 3) << start;
    EXPECT_EQ(evaluations, 1) << start;
    EXPECT_EQ(s.xLo, start);
    EXPECT_EQ(s.xHi, start);
  }
}

TEST(TweedieDist, VectorMode) {
  minihost::MiniHost host;
  const std::vector<double> xs = {0.0, 0.4, 1.0, 3.0};
  TweedieDist v = record(1.5, 1, 1, 0, TWEEDIE_DENSITY);
  v.xArray = xs.data();
  v.count = static_cast<int32_t>(xs.size());
  ASSERT_EQ(tweedie_vector_setup(&v), 0);
  EXPECT_EQ(host.livePools(), 1u);
  // Any mu at the stored arguments; the point mass at xArray[0] = 0 too.
  for (double mu : {1.0, 2.5}) {
    for (int32_t i = 0; i < v.count; ++i) {
      v.mu = mu;
      v.index = i;
      v.flags = TWEEDIE_DENSITY | TWEEDIE_CDF;
      ASSERT_EQ(tweedie_dist_eval(&v), 0);
      TweedieDist o = record(1.5, mu, 1, xs[i], TWEEDIE_DENSITY | TWEEDIE_CDF);
      ASSERT_EQ(tweedie_dist_eval(&o), 0);
      EXPECT_EQ(v.y, xs[i]);
      EXPECT_NEAR(v.density, o.density, 1e-14 * o.density) << i;
      EXPECT_NEAR(v.cdf, o.cdf, 1e-12) << i;
    }
  }
  v.index = 4;
  EXPECT_EQ(tweedie_dist_eval(&v), TWEEDIE_NO_VECTOR);
  v.index = -1;
  EXPECT_EQ(tweedie_dist_eval(&v), TWEEDIE_NO_VECTOR);
  // A second setup replaces the pool.
  ASSERT_EQ(tweedie_vector_setup(&v), 0);
  EXPECT_EQ(host.livePools(), 1u);
  v.count = 0;
  ASSERT_EQ(tweedie_vector_setup(&v), 0);
  v.count = -3;
  EXPECT_EQ(tweedie_vector_setup(&v), TWEEDIE_NO_VECTOR);
}

}  // namespace

namespace {

// Just above p = 2 with a large phi the index (p - 2) / (p - 1) of the
// stable law is tiny and most of the mass lies below the double range: the
// law is close to the gamma law of p = 2 (computed by the gamma functions),
// and its distribution function rises with y. A lower tail integrated only
// down to the bottom of the range, or an argument made subnormal by the
// rescaling to unit variance, loses that mass (the CDF at 1e-200 of
// TWEEDIE(2.0001, 1, 1e4) would be 0.022 instead of 0.953).
TEST(TweedieDist, MassBelowTheRangeJustAboveTwo) {
  for (const double phi : {1e3, 1e4}) {
    double last = 0.0;
    for (const double y : {1e-300, 1e-200, 1e-100, 1e-30, 1e-10, 0.1, 1.0}) {
      SCOPED_TRACE(testing::Message() << "phi " << phi << " y " << y);
      TweedieDist d = record(2.0001, 1.0, phi, y, TWEEDIE_CDF | TWEEDIE_SF);
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      TweedieDist g = record(2.0, 1.0, phi, y, TWEEDIE_CDF);
      ASSERT_EQ(tweedie_dist_eval(&g), 0);
      EXPECT_NEAR(d.cdf, g.cdf, 0.02);
      EXPECT_NEAR(d.cdf + d.sf, 1.0, 1e-12);
      EXPECT_GT(d.cdf, last);
      last = d.cdf;
    }
  }
  // The smallest normal argument keeps its own scale.
  TweedieDist d = record(2.0001, 1.0, 1e4, DBL_MIN_NORMAL, TWEEDIE_CDF);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_NEAR(d.cdf, 0.93, 0.01);
}

}  // namespace
