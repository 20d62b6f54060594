#include "distributions/tweedie/density.h"

#include <climits>
#include <cmath>

#include "distributions/gamma_dist.h"
#include "distributions/tweedie/fourier_inversion.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/near_two.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/series_below_two.h"
#include "distributions/tweedie/series_above_two.h"
#include "distributions/tweedie/tables.h"
#include "host/double_convert.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {

// Above this power the point mass at 0 is below the double range.
constexpr double ZERO_MASS_POWER_LIMIT = 1.9999999894632878;

// Method 0: P(Y = 0) = exp(-mu^(2-p) / (phi (2 - p))) with the requested
// derivatives of its log and of itself.
int zero_mass(TweedieDist* d) {
  const double p = d->power, mu = d->mu, phi = d->phi;
  if (p > ZERO_MASS_POWER_LIMIT) {
    d->density = 0.0;
    d->logDensity = LOG_ZERO;
    for (int i = 0; i < 3; ++i) d->densityDerivs[i] = d->logDensityDerivs[i] = 0.0;
    return 0;
  }
  const double k = 2.0 - p;
  const double dm = pow_trap(mu, k);
  d->logDensity = -dm / (phi * k);
  d->density = exp_trap(d->logDensity);
  if (d->flags & TWEEDIE_DENSITY_DERIV_P) {
    d->logDensityDerivs[0] = ln(mu) * dm / (phi * k) - dm / (phi * (k * k));
    d->densityDerivs[0] = d->density * d->logDensityDerivs[0];
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_PHI) {
    d->logDensityDerivs[1] = dm / (phi * phi * k);
    d->densityDerivs[2] = d->density * d->logDensityDerivs[1];
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_MU) {
    d->logDensityDerivs[2] = -pow_trap(mu, 1.0 - p) / phi;
    d->densityDerivs[1] = d->density * d->logDensityDerivs[2];
  }
  return 0;
}

// methodDensity = e^methodLogDensity where that is a double.
void set_method_density(TweediePoint* d) {
  if (d->methodLogDensity < LN_DBL_MAX) d->methodDensity = exp_trap(d->methodLogDensity);
}


// Across p = 2: the method density at the law's own p (with the window only
// deciding where this method serves).
int window_density(TweediePoint* d) {
  double l;
  if (tweedie_window_log_density(d, d->power, d->phiPrime, &l) != 0) return 1;
  d->methodLogDensity = l;
  set_method_density(d);
  return 0;
}

// p = 2: y times the gamma density of shape 1/phi and scale mu phi at y = mu.
int gamma_density(TweediePoint* d) {
  const double f = d->phiPrime;
  double g;
  if (gamma_log_density(1.0 / f, 1.0 / f, &g) != 0) return 1;
  d->methodLogDensity = g - ln(f);
  set_method_density(d);
  return 0;
}

// The band around p = 2 with phiPrime > 0.9, where the table is not exact
// enough (errors up to 4e-2 at large phiPrime): the method density at p itself.
int near_two_density(TweediePoint* d) {
  double l = 0.0;
  if (!tweedie_near_two_log_density(d, d->power, d->phiPrime, &l)) return 1;
  d->methodLogDensity = l;
  set_method_density(d);
  return 0;
}

// The tables: the first region whose p interval holds p.
int table_density(TweediePoint* d) {
  TweedieTablePower t;
  tweedie_table_power(d->power, &t);
  return tweedie_table_density(t, d->phiPrime, &d->methodDensity, &d->methodLogDensity);
}

}  // namespace

int tweedie_alternating_series_density(TweediePoint* d) {
  const double p = d->power, f = d->phiPrime;
  if (p > TWEEDIE_SERIES_MAX_POWER) {
    if (tweedie_series_high_log_density(d, ln(f), &d->methodLogDensity) != 0) return tweedie_kanter_density(d);
    set_method_density(d);
    return 0;
  }
  const double start = 1.0 / (f * (p - 2.0)) + 0.5;
  // The series never sums more than 5000 terms either way, so a start beyond
  // the int range only needs to stay large.
  const int j0 = start >= 2147483647.0 ? INT_MAX : double_to_i32_trunc(start);
  double logSum;
  int sign;
  if (tweedie_series_high(d, tweedie_series_term_cb, tweedie_series_bound_cb, j0, &logSum, &sign) != 0) return 1;
  if (sign < 0) {
    d->methodLogDensity = LOG_ZERO;
  } else {
    d->methodLogDensity = 1.0 / (f * (1.0 - p) * (2.0 - p)) + logSum - LN_PI;
  }
  set_method_density(d);
  return 0;
}

int tweedie_density(TweedieDist* d) {
  // The alternating series sums with the derived quantities of its own record.
  if (d->method == TWEEDIE_METHOD_ALTERNATING_SERIES) tweedie_prepare(d);
  const TweedieRoute route = tweedie_density_route(d);
  if (route == TweedieRoute::POINT_MASS) return zero_mass(d);
  TweediePoint t = tweedie_point_of(d);
  const int status = tweedie_method_density(&t, route);
  tweedie_store_point(t, d);
  return status;
}

int tweedie_method_density(TweediePoint* d, TweedieRoute route) {
  switch (route) {
    case TweedieRoute::SERIES_BELOW_TWO:
      return tweedie_series_low(d);
    case TweedieRoute::ALTERNATING_SERIES:
      return tweedie_alternating_series_density(d);
    case TweedieRoute::KANTER_INTEGRAL:
      return tweedie_kanter_density(d);
    case TweedieRoute::FOURIER_INVERSION:
      return tweedie_fourier_density(d);
    case TweedieRoute::EXACT_ACROSS_TWO:
      return window_density(d);
    case TweedieRoute::GAMMA_LAW:
      return gamma_density(d);
    case TweedieRoute::TABLE:
      return table_density(d);
    case TweedieRoute::EXACT_NEAR_TWO:
      return near_two_density(d);
    case TweedieRoute::POINT_MASS:
    case TweedieRoute::NONE:
      break;
  }
  return 1;
}

double tweedie_log_zero_mass(double p, double mu, double phi) {
  if (p > ZERO_MASS_POWER_LIMIT) return LOG_ZERO;
  const double k = 2.0 - p;
  return -pow_trap(mu, k) / (phi * k);
}

bool tweedie_series_limit_between(const TweedieLaw* d, double a, double b) {
  const double p = d->power, lnPhi = ln(d->phi);
  return p > 2.0 && tweedie_series_serves(p, lnPhi + (p - 2.0) * ln(a)) !=
                        tweedie_series_serves(p, lnPhi + (p - 2.0) * ln(b));
}

bool tweedie_series_above(const TweedieLaw* d, double y, double f) {
  return tweedie_route(*d, y, f) == TweedieRoute::ALTERNATING_SERIES;
}
