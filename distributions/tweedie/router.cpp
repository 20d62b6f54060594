/*
 * Decides which Tweedie density method a point gets and what actually runs for it, plus the
 * distribution function's method order and the quantiles' shortcut tests. tweedie_route_plan
 * computes the values that depend on the power alone. method_number turns (y, p, phiPrime) into
 * the record's method numbering, and method_route maps that number to a TweedieRoute. The public
 * wrappers build a fresh plan on each call; tweedie_route_at takes one the caller already holds,
 * so many points of one law share it. tweedie_prepare must run first, because the routing reads
 * the phiPrime it leaves.
 */
#include "distributions/tweedie/router.h"

#include <algorithm>
#include <cmath>

#include "distributions/tweedie/tables.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

void tweedie_prepare(TweedieDist* d) {
  const double p = d->power;
  // Example: y = 4, p = 1.5, phi = 2 gives 4^0.5 = 2, so phiPrime = 1.
  d->phiPrime = d->y != 0.0 ? d->phi / pow_trap(d->y, 2.0 - p) : d->phi;
  d->alpha = (2.0 - p) / (1.0 - p);
  // Written only below 2 and left as it was otherwise; with p = 1.5 and phiPrime = 1 it is
  // exp(-2), about 0.135.
  if (p < 2.0) d->zeroProb = exp_trap(-1.0 / ((2.0 - p) * d->phiPrime));
}

bool tweedie_is_two(double p) { return std::fabs(p - 2.0) < TWEEDIE_P_IS_TWO; }

TweedieRoutePlan tweedie_route_plan(double p) {
  TweedieRoutePlan r{};
  r.power = p;
  r.isTwo = tweedie_is_two(p);
  // The first region whose p interval holds p decides.
  r.tableMax = NAN;
  for (const TweedieTableRegion& region : TWEEDIE_TABLE_REGIONS) {
    if (p >= region.pLow && p < region.pHigh) {
      r.tableMax = region.phiMax;
      break;
    }
  }
  r.nearTwo = p >= TWEEDIE_NEAR_TWO_LOW && p <= TWEEDIE_NEAR_TWO_HIGH;
  // Example: p = 2.1 gives 0.14 / 0.1 = 1.4; at p = 2 the division yields infinity, and below 2
  // the value is negative.
  r.seriesFrom = TWEEDIE_SERIES_SCALE / (p - 2.0);
  r.seriesScale = (p - 1.0) * (p - 2.0);
  // The logs are filled only from p = 8.5 on; below that they stay zero and must not be read.
  r.kanterMayServe = !(p < TWEEDIE_KANTER_OVER_SERIES_FROM);
  if (r.kanterMayServe) {
    r.lnExcess = ln(p - 2.0);
    r.lnScaleBase = ln(p - 1.0) + r.lnExcess;
    r.lnLevel = ln(TWEEDIE_KANTER_OVER_SERIES_LEVEL);
  }
  return r;
}

namespace {

bool in_table_region(const TweedieRoutePlan& r, double f) { return f <= r.tableMax; }

bool near_two_beyond_tables(const TweedieRoutePlan& r, double f) {
  return r.nearTwo && f > TWEEDIE_NEAR_TWO_PHI_PRIME;
}

bool converges_fast(const TweedieRoutePlan& r, double f) {
  // Kanter's scale B = 1 / (seriesScale f) must stay under 2. Example: p = 3, f = 0.5 passes both
  // tests (0.5 > 0.14, and 2 * 0.5 = 1 > 0.5).
  return f > r.seriesFrom && r.seriesScale * f > 1.0 / TWEEDIE_SERIES_MAX_KANTER_SCALE;
}

bool series_is_density_method(const TweedieRoutePlan& r, double f) {
  if (!converges_fast(r, f)) return false;
  if (!r.kanterMayServe) return true;
  const double lnScale = -(r.lnScaleBase + ln(f));
  // Kanter's integral wins where (p - 2) B^0.4 >= 6.5, tested in logs. Example: p = 100, f = 0.01
  // gives B ≈ 0.0103, and 98 * 0.16 ≈ 15.7, so Kanter.
  return !(r.lnExcess + TWEEDIE_KANTER_OVER_SERIES_EXPONENT * lnScale >= r.lnLevel);
}

// From TWEEDIE_KANTER_OVER_SERIES_FROM on (where the plan holds the logs).
bool series_serves(const TweedieRoutePlan& r, double lnF) {
  // Reached through series_route only above 200, so the plan's logs are set; above 200 the series
  // serves only where ln B is below ln DBL_MIN_NORMAL.
  return r.power <= TWEEDIE_SERIES_MAX_POWER || -(r.lnScaleBase + lnF) < LN_DBL_MIN_NORMAL;
}

TweedieRoute series_route(const TweedieRoutePlan& r, double f) {
  return r.power > TWEEDIE_SERIES_MAX_POWER && !series_serves(r, ln(f)) ? TweedieRoute::KANTER_INTEGRAL
                                                                        : TweedieRoute::ALTERNATING_SERIES;
}

// The record's method number for (y, p, f) with the window w and noTable.
uint32_t method_number(const TweedieRoutePlan& r, double y, double f, double w, bool noTable) {
  const double p = r.power;
  // The order matters: y = 0 first, then p = 2, then the tables, then the band and the exact
  // methods.
  if (y == 0.0) return TWEEDIE_METHOD_POINT_MASS;
  if (r.isTwo) return TWEEDIE_METHOD_GAMMA;
  if (!noTable) {
    if (in_table_region(r, f)) return TWEEDIE_METHOD_TABLE;
    // Every point of the band with phiPrime at most 0.9 lies in a table region.
    if (r.nearTwo && f >= TWEEDIE_NEAR_TWO_PHI_PRIME) return TWEEDIE_METHOD_TABLE;
  }
  // The two constants are the doubles next to 2, above and below.
  if (p <= 2.0000000000000004 - w) return TWEEDIE_METHOD_SERIES_BELOW_TWO;
  // With w = 0.08, p = 1.95 and p = 2.05 both land here, while p = 2.1 goes on to the series or
  // Kanter test.
  if (p < w + 1.9999999999999998) return TWEEDIE_METHOD_EXACT_ACROSS_TWO;
  if (p > 2.0 && series_is_density_method(r, f)) return TWEEDIE_METHOD_ALTERNATING_SERIES;
  return TWEEDIE_METHOD_KANTER;
}

// What runs for method number m at the plan's p and f.
TweedieRoute method_route(const TweedieRoutePlan& r, uint32_t m, double f, bool forceFourier) {
  switch (m) {
    case TWEEDIE_METHOD_POINT_MASS:
      return TweedieRoute::POINT_MASS;
    case TWEEDIE_METHOD_SERIES_BELOW_TWO:
      return TweedieRoute::SERIES_BELOW_TWO;
    case TWEEDIE_METHOD_ALTERNATING_SERIES:
      return series_route(r, f);
    case TWEEDIE_METHOD_KANTER:
      // Kanter's integral exists only above 2, so at or below 2 this method runs the Fourier
      // inversion.
      return forceFourier || r.power <= 2.0 ? TweedieRoute::FOURIER_INVERSION : TweedieRoute::KANTER_INTEGRAL;
    case TWEEDIE_METHOD_EXACT_ACROSS_TWO:
      return TweedieRoute::EXACT_ACROSS_TWO;
    case TWEEDIE_METHOD_GAMMA:
      return TweedieRoute::GAMMA_LAW;
    case TWEEDIE_METHOD_TABLE:
      // method_number gives TABLE from phiPrime 0.9 on in the band, but only strictly above 0.9
      // does the exact evaluation replace the tables.
      return near_two_beyond_tables(r, f) ? TweedieRoute::EXACT_NEAR_TWO : TweedieRoute::TABLE;
    default:
      return TweedieRoute::NONE;
  }
}

}  // namespace

bool tweedie_series_converges_fast(double p, double f) { return converges_fast(tweedie_route_plan(p), f); }

bool tweedie_series_is_density_method(double p, double f) {
  return series_is_density_method(tweedie_route_plan(p), f);
}

bool tweedie_series_serves(double p, double lnF) {
  // At p <= 200 the test answers true without building a plan.
  return p <= TWEEDIE_SERIES_MAX_POWER || series_serves(tweedie_route_plan(p), lnF);
}

uint32_t tweedie_choose_method(const TweedieDist* d) {
  // A zero p2Window selects the 0.08 default; tweedie_route_at passes the law's window as it
  // stands.
  const double w = d->p2Window != 0.0 ? d->p2Window : TWEEDIE_P2_WINDOW;
  return method_number(tweedie_route_plan(d->power), d->y, d->phiPrime, w, d->noTable != 0);
}

TweedieRoute tweedie_density_route(const TweedieDist* d) {
  return method_route(tweedie_route_plan(d->power), d->method, d->phiPrime, d->forceFourier != 0);
}

TweedieRoute tweedie_route(const TweedieLaw& law, double y, double f) {
  return tweedie_route_at(tweedie_route_plan(law.power), law, y, f);
}

TweedieRoute tweedie_route_at(const TweedieRoutePlan& plan, const TweedieLaw& law, double y, double f) {
  return method_route(plan, method_number(plan, y, f, law.p2Window, law.noTable != 0), f, law.forceFourier != 0);
}

TweedieRoute tweedie_series_route(double p, double f) { return series_route(tweedie_route_plan(p), f); }

TweedieRoute tweedie_exact_route(double p, double f) {
  if (p < 2.0) return TweedieRoute::SERIES_BELOW_TWO;
  // Example: p = 2.01 takes the series only for phiPrime above 0.6 / 0.01 = 60.
  return f > TWEEDIE_EXACT_SERIES_SCALE / (p - 2.0) ? TweedieRoute::ALTERNATING_SERIES
                                                    : TweedieRoute::KANTER_INTEGRAL;
}

bool tweedie_near_two_interpolates(double p, double f) {
  // Example: p = 2.0001 interpolates for f in (3000, 6000], where p itself takes Kanter but the
  // node 2.0002 takes the series.
  return !tweedie_is_two(p) && std::fabs(p - 2.0) < TWEEDIE_NEAR_TWO_BAND &&
         tweedie_exact_route(p, f) != TweedieRoute::ALTERNATING_SERIES &&
         (p < 2.0 || tweedie_exact_route(2.0 + TWEEDIE_NEAR_TWO_BAND, f) == TweedieRoute::ALTERNATING_SERIES);
}

int tweedie_cdf_plan(double p, double f, TweedieCdfStep* steps) {
  // At most six steps are written, within the caller's room for 8.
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
  // Example: p = 1.05 needs phi > 50 * 0.224 ≈ 11.2.
  return phi > TWEEDIE_LARGE_PHI_FACTOR * std::sqrt(p - 1.0) && p < TWEEDIE_LARGE_PHI_POWER;
}

bool tweedie_quantile_gamma_start(double p, double cv) {
  return p < TWEEDIE_GAMMA_START_POWER && cv > TWEEDIE_GAMMA_START_CV;
}

double tweedie_untilted_log_limit(double p, double mu, double phi) {
  if (!(p > 2.0 && p <= TWEEDIE_UNTILTED_POWER)) return -INFINITY;
  // ln theta with theta = mu^(1-p) / (phi (p - 1)).
  const double lnTheta = (1.0 - p) * ln(mu) - ln(phi) - ln(p - 1.0);
  // The cap keeps the limit no larger than the log of the largest double.
  return std::min(ln(TWEEDIE_UNTILTED_TILT) - lnTheta, LN_DBL_MAX);
}
