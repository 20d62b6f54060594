// The Tweedie law across p = 2: density, derivatives and tails with the
// tables on and off and with windows of several widths, against mpmath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "distributions/tweedie/record.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/series_below_two.h"
#include "tools/oracles/tweedie_accuracy_reference.inc"
#include "tools/oracles/tweedie_window_reference.inc"
#include "tests/tweedie/records.h"

namespace {

struct Setting {
  bool noTable;
  double window;
};
// The defaults; the window's own method for every phiPrime; wider windows,
// which reach beyond the tables' band.
constexpr Setting SETTINGS[] = {{false, 0.08}, {true, 0.08}, {false, 0.2}, {true, 0.2}, {false, 0.5}, {true, 0.5}};

TweedieDist record(const Setting& s, double p, double mu, double phi, double y, uint32_t flags) {
  TweedieDist d = tweedie_record(p, mu, phi, y, flags);
  d.noTable = s.noTable;
  d.p2Window = s.window;
  return d;
}

// p from 1.6 to 2.4 (within 1e-4 of 2 too), phiPrime from 1e-6 to 1e3, y on
// both sides of mu and a narrow law one standard deviation out.
TEST(TweedieWindow, DensityAndDerivativesAgainstMpmath) {
  for (const Setting& s : SETTINGS) {
    for (const auto& r : kTweedieWindowRef) {
      const double phi = r[2];
      SCOPED_TRACE(testing::Message() << "noTable " << s.noTable << " window " << s.window << " p " << r[0] << " mu "
                                      << r[1] << " phi " << phi << " y " << r[3]);
      TweedieDist d = record(s, r[0], r[1], phi, r[3], TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIVS);
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      EXPECT_NEAR(d.logDensity, r[4], 1e-12 * std::max(1.0, std::fabs(r[4])));
      EXPECT_NEAR(d.logDensityDerivs[0], r[5], 1e-9 * std::max(1.0, std::fabs(r[5])));
      // By phi the method part and the deviance part, each about 1/phi for
      // narrow laws, cancel to the derivative: the error is relative to them.
      EXPECT_NEAR(d.logDensityDerivs[1], r[6], 1e-9 * std::max({1.0, std::fabs(r[6]), 1e-3 / phi}));
      EXPECT_NEAR(d.logDensityDerivs[2], r[7], 1e-12 * std::max(1.0, std::fabs(r[7])));
    }
  }
}

// The tails integrate or sum the density on their own, so they are as good
// whichever method gives the density across p = 2.
TEST(TweedieWindow, TailsAgainstMpmath) {
  for (const Setting& s : SETTINGS) {
    for (const auto& r : kTweedieAccuracyRef) {
      if (r[4] == 0 || r[0] < 1.5 || r[0] > 2.5) continue;
      SCOPED_TRACE(testing::Message() << "noTable " << s.noTable << " window " << s.window << " p " << r[0] << " mu "
                                      << r[1] << " phi " << r[2] << " y " << r[3]);
      TweedieDist d = record(s, r[0], r[1], r[2], r[3], TWEEDIE_DENSITY | TWEEDIE_CDF | TWEEDIE_SF);
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      EXPECT_NEAR(d.logDensity, r[5], 1e-12 * std::max(1.0, std::fabs(r[5])));
      EXPECT_NEAR(d.cdf, r[6], 1e-9 * r[6]);
      EXPECT_NEAR(d.sf, r[7], 1e-9 * r[7]);
    }
  }
}

// Narrow laws: the expansion in phiPrime has the reference's exact
// coefficients, with its slopes by ln phiPrime and by p; it serves up to
// phiPrime 0.03 for 1 < p <= 2.2 and nowhere else.
TEST(TweedieWindow, SmallDispersionExpansion) {
  for (double p : {1.01, 1.5, 1.97, 2.0, 2.03, 2.2}) {
    for (double f : {1e-300, 1e-9, 1e-4, 0.03}) {
      double l, byLogF, byP;
      ASSERT_TRUE(tweedie_small_dispersion_log_density(p, f, &l, &byLogF, &byP)) << p << " " << f;
      double want = -0.5 * std::log(2.0 * std::numbers::pi * f), wantByLogF = -0.5, wantByP = 0.0;
      for (int k = 0; k < 6; ++k) {
        double c = 0.0, slope = 0.0;
        for (int i = 12; i >= 0; --i) {
          slope = slope * p + c;
          c = c * p + kTweedieDispersionExpansion[k][i];
        }
        const double fk = std::pow(f, k + 1);
        want += c * fk;
        wantByLogF += (k + 1) * c * fk;
        wantByP += slope * fk;
      }
      EXPECT_NEAR(l, want, 1e-15 * std::fabs(want)) << p << " " << f;
      EXPECT_NEAR(byLogF, wantByLogF, 1e-15) << p << " " << f;
      EXPECT_NEAR(byP, wantByP, 1e-15 * std::max(1.0, std::fabs(wantByP))) << p << " " << f;
    }
  }
  double l, byLogF, byP;
  for (const auto& [p, f] : {std::pair{1.0, 1e-4}, {2.3, 1e-4}, {2.0, 0.031}, {2.0, 0.0}, {1.5, -1e-4}})
    EXPECT_FALSE(tweedie_small_dispersion_log_density(p, f, &l, &byLogF, &byP)) << p << " " << f;
}

}  // namespace
