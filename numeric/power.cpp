#include "numeric/power.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "host/double_convert.h"
#include "host/missing.h"
#include "host/util.h"
#include "numeric/elementary.h"
#include "platform/fp_exception.h"

namespace {

constexpr double DBL_MAX_VALUE = 1.7976931348623157e308;
constexpr double LN_DBL_MAX = 709.782712893384;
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

uint32_t high_word(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32); }
uint32_t low_word(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x)); }
double with_high_word(double x, uint32_t hi) {
  return std::bit_cast<double>((static_cast<uint64_t>(hi) << 32) | low_word(x));
}
double with_low_word_zero(double x) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0xFFFFFFFF00000000ull);
}
double from_high_word(uint32_t hi) { return std::bit_cast<double>(static_cast<uint64_t>(hi) << 32); }

// The published fdlibm pow algorithm (__ieee754_pow), whose notice reads:
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely
//   granted, provided that this notice is preserved.
// It is reduced here to what pow_trap hands it: x > 0 (possibly subnormal or
// +infinity), y neither integral nor of magnitude 2^31 or more (NaN allowed).
// log2(x) is computed to extra precision as t1 + t2, multiplied by y split in
// two halves, and 2^(y log2 x) rebuilt.
// Where fdlibm overflows the result is the missing value; where it underflows, 0.
double fdlibm_pow(double x, double y) {
  static constexpr double bp[] = {1.0, 1.5};
  static constexpr double dp_h[] = {0.0, 5.84962487220764160156e-01};
  static constexpr double dp_l[] = {0.0, 1.35003920212974897128e-08};
  constexpr double two53 = 9007199254740992.0;
  constexpr double L1 = 5.99999999999994648725e-01;
  constexpr double L2 = 4.28571428578550184252e-01;
  constexpr double L3 = 3.33333329818377432918e-01;
  constexpr double L4 = 2.72728123808534006489e-01;
  constexpr double L5 = 2.30660745775561754067e-01;
  constexpr double L6 = 2.06975017800338417784e-01;
  constexpr double P1 = 1.66666666666666019037e-01;
  constexpr double P2 = -2.77777777770155933842e-03;
  constexpr double P3 = 6.61375632143793436117e-05;
  constexpr double P4 = -1.65339022054652515390e-06;
  constexpr double P5 = 4.13813679705723846039e-08;
  constexpr double lg2 = 6.93147180559945286227e-01;
  constexpr double lg2_h = 6.93147182464599609375e-01;
  constexpr double lg2_l = -1.90465429995776804525e-09;
  constexpr double ovt = 8.0085662595372944372e-17;  // -(1024 - log2(ovfl + 0.5 ulp))
  constexpr double cp = 9.61796693925975554329e-01;  // 2 / (3 ln 2)
  constexpr double cp_h = 9.61796700954437255859e-01;
  constexpr double cp_l = -7.02846165095275826516e-09;

  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (y == 0.5) return std::sqrt(x);
  if (x == 1.0) return 1.0;
  if (std::isinf(x)) return y > 0 ? x : 0.0;

  // log2(x) = n + dp_h[k] + z_h + z_l, with x reduced into [sqrt(2)/2, sqrt(2)) around bp[k].
  double ax = x;
  int32_t ix = static_cast<int32_t>(high_word(ax));
  int32_t n = 0;
  if (ix < 0x00100000) {  // subnormal x
    ax *= two53;
    n -= 53;
    ix = static_cast<int32_t>(high_word(ax));
  }
  n += (ix >> 20) - 0x3ff;
  const int32_t j0 = ix & 0x000fffff;
  ix = j0 | 0x3ff00000;
  int k;
  if (j0 <= 0x3988E) {
    k = 0;  // |x| < sqrt(3/2)
  } else if (j0 < 0xBB67A) {
    k = 1;  // |x| < sqrt(3)
  } else {
    k = 0;
    n += 1;
    ix -= 0x00100000;
  }
  ax = with_high_word(ax, static_cast<uint32_t>(ix));

  // ss = s_h + s_l = (x - 1) / (x + 1) or (x - 1.5) / (x + 1.5)
  double u = ax - bp[k];
  double v = 1.0 / (ax + bp[k]);
  const double ss = u * v;
  const double s_h = with_low_word_zero(ss);
  double t_h = from_high_word(static_cast<uint32_t>(((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18)));
  double t_l = ax - (t_h - bp[k]);
  const double s_l = v * ((u - s_h * t_h) - s_h * t_l);
  double s2 = ss * ss;
  double r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
  r += s_l * (s_h + ss);
  s2 = s_h * s_h;
  t_h = with_low_word_zero(3.0 + s2 + r);
  t_l = r - ((t_h - 3.0) - s2);
  u = s_h * t_h;
  v = s_l * t_h + t_l * ss;
  double p_h = with_low_word_zero(u + v);
  double p_l = v - (p_h - u);
  const double z_h = cp_h * p_h;
  const double z_l = cp_l * p_h + p_l * cp + dp_l[k];
  double t = static_cast<double>(n);
  const double t1 = with_low_word_zero(((z_h + z_l) + dp_h[k]) + t);
  const double t2 = z_l - (((t1 - t) - dp_h[k]) - z_h);

  // (y1 + y2) (t1 + t2) = p_h + p_l
  const double y1 = with_low_word_zero(y);
  p_l = (y - y1) * t1 + y * t2;
  p_h = y1 * t1;
  double z = p_l + p_h;
  int32_t j = static_cast<int32_t>(high_word(z));
  const int32_t i = static_cast<int32_t>(low_word(z));
  if (j >= 0x40900000) {  // z >= 1024
    if (((j - 0x40900000) | i) != 0 || p_l + ovt > z - p_h) return MISSING_VALUE;
  } else if ((j & 0x7fffffff) >= 0x4090cc00) {  // z <= -1075
    if (((j - static_cast<int32_t>(0xc090cc00)) | i) != 0 || p_l <= z - p_h) return 0.0;
  }

  // 2^(p_h + p_l) = 2^n 2^(remainder), n the nearest integer for |z| > 0.5
  const int32_t iz = j & 0x7fffffff;
  k = (iz >> 20) - 0x3ff;
  n = 0;
  if (iz > 0x3fe00000) {
    n = j + (0x00100000 >> (k + 1));
    k = ((n & 0x7fffffff) >> 20) - 0x3ff;
    t = from_high_word(static_cast<uint32_t>(n & ~(0x000fffff >> k)));
    n = ((n & 0x000fffff) | 0x00100000) >> (20 - k);
    if (j < 0) n = -n;
    p_h -= t;
  }
  t = with_low_word_zero(p_l + p_h);
  u = t * lg2_h;
  v = (p_l - (t - p_h)) * lg2 + t * lg2_l;
  z = u + v;
  const double w = v - (z - u);
  t = z * z;
  const double t1r = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  r = (z * t1r) / (t1r - 2.0) - (w + z * w);
  z = 1.0 - (r - z);
  j = static_cast<int32_t>(high_word(z)) + static_cast<int32_t>(static_cast<uint32_t>(n) << 20);
  if ((j >> 20) <= 0) return std::scalbn(z, n);  // subnormal result
  return with_high_word(z, static_cast<uint32_t>(j));
}

}  // namespace

double pow_trap(double x, double y) {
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
  return fdlibm_pow(x, y);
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
