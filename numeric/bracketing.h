// Two ways of closing in on the point where a function crosses a level.
//
// regula_falsi_illinois: the root of f in a bracket [xNeg, xPos] with
// f(xNeg) <= 0 < f(xPos), by the false position with the Illinois
// modification (the value kept at an end that stays twice in a row is
// halved, so that neither end sticks). It ends after maxSteps, when the
// bracket is narrower than tolerance, on an exact 0 or on a value that is
// not a number, and returns the last point tried (xNeg when fNeg is 0).
//
// log_distance_bisection: the distance d in (0, limit] from a point at
// which a property holds no longer, found by bisection of ln d over the span
// [ln limit - span, ln limit]: above(d) says that the property still holds
// at d (it must hold near the point and stop once, further out). Returns ln
// of the outer end of the final bracket, where the property no longer holds
// (ln limit when it holds all the way).
#pragma once
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/power.h"

template <class F>
double regula_falsi_illinois(double xNeg, double fNeg, double xPos, double fPos, int maxSteps, double tolerance,
                             const F& f) {
  int side = 0;
  double x = fNeg == 0.0 ? xNeg : xPos;
  for (int i = 0; i < maxSteps && fNeg != 0.0 && std::fabs(xNeg - xPos) > tolerance; ++i) {
    x = xPos - fPos * (xNeg - xPos) / (fNeg - fPos);
    const double v = f(x);
    if (!(v == v)) break;
    if (v > 0.0) {
      xPos = x;
      fPos = v;
      if (side == 1) fNeg /= 2.0;
      side = 1;
    } else {
      xNeg = x;
      fNeg = v;
      if (side == -1) fPos /= 2.0;
      side = -1;
    }
    if (v == 0.0) break;
  }
  return x;
}

template <class A>
double log_distance_bisection(double limit, double span, int steps, const A& above) {
  double near = ln(limit) - span, far = ln(limit);
  for (int i = 0; i < steps; ++i) {
    const double mid = (near + far) / 2.0;
    if (above(exp_trap(mid))) {
      near = mid;
    } else {
      far = mid;
    }
  }
  return far;
}
