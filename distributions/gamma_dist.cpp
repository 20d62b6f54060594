#include "distributions/gamma_dist.h"

#include <cmath>

#include "host/missing.h"
#include "numeric/log_gamma.h"

namespace {

constexpr double LN_SQRT_2PI = 0.9189385332046728;

// ln of the gamma(s) density at x > 0. Near the mode of a large shape the
// Stirling form keeps ln Gamma(s) from cancelling against (s - 1) ln x - x;
// ln(x/s) is taken as ln(1 + (x - s)/s), where x - s is exact.
double log_density(double x, double s) {
  if (s < 10.0 || std::fabs(x / s - 1.0) > 0.3)
    return (s - 1.0) * std::log(x) - x - log_gamma(s);
  return (s - 1.0) * log_one_plus((x - s) / s) - 0.5 * std::log(s) + (s - x) - LN_SQRT_2PI -
         stirling_remainder(s);
}

}  // namespace

int gamma_log_density(double x, double a, double* out) {
  // NaN and infinite inputs fail with the negative ones.
  if (!(x >= 0.0 && x < INFINITY) || !(a > 0.0 && a < INFINITY)) return 1;
  if (x == 0.0) {
    *out = a == 1.0 ? 0.0 : MISSING_VALUE;
    return 0;
  }
  *out = log_density(x, a);
  return 0;
}
