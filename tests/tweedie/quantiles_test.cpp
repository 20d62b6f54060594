// Tweedie quantiles: extreme laws that fail cleanly, hard points against
// mpmath, every answer verified by the module's own distribution function,
// large powers and their heavy upper tail, the work budget and the bracket.
#include "distributions/tweedie/quantiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "distributions/tweedie/density_integrals.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/law.h"
#include "host/missing.h"
#include "numeric/normal.h"
#include "tests/tweedie/records.h"
#include "tools/oracles/tweedie_far_reference.inc"
#include "tools/oracles/tweedie_quantile_reference.inc"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

TweedieDist record(double p, double mu, double phi, double y, uint32_t flags) {
  return tweedie_record(p, mu, phi, y, flags);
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
// quantile fails with its search's status and the missing value, at the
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
  // Laws whose distribution functions are hard to reach: heavy tails at
  // p = 10 whose integrals need many points, and a law of relative width
  // 1.5e-8 whose deviance cancels near the mean. The median is found.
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

// In the bulk of laws above 2 an answer verified by its Newton step below
// 1e-9 of x alone can miss the probability by a hundred times its
// tolerance (the density of ln Y is about 1/2 there): the refinement steps
// once more, and the answers hold the probability tolerance itself, on the
// smaller tail.
TEST(TweedieQuantile, BulkAnswersHoldTheProbabilityTolerance) {
  struct Case {
    double p, mu, phi;
  };
  const Case cases[] = {{2.5, 1, 1}, {2.2, 1000, 1}, {3.5, 10, 0.5}, {5, 1, 1}, {7, 3, 0.1}, {9, 0.1, 2}};
  for (const Case& c : cases) {
    for (const double U : {0.1, 0.3, 0.57483223965391506, 0.8, 0.99}) {
      SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " U " << U);
      TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
      d.density = U;
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      TweedieDist e = record(c.p, c.mu, c.phi, d.lowerQuantile, TWEEDIE_CDF | TWEEDIE_SF);
      ASSERT_EQ(tweedie_dist_eval(&e), 0);
      const double gap = U <= 0.5 ? std::fabs(e.cdf - U) : std::fabs(e.sf - (1 - U));
      EXPECT_LE(gap, 1e-9 * std::min({U, 1 - U, 1e-3}));
    }
  }
}

// Seeded random draws over the whole reach above 2 (p log-uniform in (2.01,
// 1e4], mu and phi in [1e-3, 1e4], the uniform in (0, 1)): every draw comes
// back, and each is verified by the module's own distribution function at
// it: on the smaller tail within 1e-9 min(U, 1 - U, 1e-3) of its target, or
// (where the density is steep enough for the probability to move more than
// that with the last bits of x) a Newton step of at most 1e-9 of x. Twice
// the tolerance, as the refinement knows the tails at x by increments whose
// error is not the full evaluation's. Laws too narrow for any distribution
// function in doubles (relative spread k with k p (1 + |z|) <= 1e-4) have
// their Cornish-Fisher quantile: mu (1 + k z) to within the size of its
// second term, p k^2 (1 + z^2) mu.
TEST(TweedieQuantile, RandomDrawsMeetTheirTolerance) {
  uint64_t state = 20261217;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  int32_t narrow = 0;
  for (int32_t i = 0; i < 400; ++i) {
    const double p = 2.01 * std::exp(uniform() * std::log(1e4 / 2.01));
    const double mu = 1e-3 * std::exp(uniform() * std::log(1e7));
    const double phi = 1e-3 * std::exp(uniform() * std::log(1e7));
    const double U = uniform();
    SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " U " << U);
    TweedieDist d = record(p, mu, phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = U;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    const double x = d.lowerQuantile, z = normal_quantile(U);
    const double k = std::sqrt(phi) * std::exp((p / 2 - 1) * std::log(mu));
    if (k * p * (1 + std::fabs(z)) <= 1e-4) {
      ++narrow;
      EXPECT_NEAR(x, mu * (1 + k * z), p * k * k * (1 + z * z) * mu);
      continue;
    }
    TweedieDist c = record(p, mu, phi, x, TWEEDIE_CDF);
    ASSERT_EQ(tweedie_dist_eval(&c), 0);
    const double gap = U <= 0.5 ? c.cdf - U : (1 - U) - c.sf;
    const double tol = 2e-9 * std::min({U, 1 - U, 1e-3});
    if (std::fabs(gap) > tol) {
      EXPECT_LE(std::fabs(gap) / (x * c.density), 2e-9) << "gap " << gap;
    }
  }
  // The draw covers both kinds of law.
  EXPECT_GT(narrow, 0) << narrow;
  EXPECT_LT(narrow, 200);
}

// Quantiles deep in the upper tail whose refinement starts far below them
// (at the saddlepoint start, below the mean) and reaches them by increments
// over several steps: each step's tail carries the absolute error of the
// integrals behind it, so the tail it reaches must keep enough digits of
// its own; and upper tails that the distribution function must integrate
// past the end of the evaluator's range. Every answer is checked against a fresh evaluation of the
// module's distribution function at it, to the quantiles' tolerance
// 1e-9 min(U, 1 - U, 1e-3) on the upper tail (or a Newton step of 1e-9 of x).
TEST(TweedieQuantile, DeepUpperTailsHoldTheirTolerance) {
  struct Case {
    double p, mu, phi, U;
  };
  const Case CASES[] = {
      {8.0, 10.0, 30.0, 1.0 - 1e-6},
      {5.7212967508614554, 31.057023223087281, 0.19687548878938896, 0.99998979925270048},
      {8.2281554292639143, 213.392302521537, 36.994745635348835, 0.99999342104434974},
      // Upper tails that do not end within the evaluator's range (theirs
      // runs on past it, where the lower one's complement loses the digits).
      {12.0, 1e4, 1e-3, 1.0 - 1e-6},
      {9.5468904158526691, 7476.6771928336739, 0.0049147907065381653, 0.9999999999858088},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " U " << c.U);
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.U;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    const double x = d.lowerQuantile;
    TweedieDist e = record(c.p, c.mu, c.phi, x, TWEEDIE_CDF | TWEEDIE_SF | TWEEDIE_DENSITY);
    ASSERT_EQ(tweedie_dist_eval(&e), 0);
    const double gap = std::fabs(e.sf - (1.0 - c.U));
    if (gap > 1e-9 * std::min(1.0 - c.U, 1e-3)) {
      EXPECT_LE(gap / (x * e.density), 1e-9) << "gap " << gap;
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

// The heavy upper tail of large powers, just above the bulk, against mpmath
// (tools/oracles/tweedie_far_reference.py): where phiPrime = phi x^(p-2) nears the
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
      const TweedieLaw law = tweedie_law(&d);
      ASSERT_TRUE(tweedie_log_density_at(&law, x, 0.0, &l));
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

// Upper quantiles in the heavy tail of large powers, below and above the
// mean and beyond the evaluator's largest argument: the lower quantile of
// 1 - q has an upper tail of q (the distribution function's, or beyond its
// range the tail integrated anew above the answer), to 1e-9 of q or, for an
// answer within 1e-9 of the quantile relatively, that times the tail's
// slope in ln x, x f(x) / q. (TWEEDIE(12, 1e4, 0.1) at q = 2^-40 has a
// tilted, exponential tail there.)
TEST(TweedieQuantile, HeavyTailQuantilesOfLargePowersHoldTheirTail) {
  struct Case {
    double p, mu, phi, q;
  };
  const Case cases[] = {{12, 1e4, 0.1, 0x1p-40},      {30, 1, 1e4, 0x1p-40},       {233.556, 0.982359, 134.251, 3.3463e-4},
                        {563, 551, 0.8, 2e-3},         {688, 221, 0.03, 2e-3},       {1926.64, 4.33339, 0.475189, 1.81154e-3},
                        {2701.9, 145.025, 9364.4, 1.37e-4}, {9510.28, 188.287, 155.353, 8.3e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " q " << c.q);
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = 1 - c.q;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    TweedieDist e = record(c.p, c.mu, c.phi, d.lowerQuantile, TWEEDIE_DENSITY | TWEEDIE_SF);
    double logSf = 0, logAtX = 0;
    if (tweedie_dist_eval(&e) == 0) {
      logSf = e.logSf;
      logAtX = std::log(d.lowerQuantile) + e.logDensity;
    } else {
      e = record(c.p, c.mu, c.phi, 1, TWEEDIE_DENSITY);
      ASSERT_EQ(tweedie_dist_eval(&e), 0);
      const TweedieLaw law = tweedie_law(&e);
      ASSERT_TRUE(tweedie_far_upper_tail(&law, d.lowerQuantile, 0.05, &logSf, &logAtX));
    }
    const double slope = std::exp(logAtX - logSf);
    EXPECT_NEAR(std::exp(logSf) / (1 - (1 - c.q)), 1, 1e-9 * std::max(1.0, 1.01 * slope));
  }
}

// The upper tail above the bulk of a large power integrated in ln(y - b), b
// the bulk's median (y^(2-p) / ((p - 1) (p - 2) phi) about gamma of shape
// 1/2 there), is the tail integrated in ln y, for less work: just
// above the bulk's top (the shoulder of the law, where the densities are the
// dearest), further out, and beyond the evaluator's largest argument. A
// shift at or above y gives no tail. So is an increment of the refinement
// over 1% of y.
TEST(TweedieQuantile, IntegralsInTheLogAboveTheBulk) {
  struct Case {
    double p, mu, phi, y;
  };
  const Case cases[] = {{8546.828318698399, 74.024220041978651, 9.2032522723625707, 1.0097293},
                        {3809.6762046310319, 115.01009502581282, 889.79604672110543, 1.0213598},
                        {913.65742153547819, 7.0338055951170677, 2.7708198394847723, 1.0782311},
                        {185.59, 577.023, 192.4, 1.25},
                        {1140.4692716470797, 3.8414773747870576, 40.213037692447692, 90.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " y " << c.y);
    const double b = std::exp(-(std::log(0.2274682115) + std::log((c.p - 1) * (c.p - 2) * c.phi)) / (c.p - 2));
    ASSERT_LT(b, c.y);
    TweedieDist e = record(c.p, c.mu, c.phi, 1, TWEEDIE_DENSITY);
    ASSERT_EQ(tweedie_dist_eval(&e), 0);
    int64_t plainWork = int64_t{1} << 40, shiftedWork = plainWork;
    TweedieLaw law = tweedie_law(&e);
    double plain = 0, atY = 0, shifted = 0, shiftedAtY = 0;
    law.workLeft = &plainWork;
    ASSERT_TRUE(tweedie_far_upper_tail(&law, c.y, 1e-3, &plain, &atY));
    law.workLeft = &shiftedWork;
    ASSERT_TRUE(tweedie_far_upper_tail_above(&law, c.y, b, 0.5, &shifted, &shiftedAtY));
    EXPECT_NEAR(shifted, plain, 1e-11);
    EXPECT_EQ(shiftedAtY, atY);
    const int64_t plainSpent = (int64_t{1} << 40) - plainWork, shiftedSpent = (int64_t{1} << 40) - shiftedWork;
    EXPECT_LT(shiftedSpent, plainSpent);
    EXPECT_FALSE(tweedie_far_upper_tail_above(&law, c.y, c.y, 0.5, &shifted, &shiftedAtY));
    // An increment from y to 1.01 y (a step of the refinement) in either
    // variable, and the density at its middle in ln(y - b).
    const double to = 1.01 * c.y, tol = tweedie_integral_tolerance(&law, c.y);
    double inLog = 0, inShifted = 0, middle = 0, direct = 0;
    ASSERT_TRUE(tweedie_density_integral(&law, c.y, 0, std::log(1.01), 0, tol, 0, &inLog));
    ASSERT_TRUE(tweedie_shifted_density_integral(&law, c.y, b, 0, std::log((to - b) / (c.y - b)), 0, tol, 0, &inShifted));
    EXPECT_NEAR(inShifted / inLog, 1, 1e-12);
    const double half = 0.5 * std::log((to - b) / (c.y - b)), xm = b + (c.y - b) * std::exp(half);
    ASSERT_TRUE(tweedie_shifted_log_density_at(&law, c.y, b, half, &middle));
    ASSERT_TRUE(tweedie_log_density_at(&law, xm, 0, &direct));
    EXPECT_NEAR(middle, direct + std::log((xm - b) / xm), 1e-13);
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
    const TweedieLaw law = tweedie_law(&e);
    ASSERT_TRUE(tweedie_far_upper_tail(&law, q.lowerQuantile, 0.1 / (p - 2), &logSf, &logAtX));
    EXPECT_NEAR(std::exp(logSf) / 1e-4, 1, 1e-9);
  }
}

// At the reach of the tails' integrals (p = 1e8 beyond the evaluator's
// largest argument, 1.0000071 here, where they settle only with the nested
// rule, and p = 1e9 at all but the bulk): no answer rather than a wrong one.
// At p = 1e8 a quantile that comes back has the far upper tail's integral
// from it at its probability (within the quantiles' tolerance); at p = 1e9 both quantiles fail with their
// status and the missing value. (Up to p = 1e7 these quantiles succeed,
// with Kanter's integral where the alternating series needs more terms than
// it sums.)
TEST(TweedieQuantile, BeyondTheIntegralsReachFails) {
  struct Case {
    double p, mu, phi, P;
    bool mayHold;
  };
  const Case cases[] = {{1e8, 1, 1, 0.9999, true}, {1e9, 1, 1, 0.99, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " P " << c.P);
    const auto confirmed = [&](double x) {
      TweedieDist e = record(c.p, c.mu, c.phi, 1, TWEEDIE_DENSITY);
      EXPECT_EQ(tweedie_dist_eval(&e), 0);
      double logSf = 0, logAtX = 0;
      const TweedieLaw law = tweedie_law(&e);
      ASSERT_TRUE(tweedie_far_upper_tail(&law, x, 1e-3, &logSf, &logAtX));
      // Within the tolerance, or (the density this steep) a Newton step of 2e-9 of x.
      const double gap = std::fabs(std::exp(logSf) - (1 - c.P));
      if (gap > 1e-9 * (1 - c.P)) {
        EXPECT_LE(gap / std::exp(logAtX), 2e-9) << "gap " << gap;
      }
    };
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.P;
    const int lower = tweedie_dist_eval(&d);
    if (c.mayHold && lower == 0) {
      confirmed(d.lowerQuantile);
    } else {
      EXPECT_EQ(lower, TWEEDIE_LOWER_FAILED);
      EXPECT_TRUE(is_missing(d.lowerQuantile));
    }
    d = record(c.p, c.mu, c.phi, 0, TWEEDIE_UPPER_QUANTILE);
    d.density = 1 - c.P;
    const int upper = tweedie_dist_eval(&d);
    if (c.mayHold && upper == 0) {
      confirmed(d.upperQuantile);
    } else {
      EXPECT_EQ(upper, TWEEDIE_UPPER_FAILED);
      EXPECT_TRUE(is_missing(d.upperQuantile));
    }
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
  // A distribution function of some tens of points, then the density
  // integrals from trial point to trial point.
  EXPECT_GT(spent, 50);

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

// Upper quantiles of large powers whose first trial point was far too dear:
// the heavy tail's start taken for a law narrow about its mean (its tail
// above falls like e^(-theta y) with theta about e^35; some 250000 work
// units), the far tails' first piece as wide as the deviance term allows
// just above the bulk (63000), the lower tail through the whole bulk from a
// start ten bulk widths below the answer (43000); the far tails from the
// heavy tail's start integrated in ln y just above the bulk (45000); and
// upper tails of 0.01 to 0.08 on the shoulder just above the bulk of powers
// 100 to 1e4, where a Newton step after another from the bulk's start fell
// short, each increment across the shoulder dear (29000 to 40000), and of
// 0.2 to 0.3 at powers 12 and 25 (10000 to 12000 from the bulk's start,
// whose bulk reaches less steeply into the tail). Each is verified: its upper
// tail within 1e-9 min(q, 1e-3) of q, or within 1e-9 x f(x) where the
// density is that steep, and spends no more than the work given.
TEST(TweedieQuantile, UpperQuantilesOfLargePowersWithinTheirWork) {
  struct Case {
    double p, mu, phi, u;
    int64_t most;
  };
  const Case cases[] = {{1447.5879717918219, 0.9763602486149574, 1.4214765212804221, 0.99999999999411837, 10000},
                        {8546.828318698399, 74.024220041978651, 9.2032522723625707, 0.99020953188434757, 18000},
                        {89.813695657379512, 547.75371351184731, 0.027015297047324572, 0.89193775302801692, 18000},
                        {913.65742153547819, 7.0338055951170677, 2.7708198394847723, 0.98778045185640961, 18000},
                        {334.05174093330317, 223.36233086786817, 0.022819822438598016, 0.97648390800230256, 18000},
                        {255.36118122481108, 2.7365048633512208, 0.026167580110178831, 0.97989033616603483, 18000},
                        {8648.1338402994934, 2807.1692040888397, 201.88584529869988, 0.98598494314441065, 18000},
                        {3809.6762046310319, 115.01009502581282, 889.79604672110543, 0.98998881767298519, 18000},
                        {185.58958923554874, 577.02257022702656, 192.40015602563517, 0.92392576528710313, 18000},
                        {5445.0080927007994, 58.796980200134222, 3.9509252263834678, 0.95115595268428077, 18000},
                        {667.05204912365332, 3.3876763703103832, 5.0570698702876502, 0.95048322708207988, 18000},
                        {4656.8372523727285, 9.5292071056658667, 1602.6449974291129, 0.95268704718512254, 18000},
                        {12.591443433086114, 793.40497515154004, 0.58924048146123598, 0.70153364727964518, 6000},
                        {24.737798392142327, 545.69389146475487, 1831.482765836648, 0.77822059852111047, 6000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " u " << c.u);
    constexpr int64_t LARGE = int64_t{1} << 40;
    int64_t work = LARGE;
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.u;
    d.workLeft = &work;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_LE(LARGE - work, c.most);
    TweedieDist e = record(c.p, c.mu, c.phi, d.lowerQuantile, TWEEDIE_DENSITY | TWEEDIE_SF);
    ASSERT_EQ(tweedie_dist_eval(&e), 0);
    const double q = 1.0 - c.u;
    const double tolerance = 1e-9 * std::max(std::min(q, 1e-3), 1.01 * d.lowerQuantile * e.density);
    EXPECT_NEAR(e.sf, q, tolerance);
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

}  // namespace

namespace {

// Just above 2 with a large phi the law is close to the gamma law of the
// same mean and variance, with most of its mass many orders of magnitude
// below the mean: the searches start at that gamma law's quantile. Each
// answer is the quantile of the module's own law within 1e-8 (a start at the
// saddlepoint, near the mean, ended 3e-4 off in probability at the first
// point and failed at the last two); where the mass below the smallest
// normal double already reaches the probability, the quantile is 0.
TEST(TweedieQuantile, WideLawsJustAboveTwo) {
  struct Case {
    double p, mu, phi, P;
  };
  const Case inRange[] = {
      {2.003, 0.001, 1e4, 0.949347},
      {2.0001, 0.1, 1000, 0.852394},
      {2.006, 1, 1000, 0.17652},
      {2.006, 10000, 10000, 0.408972},
  };
  for (const Case& c : inRange) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " P " << c.P);
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_GT(d.lowerQuantile, 0.0);
    EXPECT_LE(inversion_error(c.p, c.mu, c.phi, c.P, d.lowerQuantile), 1e-8);
  }
  const Case belowRange[] = {{2.0005, 0.001, 1e4, 0.5}, {2.0001, 1, 1e4, 0.56005}};
  for (const Case& c : belowRange) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " P " << c.P);
    TweedieDist d = record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.P;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_EQ(d.lowerQuantile, 0.0);
    TweedieDist e = record(c.p, c.mu, c.phi, 2.2250738585072014e-308, TWEEDIE_CDF);
    ASSERT_EQ(tweedie_dist_eval(&e), 0);
    EXPECT_GE(e.cdf, c.P);
    TweedieDist u = record(c.p, c.mu, c.phi, 0, TWEEDIE_UPPER_QUANTILE);
    u.density = 1.0 - c.P;
    ASSERT_EQ(tweedie_dist_eval(&u), 0);
    EXPECT_EQ(u.upperQuantile, 0.0);
  }
}

}  // namespace
