#include "numeric/normal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "numeric/power.h"
#include "tests/numeric/fp_recorder.h"
#include "tests/numeric/ulp.h"
#include "tools/oracles/normal_reference.inc"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double rel_error(double got, double want) {
  if (want == 0.0) return std::fabs(got);
  return std::fabs(got - want) / std::fabs(want);
}

// exp(-y^2) is taken without splitting y^2: the rounding of y^2 (half an ulp)
// carries into the result as a relative error of up to y^2 2^-53, beside
// the few ulps of the exponential itself.
double tail_tolerance(double y) { return 2e-15 + 1.6e-16 * y * y; }

TEST(ErrorFunction, AgainstMpmath) {
  for (const auto& r : kErfRef) {
    const double x = r[0];
    EXPECT_LE(std::fabs(error_function(x) - r[1]), 1e-16 + 4e-16 * std::fabs(r[1])) << "erf(" << x << ")";
    const double c = error_function_complement(x);
    if (r[2] < DBL_MIN) {
      EXPECT_LE(c, 2 * DBL_MIN) << "erfc(" << x << ")";
    } else {
      EXPECT_LE(rel_error(c, r[2]), tail_tolerance(x)) << "erfc(" << x << ")";
    }
  }
}

TEST(NormalCdf, AgainstMpmath) {
  for (const auto& r : kNormalCdfRef) {
    const double got = normal_cdf(r[0]);
    if (r[1] < 2 * DBL_MIN) {
      // Halving flushes what would be subnormal to 0.
      EXPECT_LE(got, 2 * DBL_MIN) << "normal_cdf(" << r[0] << ")";
      EXPECT_FALSE(got != 0.0 && got < DBL_MIN) << "subnormal normal_cdf(" << r[0] << ")";
    } else {
      // y = x / sqrt(2) carries one more rounding into y^2.
      const double y = r[0] * 0.7071067811865476;
      EXPECT_LE(rel_error(got, r[1]), 2e-15 + 4e-16 * y * y) << "normal_cdf(" << r[0] << ")";
    }
  }
}

TEST(NormalCdf, EdgeValues) {
  EXPECT_EQ(normal_cdf(0.0), 0.5);
  EXPECT_EQ(normal_cdf(-40.0), 0.0);
  EXPECT_EQ(normal_cdf(40.0), 1.0);
  EXPECT_EQ(normal_cdf(INF), 1.0);
  EXPECT_EQ(normal_cdf(-INF), 0.0);
  EXPECT_TRUE(std::isnan(normal_cdf(NaN)));
  EXPECT_EQ(error_function(INF), 1.0);
  EXPECT_EQ(error_function(-INF), -1.0);
  EXPECT_EQ(error_function_complement(-INF), 2.0);
  EXPECT_EQ(error_function_complement(INF), 0.0);
  EXPECT_EQ(error_function_complement(2000.0), 0.0);
  EXPECT_TRUE(std::isnan(error_function(NaN)));
  EXPECT_TRUE(std::isnan(error_function_complement(NaN)));
  // Every argument of at least -37.5 whose Phi lies in [DBL_MIN, 2 DBL_MIN) would be
  // halved to the wrong subnormal by the exponent scaling alone; it is 0 or normal here.
  for (double x = -37.6; x < -37.4; x += 1e-4) {
    const double v = normal_cdf(x);
    EXPECT_TRUE(v == 0.0 || v >= DBL_MIN) << x << " " << v;
  }
  // Underflows raise nothing.
  FpRecorder rec;
  normal_cdf(-1e6);
  error_function_complement(30.0);
  EXPECT_TRUE(FpRecorder::codes().empty());
}

TEST(NormalLogTails, AgainstMpmath) {
  for (const auto& r : kLogTailsRef) {
    double lower, upper, density;
    ASSERT_EQ(normal_log_tails(r[0], &lower, &upper, &density), 0) << r[0];
    const double tol = 3e-15 + 1.2e-16 * r[0] * r[0];
    EXPECT_LE(std::fabs(lower - r[1]), tol * std::max(1.0, std::fabs(r[1]))) << "ln Phi(" << r[0] << ")";
    EXPECT_LE(std::fabs(upper - r[2]), tol * std::max(1.0, std::fabs(r[2]))) << "ln(1 - Phi(" << r[0] << "))";
    EXPECT_LE(std::fabs(density - r[3]), 4e-16 * std::max(1.0, std::fabs(r[3]))) << "ln phi(" << r[0] << ")";
  }
  double lower, upper, density;
  ASSERT_EQ(normal_log_tails(0.0, &lower, &upper, &density), 0);
  EXPECT_EQ(lower, std::log(0.5));
  EXPECT_EQ(upper, std::log(0.5));
  ASSERT_EQ(normal_log_tails(INF, &lower, &upper, &density), 0);
  EXPECT_EQ(lower, 0.0);
  EXPECT_EQ(upper, -INF);
  ASSERT_EQ(normal_log_tails(NaN, &lower, &upper, &density), 0);
  EXPECT_TRUE(std::isnan(lower) && std::isnan(upper) && std::isnan(density));
}

TEST(MillsRatio, AgainstMpmathAndBranches) {
  for (const auto& r : kMillsRef) {
    double got;
    ASSERT_EQ(mills_ratio(r[0], &got), 0) << r[0];
    // Below -10 the closed form's missing Phi factor is 1 - 7.6e-24.
    EXPECT_LE(rel_error(got, r[1]), 3e-15 + 1.2e-16 * r[0] * r[0]) << "mills_ratio(" << r[0] << ")";
  }
  double v;
  mills_ratio(-11.0, &v);
  EXPECT_EQ(v, exp_trap(60.5 + 0.9189385332046728));
  mills_ratio(4.999, &v);
  EXPECT_EQ(v, exp_trap(4.999 * 4.999 / 2 + 0.9189385332046728) * normal_cdf(-4.999));
  // 5 takes the continued fraction: its first convergent is 1 / (x + 1/x) and it stops when two agree.
  ASSERT_EQ(mills_ratio(5.0, &v), 0);
  EXPECT_NE(v, exp_trap(12.5 + 0.9189385332046728) * normal_cdf(-5.0));
  ASSERT_EQ(mills_ratio(INF, &v), 0);
  EXPECT_EQ(v, 0.0);
  // A NaN never converges: 101 convergents, status 1.
  EXPECT_EQ(mills_ratio(NaN, &v), 1);
  EXPECT_TRUE(std::isnan(v));
}

TEST(NormalQuantile, AgainstMpmath) {
  for (const auto& r : kQuantileRef) {
    const double got = normal_quantile(r[0]);
    // The rational forms are good to about 1e-15 relative in c = sqrt(-2 ln m) - sqrt(2 ln 2).
    EXPECT_LE(std::fabs(got - r[1]), 2e-15 * std::max(1.0, std::fabs(r[1]))) << "normal_quantile(" << r[0] << ")";
  }
}

TEST(NormalQuantile, EdgeValues) {
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  // The ends are the quantiles of 2^-1075 and 1 - 2^-54 (mpmath), the
  // probabilities that round to 0 and to 1.
  EXPECT_EQ(normal_quantile(0.0), -38.48540833556734);
  EXPECT_EQ(normal_quantile(1.0), 8.292361075813595);
  // The tail form from 1e-16 down (Newton on ln Phi) and the two rational forms
  // meet their neighbours without a jump.
  for (double p : {1e-16, 0.01, 0.5}) {
    const double below = normal_quantile(std::nextafter(p, 0.0));
    const double at = normal_quantile(p);
    EXPECT_LE(std::fabs(at - below), 1e-14 * std::max(1.0, std::fabs(at))) << p;
  }
  // Symmetry of the central forms where 1 - p is exact.
  for (double p : {0.25, 0.125, 0.0078125, 0x1p-20, 0x1p-50}) {
    EXPECT_EQ(normal_quantile(1.0 - p), -normal_quantile(p)) << p;
  }
  // Subnormal probabilities take Newton's method on the log scale.
  EXPECT_NEAR(normal_quantile(4.9e-324), -38.467405617144346, 1e-12);  // mpmath
  // Outside [0, 1] and NaN are outside the contract but return without hanging.
  EXPECT_EQ(normal_quantile(-0.5), -37.51776241585513);
  EXPECT_TRUE(std::isnan(normal_quantile(NaN)));
  EXPECT_TRUE(std::isnan(normal_quantile(1.5)));
}

// Monotone over the whole of [0, 1]: at both ends, across the switch between
// the tail form and the rational forms, and between the forms themselves.
TEST(NormalQuantile, MonotoneOverTheUnitInterval) {
  std::vector<double> ps = {0.0, 1.0, 0.5};
  for (double p : {4.9e-324, 1e-320, 2.2250738585072014e-308, 1e-300, 1e-100, 1e-16, 1e-12, 0.01, 0.3}) {
    for (double q : {p, 1.0 - p}) {
      double v = q;
      for (int i = 0; i < 4; ++i) {  // the value and its neighbours on both sides
        ps.push_back(v);
        ps.push_back(std::nextafter(q, 0.0) == q ? q : std::nextafter(q, 0.0));
        v = std::nextafter(v, 1.0);
      }
      ps.push_back(std::nextafter(q, 0.0));
    }
  }
  for (double p = 1.0; p > 0.5; p = std::nextafter(p, 0.0)) {  // the top 64 doubles below 1
    ps.push_back(p);
    if (ps.size() > 200) break;
  }
  std::sort(ps.begin(), ps.end());
  for (size_t i = 1; i < ps.size(); ++i) {
    EXPECT_LE(normal_quantile(ps[i - 1]), normal_quantile(ps[i])) << ps[i - 1] << " " << ps[i];
  }
  EXPECT_LT(normal_quantile(0.0), normal_quantile(4.9e-324));
  EXPECT_GT(normal_quantile(1.0), normal_quantile(1.0 - 0x1p-53));
}

TEST(NormalIntervalProbability, AgainstMpmath) {
  for (const auto& r : kIntervalRef) {
    const double got = normal_interval_probability(r[0], r[1], r[2]);
    EXPECT_LE(std::fabs(got - r[3]), 1e-16 + 2e-15 * std::fabs(r[3]))
        << "normal_interval_probability(" << r[0] << ", " << r[1] << ", " << r[2] << ")";
  }
  EXPECT_EQ(normal_interval_probability(1.0, 1.0, 0.0), 0.0);
  // Both upper tails when a, b > 0: nothing cancels far out.
  EXPECT_EQ(normal_interval_probability(9.0, 8.0, 1.0), normal_cdf(-8.0) - normal_cdf(-9.0));
  EXPECT_GT(normal_interval_probability(9.0, 8.0, 1.0), 6e-16);
}

TEST(InverseGaussianCdf, AgainstMpmath) {
  for (const auto& r : kInverseGaussianRef) {
    const double got = inverse_gaussian_cdf(r[0], r[1]);
    EXPECT_LE(std::fabs(got - r[2]), 1e-16 + 3e-14 * std::fabs(r[2]))
        << "inverse_gaussian_cdf(" << r[0] << ", " << r[1] << ")";
  }
  for (double lambda : {1e-3, 1.0, 50.0, 1e6}) EXPECT_EQ(inverse_gaussian_cdf(0.0, lambda), 0.0) << lambda;
  // A large shape never overflows e^(2 lambda).
  FpRecorder rec;
  const double v = inverse_gaussian_cdf(1.5, 1e5);
  EXPECT_TRUE(FpRecorder::codes().empty());
  EXPECT_EQ(v, 1.0);
}

}  // namespace
