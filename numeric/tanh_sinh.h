// The double-exponential (tanh-sinh) rule on its tabulated nodes
// (numeric/tanh_sinh_nodes.h: t in [-3.2, 3.2], steps 1 down to 1/512), for
// integrands given by their logarithm: the integral of e^f over an interval
// of the given width. point(fromLo, fromHi) makes the argument at those
// distances from the interval's two ends (whichever is the smaller is exact,
// so that points crowding an end keep their digits); *calls counts the
// integrand's evaluations.
//
// Each level halves the step. The rule stops from the fourth level on, when
// the change from the level before is at most `converged` of the value (the
// change is about the coarser level's error, and the finer level's about its
// square) and the change before that at most `levelsApart` of it (a small
// change right after a large one is two coarse levels' errors agreeing by
// chance).
#pragma once
#include <cmath>
#include <cstdint>
#include "numeric/constants.h"
#include "numeric/power.h"
#include "numeric/tanh_sinh_nodes.h"

template <class P, class F>
double tanh_sinh_exp_integral(double width, const P& point, const F& f, double converged, double levelsApart,
                              int* calls) {
  if (!(width > 0.0)) return 0.0;
  // The point at t (plus) or -t, the weight (pi/4) (e^t + e^-t) / cosh(z)^2.
  auto node = [&](const TanhSinhNode& n, bool plus) {
    ++*calls;
    const double lo = plus ? n.fromLo : n.fromHi, hi = plus ? n.fromHi : n.fromLo;
    return exp_trap(f(point(width / lo, width / hi))) * (PI / 4.0) * n.sum / n.coshSq;
  };
  double sum = node(TANH_SINH_CENTRE, true);
  auto add_level = [&](int32_t level) {
    for (int32_t i = TANH_SINH_LEVEL_START[level]; i < TANH_SINH_LEVEL_START[level + 1]; ++i)
      sum += node(TANH_SINH_NODES[i], true) + node(TANH_SINH_NODES[i], false);
  };
  double h = 1.0;
  add_level(0);
  double integral = h * sum, lastChange = INFINITY;
  for (int32_t level = 1; level < TANH_SINH_LEVELS; ++level) {
    h /= 2.0;
    add_level(level);
    const double next = h * sum, change = std::fabs(next - integral);
    const bool done = level >= 3 && change <= converged * next && lastChange <= levelsApart * next;
    integral = next;
    lastChange = change;
    if (done) break;
  }
  return integral * width / 2.0;
}
