#include "distributions/gamma_dist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "distributions/quantile_search.h"
#include "host/missing.h"
#include "tools/oracles/gamma_reference.inc"
#include "tools/oracles/gamma_tails_reference.inc"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double mixed_error(double got, double want) { return std::fabs(got - want) / std::max(1.0, std::fabs(want)); }

TEST(GammaLogDensity, ClosedForms) {
  // a = 1: -x; a = 2: ln x - x; a = 0.5: -x - (ln x + ln pi) / 2; a = 12: 11 ln x - x - ln 11!
  const struct {
    double x, a, want;
  } cases[] = {
      {0.25, 1.0, -0.25},
      {700.0, 1.0, -700.0},
      {3.0, 2.0, std::log(3.0) - 3.0},
      {1e-300, 2.0, std::log(1e-300) - 1e-300},
      {0.01, 0.5, -0.01 - 0.5 * (std::log(0.01) + std::log(M_PI))},
      {12.0, 12.0, 11.0 * std::log(12.0) - 12.0 - std::log(39916800.0)},
      {14.0, 12.0, 11.0 * std::log(14.0) - 14.0 - std::log(39916800.0)},
      {40.0, 12.0, 11.0 * std::log(40.0) - 40.0 - std::log(39916800.0)},
  };
  for (const auto& c : cases) {
    double out = 0;
    ASSERT_EQ(gamma_log_density(c.x, c.a, &out), 0) << c.x << ", " << c.a;
    EXPECT_LT(mixed_error(out, c.want), 4e-15) << c.x << ", " << c.a << ": " << out;
  }
}

TEST(GammaLogDensity, ZeroNegativeAndNonFinite) {
  double out = 0;
  ASSERT_EQ(gamma_log_density(0.0, 1.0, &out), 0);
  EXPECT_EQ(out, 0.0);
  ASSERT_EQ(gamma_log_density(0.0, 2.0, &out), 0);
  EXPECT_TRUE(is_missing(out));
  ASSERT_EQ(gamma_log_density(0.0, 0.5, &out), 0);
  EXPECT_TRUE(is_missing(out));
  const double bad[][2] = {{-1.0, 2.0}, {1.0, 0.0}, {1.0, -3.0}, {kNaN, 2.0}, {1.0, kNaN},
                           {kInf, 2.0}, {1.0, kInf}, {-kInf, 1.0}, {-0.0 - 1e-300, 1.0}};
  for (const auto& b : bad) {
    out = 123.0;
    EXPECT_EQ(gamma_log_density(b[0], b[1], &out), 1) << b[0] << ", " << b[1];
    EXPECT_EQ(out, 123.0);
  }
}

GammaDist request(uint32_t flags, double shape) {
  GammaDist g{};
  g.flags = flags;
  g.shape = shape;
  return g;
}

// Error of a log probability: absolute near 0 (where it is the relative error
// of a probability near 1), relative beyond.
double log_error(double got, double want) { return mixed_error(got, want); }

TEST(GammaTails, AgainstMpmath) {
  for (const auto& r : kGammaTailRef) {
    GammaDist g = request(GAMMA_LOG_CDF_SF | GAMMA_LOG_PDF, r[0]);
    g.x = r[1];
    ASSERT_EQ(gamma_dist_eval(&g), 0) << r[0] << ", " << r[1];
    const double tol = 1e-13;
    EXPECT_LT(log_error(g.logCdf, r[2]), tol) << r[0] << ", " << r[1] << ": " << g.logCdf << " vs " << r[2];
    EXPECT_LT(log_error(g.logSdf, r[3]), tol) << r[0] << ", " << r[1] << ": " << g.logSdf << " vs " << r[3];
    EXPECT_LT(log_error(g.logPdf, r[4]), 1e-13) << r[0] << ", " << r[1] << ": " << g.logPdf << " vs " << r[4];
  }
}

TEST(GammaQuantiles, AgainstMpmath) {
  for (const auto& r : kGammaQuantileRef) {
    const bool upper = r[2] != 0;
    GammaDist g = request(upper ? GAMMA_UPPER_QUANTILE : GAMMA_LOWER_QUANTILE, r[0]);
    (upper ? g.q : g.p) = r[1];
    if (gamma_dist_eval(&g) != 0) {
      ADD_FAILURE() << r[0] << ", " << r[1] << ", " << upper;
      continue;
    }
    // The lower quantile's steps stop within 1.05e-8 of max(x, minX), minX =
    // 2.2e-305 / relTol: an absolute 2.6e-298 for the tiny quantiles of small shapes.
    EXPECT_LT(std::fabs(g.x - r[3]), std::max(1e-7 * r[3], 3e-298))
        << r[0] << ", " << r[1] << ", " << upper << ": " << g.x << " vs " << r[3];
  }
}

// The log tails at every shape and x, engine borders and far tails included:
// within 1e-13 relative, scaled by max(1, |ln|).
TEST(GammaTails, HardCasesAgainstMpmath) {
  for (const auto& r : kGammaHardTailRef) {
    GammaDist g = request(GAMMA_LOG_CDF_SF | GAMMA_LOG_PDF, r[0]);
    g.x = r[1];
    ASSERT_EQ(gamma_dist_eval(&g), 0) << r[0] << ", " << r[1];
    EXPECT_LT(log_error(g.logCdf, r[2]), 1e-13) << r[0] << ", " << r[1] << ": " << g.logCdf << " vs " << r[2];
    EXPECT_LT(log_error(g.logSdf, r[3]), 1e-13) << r[0] << ", " << r[1] << ": " << g.logSdf << " vs " << r[3];
    EXPECT_LT(log_error(g.logPdf, r[4]), 1e-13) << r[0] << ", " << r[1] << ": " << g.logPdf << " vs " << r[4];
  }
}

// The tails move smoothly across the borders of the expansion about the mean
// (shape 20, x = a (1 +/- 0.4)): neighbouring doubles agree to rounding.
TEST(GammaTails, NoJumpAtEngineBorders) {
  const double borders[][2] = {{20.0, 20.0}, {20.0, 12.0}, {20.0, 28.0}, {3e10, 1.8e10}, {3e10, 4.2e10},
                               {1e15, 0.6e15}, {1e15, 1.4e15}};
  for (const auto& b : borders) {
    for (double a : {b[0], std::nextafter(b[0], 0.0)}) {
      GammaDist lo = request(GAMMA_LOG_CDF_SF, a), hi = lo;
      lo.x = std::nextafter(b[1], 0.0);
      hi.x = std::nextafter(b[1], kInf);
      ASSERT_EQ(gamma_dist_eval(&lo), 0) << a << ", " << b[1];
      ASSERT_EQ(gamma_dist_eval(&hi), 0) << a << ", " << b[1];
      EXPECT_LT(log_error(hi.logCdf, lo.logCdf), 1e-13) << a << ", " << b[1];
      EXPECT_LT(log_error(hi.logSdf, lo.logSdf), 1e-13) << a << ", " << b[1];
    }
  }
}

// Both quantiles within 1e-13 relative, or within the spread that one
// rounding of the smaller log tail (4 eps of it) makes in x where that tail is
// flat in ln x (tiny shapes: d ln x = d ln P / a). The smaller tail is given
// exactly by the probability (1 - p is exact from p = 1/2 on).
TEST(GammaQuantiles, HardCasesAgainstMpmath) {
  for (const auto& r : kGammaHardQuantileRef) {
    const double a = r[0], prob = r[1], want = r[3];
    const bool upper = r[2] != 0;
    GammaDist g = request(upper ? GAMMA_UPPER_QUANTILE : GAMMA_LOWER_QUANTILE, a);
    (upper ? g.q : g.p) = prob;
    if (prob > 0.9999999894632878 && !upper) continue;  // beyond the lower quantile's range
    ASSERT_EQ(gamma_dist_eval(&g), 0) << a << ", " << prob << ", " << upper;
    // Slope of the smaller log tail in ln x at the answer, from the record's last point.
    const double tail = std::min(g.logCdf, g.logSdf);
    const double slope = want * std::exp(g.logPdf - tail);
    const double spread = 4 * 2.220446049250313e-16 * std::fabs(tail) / slope;
    EXPECT_LT(std::fabs(g.x - want), std::max(1e-13, 2 * spread) * want)
        << a << ", " << prob << ", " << upper << ": " << g.x << " vs " << want;
  }
  // The lower quantile of a shape of a few million deep in the lower tail
  // lands on the probability, not one bracket step away from it.
  GammaDist g = request(GAMMA_LOWER_QUANTILE, 4.2e6);
  g.p = 2e-4;
  ASSERT_EQ(gamma_dist_eval(&g), 0);
  GammaDist back = request(GAMMA_LOG_CDF_SF, 4.2e6);
  back.x = g.x;
  ASSERT_EQ(gamma_dist_eval(&back), 0);
  EXPECT_LT(std::fabs(back.logCdf - std::log(2e-4)), 1e-11);
}

// Quantiles beyond the double range fail; those next to its ends succeed.
TEST(GammaQuantiles, EndsOfTheDoubleRange) {
  GammaDist g = request(GAMMA_LOWER_QUANTILE, 0.01);
  g.p = 1e-5;  // x about 1e-500
  EXPECT_EQ(gamma_dist_eval(&g), 1);
  g = request(GAMMA_UPPER_QUANTILE, 0.01);
  g.q = 1.0 - 1e-5;
  EXPECT_EQ(gamma_dist_eval(&g), 1);
  EXPECT_TRUE(is_missing(g.x));
  g = request(GAMMA_UPPER_QUANTILE, 2.0);
  g.q = 1e-300;  // x about 697
  ASSERT_EQ(gamma_dist_eval(&g), 0);
  EXPECT_NEAR(g.x, 697.0, 10.0);
  g = request(GAMMA_LOWER_QUANTILE, 1.0);
  g.p = 1e-300;  // exponential: x = -ln(1 - p) = 1e-300
  ASSERT_EQ(gamma_dist_eval(&g), 0);
  EXPECT_LT(std::fabs(g.x - 1e-300), 1e-13 * 1e-300);
}

TEST(GammaDistEval, FlagsAndZero) {
  for (uint32_t flags : {0u, 16u, 17u, 0xFFFFFFFFu}) {
    GammaDist g = request(flags, 2.0);
    g.x = 1.0;
    g.logCdf = 7.0;
    EXPECT_EQ(gamma_dist_eval(&g), 1) << flags;
    EXPECT_EQ(g.logCdf, 7.0);
    EXPECT_EQ(g.relTol, 0.0);  // the record is untouched
  }
  // Raised tolerance and x floor are written back.
  GammaDist t = request(GAMMA_LOG_PDF, 2.0);
  t.x = 1.0;
  ASSERT_EQ(gamma_dist_eval(&t), 0);
  EXPECT_EQ(t.relTol, GAMMA_REL_TOL_FLOOR);
  EXPECT_EQ(t.minX, 2.225073858507202e-305 / GAMMA_REL_TOL_FLOOR);

  GammaDist z = request(GAMMA_LOG_CDF_SF | GAMMA_LOG_PDF, 2.0);
  ASSERT_EQ(gamma_dist_eval(&z), 0);
  EXPECT_EQ(z.logCdf, -1.7976931348623157e308);
  EXPECT_EQ(z.logSdf, 0.0);
  EXPECT_TRUE(is_missing(z.logPdf));
  const double zeroPdf[][2] = {{2.0, -1.7976931348623157e308}, {0.5, 1.7976931348623157e308}, {1.0, 0.0}};
  for (const auto& c : zeroPdf) {
    GammaDist g = request(GAMMA_LOG_CDF_SF, c[0]);
    ASSERT_EQ(gamma_dist_eval(&g), 0);
    EXPECT_EQ(g.logPdf, c[1]) << c[0];
  }
}

TEST(GammaDistEval, BadInputsFail) {
  const double bad[][2] = {{-1.0, 2.0}, {1.0, 1e-9}, {1.0, 0.0}, {1.0, -2.0}, {kNaN, 2.0},
                           {1.0, kNaN}, {kInf, 2.0}, {1.0, kInf}};
  for (const auto& b : bad) {
    GammaDist g = request(GAMMA_LOG_CDF_SF, b[1]);
    g.x = b[0];
    EXPECT_EQ(gamma_dist_eval(&g), 1) << b[0] << ", " << b[1];
  }
  // Probabilities outside the quantiles' ranges, and bad shapes.
  const double badP[] = {0.0, -0.5, 0.99999998946328791, 1.0, kNaN};
  for (double p : badP) {
    GammaDist g = request(GAMMA_LOWER_QUANTILE, 3.0);
    g.p = p;
    EXPECT_EQ(gamma_dist_eval(&g), 1) << p;
  }
  const double badQ[] = {0.0, -0.5, 1.0, 2.0, kNaN};
  for (double q : badQ) {
    GammaDist g = request(GAMMA_UPPER_QUANTILE, 3.0);
    g.q = q;
    EXPECT_EQ(gamma_dist_eval(&g), 1) << q;
    EXPECT_TRUE(is_missing(g.x));
  }
  for (double a : {1e-9, 0.0, kNaN, kInf}) {
    GammaDist g = request(GAMMA_LOWER_QUANTILE, a);
    g.p = 0.5;
    EXPECT_EQ(gamma_dist_eval(&g), 1) << a;
    g = request(GAMMA_UPPER_QUANTILE, a);
    g.q = 0.5;
    EXPECT_EQ(gamma_dist_eval(&g), 1) << a;
  }
}

TEST(GammaDistEval, QuantileOperationsAndTheirRange) {
  // The largest admissible p (1 - 2^-26.5) is accepted and lands where P(a, x) = p.
  GammaDist g = request(GAMMA_LOWER_QUANTILE | GAMMA_UPPER_QUANTILE, 1.0);
  g.p = 0.9999999894632878;
  g.q = 0.5;
  ASSERT_EQ(gamma_dist_eval(&g), 0);
  EXPECT_NEAR(g.x, -std::log1p(-g.p), 1e-7 * g.x);  // exponential: x = -ln(1 - p); the q is ignored
  // Round trips through the log tails at the quantile.
  for (double a : {0.3, 7.0, 5e3}) {
    for (double p : {1e-5, 0.3, 0.9}) {
      GammaDist lo = request(GAMMA_LOWER_QUANTILE, a);
      lo.p = p;
      ASSERT_EQ(gamma_dist_eval(&lo), 0);
      EXPECT_NEAR(lo.logCdf, std::log(p), 1e-7) << a << ", " << p;
      GammaDist up = request(GAMMA_UPPER_QUANTILE, a);
      up.q = p;
      ASSERT_EQ(gamma_dist_eval(&up), 0);
      EXPECT_NEAR(up.logSdf, std::log(p), 1e-7) << a << ", " << p;
    }
  }
}

TEST(GammaTails, EnginesOnTheirPaths) {
  // Exponential: logSdf = logPdf = -x on every engine's ground.
  for (double x : {1e-8, 0.3, 1.0, 2.0, 40.0, 99.0, 150.0, 5000.0}) {
    GammaDist g = request(GAMMA_LOG_CDF_SF, 1.0);
    g.x = x;
    ASSERT_EQ(gamma_dist_eval(&g), 0) << x;
    EXPECT_LT(mixed_error(g.logSdf, -x), 1e-15) << x;
    EXPECT_LT(mixed_error(g.logPdf, -x), 1e-15) << x;
    EXPECT_LT(mixed_error(g.logCdf, std::log(-std::expm1(-x))), 1e-14) << x;
  }
  const struct {
    double a, x;
    uint32_t method;
  } paths[] = {
      {0.5, 1e-3, 0}, {3.0, 2.0, 0}, {3.0, 9.0, 3}, {1e6, 999000.0, 2}, {2e9, 2e9, 2}, {2e9, 1e9, 0}, {25.0, 20.0, 2}, {25.0, 14.0, 0},
  };
  for (const auto& c : paths) {
    GammaDist g = request(GAMMA_LOG_CDF_SF, c.a);
    g.x = c.x;
    g.method = 99;
    ASSERT_EQ(gamma_dist_eval(&g), 0) << c.a << ", " << c.x;
    EXPECT_EQ(g.method, c.method) << c.a << ", " << c.x;  // 2: the expansion about the mean
  }
  // a = 0.5, x = 80 takes the asymptotic expansion: the series engine is not run.
  GammaDist asym = request(GAMMA_LOG_CDF_SF, 0.5);
  asym.x = 80.0;
  asym.method = 99;
  ASSERT_EQ(gamma_dist_eval(&asym), 0);
  EXPECT_EQ(asym.method, 99u);
  EXPECT_LT(mixed_error(asym.logSdf, std::log(std::erfc(std::sqrt(80.0)))), 1e-14);
}

TEST(GammaTails, IntegrationAgreesWithTheSeries) {
  // The fallback engine on its own, against the closed forms of shapes 1 and 0.5.
  const double cases[][2] = {{1.0, 0.5}, {1.0, 30.0}, {0.5, 0.2}, {0.5, 4.0}, {4.5, 2.0}, {20.0, 25.0}};
  for (const auto& c : cases) {
    GammaDist s = request(GAMMA_LOG_CDF_SF, c[0]);
    s.x = c[1];
    s.relTol = GAMMA_REL_TOL_FLOOR;
    GammaDist i = s;
    ASSERT_EQ(gamma_tail_by_series(&s), 0) << c[0] << ", " << c[1];
    ASSERT_EQ(gamma_tail_by_integration(&i), 0) << c[0] << ", " << c[1];
    EXPECT_EQ(i.integral, nullptr);
    EXPECT_LT(mixed_error(i.logSdf, s.logSdf), 1e-11) << c[0] << ", " << c[1];
    EXPECT_LT(mixed_error(i.logCdf, s.logCdf), 1e-11) << c[0] << ", " << c[1];
    EXPECT_LT(mixed_error(i.logPdf, s.logPdf), 1e-14) << c[0] << ", " << c[1];
  }
}

TEST(IncompleteGamma, LinearScale) {
  double lo = 0, up = 0, dens = 0;
  for (const auto& r : kGammaTailRef) {
    if (r[0] > 1e5 || r[2] < -700 || r[3] < -700) continue;
    ASSERT_EQ(incomplete_gamma(r[1], r[0], &lo, &up, &dens), 0) << r[0] << ", " << r[1];
    // the smaller tail carries the relative accuracy
    const double small = std::min(std::exp(r[2]), std::exp(r[3]));
    const double got = r[2] < r[3] ? lo : up;
    // (below shape 0.25 the linear upper tail is 1 - P, with P from the shape
    // a + 1, whose difference from 1 has lost the low digits of a: absolute 1e-13)
    const double tol = r[0] >= 1e9 ? 1e-6 : r[0] < 0.25 ? 1e-13 / small : 1e-12;
    EXPECT_LT(std::fabs(got - small), tol * small + 1e-300) << r[0] << ", " << r[1];
    EXPECT_LT(std::fabs(lo + up - 1), 1e-15);
    EXPECT_LT(std::fabs(dens - std::exp(r[4])), 1e-12 * std::exp(r[4]) + 1e-300) << r[0] << ", " << r[1];
  }
  EXPECT_EQ(incomplete_gamma(-1.0, 2.0, &lo, &up, &dens), 1);
  EXPECT_EQ(lo, -2.0);
  EXPECT_EQ(up, -2.0);
  EXPECT_EQ(dens, 0.0);
  EXPECT_EQ(incomplete_gamma(kNaN, 2.0, &lo, &up, &dens), 1);
  ASSERT_EQ(incomplete_gamma(3.0, 0.0, &lo, &up, &dens), 0);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(up, 0.0);
  ASSERT_EQ(incomplete_gamma(0.0, 1.0, &lo, &up, &dens), 0);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(up, 1.0);
  EXPECT_EQ(dens, 1.0);
}

}  // namespace
