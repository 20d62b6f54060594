#include "distributions/tweedie/router.h"

#include <algorithm>
#include <cmath>

#include "distributions/tweedie/tables.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

void tweedie_prepare(TweedieDist* d) {
  const double p = d->power;
  d->phiPrime = d->y != 0.0 ? d->phi / pow_trap(d->y, 2.0 - p) : d->phi;
  d->alpha = (2.0 - p) / (1.0 - p);
  if (p < 2.0) d->zeroProb = exp_trap(-1.0 / ((2.0 - p) * d->phiPrime));
}

bool tweedie_is_two(double p) { return std::fabs(p - 2.0) < TWEEDIE_P_IS_TWO; }

namespace {

// The first region whose p interval holds p decides.
bool in_table_region(double p, double f) {
  for (const TweedieTableRegion& r : TWEEDIE_TABLE_REGIONS) {
    if (p >= r.pLow && p < r.pHigh) return f <= r.phiMax;
  }
  return false;
}

bool near_two_beyond_tables(double p, double f) {
  return p >= TWEEDIE_NEAR_TWO_LOW && p <= TWEEDIE_NEAR_TWO_HIGH && f > TWEEDIE_NEAR_TWO_PHI_PRIME;
}

}  // namespace

bool tweedie_series_converges_fast(double p, double f) {
  return f > TWEEDIE_SERIES_SCALE / (p - 2.0) && (p - 1.0) * (p - 2.0) * f > 1.0 / TWEEDIE_SERIES_MAX_KANTER_SCALE;
}

bool tweedie_series_is_density_method(double p, double f) {
  if (!tweedie_series_converges_fast(p, f)) return false;
  if (p < TWEEDIE_KANTER_OVER_SERIES_FROM) return true;
  const double lnExcess = ln(p - 2.0), lnScale = -(ln(p - 1.0) + lnExcess + ln(f));
  return !(lnExcess + TWEEDIE_KANTER_OVER_SERIES_EXPONENT * lnScale >= ln(TWEEDIE_KANTER_OVER_SERIES_LEVEL));
}

bool tweedie_series_serves(double p, double lnF) {
  return p <= TWEEDIE_SERIES_MAX_POWER || -(ln(p - 1.0) + ln(p - 2.0) + lnF) < LN_DBL_MIN_NORMAL;
}

namespace {

// The record's method number for (y, p, f) with the window w and noTable.
uint32_t method_number(double y, double p, double f, double w, bool noTable) {
  if (y == 0.0) return TWEEDIE_METHOD_POINT_MASS;
  if (tweedie_is_two(p)) return TWEEDIE_METHOD_GAMMA;
  if (!noTable) {
    if (in_table_region(p, f)) return TWEEDIE_METHOD_TABLE;
    // Every point of the band with phiPrime at most 0.9 lies in a table region.
    if (p >= TWEEDIE_NEAR_TWO_LOW && p <= TWEEDIE_NEAR_TWO_HIGH && f >= TWEEDIE_NEAR_TWO_PHI_PRIME)
      return TWEEDIE_METHOD_TABLE;
  }
  // The two constants are the doubles next to 2, above and below.
  if (p <= 2.0000000000000004 - w) return TWEEDIE_METHOD_SERIES_BELOW_TWO;
  if (p < w + 1.9999999999999998) return TWEEDIE_METHOD_EXACT_ACROSS_TWO;
  if (p > 2.0 && tweedie_series_is_density_method(p, f)) return TWEEDIE_METHOD_ALTERNATING_SERIES;
  return TWEEDIE_METHOD_KANTER;
}

// What runs for method number m at p and f.
TweedieRoute method_route(uint32_t m, double p, double f, bool forceFourier) {
  switch (m) {
    case TWEEDIE_METHOD_POINT_MASS:
      return TweedieRoute::POINT_MASS;
    case TWEEDIE_METHOD_SERIES_BELOW_TWO:
      return TweedieRoute::SERIES_BELOW_TWO;
    case TWEEDIE_METHOD_ALTERNATING_SERIES:
      return tweedie_series_route(p, f);
    case TWEEDIE_METHOD_KANTER:
      return forceFourier || p <= 2.0 ? TweedieRoute::FOURIER_INVERSION : TweedieRoute::KANTER_INTEGRAL;
    case TWEEDIE_METHOD_EXACT_ACROSS_TWO:
      return TweedieRoute::EXACT_ACROSS_TWO;
    case TWEEDIE_METHOD_GAMMA:
      return TweedieRoute::GAMMA_LAW;
    case TWEEDIE_METHOD_TABLE:
      return near_two_beyond_tables(p, f) ? TweedieRoute::EXACT_NEAR_TWO : TweedieRoute::TABLE;
    default:
      return TweedieRoute::NONE;
  }
}

}  // namespace

uint32_t tweedie_choose_method(const TweedieDist* d) {
  const double w = d->p2Window != 0.0 ? d->p2Window : TWEEDIE_P2_WINDOW;
  return method_number(d->y, d->power, d->phiPrime, w, d->noTable != 0);
}

TweedieRoute tweedie_density_route(const TweedieDist* d) {
  return method_route(d->method, d->power, d->phiPrime, d->forceFourier != 0);
}

TweedieRoute tweedie_route(const TweedieLaw& law, double y, double f) {
  return method_route(method_number(y, law.power, f, law.p2Window, law.noTable != 0), law.power, f,
                      law.forceFourier != 0);
}

TweedieRoute tweedie_series_route(double p, double f) {
  return p > TWEEDIE_SERIES_MAX_POWER && !tweedie_series_serves(p, ln(f)) ? TweedieRoute::KANTER_INTEGRAL
                                                                          : TweedieRoute::ALTERNATING_SERIES;
}

TweedieRoute tweedie_exact_route(double p, double f) {
  if (p < 2.0) return TweedieRoute::SERIES_BELOW_TWO;
  return f > TWEEDIE_EXACT_SERIES_SCALE / (p - 2.0) ? TweedieRoute::ALTERNATING_SERIES
                                                    : TweedieRoute::KANTER_INTEGRAL;
}

bool tweedie_near_two_interpolates(double p, double f) {
  return !tweedie_is_two(p) && std::fabs(p - 2.0) < TWEEDIE_NEAR_TWO_BAND &&
         tweedie_exact_route(p, f) != TweedieRoute::ALTERNATING_SERIES &&
         (p < 2.0 || tweedie_exact_route(2.0 + TWEEDIE_NEAR_TWO_BAND, f) == TweedieRoute::ALTERNATING_SERIES);
}

int tweedie_cdf_plan(double p, double f, TweedieCdfStep* steps) {
  int n = 0;
  // Below 2 the sums at p itself, across the band around 2 too, while their terms stay few enough.
  if (p < 2.0 && 1.0 / ((2.0 - p) * f) < TWEEDIE_POISSON_GAMMA_JMAX) steps[n++] = TweedieCdfStep::POISSON_GAMMA;
  if (p > 2.0) {
    steps[n++] = TweedieCdfStep::LOG_DENSITY_TAILS;
    steps[n++] = TweedieCdfStep::TAILS_AS_GIVEN;
  }
  if (p > TWEEDIE_FOURIER_FIRST_POWER) steps[n++] = TweedieCdfStep::FOURIER_OR_KANTER;
  steps[n++] = TweedieCdfStep::BELOW_SMALLEST;
  steps[n++] = TweedieCdfStep::TRAPEZOID_TAILS;
  if (p > 2.0 && p <= TWEEDIE_FOURIER_FIRST_POWER) steps[n++] = TweedieCdfStep::KANTER;
  steps[n++] = TweedieCdfStep::FOURIER;
  return n;
}

bool tweedie_quantile_large_phi_applies(double p, double phi) {
  return phi > TWEEDIE_LARGE_PHI_FACTOR * std::sqrt(p - 1.0) && p < TWEEDIE_LARGE_PHI_POWER;
}

bool tweedie_quantile_gamma_start(double p, double cv) {
  return p < TWEEDIE_GAMMA_START_POWER && cv > TWEEDIE_GAMMA_START_CV;
}

double tweedie_untilted_log_limit(double p, double mu, double phi) {
  if (!(p > 2.0 && p <= TWEEDIE_UNTILTED_POWER)) return -INFINITY;
  const double lnTheta = (1.0 - p) * ln(mu) - ln(phi) - ln(p - 1.0);
  return std::min(ln(TWEEDIE_UNTILTED_TILT) - lnTheta, LN_DBL_MAX);
}
