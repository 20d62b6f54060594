/*
 * Tests how a record is prepared and how its evaluation method is chosen. make_dist builds a
 * zeroed record with the four inputs set and runs tweedie_prepare. The preparation tests check the
 * derived phiPrime, alpha and zeroProb. The table test changes the window and table options after
 * preparation and checks tweedie_choose_method against the method expected at each region's edges.
 * The last test checks that non-finite p or phi still gives a method value.
 */
#include "distributions/tweedie/method_choice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

// The record starts zeroed, so window, accuracy, noTable and the other options are 0 unless a test
// sets them after this returns.
TweedieDist make_dist(double p, double mu, double phi, double y) {
  TweedieDist d{};
  d.power = p;
  d.mu = mu;
  d.phi = phi;
  d.y = y;
  tweedie_prepare(&d);
  return d;
}

TEST(TweedieRecord, LogZeroBits) {
  // The comparison is on the bits, so the constant must keep this exact pattern, not just compare
  // equal as a double.
  EXPECT_EQ(std::bit_cast<uint64_t>(LOG_ZERO), 0xdff0000000000087ull);
}

TEST(TweediePrepare, DerivedQuantities) {
  // Worked: alpha = (2 - p) / (1 - p) gives 0.5 / -0.5 = -1 here, and (2 - 3) / (1 - 3) = 0.5 for
  // the p = 3 record below.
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
  // A marker value: preparation at p >= 2 must leave zeroProb as it was, so any write to it shows
  // up.
  high.zeroProb = 123.0;
  tweedie_prepare(&high);
  EXPECT_DOUBLE_EQ(high.phiPrime, 1.0);  // 2 / 0.5^-1
  EXPECT_DOUBLE_EQ(high.alpha, 0.5);
  EXPECT_EQ(high.zeroProb, 123.0);  // only defined for p < 2
}

// The phiPrime in the row comments is phi / y^(2-p). For example, p = 1.15, phi = 0.2 and y = 4
// give 0.2 / 4^0.85 ≈ 0.2 / 3.25 ≈ 0.062. That is inside the table region, while the same law at y
// = 1 (phiPrime 0.2) takes the low series.
TEST(TweedieChooseMethod, Table) {
  struct Case {
    double p, mu, phi, y, window;
    bool noTable;
    uint32_t method;
  };
  // The next double above 2 still takes the gamma method, which pins where the gamma case ends.
  const double above2 = std::nextafter(2.0, 3.0);
  const Case cases[] = {
      {1.5, 1.0, 1.0, 0.0, 0.0, false, TWEEDIE_METHOD_ZERO},
      {3.0, 1.0, 1.0, 0.0, 0.0, false, TWEEDIE_METHOD_ZERO},
      {2.0, 1.0, 1.0, 1.0, 0.0, false, TWEEDIE_METHOD_GAMMA},
      {above2, 1.0, 1.0, 1.0, 0.0, false, TWEEDIE_METHOD_GAMMA},
      {2.0, 1.0, 1.0, 1.0, 0.0, true, TWEEDIE_METHOD_GAMMA},
      {2.0 + 5 * 4.440892098500626e-16, 1.0, 1.0, 1.0, 0.0, true, TWEEDIE_METHOD_P2_WINDOW},
      // Table regions: closed below, open above, phiPrime at most the bound.
      {1.1, 1.0, 0.1, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},
      {1.15, 1.0, 0.1000001, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_LOW},
      {1.15, 1.0, 0.2, 4.0, 0.0, false, TWEEDIE_METHOD_TABLE},  // phiPrime 0.062
      {1.15, 1.0, 0.2, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_LOW},
      {1.05, 1.0, 0.01, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_LOW},
      {1.0, 1.0, 0.01, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_LOW},
      {1.45, 1.0, 0.8, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},
      {1.5, 1.0, 1.0, 4.0, 0.0, false, TWEEDIE_METHOD_TABLE},  // phiPrime 0.5
      {1.5, 1.0, 0.95, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_LOW},
      {1.95, 1.0, 5.0, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},  // near-p=2 table
      {2.1, 1.0, 5.0, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},   // its upper end is closed
      {2.1000001, 1.0, 5.0, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_HIGH},
      {1.95, 1.0, 5.0, 1.0, 0.0, true, TWEEDIE_METHOD_P2_WINDOW},
      {3.0, 1.0, 0.5, 0.5, 0.0, false, TWEEDIE_METHOD_TABLE},   // phiPrime 0.25
      {3.0, 1.0, 5.0, 2.0, 0.0, false, TWEEDIE_METHOD_SERIES_HIGH},  // phiPrime 10
      {5.5, 1.0, 1.0, 0.5, 0.0, false, TWEEDIE_METHOD_TABLE},   // phiPrime 0.088
      {5.5, 1.0, 1.0, 4.0, 0.0, false, TWEEDIE_METHOD_SERIES_HIGH},  // phiPrime 128
      {9.99, 1.0, 0.3, 1.0, 0.0, false, TWEEDIE_METHOD_TABLE},
      {9.99, 1.0, 0.30001, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_HIGH},
      {10.0, 1.0, 0.2, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_HIGH},  // no table from p = 10 on
      {12.0, 1.0, 0.01, 1.0, 0.0, false, TWEEDIE_METHOD_FOURIER},     // 0.01 <= 0.14 / 10
      {12.0, 1.0, 0.1, 1.0, 0.0, false, TWEEDIE_METHOD_SERIES_HIGH},
      // The window around p = 2 (0 reads as 0.08): series up to 1.92, interpolation below 2.08.
      {1.92, 1.0, 0.5, 1.0, 0.0, true, TWEEDIE_METHOD_SERIES_LOW},
      {1.9201, 1.0, 0.5, 1.0, 0.0, true, TWEEDIE_METHOD_P2_WINDOW},
      {2.0799, 1.0, 0.5, 1.0, 0.0, true, TWEEDIE_METHOD_P2_WINDOW},
      {2.09, 1.0, 2.0, 1.0, 0.0, true, TWEEDIE_METHOD_SERIES_HIGH},  // 2 > 0.14 / 0.09
      {2.09, 1.0, 1.0, 1.0, 0.0, true, TWEEDIE_METHOD_FOURIER},
      {1.85, 1.0, 0.5, 1.0, 0.2, true, TWEEDIE_METHOD_P2_WINDOW},
      {1.85, 1.0, 0.5, 1.0, 0.08, true, TWEEDIE_METHOD_SERIES_LOW},
  };
  // Each case prepares a fresh record, so no option carries over. The window and noTable are set
  // after preparation and only affect the choice.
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
      // The bound treats TWEEDIE_METHOD_TABLE as the largest method value, so any method passes
      // and only a value past the last method fails.
      EXPECT_LE(tweedie_choose_method(&d), TWEEDIE_METHOD_TABLE);
    }
  }
}

}  // namespace
