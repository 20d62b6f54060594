#include "distributions/tweedie/fourier_inversion.h"
#include "distributions/tweedie/kanter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <thread>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/router.h"
#include "numeric/tanh_sinh_nodes.h"
#include "numeric/power.h"
#include "tools/oracles/tweedie_cdf_reference.inc"
#include "tools/oracles/tweedie_far_reference.inc"
#include "tools/oracles/tweedie_fourier_reference.inc"
#include "tools/oracles/tweedie_kanter_band_reference.inc"
#include "tools/oracles/tweedie_kanter_peak_reference.inc"
#include "tools/oracles/tweedie_kanter_reference.inc"
#include "tests/tweedie/records.h"

namespace {

// A record whose method density is that of power p at phiPrime f (y = mu = 1, phi = f).
TweedieDist at(double p, double f, uint32_t flags = TWEEDIE_DENSITY) { return tweedie_prepared(p, 1.0, f, 1.0, flags); }

// A prepared record of power p, mean mu and dispersion phi at y (a reference row's first four values).
TweediePoint point(double p, double f) { return tweedie_point_at(p, 1.0, f, 1.0); }
TweediePoint point_row(const double* r) { return tweedie_point_at(r[0], r[1], r[2], r[3]); }

// The tabulated tanh-sinh nodes hold, bit for bit, what exp_trap gives for
// each t of each level (t = 1, 2, 3, then the odd multiples of 2^-level up to 3.2).
TEST(TweedieTanhSinhNodes, EqualTheRuleComputedWithExpTrap) {
  auto expect_node = [](const TanhSinhNode& n, double t) {
    const double et = exp_trap(t), emt = exp_trap(-t);
    const double z = std::numbers::pi / 4.0 * (et - emt);
    const double ez = exp_trap(z), emz = exp_trap(-z);
    const double cz = (ez + emz) / 2.0;
    EXPECT_EQ(std::bit_cast<uint64_t>(n.fromLo), std::bit_cast<uint64_t>(1.0 + emz * emz)) << "t=" << t;
    EXPECT_EQ(std::bit_cast<uint64_t>(n.fromHi), std::bit_cast<uint64_t>(1.0 + ez * ez)) << "t=" << t;
    EXPECT_EQ(std::bit_cast<uint64_t>(n.sum), std::bit_cast<uint64_t>(et + emt)) << "t=" << t;
    EXPECT_EQ(std::bit_cast<uint64_t>(n.coshSq), std::bit_cast<uint64_t>(cz * cz)) << "t=" << t;
  };
  expect_node(TANH_SINH_CENTRE, 0.0);
  int32_t i = 0;
  for (int32_t level = 0; level < TANH_SINH_LEVELS; ++level) {
    EXPECT_EQ(TANH_SINH_LEVEL_START[level], i);
    const double h = std::ldexp(1.0, -level);
    for (double t = level == 0 ? 1.0 : h; t <= 3.2; t += level == 0 ? 1.0 : 2.0 * h) {
      ASSERT_LT(i, TANH_SINH_NODE_COUNT);
      expect_node(TANH_SINH_NODES[i++], t);
    }
  }
  EXPECT_EQ(TANH_SINH_LEVEL_START[TANH_SINH_LEVELS], i);
  EXPECT_EQ(i, TANH_SINH_NODE_COUNT);
}

TEST(TweedieFourierDensity, AgainstMpmathSeries) {
  for (const auto& r : kTweedieMethodDensityRef) {
    TweediePoint d = point(r[0], r[1]);
    ASSERT_EQ(tweedie_fourier_density(&d), 0);
    // The acceleration stops at a relative change of 1e-10 between estimates.
    EXPECT_NEAR(d.methodLogDensity, r[2], 1e-9) << "p=" << r[0] << " f=" << r[1];
    EXPECT_DOUBLE_EQ(d.methodDensity, std::exp(d.methodLogDensity));
    EXPECT_GT(d.zeroSpacing, 0.0);
    // A coarser accuracy is honoured and still close.
    TweediePoint coarse = point(r[0], r[1]);
    coarse.accuracy = 1e-4;
    tweedie_fourier_density(&coarse);
    EXPECT_NEAR(coarse.methodLogDensity, r[2], 1e-3) << "p=" << r[0] << " f=" << r[1];
  }
}

TEST(TweedieFourierDensity, ZeroSpacingCarriesOverBetweenCalls) {
  // For p < 2 the first zero search starts from the last interval width; the
  // result does not depend on where the search started.
  TweediePoint d = point(1.5, 0.5);
  tweedie_fourier_density(&d);
  const double first = d.methodLogDensity, spacing = d.zeroSpacing;
  ASSERT_GT(spacing, 0.0);
  tweedie_fourier_density(&d);
  EXPECT_NEAR(d.methodLogDensity, first, 1e-12);
  EXPECT_NEAR(d.zeroSpacing, spacing, 1e-6 * spacing);
}

TEST(TweedieFourierIntegrand, ValueScratchAndZeros) {
  for (const auto& pt : {std::pair{3.0, 0.3}, std::pair{12.0, 0.001}, std::pair{2.5, 0.05}}) {
    TweediePoint d = point(pt.first, pt.second);
    // k(0) = 1: the characteristic function at 0, phase 0.
    EXPECT_DOUBLE_EQ(tweedie_fourier_integrand_cb(0.0, &d), 1.0);
    const double t = 0.75;
    const double k = tweedie_fourier_integrand_cb(t, &d);
    const double z = (1.0 - d.power) * t * d.phiPrime;
    EXPECT_DOUBLE_EQ(d.fourierAngle, std::atan(z));
    EXPECT_DOUBLE_EQ(d.fourierRho, 1.0 / std::sqrt(1.0 + z * z));
    EXPECT_NEAR(d.fourierRhoPower, std::pow(d.fourierRho, d.alpha), 1e-15);
    GaussQuadrature q{};
    double value = 0.0;
    q.values = &value;
    q.x = t;
    q.user = &d;
    EXPECT_EQ(tweedie_fourier_quad_cb(&q), 0);
    EXPECT_EQ(value, k);
    // Successive zeros of k for p > 2: increasing, and k vanishes there.
    double x = 0.0;
    for (int i = 0; i < 6; ++i) {
      const double next = tweedie_next_zero_high(&d, x);
      ASSERT_GT(next, x) << pt.first << " zero " << i;
      EXPECT_NEAR(tweedie_fourier_integrand_cb(next, &d), 0.0, 1e-10) << pt.first << " zero " << i;
      x = next;
    }
  }
}

TEST(TweedieFourierIntegrand, LowZerosIncludeThePointMass) {
  // For p < 2 the zero search brackets sign changes of k, whose point-mass term
  // cos(t) zeroProb is part of it.
  TweediePoint d = point(1.5, 2.0);
  ASSERT_GT(d.zeroProb, 0.3);
  EXPECT_NEAR(tweedie_fourier_integrand_cb(0.0, &d), 1.0 - d.zeroProb, 1e-15);
  double x = 0.0;
  for (int i = 0; i < 5; ++i) {
    const double next = tweedie_next_zero_low(&d, x, tweedie_fourier_integrand_cb);
    ASSERT_GT(next, x);
    const double h = 1e-6;
    EXPECT_LE(tweedie_fourier_integrand_cb(next - h, &d) * tweedie_fourier_integrand_cb(next + h, &d), 0.0) << i;
    d.zeroSpacing = next - x;
    x = next;
  }
}

TEST(TweedieFourierDensity, NonFiniteInputsEndWithoutHanging) {
  const double nan = std::nan(""), inf = INFINITY;
  for (const auto& pt : {std::pair{nan, 0.5}, std::pair{3.0, nan}, std::pair{3.0, inf}, std::pair{1.5, nan},
                         std::pair{inf, 0.5}}) {
    TweediePoint d = point(pt.first, pt.second);
    d.phiPrime = pt.second;
    EXPECT_EQ(tweedie_fourier_density(&d), 0);
    EXPECT_FALSE(d.methodLogDensity > 0.0 && std::isinf(d.methodLogDensity));
  }
}

// The fit in phiPrime is made where the analytic density derivatives need it.
constexpr uint32_t WITH_DERIVS = TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIV_PHI;

// Both tails from Kanter's double integral against mpmath's integrals of the
// series density, each tail to its own relative accuracy.
TEST(TweedieKanterTail, AgainstMpmath) {
  for (const auto& r : kTweedieCdfRef) {
    if (r[0] <= 2.0) continue;
    TweediePoint d = point_row(r);
    double lower = 0.0, upper = 0.0;
    ASSERT_EQ(tweedie_kanter_tail(&d, true, &lower), 0) << r[0];
    ASSERT_EQ(tweedie_kanter_tail(&d, false, &upper), 0) << r[0];
    EXPECT_NEAR(std::exp(lower), r[4], 1e-10 * r[4]) << "p=" << r[0] << " y=" << r[3];
    EXPECT_NEAR(std::exp(upper), r[5], 1e-10 * r[5]) << "p=" << r[0] << " y=" << r[3];
  }
  // Outside its domain: no value.
  TweediePoint d = point(1.5, 1.0);
  double l = 0.0;
  EXPECT_EQ(tweedie_kanter_tail(&d, true, &l), 1);
}

// The upper tail at large phiPrime (up to e^709, the peak of the inner
// integrals pressed against u = pi) against the mpmath tails of
// tools/oracles/tweedie_far_reference.py; where the tail is not had (the scale below
// the double range, or a sum that overflows) the status says so, and no
// infinite value comes back with success (the upper tail of
// TWEEDIE(100, 1, 1) at 3 overflows its sum).
TEST(TweedieKanterTail, UpperTailAtLargePhiPrime) {
  for (const auto& r : kTweedieFarRef) {
    if (std::log(r[2]) + (r[0] - 2) * std::log(r[3]) > 709.78) continue;
    TweediePoint d = point_row(r);
    double upper = 0.0;
    const int status = tweedie_kanter_tail(&d, false, &upper);
    // At p = 100 from y = 30 on (phiPrime e^333 to e^614) the tail is had.
    if (r[0] == 100 && r[3] >= 30) {
      EXPECT_EQ(status, 0) << "y=" << r[3];
    }
    if (status == 0) {
      EXPECT_NEAR(upper, r[5], 1e-11) << "p=" << r[0] << " y=" << r[3];
    }
  }
}

// Kanter's integral over its whole scale B = 1 / ((p - 1) (p - 2) phiPrime),
// p from 2.001 to 1e4: a peak within 1e-22 of pi (B = 1e-20), interior
// peaks, a flat top at B just above 1, narrow Gaussians at 0, and the narrow
// law's limit (B = 1e25), each to 1e-12 in the log. Also points where a
// rule stopping a level early is 1e-9 to 3e-9 off, and peaks near pi at
// p = 1e5 to 1e7, where D's terms of order p ln p cancel unless D is taken
// from the ratio of sines (6e-11 off at p = 1e6).
TEST(TweedieKanterDensity, AgainstMpmathOverItsWholeScale) {
  for (const auto& r : kTweedieKanterRef) {
    TweediePoint d = point(r[0], r[1]);
    ASSERT_EQ(tweedie_kanter_density(&d), 0);
    EXPECT_NEAR(d.methodLogDensity, r[2], 1e-12) << "p=" << r[0] << " f=" << r[1];
    EXPECT_EQ(d.methodDensity, exp_trap(d.methodLogDensity)) << "p=" << r[0] << " f=" << r[1];
  }
}

// Peaks inside (0, pi) at moderate depth (B = 0.95 to 1e-3), where the
// densities of the distribution functions of large powers mostly lie: p =
// 2.056 to 1e4, each to 1e-12 in the log, whichever rule takes them (the
// trapezoid rule across the peak where it lies few widths from 0, the
// double-exponential rules on both sides of it further out).
TEST(TweedieKanterDensity, PeaksInsideAgainstMpmath) {
  for (const auto& r : kTweedieKanterPeakRef) {
    TweediePoint d = point(r[0], r[1]);
    ASSERT_EQ(tweedie_kanter_density(&d), 0);
    EXPECT_NEAR(d.methodLogDensity, r[2], 1e-12) << "p=" << r[0] << " f=" << r[1];
  }
}

// Just above 2 Kanter's exponent D is of order p - 2 and the integrand
// weighs its error B times: from p = 2 + 1e-6 to 2.1 over B = 0.3 to 1e5
// (a peak inside, the flat top near 1, a peak at 0 of width 1 / sqrt(a B))
// the density keeps 1e-14 in the log.
TEST(TweedieKanterDensity, JustAboveTwoAgainstMpmath) {
  for (const auto& r : kTweedieKanterBandRef) {
    TweediePoint d = point(r[0], r[1]);
    ASSERT_EQ(tweedie_kanter_density(&d), 0);
    EXPECT_NEAR(d.methodLogDensity, r[2], 1e-14) << "p=" << r[0] << " f=" << r[1];
  }
}

// The parts of the integrand that depend on p alone are kept per thread for
// the last p: densities and tails taken with other powers in between have
// the bits of a thread that takes each power first.
TEST(TweedieKanterDensity, KeptPowerPartsDoNotChangeTheValues) {
  const double cases[][2] = {{2.5, 0.3}, {10.0, 1e-3}, {100.0, 1e-3}, {1e4, 1e-7}};
  auto values = [](double p, double f) {
    TweediePoint d = point(p, f);
    EXPECT_EQ(tweedie_kanter_density(&d), 0);
    TweediePoint t = point(p, f);
    double tail = 0.0;
    const int status = tweedie_kanter_tail(&t, false, &tail);
    return std::array<uint64_t, 3>{std::bit_cast<uint64_t>(d.methodLogDensity), std::bit_cast<uint64_t>(tail),
                                   static_cast<uint64_t>(status)};
  };
  std::array<uint64_t, 3> fresh[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i)
    std::thread([&] { fresh[i] = values(cases[i][0], cases[i][1]); }).join();
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(values(cases[i][0], cases[i][1]), fresh[i]) << "p=" << cases[i][0] << " round " << round;
    }
  }
}

TEST(TweedieKanterMethod, ValueIsKantersIntegralWithOrWithoutDerivatives) {
  // The density derivatives come from differences of accurate densities, so
  // asking for them leaves the value as it is.
  for (const uint32_t flags : {uint32_t{TWEEDIE_DENSITY}, uint32_t{WITH_DERIVS}}) {
    for (const auto& r : kTweedieMethodDensityRef) {
      if (r[0] <= 2.0) continue;
      TweedieDist d = at(r[0], r[1], flags);
      d.method = TWEEDIE_METHOD_KANTER;
      ASSERT_EQ(tweedie_density(&d), 0);
      EXPECT_NEAR(d.methodLogDensity, r[2], 1e-10) << "p=" << r[0] << " f=" << r[1] << " flags=" << flags;
    }
  }
  // With forceFourier the inversion itself runs.
  TweedieDist d = at(12.0, 0.004, WITH_DERIVS);
  d.forceFourier = 1;
  d.method = TWEEDIE_METHOD_KANTER;
  TweediePoint direct = tweedie_point_of(&d);
  tweedie_density(&d);
  tweedie_fourier_density(&direct);
  EXPECT_EQ(d.methodLogDensity, direct.methodLogDensity);
}

}  // namespace
