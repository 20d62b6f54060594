// Normal distribution and error functions. erf and erfc are W. J. Cody's
// rational Chebyshev approximations ("Rational Chebyshev approximations for the
// error function", Math. Comp. 23, 1969), in three ranges of |y|; the quantile
// is a pair of rational approximations in sqrt(-2 ln p) with Newton's method on
// ln Phi below 1e-16; the Mills ratio of x >= 5 is Laplace's continued fraction.
#include "numeric/normal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "host/util.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

constexpr double EXP_UNDERFLOW = -708.3964185;
constexpr double INV_SQRT_PI = 0.5641895835477563;
constexpr double INV_SQRT2 = 0.7071067811865476;

// Cody's coefficients as published in the netlib SPECFUN package (CALERF, double precision).
constexpr double A[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                         3.20937758913846947e03, 1.85777706184603153e-1};
constexpr double B[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                         2.84423683343917062e03};
constexpr double C[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                         2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                         2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
constexpr double D[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                         1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                         3.43936767414372164e03, 1.23033935480374942e03};
constexpr double P[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                         1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
constexpr double Q[5] = {2.56852019228982242e00, 1.87295284992346047e00, 5.27905102951428412e-1,
                         6.05183413124413191e-2, 2.33520497626869185e-3};

// Range 1, |y| <= 0.46875: erf(y), sign kept.
double erf_small(double y) {
  const double ysq = std::fabs(y) > 4.2e-16 ? y * y : 0.0;
  double num = A[4] * ysq;
  double den = ysq;
  for (int i = 0; i < 3; ++i) {
    num = (num + A[i]) * ysq;
    den = (den + B[i]) * ysq;
  }
  return y * (num + A[3]) / (den + B[3]);
}

// Range 2, 0.46875 < y <= 4: erfc(y) = exp(-y^2) N(y) / D(y).
double erfc_middle(double y) {
  double num = C[8] * y;
  double den = y;
  for (int i = 0; i < 7; ++i) {
    num = (num + C[i]) * y;
    den = (den + D[i]) * y;
  }
  return exp_trap(-y * y) * ((num + C[7]) / (den + D[7]));
}

// Range 3: z N(z) / D(z) with z = 1/y^2, the correction to 1/sqrt(pi).
double erfc_large_correction(double z) {
  double num = P[5] * z;
  double den = z;
  for (int i = 0; i < 4; ++i) {
    num = (num + P[i]) * z;
    den = (den + Q[i]) * z;
  }
  return z * (num + P[4]) / (den + Q[4]);
}

// erfc(y) for y >= 0 (a NaN passes through).
double erfc_nonnegative(double y) {
  if (y <= 0.46875) return 1.0 - erf_small(y);
  if (y <= 4.0) return erfc_middle(y);
  if (y > 1003.7843389117924 || -y * y < EXP_UNDERFLOW) return 0.0;
  const double r = erfc_large_correction(1.0 / (y * y));
  return (INV_SQRT_PI - r) / y * exp_trap(-y * y);
}

// v / 2 for a probability v in [0, 2] by exponent scaling, 0 where the half
// would be subnormal. scale_pow2 alone would turn a NaN into a large finite
// number and leave a wrong subnormal when v's exponent field is 1.
double half(double v) {
  if (std::isnan(v)) return v;
  const double h = scale_pow2(v, -1);
  return h < DBL_MIN ? 0.0 : h;
}

double horner(const double* c, int count, double x) {
  double r = c[count - 1];
  for (int i = count - 2; i >= 0; --i) r = r * x + c[i];
  return r;
}

// Quantile approximations, coefficients from the constant term upward.
constexpr double QP1[8] = {1.4756646266356057, 3.827787912267809,   3.926527220876258,
                           2.0524292014826053, 0.5906175347671243,  0.09433047102597236,
                           0.007748014532123519, 0.00023850990628812184};
constexpr double QQ1[8] = {1, 2.757985744718407, 3.0193046324086072, 1.6853868285749263, 0.5155497927835685,
                           0.08675117268832777, 0.007472090148248392, 0.00023846672191006805};
constexpr double QP2[9] = {0.000013896718225467155, 0.0009933095513250212, 0.021322238814693088,
                           0.1971184884114817,      0.9208235553699621,    2.302486886454419,
                           2.9349133839409465,      1.4756630668977935,    2.2366406817573622e-7};
constexpr double QQ2[8] = {1.389640654034189e-5, 0.000977052221781334, 0.020255719894916695, 0.1775558927085442,
                           0.7785719242838022,   1.8195065884540687,   2.152916059924272,    1};

// Phi^-1(p) for min(p, 1 - p) >= 1e-16 by the two rational forms in
// c = sqrt(-2 ln m) - sqrt(2 ln 2).
double rational_quantile(double p) {
  const double m = p > 0.5 ? 1.0 - p : p;
  const double s = p > 0.5 ? 1.0 : -1.0;
  const double c = std::sqrt(-2.0 * ln(m)) - 1.1774100225154747;  // sqrt(2 ln 2): c = 0 at p = 0.5
  if (m > 0.01) return s * c * horner(QP1, 8, c) / horner(QQ1, 8, c);
  const double d = 1.0 / c;
  return s * c * horner(QP2, 9, d) / horner(QQ2, 8, d);
}

constexpr double QUANTILE_TAIL_FAILED = -37.51776241585513;
constexpr double QUANTILE_AT_ZERO = -38.48540833556734;  // Phi^-1(2^-1075) (mpmath)
constexpr double QUANTILE_AT_ONE = 8.292361075813595;    // Phi^-1(1 - 2^-54) (mpmath)

}  // namespace

double error_function(double x) {
  const double a = std::fabs(x);
  if (a <= 0.46875) return erf_small(x);
  const double e = 1.0 - erfc_nonnegative(a);
  return x < 0 ? -e : e;
}

double error_function_complement(double x) {
  if (std::fabs(x) <= 0.46875) return 1.0 - erf_small(x);
  const double c = erfc_nonnegative(std::fabs(x));
  return x < 0 ? 2.0 - c : c;
}

double normal_cdf(double x) {
  const double y = INV_SQRT2 * x;
  if (x > 0) {
    const double e = y <= 0.46875 ? erf_small(y) : 1.0 - erfc_nonnegative(y);
    return half(1.0 + e);
  }
  return half(erfc_nonnegative(std::fabs(y)));
}

int mills_ratio(double x, double* out) {
  if (x < 5.0) {
    double r = exp_trap(x * x / 2 + LN_SQRT_2PI);
    if (x >= -10.0) r *= normal_cdf(-x);
    *out = r;
    return 0;
  }
  // Convergents A_k / B_k of (1/x) / (1 + c_0 / (1 + c_1 / (1 + ...))), c_k = (k + 1) / x^2.
  const double x2 = x * x;
  double a2 = 0.0, a1 = 1.0 / x, b2 = 1.0, b1 = 1.0;
  double previous = 1.0 / x;
  double r = previous;
  for (int k = 0; k <= 100; ++k) {
    const double c = (k + 1) / x2;
    const double a = a1 + c * a2;
    const double b = b1 + c * b2;
    r = a / b;
    if (std::fabs(r - previous) <= 5.551115123125785e-16 * r) {
      *out = r;
      return 0;
    }
    previous = r;
    a2 = a1;
    a1 = a;
    b2 = b1;
    b1 = b;
  }
  *out = r;
  return 1;
}

int normal_log_tails(double x, double* logLower, double* logUpper, double* logDensity) {
  *logDensity = -x * x / 2 - LN_SQRT_2PI;
  double t;  // log of the smaller tail
  if (std::fabs(x) >= 5.0) {
    double r;
    if (mills_ratio(std::fabs(x), &r) != 0) return 1;
    t = ln(r) + *logDensity;
  } else {
    t = ln(erfc_nonnegative(std::fabs(x) * INV_SQRT2) * 0.5);
  }
  if (x <= 0) {
    *logLower = t;
    *logUpper = log_one_plus(-exp_trap(t));
  } else {
    *logUpper = t;
    *logLower = log_one_plus(-exp_trap(t));
  }
  return 0;
}

double normal_quantile(double p) {
  // The ends stand for the probabilities that round to them: 0 for those up to
  // 2^-1075, 1 for those from 1 - 2^-54 on. Their quantiles lie beyond those of
  // every probability inside (0, 1) (-38.4674 at 2^-1074, 8.2095 at 1 - 2^-53),
  // so the quantile is monotone over the whole of [0, 1].
  if (p == 0.0) return QUANTILE_AT_ZERO;
  if (p == 1.0) return QUANTILE_AT_ONE;
  if (p < 1e-16) {
    // Newton's method on ln Phi(z) = ln p, from the leading term of the tail.
    const double lp = ln(p);
    const double tol = 1e-12 * std::fabs(lp);
    double z = -std::sqrt(-2.0 * lp);
    for (int step = 1; step <= 30; ++step) {
      double lower, upper, density;
      if (normal_log_tails(z, &lower, &upper, &density) != 0) return QUANTILE_TAIL_FAILED;
      const double e = lower - lp;
      z = z - exp_trap(lower - density) * e;
      // The two forms differ by their roundings where they meet: no value of
      // this side may lie above the rational form's value at 1e-16.
      if (std::fabs(e) < tol) return step <= 29 ? std::min(z, rational_quantile(1e-16)) : QUANTILE_TAIL_FAILED;
    }
    return QUANTILE_TAIL_FAILED;
  }
  return rational_quantile(p);
}

double normal_interval_probability(double a, double b, double h) {
  if (std::fabs(a - b) < 1e-4) {
    // Taylor series of Phi about b in h.
    const double phi = 0.3989422804014327 * exp_trap(-b * b / 2);
    const double b2 = b * b;
    return phi * h *
           (1 + h * (-b / 2 + h * ((b2 - 1) / 6 + h * ((3 * b - b2 * b) / 24 + h * (b2 * b2 - 6 * b2 + 3) / 120))));
  }
  if (a > 0 && b > 0) return normal_cdf(-b) - normal_cdf(-a);
  return normal_cdf(a) - normal_cdf(b);
}

double inverse_gaussian_cdf(double x, double lambda) {
  if (x == 0.0) return 0.0;
  const double s = std::sqrt(x);
  const double root = std::sqrt(lambda);
  const double d = (s + 1 / s) * root * INV_SQRT2;
  double second;  // e^(2 lambda) Phi(-sqrt(lambda/x)(x + 1)) = e^(2 lambda) erfc(d) / 2
  if (d > 4.0) {
    // Range 3 of erfc with the two exponents joined, so e^(2 lambda) never overflows.
    const double e = 2 * lambda - d * d;
    if (e < EXP_UNDERFLOW) {
      second = 0.0;
    } else {
      const double r = erfc_large_correction(1.0 / (d * d));
      second = (INV_SQRT_PI - r) / d * exp_trap(e) * 0.5;
    }
  } else {
    second = half(exp_trap(2 * lambda) * erfc_nonnegative(d));
  }
  return normal_cdf((s - 1 / s) * root) + second;
}
