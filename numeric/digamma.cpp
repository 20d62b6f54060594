// Digamma: reflection below 1/2, the recurrence into [1, 2] with a rational
// approximation about the positive zero of psi below 20, the asymptotic series
// from 20 on.
#include "numeric/digamma.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"

namespace {

constexpr double PSI_ZERO = 1.4616321449683622;  // the positive zero of psi

// Rational approximation of psi(1.4616... + y) / y on [1, 2], from the constant term upward.
constexpr double P[7] = {0.9676722454476212,  1.204498326430075,     0.5378360457327382,   0.10584618401804752,
                         0.008905175232167111, 0.0002457423193842438, 4.6358835743887255e-7};
constexpr double Q[7] = {1,                   1.7022927992025696,   1.067560678680108, 0.31252643484142645,
                         0.04399281485507783, 0.002693446899164847, 5.07487259536148e-5};
// B_2k / (2k), k = 1..8, with the sixth and eighth as these 15-digit values.
constexpr double C[8] = {0.08333333333333333,  -0.008333333333333333, 0.003968253968253968, -0.004166666666666666,
                         0.007575757575757576, -0.0210927960927961,   0.08333333333333333,  -0.443259803921569};

double horner(const double* c, int count, double x) {
  double r = c[count - 1];
  for (int i = count - 2; i >= 0; --i) r = r * x + c[i];
  return r;
}

// The asymptotic tail S(x) = c1 x^-2 + ... + c8 x^-16.
double asymptotic_tail(double x) {
  const double z = 1.0 / (x * x);
  return z * horner(C, 8, z);
}

}  // namespace

int digamma(double x, double* out) {
  double s = 0.0;
  if (x < 0.5) {
    // Only 0 and the negative integers are poles (every double below -2^52 is
    // one); next to them psi is large but finite, about -1/(x - n).
    const double n = std::nearbyint(x);
    if (x == n && x <= 0.0) {
      *out = MISSING_VALUE;
      return 1;
    }
    // psi(x) = psi(1 - x) - pi cot(pi x), with cot(pi x) = cot(pi r) for the
    // exact distance r = x - n (|r| <= 1/2) to the nearest integer, so that
    // pi r keeps its relative accuracy next to a pole. Below 1e-8 the Laurent
    // series 1/(pi r) - pi r / 3 avoids a subnormal pi r.
    const double r = x - n;
    if (std::fabs(r) < 1e-8) {
      s = -1.0 / r + 3.2898681336964524 * r;  // pi^2 / 3
      if (!(std::fabs(s) <= DBL_MAX)) {
        // 1/r overflows below 5.6e-309: the value is beyond the double range.
        *out = MISSING_VALUE;
        return 1;
      }
    } else {
      s = -PI * cosine(PI * r) / sine(PI * r);
    }
    x = 1.0 - x;
  }
  if (x < 20.0) {
    // At most 19 steps each way: x lies in [1/2, 20) here.
    while (x > 2.0) {
      x -= 1.0;
      s += 1.0 / x;
    }
    while (x < 1.0) {
      s -= 1.0 / x;
      x += 1.0;
    }
    const double y = x - PSI_ZERO;
    *out = y * horner(P, 7, y) / horner(Q, 7, y) + s;
    return 0;
  }
  *out = s + ln(x) - 0.5 / x - asymptotic_tail(x);
  return 0;
}

int digamma_difference(double a, double b, double* out) {
  if (std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b))) {
    *out = 0.0;
    return 0;
  }
  double g = std::min(a, b);
  const double f = std::max(a, b);
  double d;
  // The tail difference needs every g it steps over to be positive: a pole
  // below 0 would otherwise pass into the sum as an infinity.
  if (f > 20.0 && f - g < 1000.0 && f < 9007199254740992.0 && g > 0.0) {
    // psi(g0) = psi(g) - (1/g0 + 1/g1 + ...): step g to within 1 of f (at most 1000 steps),
    // then subtract only the tails of the two asymptotic series.
    double s = 0.0;
    while (f - g > 1.0) {
      s -= 1.0 / g;
      g += 1.0;
    }
    const double h = g - f;
    d = s + log_one_plus(h / f) + h / (2 * g * f) + asymptotic_tail(f) - asymptotic_tail(g);
  } else {
    double pg, pf;
    if (digamma(g, &pg) != 0 || digamma(f, &pf) != 0) {
      *out = 0.0;
      return 1;
    }
    d = pg - pf;
  }
  *out = a <= b ? d : -d;
  return 0;
}
