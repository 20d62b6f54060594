#include "numeric/digamma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "host/missing.h"
#include "tests/numeric/ulp.h"
#include "tools/oracles/digamma_pole_reference.inc"
#include "tools/oracles/special_reference.inc"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(Digamma, AgainstMpmath) {
  for (const auto& r : kDigammaRef) {
    double got = 0;
    ASSERT_EQ(digamma(r[0], &got), 0) << r[0];
    // Error relative to the value, or absolute where |psi| < 1. Below 1/2 the
    // reflection's argument pi x carries the roundings of x, of pi and of the
    // product, each up to |pi x| 2^-53, into pi cot(pi x), whose slope is pi / sin^2(pi x).
    double tol = 4e-15 * std::max(1.0, std::fabs(r[1]));
    if (r[0] < 0.5) {
      const double s = std::sin(3.141592653589793 * r[0]);
      tol += 3.3e-15 * std::fabs(r[0]) / (s * s);
    }
    EXPECT_LE(std::fabs(got - r[1]), tol) << "digamma(" << r[0] << ")";
  }
}

TEST(Digamma, PolesAndBranches) {
  double v = 0;
  ASSERT_EQ(digamma(1.0, &v), 0);
  EXPECT_NEAR(v, -0.5772156649015329, 1e-15);
  ASSERT_EQ(digamma(1.4616321449683622, &v), 0);
  EXPECT_EQ(v, 0.0);
  struct {
    double x;
    int status;
  } rows[] = {{0.0, 1},       {-0.0, 1},         {-1.0, 1},         {-1e6, 1},     {-2147483648.0, 1},
              {-0x1p53, 1},    {-1e300, 1},       {-INF, 1},         {5e-309, 1},   {4.9e-324, 1},
              {-2.5, 0},       {-3.0 + 1e-10, 0}, {-3.0 + 1e-13, 0}, {-3.0 - 1e-13, 0}, {1e-13, 0},
              {1e-11, 0},      {-1e6 + 0.5, 0},   {-3e9 + 0.5, 0},   {6e-309, 0}};
  for (const auto& r : rows) {
    v = 12345.0;
    EXPECT_EQ(digamma(r.x, &v), r.status) << r.x;
    if (r.status != 0) {
      EXPECT_TRUE(is_missing(v)) << r.x;
    } else {
      EXPECT_TRUE(std::isfinite(v)) << r.x;
    }
  }
  ASSERT_EQ(digamma(INF, &v), 0);
  EXPECT_EQ(v, INF);
  digamma(std::numeric_limits<double>::quiet_NaN(), &v);
  EXPECT_TRUE(std::isnan(v));
  // 20 takes the asymptotic series, just below it the recurrence; they agree at the seam.
  double below = 0, at = 0;
  digamma(std::nextafter(20.0, 0.0), &below);
  digamma(20.0, &at);
  EXPECT_LE(at - below, 4e-15 * at);
  EXPECT_GE(at - below, -4e-15 * at);
}

// Next to the poles psi is large but finite: about -1/(x - n) plus psi(1 - x).
// Relative error, or absolute where |psi| < 1; below 1/2 the distance to the
// nearest integer is exact, so the reflection adds only a few roundings.
TEST(Digamma, NextToThePolesAgainstMpmath) {
  for (const auto& r : kDigammaPoleRef) {
    double got = 0;
    ASSERT_EQ(digamma(r[0], &got), 0) << r[0];
    EXPECT_LE(std::fabs(got - r[1]), 8e-15 * std::max(1.0, std::fabs(r[1]))) << "digamma(" << r[0] << ")";
  }
  for (const auto& r : kDigammaPoleDifferenceRef) {
    double got = 0;
    ASSERT_EQ(digamma_difference(r[0], r[1], &got), 0) << r[0] << " " << r[1];
    EXPECT_LE(std::fabs(got - r[2]), 8e-15 * std::max(1.0, std::fabs(r[2]))) << r[0] << " " << r[1];
  }
}

TEST(DigammaDifference, AgainstMpmath) {
  for (const auto& r : kDigammaDifferenceRef) {
    double got = 5;
    ASSERT_EQ(digamma_difference(r[0], r[1], &got), 0) << r[0] << " " << r[1];
    const double g = std::min(r[0], r[1]);
    if (std::fabs(r[0] - r[1]) <= 1e-12 * std::max(std::fabs(r[0]), std::fabs(r[1]))) {
      EXPECT_EQ(got, 0.0) << "equal within 1e-12: " << r[0] << " " << r[1];
      continue;
    }
    // Relative to the difference itself, but for the rounding of the two asymptotic
    // tails (about 1 / (12 g^2) each) that the tail difference subtracts.
    EXPECT_LE(std::fabs(got - r[2]), 2e-14 * std::fabs(r[2]) + 5e-17 / (g * g))
        << "digamma_difference(" << r[0] << ", " << r[1] << ")";
  }
}

TEST(DigammaDifference, EdgeCases) {
  double v = 5;
  ASSERT_EQ(digamma_difference(3.0, 3.0, &v), 0);
  EXPECT_EQ(v, 0.0);
  ASSERT_EQ(digamma_difference(1e6, 1e6 + 0.5, &v), 0);
  EXPECT_NEAR(v, -0.5e-6, 1e-12);
  double reverse = 0;
  ASSERT_EQ(digamma_difference(1e6 + 0.5, 1e6, &reverse), 0);
  EXPECT_EQ(reverse, -v);
  // A pole in either argument: 0 and status 1, also where the tail difference would
  // step over the pole.
  for (auto [a, b] : {std::pair{-2.0, 5.0}, std::pair{5.0, 0.0}, std::pair{-3.0, 25.0}, std::pair{25.0, -1.0}}) {
    v = 5;
    EXPECT_EQ(digamma_difference(a, b, &v), 1) << a << " " << b;
    EXPECT_EQ(v, 0.0) << a << " " << b;
  }
}

}  // namespace
