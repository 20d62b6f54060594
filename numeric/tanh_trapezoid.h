// The trapezoid rule after the substitution u = L tanh(tau), for the
// integral over [0, L] of e^f with f even in u, its peak f(0) = 0 at u = 0,
// and falling beyond. In tau the integrand falls faster than exponentially
// towards u = L, so the rule on the nodes k h (half weight at 0) converges
// geometrically in 1 / h, limited by the strip of analyticity around the
// real line. Each level halves h and adds the midpoints, each sum running
// outward until a term falls below 1e-17 of it or `nodes` terms (the
// nodes' e^(2 tau) - 1 by the product of the steps' factors, taken afresh
// every TANH_TRAPEZOID_FRESH nodes, so that their rounding stays within
// some 16 ulps); a change
// below `converged` of the value between two levels ends the rule (it is
// about the coarser level's error, which bounds the finer one's). The first
// step is `first` (the peak's width: tau and u agree near 0), at most
// maxStep. f takes (u, c) with c = L - u, each exact where it is small;
// *calls counts its evaluations; *settled (when given) says whether the
// last change met `converged` within the levels.
//
// The peak need not lie at 0: for an f with its peak inside (0, L), f(0) =
// 0 below it, the same rule serves with `first` the peak's width in tau
// there, and its cost grows with the number of such widths from 0 to the
// peak.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/log_gamma.h"
#include "numeric/power.h"

inline constexpr int32_t TANH_TRAPEZOID_FRESH = 16;

template <class F>
double tanh_trapezoid_exp_integral(double length, double first, const F& f, double converged, int levels,
                                   int32_t nodes, double maxStep, int* calls, bool* settled = nullptr) {
  const double L = length;
  auto outward = [&](double from, double step, double total) {
    double sum = 0.0;
    // e = e^(2 tau) - 1 at tau = from + i step: 1 + e grows by the factor 1 + d each node.
    const double d = exp_minus_one(2.0 * step);
    double e = 0.0;
    for (int32_t i = 0; i < nodes; ++i) {
      e = i % TANH_TRAPEZOID_FRESH == 0 ? exp_minus_one(2.0 * (from + i * step)) : e + d + e * d;
      const double r = 1.0 / (e + 2.0);
      const double c = 2.0 * L * r;
      if (!(c > 0.0)) break;
      ++*calls;
      // du = L (1 - tanh^2) dtau = c (2 L - c) / L dtau
      const double v = exp_trap(f(L * e * r, c)) * c * (2.0 * L - c) / L;
      sum += v;
      if (v <= 1e-17 * (total + sum)) break;
    }
    return sum;
  };
  double h = std::min(first, maxStep);
  double sum = L / 2.0 + outward(h, h, L / 2.0);  // the node at 0, f(0) = 0
  double integral = h * sum;
  if (settled != nullptr) *settled = false;
  for (int level = 0; level < levels; ++level) {
    sum += outward(h / 2.0, h, sum);
    h /= 2.0;
    const double next = h * sum;
    const bool done = std::fabs(next - integral) <= converged * next;
    integral = next;
    if (done) {
      if (settled != nullptr) *settled = true;
      break;
    }
  }
  return integral;
}
