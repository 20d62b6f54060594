#include "distributions/tweedie/derivatives.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/near_two.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/series_below_two.h"
#include "numeric/constants.h"
#include "numeric/digamma.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

// The cube root of DBL_MAX as pow computes it: the log-density derivatives stay within it.
constexpr double DERIV_LIMIT = std::bit_cast<double>(0x554428a2f98d7240ull);
constexpr double EXPANSION_BAND = 1.0536712127723511e-7;
// Beyond this index of the largest term the series for 1 < p < 2 is its normal limit.
constexpr double SERIES_LOW_JMAX_LIMIT = 1073741823.0;
// The sum of j W_j stops 40 nats below its largest term; the bound only keeps a
// runaway summation finite (the terms fall like a normal curve of variance at most jmax).
constexpr double MEAN_INDEX_CUTOFF = 40.0;
constexpr int64_t MEAN_INDEX_MAX_TERMS = int64_t{1} << 24;
constexpr uint32_t PHI_OR_P = TWEEDIE_DENSITY_DERIV_PHI | TWEEDIE_DENSITY_DERIV_P;
// Step in ln phiPrime and in ln(p - 2) of the differences above p = 2.
constexpr double SLOPE_STEP = 5e-3;
// Step in p of the differences across p = 2.
constexpr double WINDOW_P_STEP = 1e-3;
// The tables take their derivatives from the evaluation at p up to this far above 2.
constexpr double TABLE_WINDOW_BAND = 0.1;

// A density derivative from the log density's: 0 where the density is, also
// when the log derivative has overflowed.
double density_deriv(const TweedieDist* d, double logDeriv) { return d->density == 0.0 ? 0.0 : d->density * logDeriv; }

// By mu only the deviance moves.
void mu_part(TweedieDist* d) {
  if (!(d->flags & TWEEDIE_DENSITY_DERIV_MU)) return;
  d->logDensityDerivs[2] = -0.5 * d->deviance[2] / d->phi;
  d->densityDerivs[1] = density_deriv(d, d->logDensityDerivs[2]);
}

// The full derivatives from the method parts already in methodLogDensityDerivs.
void phi_part(TweedieDist* d) {
  d->logDensityDerivs[1] = 0.5 * (d->deviance[0] / d->phi) / d->phi + d->methodLogDensityDerivs[1];
  d->densityDerivs[2] = density_deriv(d, d->logDensityDerivs[1]);
}

void p_part(TweedieDist* d) {
  d->logDensityDerivs[0] = d->methodLogDensityDerivs[0] - 0.5 * d->deviance[1] / d->phi;
  d->densityDerivs[0] = density_deriv(d, d->logDensityDerivs[0]);
}

void assemble(TweedieDist* d) {
  if (d->flags & TWEEDIE_DENSITY_DERIV_PHI) phi_part(d);
  if (d->flags & TWEEDIE_DENSITY_DERIV_P) p_part(d);
  mu_part(d);
}

// The point at the record's y of its law moved by step in p (by p) or in
// phi, with the method density of its own route; the status of that method.
int moved_density(const TweedieDist* d, bool byP, double step, TweediePoint* c) {
  TweedieLaw law = tweedie_law(d);
  if (byP) {
    law = tweedie_law_at_power(law, d->power + step);
  } else {
    law.phi = d->phi + step;
  }
  *c = tweedie_point(law, d->y);
  return tweedie_method_density(c, tweedie_route(law, d->y, c->phiPrime));
}

// The method parts by p (byP) or by phi from copies moved by h either way:
// a central difference, or a forward one when the step down would leave
// p > 1. Returns 0, the status of a moved copy's evaluation, or 1 for a
// difference that is not finite.
int numeric_part(TweedieDist* d, bool byP, double h) {
  TweediePoint up, down = tweedie_point_of(d);
  int status = moved_density(d, byP, h, &up);
  double width = h;
  if (status == 0 && (!byP || d->power - h > 1.0)) {
    status = moved_density(d, byP, -h, &down);
    width = 2.0 * h;
  }
  if (status != 0) return status;
  const double slope = (up.methodLogDensity - down.methodLogDensity) / width;
  if (!std::isfinite(slope)) return 1;  // a moved copy beyond its method's range
  const int i = byP ? 0 : 1;
  d->methodLogDensityDerivs[i] = slope;
  d->methodDensityDerivs[i] = (up.methodDensity - down.methodDensity) / width;
  return 0;
}

// ln(y a) at power p > 2 and phiPrime f, at y = 1 of the record's law moved
// to p and phi = f (it spends from the record's work budget): by the series
// (bySeries) or by Kanter's integral. False on a failure or a value that is
// not finite.
bool exact_log_density(const TweedieDist* d, bool bySeries, double p, double f, double* l) {
  if (!(f > 0.0 && std::isfinite(f))) return false;
  TweedieLaw law = tweedie_law_at_power(tweedie_law(d), p);
  law.phi = f;
  TweediePoint c = tweedie_point(law, 1.0);
  const int status =
      tweedie_method_density(&c, bySeries ? tweedie_series_route(p, c.phiPrime) : TweedieRoute::KANTER_INTEGRAL);
  *l = c.methodLogDensity;
  return status == 0 && std::isfinite(*l) && *l != LOG_ZERO;
}

// The derivative by t at t = 0 of g(t) = ln(y a) at the point at(t), by the
// five-point central difference of step SLOPE_STEP: its error is of order
// step^4 times the fifth derivative, plus the values' rounding over the step.
template <typename At>
bool exact_slope(const TweedieDist* d, bool bySeries, At at, double* slope) {
  double g[4];
  const double t[4] = {-2.0 * SLOPE_STEP, -SLOPE_STEP, SLOPE_STEP, 2.0 * SLOPE_STEP};
  for (int i = 0; i < 4; ++i) {
    double p, f;
    at(t[i], &p, &f);
    if (!exact_log_density(d, bySeries, p, f, &g[i])) return false;
  }
  *slope = (8.0 * (g[2] - g[1]) - (g[3] - g[0])) / (12.0 * SLOPE_STEP);
  return true;
}

// The method parts by phi and by p into the record; 1 when either is not finite.
int store_method_parts(TweedieDist* d, double byPhi, double byP) {
  if (!std::isfinite(byPhi) || !std::isfinite(byP)) return 1;
  d->methodLogDensityDerivs[1] = byPhi;
  d->methodDensityDerivs[1] = d->methodDensity * byPhi;
  d->methodLogDensityDerivs[0] = byP;
  d->methodDensityDerivs[0] = d->methodDensity * byP;
  return 0;
}

// Above p = 2 the method parts of the derivatives by phi and by p, whatever
// method gave the density: ln(y a) is a function L(p, f) of p and
// f = phiPrime = phi y^(p-2), which the series gives to about 3e-14 where it
// converges fast (as in the choice of the density method, router.h), and
// Kanter's integral elsewhere (it loses digits as f grows: 1e-6 at f = 1e20). L varies on the scales of ln f and of ln(p - 2) from p just
// above 2 to p = 1e4, so both slopes are central differences with relative
// steps. With phi fixed, d ln f / d phi = 1/phi and d ln f / d p = ln y.
// Returns 0, or 1 when a value fails (nothing written).
int exact_parts(TweedieDist* d) {
  const double p = d->power, f = d->phiPrime;
  const bool bySeries = tweedie_series_converges_fast(p, f);
  double byLogF, byLogExcess;
  if (!exact_slope(d, bySeries, [&](double t, double* pt, double* ft) { *pt = p; *ft = f * exp_trap(t); },
                   &byLogF) ||
      !exact_slope(d, bySeries,
                   [&](double t, double* pt, double* ft) { *pt = 2.0 + (p - 2.0) * exp_trap(t); *ft = f; },
                   &byLogExcess))
    return 1;
  const double byPhi = byLogF / d->phi, byP = byLogExcess / (p - 2.0) + byLogF * ln(d->y);
  return store_method_parts(d, byPhi, byP);
}

// Method part by phi of the series for 1 < p < 2, from the mean term index
// M = sum j W_j / sum W_j: d ln(y a) / d phiPrime = -1/((1-p)(2-p) f^2) + M (alpha - 1)/f.
int series_low_phi(TweedieDist* d) {
  const double p = d->power, f = d->phiPrime, y = d->y;
  d->alpha = (2.0 - p) / (1.0 - p);
  if (std::fabs(1.0 - p) < EXPANSION_BAND || std::fabs(2.0 - p) < EXPANSION_BAND) return 2;
  const double jmax = 1.0 / ((2.0 - p) * f) + 0.5;
  double byF;
  if (!(jmax < SERIES_LOW_JMAX_LIMIT)) {
    // The series is its normal limit -ln(2 pi f)/2 there (and so is its derivative).
    byF = -0.5 / f;
  } else {
    // d ln(y a) / d f = (1 + s)(u - M) / f with the mean count u and the mean
    // index M, from sums of the weights W_j and of (j - u) W_j relative to
    // the largest term: M - u comes out without the cancellation of M and u.
    const TweedieSeriesLowTerms terms = tweedie_series_low_terms(p, f);
    const double u = terms.count;
    const int64_t j0 = std::max<int64_t>(static_cast<int64_t>(jmax), 1);  // 0 < jmax < 2^30
    const double top = tweedie_series_low_log_term(terms, static_cast<double>(j0));
    double weights = 1.0, excess = static_cast<double>(j0) - u;
    auto add = [&](int64_t j) {
      const double x = static_cast<double>(j);
      const double t = tweedie_series_low_log_term(terms, x) - top;
      if (!(t > -MEAN_INDEX_CUTOFF)) return false;
      const double w = exp_trap(t);
      weights += w;
      excess += (x - u) * w;
      return true;
    };
    for (int64_t j = j0 - 1; j >= 1 && j0 - j <= MEAN_INDEX_MAX_TERMS; --j) {
      if (!add(j)) break;
    }
    for (int64_t j = j0 + 1; j - j0 <= MEAN_INDEX_MAX_TERMS; ++j) {
      if (!add(j)) break;
    }
    // ln of the sum of j W_j, as the series keeps ln W.
    d->seriesLogSums[1] = ln(u * weights + excess) + top + (1.0 + terms.shape) * u;
    byF = -(1.0 + terms.shape) * (excess / weights) / f;
  }
  d->methodLogDensityDerivs[1] = byF / pow_trap(y, 2.0 - p);
  d->methodDensityDerivs[1] = d->methodDensity * d->methodLogDensityDerivs[1];
  return 0;
}

int series_low_derivs(TweedieDist* d) {
  // Narrow laws: the series is its expansion in phiPrime, and so are its slopes.
  double l, byLogF, byPAtF;
  if (tweedie_series_low_expands(d->power, d->phiPrime) &&
      tweedie_small_dispersion_log_density(d->power, d->phiPrime, &l, &byLogF, &byPAtF)) {
    if (d->flags & PHI_OR_P) {
      d->methodLogDensityDerivs[1] = byLogF / d->phi;
      d->methodDensityDerivs[1] = d->methodDensity * d->methodLogDensityDerivs[1];
      d->methodLogDensityDerivs[0] = byPAtF + byLogF * ln(d->y);
      d->methodDensityDerivs[0] = d->methodDensity * d->methodLogDensityDerivs[0];
    }
    assemble(d);
    return 0;
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_PHI) {
    if (series_low_phi(d) != 0) return 2;
    phi_part(d);
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_P) {
    // A central difference of the series, forward next to p = 1.
    const double h = 1e-5 * d->power;
    const TweedieLaw law = tweedie_law(d);
    TweediePoint up = tweedie_point(tweedie_law_at_power(law, d->power + h), d->y), down = tweedie_point_of(d);
    if (tweedie_series_low(&up) != 0) return 2;  // p + h reached 2
    double width = h;
    if (d->power - h > 1.0) {
      down = tweedie_point(tweedie_law_at_power(law, d->power - h), d->y);
      if (tweedie_series_low(&down) != 0) return 2;
      width = 2.0 * h;
    }
    d->methodDensityDerivs[0] = (up.methodDensity - down.methodDensity) / width;
    d->methodLogDensityDerivs[0] = (up.methodLogDensity - down.methodLogDensity) / width;
    p_part(d);
  }
  mu_part(d);
  return 0;
}

// Kanter's integral and the Fourier inversion: above 2 the method parts from
// Kanter's integral, and where that fails differences of the method itself,
// as for the inversion (forced, or at p <= 2).
int kanter_derivs(TweedieDist* d) {
  if (d->forceFourier || !(d->power > 2.0) || ((d->flags & PHI_OR_P) && exact_parts(d) != 0))
    return tweedie_numeric_derivs(d) != 0 ? 2 : 0;
  assemble(d);
  return 0;
}

// The slopes of the method log density across p = 2 from the window's own evaluation at p:
// ln(y a) = L(p, f) with f = phiPrime = phi y^(p-2). Where the
// small-dispersion expansion serves, its analytic slopes; elsewhere
// five-point central differences in ln f (relative step SLOPE_STEP) and in p
// at fixed f (step WINDOW_P_STEP, across 2 where p is near it: L is analytic
// there): by ln f at fixed p, and by p at fixed f. 0, or 1 when a value fails.
// With phi fixed, d ln f / d phi = 1/phi and d ln f / d p = ln y.
int window_slopes(const TweedieDist* d, double* byLogF, double* byPAtF) {
  const double p = d->power, f = d->phiPrime;
  double l;
  if (tweedie_small_dispersion_log_density(p, f, &l, byLogF, byPAtF)) return 0;
  const double t[4] = {-2.0, -1.0, 1.0, 2.0};
  double byF[4], byPower[4];
  const TweedieLaw law = tweedie_law(d);
  for (int i = 0; i < 4; ++i) {
    if (tweedie_window_log_density(&law, p, f * exp_trap(t[i] * SLOPE_STEP), &byF[i]) != 0 ||
        tweedie_window_log_density(&law, p + t[i] * WINDOW_P_STEP, f, &byPower[i]) != 0)
      return 1;
  }
  *byLogF = (8.0 * (byF[2] - byF[1]) - (byF[3] - byF[0])) / (12.0 * SLOPE_STEP);
  *byPAtF = (8.0 * (byPower[2] - byPower[1]) - (byPower[3] - byPower[0])) / (12.0 * WINDOW_P_STEP);
  return 0;
}

// The method parts by p and by phi from those slopes; 1 when they fail or are not finite.
int window_parts(TweedieDist* d) {
  double byLogF, byPAtF;
  if (window_slopes(d, &byLogF, &byPAtF) != 0) return 1;
  const double byPhi = byLogF / d->phi, byP = byPAtF + byLogF * ln(d->y);
  return store_method_parts(d, byPhi, byP);
}

int p2_window_derivs(TweedieDist* d) {
  if ((d->flags & PHI_OR_P) && window_parts(d) != 0) return 2;
  assemble(d);
  return 0;
}

// p = 2, the gamma law of shape a = 1/phiPrime: d ln(y a) / d phiPrime = a^2 (psi(a) + ln f).
// By p the method density also moves at fixed phiPrime, which the gamma law
// does not tell: that part is a central difference across p = 2.
int gamma_derivs(TweedieDist* d) {
  const double f = d->phiPrime, a = 1.0 / f;
  double psi;
  if (digamma(a, &psi) == 0) {
    const double q = a * a * (psi + ln(f));
    const double pd = d->methodDensity > 0.0 ? a * a * d->methodDensity * (psi + ln(f)) : 0.0;
    const double e = (d->power - 2.0) * ln(d->y) >= LN_DBL_MAX ? 0.0 : pow_trap(d->y, d->power - 2.0);
    d->methodLogDensityDerivs[1] = e * q;
    d->methodDensityDerivs[1] = e * pd;
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_PHI) phi_part(d);
  mu_part(d);
  if (d->flags & TWEEDIE_DENSITY_DERIV_P) {
    double byLogF, byPAtF;
    if (window_slopes(d, &byLogF, &byPAtF) != 0) return 2;
    d->methodLogDensityDerivs[0] = byPAtF + byLogF * ln(d->y);
    d->methodDensityDerivs[0] = d->methodDensity * d->methodLogDensityDerivs[0];
    p_part(d);
  }
  return 0;
}

// The tables: below 2 and across it the slopes of the window's evaluation at
// p (differences of the tables themselves would carry their interpolation
// error, and cross into other regions); above the band as the other methods.
int table_derivs(TweedieDist* d) {
  if (d->power < 2.0 + TABLE_WINDOW_BAND) return p2_window_derivs(d);
  return tweedie_numeric_derivs(d);
}

// By the route that gave the density (the router's, from the record's method).
int method_derivs(TweedieDist* d) {
  switch (tweedie_density_route(d)) {
    case TweedieRoute::POINT_MASS:  // the point mass computes its own derivatives
      return 0;
    case TweedieRoute::SERIES_BELOW_TWO:
      return series_low_derivs(d);
    case TweedieRoute::KANTER_INTEGRAL:
    case TweedieRoute::FOURIER_INVERSION:
      return kanter_derivs(d);
    case TweedieRoute::EXACT_ACROSS_TWO:
      return p2_window_derivs(d);
    case TweedieRoute::GAMMA_LAW:
      return gamma_derivs(d);
    case TweedieRoute::TABLE:
    case TweedieRoute::EXACT_NEAR_TWO:
      return table_derivs(d);
    case TweedieRoute::ALTERNATING_SERIES:
      return tweedie_numeric_derivs(d);
    case TweedieRoute::NONE:
      break;
  }
  return 2;
}

}  // namespace

int tweedie_density_derivs(TweedieDist* d) {
  const int status = method_derivs(d);
  for (double& v : d->logDensityDerivs) v = std::clamp(v, -DERIV_LIMIT, DERIV_LIMIT);
  return status;
}

int tweedie_numeric_derivs(TweedieDist* d) {
  if (d->flags & PHI_OR_P) {
    // Above 2 (unless the Fourier inversion is forced) the differences of
    // the series or Kanter's integral; otherwise, or where those fail,
    // differences of the moved copies' methods.
    if (!(d->power > 2.0 && !d->forceFourier && exact_parts(d) == 0)) {
      // The step in phi relative to phi.
      int status = numeric_part(d, false, 5e-5 * d->phi);
      if (status == 0 && (d->flags & TWEEDIE_DENSITY_DERIV_P)) {
        // The Fourier inversion is good to 1e-10: its step is the wider.
        const bool wide = tweedie_density_route(d) == TweedieRoute::FOURIER_INVERSION;
        status = numeric_part(d, true, (wide ? 1e-3 : 1e-5) * d->power);
      }
      if (status != 0) return status;
    }
    phi_part(d);
    if (d->flags & TWEEDIE_DENSITY_DERIV_P) p_part(d);
  }
  mu_part(d);
  return 0;
}
