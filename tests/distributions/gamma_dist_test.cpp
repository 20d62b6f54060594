#include "distributions/gamma_dist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/missing.h"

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

}  // namespace
