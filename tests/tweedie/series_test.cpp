#include "distributions/tweedie/deviance.h"
#include "distributions/tweedie/series_below_two.h"
#include "distributions/tweedie/series_above_two.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/router.h"
#include "numeric/log_gamma.h"
#include "tools/oracles/tweedie_reference.inc"
#include "tools/oracles/tweedie_series_edge_reference.inc"
#include "tests/tweedie/records.h"

namespace {

TweedieDist make_dist(double p, double mu, double phi, double y, uint32_t flags = 0) {
  return tweedie_prepared(p, mu, phi, y, flags);
}

TweediePoint make_point(double p, double mu, double phi, double y) { return tweedie_point_at(p, mu, phi, y); }

TEST(TweedieDeviance, AgainstMpmath) {
  for (const auto& r : kTweedieDevianceRef) {
    TweedieDist d = make_dist(r[0], r[2], 0.7, r[1], TWEEDIE_DENSITY_DERIVS);
    ASSERT_EQ(tweedie_deviance(&d), 0);
    const double scale = std::max(1.0, std::fabs(r[3]));
    // Just outside the expansion bands the closed form subtracts terms of size
    // 1/|p - 1| (1/|p - 2|): d keeps about 8 digits there, d by p none to speak of.
    const double edge = std::min(std::fabs(r[0] - 1.0), std::fabs(r[0] - 2.0));
    const bool nearBand = edge > 1e-7 && edge < 1e-6;
    EXPECT_LE(std::fabs(d.deviance[0] - r[3]) / scale, nearBand ? 1e-7 : 1e-13)
        << "p=" << r[0] << " y=" << r[1] << " mu=" << r[2];
    // The expansions are second order: their error in d by p is of order |p - 1| or |p - 2|.
    if (!nearBand) {
      EXPECT_LE(std::fabs(d.deviance[1] - r[4]) / std::max(1.0, std::fabs(r[4])), 1e-6)
          << "by p: p=" << r[0] << " y=" << r[1] << " mu=" << r[2];
    }
    EXPECT_LE(std::fabs(d.deviance[2] - r[5]) / std::max(1.0, std::fabs(r[5])), 1e-13)
        << "by mu: p=" << r[0] << " y=" << r[1] << " mu=" << r[2];
    EXPECT_DOUBLE_EQ(d.devianceExponent, -d.deviance[0] / 2.0 / 0.7);
    EXPECT_NEAR(d.devianceFactor, std::exp(d.devianceExponent), 1e-13 * d.devianceFactor);
    EXPECT_NEAR(d.devianceFactorDerivs[0], -d.deviance[1] / 1.4 * d.devianceFactor, 1e-15);
    EXPECT_NEAR(d.devianceFactorDerivs[1], -d.deviance[2] / 1.4 * d.devianceFactor, 1e-15);
    EXPECT_NEAR(d.devianceFactorDerivs[2], d.devianceFactor * d.deviance[0] / 2.0 / 0.49, 1e-15);
  }
}

TEST(TweedieDeviance, ContinuousAcrossTheExpansionBands) {
  const double band = 1.0536712127723511e-7;
  for (double edge : {1.0 + band, 2.0 - band, 2.0 + band}) {
    TweedieDist in = make_dist(std::nextafter(edge, 2.0 * edge), 0.5, 1.0, 3.0);
    TweedieDist out = make_dist(edge, 0.5, 1.0, 3.0);
    TweedieDist lo = make_dist(std::nextafter(edge, 0.0), 0.5, 1.0, 3.0);
    ASSERT_EQ(tweedie_deviance(&in) | tweedie_deviance(&out) | tweedie_deviance(&lo), 0);
    // The closed form outside the band keeps about 8 digits at its edge.
    EXPECT_NEAR(in.deviance[0], out.deviance[0], 2e-8 * out.deviance[0]) << edge;
    EXPECT_NEAR(lo.deviance[0], out.deviance[0], 2e-8 * out.deviance[0]) << edge;
  }
}

TEST(TweedieDeviance, EdgeCases) {
  for (double p : {1.0, 1.5, 2.0, 3.0}) {  // y = mu: no deviance
    TweedieDist d = make_dist(p, 2.5, 0.3, 2.5);
    ASSERT_EQ(tweedie_deviance(&d), 0);
    EXPECT_NEAR(d.deviance[0], 0.0, 1e-15) << p;
    EXPECT_NEAR(d.devianceExponent, 0.0, 1e-14) << p;
    EXPECT_NEAR(d.devianceFactor, 1.0, 1e-14) << p;
  }
  // p = 3, tiny y: y^(1-p) leaves the double range while y R does not, and
  // is taken from its log: the deviance is 1/y - 2/mu + y/mu^2, 1e200 to the
  // rounding of an exponential of 460 (R taken as LOG_ZERO would leave 2e200,
  // S alone; far below the mean at large p such values are the density's, and
  // the CDF of TWEEDIE(18.28, 64.26, 623.3) at 0.6 would be 0.0796, not 0.6644).
  TweedieDist tiny = make_dist(3.0, 1.0, 1.0, 1e-200);
  ASSERT_EQ(tweedie_deviance(&tiny), 0);
  EXPECT_NEAR(tiny.deviance[0], 1e200, 1e187);
  EXPECT_EQ(tiny.devianceFactor, 0.0);
  // Beyond the double range altogether: an infinite deviance, no NaN.
  TweedieDist tinier = make_dist(3.0, 1.0, 1.0, 1e-310);
  ASSERT_EQ(tweedie_deviance(&tinier), 0);
  EXPECT_EQ(tinier.deviance[0], INFINITY);
  EXPECT_EQ(tinier.devianceFactor, 0.0);
  // Logarithms of non-positive or non-finite arguments, and invalid p or phi, fail with nothing written.
  const double nan = std::nan(""), inf = INFINITY;
  const double bad[][4] = {{1.5, 1.0, 1.0, 0.0}, {1.5, 1.0, 1.0, -1.0}, {1.5, 0.0, 1.0, 1.0}, {1.5, nan, 1.0, 1.0},
                           {nan, 1.0, 1.0, 1.0}, {0.5, 1.0, 1.0, 1.0}, {1.5, 1.0, inf, 1.0}, {1.5, 1.0, 1.0, inf},
                           {inf, 1.0, 1.0, 1.0}, {1.5, 1.0, 0.0, 1.0}};
  for (const auto& b : bad) {
    TweedieDist d = make_dist(b[0], b[1], b[2], b[3], TWEEDIE_DENSITY_DERIVS);
    d.devianceFactor = 42.0;
    EXPECT_EQ(tweedie_deviance(&d), 1) << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    EXPECT_EQ(d.devianceFactor, 42.0);
  }
}

TEST(TweedieSeriesLow, AgainstPoissonGammaSum) {
  for (const auto& r : kTweedieSeriesLowRef) {
    TweediePoint d = make_point(r[0], r[2], r[1], r[2]);
    ASSERT_EQ(tweedie_series_low(&d), 0);
    // Near p = 1 the terms' logs run to the hundreds and cancel: a few 1e-12 are lost.
    EXPECT_NEAR(d.methodLogDensity, r[3], 2e-11 * std::max(1.0, std::fabs(r[3])))
        << "p=" << r[0] << " phi=" << r[1] << " y=" << r[2];
    EXPECT_NEAR(d.methodDensity, std::exp(d.methodLogDensity), 1e-14 * d.methodDensity);
    EXPECT_LE(d.seriesRange[0], d.seriesRange[1]);
    EXPECT_GE(d.seriesRange[0], 1);
  }
}

TEST(TweedieSeriesLow, RangeCoversTheLargeTermsAndAccuracyShortensIt) {
  TweediePoint d = make_point(1.5, 1.0, 0.01, 1.0);  // jmax = 200.5
  ASSERT_EQ(tweedie_series_low(&d), 0);
  EXPECT_LT(d.seriesRange[0], 200);
  EXPECT_GT(d.seriesRange[1], 200);
  TweediePoint coarse = d;
  coarse.accuracy = 1e-3;
  ASSERT_EQ(tweedie_series_low(&coarse), 0);
  EXPECT_GT(coarse.seriesRange[0], d.seriesRange[0]);
  EXPECT_LT(coarse.seriesRange[1], d.seriesRange[1]);
  EXPECT_NEAR(coarse.seriesLogSums[0], d.seriesLogSums[0], 1e-2);
}

// A wide bell of terms takes its trapezoid sum, some 30 terms whatever its
// width: up to 1.99 at a mean count of 60 it agrees with the sum over every
// integer (forced by a finer cut-off, under which the term at j = 1 no
// longer lies below it), and from 1.3 to 2 at counts of 1e3 and 1e4 with
// the narrow-law expansion.
TEST(TweedieSeriesLow, WideBellsTakeATrapezoidSum) {
  const auto terms_summed = [](TweediePoint d) {
    int64_t work = 1000000;
    d.workLeft = &work;
    EXPECT_EQ(tweedie_series_low(&d), 0);
    return std::pair<int64_t, double>(1000000 - work, d.methodLogDensity);
  };
  for (const double p : {1.9, 1.95, 1.99}) {
    TweediePoint d = make_point(p, 1.0, 1.0 / ((2.0 - p) * 60.0), 1.0);
    const auto [count, l] = terms_summed(d);
    EXPECT_LT(count, 40) << p;
    d.accuracy = 1e-30;
    const auto [everyCount, every] = terms_summed(d);
    EXPECT_GT(everyCount, 100) << p;
    EXPECT_NEAR(l, every, 1e-14) << p;
  }
  for (const double p : {1.3, 1.5, 1.9, 1.999}) {
    for (const double count : {1e3, 1e4}) {
      const double f = 1.0 / ((2.0 - p) * count);
      TweediePoint d = make_point(p, 1.0, f, 1.0);
      EXPECT_LT(terms_summed(d).first, 40) << p << " " << count;
      ASSERT_EQ(tweedie_series_low(&d), 0);
      EXPECT_LE(d.seriesRange[0], count);
      EXPECT_GE(d.seriesRange[1], count);
      double l, byLogF, byP;
      if (tweedie_small_dispersion_log_density(p, f, &l, &byLogF, &byP)) {
        EXPECT_NEAR(d.methodLogDensity, l, 1e-13) << p << " " << count;
      }
    }
  }
}

// From p = 1.99 on and for phiPrime above about 4 the series is its closed
// form in Touchard's polynomials, 16 orders whatever the count of terms: it
// agrees with the sum of every term to rounding.
TEST(TweedieSeriesLow, ClosedFormNearTwo) {
  for (const double p : {1.991, 1.9995, 1.99999}) {
    for (const double f : {4.5, 10.0, 100.0, 1e4, 1e8}) {
      TweediePoint d = make_point(p, 1.0, f, 1.0);
      int64_t work = 1000;
      d.workLeft = &work;
      ASSERT_EQ(tweedie_series_low(&d), 0);
      EXPECT_EQ(work, 1000 - 16) << p << " " << f;
      const TweedieSeriesLowTerms t = tweedie_series_low_terms(p, f);
      double sum = -INFINITY;
      for (double j = 1.0; j < t.count + 40.0 * std::sqrt(t.count) + 100.0; j += 1.0) {
        sum = log_add_exp(sum, tweedie_series_low_log_term(t, j));
      }
      EXPECT_NEAR(d.methodLogDensity, sum, 1e-14 * std::max(1.0, std::fabs(sum))) << p << " " << f;
      EXPECT_NEAR(d.seriesLogSums[0], d.methodLogDensity + t.count / (p - 1.0), 1e-9 * t.count) << p << " " << f;
    }
  }
}

TEST(TweedieSeriesLow, NarrowLawsAndNormalLimit) {
  // Mean counts 1 / ((2 - p) phiPrime) beyond 1e4 with phiPrime up to 0.03: the
  // expansion in phiPrime, -ln(2 pi f)/2 + (p^2 - 3p) f / 24 + O(f^2), no range summed.
  TweediePoint d = make_point(1.5, 1.0, 1e-9, 1.0);  // jmax = 2e9 + 0.5
  d.seriesRange[0] = -7;
  d.seriesRange[1] = -8;
  ASSERT_EQ(tweedie_series_low(&d), 0);
  EXPECT_NEAR(d.methodLogDensity, -std::log(2.0 * std::numbers::pi * 1e-9) / 2.0 - 0.09375e-9, 1e-14);
  EXPECT_EQ(d.seriesRange[0], -7);
  EXPECT_EQ(d.seriesRange[1], -8);
  TweediePoint expanded = make_point(1.999, 1.0, 0.02, 1.0);  // mean count 5e4
  expanded.seriesRange[0] = -7;
  ASSERT_EQ(tweedie_series_low(&expanded), 0);
  EXPECT_EQ(expanded.seriesRange[0], -7);
  // Below that count the series is summed, and agrees with the expansion.
  TweediePoint summed = make_point(1.99, 1.0, 0.02, 1.0);  // mean count 5e3
  ASSERT_EQ(tweedie_series_low(&summed), 0);
  EXPECT_GT(summed.seriesRange[1], summed.seriesRange[0]);
  double l, byLogF, byP;
  ASSERT_TRUE(tweedie_small_dispersion_log_density(1.99, 0.02, &l, &byLogF, &byP));
  EXPECT_NEAR(summed.methodLogDensity, l, 1e-13);
  // Within about 2.3e-8 of p = 2 and beyond the expansion's phiPrime the
  // largest term's index reaches 2^30: the normal limit, no range summed.
  TweediePoint limit = make_point(2.0 - 2e-8, 1.0, 0.04, 1.0);  // jmax = 1.25e9 + 0.5
  limit.seriesRange[0] = -7;
  ASSERT_EQ(tweedie_series_low(&limit), 0);
  EXPECT_DOUBLE_EQ(limit.seriesLogSums[0], -std::log(2.0 * std::numbers::pi * 0.04) / 2.0);
  EXPECT_EQ(limit.methodLogDensity, limit.seriesLogSums[0]);
  EXPECT_EQ(limit.seriesRange[0], -7);
}

TEST(TweedieSeriesLow, BadInputsFailWithoutLooping) {
  const double nan = std::nan(""), inf = INFINITY;
  for (double p : {nan, 1.0, 2.0, 2.5}) {
    TweediePoint d = make_point(p, 1.0, 1.0, 1.0);
    EXPECT_EQ(tweedie_series_low(&d), 1) << p;
  }
  for (double phi : {nan, inf, 0.0}) {
    TweediePoint d = make_point(1.5, 1.0, phi, 1.0);
    EXPECT_EQ(tweedie_series_low(&d), 1) << phi;
  }
}

// The method density for p > 2 as the density dispatcher assembles it from the series.
int method_density_high(TweediePoint* d) {
  const double p = d->power, f = d->phiPrime;
  double logSum;
  int sign;
  if (tweedie_series_high(d, tweedie_series_term_cb, tweedie_series_bound_cb,
                          static_cast<int>(1.0 / (f * (p - 2.0)) + 0.5), &logSum, &sign) != 0)
    return 1;
  d->methodLogDensity = sign < 0 ? LOG_ZERO : 1.0 / (f * (1.0 - p) * (2.0 - p)) + logSum - 1.1447298858494002;
  return 0;
}

TEST(TweedieSeriesHigh, AgainstDirectSum) {
  for (const auto& r : kTweedieSeriesHighRef) {
    TweediePoint d = make_point(r[0], r[2], r[1], r[2]);
    ASSERT_EQ(method_density_high(&d), 0) << "p=" << r[0] << " phi=" << r[1];
    EXPECT_NEAR(d.methodLogDensity, r[3], 1e-11) << "p=" << r[0] << " phi=" << r[1] << " y=" << r[2];
  }
}

TEST(TweedieSeriesHigh, TermSignAndBound) {
  TweediePoint d = make_point(3.0, 1.0, 2.0, 1.0);  // alpha = 1/2
  double logAbs;
  int sign;
  ASSERT_EQ(tweedie_series_term_cb(&d, 1.0, &logAbs, &sign), 0);
  EXPECT_EQ(sign, 1);  // (-1)^1 sin(-pi/2)
  EXPECT_NEAR(logAbs, tweedie_series_bound_cb(&d, 1.0), 1e-15);
  ASSERT_EQ(tweedie_series_term_cb(&d, 3.0, &logAbs, &sign), 0);
  EXPECT_EQ(sign, -1);  // (-1)^3 sin(-3 pi/2)
  ASSERT_EQ(tweedie_series_term_cb(&d, 2.0, &logAbs, &sign), 0);
  // sin(-pi) rounds to about -1.2e-16 rather than 0: the term is negligible.
  EXPECT_LT(logAbs, tweedie_series_bound_cb(&d, 2.0) - 30.0);
}

// For large alpha j the bound's gamma difference is Stirling's series: it
// agrees with the difference of two log_gamma (whose own rounding grows with
// their size, about 1e-15 of ln Gamma(j + 1)).
TEST(TweedieSeriesHigh, BoundAgainstLogGammaDifference) {
  for (double p : {2.5, 4.0, 10.0, 100.0, 200.0}) {
    for (double f : {0.01, 1.0, 1e6}) {
      TweediePoint d = make_point(p, 1.0, f, 1.0);
      const double a = d.alpha;
      const double k = (a - 1.0) * std::log(f) + a * std::log(p - 1.0) - std::log(p - 2.0);
      for (double j : {10.0, 16.0, 17.0, 40.0, 300.0, 2000.0}) {
        const double direct = j * k + std::lgamma(a * j + 1.0) - std::lgamma(j + 1.0);
        EXPECT_NEAR(tweedie_series_bound_cb(&d, j), direct, 2e-15 * (std::lgamma(j + 1.0) + std::fabs(j * k)))
            << "p=" << p << " f=" << f << " j=" << j;
      }
    }
  }
}

// The terms' small gamma functions and sign factors are kept per thread for
// the last alpha: terms taken in any order, with other powers' terms in
// between, have the same bits as those of a thread that takes each power's
// terms first.
TEST(TweedieSeriesHigh, KeptPartsDoNotChangeTheTerms) {
  const double powers[] = {2.5, 3.0, 7.0, 2.05};
  const double js[] = {1.0, 30.0, 2.0, 255.0, 256.0, 17.0, 5.0};
  auto bounds = [&](double p) {
    std::vector<double> out;
    TweediePoint d = make_point(p, 1.0, 0.3, 1.0);
    for (double j : js) {
      double logAbs;
      int sign;
      EXPECT_EQ(tweedie_series_term_cb(&d, j, &logAbs, &sign), 0);
      out.push_back(tweedie_series_bound_cb(&d, j));
      out.push_back(logAbs * sign);
    }
    return out;
  };
  std::vector<std::vector<double>> fresh;
  for (double p : powers) {
    std::vector<double> b;
    std::thread([&] { b = bounds(p); }).join();
    fresh.push_back(b);
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(powers); ++i) {
      const std::vector<double> b = bounds(powers[i]);
      for (size_t n = 0; n < b.size(); ++n)
        EXPECT_EQ(std::bit_cast<uint64_t>(b[n]), std::bit_cast<uint64_t>(fresh[i][n]))
            << "p=" << powers[i] << " j=" << js[n / 2];
    }
  }
}

// The shared path derives most bounds from their neighbours' by the kept
// ratios: its sums, starting below, inside and beyond the kept terms, have
// the same bits in a thread that sums each power first as after other
// powers' sums in between.
TEST(TweedieSeriesHigh, KeptRatiosDoNotChangeTheSums) {
  const double powers[] = {2.5, 3.0, 7.0, 40.0};
  const double spans[] = {1e3, 10.0, 1.0, 0.02, 0.003};  // f (p - 2): the series' first term near 1 / span
  auto sums = [&](double p) {
    std::vector<double> out;
    for (double span : spans) {
      const double f = span / (p - 2.0);
      TweediePoint d = make_point(p, 1.0, f, 1.0);
      const int j0 = static_cast<int>(1.0 / span + 0.5);
      double logSum = 0.0;
      int sign = 0;
      const int status = tweedie_series_high(&d, tweedie_series_term_cb, tweedie_series_bound_cb, j0, &logSum, &sign);
      out.push_back(status);
      out.push_back(logSum * sign);
    }
    return out;
  };
  std::vector<std::vector<double>> fresh;
  for (double p : powers) {
    std::vector<double> b;
    std::thread([&] { b = sums(p); }).join();
    fresh.push_back(b);
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(powers); ++i) {
      const std::vector<double> b = sums(powers[i]);
      for (size_t n = 0; n < b.size(); ++n)
        EXPECT_EQ(std::bit_cast<uint64_t>(b[n]), std::bit_cast<uint64_t>(fresh[i][n]))
            << "p=" << powers[i] << " span=" << spans[n / 2];
    }
  }
}

// The module's own callbacks are summed on a shared path; through other
// callbacks (the same terms, one by one) the signed log sum gives the same value.
int own_term_elsewhere(TweediePoint* d, double j, double* logAbs, int* sign) {
  return tweedie_series_term_cb(d, j, logAbs, sign);
}
double own_bound_elsewhere(TweediePoint* d, double j) { return tweedie_series_bound_cb(d, j); }

TEST(TweedieSeriesHigh, SharedPathAgreesWithCallbacks) {
  for (double p : {2.5, 3.5, 10.0, 50.0, 100.0, 200.0}) {
    for (double scale : {1.0, 10.0, 1e3, 1e8}) {
      const double f = scale / (p - 2.0);
      TweediePoint d = make_point(p, 1.0, f, 1.0);
      const int j0 = static_cast<int>(1.0 / (f * (p - 2.0)) + 0.5);
      double shared, byCallbacks;
      int sharedSign, callbackSign;
      int64_t sharedWork = 1 << 20, callbackWork = 1 << 20;
      d.workLeft = &sharedWork;
      ASSERT_EQ(tweedie_series_high(&d, tweedie_series_term_cb, tweedie_series_bound_cb, j0, &shared, &sharedSign), 0);
      d.workLeft = &callbackWork;
      ASSERT_EQ(tweedie_series_high(&d, own_term_elsewhere, own_bound_elsewhere, j0, &byCallbacks, &callbackSign), 0);
      EXPECT_NEAR(shared, byCallbacks, 1e-13 * std::max(1.0, std::fabs(byCallbacks))) << "p=" << p << " f=" << f;
      EXPECT_EQ(sharedSign, callbackSign) << "p=" << p << " f=" << f;
      // Both sum the same terms (the work counts one unit per term).
      EXPECT_EQ(sharedWork, callbackWork) << "p=" << p << " f=" << f;
    }
  }
}

// Scripted terms for the summation: magnitudes and signs by index.
struct Script {
  double logAbs[8];
  int sign[8];
};
Script g_script;
int scripted_term(TweediePoint*, double j, double* logAbs, int* sign) {
  *logAbs = g_script.logAbs[static_cast<int>(j)];
  *sign = g_script.sign[static_cast<int>(j)];
  return 0;
}
double scripted_bound(TweediePoint*, double j) { return g_script.logAbs[static_cast<int>(j)] + 100.0; }
double flat_bound(TweediePoint*, double) { return 0.0; }
int flat_term(TweediePoint*, double, double* logAbs, int* sign) {
  *logAbs = 0.0;
  *sign = 1;
  return 0;
}

TEST(TweedieSeriesHigh, CancellationFailsAndLengthIsBounded) {
  TweediePoint d = make_point(3.0, 1.0, 1.0, 1.0);
  double logSum;
  int sign;
  // Term 2 exactly cancels term 1 on the way up.
  g_script = {{0, 0.5, 0.5, -1e300, -1e300, -1e300, -1e300, -1e300}, {1, 1, -1, 1, 1, 1, 1, 1}};
  EXPECT_EQ(tweedie_series_high(&d, scripted_term, scripted_bound, 1, &logSum, &sign), 1);
  // On the way down a larger opposite term of equal size fails too.
  g_script = {{0, 0.5000000000000001, 0.5, -1e300, -1e300, -1e300, -1e300, -1e300}, {1, -1, 1, 1, 1, 1, 1, 1}};
  EXPECT_EQ(tweedie_series_high(&d, scripted_term, scripted_bound, 2, &logSum, &sign), 1);
  // A smaller opposite term reduces the sum: e^1 - e^0.
  g_script = {{0, 0.0, 1.0, -1e300, -1e300, -1e300, -1e300, -1e300}, {1, -1, 1, 1, 1, 1, 1, 1}};
  ASSERT_EQ(tweedie_series_high(&d, scripted_term, scripted_bound, 2, &logSum, &sign), 0);
  EXPECT_NEAR(logSum, std::log(std::exp(1.0) - 1.0), 1e-15);
  EXPECT_EQ(sign, 1);
  // Terms that never fall below the cut-off stop after 5000 and fail: a sum
  // cut off there is no value, not the sum of those 5000.
  EXPECT_EQ(tweedie_series_high(&d, flat_term, flat_bound, 100000, &logSum, &sign), 1);
}

// Where the alternating series starts to serve above p = 2
// (tools/oracles/tweedie_series_edge_reference.py: p = 2.1 to 200, phiPrime
// (p - 2) from 0.14 to 5, and Kanter's scale B = 1.9, 2.1 and 3 at p = 2.1 to
// 4): the density at y = mu = 1, with the tables and without, keeps 1e-13
// in the log on the series and on Kanter's integral, whichever the router
// takes; the series serves below B = 2 only, where its terms cancel by less
// than about 90; and Kanter's integral keeps 1e-14 wherever the series
// would cancel more.
TEST(TweedieSeriesHigh, EdgeOfItsRangeAgainstMpmath) {
  for (const auto& r : kTweedieSeriesEdgeRef) {
    const double p = r[0], f = r[1], kanterScale = 1.0 / ((p - 1.0) * (p - 2.0) * f);
    SCOPED_TRACE(testing::Message() << "p " << p << " phiPrime " << f << " B " << kanterScale);
    for (const bool noTable : {false, true}) {
      TweedieDist d = tweedie_record(p, 1.0, f, 1.0, TWEEDIE_DENSITY);
      d.noTable = noTable;
      ASSERT_EQ(tweedie_dist_eval(&d), 0);
      const TweedieRoute route = tweedie_density_route(&d);
      if (route == TweedieRoute::TABLE) continue;
      EXPECT_NEAR(d.logDensity, r[2], 1e-13) << "noTable " << noTable << " route " << static_cast<int>(route);
      if (route == TweedieRoute::ALTERNATING_SERIES) {
        EXPECT_LT(kanterScale, TWEEDIE_SERIES_MAX_KANTER_SCALE);
      }
    }
    if (r[3] > 100.0) {
      TweediePoint k = tweedie_method_point(TweedieLaw{}, p, f);
      ASSERT_EQ(tweedie_kanter_density(&k), 0);
      EXPECT_NEAR(k.methodLogDensity, r[2], 1e-14);
    }
  }
  // On both sides of B = 2 with the tables off, from just above p = 2.1 on.
  TweedieLaw law{};
  law.noTable = 1;
  for (const double p : {2.1000001, 2.15, 2.3, 3.0, 4.0}) {
    const double edge = 1.0 / ((p - 1.0) * (p - 2.0) * TWEEDIE_SERIES_MAX_KANTER_SCALE);
    const TweedieLaw atP = tweedie_law_at_power(law, p);
    EXPECT_EQ(tweedie_route(atP, 1.0, edge * 1.01), TweedieRoute::ALTERNATING_SERIES) << p;
    EXPECT_EQ(tweedie_route(atP, 1.0, edge * 0.99), TweedieRoute::KANTER_INTEGRAL) << p;
  }
}

}  // namespace
