// The Tweedie evaluator: validation, the Poisson law of p = 1, the
// distribution and survival functions and both quantiles against mpmath,
// the CDF derivatives, the tails of large powers and the vector mode (the
// quantiles' own tests are in quantiles_test.cpp).
#include "distributions/tweedie/driver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "distributions/gamma_dist.h"
#include "distributions/poisson_dist.h"
#include "distributions/tweedie/density_integrals.h"
#include "host/missing.h"
#include "numeric/constants.h"
#include "minihost/minihost.h"
#include "tools/oracles/tweedie_accuracy_reference.inc"
#include "tools/oracles/tweedie_cdf_reference.inc"
#include "tools/oracles/tweedie_near_two_reference.inc"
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

// Above p = 2 the smaller tail is the integral of the density, its far end
// (past the bulk, where the log density falls ever faster) one piece in the
// variable where that fall is about linear: each such tail holds 1e-12 of
// its mpmath value, far inside the distribution functions' 1e-9.
TEST(TweedieDist, SmallerTailsAboveTwoHoldTheIntegralTolerance) {
  const auto check = [](double p, double mu, double phi, double y, double cdf, double sf) {
    SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " y " << y);
    TweedieDist d = record(p, mu, phi, y, TWEEDIE_CDF | TWEEDIE_SF);
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    if (cdf <= sf) {
      EXPECT_NEAR(d.cdf, cdf, 1e-12 * cdf);
    } else {
      EXPECT_NEAR(d.sf, sf, 1e-12 * sf);
    }
  };
  int32_t cases = 0;
  for (const auto& r : kTweedieCdfRef) {
    if (!(r[0] > 2.0)) continue;
    check(r[0], r[1], r[2], r[3], r[4], r[5]);
    ++cases;
  }
  for (const auto& r : kTweedieAccuracyRef) {
    if (!(r[0] > 2.0) || r[4] == 0.0) continue;
    check(r[0], r[1], r[2], r[3], r[6], r[7]);
    ++cases;
  }
  EXPECT_EQ(cases, 18);
}

// At large p and small mu, mu^(1-p) and mu^(2-p) lie beyond the double
// range and the two parts of the deviance overflow with opposite signs: the
// density fails there rather than succeed with no number. Wherever a
// density succeeds, it and its log are numbers (its log LOG_ZERO for 0);
// elsewhere it fails, or y lies beyond the evaluator's range.
TEST(TweedieDist, DensityOfNoNumberFails) {
  TweedieDist far = record(250, 0.01, 0.01, 1, TWEEDIE_DENSITY);
  EXPECT_EQ(tweedie_dist_eval(&far), TWEEDIE_DENSITY_FAILED);
  int failed = 0;
  for (const double p : {250.0, 1000.0, 1e4}) {
    for (const double mu : {1e-3, 0.01, 1.0}) {
      for (const double phi : {0.01, 1.0, 100.0}) {
        for (const double y : {0.5, 1.0, 3.0}) {
          SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " y " << y);
          TweedieDist d = record(p, mu, phi, y, TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIV_P);
          const int status = tweedie_dist_eval(&d);
          if (status != 0) {
            EXPECT_TRUE(status == TWEEDIE_DENSITY_FAILED || status == TWEEDIE_DERIVS_FAILED || status == TWEEDIE_BAD_Y)
                << status;
            ++failed;
            continue;
          }
          EXPECT_TRUE(std::isfinite(d.logDensity));
          EXPECT_TRUE(std::isfinite(d.density));
          EXPECT_TRUE(std::isfinite(d.logDensityDerivs[0]));
        }
      }
    }
  }
  EXPECT_GT(failed, 0);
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
    const TweedieLaw law = tweedie_law(&e);
    ASSERT_TRUE(tweedie_far_upper_tail(&law, c.y, 1e-3, &logSf, &logAtY));
    EXPECT_NEAR(d.cdf + std::exp(logSf), 1, 1e-11);
    EXPECT_NEAR(d.sf / std::exp(logSf), 1, 1e-9);
    TweedieDist q = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    q.density = d.cdf;
    ASSERT_EQ(tweedie_dist_eval(&q), 0);
    EXPECT_NEAR(q.lowerQuantile / c.y, 1, 1e-9);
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

// Each element of the vector mode is what an ordinary evaluation at its
// argument gives: the same status, and on success the same bits. Elements
// whose density method fails (arguments far below the double range, where
// the tables, the series or Kanter's integral have no number to give) fail
// as the ordinary evaluation does, whatever the record held before the
// setup, and their neighbours keep their own values. Arguments outside the
// evaluator's range fail before any stored value is read.
// Where phi / y^(2-p) underflows to 0 (y far below the double range of
// y^(2-p) above 2, far above it below 2) the router still names the tables,
// which have no density there: the evaluation fails as the series and
// Kanter's integral (noTable) fail at that point, and the law's density
// fails with it, instead of composing an infinite method density with an
// infinitely small deviance factor into a density of no number. At a
// phiPrime that is small but not 0 the density is the zero it is.
TEST(TweedieDist, NoTabulatedDensityWherePhiPrimeUnderflows) {
  struct Case {
    double p, mu, phi, y;
  };
  const Case cases[] = {{3.0, 1.0, 1.0, 1e-310},     {5.0, 1.0, 1.0, 1e-315},   {2.5, 1.0, 1e-300, 1e-100},
                        {1.5, 1.0, 1e-300, 1e100},   {1.2, 1e3, 1e-275, 1e200}, {1.9, 1.0, 1e-300, 1e300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " y " << c.y);
    for (uint8_t noTable : {0, 1}) {
      TweedieDist d = record(c.p, c.mu, c.phi, c.y, TWEEDIE_DENSITY);
      d.noTable = noTable;
      d.density = d.logDensity = -7.0;
      EXPECT_EQ(tweedie_dist_eval(&d), TWEEDIE_DENSITY_FAILED);
      EXPECT_EQ(d.phiPrime, 0.0);
      if (noTable == 0) {
        EXPECT_EQ(d.method, TWEEDIE_METHOD_TABLE);
      }
      EXPECT_EQ(d.density, -7.0);
      EXPECT_EQ(d.logDensity, -7.0);
      const TweedieLaw law = tweedie_law(&d);
      double l;
      EXPECT_FALSE(tweedie_law_log_density(&law, c.y, &l));
    }
  }
  TweedieDist d = record(3.0, 1.0, 1.0, 1e-300, TWEEDIE_DENSITY);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.method, TWEEDIE_METHOD_TABLE);
  EXPECT_EQ(d.logDensity, LOG_ZERO);
  EXPECT_EQ(d.density, 0.0);
}

TEST(TweedieDist, VectorElementsAreOrdinaryEvaluations) {
  struct Element {
    double y;
    int status;  // of the ordinary evaluation at y
  };
  struct Case {
    double p, phi;
    uint8_t noTable;
    std::vector<Element> elements;
  };
  const double TINY = 4.9406564584124654e-324;  // the smallest subnormal
  const Case cases[] = {
      {1.05, 1000.0, 0, {{0.5, 0}, {TINY, 1}, {3.0, 0}, {0.0, 0}}},
      {1.05, 1000.0, 1, {{TINY, 1}, {TINY, 1}, {1.5, 0}}},
      {3.0, 1.0, 1, {{1e-310, 1}, {1.0, 0}, {1e-315, 1}, {0.2, 0}}},
      {3.0, 1.0, 0, {{1e-310, 1}, {1e-300, 0}, {1.0, 0}}},
      {12.0, 1.0, 0, {{1e-100, 1}, {0.4, 0}, {1e-300, 1}, {2.0, 0}, {0.0, 0}}},
      {5.0, 1.0, 1, {{1e300, TWEEDIE_BAD_Y}, {1e-300, 1}, {1.0, 0}, {-1.0, TWEEDIE_BAD_Y}, {NaN, TWEEDIE_BAD_Y}}},
  };
  minihost::MiniHost host;
  for (const Case& c : cases) {
    std::vector<double> xs;
    for (const Element& e : c.elements) xs.push_back(e.y);
    // The record has been evaluated before: its method density fields hold
    // the values of another argument.
    TweedieDist v = record(c.p, 1.0, c.phi, 1.0, TWEEDIE_DENSITY);
    v.noTable = c.noTable;
    ASSERT_EQ(tweedie_dist_eval(&v), 0);
    v.xArray = xs.data();
    v.count = static_cast<int32_t>(xs.size());
    ASSERT_EQ(tweedie_vector_setup(&v), 0);
    for (double mu : {1.0, 2.5}) {
      for (int32_t i = 0; i < v.count; ++i) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << " phi " << c.phi << " noTable " << int{c.noTable}
                                        << " mu " << mu << " y " << xs[i]);
        TweedieDist o = record(c.p, mu, c.phi, xs[i], TWEEDIE_DENSITY);
        o.noTable = c.noTable;
        ASSERT_EQ(tweedie_dist_eval(&o), c.elements[i].status);
        v.mu = mu;
        v.index = i;
        v.flags = TWEEDIE_DENSITY;
        // A failed evaluation leaves the outputs as they were.
        v.density = v.logDensity = -7.0;
        EXPECT_EQ(tweedie_dist_eval(&v), c.elements[i].status);
        if (c.elements[i].status != 0) {
          EXPECT_EQ(v.density, -7.0);
          EXPECT_EQ(v.logDensity, -7.0);
          continue;
        }
        EXPECT_EQ(v.method, o.method);
        EXPECT_EQ(std::bit_cast<uint64_t>(v.logDensity), std::bit_cast<uint64_t>(o.logDensity));
        EXPECT_EQ(std::bit_cast<uint64_t>(v.density), std::bit_cast<uint64_t>(o.density));
        // The derivatives and the distribution function of a good element
        // are those of the ordinary evaluation too.
        constexpr uint32_t MORE = TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIVS | TWEEDIE_CDF;
        o.flags = v.flags = MORE;
        const int status = tweedie_dist_eval(&o);
        ASSERT_EQ(tweedie_dist_eval(&v), status);
        if (status != 0) continue;
        EXPECT_EQ(std::bit_cast<uint64_t>(v.cdf), std::bit_cast<uint64_t>(o.cdf));
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(std::bit_cast<uint64_t>(v.densityDerivs[k]), std::bit_cast<uint64_t>(o.densityDerivs[k])) << k;
          EXPECT_EQ(std::bit_cast<uint64_t>(v.logDensityDerivs[k]), std::bit_cast<uint64_t>(o.logDensityDerivs[k]))
              << k;
        }
      }
    }
  }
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
