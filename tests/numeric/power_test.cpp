#include "numeric/power.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "host/missing.h"
#include "tests/numeric/fp_recorder.h"
#include "tests/numeric/ulp.h"
#include "tools/oracles/numeric_reference.inc"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Codes = std::vector<uint32_t>;

struct PowCase {
  double x, y, expected;  // expected compared bit for bit (NaN: any NaN)
  Codes raised;
};

TEST(PowTrap, SpecialCasesAndExceptions) {
  const PowCase cases[] = {
      {0.0, -2.0, 0.0, {}},
      {-0.0, -2.0, 0.0, {}},
      {0.0, 0.0, 1.0, {}},
      {0.0, NaN, 0.0, {}},
      {-8.0, 1.0 / 3.0, DBL_MAX, {POW_DOMAIN_EXCEPTION}},
      {-2.0, 3.0, -8.0, {}},
      {2.0, -2.0, 0.25, {}},
      {2.0, 0.5, std::sqrt(2.0), {}},
      {10.0, 400.5, MISSING_VALUE, {}},
      {10.0, 400.0, INF, {}},
      {10.0, -400.0, 0.0, {}},
      {10.0, 3e9, DBL_MAX, {EXCEPTION_FLT_OVERFLOW}},
      {0.5, 3e9, 0.0, {}},
      {-0.5, 3e9, DBL_MAX, {POW_DOMAIN_EXCEPTION}},
      {2.0, 2147483647.0, INF, {}},  // the bound itself is integral: binary powering
      {1.0, 3e9, 1.0, {}},
      {1.0, 0.37, 1.0, {}},
      {INF, 0.5, INF, {}},
      {INF, 2.5, INF, {}},
      {INF, -2.5, 0.0, {}},
      {2.0, -1080.5, 0.0, {}},  // below half the least subnormal
      {3.0, 0.0, 1.0, {}},
      {NaN, 0.0, 1.0, {}},
      {-1.0, -3.0, -1.0, {}},
      {-INF, 0.5, DBL_MAX, {POW_DOMAIN_EXCEPTION}},
      // Infinite and NaN arguments reach no integer conversion.
      {2.0, INF, DBL_MAX, {EXCEPTION_FLT_OVERFLOW}},
      {2.0, -INF, 0.0, {}},
      {0.5, INF, 0.0, {}},
      {-2.0, INF, DBL_MAX, {POW_DOMAIN_EXCEPTION}},
      {INF, INF, DBL_MAX, {EXCEPTION_FLT_OVERFLOW}},
      {INF, -INF, 0.0, {}},
      {INF, 3.0, INF, {}},
      {2.0, NaN, NaN, {}},
      {-2.0, NaN, DBL_MAX, {POW_DOMAIN_EXCEPTION}},
      {NaN, 2.0, NaN, {}},
      {NaN, 2.5, NaN, {}},
      {NaN, 3e9, NaN, {}},
  };
  for (const PowCase& c : cases) {
    FpRecorder recorder;
    const double r = pow_trap(c.x, c.y);
    SCOPED_TRACE(testing::Message() << "pow_trap(" << c.x << ", " << c.y << ") = " << r);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(bits(r), bits(c.expected));
    }
    EXPECT_EQ(FpRecorder::codes(), c.raised);
  }
}

TEST(PowTrap, WithoutHandlerExecutionGoesOn) {
  FpExceptionHandler previous = fp_exception_set_handler(nullptr);
  EXPECT_EQ(pow_trap(-8.0, 1.0 / 3.0), DBL_MAX);
  EXPECT_EQ(pow_trap(10.0, 3e9), DBL_MAX);
  EXPECT_EQ(exp_trap(710.0), INF);
  fp_exception_set_handler(previous);
}

TEST(PowTrap, IntegralExponentsAreBinaryPowers) {
  // Binary powering rounds at each product; compare with the same products.
  EXPECT_EQ(pow_trap(3.0, 5.0), 243.0);
  EXPECT_EQ(pow_trap(-3.0, 5.0), -243.0);
  EXPECT_EQ(pow_trap(1.1, 3.0), (1.1 * (1.1 * 1.1)));
  EXPECT_EQ(pow_trap(2.0, -1074.0), 4.9406564584124654e-324);
  EXPECT_EQ(pow_trap(2.0, -1075.0), 0.0);
  EXPECT_EQ(pow_trap(2.0, 1024.0), INF);
  EXPECT_EQ(pow_trap(0.5, -2147483647.0), INF);
}

// The non-integral path is accurate to little more than half an ulp (the
// elementary tests measure it against exact values); mpmath gives the rounded value.
TEST(PowTrap, NonIntegralExponentsAgainstMpmath) {
  double worst = 0;
  for (const auto& row : kPowRef) {
    const double r = pow_trap(row[0], row[1]);
    const double e = ulp_distance(r, row[2]);
    worst = std::max(worst, e);
    EXPECT_LE(e, 1.0) << "pow_trap(" << row[0] << ", " << row[1] << ") = " << r << " vs " << row[2];
  }
  RecordProperty("worst_ulp", std::to_string(worst));
}

// On normal results the module's power and glibc's pow agree to one ulp.
TEST(PowTrap, NonIntegralExponentsAgreeWithLibm) {
  uint64_t s = 88172645463325252ull;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (s >> 11) * 0x1.0p-53;
  };
  for (int i = 0; i < 100000; ++i) {
    const double x = std::exp((next() - 0.5) * 1400.0);
    const double y = (next() - 0.5) * 8.0 * std::pow(10.0, 3.0 * next());
    if (y == std::trunc(y)) continue;
    const double ref = std::pow(x, y);
    if (!(ref < 1e308 && ref > 1e-307)) continue;
    const double r = pow_trap(x, y);
    ASSERT_LE(ulp_distance(r, ref), 1.0) << "pow_trap(" << x << ", " << y << ")";
  }
}

TEST(PowTrap, OverflowIsMissingAndUnderflowIsZero) {
  // y log2 x just below and above 1024.
  EXPECT_LE(ulp_distance(pow_trap(2.0, 1023.99), std::pow(2.0, 1023.99)), 1.0);
  EXPECT_EQ(bits(pow_trap(2.0, 1024.01)), bits(MISSING_VALUE));
  EXPECT_EQ(bits(pow_trap(0.5, -1024.5)), bits(MISSING_VALUE));
  EXPECT_EQ(pow_trap(2.0, -1075.5), 0.0);  // y log2 x below -1075
  EXPECT_EQ(pow_trap(2.0, -1074.5), 4.9406564584124654e-324);
  EXPECT_LE(ulp_distance(pow_trap(2.0, -1073.5), std::pow(2.0, -1073.5)), 1.0);
  EXPECT_LE(ulp_distance(pow_trap(2.0, -1030.5), std::pow(2.0, -1030.5)), 1.0);  // gradual underflow
}

// The inline part of pow_trap serves positive normal bases (1 among them)
// with exponents that are not multiples of one half; pow_trap_edges holds
// every case and hands those to the same power, so it is the plain form of
// the whole function: both must agree bit for bit, and raise the same codes,
// above all next to the bounds where the one hands over to the other.
TEST(PowTrap, InlinePartEqualsPlainForm) {
  std::vector<double> xs = {0.0, -0.0, INF, -INF, NaN, -NaN, 1.0, -1.0, 0.5, -2.5, 10.0, DBL_MAX, -DBL_MAX,
                            DBL_MIN, 4.9406564584124654e-324, -4.9406564584124654e-324, 1e-310};
  std::vector<double> ys = {0.0,   -0.0,   INF, -INF, NaN,  1.0,   -1.0,      2.0,       3.0, -7.0, 1e-300,
                            1e300, 400.5, -1080.5, 1.5, -2.5, 0.25, -0.75, 1e9 + 0.5, 1e9 + 0.25};
  for (double edge : {1.0, DBL_MIN, 0.5, 2147483647.0, 2147483648.0, 1e15, 4503599627370496.0}) {
    for (double sign : {1.0, -1.0}) {
      double v = sign * edge;
      for (int i = 0; i < 3; ++i) v = std::nextafter(v, -sign * INF);
      for (int i = 0; i < 7; ++i, v = std::nextafter(v, sign * INF)) {
        xs.push_back(v);
        ys.push_back(v);
      }
    }
  }
  std::mt19937_64 g(20261216);
  std::uniform_real_distribution<double> logBase(-1074.0, 1023.9), exponent(-20.0, 20.0), unit(0.0, 1.0);
  std::vector<std::pair<double, double>> pairs;
  for (double x : xs)
    for (double y : ys) pairs.emplace_back(x, y);
  for (int i = 0; i < 100000; ++i) {
    const double x = std::exp2(logBase(g));
    pairs.emplace_back(x, exponent(g) / std::log(x));  // the whole range of results, and beyond
    pairs.emplace_back(unit(g) * 10.0, exponent(g));
    pairs.emplace_back(1.0, exponent(g) * std::exp2(logBase(g) / 40.0));
  }
  for (const auto& [x, y] : pairs) {
    FpRecorder recorder;
    const double inline_part = pow_trap(x, y);
    const Codes inline_raised = FpRecorder::codes();
    const double plain = pow_trap_edges(x, y);
    const Codes plain_raised(FpRecorder::codes().begin() + static_cast<long>(inline_raised.size()),
                             FpRecorder::codes().end());
    ASSERT_EQ(bits(inline_part), bits(plain)) << x << " " << y;  // the missing value is a NaN too
    ASSERT_EQ(inline_raised, plain_raised) << x << " " << y;
    // The same power from the base's logarithm taken once for several exponents.
    const size_t before = FpRecorder::codes().size();
    const double shared = pow_trap_of(pow_trap_base(x), y);
    const Codes shared_raised(FpRecorder::codes().begin() + static_cast<long>(before), FpRecorder::codes().end());
    ASSERT_EQ(bits(inline_part), bits(shared)) << x << " " << y;
    ASSERT_EQ(inline_raised, shared_raised) << x << " " << y;
  }
}

struct ExpCase {
  double x, expected;
  Codes raised;
};

TEST(ExpTrap, ThresholdsAndSpecialValues) {
  const ExpCase cases[] = {
      {-708.4, 0.0, {}},
      {-708.3964186, 0.0, {}},
      {-INF, 0.0, {}},
      {1e-21, 1.0, {}},
      {-2.71e-20, 1.0, {}},
      {0.0, 1.0, {}},
      {710.0, INF, {EXCEPTION_FLT_OVERFLOW}},
      {709.78271289340, INF, {EXCEPTION_FLT_OVERFLOW}},
      {1e300, INF, {EXCEPTION_FLT_OVERFLOW}},
      {INF, INF, {EXCEPTION_FLT_OVERFLOW}},
      {NaN, NaN, {}},
  };
  for (const ExpCase& c : cases) {
    FpRecorder recorder;
    const double r = exp_trap(c.x);
    SCOPED_TRACE(testing::Message() << "exp_trap(" << c.x << ") = " << r);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(bits(r), bits(c.expected));
    }
    EXPECT_EQ(FpRecorder::codes(), c.raised);
  }
  // Between ln DBL_MAX and the trap threshold: finite or infinite, nothing raised.
  FpRecorder recorder;
  EXPECT_GT(exp_trap(709.782712893384), 1.79e308);
  EXPECT_TRUE(FpRecorder::codes().empty());
}

// The reduction r = x - n ln2 uses one double for ln 2, 2.319e-17 short of it,
// and rounds the product n ln2 to a double: the relative error grows as
// n 2.32e-17 plus half an ulp of x, on top of a few ulps of the rational form.
TEST(ExpTrap, AgainstMpmath) {
  for (const auto& row : kExpRef) {
    const double r = exp_trap(row[0]);
    const double ax = std::fabs(row[0]);
    const double n = ax / 0.6931471805599453;
    const double reduction = n * 2.3190468138462996e-17 + (std::nextafter(ax, INF) - ax);
    const double allowed = reduction * row[1] + 3.0 * (std::nextafter(row[1], INF) - row[1]);
    EXPECT_LE(std::fabs(r - row[1]), allowed) << "exp_trap(" << row[0] << ") = " << r << " vs " << row[1];
  }
}

// The inline part of exp_trap serves the arguments away from its bounds; the
// out-of-line part holds every bound and the same evaluation, so it is the
// plain form of the whole function: both must agree bit for bit, above all
// next to the bounds where the one hands over to the other.
TEST(ExpTrap, InlinePartEqualsPlainForm) {
  std::vector<double> xs = {0.0, -0.0, INF, -INF, NaN, 1.0, -1.0, 0.5, -0.5, 709.0, -709.0};
  for (double edge : {2.710505e-20, 708.3964185, 709.78271289339, 700.0, 1e-10, 0.34657359027997264}) {
    for (double sign : {1.0, -1.0}) {
      double x = sign * edge;
      for (int i = 0; i < 4; ++i) x = std::nextafter(x, -sign * INF);
      for (int i = 0; i < 9; ++i, x = std::nextafter(x, sign * INF)) xs.push_back(x);
    }
  }
  std::mt19937_64 g(20261216);
  // Also the ends of the inline range, where the result's exponent field
  // reaches its extremes (1 and 2045).
  std::uniform_real_distribution<double> wide(-760.0, 760.0), narrow(-2.0, 2.0), low(-708.3964185, -707.5),
      high(707.5, 708.3964185);
  std::uniform_int_distribution<int> exponent(-80, 0);
  for (int i = 0; i < 100000; ++i) {
    xs.push_back(wide(g));
    xs.push_back(low(g));
    xs.push_back(high(g));
    xs.push_back(narrow(g));
    xs.push_back(std::ldexp(narrow(g), exponent(g)));
  }
  for (double x : xs) {
    FpRecorder recorder;
    const double inline_part = exp_trap(x);
    const Codes inline_raised = FpRecorder::codes();
    const double plain = exp_trap_edges(x);
    const Codes plain_raised(FpRecorder::codes().begin() + static_cast<long>(inline_raised.size()),
                             FpRecorder::codes().end());
    if (std::isnan(plain)) {
      ASSERT_TRUE(std::isnan(inline_part)) << x;
    } else {
      ASSERT_EQ(bits(inline_part), bits(plain)) << x;
    }
    ASSERT_EQ(inline_raised, plain_raised) << x;
  }
}

struct CheckedCase {
  double x, y, expected;
  int status;
};

TEST(PowChecked, StatusTable) {
  const CheckedCase cases[] = {
      {0.0, 0.0, MISSING_VALUE, POW_ZERO_BASE},
      {0.0, -1.0, MISSING_VALUE, POW_ZERO_BASE},
      {0.0, 2.0, 0.0, POW_OK},
      {5.5, 1.0, 5.5, POW_OK},
      {5.5, 0.0, 1.0, POW_OK},
      {-2.0, 0.5, MISSING_VALUE, POW_NEGATIVE_BASE},
      {-2.0, 2147483648.0, MISSING_VALUE, POW_NEGATIVE_BASE},
      {-2.0, 2147483647.0, MISSING_VALUE, POW_NEGATIVE_BASE},
      {-1.0, 3.0, -1.0, POW_OK},
      {-1.0, 4.0, 1.0, POW_OK},
      {-2.0, 3.0, -8.0, POW_OK},
      {-2.0, -3.0, -0.125, POW_OK},
      {1.0, 0.5, 1.0, POW_OK},
      {1.0, 1e300, 1.0, POW_OK},
      {10.0, 400.0, MISSING_VALUE, POW_OVERFLOW},
      {0.1, -400.0, MISSING_VALUE, POW_OVERFLOW},
      {10.0, -400.0, 0.0, POW_OK},
      {2.0, 1e200, MISSING_VALUE, POW_OVERFLOW},
      {0.5, 1e200, 0.0, POW_OK},
      {2.0, -1e200, 0.0, POW_OK},
      {3.0, 4.0, 81.0, POW_OK},
      {-3.0, 4.0, 81.0, POW_OK},
      {4.0, 0.5, 2.0, POW_OK},
      {INF, 2.0, MISSING_VALUE, POW_OVERFLOW},
      {-INF, 0.5, MISSING_VALUE, POW_NEGATIVE_BASE},
      {2.0, INF, MISSING_VALUE, POW_OVERFLOW},
      {2.0, -INF, 0.0, POW_OK},
      {-2.0, INF, MISSING_VALUE, POW_NEGATIVE_BASE},
  };
  for (const CheckedCase& c : cases) {
    FpRecorder recorder;
    int status = -1;
    const double r = pow_checked(c.x, c.y, &status);
    SCOPED_TRACE(testing::Message() << "pow_checked(" << c.x << ", " << c.y << ") = " << r);
    EXPECT_EQ(bits(r), bits(c.expected));
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(FpRecorder::codes().empty());
  }
}

TEST(PowChecked, LargeIntegralExponentsGoThroughPowTrap) {
  // |y ln a| >= 104 ln 2 hands the power to pow_trap.
  int status = -1;
  const double r = pow_checked(1.5, 200.0, &status);
  EXPECT_EQ(status, POW_OK);
  EXPECT_EQ(r, pow_trap(1.5, 200.0));
  EXPECT_EQ(pow_checked(-1.5, 201.0, &status), -pow_trap(1.5, 201.0));
  EXPECT_EQ(pow_checked(1.5, 20.0, &status), pow_trap(1.5, 20.0));
  EXPECT_EQ(pow_checked(2.0, -3.0, &status), 0.125);
}

// pow_checked's steps as they stand, one after the other: the function's
// shortcuts (its usual arguments first, the logarithm skipped where a bound
// keeps the range tests out of reach) must give the same bits and status.
double pow_checked_steps(double x, double y, int* status) {
  if (y > 0.0) {
    if (x == 0.0) return *status = POW_OK, 0.0;
    if (y == 1.0) return *status = POW_OK, x;
  } else {
    if (x == 0.0) return *status = POW_ZERO_BASE, MISSING_VALUE;
    if (y == 0.0) return *status = POW_OK, 1.0;
  }
  const double a = std::fabs(x), m = std::fabs(y);
  const bool negative = x < 0.0;
  const bool integral = m < 2147483647.0 && std::trunc(m) == m;
  const int64_t k = integral ? static_cast<int64_t>(m) : 0;
  const bool odd = integral && (k & 1) != 0;
  if (!integral) {
    if (negative) return *status = POW_NEGATIVE_BASE, MISSING_VALUE;
    if (a == 1.0) return *status = POW_OK, 1.0;
  } else if (a == 1.0) {
    return *status = POW_OK, negative && odd ? -1.0 : 1.0;
  }
  if (m >= 1.3407807929943e154) {
    if ((a > 1.0) == (y > 0.0)) return *status = POW_OVERFLOW, MISSING_VALUE;
    return *status = POW_OK, 0.0;
  }
  const double l = 1.0000000000000007 * y * ln(a);
  if (l >= 709.782712893384) return *status = POW_OVERFLOW, MISSING_VALUE;
  *status = POW_OK;
  if (l <= -708.3964185) return 0.0;
  double r;
  if (integral && std::fabs(l) < 72.0873067782343) {
    double base = a;
    r = 1.0;
    for (int64_t j = k;; base *= base) {
      if (j & 1) r *= base;
      j >>= 1;
      if (j == 0) break;
    }
    if (y < 0.0) r = 1.0 / r;
  } else {
    r = pow_trap(a, y);
  }
  return negative && odd ? -r : r;
}

TEST(PowChecked, EqualsItsStepsOneAfterTheOther) {
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 10.0, INF, -INF, NaN, DBL_MAX, DBL_MIN, 1e-310, -1e-310};
  std::vector<double> ys = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, -2.5, 0.25, -0.2, 3.0, -7.0, 1e-300, 400.5,
                            -1080.5, 2147483646.5, 2147483647.0, 1e154, -1e300, INF, -INF, NaN};
  std::mt19937_64 g(20261217);
  std::uniform_real_distribution<double> logBase(-1074.0, 1023.9), exponent(-800.0, 800.0), shape(-0.5, 5.0);
  std::vector<std::pair<double, double>> pairs;
  for (double x : xs)
    for (double y : ys) pairs.emplace_back(x, y);
  for (int i = 0; i < 100000; ++i) {
    const double x = std::exp2(logBase(g));
    pairs.emplace_back(x, exponent(g) / std::log(x));  // across both bounds of y ln x
    pairs.emplace_back(x, exponent(g) / 1024.0);
    pairs.emplace_back(-std::log(std::ldexp(static_cast<double>(g() >> 11) + 0.5, -53)), -shape(g));  // EXTREME's
  }
  for (const auto& [x, y] : pairs) {
    int status = -1, expected = -2;
    const double r = pow_checked(x, y, &status);
    const double e = pow_checked_steps(x, y, &expected);
    ASSERT_EQ(bits(r), bits(e)) << x << " " << y;
    ASSERT_EQ(status, expected) << x << " " << y;
  }
}

}  // namespace
