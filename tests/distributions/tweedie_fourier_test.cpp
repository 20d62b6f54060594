#include "distributions/tweedie_fourier.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "distributions/tweedie_method.h"
#include "distributions/tweedie_tanh_sinh_nodes.h"
#include "numeric/power.h"
#include "tools/tweedie_cdf_reference.inc"
#include "tools/tweedie_fourier_reference.inc"

namespace {

// A record whose method density is that of power p at phiPrime f (y = mu = 1, phi = f).
TweedieDist at(double p, double f, uint32_t flags = TWEEDIE_DENSITY) {
  TweedieDist d{};
  d.power = p;
  d.mu = 1.0;
  d.phi = f;
  d.y = 1.0;
  d.flags = flags;
  tweedie_prepare(&d);
  return d;
}

double reference(double p, double f) {
  for (const auto& r : kTweedieMethodDensityRef) {
    if (r[0] == p && r[1] == f) return r[2];
  }
  ADD_FAILURE() << "no reference for p=" << p << " f=" << f;
  return NAN;
}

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
    TweedieDist d = at(r[0], r[1]);
    ASSERT_EQ(tweedie_fourier_density(&d), 0);
    // The acceleration stops at a relative change of 1e-10 between estimates.
    EXPECT_NEAR(d.methodLogDensity, r[2], 1e-9) << "p=" << r[0] << " f=" << r[1];
    EXPECT_DOUBLE_EQ(d.methodDensity, std::exp(d.methodLogDensity));
    EXPECT_GT(d.zeroSpacing, 0.0);
    // A coarser accuracy is honoured and still close.
    TweedieDist coarse = at(r[0], r[1]);
    coarse.accuracy = 1e-4;
    tweedie_fourier_density(&coarse);
    EXPECT_NEAR(coarse.methodLogDensity, r[2], 1e-3) << "p=" << r[0] << " f=" << r[1];
  }
}

TEST(TweedieFourierDensity, ZeroSpacingCarriesOverBetweenCalls) {
  // For p < 2 the first zero search starts from the last interval width; the
  // result does not depend on where the search started.
  TweedieDist d = at(1.5, 0.5);
  tweedie_fourier_density(&d);
  const double first = d.methodLogDensity, spacing = d.zeroSpacing;
  ASSERT_GT(spacing, 0.0);
  tweedie_fourier_density(&d);
  EXPECT_NEAR(d.methodLogDensity, first, 1e-12);
  EXPECT_NEAR(d.zeroSpacing, spacing, 1e-6 * spacing);
}

TEST(TweedieFourierIntegrand, ValueScratchAndZeros) {
  for (const auto& pt : {std::pair{3.0, 0.3}, std::pair{12.0, 0.001}, std::pair{2.5, 0.05}}) {
    TweedieDist d = at(pt.first, pt.second);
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
  TweedieDist d = at(1.5, 2.0);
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
    TweedieDist d = at(pt.first, pt.second);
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
    TweedieDist d{};
    d.power = r[0];
    d.mu = r[1];
    d.phi = r[2];
    d.y = r[3];
    tweedie_prepare(&d);
    double lower = 0.0, upper = 0.0;
    ASSERT_EQ(tweedie_kanter_tail(&d, true, &lower), 0) << r[0];
    ASSERT_EQ(tweedie_kanter_tail(&d, false, &upper), 0) << r[0];
    EXPECT_NEAR(std::exp(lower), r[4], 1e-10 * r[4]) << "p=" << r[0] << " y=" << r[3];
    EXPECT_NEAR(std::exp(upper), r[5], 1e-10 * r[5]) << "p=" << r[0] << " y=" << r[3];
  }
  // Outside its domain: no value.
  TweedieDist d = at(1.5, 1.0);
  double l = 0.0;
  EXPECT_EQ(tweedie_kanter_tail(&d, true, &l), 1);
}

TEST(TweedieFourierFit, FitsOnceAndReusesTheFit) {
  TweedieDist d = at(12.0, 0.007, WITH_DERIVS);
  ASSERT_EQ(tweedie_fourier_fitted_density(&d), 0);
  EXPECT_EQ(d.phiFit[0], 12.0);
  // The fit through three inversions reproduces the inversion between its nodes.
  EXPECT_NEAR(d.methodLogDensity, reference(12.0, 0.007), 2e-3);
  EXPECT_DOUBLE_EQ(d.methodDensity, std::exp(d.methodLogDensity));
  const double a = d.phiFit[1], b = d.phiFit[2], c = d.phiFit[3];
  EXPECT_DOUBLE_EQ(d.methodLogDensity, a - 0.5 * std::log(0.007) + b / (1.0 + c * 0.007));
  // At its largest node, 0.07/(p - 2), the fit is the inversion.
  TweedieDist node = d, direct = d;
  node.phiPrime = direct.phiPrime = 0.07 / 10.0;
  tweedie_fourier_fitted_density(&node);
  tweedie_fourier_density(&direct);
  EXPECT_NEAR(node.methodLogDensity, direct.methodLogDensity, 1e-9);
  // p moved by less than 1e-4: the same fit; by more: a new one.
  for (double p : {12.00005, 12.0002}) {
    TweedieDist moved = d;
    moved.power = p;
    tweedie_prepare(&moved);
    tweedie_fourier_fitted_density(&moved);
    const bool refit = p > 12.0001;
    EXPECT_EQ(moved.phiFit[0], refit ? p : 12.0);
    EXPECT_EQ(moved.phiFit[1] == a, !refit) << p;
  }
}

TEST(TweedieFourierFit, AccuracyAgainstMpmath) {
  // Where the fit serves (p >= 2.001, phiPrime up to 0.14/(p-2)). Three points
  // pin the curve: it keeps two to three digits up to p = 20 and loses more as
  // p grows (a few percent of the density at p = 1000).
  for (const auto& r : kTweedieMethodDensityRef) {
    if (r[0] < 2.001 || r[1] > 0.14 / (r[0] - 2.0)) continue;
    TweedieDist d = at(r[0], r[1], WITH_DERIVS);
    tweedie_fourier_fitted_density(&d);
    EXPECT_NEAR(d.methodLogDensity, r[2], r[0] <= 20.0 ? 5e-3 : 5e-2) << "p=" << r[0] << " f=" << r[1];
  }
}

TEST(TweedieFourierFit, WithoutDerivativesTheValueIsKantersIntegral) {
  for (const auto& r : kTweedieMethodDensityRef) {
    if (r[0] <= 2.0) continue;
    TweedieDist d = at(r[0], r[1]);
    ASSERT_EQ(tweedie_fourier_fitted_density(&d), 0);
    EXPECT_NEAR(d.methodLogDensity, r[2], 1e-10) << "p=" << r[0] << " f=" << r[1];
    EXPECT_EQ(d.phiFit[0], 0.0);
  }
}

TEST(TweedieFourierFit, KeepPhiFitAndDirectCases) {
  // A zero-filled fit kept as it is: A = B = C = 0.
  TweedieDist kept = at(12.0, 0.004, WITH_DERIVS);
  kept.keepPhiFit = 1;
  tweedie_fourier_fitted_density(&kept);
  EXPECT_DOUBLE_EQ(kept.methodLogDensity, -0.5 * std::log(0.004));
  EXPECT_EQ(kept.phiFit[0], 0.0);
  // Below p = 2.001 Kanter's integral, and with forceFourier the inversion,
  // run directly and no fit is made.
  for (const auto& pt : {std::pair{2.0005, uint8_t{0}}, std::pair{12.0, uint8_t{1}}}) {
    TweedieDist d = at(pt.first, 0.004, TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIV_P);
    d.forceFourier = pt.second;
    TweedieDist direct = d;
    tweedie_fourier_fitted_density(&d);
    if (pt.second) {
      tweedie_fourier_density(&direct);
    } else {
      tweedie_kanter_density(&direct);
    }
    EXPECT_EQ(d.methodLogDensity, direct.methodLogDensity) << pt.first;
    EXPECT_EQ(d.phiFit[0], 0.0);
    EXPECT_EQ(d.phiFit2[3], 0.0);
  }
}

TEST(TweedieFourierFit, SecondFitForThePDerivative) {
  TweedieDist d = at(6.0, 0.01, TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIV_P);
  tweedie_fourier_fitted_density(&d);
  EXPECT_EQ(d.phiFit2[3], 6.0);
  // phiFit2 is the fit of the law at p + 1e-4, evaluated at the same phiPrime.
  TweedieDist up = at(6.0001, 0.01, WITH_DERIVS);
  tweedie_fourier_fitted_density(&up);
  const double l2 = d.phiFit2[0] - 0.5 * std::log(0.01) + d.phiFit2[1] / (1.0 + d.phiFit2[2] * 0.01);
  EXPECT_NEAR(l2, up.methodLogDensity, 1e-9);
  // Not refitted while the record's p stays.
  const double a2 = d.phiFit2[0];
  d.phiPrime = 0.012;
  tweedie_fourier_fitted_density(&d);
  EXPECT_EQ(d.phiFit2[0], a2);
}

}  // namespace
