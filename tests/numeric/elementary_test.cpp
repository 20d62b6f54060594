#include "numeric/elementary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/numeric/ulp.h"
#include "tools/oracles/elementary_reference.inc"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Error of y in ulps of the exact value h + lo (h the nearest double, lo the remainder).
double error_ulps(double y, double h, double lo) {
  int e;
  std::frexp(h, &e);  // |h| in [2^(e-1), 2^e)
  double ulp = std::ldexp(1.0, std::max(e - 53, -1074));
  if (std::fabs(h) == std::ldexp(1.0, e - 1) && lo != 0 && std::signbit(lo) != std::signbit(h) && e - 54 >= -1074)
    ulp *= 0.5;  // the exact value lies just inside the binade below
  return std::fabs((y - h) - lo) / ulp;
}

template <size_t N>
void expect_within(const char* name, double (*f)(double), const double (&ref)[N][3]) {
  double worst = 0, worstAt = 0;
  size_t rounded = 0;
  for (const auto& r : ref) {
    const double y = f(r[0]);
    const double err = error_ulps(y, r[1], r[2]);
    if (err > worst) {
      worst = err;
      worstAt = r[0];
    }
    rounded += y == r[1];
  }
  // The construction keeps every error within a few hundredths of an ulp above one half.
  EXPECT_LE(worst, 0.52) << name << " at " << std::hexfloat << worstAt;
  EXPECT_GE(static_cast<double>(rounded), 0.99 * N) << name << ": results equal to the correctly rounded double";
}

TEST(Elementary, LnWithinHalfUlpAndALittle) { expect_within("ln", ln, kLnRef); }
TEST(Elementary, SineWithinHalfUlpAndALittle) { expect_within("sine", sine, kSinRef); }
TEST(Elementary, CosineWithinHalfUlpAndALittle) { expect_within("cosine", cosine, kCosRef); }
TEST(Elementary, ArctanWithinHalfUlpAndALittle) { expect_within("arctan", arctan, kAtanRef); }

// power: within 0.52 ulp and nearly always correctly rounded, also for
// subnormal results (rounded once, to the subnormal grid); infinity and 0
// exactly where the exact value rounds to them.
TEST(Elementary, PowerWithinHalfUlpAndALittle) {
  double worst = 0, worstX = 0, worstY = 0;
  size_t rounded = 0;
  for (const auto& r : kPowerRef) {
    const double v = power(r[0], r[1]);
    if (r[2] == 0.0 || r[2] == INF) {
      EXPECT_EQ(bits(v), bits(r[2])) << std::hexfloat << "power(" << r[0] << ", " << r[1] << ")";
      rounded += v == r[2];
      continue;
    }
    const double err = error_ulps(v, r[2], r[3]);
    if (err > worst) {
      worst = err;
      worstX = r[0];
      worstY = r[1];
    }
    rounded += v == r[2];
  }
  EXPECT_LE(worst, 0.52) << std::hexfloat << "power(" << worstX << ", " << worstY << ")";
  const size_t n = sizeof kPowerRef / sizeof kPowerRef[0];
  EXPECT_GE(static_cast<double>(rounded), 0.99 * n) << "results equal to the correctly rounded double";
}

// IEEE special values, bit for bit: the module's callers test for them as they
// came from the C library (an invalid operation gives the processor's default NaN).
TEST(Elementary, SpecialValues) {
  const double PIO2 = 0x1.921fb54442d18p+0;
  const double DEFAULT_NAN = -NaN;  // sign bit set, as x86 makes it
  struct Case {
    double (*f)(double);
    const char* name;
    double x, want;
  };
  const Case cases[] = {
      {ln, "ln", 1.0, 0.0},
      {ln, "ln", 0.0, -INF},
      {ln, "ln", -0.0, -INF},
      {ln, "ln", INF, INF},
      {ln, "ln", -1.0, DEFAULT_NAN},
      {ln, "ln", -INF, DEFAULT_NAN},
      {ln, "ln", -0x1p-1074, DEFAULT_NAN},
      {ln, "ln", NaN, NaN},
      {ln, "ln", -NaN, -NaN},
      {ln, "ln", 2.0, 0x1.62e42fefa39efp-1},
      {ln, "ln", 0x1p-1074, -0x1.74385446d71c3p+9},
      {sine, "sine", 0.0, 0.0},
      {sine, "sine", -0.0, -0.0},
      {sine, "sine", 0x1p-1074, 0x1p-1074},
      {sine, "sine", -0x1p-1074, -0x1p-1074},
      {sine, "sine", INF, DEFAULT_NAN},
      {sine, "sine", -INF, DEFAULT_NAN},
      {sine, "sine", NaN, NaN},
      {sine, "sine", -NaN, -NaN},
      {cosine, "cosine", 0.0, 1.0},
      {cosine, "cosine", -0.0, 1.0},
      {cosine, "cosine", 0x1p-1074, 1.0},
      {cosine, "cosine", INF, DEFAULT_NAN},
      {cosine, "cosine", -INF, DEFAULT_NAN},
      {cosine, "cosine", NaN, NaN},
      {arctan, "arctan", 0.0, 0.0},
      {arctan, "arctan", -0.0, -0.0},
      {arctan, "arctan", 0x1p-1074, 0x1p-1074},
      {arctan, "arctan", INF, PIO2},
      {arctan, "arctan", -INF, -PIO2},
      {arctan, "arctan", 1.0, 0x1.921fb54442d18p-1},
      {arctan, "arctan", NaN, NaN},
      {arctan, "arctan", -NaN, -NaN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bits(c.f(c.x)), bits(c.want)) << c.name << "(" << std::hexfloat << c.x << ")";
}

// The functions are odd or even as they should be, over every reference argument.
TEST(Elementary, Symmetry) {
  for (const auto& r : kSinRef) {
    EXPECT_EQ(bits(sine(-r[0])), bits(-sine(r[0]))) << std::hexfloat << r[0];
    EXPECT_EQ(bits(cosine(-r[0])), bits(cosine(r[0]))) << std::hexfloat << r[0];
  }
  for (const auto& r : kAtanRef) EXPECT_EQ(bits(arctan(-r[0])), bits(-arctan(r[0]))) << std::hexfloat << r[0];
}

// power_of_neg_ln takes its logarithm's exponent and table point from a
// guess made before -ln u is rounded; its results are power(-ln u, y) bit
// for bit, where the guess holds and where it does not (about one uniform in
// a thousand, and for many u with -ln u within 2^-16 of a power of two, where
// the guess often lies in the other binade), for uniforms of 32 and 53 bits,
// the ends of its range, and exponents whose powers leave the inline
// exponential (|y ln x| >= 64) or the double range.
TEST(Elementary, PowerOfNegLnIsPowerOfMinusLn) {
  std::mt19937_64 g(20261217);
  std::vector<double> us = {0x1p-1022, 0x1.0000000000001p-1022, 0x1p-1000, 0x1p-32, 0.5, 0x1.fffffffffffffp-2,
                            1 - 0x1p-32, 1 - 0x1p-53, 1 - 0x1p-30, 0.9990234375, 0.99609375};
  for (int i = 0; i < 100000; ++i) {
    us.push_back(static_cast<double>((g() >> 32) | 1) * 0x1p-32);
    us.push_back(static_cast<double>((g() >> 11) | 1) * 0x1p-53);
  }
  for (int k = -20; k <= 9; ++k) {
    const double x = std::ldexp(1.0, k);
    std::uniform_real_distribution<double> near(std::exp(-x * (1 + 0x1p-16)), std::exp(-x * (1 - 0x1p-16)));
    for (int i = 0; i < 2000; ++i) us.push_back(near(g));
  }
  const double ys[] = {1 / 1.5, 0.02, 0.37, 1.7, 49.9, 1e-5, 300.3, -2.5, 1e4 + 0.25};
  for (const double u : us) {
    for (const double y : ys) {
      ASSERT_EQ(bits(power_of_neg_ln(u, power_exponent(y))), bits(power(-ln(u), y))) << std::hexfloat << u << " " << y;
    }
  }
}

}  // namespace
