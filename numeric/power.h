// Powers and exponentials with the module's overflow conventions. pow_trap and
// exp_trap raise the continuable exceptions of platform/fp_exception.h and then
// finish with a fixed value; pow_checked raises nothing and reports a status.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "host/missing.h"
#include "host/util.h"
#include "numeric/elementary.h"

constexpr int POW_OK = 0;             // result valid (an underflow to 0 included)
constexpr int POW_OVERFLOW = 1;       // beyond the double range; result missing
constexpr int POW_NEGATIVE_BASE = 2;  // negative base, non-integral exponent; result missing
constexpr int POW_ZERO_BASE = 3;      // zero base, exponent not positive; result missing

// pow_trap for the arguments its inline part leaves: x zero, negative,
// subnormal, infinite or NaN; y a multiple of one half, NaN or beyond
// +/-2147483647.
double pow_trap_edges(double x, double y);

// The exponents of pow_trap's inline path: a y of magnitude below 2147483647
// (NaN fails the test) that is not a multiple of one half. One test of 2y
// (converted to 64 bits in range) leaves every integral y, and 0.5, to the
// edges (with the other halves, which come back to power there). A caller
// whose exponent stays the same from call to call may screen it once.
inline bool pow_trap_inline_exponent(double y) {
  const double twoY = y + y;
  return std::fabs(y) < 2147483647.0 && static_cast<double>(static_cast<int64_t>(twoY)) != twoY;
}

// The bases of pow_trap's inline path: positive, normal and finite. x = 1
// needs no test of its own: power gives exactly 1 for it.
inline bool pow_trap_inline_base(double x) {
  return std::bit_cast<uint64_t>(x) - 0x0010000000000000ull < 0x7FE0000000000000ull;
}

// x to the power y. Negative base with an exponent that is not integral or lies
// beyond +/-2147483647: raises POW_DOMAIN_EXCEPTION, returns DBL_MAX. Such large
// exponents that overflow: raise EXCEPTION_FLT_OVERFLOW, return DBL_MAX.
// Overflow of the integral path: infinity, nothing raised. 0 to any power but 0 is 0.
// The rest, x > 0 with y not integral: sqrt(x) for y = 0.5, 1 for x = 1,
// +infinity or 0 for x = +infinity, NaN for a NaN, and otherwise the module's
// power (numeric/elementary.h), where a result beyond the double range is the
// missing value, nothing raised, and one below half the least subnormal is 0.
// Inline for the usual arguments, a base and an exponent of the inline path,
// so a generator's power costs no call of its own.
inline double pow_trap(double x, double y) {
  if (pow_trap_inline_exponent(y) && pow_trap_inline_base(x)) [[likely]] {
    const double r = power(x, y);
    return r == INFINITY ? MISSING_VALUE : r;
  }
  return pow_trap_edges(x, y);
}

// pow_trap for several exponents of one base x, its logarithm taken once
// (for a base of the inline path): pow_trap_of(pow_trap_base(x), y) gives
// the bits and raises what pow_trap(x, y) does.
struct PowTrapBase {
  double x, s, tail;  // ln x = s + tail, as power takes it
  bool inlineBase;
};
inline PowTrapBase pow_trap_base(double x) {
  PowTrapBase b{x, 0.0, 0.0, pow_trap_inline_base(x)};
  if (b.inlineBase) b.s = elementary_detail::ln_parts(x, 0, &b.tail);
  return b;
}
inline double pow_trap_of(const PowTrapBase& b, double y) {
  if (pow_trap_inline_exponent(y) && b.inlineBase) [[likely]] {
    const double r = elementary_detail::power_from_ln(b.s, b.tail, power_exponent(y));
    return r == INFINITY ? MISSING_VALUE : r;
  }
  return pow_trap_edges(b.x, y);
}

// The Cody-Waite evaluation behind exp_trap, for 2.710505e-20 <= |x| <= 709.8:
// e^x = half 2^scale, with n = round(x / ln 2) (halves away from zero),
// half = e^r / 2 for r = x - n ln 2 by a rational form (between 0.35 and
// 0.71) and scale = n + 1. |x| / ln 2 is below 1025 there, so the truncation
// to 32 bits is in range.
struct ExpParts {
  double half;
  int32_t scale;
};
inline ExpParts exp_cody_waite(double x) {
  int32_t n = static_cast<int32_t>(std::fabs(x) * 1.4426950408889634 + 0.5);
  if (x < 0) n = -n;
  const double r = x - n * 0.6931471805599453;
  const double z = r * r;
  const double p = r * ((1.6520330026827912e-5 * z + 0.006943600015117929) * z + 0.25);
  const double q = (0.0004958628849054413 * z + 0.05555386669690012) * z + 0.5;
  return {0.5 + p / (q - p), n + 1};
}

// exp_trap for the arguments the inline part leaves: beyond the overflow and
// underflow bounds, NaN, |x| below 2.710505e-20, and 708.3964185 < x <= 709.78.
double exp_trap_edges(double x);

// e to the power x; above 709.78271289339 raises EXCEPTION_FLT_OVERFLOW and
// returns +infinity; below -708.3964185 returns 0 (no subnormal results).
// Inline for the usual arguments, where none of the bounds applies (NaN fails
// both comparisons), so a generator's exponential costs no call.
// There half 2^scale is a normal number (exponent field 1 to 2045: at
// x = -708.3964185 the reduction leaves r > 0, so half >= 1/2 where scale is
// -1021), so scale goes straight into the exponent field; scale_pow2 gives
// the same bits with its tests for the ends of the range.
inline double exp_trap(double x) {
  const double a = std::fabs(x);
  if (a >= 2.710505e-20 && a <= 708.3964185) [[likely]] {
    const ExpParts e = exp_cody_waite(x);
    return std::bit_cast<double>(std::bit_cast<uint64_t>(e.half) + (static_cast<uint64_t>(e.scale) << 52));
  }
  return exp_trap_edges(x);
}

// x to the power y; writes one of the POW_ statuses on every path.
double pow_checked(double x, double y, int* status);
