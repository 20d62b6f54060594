#include "distributions/tweedie/near_two.h"

#include <cmath>
#include <numbers>

#include "distributions/gamma_dist.h"
#include "distributions/tweedie/density.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/series_below_two.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {

// Half-width of the band around p = 2 where the method density is interpolated in p, and its node count
// (the band of the Chebyshev polynomial in p of near_two_log_density).
constexpr double NEAR_TWO = 1e-3;
constexpr int NEAR_TWO_NODES = 8;

// The method log density at power p != 2 and phiPrime f by the series below
// 2; above 2 by the alternating series where it converges fast (Kanter's
// integral loses digits there as phiPrime grows, 1e-6 at phiPrime = 1e20)
// and by Kanter's integral elsewhere; false on a failure.
bool exact_near_two(const TweedieLaw* d, double p, double f, double* logDensity) {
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

// The method log density at p and phiPrime f: the series below 2 needs a
// number of terms that grows like 1 / sqrt(2 - p) and Kanter's integral loses
// digits like 1 / (p - 2), so within NEAR_TWO of 2 the log method density,
// analytic in p, is the polynomial through its values at the Chebyshev points
// of [centre - NEAR_TWO, centre + NEAR_TWO]: centred at 2 for near_two_log_density.
bool chebyshev_in_power(const TweedieLaw* d, double centre, double p, double f, double* l) {
  // Lagrange form over the nodes centre + NEAR_TWO cos((2k + 1) pi / (2 n)).
  double nodes[NEAR_TWO_NODES], values[NEAR_TWO_NODES];
  for (int k = 0; k < NEAR_TWO_NODES; ++k) {
    nodes[k] = centre + NEAR_TWO * cosine((2 * k + 1) * std::numbers::pi / (2 * NEAR_TWO_NODES));
    if (!exact_near_two(d, nodes[k], f, &values[k])) return false;
  }
  double sum = 0.0;
  for (int k = 0; k < NEAR_TWO_NODES; ++k) {
    double w = values[k];
    for (int i = 0; i < NEAR_TWO_NODES; ++i) {
      if (i != k) w *= (p - nodes[i]) / (nodes[k] - nodes[i]);
    }
    sum += w;
  }
  *l = sum;
  return true;
}

}  // namespace

bool tweedie_near_two_log_density(const TweedieLaw* d, double p, double f, double* l) {
  if (std::fabs(p - 2.0) >= NEAR_TWO) return exact_near_two(d, p, f, l);
  return chebyshev_in_power(d, 2.0, p, f, l);
}

int tweedie_window_log_density(const TweedieLaw* d, double p, double f, double* l) {
  double byLogF, byP;
  if (tweedie_small_dispersion_log_density(p, f, l, &byLogF, &byP)) return 0;
  if (tweedie_is_two(p)) {
    double g;
    if (gamma_log_density(1.0 / f, 1.0 / f, &g) != 0) return 1;
    *l = g - ln(f);
    return 0;
  }
  // Just above 2 and for phiPrime up to 1 the polynomial through points above
  // 2 alone, which Kanter's integral gives at a fraction of the cost of the
  // series below 2 (whose terms grow in number as phiPrime falls). For larger
  // phiPrime the series is cheap, and the points on both sides of 2 keep
  // Kanter's integral away from p = 2, where it loses digits.
  if (p > 2.0 && p < 2.0 + NEAR_TWO && f <= 1.0) return chebyshev_in_power(d, 2.0 + NEAR_TWO, p, f, l) ? 0 : 1;
  return tweedie_near_two_log_density(d, p, f, l) ? 0 : 1;
}
