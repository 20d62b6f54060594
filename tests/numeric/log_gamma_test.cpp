#include "numeric/log_gamma.h"
#include "numeric/log_factorial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/missing.h"
#include "tests/numeric/ulp.h"
#include "tools/oracles/numeric_reference.inc"

namespace {

// Error relative to the value, or absolute where the value is below 1 in magnitude.
double mixed_error(double got, double want) { return std::fabs(got - want) / std::max(1.0, std::fabs(want)); }

TEST(LogGamma, AgainstMpmath) {
  for (const auto& row : kLogGammaRef) {
    EXPECT_LE(mixed_error(log_gamma(row[0]), row[1]), 3e-15) << "log_gamma(" << row[0] << ")";
  }
}

TEST(LogGamma, BranchesAndBoundaries) {
  EXPECT_EQ(bits(log_gamma(1.0)), bits(0.0));
  EXPECT_EQ(bits(log_gamma(2.0)), bits(0.0));
  EXPECT_EQ(log_gamma(1.0 + 1.1e-16), 0.0);
  EXPECT_EQ(log_gamma(2.0 - 1.1e-16), 0.0);
  EXPECT_NE(log_gamma(1.0 + 2.3e-16), 0.0);
  EXPECT_EQ(log_gamma(0.5), std::log(2.0) - 0.12078223763524522);
  EXPECT_NEAR(log_gamma(0.5), std::log(std::sqrt(M_PI)), 1e-15);
  // 14.5 reduces by thirteen products to 1.5 and takes the half-integer branch.
  double f = 1.0;
  for (double b = 1.5; b < 14.5; b += 1.0) f *= b;
  EXPECT_EQ(log_gamma(14.5), std::log(f) - 0.12078223763524522);
  EXPECT_EQ(log_gamma(15.0), (0.9189385332046728 - 15.0) + 14.5 * std::log(15.0) + stirling_remainder(15.0));
  for (double x : {0.0, -0.0, -3.0, -1e300, 2.225073858507201e-308, 2.225073858507202e-308,
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(log_gamma(x), LOG_GAMMA_TOO_SMALL) << x;
  }
  const double above = std::nextafter(2.225073858507202e-308, 1.0);
  EXPECT_NE(log_gamma(above), LOG_GAMMA_TOO_SMALL);
  EXPECT_NEAR(log_gamma(above), 708.3964185322641, 1e-12);
  EXPECT_TRUE(std::isnan(log_gamma(std::numeric_limits<double>::quiet_NaN())));
}

// At x = 15 the first omitted term of the series, B14 / (14 13 x^13), is 6e-16 of the sum.
TEST(StirlingRemainder, AgainstMpmath) {
  for (const auto& row : kStirlingRef) {
    EXPECT_LE(std::fabs(stirling_remainder(row[0]) - row[1]), 8e-16 * row[1]) << row[0];
  }
}

TEST(LogOnePlus, AgainstMpmathAndBranchPoint) {
  // Above 0.03125 the rounding of 1 + x (up to 2^-53) carries into the logarithm.
  for (const auto& row : kLogOnePlusRef) {
    const double got = log_one_plus(row[0]);
    if (std::fabs(row[0]) > 0.03125) {
      EXPECT_LE(std::fabs(got - row[1]), 1.12e-16 / (1.0 + row[0]) + 4 * std::fabs(row[1]) * 0x1p-53)
          << "log_one_plus(" << row[0] << ")";
    } else {
      EXPECT_LE(ulp_distance(got, row[1]), 2.0) << "log_one_plus(" << row[0] << ")";
    }
  }
  // 0.03125 takes the rational form, just above it the standard logarithm.
  const double u = 0.03125 / (0.5 * 0.03125 + 1.0);
  const double u2 = u * u;
  EXPECT_EQ(log_one_plus(0.03125),
            u + u * u2 * (0.08333333333333427 - 0.0023812878804825234 * u2) / (1.0 - 0.178575454351365 * u2));
  EXPECT_EQ(log_one_plus(0.0312500001), std::log(1.0312500001));
  EXPECT_EQ(log_one_plus(-0.0312500001), std::log(1.0 - 0.0312500001));
}

TEST(XMinusLogOnePlus, KeepsItsDigitsNearZero) {
  // Below |x| = 1/2 against the power series sum_(k>=2) (-x)^k / k, summed
  // from its smallest term (all terms positive for x < 0, alternating and
  // falling for x > 0); there x - ln(1 + x) as written loses up to all of its
  // digits. From 1/2 on the difference itself.
  for (const double x : {1e-300, -1e-300, 1e-12, -3e-9, 1e-5, -2e-4, 0.01, -0.03, 0.1, -0.25, 0.3, -0.49, 0.49}) {
    double series = 0.0;
    for (int k = 120; k >= 2; --k) {
      double term = 1.0;
      for (int j = 0; j < k; ++j) term *= -x;
      series += term / k;
    }
    EXPECT_LE(std::fabs(x_minus_log_one_plus(x) - series), 4 * 0x1p-53 * series) << x;
  }
  for (const double x : {0.5, -0.5, 3.0, -0.9, 1e10})
    EXPECT_EQ(x_minus_log_one_plus(x), x - log_one_plus(x)) << x;
}

TEST(LogAddExp, AgainstMpmath) {
  EXPECT_EQ(log_add_exp(3.0, 3.0), 3.0 + 0.6931471805599453);
  EXPECT_EQ(log_add_exp(1000.0, 0.0), 1000.0);
  EXPECT_EQ(log_add_exp(-1000.0, 5.0), 5.0);
  for (const auto& row : kLogAddExpRef) {
    const double got = log_add_exp(row[0], row[1]);
    EXPECT_LE(mixed_error(got, row[2]), 4e-16) << "log_add_exp(" << row[0] << ", " << row[1] << ")";
    EXPECT_EQ(got, log_add_exp(row[1], row[0]));
  }
}

TEST(LogMultigamma, AgainstMpmathAndDomain) {
  for (const auto& row : kLogMultigammaRef) {
    double out = 0;
    ASSERT_EQ(log_multigamma(row[0], static_cast<int>(row[1]), &out), 0);
    EXPECT_LE(mixed_error(out, row[2]), 4e-15) << row[0] << ", " << row[1];
  }
  double out = 0;
  EXPECT_EQ(log_multigamma(3.0, 1, &out), 0);
  EXPECT_EQ(out, log_gamma(3.0));
  EXPECT_EQ(log_multigamma(2.5, 2, &out), 0);
  EXPECT_EQ(out, 0.28618247146235004 * 2 + log_gamma(2.0) + log_gamma(2.5));
  const struct {
    double a;
    int p;
  } failing[] = {{1.0, 3}, {0.5, 2}, {5.0, 0}, {5.0, -4}, {1e-310, 1}};
  for (const auto& c : failing) {
    out = 0;
    EXPECT_EQ(log_multigamma(c.a, c.p, &out), 1) << c.a << ", " << c.p;
    EXPECT_EQ(bits(out), bits(MISSING_VALUE));
  }
}

TEST(ExpMinusOne, AgainstMpmathAndBranchPoint) {
  // Above 0.01 in magnitude: e^x - 1 carries the error of exp_trap (a few ulps of e^x).
  for (const auto& row : kExpMinusOneRef) {
    const double got = exp_minus_one(row[0]);
    if (std::fabs(row[0]) > 0.01) {
      EXPECT_LE(std::fabs(got - row[1]), (row[1] + 1.0) * 4e-16 * std::max(1.0, std::fabs(row[0])))
          << "exp_minus_one(" << row[0] << ")";
    } else {
      EXPECT_LE(ulp_distance(got, row[1]), 2.0) << "exp_minus_one(" << row[0] << ")";
    }
  }
  const double x = 0.01;
  EXPECT_EQ(exp_minus_one(x),
            x * (1.0 + (x / 2.0) * (1.0 + (x / 3.0) * (1.0 + (x / 4.0) * (1.0 + (x / 5.0) * (1.0 + x / 6.0))))));
  EXPECT_NE(exp_minus_one(-0.0100001), -0.0100001 * (1.0 - 0.0100001 / 2.0));
}

}  // namespace

// The table of ln(j!) (mpmath's values, correctly rounded) against the
// exact factorials that doubles hold (j <= 18) and against log_gamma over
// the whole table; beyond it log_factorial is log_gamma itself.
TEST(LogFactorial, TableAndBeyond) {
  double f = 1.0;
  for (int j = 0; j <= 18; ++j) {
    if (j > 0) f *= j;
    EXPECT_NEAR(log_factorial(j), std::log(f), 2.3e-16 * std::log(f)) << j;
  }
  EXPECT_EQ(bits(log_factorial(0.0)), bits(0.0));
  EXPECT_EQ(bits(log_factorial(1.0)), bits(0.0));
  for (int j = 2; j < LOG_FACTORIAL_TABLE_SIZE; ++j) {
    EXPECT_LE(mixed_error(log_factorial(j), log_gamma(j + 1.0)), 3e-15) << j;
  }
  for (double j : {256.0, 1000.0, 1e9}) EXPECT_EQ(bits(log_factorial(j)), bits(log_gamma(j + 1.0))) << j;
}
