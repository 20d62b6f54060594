// The generalized Poisson functions against direct mpmath sums of the mass
// function, and their edges: the Poisson limit, the parameter bounds, the
// mass at non-integer points, the quantile shortcuts and failures, and the
// term limit of the distribution function.
#include "distributions/genpois.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "distributions/discrete_solver.h"
#include "tests/distributions/genpois_masses_reference.h"
#include "tests/distributions/tail_quantiles_reference.h"
#include "tools/oracles/genpois_reference.inc"

namespace {

GenPoisDist make(uint32_t flags, double theta, double eta, double x = 0, double p = 0) {
  GenPoisDist d{};
  d.flags = flags;
  d.theta = theta;
  d.eta = eta;
  d.x = x;
  d.p = p;
  return d;
}

// Relative error for values away from 0, absolute near it.
double mixed_error(double got, double want) { return std::fabs(got - want) / std::max(1.0, std::fabs(want)); }

TEST(GenPois, MomentsAndMode) {
  for (const auto& r : kGenPoisMomentRef) {
    SCOPED_TRACE(testing::Message() << "theta " << r[0] << " eta " << r[1]);
    GenPoisDist d = make(0x01, r[0], r[1]);
    ASSERT_EQ(genpois_dist_eval(&d), 0);
    if (r[1] == 0) continue;  // the Poisson limit computes no moments
    EXPECT_NEAR(d.mean, r[2], 1e-14 * r[2]);
    EXPECT_NEAR(d.variance, r[3], 1e-13 * r[3]);
    EXPECT_NEAR(d.sd, std::sqrt(r[3]), 1e-13 * std::sqrt(r[3]));
    // The mode rounds the crossing of the continuous mass ratio.
    EXPECT_LE(std::fabs(d.mode - r[4]), 1.0) << d.mode;
    if (r[4] == 0) {
      EXPECT_EQ(d.mode, 0);
    }
  }
}

// The log mass adds terms as large as theta + x eta and ln x!, which cancel
// to a small result: its error grows with them.
double log_mass_scale(double theta, double eta, double x) {
  return theta + x * eta + std::fabs((x - 1) * std::log(theta + x * eta)) + std::lgamma(x + 1);
}

TEST(GenPois, MassAndTailsAgainstSums) {
  for (const auto& r : kGenPoisPointRef) {
    SCOPED_TRACE(testing::Message() << "theta " << r[0] << " eta " << r[1] << " x " << r[2]);
    GenPoisDist d = make(0x01 | GENPOIS_CDF, r[0], r[1], r[2]);
    ASSERT_EQ(genpois_dist_eval(&d), 0);
    const double tol = 1e-13 + 1e-15 * log_mass_scale(r[0], r[1], r[2]);
    EXPECT_LE(mixed_error(d.logPmf, r[3]), tol) << d.logPmf;
    EXPECT_NEAR(d.pmf, std::exp(r[3]), tol * std::exp(r[3]));
    // Near the mode one tail is the complement of the other: its error is
    // that of 1 - P, some units of 2^-53 absolute.
    const double cdf = std::exp(r[4]), sf = std::exp(r[5]);
    EXPECT_NEAR(d.cdf, cdf, tol * cdf + 2e-15);
    EXPECT_NEAR(d.sf, sf, tol * sf + 2e-15);
    EXPECT_LE(mixed_error(d.logCdf, r[4]), tol + 2e-15 / cdf) << d.logCdf;
    EXPECT_LE(mixed_error(d.logSf, r[5]), tol + 2e-15 / sf) << d.logSf;
  }
}

// The solver lets a point count as reaching the target when its probability
// lies within its tolerance floor, 2^-26.5 relative, of the target: there the
// integer below the exact quantile is a fair answer too.
void expect_quantile(double got, double want, double below, double target) {
  if (got == want - 1 && std::fabs(below - target) <= 1.0536712127723511e-8 * target) return;
  EXPECT_EQ(got, want);
}

TEST(GenPois, QuantilesAgainstSums) {
  for (const auto& r : kGenPoisQuantileRef) {
    SCOPED_TRACE(testing::Message() << "theta " << r[0] << " eta " << r[1] << " p " << r[2]);
    GenPoisDist lower = make(GENPOIS_LOWER_QUANTILE, r[0], r[1], 0, r[2]);
    ASSERT_EQ(genpois_dist_eval(&lower), 0);
    expect_quantile(lower.lowerQuantile, r[3], r[5], r[2]);
    GenPoisDist upper = make(GENPOIS_UPPER_QUANTILE, r[0], r[1], 0, r[2]);
    upper.logSf = 0.25;
    ASSERT_EQ(genpois_dist_eval(&upper), 0);
    expect_quantile(upper.upperQuantile, r[4], r[6], r[2]);
    if (r[1] != 0) {
      EXPECT_EQ(upper.logSf, 0.25);  // the solver's cell gets its value back
    }
  }
}

// A wide law far in its tails, where absolute log masses of size 2e10
// moved the quantiles by a count: the exact quantiles (mpmath, written by
// tail_quantiles_reference.py).
TEST(GenPois, WideLawExactInItsTails) {
  for (const TailQuantileCase& c : GENPOIS_TAIL_CASES) {
    GenPoisDist d = make(GENPOIS_LOWER_QUANTILE, c.a, c.b, 0, c.p);
    ASSERT_EQ(genpois_dist_eval(&d), 0) << c.a << ", " << c.b << ", p " << c.p;
    EXPECT_EQ(d.lowerQuantile, c.quantile) << c.a << ", " << c.b << ", p " << c.p;
  }
}

// Log masses at large counts, near the modes of wide laws and far in the
// tails of narrow ones, against mpmath (genpois_masses_reference.py): a
// difference of terms of size m ln m would be off by about 1e-6 at m = 2e9
// and 3e-4 at 1e12.
TEST(GenPois, LogMassAtLargeCounts) {
  for (const GenPoisMassCase& c : GENPOIS_MASS_CASES) {
    GenPoisDist d = make(0x01, c.theta, c.eta, c.m);
    ASSERT_EQ(genpois_dist_eval(&d), 0) << c.theta << " " << c.eta << " " << c.m;
    EXPECT_LE(mixed_error(d.logPmf, c.logMass), 1e-15) << c.theta << " " << c.eta << " " << c.m;
  }
}

TEST(GenPois, ParameterBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double theta, eta, x;
    int status;
  };
  const Case cases[] = {
      {2, 0.9999999999999999, 0, 0}, {2, 1, 0, 1},     {2, -1e-300, 0, 1}, {-1e-300, 0.5, 0, 1},
      {2, 0.5, -1, 1},               {nan, 0.5, 0, 1}, {2, nan, 0, 1},     {2, 0.5, nan, 1},
      {inf, 0.5, 0, 1},              {2, 0.5, inf, 1}, {0, 0.5, 3, 0},
  };
  for (const Case& c : cases) {
    GenPoisDist d = make(0x01 | GENPOIS_CDF, c.theta, c.eta, c.x);
    EXPECT_EQ(genpois_dist_eval(&d), c.status) << c.theta << " " << c.eta << " " << c.x;
  }
  // theta = 0: all mass at 0.
  GenPoisDist zero = make(0x01 | GENPOIS_CDF, 0, 0.5, 3);
  ASSERT_EQ(genpois_dist_eval(&zero), 0);
  EXPECT_EQ(zero.cdf, 1);
  EXPECT_EQ(zero.pmf, 0);
}

TEST(GenPois, PoissonLimit) {
  // eta below 2^-53 is the Poisson law with mean theta: ln P(X = 4) and the tails at 4 for mean 3.
  GenPoisDist d = make(0x01 | GENPOIS_CDF, 3, 1e-17, 4);
  ASSERT_EQ(genpois_dist_eval(&d), 0);
  EXPECT_NEAR(d.logPmf, 4 * std::log(3.0) - 3 - std::log(24.0), 1e-13);
  EXPECT_NEAR(d.cdf, std::exp(-3.0) * (1 + 3 + 4.5 + 4.5 + 3.375), 1e-14);
  EXPECT_EQ(d.mean, 0);  // not computed in the limit
  // The non-integer rule does not apply there: the mass at 4.5 is that of 4.
  GenPoisDist half = make(0x01, 3, 0, 4.5);
  ASSERT_EQ(genpois_dist_eval(&half), 0);
  EXPECT_EQ(half.logPmf, d.logPmf);
  // A point beyond the Poisson count's range fails.
  GenPoisDist far = make(GENPOIS_CDF, 3, 0, 3e9);
  EXPECT_EQ(genpois_dist_eval(&far), 1);
}

TEST(GenPois, MassAtNonIntegerPoints) {
  GenPoisDist pmf = make(0x08, 2, 0.5, 2.5);
  ASSERT_EQ(genpois_dist_eval(&pmf), 0);
  EXPECT_EQ(pmf.pmf, 0);
  EXPECT_EQ(pmf.logPmf, -1.3407807929943e154);
  // Without a mass bit the mass of floor(x) stays, and the distribution function sums up to 2.
  GenPoisDist cdf = make(GENPOIS_CDF, 2, 0.5, 2.5);
  ASSERT_EQ(genpois_dist_eval(&cdf), 0);
  GenPoisDist two = make(GENPOIS_CDF, 2, 0.5, 2);
  ASSERT_EQ(genpois_dist_eval(&two), 0);
  EXPECT_EQ(cdf.logPmf, two.logPmf);
  EXPECT_GT(cdf.pmf, 0);
  EXPECT_EQ(cdf.logCdf, two.logCdf);
  // Within 2^-26.5 of an integer counts as the integer.
  GenPoisDist near = make(0x01, 2, 0.5, 2 + 1e-9);
  ASSERT_EQ(genpois_dist_eval(&near), 0);
  EXPECT_EQ(near.logPmf, two.logPmf);
}

TEST(GenPois, QuantileShortcutsAndFailures) {
  struct Case {
    uint32_t flags;
    double theta, eta, p;
    int status;
    double quantile;  // checked when the status is 0
  };
  const double e2 = std::exp(-2.0);
  const Case cases[] = {
      {GENPOIS_LOWER_QUANTILE, 2, 0.5, e2, 0, 0},  // P(0) itself: the first shortcut
      {GENPOIS_LOWER_QUANTILE, 2, 0.5, e2 * 1.00000000000001, 0, 0},
      {GENPOIS_LOWER_QUANTILE, 2, 0.5, 0, 0, 0},
      {GENPOIS_LOWER_QUANTILE, 2, 0.5, -1, 0, 0},
      {GENPOIS_LOWER_QUANTILE, 2, 0.5, e2 + 2 * std::exp(-2.5) * 0.999, 0, 1},  // below P(0) + P(1)
      {GENPOIS_LOWER_QUANTILE, 2, 0.5, 1, 2, 0},
      {GENPOIS_LOWER_QUANTILE, 2, 0.5, std::numeric_limits<double>::quiet_NaN(), 2, 0},
      {GENPOIS_UPPER_QUANTILE, 2, 0.5, 0, 2, 0},
      {GENPOIS_UPPER_QUANTILE, 2, 0.5, 1, 0, 0},
      {GENPOIS_UPPER_QUANTILE, 2, 0.5, 1 - e2, 0, 0},
      // A lower quantile failing ends the call before the upper one.
      {GENPOIS_LOWER_QUANTILE | GENPOIS_UPPER_QUANTILE, 2, 0.5, 1, 2, 0},
      // Far beyond the solver's range: the start lies above its upper limit.
      {GENPOIS_LOWER_QUANTILE, 1e300, 0.5, 0.5, 2, 0},
  };
  for (const Case& c : cases) {
    GenPoisDist d = make(c.flags, c.theta, c.eta, 0, c.p);
    d.lowerQuantile = d.upperQuantile = -7;
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " p " << c.p);
    ASSERT_EQ(genpois_dist_eval(&d), c.status);
    if (c.status == 0) {
      EXPECT_EQ((c.flags & GENPOIS_LOWER_QUANTILE) ? d.lowerQuantile : d.upperQuantile, c.quantile);
    } else {
      EXPECT_EQ(d.upperQuantile, -7);
    }
  }
}

TEST(GenPois, TermLimitOfTheDistributionFunction) {
  // eta = 0.99999: standard deviation 4.5e7, far more masses within 2^-54 of
  // the sum than the term limit allows on either side of the mode.
  GenPoisDist d = make(0x01 | GENPOIS_CDF, 2, 0.99999, 5e6);
  d.cdf = d.sf = d.logCdf = d.logSf = -7;
  EXPECT_EQ(genpois_dist_eval(&d), 2);
  EXPECT_EQ(d.cdf, -7);
  EXPECT_EQ(d.logSf, -7);
  EXPECT_NEAR(d.mean, 2e5, 1e-5);  // the rest of the call proceeds
  EXPECT_LT(d.logPmf, 0);
  // The quantile's solver callbacks fail in the same way.
  GenPoisDist q = make(GENPOIS_LOWER_QUANTILE, 2, 0.99999, 0, 0.999);
  EXPECT_EQ(genpois_dist_eval(&q), 2);
  // The keyword's widest law (standard deviation 28284) is within the limit.
  GenPoisDist w = make(GENPOIS_CDF, 1e5, 0.95, 2e6);
  EXPECT_EQ(genpois_dist_eval(&w), 0);
  EXPECT_GT(w.cdf, 0.4);
  EXPECT_LT(w.cdf, 0.6);
}

// Points so far out that theta + eta x and ln (x + 1)! both overflow: the log
// mass there is no number, so a mass or a tail asked for there fails rather
// than comes back as NaN with success. Short of that the values stand.
TEST(GenPois, MassesBeyondTheDoubleRange) {
  constexpr double BIG = std::numeric_limits<double>::max();
  struct Case {
    uint32_t flags;
    double theta, eta, x;
    int status;
  };
  const Case cases[] = {
      {GENPOIS_CDF, BIG, 0.92933541976265177, BIG, 2},
      {0x01, BIG, 0.92933541976265177, BIG, 2},
      {0x01 | GENPOIS_CDF, 1e300, 0.5, 1e308, 2},
      {GENPOIS_CDF, BIG, 0.5, 100, 0},  // a point far below an overflowing mean
      {GENPOIS_CDF, 1e300, 0.5, 1e300, 0},
  };
  for (const Case& c : cases) {
    GenPoisDist d = make(c.flags, c.theta, c.eta, c.x);
    d.cdf = d.sf = -7;
    ASSERT_EQ(genpois_dist_eval(&d), c.status) << c.theta << " " << c.eta << " " << c.x;
    if (c.status != 0) {
      if ((c.flags & GENPOIS_CDF) != 0) {
        EXPECT_EQ(d.cdf, -7);
      }
      continue;
    }
    EXPECT_EQ(d.cdf, 0.0);
    EXPECT_EQ(d.sf, 1.0);
  }
}

TEST(GenPois, StartCallbackGivesTheMode) {
  GenPoisDist d = make(0x01, 50, 0.2);
  ASSERT_EQ(genpois_dist_eval(&d), 0);
  DiscreteQuantileSolver s{};
  s.owner = &d;
  EXPECT_EQ(genpois_start_cb(&s), 0);
  EXPECT_EQ(s.start, d.mode);
}

// The inversion a stream keeps gives the evaluator's lower quantile at every
// uniform, also at the ends where it hands over to the evaluator, and the
// evaluator's quantile is exact next to 1 (1 - p down to 1e-12).
TEST(GenPoisInversion, AgreesWithTheEvaluator) {
  const double params[][2] = {{2, 0.5}, {10, 0.2}, {3000, 0.6}, {0.5, 0.1}, {5, 0.8}, {4, 0}};
  const double us[] = {1e-12, 2e-9, 1e-4, 0.013, 0.25, 0.5, 0.77, 0.9999, 1 - 2e-9, 1 - 1e-12};
  for (const auto& pr : params) {
    GenPoisInversion inv{};
    genpois_inversion_setup(&inv, pr[0], pr[1]);
    EXPECT_EQ(inv.walk, pr[1] > 0 ? 1 : 0) << pr[0] << ", " << pr[1];
    for (double u : us) {
      double x = -1;
      ASSERT_EQ(genpois_inversion_quantile(&inv, u, &x), 0);
      GenPoisDist d{};
      d.theta = pr[0];
      d.eta = pr[1];
      d.p = u;
      d.flags = GENPOIS_LOWER_QUANTILE;
      ASSERT_EQ(genpois_dist_eval(&d), 0);
      EXPECT_EQ(x, d.lowerQuantile) << pr[0] << ", " << pr[1] << ", u " << u;
    }
  }
}

// Laws wider than the relative set-up reaches (2^22 terms a side) walk the
// masses one by one from the mode, the upper part of the law the complement
// of the lower; within 1e-9 of either end the evaluator answers, and for such
// a law it fails rather than return a count it cannot sum to.
TEST(GenPoisInversion, WideLawsWalkOrFail) {
  GenPoisInversion narrow{};
  genpois_inversion_setup(&narrow, 2e8, 0.9);  // standard deviation 4.5e5, within reach
  EXPECT_EQ(narrow.relative, 1);
  EXPECT_EQ(narrow.wide, 0);
  GenPoisInversion inv{};
  genpois_inversion_setup(&inv, 4e7, 0.95);  // 5.7e5
  ASSERT_EQ(inv.walk, 1);
  EXPECT_EQ(inv.relative, 0);
  EXPECT_EQ(inv.wide, 1);
  EXPECT_GT(inv.cdfAt, 0.4);
  EXPECT_LT(inv.cdfAt, 0.6);
  EXPECT_EQ(inv.sfAt, 1 - inv.cdfAt);
  double x = -1;
  ASSERT_EQ(genpois_inversion_quantile(&inv, inv.cdfAt, &x), 0);
  EXPECT_EQ(x, inv.mode);
  ASSERT_EQ(genpois_inversion_quantile(&inv, 0.3, &x), 0);
  EXPECT_LT(x, inv.mode);
  EXPECT_GT(x, inv.mode - 5.7e5);
  for (double u : {1e-10, 1 - 1e-10}) {
    EXPECT_EQ(genpois_inversion_quantile(&inv, u, &x), 2) << u;
  }
}

}  // namespace
