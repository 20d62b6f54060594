#include "distributions/tweedie/router.h"
#include "tests/tweedie/records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

TweedieDist make_dist(double p, double mu, double phi, double y) { return tweedie_prepared(p, mu, phi, y, 0); }

TEST(TweedieRecord, LogZeroBits) {
  EXPECT_EQ(std::bit_cast<uint64_t>(LOG_ZERO), 0xdff0000000000087ull);
}

TEST(TweediePrepare, DerivedQuantities) {
  TweedieDist d = make_dist(1.5, 2.0, 0.8, 4.0);
  EXPECT_DOUBLE_EQ(d.phiPrime, 0.4);  // 0.8 / 4^0.5
  EXPECT_DOUBLE_EQ(d.alpha, -1.0);
  EXPECT_DOUBLE_EQ(d.zeroProb, std::exp(-1.0 / (0.5 * 0.4)));
  d = make_dist(1.5, 2.0, 0.8, 0.0);  // y = 0: phiPrime is phi itself
  EXPECT_EQ(d.phiPrime, 0.8);
  TweedieDist high{};
  high.power = 3.0;
  high.phi = 2.0;
  high.y = 0.5;
  high.zeroProb = 123.0;
  tweedie_prepare(&high);
  EXPECT_DOUBLE_EQ(high.phiPrime, 1.0);  // 2 / 0.5^-1
  EXPECT_DOUBLE_EQ(high.alpha, 0.5);
  EXPECT_EQ(high.zeroProb, 123.0);  // only defined for p < 2
}

TEST(TweedieChooseMethod, Table) {
  struct Case {
    double p, mu, phi, y, window;
    bool noTable;
    uint32_t method;
  };
  const double above2 = std::nextafter(2.0, 3.0);
  const Case cases[] = {
      {1.5, 1.0, 1.0, 0.0, 0.0, false, TWEEDIE_METHOD_POINT_MASS},
      {3.0, 1.0, 1.0, 0.0, 0.0, false, TWEEDIE_METHOD_POINT_MASS},
      {2.0, 1.0, 1.0, 1.0, 0.0, false, TWEEDIE_METHOD_GAMMA},
      {above2, 1.0, 1.0, 1.0, 0.0, false, TWEEDIE_METHOD_GAMMA},
      {2.0, 1.0, 1.0, 1.0, 0.0, true, TWEEDIE_METHOD_GAMMA},
      {2.0 + 5 * 4.440892098500626e-16, 1.0, 1.0, 1.0, 0.0, true, TWEEDIE_METHOD_EXACT_ACROSS_TWO},
      // Table regions: closed below, open above, phiPrime at most the bound.
      {1.1, 1.0, 0.1, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},
      {1.15, 1.0, 0.1000001, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_BELOW_TWO},
      {1.15, 1.0, 0.2, 4.0, 0.0, false, TWEEDIE_METHOD_TABLE},  // phiPrime 0.062
      {1.15, 1.0, 0.2, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_BELOW_TWO},
      {1.05, 1.0, 0.01, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_BELOW_TWO},
      {1.0, 1.0, 0.01, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_BELOW_TWO},
      {1.45, 1.0, 0.8, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},
      {1.5, 1.0, 1.0, 4.0, 0.0, false, TWEEDIE_METHOD_TABLE},  // phiPrime 0.5
      {1.5, 1.0, 0.95, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_BELOW_TWO},
      {1.95, 1.0, 5.0, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},  // near-p=2 table
      {2.1, 1.0, 5.0, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},   // its upper end is closed
      {2.1000001, 1.0, 5.0, 1.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},
      {1.95, 1.0, 5.0, 1.0, 0.0, true, TWEEDIE_METHOD_EXACT_ACROSS_TWO},
      {3.0, 1.0, 0.5, 0.5, 0.0, false, TWEEDIE_METHOD_TABLE},   // phiPrime 0.25
      {3.0, 1.0, 5.0, 2.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},  // phiPrime 10
      {5.5, 1.0, 1.0, 0.5, 0.0, false, TWEEDIE_METHOD_TABLE},   // phiPrime 0.088
      {5.5, 1.0, 1.0, 4.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},  // phiPrime 128
      {9.99, 1.0, 0.3, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},
      {9.99, 1.0, 0.30001, 1.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},
      {10.0, 1.0, 0.2, 1.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},  // no table from p = 10 on
      {12.0, 1.0, 0.01, 1.0, 0.0, false, TWEEDIE_METHOD_KANTER},     // 0.01 <= 0.14 / 10
      {12.0, 1.0, 0.1, 1.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},
      // Kanter's integral where (p - 2) B^0.4 >= 6.5 (B = 1 / ((p - 1) (p - 2) phiPrime)), though the series converges.
      {12.0, 1.0, 0.026, 1.0, 0.0, false, TWEEDIE_METHOD_KANTER},               // B = 0.350: 6.57
      {12.0, 1.0, 0.028, 1.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},  // B = 0.325: 6.38
      {20.0, 1.0, 0.036, 1.0, 0.0, false, TWEEDIE_METHOD_KANTER},               // B = 0.0812: 6.59
      {20.0, 1.0, 0.039, 1.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},  // B = 0.0750: 6.38
      {200.0, 1.0, 0.05, 1.0, 0.0, false, TWEEDIE_METHOD_KANTER},               // B = 5.1e-4: 9.5
      {200.0, 1.0, 5.0, 1.0, 0.0, false, TWEEDIE_METHOD_ALTERNATING_SERIES},   // B = 5.1e-6: 1.5
      // The window around p = 2 (0 reads as 0.08): series up to 1.92, interpolation below 2.08.
      {1.92, 1.0, 0.5, 1.0, 0.0, true, TWEEDIE_METHOD_SERIES_BELOW_TWO},
      {1.9201, 1.0, 0.5, 1.0, 0.0, true, TWEEDIE_METHOD_EXACT_ACROSS_TWO},
      {2.0799, 1.0, 0.5, 1.0, 0.0, true, TWEEDIE_METHOD_EXACT_ACROSS_TWO},
      {2.09, 1.0, 6.0, 1.0, 0.0, true, TWEEDIE_METHOD_ALTERNATING_SERIES},  // B = 1.70
      // Kanter's integral where B = 1 / ((p - 1) (p - 2) phiPrime) > 2, though phiPrime > 0.14 / (p - 2).
      {2.09, 1.0, 4.0, 1.0, 0.0, true, TWEEDIE_METHOD_KANTER},  // B = 2.55
      {3.0, 1.0, 0.24, 1.0, 0.0, true, TWEEDIE_METHOD_KANTER},  // B = 2.08
      {3.0, 1.0, 0.26, 1.0, 0.0, true, TWEEDIE_METHOD_ALTERNATING_SERIES},  // B = 1.92
      {2.09, 1.0, 1.0, 1.0, 0.0, true, TWEEDIE_METHOD_KANTER},
      {1.85, 1.0, 0.5, 1.0, 0.2, true, TWEEDIE_METHOD_EXACT_ACROSS_TWO},
      {1.85, 1.0, 0.5, 1.0, 0.08, true, TWEEDIE_METHOD_SERIES_BELOW_TWO},
  };
  for (const Case& c : cases) {
    TweedieDist d = make_dist(c.p, c.mu, c.phi, c.y);
    d.p2Window = c.window;
    d.noTable = c.noTable;
    EXPECT_EQ(tweedie_choose_method(&d), c.method)
        << "p=" << c.p << " phi=" << c.phi << " y=" << c.y << " phiPrime=" << d.phiPrime << " w=" << c.window
        << " noTable=" << c.noTable;
  }
}

TEST(TweedieChooseMethod, NonFiniteInputsStillGiveAMethod) {
  const double nan = std::nan(""), inf = INFINITY;
  for (double p : {nan, inf, 1.5, 3.0}) {
    for (double phi : {nan, inf, 1.0}) {
      TweedieDist d = make_dist(p, 1.0, phi, 2.0);
      EXPECT_LE(tweedie_choose_method(&d), TWEEDIE_METHOD_TABLE);
    }
  }
}

// What runs for each method the record may carry, at its power and phiPrime.
TEST(TweedieDensityRoute, WhatRunsForEachMethod) {
  struct Case {
    uint32_t method;
    double p, f;
    bool forceFourier;
    TweedieRoute route;
  };
  using R = TweedieRoute;
  const Case cases[] = {
      {TWEEDIE_METHOD_POINT_MASS, 1.5, 1.0, false, R::POINT_MASS},
      {TWEEDIE_METHOD_SERIES_BELOW_TWO, 1.5, 1.0, false, R::SERIES_BELOW_TWO},
      {TWEEDIE_METHOD_ALTERNATING_SERIES, 3.0, 1.0, false, R::ALTERNATING_SERIES},
      {TWEEDIE_METHOD_ALTERNATING_SERIES, 200.0, 1e-3, false, R::ALTERNATING_SERIES},
      // Above p = 200 the series only where Kanter's scale is below the double range.
      {TWEEDIE_METHOD_ALTERNATING_SERIES, 1000.0, 1e3, false, R::KANTER_INTEGRAL},
      {TWEEDIE_METHOD_ALTERNATING_SERIES, 1000.0, 1e305, false, R::ALTERNATING_SERIES},
      {TWEEDIE_METHOD_KANTER, 12.0, 1e-3, false, R::KANTER_INTEGRAL},
      {TWEEDIE_METHOD_KANTER, 12.0, 1e-3, true, R::FOURIER_INVERSION},
      {TWEEDIE_METHOD_KANTER, 1.5, 1e-3, false, R::FOURIER_INVERSION},
      {TWEEDIE_METHOD_EXACT_ACROSS_TWO, 2.01, 0.5, false, R::EXACT_ACROSS_TWO},
      {TWEEDIE_METHOD_GAMMA, 2.0, 0.5, false, R::GAMMA_LAW},
      {TWEEDIE_METHOD_TABLE, 1.5, 0.5, false, R::TABLE},
      {TWEEDIE_METHOD_TABLE, 2.1, 0.9, false, R::TABLE},
      {TWEEDIE_METHOD_TABLE, 2.1, 0.95, false, R::EXACT_NEAR_TWO},
      {TWEEDIE_METHOD_TABLE, 1.9, 100.0, false, R::EXACT_NEAR_TWO},
      {7, 1.5, 0.5, false, R::NONE},
  };
  for (const Case& c : cases) {
    TweedieDist d{};
    d.method = c.method;
    d.power = c.p;
    d.phiPrime = c.f;
    d.forceFourier = c.forceFourier;
    EXPECT_EQ(tweedie_density_route(&d), c.route) << "method " << c.method << " p=" << c.p << " f=" << c.f;
  }
  // The exact evaluation at p across 2: the series above 2 only from phiPrime = 0.6 / (p - 2).
  EXPECT_EQ(tweedie_exact_route(1.999, 1e-3), R::SERIES_BELOW_TWO);
  EXPECT_EQ(tweedie_exact_route(2.001, 601.0), R::ALTERNATING_SERIES);
  EXPECT_EQ(tweedie_exact_route(2.001, 599.0), R::KANTER_INTEGRAL);
}

// The distribution function's methods in the order they are tried.
TEST(TweedieCdfPlan, OrderByPower) {
  using S = TweedieCdfStep;
  struct Case {
    double p, f;
    std::vector<S> steps;
  };
  const Case cases[] = {
      {1.5, 1.0, {S::POISSON_GAMMA, S::BELOW_SMALLEST, S::TRAPEZOID_TAILS, S::FOURIER}},
      // Below 2 the sums only while their largest term has an index below 1e5.
      {1.5, 1e-6, {S::BELOW_SMALLEST, S::TRAPEZOID_TAILS, S::FOURIER}},
      {2.5, 1.0,
       {S::LOG_DENSITY_TAILS, S::TAILS_AS_GIVEN, S::BELOW_SMALLEST, S::TRAPEZOID_TAILS, S::KANTER, S::FOURIER}},
      {10.0, 1.0,
       {S::LOG_DENSITY_TAILS, S::TAILS_AS_GIVEN, S::BELOW_SMALLEST, S::TRAPEZOID_TAILS, S::KANTER, S::FOURIER}},
      {10.5, 1.0,
       {S::LOG_DENSITY_TAILS, S::TAILS_AS_GIVEN, S::FOURIER_OR_KANTER, S::BELOW_SMALLEST, S::TRAPEZOID_TAILS,
        S::FOURIER}},
  };
  for (const Case& c : cases) {
    S steps[8];
    const int n = tweedie_cdf_plan(c.p, c.f, steps);
    EXPECT_EQ(std::vector<S>(steps, steps + n), c.steps) << "p=" << c.p << " f=" << c.f;
  }
}

// The quantile searches start at the gamma law's quantile just above 2 for
// a wide law, at the saddlepoint otherwise; both thresholds strict.
TEST(TweedieQuantileStart, GammaStartJustAboveTwoForWideLaws) {
  struct Case {
    double p, cv;
    bool gamma;
  };
  const Case cases[] = {
      {2.0001, 100.0, true}, {2.009, 11.0, true}, {2.0001, 10.0, true}, {2.01, 100.0, false},
      {2.0001, 3.0, false}, {2.0001, 1.0, false}, {2.5, 1e4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(tweedie_quantile_gamma_start(c.p, c.cv), c.gamma) << c.p << " " << c.cv;
}

}  // namespace
