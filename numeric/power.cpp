#include "numeric/power.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "host/missing.h"
#include "host/util.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "platform/fp_exception.h"

namespace {

constexpr double EXP_UNDERFLOW = -708.3964185;
constexpr double INT32_LIMIT = 2147483647.0;

// Binary powering: no range test, an overflow gives infinity, an underflow 0.
double power_by_squaring(double x, int64_t k) {
  double r = 1.0;
  if (k < 0) {
    x = 1.0 / x;
    k = -k;
  }
  for (;;) {
    if (k & 1) r *= x;
    k >>= 1;
    if (k == 0) break;
    x *= x;
  }
  return r;
}

}  // namespace

double pow_trap_edges(double x, double y) {
  if (x == 0.0) return y == 0.0 ? 1.0 : 0.0;
  if (y < -INT32_LIMIT || y > INT32_LIMIT) {
    if (x < 0.0) {
      fp_exception_raise(POW_DOMAIN_EXCEPTION);
      return DBL_MAX_VALUE;
    }
    const double t = y * ln(x);
    if (t > LN_DBL_MAX) {
      fp_exception_raise(EXCEPTION_FLT_OVERFLOW);
      return DBL_MAX_VALUE;
    }
    if (t < EXP_UNDERFLOW) return 0.0;
    return exp_trap(t);
  }
  // |y| <= 2147483647 here, so the truncation is in range; a NaN y is not integral.
  if (!std::isnan(y)) {
    const double k = std::trunc(y);
    if (k == y) return power_by_squaring(x, static_cast<int64_t>(k));
  }
  if (x < 0.0) {
    fp_exception_raise(POW_DOMAIN_EXCEPTION);
    return DBL_MAX_VALUE;
  }
  // x > 0 (possibly +infinity) or NaN; y not integral (possibly NaN), |y| < 2^31.
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (y == 0.5) return std::sqrt(x);
  if (x == 1.0) return 1.0;
  if (std::isinf(x)) return y > 0 ? x : 0.0;
  // A result beyond the double range is the missing value; one below half the
  // least subnormal is 0.
  const double r = power(x, y);
  return r == INFINITY ? MISSING_VALUE : r;
}

double exp_trap_edges(double x) {
  if (x > 709.78271289339) {
    fp_exception_raise(EXCEPTION_FLT_OVERFLOW);
    // The Cody-Waite evaluation scales beyond the double range for every such
    // x; answer directly so that no huge multiple of 1/ln 2 is made an integer.
    return INFINITY;
  }
  if (x < EXP_UNDERFLOW) return 0.0;
  if (std::isnan(x)) return x;
  if (std::fabs(x) < 2.710505e-20) return 1.0;
  const ExpParts e = exp_cody_waite(x);
  return scale_pow2(e.half, e.scale);
}

double pow_checked(double x, double y, int* status) {
  // The usual arguments first: a positive normal finite x and a y below
  // 2147483647 in magnitude that is no multiple of one half (NaN fails the
  // test), where |y| (|E| + 1) ln 2, with E the binary exponent of x, keeps
  // |y ln x| below 700. The steps below would find no status but POW_OK for
  // them and hand them to pow_trap, whose inline part gives them to power
  // (which gives 1 for x = 1, and overflows nowhere here).
  const uint64_t b = std::bit_cast<uint64_t>(x);
  const double twoY = y + y;
  if (std::fabs(y) < INT32_LIMIT && b - 0x0010000000000000ull < 0x7FE0000000000000ull &&
      static_cast<double>(static_cast<int64_t>(twoY)) != twoY) [[likely]] {
    const double e = std::fabs(static_cast<double>(static_cast<int>(b >> 52) - 1023)) + 1.0;
    if (std::fabs(y) * e * 0.6931471805599453 < 700.0) {
      *status = POW_OK;
      return power(x, y);
    }
  }
  if (y > 0.0) {
    if (x == 0.0) {
      *status = POW_OK;
      return 0.0;
    }
    if (y == 1.0) {
      *status = POW_OK;
      return x;
    }
  } else {
    if (x == 0.0) {
      *status = POW_ZERO_BASE;
      return MISSING_VALUE;
    }
    if (y == 0.0) {
      *status = POW_OK;
      return 1.0;
    }
  }
  const double a = std::fabs(x);
  const double m = std::fabs(y);
  const bool negativeBase = x < 0.0;
  // m of 2147483647 or more (and a NaN) counts as not integral.
  bool integral = false;
  int64_t k = 0;
  if (m < INT32_LIMIT) {
    const double t = std::trunc(m);
    integral = t == m;
    k = static_cast<int64_t>(t);
  }
  const bool odd = integral && (k & 1) != 0;
  if (!integral) {
    if (negativeBase) {
      *status = POW_NEGATIVE_BASE;
      return MISSING_VALUE;
    }
    if (a == 1.0) {
      *status = POW_OK;
      return 1.0;
    }
  } else if (a == 1.0) {
    *status = POW_OK;
    return negativeBase && odd ? -1.0 : 1.0;
  }
  // A non-integral exponent uses l below only for its two bounds; where
  // |y| (|E| + 1) ln 2, with E the binary exponent of a finite a, keeps |l|
  // below 700, neither bound can be reached and ln a is not needed.
  const uint64_t field = std::bit_cast<uint64_t>(a) >> 52;  // a is not negative
  if (!integral && field != 0x7FF) {
    const double e = field == 0 ? 1075.0 : std::fabs(static_cast<double>(static_cast<int>(field) - 1023)) + 1.0;
    if (m * e * 0.6931471805599453 < 700.0) {
      *status = POW_OK;
      return pow_trap(a, y);
    }
  }
  if (m >= 1.3407807929943e154) {
    if ((a > 1.0) == (y > 0.0)) {
      *status = POW_OVERFLOW;
      return MISSING_VALUE;
    }
    *status = POW_OK;
    return 0.0;
  }
  const double l = 1.0000000000000007 * y * ln(a);
  if (l >= LN_DBL_MAX) {
    *status = POW_OVERFLOW;
    return MISSING_VALUE;
  }
  *status = POW_OK;
  if (l <= EXP_UNDERFLOW) return 0.0;
  double r;
  if (integral && std::fabs(l) < 72.0873067782343) {
    r = power_by_squaring(a, k);
    if (y < 0.0) r = 1.0 / r;
  } else {
    r = pow_trap(a, y);
  }
  return negativeBase && odd ? -r : r;
}
