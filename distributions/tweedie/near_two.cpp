#include "distributions/tweedie/near_two.h"

#include <cmath>

#include "distributions/gamma_dist.h"
#include "distributions/tweedie/density.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/series_below_two.h"
#include "numeric/elementary.h"

namespace {

// Where the router interpolates (within TWEEDIE_NEAR_TWO_BAND of 2: below
// 2, and above it where the node above 2 takes the alternating series) the
// method density is the polynomial in p through its values at the nodes
// 2 + NEAR_TWO_NODES[k] TWEEDIE_NEAR_TWO_BAND: above 2 the exact evaluation
// there (the series or Kanter's integral), at 2 the gamma law, below 2 the
// series. ln(y a) is analytic in p there, its Taylor coefficients of order
// k at most about ln phiPrime, so the cubic through these nodes is off by
// at most some 1e-15 ln phiPrime within the band.
constexpr int NEAR_TWO_COUNT = 4;
constexpr double NEAR_TWO_NODES[NEAR_TWO_COUNT] = {1.0, 0.0, -0.5, -1.0};

// The method log density at power p and phiPrime f: the gamma law at p = 2,
// the series below 2; above 2 the alternating series where it converges fast
// (Kanter's integral loses digits there as phiPrime grows, 1e-6 at phiPrime
// = 1e20) and Kanter's integral elsewhere; false on a failure.
bool exact_near_two(const TweedieLaw* d, double p, double f, double* logDensity) {
  if (tweedie_is_two(p)) {
    double g;
    if (gamma_log_density(1.0 / f, 1.0 / f, &g) != 0) return false;
    *logDensity = g - ln(f);
    return true;
  }
  TweediePoint c = tweedie_method_point(*d, p, f);
  int status;
  switch (tweedie_exact_route(p, f)) {
    case TweedieRoute::SERIES_BELOW_TWO:
      status = tweedie_series_low(&c);
      break;
    case TweedieRoute::ALTERNATING_SERIES:
      status = tweedie_alternating_series_density(&c);
      break;
    default:
      status = tweedie_kanter_density(&c);
      break;
  }
  *logDensity = c.methodLogDensity;
  return status == 0;
}

// The polynomial in p through the values at the nodes, in Lagrange's form.
bool polynomial_in_power(const TweedieLaw* d, double p, double f, double* l) {
  double nodes[NEAR_TWO_COUNT], values[NEAR_TWO_COUNT];
  for (int k = 0; k < NEAR_TWO_COUNT; ++k) {
    nodes[k] = 2.0 + NEAR_TWO_NODES[k] * TWEEDIE_NEAR_TWO_BAND;
    if (!exact_near_two(d, nodes[k], f, &values[k])) return false;
  }
  double sum = 0.0;
  for (int k = 0; k < NEAR_TWO_COUNT; ++k) {
    double w = values[k];
    for (int i = 0; i < NEAR_TWO_COUNT; ++i) {
      if (i != k) w *= (p - nodes[i]) / (nodes[k] - nodes[i]);
    }
    sum += w;
  }
  *l = sum;
  return true;
}

}  // namespace

bool tweedie_near_two_log_density(const TweedieLaw* d, double p, double f, double* l) {
  return tweedie_near_two_interpolates(p, f) ? polynomial_in_power(d, p, f, l) : exact_near_two(d, p, f, l);
}

int tweedie_window_log_density(const TweedieLaw* d, double p, double f, double* l) {
  double byLogF, byP;
  if (tweedie_small_dispersion_log_density(p, f, l, &byLogF, &byP)) return 0;
  return tweedie_near_two_log_density(d, p, f, l) ? 0 : 1;
}
