#include "numeric/elementary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/numeric/ulp.h"
#include "tools/elementary_reference.inc"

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

}  // namespace
