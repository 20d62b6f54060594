#include "numeric/log_gamma.h"

#include <cmath>

#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {
constexpr double LOG_GAMMA_ONE_AND_HALF = -0.12078223763524522;
constexpr double NEAR_INTEGER = 1.110223024625157e-16;

// Horner evaluation of c0 + c1 x + ... + c6 x^6.
double poly6(const double (&c)[7], double x) {
  return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * (c[4] + x * (c[5] + x * c[6])))));
}

// Rational approximations of ln Gamma(1 + c) / c on [1, 1.5) and ln Gamma(2 + c) / c on [1.5, 2].
constexpr double P1[7] = {-0.5772156649015329, -0.8017986934675778, 0.2079812846119617, 0.7494577256954738,
                          0.36252537533106266, 0.05692342633165193, 0.002126546376940967};
constexpr double Q1[7] = {1.0, 2.8139668163177345, 2.9550965510668346, 1.4276752135116328,
                          0.31469269123782706, 0.026724016735058816, 0.0005124543681927987};
constexpr double P2[7] = {0.42278433509846713, 0.9712118746069075, 0.8058203645027399, 0.3098673634213962,
                          0.05678875296955259, 0.004410493669232917, 9.627912858833401e-05};
constexpr double Q2[7] = {1.0, 1.5344580849517535, 0.8949255863507323, 0.24611091348667924,
                          0.03194668377437606, 0.0016767266689027731, 2.1326962979603636e-05};
}  // namespace

double log_one_plus(double x) {
  if (std::fabs(x) > 0.03125) return ln(1.0 + x);
  // ln(1 + x) = 2 atanh(u / 2) with u = x / (1 + x / 2), as a rational form in u^2.
  const double u = x / (0.5 * x + 1.0);
  const double u2 = u * u;
  return u + u * u2 * (0.08333333333333427 - 0.0023812878804825234 * u2) / (1.0 - 0.178575454351365 * u2);
}

// With t = x / (2 + x), ln(1 + x) = 2 atanh t, so that x - ln(1 + x) =
// x^2 / (2 + x) - 2 (t^3 / 3 + t^5 / 5 + ...); |t| < 1/3 below |x| = 1/2,
// where 15 odd terms reach the last bit.
double x_minus_log_one_plus(double x) {
  if (std::fabs(x) >= 0.5) return x - log_one_plus(x);
  const double t = x / (2.0 + x), t2 = t * t;
  double odd = 0.0, power = t * t2;
  for (int j = 3; j <= 31; j += 2) {
    odd += power / j;
    power *= t2;
  }
  return x * x / (2.0 + x) - 2.0 * odd;
}

double log_add_exp(double a, double b) {
  if (a > b) return a + log_one_plus(exp_trap(b - a));
  if (a == b) return a + 0.6931471805599453;
  return b + log_one_plus(exp_trap(a - b));
}

double stirling_remainder(double x) {
  const double w = 1.0 / x;
  const double v = w * w;
  return w * (0.08333333333333333 +
              v * (-0.002777777777777778 +
                   v * (0.0007936507936507937 +
                        v * (-0.0005952380952380953 + v * (0.0008417508417508417 + v * -0.0019175269175269176)))));
}

double log_gamma(double x) {
  if (x <= 2.225073858507202e-308) return LOG_GAMMA_TOO_SMALL;
  if (std::fabs(x - 1.0) < NEAR_INTEGER || std::fabs(x - 2.0) < NEAR_INTEGER) return 0.0;
  if (x >= 15.0) return (LN_SQRT_2PI - x) + (x - 0.5) * ln(x) + stirling_remainder(x);
  // x < 15 (or NaN): reduce into [1, 2] with Gamma(b + 1) = b Gamma(b), at most 15 steps.
  double f = 1.0;
  double b = x;
  while (b < 1.0) {
    f /= b;
    b += 1.0;
  }
  while (b > 2.0) {
    b -= 1.0;
    f *= b;
  }
  if (std::fabs(x - 0.5 - std::trunc(x)) < NEAR_INTEGER) return ln(f) + LOG_GAMMA_ONE_AND_HALF;
  if (b < 1.5) {
    const double c = b - 1.0;
    return ln(f) + c * poly6(P1, c) / poly6(Q1, c);
  }
  const double c = b - 2.0;
  return ln(f) + c * poly6(P2, c) / poly6(Q2, c);
}

int log_multigamma(double a, int p, double* out) {
  double x = a - (p - 1) * 0.5;
  if (x <= 0.0 || p <= 0) {
    *out = MISSING_VALUE;
    return 1;
  }
  const double g0 = log_gamma(x);
  if (g0 == LOG_GAMMA_TOO_SMALL) {
    *out = MISSING_VALUE;
    return 1;
  }
  // ln(pi) / 4 * p (p - 1)
  double c = 0.28618247146235004 * p * (p - 1.0) + g0;
  if (p == 1) {
    *out = c;
    return 0;
  }
  const double g1 = log_gamma(x + 0.5);
  if (g1 == LOG_GAMMA_TOO_SMALL) {
    *out = MISSING_VALUE;
    return 1;
  }
  c += g1;
  if (p == 2) {
    *out = c;
    return 0;
  }
  // Two chains of ln Gamma(z + 1) = ln Gamma(z) + ln z, over x, x + 1, ...
  // and x + 0.5, x + 1.5, ..., taken in turn.
  double chain[2] = {g1, g0};
  int current = 1;
  for (int step = 0; step < p - 2; ++step) {
    const double g = ln(x) + chain[current];
    chain[current] = g;
    c += g;
    current ^= 1;
    x += 0.5;
  }
  *out = c;
  return 0;
}

double exp_minus_one(double x) {
  if (std::fabs(x) > 0.01) return exp_trap(x) - 1.0;
  return x * (1.0 + (x / 2.0) * (1.0 + (x / 3.0) * (1.0 + (x / 4.0) * (1.0 + (x / 5.0) * (1.0 + x / 6.0)))));
}
