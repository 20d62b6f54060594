/*
 * Derives a record's phiPrime, alpha and zeroProb, then picks its density method by y, p, phiPrime
 * and the options. The choice is an ordered chain: the first test that matches decides.
 */
#include "distributions/tweedie/method_choice.h"

#include <cmath>

#include "distributions/tweedie/tables.h"
#include "numeric/power.h"

// For p >= 2, zeroProb is left unchanged.
void tweedie_prepare(TweedieDist* d) {
  const double p = d->power;
  d->phiPrime = d->y != 0.0 ? d->phi / pow_trap(d->y, 2.0 - p) : d->phi;
  d->alpha = (2.0 - p) / (1.0 - p);
  if (p < 2.0) d->zeroProb = exp_trap(-1.0 / ((2.0 - p) * d->phiPrime));
}

namespace {

// The first region whose p interval holds p decides.
bool in_table_region(double p, double f) {
  // Regions are scanned in order, so overlapping intervals resolve to the earliest.
  for (const TweedieTableRegion& r : TWEEDIE_TABLE_REGIONS) {
    if (p >= r.pLow && p < r.pHigh) return f <= r.phiMax;
  }
  return false;
}

}  // namespace

uint32_t tweedie_choose_method(const TweedieDist* d) {
  const double p = d->power;
  const double f = d->phiPrime;
  const double w = d->p2Window != 0.0 ? d->p2Window : TWEEDIE_P2_WINDOW;
  // y = 0 takes the zero method before any test on p.
  if (d->y == 0.0) return TWEEDIE_METHOD_ZERO;
  if (std::fabs(p - 2.0) < 1.110223024625157e-15) return TWEEDIE_METHOD_GAMMA;
  // The tables are tried before the window and series tests.
  if (!d->noTable) {
    if (in_table_region(p, f)) return TWEEDIE_METHOD_TABLE;
    if (p >= 1.9 && p <= 2.1 && f >= 0.9) return TWEEDIE_METHOD_TABLE;  // the near-p=2 table
  }
  // The two constants are the doubles next to 2, above and below.
  if (p <= 2.0000000000000004 - w) return TWEEDIE_METHOD_SERIES_LOW;
  if (p < w + 1.9999999999999998) return TWEEDIE_METHOD_P2_WINDOW;
  // Above the window, a large phiPrime takes the series: at p = 2.5 that means f above 0.14 / 0.5
  // = 0.28.
  if (p > 2.0 && f > 0.14 / (p - 2.0)) return TWEEDIE_METHOD_SERIES_HIGH;
  return TWEEDIE_METHOD_FOURIER;
}
