#include "distributions/tweedie/derivatives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/deviance.h"
#include "tools/oracles/tweedie_derivs_reference.inc"
#include "tools/oracles/tweedie_fourier_reference.inc"
#include "tests/tweedie/records.h"

namespace {

struct Evaluated {
  TweedieDist d;
  int status;
};

// A record at (p, mu, phi, y) asking for the density and the given derivative bits.
TweedieDist record(double p, double mu, double phi, double y, uint32_t derivs) {
  TweedieDist d = tweedie_record(p, mu, phi, y, TWEEDIE_DENSITY | derivs);
  d.p2Window = 0.08;
  return d;
}

// The density composed as the driver composes it, then its derivatives.
Evaluated evaluate(TweedieDist d) {
  tweedie_prepare(&d);
  d.method = tweedie_choose_method(&d);
  EXPECT_EQ(tweedie_deviance(&d), 0);
  EXPECT_EQ(tweedie_density(&d), 0);
  d.logDensity = d.methodLogDensity - std::log(d.y) + d.devianceExponent;
  d.density = std::exp(d.logDensity);
  const int status = tweedie_density_derivs(&d);
  return {d, status};
}

Evaluated evaluate(double p, double mu, double phi, double y, uint32_t derivs, bool noTable = false) {
  TweedieDist d = record(p, mu, phi, y, derivs);
  d.noTable = noTable;
  return evaluate(d);
}

// Above p = 2 the series, the Fourier method and the tables take their method
// parts from differences of Kanter's integral.
bool from_kanter(double p, uint32_t method) {
  return p > 2.0 && (method == TWEEDIE_METHOD_ALTERNATING_SERIES || method == TWEEDIE_METHOD_KANTER ||
                     method == TWEEDIE_METHOD_TABLE);
}

// Relative tolerances of the log-density derivatives by p and by phi, by method:
// analytic parts are exact; the differences of Kanter's integral are good to
// about 1e-10; the series below 2 by p a central difference, good to 1e-9 to
// 1e-8. Across p = 2 (the window, the gamma law, and the tables below 2 and
// in the band) the slopes of the evaluation at p itself, good to 1e-10.
struct Tolerance {
  double byP, byPhi;
};
Tolerance tolerance(double p, uint32_t method) {
  if (from_kanter(p, method)) return {1e-9, 1e-9};
  switch (method) {
    case TWEEDIE_METHOD_SERIES_BELOW_TWO:
      return {1e-8, 1e-12};
    case TWEEDIE_METHOD_TABLE:
    case TWEEDIE_METHOD_EXACT_ACROSS_TWO:
      return {1e-9, 1e-9};
    case TWEEDIE_METHOD_GAMMA:
      return {1e-9, 1e-12};
    default:
      return {1e-3, 5e-3};
  }
}

// The reference rows in the given band of p, with and without the tables;
// each row lands on the series for either side, the Fourier method or the tables.
template <size_t N>
void check_against_mpmath(const double (&rows)[N][8], double pLow, double pHigh) {
  for (const auto& r : rows) {
    if (r[0] < pLow || r[0] > pHigh) continue;
    for (bool noTable : {false, true}) {
      const auto [d, status] = evaluate(r[0], r[1], r[2], r[3], TWEEDIE_DENSITY_DERIVS, noTable);
      ASSERT_EQ(status, 0) << "p=" << r[0] << " method " << d.method;
      const Tolerance tol = tolerance(r[0], d.method);
      const std::string where = "p=" + std::to_string(r[0]) + " y=" + std::to_string(r[3]) + " method " +
                                std::to_string(d.method);
      EXPECT_NEAR(d.logDensityDerivs[0], r[5], tol.byP * std::max(1.0, std::fabs(r[5]))) << where;
      EXPECT_NEAR(d.logDensityDerivs[1], r[6], tol.byPhi * std::max(1.0, std::fabs(r[6]))) << where;
      EXPECT_NEAR(d.logDensityDerivs[2], r[7], 1e-12 * std::max(1.0, std::fabs(r[7]))) << where;
      // Every density derivative is the density times the matching log-density derivative.
      EXPECT_EQ(d.densityDerivs[0], d.density * d.logDensityDerivs[0]) << where;
      EXPECT_EQ(d.densityDerivs[1], d.density * d.logDensityDerivs[2]) << where;
      EXPECT_EQ(d.densityDerivs[2], d.density * d.logDensityDerivs[1]) << where;
      // So are the method parts taken from Kanter's integral (forward differences take both sides apart).
      if (from_kanter(r[0], d.method)) {
        EXPECT_EQ(d.methodDensityDerivs[0], d.methodDensity * d.methodLogDensityDerivs[0]) << where;
        EXPECT_EQ(d.methodDensityDerivs[1], d.methodDensity * d.methodLogDensityDerivs[1]) << where;
      }
    }
  }
}

// Away from p = 2 (|p - 2| >= 0.08 with the default window).
TEST(TweedieDensityDerivs, AgainstMpmath) {
  check_against_mpmath(kTweedieLogDensityDerivRef, 1.0, 1.92);
  check_against_mpmath(kTweedieLogDensityDerivRef, 2.08, 1000.0);
}

// Across p = 2: the gamma law, the tables and (without them) the window's evaluation at p.
TEST(TweedieDensityDerivs, AgainstMpmathNearPTwo) { check_against_mpmath(kTweedieLogDensityDerivRef, 1.92, 2.08); }

// Above p = 2, from just above it to p = 1e4, on the tables, the series and
// the Fourier method: Kanter's integral in all of them.
TEST(TweedieDensityDerivs, AgainstMpmathAboveTwo) { check_against_mpmath(kTweedieDerivHighRef, 2.0, 1e4); }

TEST(TweedieDensityDerivs, OnlyTheAskedParts) {
  // Series for 1 < p < 2: each bit alone writes only its own outputs.
  for (uint32_t bit : {TWEEDIE_DENSITY_DERIV_P, TWEEDIE_DENSITY_DERIV_PHI, TWEEDIE_DENSITY_DERIV_MU}) {
    const auto [d, status] = evaluate(1.5, 1.3, 2.0, 0.7, bit);
    ASSERT_EQ(d.method, TWEEDIE_METHOD_SERIES_BELOW_TWO);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d.logDensityDerivs[0] != 0.0, bit == TWEEDIE_DENSITY_DERIV_P) << bit;
    EXPECT_EQ(d.logDensityDerivs[1] != 0.0, bit == TWEEDIE_DENSITY_DERIV_PHI) << bit;
    EXPECT_EQ(d.logDensityDerivs[2] != 0.0, bit == TWEEDIE_DENSITY_DERIV_MU) << bit;
  }
  // The numeric methods take the phi step for the p bit too.
  for (const auto& pt : {std::pair{2.5, 2.0}, std::pair{3.5, 0.5}}) {
    const auto [d, status] = evaluate(pt.first, 1.0, pt.second, 1.0, TWEEDIE_DENSITY_DERIV_P);
    ASSERT_TRUE(d.method == TWEEDIE_METHOD_ALTERNATING_SERIES || d.method == TWEEDIE_METHOD_TABLE) << d.method;
    EXPECT_EQ(status, 0);
    EXPECT_NE(d.logDensityDerivs[1], 0.0) << pt.first;
    EXPECT_NE(d.methodLogDensityDerivs[1], 0.0) << pt.first;
  }
}

TEST(TweedieDensityDerivs, SeriesNearItsEnds) {
  // Within 1.0536712127723511e-7 of p = 1 the phi part is refused; without it the call succeeds.
  const double p = 1.00000005;
  EXPECT_EQ(evaluate(p, 1.0, 2.0, 1.5, TWEEDIE_DENSITY_DERIV_PHI).status, 2);
  const auto [d, status] = evaluate(p, 1.0, 2.0, 1.5, TWEEDIE_DENSITY_DERIV_P | TWEEDIE_DENSITY_DERIV_MU);
  ASSERT_EQ(d.method, TWEEDIE_METHOD_SERIES_BELOW_TWO);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::isfinite(d.logDensityDerivs[0]));
  // A step in p that leaves the series' range (p + 1e-5 p > 2 with a narrow window) fails.
  TweedieDist narrow = record(1.99999, 1.0, 2.0, 1.5, TWEEDIE_DENSITY_DERIV_P);
  narrow.p2Window = 1e-6;
  narrow.noTable = 1;
  const auto edge = evaluate(narrow);
  ASSERT_EQ(edge.d.method, TWEEDIE_METHOD_SERIES_BELOW_TWO);
  EXPECT_EQ(edge.status, 2);
}

TEST(TweedieDensityDerivs, ForcedFourierIsNumeric) {
  // The row at p = 4 (phiPrime 0.0288) is the Fourier method once the tables are off.
  const auto& r = kTweedieLogDensityDerivRef[9];
  ASSERT_EQ(r[0], 4.0);
  TweedieDist forced = record(r[0], r[1], r[2], r[3], TWEEDIE_DENSITY_DERIVS);
  forced.noTable = 1;
  forced.forceFourier = 1;
  const auto [d, status] = evaluate(forced);
  ASSERT_EQ(d.method, TWEEDIE_METHOD_KANTER);
  EXPECT_NEAR(d.logDensity, r[4], 1e-9);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(d.phiFit[0], 0.0);  // no fit was made
  // Central differences of the inversion with steps 0.001 p and 5e-5 phi.
  EXPECT_NEAR(d.logDensityDerivs[0], r[5], 1e-6 * std::fabs(r[5]));
  EXPECT_NEAR(d.logDensityDerivs[1], r[6], 1e-7 * std::fabs(r[6]));
  EXPECT_NEAR(d.logDensityDerivs[2], r[7], 1e-12 * std::fabs(r[7]));
}

// Above p = 200, where the alternating series would be the method but
// cannot settle within its terms (p = 1000 and 1e4 at phi = 1), or where
// Kanter's integral is the method outright (p = 1000, phi = 0.01, the
// series' terms too many), Kanter's integral gives the density and the
// derivatives take Kanter's route, as the evaluator's callers get them:
// differences of Kanter's integral for the asked parts only; with
// forceFourier, central differences of the densities moved to p -+ 1e-5 p and
// phi -+ 5e-5 phi (each of the method the router gives it there). Against
// the mpmath derivatives of the whole log density.
TEST(TweedieDensityDerivs, KanterRouteAboveTwoHundred) {
  int rows = 0;
  for (const auto& r : kTweedieDerivHighRef) {
    if (r[0] <= TWEEDIE_SERIES_MAX_POWER) continue;
    ++rows;
    const std::string where = "p=" + std::to_string(r[0]) + " phi=" + std::to_string(r[2]);
    TweedieDist routed = tweedie_prepared(r[0], r[1], r[2], r[3], TWEEDIE_DENSITY);
    routed.method = tweedie_choose_method(&routed);
    ASSERT_EQ(routed.method, r[2] == 1.0 ? TWEEDIE_METHOD_ALTERNATING_SERIES : TWEEDIE_METHOD_KANTER) << where;
    ASSERT_EQ(tweedie_density_route(&routed), TweedieRoute::KANTER_INTEGRAL) << where;
    for (const bool force : {false, true}) {
      TweedieDist d = tweedie_record(r[0], r[1], r[2], r[3], TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIVS);
      d.forceFourier = force;
      ASSERT_EQ(tweedie_dist_eval(&d), 0) << where << " force " << force;
      EXPECT_NEAR(d.logDensity, r[4], 1e-11 * std::max(1.0, std::fabs(r[4]))) << where;
      const double tolP = force ? 1e-7 : 1e-9, tolPhi = force ? 1e-7 : 1e-9;
      EXPECT_NEAR(d.logDensityDerivs[0], r[5], tolP * std::max(1.0, std::fabs(r[5]))) << where << " force " << force;
      EXPECT_NEAR(d.logDensityDerivs[1], r[6], tolPhi * std::max(1.0, std::fabs(r[6]))) << where << " force " << force;
      EXPECT_NEAR(d.logDensityDerivs[2], r[7], 1e-12 * std::max(1.0, std::fabs(r[7]))) << where;
    }
    TweedieDist byP = tweedie_record(r[0], r[1], r[2], r[3], TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIV_P);
    ASSERT_EQ(tweedie_dist_eval(&byP), 0) << where;
    EXPECT_NEAR(byP.logDensityDerivs[0], r[5], 1e-9 * std::max(1.0, std::fabs(r[5]))) << where;
    EXPECT_EQ(byP.logDensityDerivs[1], 0.0) << where;
    EXPECT_EQ(byP.logDensityDerivs[2], 0.0) << where;
  }
  EXPECT_EQ(rows, 3);
}

// Far out (phiPrime near the double range's ends, y far below mu) a
// derivative that succeeds is a number, never NaN; where no method can give
// one the call fails with status 2.
TEST(TweedieDensityDerivs, ExtremeArgumentsGiveNumbersOrFail) {
  const double cases[][4] = {{2.5, 1.0, 1.7e308, 1.0}, {2.5, 1.0, 1e300, 1.0}, {1e4, 1.0, 1e-300, 1.0},
                             {3.0, 1.0, 1e-300, 1.0},  {1.5, 1.0, 1e-300, 1.0}, {2.5, 1.0, 1.0, 1e-200},
                             {2.05, 1.0, 1e20, 1.0},   {12.0, 1.0, 1e-300, 2.0}};
  for (const auto& c : cases) {
    TweedieDist d{};
    d.power = c[0];
    d.mu = c[1];
    d.phi = c[2];
    d.y = c[3];
    d.flags = TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIVS;
    const int status = tweedie_dist_eval(&d);
    const std::string where = "p=" + std::to_string(c[0]) + " phi=" + std::to_string(c[2]) + " y=" + std::to_string(c[3]);
    if (status != 0) {
      EXPECT_EQ(status, 2) << where;
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(std::isnan(d.logDensityDerivs[i])) << where << " " << i;
      EXPECT_FALSE(std::isnan(d.densityDerivs[i])) << where << " " << i;
    }
  }
}

TEST(TweedieDensityDerivs, ClampAndUnknownMethods) {
  const double limit = std::bit_cast<double>(0x554428a2f98d7240ull);
  EXPECT_EQ(limit, std::pow(1.7976931348623157e308, 1.0 / 3.0));
  // The point mass computes its own derivatives; the clamp runs on whatever is there.
  TweedieDist d{};
  d.method = TWEEDIE_METHOD_POINT_MASS;
  d.logDensityDerivs[0] = 1e200;
  d.logDensityDerivs[1] = -INFINITY;
  d.logDensityDerivs[2] = 3.0;
  d.densityDerivs[0] = 1e200;
  EXPECT_EQ(tweedie_density_derivs(&d), 0);
  EXPECT_EQ(std::bit_cast<uint64_t>(d.logDensityDerivs[0]), 0x554428a2f98d7240ull);
  EXPECT_EQ(d.logDensityDerivs[1], -limit);
  EXPECT_EQ(d.logDensityDerivs[2], 3.0);
  EXPECT_EQ(d.densityDerivs[0], 1e200);  // density derivatives keep the unclamped products
  d.method = 7;
  d.logDensityDerivs[0] = -1e300;
  EXPECT_EQ(tweedie_density_derivs(&d), 2);
  EXPECT_EQ(d.logDensityDerivs[0], -limit);
}

}  // namespace
