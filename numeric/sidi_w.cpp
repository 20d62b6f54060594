/*
 * Builds Sidi's W estimate one interval at a time. sidi_w_start returns a zeroed record with the
 * origin set. Each sidi_w_add adds u to the running total, places M and N for the new interval at
 * index i, and then folds difference quotients back down to index 0 in place, so that m[0] / n[0]
 * is the new estimate.
 */
#include "numeric/sidi_w.h"

#include <algorithm>
#include <cmath>

namespace {

// The quotients of the tables stay below DBL_MAX_VALUE / 2000.
constexpr double W_LIMIT = 8.988465674311578e305;

}  // namespace

SidiW sidi_w_start(double origin) {
  SidiW w{};
  w.origin = origin;
  return w;
}

bool sidi_w_add(SidiW* w, double x, double u, double* estimate) {
  const int32_t i = w->count;
  if (i >= SidiW::CAPACITY) return false;
  double* m = w->m;
  double* n = w->n;
  double* tau = w->tau;
  tau[i] = 1.0 / (x - w->origin);
  w->total += u;
  m[i] = w->total / u;
  n[i] = 1.0 / u;
  // count grows before the fold, so a refusal inside the loop leaves partly updated tables
  // counted.
  ++w->count;
  for (int32_t j = i - 1; j >= 0; --j) {
    const double dt = tau[j] - tau[i];
    // A difference quotient that would overflow ends the transformation.
    const double limit = std::min(std::fabs(dt), 0.99) * W_LIMIT;
    if (0.1 * std::max(std::fabs(m[j]), std::fabs(m[j + 1])) > limit ||
        0.1 * std::max(std::fabs(n[j]), std::fabs(n[j + 1])) > limit)
      return false;
    m[j] = (m[j] - m[j + 1]) / dt;
    n[j] = (n[j] - n[j + 1]) / dt;
  }
  *estimate = m[0] / n[0];
  return true;
}
