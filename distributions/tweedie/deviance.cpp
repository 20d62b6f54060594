#include "distributions/tweedie/deviance.h"

#include <cmath>

#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {

// Within this distance of p = 1 (of p = 2) R (S) is a second-order expansion in p.
constexpr double EXPANSION_BAND = 1.0536712127723511e-7;
// Where k ln(y / mu) is smaller than this (k = 1 - p for R, 2 - p for S) the
// two powers in R or S nearly cancel, and their difference is taken by expm1.
constexpr double DEVIANCE_POWER_CANCELS = 1.0;
// The deviance's series about y = mu serves for |y / mu - 1| up to the first
// bound and p |y / mu - 1| up to the second; its terms then fall at least
// like 1/2^k, and 64 of them reach far below rounding.
constexpr double DEVIANCE_SERIES_DELTA = 0.25;
constexpr double DEVIANCE_SERIES_DELTA_P = 0.5;
constexpr int DEVIANCE_SERIES_TERMS = 64;
constexpr double DEVIANCE_CANCELLATION = 1e4;

// (x e^x - expm1(x)) / x, by its series sum of x^(n-1) (n-1)/n! near 0.
double excess_exp_ratio(double x) {
  if (std::fabs(x) >= 0.5) return (x * exp_trap(x) - exp_minus_one(x)) / x;
  // 22 terms reach below 1e-17 of the first for |x| < 1/2.
  double term = x / 2.0, sum = 0.0;
  for (int n = 2; n < 24; ++n) {
    sum += term * (n - 1);
    term *= x / (n + 1);
  }
  return sum;
}

// (mu^k - y^k) / k and its derivative by p = 2 - k (or 1 - k) when x = k ln(y / mu)
// is small and the two powers cancel: with m = mu^k / k the difference is
// -m expm1(x) and its derivative m (ln(y / mu) g(x) / x + ln(mu) expm1(x)),
// g(x) = x e^x - expm1(x). u = ln mu, lr = ln(y / mu); byP may be null.
void power_difference(double k, double m, double u, double lr, double* value, double* byP) {
  const double x = k * lr;
  const double em1 = exp_minus_one(x);
  *value = -m * em1;
  if (byP != nullptr) *byP = m * (lr * excess_exp_ratio(x) + u * em1);
}

bool positive_finite(double x) { return x > 0.0 && std::isfinite(x); }

// Where exp_trap raises nothing (it raises the overflow above this).
constexpr double EXP_RAISES_ABOVE = 709.78271289339;
// Where pow_trap of a positive base raises nothing.
constexpr double POW_EXPONENT_LIMIT = 2147483647.0;

// e^x / k, or NaN (left to the point, which raises as exp_trap does)
// where e^x overflows.
double kept_exp_over(double x, double k) { return x <= EXP_RAISES_ABOVE ? exp_trap(x) / k : NAN; }
double kept_exp(double x, double sign) { return x <= EXP_RAISES_ABOVE ? sign * exp_trap(x) : NAN; }

}  // namespace

void tweedie_deviance_parts(double p, double mu, double phi, TweedieDevianceParts* k) {
  k->valid = positive_finite(mu) && p >= 1.0 && std::isfinite(p) && positive_finite(phi);
  const double e = p - 1.0, f = p - 2.0, u = ln(mu);
  k->lnMu = u;
  k->l = log_one_plus(p - 2.0);
  k->b = kept_exp(-k->l - e * u, -1.0);
  k->mR = kept_exp_over((1.0 - p) * u, 1.0 - p);
  k->mS = kept_exp_over((2.0 - p) * u, 2.0 - p);
  if (p > 2.0) {
    k->l2 = log_one_plus(p - 3.0);
    k->dm = kept_exp(-(f * u + k->l2), -1.0);
  } else {
    k->l2 = log_one_plus(1.0 - p);
    k->dm = kept_exp(-(f * u + k->l2), 1.0);
  }
  k->muPower = k->valid && std::fabs(2.0 - p) <= POW_EXPONENT_LIMIT ? pow_trap(mu, 2.0 - p) : NAN;
}

namespace {

// A kept part, or where it was left to the point (NaN: its exponential
// would overflow and raise) the expression itself.
#define KEPT_OR(part, expression) ((part) == (part) ? (part) : (expression))

// y R + S, and where asked (non-null) y R_p + S_p and y R_mu + S_mu, at y
// with t = ln y for the law whose parts are k. False unless y and mu are
// positive, p >= 1 and phi > 0, all finite, and y R + S is a number.
bool deviance_half(double y, double t, const TweedieDevianceParts& k, double mu, double p, double* out, double* byP,
                   double* byMu) {
  if (!positive_finite(y) || !k.valid) return false;
  const double e = p - 1.0, f = p - 2.0;
  const double u = k.lnMu;
  // ln(y / mu), to rounding also where y is close to mu.
  const double ratio = (y - mu) / mu;
  const double lr = std::fabs(ratio) < 0.5 ? log_one_plus(ratio) : t - u;

  // The derivatives by p and mu are only taken when asked.
  double r, rP = 0.0, rMu = 0.0;
  // y R, which for p > 1 stays within the double range where y^(1-p) alone
  // does not (small y at large p): there from its log.
  double yr = 0.0;
  bool yrSet = false;
  double* rByP = byP != nullptr ? &rP : nullptr;
  if (std::fabs(1.0 - p) < EXPANSION_BAND) {
    r = ((e * (t * e) / 6.0 - e / 2.0) * t + 1.0) * t - ((-e / 2.0 + e * (e * u) / 6.0) * u + 1.0) * u;
    rP = t * t * (t * e / 3.0 - 0.5) + u * u * (0.5 - e * u / 3.0);
    rMu = (e * u * (1.0 - e * u / 2.0) - 1.0) / mu;
  } else if (std::fabs((1.0 - p) * lr) < DEVIANCE_POWER_CANCELS) {
    power_difference(1.0 - p, KEPT_OR(k.mR, exp_trap((1.0 - p) * u) / (1.0 - p)), u, lr, &r, rByP);
    r = -r;
    rP = -rP;
    if (byMu != nullptr) rMu = -pow_trap(mu, -p);
  } else {
    const double l = k.l;                                // ln(p - 1)
    const double b = KEPT_OR(k.b, -exp_trap(-l - e * u));  // -mu^(1-p) / (p - 1)
    const double v = -e * t - l;
    const double a = v > LN_DBL_MAX ? LOG_ZERO : -exp_trap(v);  // -y^(1-p) / (p - 1)
    r = a - b;
    if (v > LN_DBL_MAX) {
      yr = (v + t > LN_DBL_MAX ? -INFINITY : -exp_trap(v + t)) - y * b;
      yrSet = true;
    }
    if (byP != nullptr) rP = r / (1.0 - p) + b * u - a * t;
    if (byMu != nullptr) rMu = -pow_trap(mu, -p);
  }

  double s, sP = 0.0;
  if (std::fabs(2.0 - p) < EXPANSION_BAND) {
    const double v = f * u, w = f * t, dd = -f / 2.0;
    const double ee = f * v / 6.0 + dd;
    s = u * (u * ee + 1.0) - (1.0 + (f * w / 6.0 + dd) * t) * t;
    sP = u * u * (v / 3.0 - 0.5) + t * t * (0.5 - w / 3.0);
  } else if (std::fabs((2.0 - p) * lr) < DEVIANCE_POWER_CANCELS) {
    power_difference(2.0 - p, KEPT_OR(k.mS, exp_trap((2.0 - p) * u) / (2.0 - p)), u, lr, &s,
                     byP != nullptr ? &sP : nullptr);
  } else {
    // l2 = ln(p - 2) above 2, ln(2 - p) below.
    const double l2 = k.l2;
    double dm, ey;
    if (p > 2.0) {
      dm = KEPT_OR(k.dm, -exp_trap(-(f * u + l2)));
      ey = -exp_trap(-(f * t + l2));
    } else {
      dm = KEPT_OR(k.dm, exp_trap(-(f * u + l2)));
      ey = exp_trap(-(f * t + l2));
    }
    s = dm - ey;
    if (byP != nullptr) sP = s / (2.0 - p) + t * ey - u * dm;
  }

  if (!yrSet) yr = y * r;
  double half = yr + s;
  // Both parts beyond the double range: y^(2-p) / ((p - 1) (p - 2)) dominates them.
  if (yrSet && half != half) half = INFINITY;
  // Near y = mu the two parts of y R + S cancel (by far, when phi is small
  // and the law is narrow). Where they lose more than four digits, its
  // series in delta = (y - mu) / mu,
  // y R + S = mu^(2-p) int_0^delta (delta - x) (1 + x)^-p dx
  //         = mu^(2-p) sum_k binom(-p, k) delta^(k+2) / ((k+1)(k+2)).
  const double delta = (y - mu) / mu;
  const bool cancels = std::fabs(half) * DEVIANCE_CANCELLATION < std::fabs(yr) + std::fabs(s);
  if (cancels && std::fabs(delta) <= DEVIANCE_SERIES_DELTA && std::fabs(delta) * p <= DEVIANCE_SERIES_DELTA_P) {
    double coefficient = 1.0, power = delta * delta, sum = 0.0;
    for (int k = 0; k < DEVIANCE_SERIES_TERMS; ++k) {
      const double term = coefficient * power / ((k + 1.0) * (k + 2.0));
      sum += term;
      if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
      coefficient *= -(p + k) / (k + 1.0);
      power *= delta;
    }
    half = KEPT_OR(k.muPower, pow_trap(mu, 2.0 - p)) * sum;
  }
  // Both parts beyond the double range with opposite signs (mu^(1-p) past
  // it at large p and small mu): no deviance, rather than one that is not a number.
  if (half != half) return false;
  *out = half;
  if (byP != nullptr) *byP = y * rP + sP;
  // d S / d mu is mu^(1-p) exactly, inside the band around p = 2 as well.
  if (byMu != nullptr) *byMu = y * rMu + pow_trap(mu, 1.0 - p);
  return true;
}

}  // namespace

int tweedie_deviance(TweedieDist* d) {
  const double phi = d->phi;
  const bool byP = (d->flags & TWEEDIE_DENSITY_DERIV_P) != 0, byMu = (d->flags & TWEEDIE_DENSITY_DERIV_MU) != 0;
  double half, halfP = 0.0, halfMu = 0.0;
  TweedieDevianceParts k;
  tweedie_deviance_parts(d->power, d->mu, phi, &k);
  if (!deviance_half(d->y, ln(d->y), k, d->mu, d->power, &half, byP ? &halfP : nullptr, byMu ? &halfMu : nullptr))
    return 1;
  d->deviance[0] = 2.0 * half;
  d->devianceExponent = -half / phi;
  d->devianceFactor = exp_trap(d->devianceExponent);
  if (byP) {
    d->deviance[1] = 2.0 * halfP;
    d->devianceFactorDerivs[0] = -(d->deviance[1] / 2.0) / phi * d->devianceFactor;
  }
  if (byMu) {
    d->deviance[2] = 2.0 * halfMu;
    d->devianceFactorDerivs[1] = -(d->deviance[2] / 2.0) / phi * d->devianceFactor;
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_PHI) d->devianceFactorDerivs[2] = d->devianceFactor * half / (phi * phi);
  return 0;
}

bool tweedie_deviance_exponent(double p, double mu, double phi, double y, double* exponent) {
  TweedieDevianceParts k;
  tweedie_deviance_parts(p, mu, phi, &k);
  return tweedie_deviance_exponent_at(k, p, mu, phi, y, ln(y), exponent);
}

bool tweedie_deviance_exponent_at(const TweedieDevianceParts& k, double p, double mu, double phi, double y,
                                  double lnY, double* exponent) {
  double half;
  if (!deviance_half(y, lnY, k, mu, p, &half, nullptr, nullptr)) return false;
  *exponent = -half / phi;
  return true;
}
