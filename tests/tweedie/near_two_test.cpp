// Tweedie laws just above p = 2 with a large phi, whose mass lies far below
// the mean and often below the smallest normal double: the distribution
// function there against mpmath, quantiles that invert it, and a grid of
// lower quantiles over the whole band, each verified.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/law.h"
#include "distributions/tweedie/near_two.h"
#include "distributions/tweedie/router.h"
#include "tests/tweedie/records.h"
#include "tools/oracles/tweedie_band_reference.inc"
#include "tools/oracles/tweedie_kanter_band_reference.inc"
#include "tools/oracles/tweedie_wide_near_two_reference.inc"

namespace {

constexpr double SMALLEST_NORMAL = 2.2250738585072014e-308;

// The CDF at x, NAN when the evaluation fails.
double cdf_at(double p, double mu, double phi, double x) {
  TweedieDist c = tweedie_record(p, mu, phi, x, TWEEDIE_CDF);
  return tweedie_dist_eval(&c) == 0 ? c.cdf : NAN;
}

// The method density within 1e-2 of p = 2 on both sides and at 2, phiPrime
// 0.9 to 1e6 (tools/oracles/tweedie_band_reference.py): at y = mu = 1 the log
// density is the method log density at phiPrime = phi. Evaluated at p itself
// or, within 2e-4 of 2, by the cubic in p through points on both sides;
// through the band's own method (beyond the tables' phiPrime) and, with the
// tables off, through the window across 2.
TEST(TweedieNearTwo, MethodDensityAgainstMpmath) {
  for (const bool noTable : {false, true}) {
    for (const auto& r : kTweedieBandRef) {
      SCOPED_TRACE(testing::Message() << "noTable " << noTable << " p " << r[0] << " phiPrime " << r[1]);
      if (!noTable && r[1] <= 0.9) continue;  // the tables' region
      TweedieDist d = tweedie_record(r[0], 1.0, r[1], 1.0, TWEEDIE_DENSITY);
      d.noTable = noTable;
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      EXPECT_NEAR(d.logDensity, r[2], 5e-14 * std::fmax(1.0, std::fabs(r[2])));
    }
  }
}

// The exact evaluation at p takes the alternating series from phiPrime =
// 0.6 / (p - 2) on (tools/oracles/tweedie_kanter_band_reference.py, the
// series at 60 digits), where its terms cancel most, within 1e-14 in the
// log; just below, Kanter's integral.
TEST(TweedieNearTwo, ExactSeriesFromItsThreshold) {
  const TweedieLaw lender{};
  for (const auto& r : kTweedieExactSeriesRef) {
    SCOPED_TRACE(testing::Message() << "p " << r[0] << " phiPrime " << r[1]);
    ASSERT_EQ(tweedie_exact_route(r[0], r[1]), TweedieRoute::ALTERNATING_SERIES);
    double l = NAN;
    ASSERT_TRUE(tweedie_near_two_log_density(&lender, r[0], r[1], &l));
    EXPECT_NEAR(l, r[2], 1e-14);
  }
  EXPECT_EQ(tweedie_exact_route(2.01, 0.5999 / 0.01), TweedieRoute::KANTER_INTEGRAL);
}

// The band's routes: from 2e-4 of 2 on the exact evaluation at p itself
// (Kanter's integral above 2, bit for bit), and within it the alternating
// series at p where it converges fast; the cubic in between joins them at
// the band's edges to within the evaluations' own errors (Kanter's, against
// mpmath, up to 1e-13 at phi' = 1 within 1e-4 of the edge).
TEST(TweedieNearTwo, BandJoinsTheExactEvaluation) {
  const TweedieLaw lender{};
  const auto band = [&](double p, double f) {
    double l = NAN;
    EXPECT_TRUE(tweedie_near_two_log_density(&lender, p, f, &l)) << p << " " << f;
    return l;
  };
  const auto exact = [](double p, double f, bool series) {
    TweediePoint c = tweedie_method_point(TweedieLaw{}, p, f);
    EXPECT_EQ(series ? tweedie_alternating_series_density(&c) : tweedie_kanter_density(&c), 0);
    return c.methodLogDensity;
  };
  // The first doubles outside the band, |p - 2| >= TWEEDIE_NEAR_TWO_BAND, above and below 2.
  const auto first_outside = [](double p, double towards) {
    while (std::fabs(std::nextafter(p, 2.0) - 2.0) >= TWEEDIE_NEAR_TWO_BAND) p = std::nextafter(p, 2.0);
    while (std::fabs(p - 2.0) < TWEEDIE_NEAR_TWO_BAND) p = std::nextafter(p, towards);
    return p;
  };
  for (const double f : {1.0, 30.0, 1000.0}) {
    SCOPED_TRACE(testing::Message() << "phiPrime " << f);
    EXPECT_EQ(band(2.0003, f), exact(2.0003, f, false));
    for (const double edge : {first_outside(2.0 + TWEEDIE_NEAR_TWO_BAND, 3.0), first_outside(2.0 - TWEEDIE_NEAR_TWO_BAND, 1.0)}) {
      EXPECT_NEAR(band(std::nextafter(edge, 2.0), f), band(edge, f), 2e-13 * std::fabs(band(edge, f))) << edge;
    }
  }
  EXPECT_EQ(band(2.0001, 2e4), exact(2.0001, 2e4, true));
  // Above 2 within the band: Kanter's integral at p itself, bit for bit,
  // while the node 2 + 2e-4 takes Kanter's integral too; the cubic where
  // that node takes the series (phiPrime above 0.6 / 2e-4 = 3000), the two
  // joining there within the evaluations' own errors.
  const double join = TWEEDIE_EXACT_SERIES_SCALE / ((2.0 + TWEEDIE_NEAR_TWO_BAND) - 2.0);
  for (const double p : {2.0 + 3e-15, 2.0000001, 2.00001, 2.00019}) {
    SCOPED_TRACE(testing::Message() << "p " << p);
    for (const double f : {0.05, 1.0, 100.0, 2999.0}) EXPECT_EQ(band(p, f), exact(p, f, false)) << f;
    EXPECT_FALSE(tweedie_near_two_interpolates(p, join));
    EXPECT_TRUE(tweedie_near_two_interpolates(p, std::nextafter(join, INFINITY)));
    EXPECT_NEAR(band(p, std::nextafter(join, INFINITY)), band(p, join), 2e-14 * std::fabs(band(p, join)));
  }
}

// The distribution function from the bottom of the double range up to the
// bulk (tools/oracles/tweedie_wide_near_two_reference.py): far below the bulk the
// untilted stable law's, above it the density's integrals.
TEST(TweedieNearTwo, DistributionFunctionAgainstMpmath) {
  for (const auto& r : kTweedieWideNearTwoCdfRef) {
    SCOPED_TRACE(testing::Message() << "p " << r[0] << " mu " << r[1] << " phi " << r[2] << " y " << r[3]);
    const double F = cdf_at(r[0], r[1], r[2], r[3]);
    EXPECT_NEAR(F, r[4], 1e-12 * r[4]);
  }
}

// The quantiles of those probabilities are those arguments (F rises by
// about 1e-3 per unit of ln y there, so 1e-9 in ln y is some 1e-12 in
// probability); at the smallest normal double the quantile is that double
// or 0. The upper quantile of the complement likewise. Quantiles that
// mpmath puts below the double range are 0, those within it are found.
TEST(TweedieNearTwo, QuantilesInvertTheDistributionFunction) {
  for (const auto& r : kTweedieWideNearTwoCdfRef) {
    SCOPED_TRACE(testing::Message() << "p " << r[0] << " mu " << r[1] << " phi " << r[2] << " y " << r[3]);
    TweedieDist d = tweedie_record(r[0], r[1], r[2], 0, TWEEDIE_LOWER_QUANTILE);
    d.density = r[4];
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    TweedieDist u = tweedie_record(r[0], r[1], r[2], 0, TWEEDIE_UPPER_QUANTILE);
    u.density = 1.0 - r[4];
    ASSERT_EQ(tweedie_dist_eval(&u), 0);
    if (r[3] == SMALLEST_NORMAL) {
      EXPECT_TRUE(d.lowerQuantile == 0.0 || std::fabs(std::log(d.lowerQuantile / r[3])) <= 1e-9);
      continue;
    }
    EXPECT_NEAR(std::log(d.lowerQuantile), std::log(r[3]), 1e-9);
    if (r[4] <= 0.99) {
      EXPECT_NEAR(std::log(u.upperQuantile), std::log(r[3]), 1e-8);
    }
  }
  for (const auto& r : kTweedieWideNearTwoQuantileRef) {
    SCOPED_TRACE(testing::Message() << "p " << r[0] << " mu " << r[1] << " phi " << r[2] << " P " << r[3]);
    TweedieDist d = tweedie_record(r[0], r[1], r[2], 0, TWEEDIE_LOWER_QUANTILE);
    d.density = r[3];
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    if (r[4] < std::log(SMALLEST_NORMAL)) {
      EXPECT_EQ(d.lowerQuantile, 0.0);
    } else {
      EXPECT_NEAR(std::log(d.lowerQuantile), r[4], 1e-9);
    }
  }
}

// Every lower quantile over p from 2.00001 to 2.01 and mu, phi from 1e-3 to
// 1e4 is had and verified: within 1e-8 of the probability on its smaller
// tail by the module's distribution function, or 0 where that function at
// the smallest normal double already reaches it.
TEST(TweedieNearTwo, EveryLowerQuantileOfTheBandIsVerified) {
  const double powers[] = {2.00001, 2.0001, 2.0005, 2.001, 2.003, 2.006, 2.01};
  const double means[] = {1e-3, 1e-1, 1, 10, 1e3, 1e4};
  const double dispersions[] = {1e-3, 1, 10, 100, 1e3, 1e4};
  uint32_t state = 12345;
  int n = 0;
  for (double p : powers) {
    for (double mu : means) {
      for (double phi : dispersions) {
        state = state * 1103515245u + 12345u;
        ++n;
        const double P = ((state >> 8) + 0.5) / 16777216.0;
        SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " P " << P);
        TweedieDist d = tweedie_record(p, mu, phi, 0, TWEEDIE_LOWER_QUANTILE);
        d.density = P;
        ASSERT_EQ(tweedie_dist_eval(&d), 0);
        const double x = d.lowerQuantile;
        ASSERT_GE(x, 0.0);
        const double F = cdf_at(p, mu, phi, x > 0.0 ? x : SMALLEST_NORMAL);
        ASSERT_EQ(F, F);
        if (x == 0.0) {
          EXPECT_GE(F, P);
        } else {
          EXPECT_LE(std::fabs(F - P), 1e-8 * std::fmin(P, 1.0 - P));
        }
      }
    }
  }
  EXPECT_EQ(n, 252);
}

// The wide laws of the band (coefficient of variation 10 to 100) are near
// the gamma law of shape 1/phi: a spike near 0 and a long exponential upper
// tail. Their quantiles, from the gamma law's own, take a few trial points
// in the far upper tail (also from a start below the mean) and a few
// increments from the untilted range in the spike; those far below the
// bulk, where the law is untilted, a few of its integrals; from p = 2.01 to
// 2.1 those in the upper half from their upper tail at a start below the
// mean (its lower tail runs through the spike). Each within its work (about 1.5 times what it takes; a
// refinement that crosses the bulk from a far start, or a bisection of the
// untilted range, takes 20000 to 80000) and verified on its smaller tail.
TEST(TweedieNearTwo, WideLawQuantilesWithinTheirWork) {
  struct Case {
    double p, mu, phi, u;
    int64_t most;
  };
  const Case cases[] = {{2.000001, 1.0, 1000.0, 1.0 - 1e-10, 11000}, {2.0007, 100.0, 1000.0, 1.0 - 1e-10, 7500},
                        {2.000001, 0.1, 100.0, 0.999, 8000},         {2.00001, 1e-3, 100.0, 1.0 - 1e-6, 11000},
                        {2.003, 1000.0, 100.0, 1.0 - 1e-10, 6000},   {2.0002, 0.1, 100.0, 0.75, 3500},
                        {2.0003, 100.0, 1e4, 0.95, 7500},            {2.000001, 1.0, 100.0, 0.5, 3500},
                        {2.000001, 10.0, 1e4, 0.999, 17000},
                        // Wider than the gamma start's band: a start below the
                        // mean in the upper half takes its upper tail.
                        {2.0333, 2.2, 1400.0, 0.53, 5400},           {2.035, 0.013, 3700.0, 0.87, 3700},
                        {2.07, 0.0014, 3400.0, 0.86, 2400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " mu " << c.mu << " phi " << c.phi << " u " << c.u);
    constexpr int64_t LARGE = int64_t{1} << 40;
    int64_t work = LARGE;
    TweedieDist d = tweedie_record(c.p, c.mu, c.phi, 0, TWEEDIE_LOWER_QUANTILE);
    d.density = c.u;
    d.workLeft = &work;
    ASSERT_EQ(tweedie_dist_eval(&d), 0);
    EXPECT_LE(LARGE - work, c.most);
    ASSERT_GT(d.lowerQuantile, 0.0);
    TweedieDist e = tweedie_record(c.p, c.mu, c.phi, d.lowerQuantile, TWEEDIE_CDF | TWEEDIE_SF);
    ASSERT_EQ(tweedie_dist_eval(&e), 0);
    const double q = 1.0 - c.u;
    if (c.u <= 0.5) {
      EXPECT_NEAR(e.cdf, c.u, 1e-9 * std::min(c.u, 1e-3));
    } else {
      EXPECT_NEAR(e.sf, q, 1e-9 * std::min(q, 1e-3));
    }
  }
}

}  // namespace
