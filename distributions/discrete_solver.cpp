// The discrete quantile solver's transformed path: bracket search, a finite-logit
// bisection under the log-upper-tail target, then a bisection, a secant on
// transformed position and probability, or a secant on the callback's logits
// that ends in a walk of unit steps.
#include "distributions/discrete_solver.h"

#include <algorithm>
#include <cmath>

#include "host/missing.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

// Every loop of the solver makes at most this many iterations, and one that
// meets its goal in the last of them still fails.
constexpr int DQ_ITERATIONS = 32;
// The convergence walk of the transformed secant starts within the tolerance
// of the target; a walk that needs more unit steps than this has met a flat
// stretch (a clamped probability) and fails instead of running on.
constexpr int DQ_WALK_STEPS = 1024;
constexpr double PROB_CLAMP_HI = 0.999999999;
constexpr double PROB_CLAMP_LO = 1e-15;

double plain_logit(double p) { return std::log(p / (1.0 - p)); }

// Clamps into [lo, hi]; NaN becomes lo, so a point is always admissible.
double clamp_into(double v, double lo, double hi) { return std::fmin(std::fmax(v, lo), hi); }

void clamp_prob(DiscreteQuantileSolver* s) {
  if (s->prob > PROB_CLAMP_HI) {
    s->prob = PROB_CLAMP_HI;
    s->clampState = 1;
  } else if (s->prob < PROB_CLAMP_LO) {
    s->prob = PROB_CLAMP_LO;
    s->clampState = 2;
  } else {
    s->clampState = 0;
  }
  s->logit = plain_logit(s->prob);
}

void derive_logit(DiscreteQuantileSolver* s) {
  switch (s->targetMode) {
    case DQ_TARGET_PROB:
      if (s->logitSupplied == 0) clamp_prob(s);
      break;
    case DQ_TARGET_LOG_UPPER: {
      const double v = *s->probCell;
      s->logit = v == 0 ? -LOGIT_BIG : std::log(-exp_minus_one(v)) - v;
      break;
    }
    case DQ_TARGET_LOG_LOWER: {
      const double v = *s->probCell;
      s->logit = v == 0 ? LOGIT_BIG : v - std::log(-exp_minus_one(v));
      break;
    }
    default:
      break;
  }
}

// The evaluation step: the floor of v within the limits; 1 when the callback fails.
int evaluate(DiscreteQuantileSolver* s, double v) {
  s->result = clamp_into(std::floor(v), s->lowerLimit, s->upperLimit);
  s->x = std::trunc(s->result);
  if (s->probCb(s) != 0) return 1;
  derive_logit(s);
  return 0;
}

int fail_code(DiscreteQuantileSolver* s) {
  s->code = 1;
  return 1;
}

// How far the point lies below the target: positive means go up. Mode 1
// compares logits, mode 0 probabilities.
double shortfall(const DiscreteQuantileSolver* s) {
  return s->targetMode == DQ_TARGET_LOG_UPPER ? s->logitTarget - s->logit : s->target - s->prob;
}

// Brackets the target from start (modes 0 and 1). Returns 0 with a bracket or
// a collapsed one (xLo equal to xHi), 1 on failure.
int bracket_search(DiscreteQuantileSolver* s) {
  s->xHi = s->start;
  if (evaluate(s, s->start) != 0) return 1;
  const double gap = shortfall(s);
  if (std::isnan(gap)) return 1;
  int n = 0;
  bool met = false;
  if (gap > 0) {
    s->probHi = s->prob;
    s->logitHi = s->logit;
    while (!met && n < DQ_ITERATIONS) {
      ++n;
      s->xLo = s->xHi;
      s->probLo = s->prob;
      s->logitLo = s->logit;
      s->xHi = std::fmin(std::ceil(s->xHi * s->grow), s->upperLimit);
      if (evaluate(s, s->xHi) != 0) return 1;
      s->probHi = s->prob;
      s->logitHi = s->logit;
      met = shortfall(s) <= 0;
    }
  } else if (gap < 0) {
    double current = s->start;
    while (!met && n < DQ_ITERATIONS) {
      ++n;
      s->xHi = current;
      s->probHi = s->prob;
      s->logitHi = s->logit;
      s->xLo = std::fmax(std::floor(current * s->shrink), s->lowerLimit);
      if (evaluate(s, s->xLo) != 0) return 1;
      if (s->xLo == s->xHi) return 0;  // the lower limit was reached, or no progress
      s->probLo = s->prob;
      s->logitLo = s->logit;
      met = shortfall(s) >= 0;
      current = s->xLo;
    }
  } else {
    s->probHi = s->prob;
    s->logitHi = s->logit;
    s->x = s->xLo = s->xHi = s->start;
    return 0;
  }
  if (s->targetMode == DQ_TARGET_LOG_UPPER && (s->logitLo <= -LOGIT_BIG || s->logitHi >= LOGIT_BIG)) {
    // An end at probability 0 or 1 has an infinite logit, useless to a secant.
    n = 0;
    auto done = [s] { return s->xHi - s->xLo <= 1 || (s->logitLo > -LOGIT_BIG && s->logitHi < LOGIT_BIG); };
    while (!done() && n < DQ_ITERATIONS) {
      ++n;
      const double mid = std::trunc(0.5 * (s->xLo + s->xHi));
      if (evaluate(s, mid) != 0) return 1;
      if (s->logitTarget > s->logit) {
        s->xLo = mid;
        s->logitLo = s->logit;
      } else if (s->logit > s->logitTarget) {
        s->xHi = mid;
        s->logitHi = s->logit;
      } else if (s->logit == s->logitTarget) {
        s->logitLo = s->logitHi = s->logit;
        s->x = s->xLo = s->xHi = mid;
        return 0;
      } else {
        return 1;  // NaN logit
      }
    }
    if (!done() || n >= DQ_ITERATIONS) return fail_code(s);
    s->code = 0;
    return 0;
  }
  return met && n < DQ_ITERATIONS ? 0 : fail_code(s);
}

int bisect_transformed(DiscreteQuantileSolver* s) {
  int n = 0;
  while (!(s->xHi - s->xLo <= 1) && n < DQ_ITERATIONS) {
    ++n;
    const double mid = std::trunc(0.5 * (s->xLo + s->xHi));
    if (evaluate(s, mid) != 0) return 1;
    if (1e-12 * s->target > std::fabs(s->prob - s->target)) return 0;
    if (s->prob < s->target) {
      s->xLo = mid;
      s->probLo = s->prob;
      s->logitLo = s->logit;
    } else if (s->prob > s->target) {
      s->xHi = mid;
      s->probHi = s->prob;
      s->logitHi = s->logit;
    } else if (s->prob == s->target) {
      s->x = s->xLo = s->xHi = mid;
      s->probLo = s->probHi = s->prob;
      s->logitLo = s->logitHi = s->logit;
      return 0;
    } else {
      return 1;  // NaN probability
    }
  }
  if (!(s->xHi - s->xLo <= 1) || n >= DQ_ITERATIONS) return fail_code(s);
  s->code = 0;
  return 0;
}

void default_position_transforms(DiscreteQuantileSolver* s) {
  if (s->positionTransform == nullptr || s->positionInverse == nullptr) {
    s->positionTransform = dq_loglog;
    s->positionInverse = dq_loglog_inverse;
  }
}

double secant_point(DiscreteQuantileSolver* s, double xa, double ta, double xb, double tb, double tT) {
  const double ya = s->positionTransform(xa, s);
  const double y = ya + (tT - ta) / (tb - ta) * (s->positionTransform(xb, s) - ya);
  return s->positionInverse(y, s);
}

// Finish of the transformed secant at c.
int finish_at(DiscreteQuantileSolver* s, double c, int n) {
  int status = s->code;
  if (n >= DQ_ITERATIONS) status = fail_code(s);
  s->xHi = std::trunc(c) + 1;
  s->xLo = std::trunc(c);
  s->x = s->result = c;
  return status;
}

// Unit steps from c to the first point across the target; 1 when the
// callback fails or the walk finds no crossing within its bound.
int convergence_walk(DiscreteQuantileSolver* s, double c, int n) {
  const double tol = s->relTol * s->target;
  int steps = 0;
  if (s->prob > s->target) {
    while (s->prob > s->target) {
      if (++steps > DQ_WALK_STEPS) return fail_code(s);
      c -= 1;
      if (evaluate(s, c) != 0) return 1;
    }
    if (std::fabs(s->prob - s->target) > tol) c += 1;
  } else if (s->prob < s->target) {
    while (s->prob < s->target) {
      if (++steps > DQ_WALK_STEPS) return fail_code(s);
      c += 1;
      if (evaluate(s, c) != 0) return 1;
    }
    if (std::fabs(s->prob - s->target) > tol) {
      c -= 1;
      if (evaluate(s, c) != 0) return 1;
    }
  }
  s->logitLo = s->logitHi = s->probTransform(s->prob, s);
  s->probLo = s->probHi = s->prob;
  return finish_at(s, c, n);
}

// Secant on the transformed position T(x) against the transformed probability P(prob).
int secant_transformed(DiscreteQuantileSolver* s) {
  if (s->probTransform == nullptr) s->probTransform = dq_logit;
  default_position_transforms(s);
  const DqTransform p = s->probTransform;
  const double tT = p(s->target, s);
  double xa = s->xLo, ta = p(s->probLo, s);
  double xb = s->xHi, tb = p(s->probHi, s);
  for (int n = 0;; ++n) {
    const double xn = secant_point(s, xa, ta, xb, tb, tT);
    xa = xb;
    ta = tb;
    double c = clamp_into(xn, s->xLo, s->xHi);
    if (std::trunc(xa) == std::trunc(c)) {
      // No integer progress: probe the neighbour on the target's side.
      if (tT > ta) {
        c = s->x + 1;
        if (evaluate(s, c) != 0) return 1;
        if (p(s->prob, s) >= tT) return finish_at(s, c, n);
      } else {
        if (evaluate(s, c - 1) != 0) return 1;
        if (p(s->prob, s) - tT < s->relTol * tT) return finish_at(s, c, n);
        c -= 1;
      }
    } else if (evaluate(s, c) != 0) {
      return 1;
    }
    const double tn = p(s->prob, s);
    if (s->relTol * s->target >= std::fabs(s->prob - s->target)) return convergence_walk(s, c, n);
    if (s->prob < s->target) {
      s->probLo = s->prob;
      s->xLo = c;
      s->logitLo = tn;
    } else {
      s->probHi = s->prob;
      s->xHi = c;
      s->logitHi = tn;
    }
    if (s->clampState == 1) {
      s->logitHi = tn;
      s->xHi = std::fmin(s->xHi, s->x);
    } else if (s->clampState == 2) {
      s->xLo = std::fmax(s->xLo, s->x);
      s->logitLo = tn;
    }
    if (s->clampState != 0) {
      // A clamped probability says nothing about the slope: restart from the bracket.
      xa = s->xLo;
      ta = p(s->probLo, s);
      xb = s->xHi;
      tb = p(s->probHi, s);
    } else {
      xb = c;
      tb = tn;
    }
    if (n >= DQ_ITERATIONS) {
      finish_at(s, c, n);
      return 1;
    }
  }
}

// The lower-tail probability of a logit, without overflow for large ones.
double lower_of_logit(double l) {
  if (l > 0) return 1 / (1 + exp_trap(-l));
  const double e = exp_trap(l);
  return e / (1 + e);
}

// Unit steps from floor(result) until the logit crosses the target. A point
// whose probability lies within relTol of the target's counts as reaching it;
// "within" is judged on the smaller tail, since above the median the lower
// tail rounds to 1 and would let any point of a far upper tail pass.
int step_refine(DiscreteQuantileSolver* s) {
  const double lT = s->logitTarget;
  double c = std::floor(s->result);
  const double flip = lT > 0 ? -1.0 : 1.0;
  const double pT = lower_of_logit(flip * lT);
  double l = s->logit;
  bool close = false;
  int n = 0;
  const double margin = std::fabs(1e-12 * lT);
  auto near_target = [&](double logit) { return s->relTol * pT > std::fabs(pT - lower_of_logit(flip * logit)); };
  if (l - lT > margin) {
    while (!(l <= lT) && n < DQ_ITERATIONS) {
      ++n;
      s->xHi = c;
      c -= 1;
      s->logitHi = l;
      if (near_target(l)) close = true;
      if (evaluate(s, c) != 0) return 1;
      s->xLo = c;
      s->logitLo = l = s->logit;
    }
    s->logit = s->logitHi;
    if (!(l <= lT) || n >= DQ_ITERATIONS) return fail_code(s);
    if (close) {
      // The last point above the target is within the tolerance of it and is
      // the answer: the smallest point whose probability reaches the target.
      if (evaluate(s, s->xHi) != 0) return 1;
      s->logitLo = s->logit;
      s->result = s->xHi = s->xLo = s->x;
    }
    return s->code;
  }
  if (lT - l > margin) {
    while (!(l >= lT) && n < DQ_ITERATIONS) {
      ++n;
      s->xLo = c;
      c += 1;
      s->logitLo = l;
      if (near_target(l)) close = true;
      if (evaluate(s, c) != 0) return 1;
      s->xHi = c;
      s->logitHi = l = s->logit;
    }
    if (!(l >= lT) || n >= DQ_ITERATIONS) return fail_code(s);
    if (close) {
      // The last point below the target lies within the tolerance of it.
      c -= 1;
      if (evaluate(s, c) != 0) return 1;
      s->logitHi = s->logit;
      s->result = s->xHi = s->xLo = s->x = c;
    }
    return s->code;
  }
  s->result = s->xHi = s->xLo = c;
  return 0;
}

// Secant on the callback's logits, ending in the unit-step walk.
int secant_logit(DiscreteQuantileSolver* s) {
  default_position_transforms(s);
  const double lT = s->logitTarget;
  const double tol = s->relTol * std::fabs(lT);
  if (tol >= std::fabs(s->logitLo - lT)) {
    s->result = s->xLo;
    return step_refine(s);
  }
  if (tol >= std::fabs(s->logitHi - lT)) {
    s->result = s->xHi;
    return step_refine(s);
  }
  double xa = s->xLo, la = s->logitLo;
  double xb = s->xHi, lb = s->logitHi;
  for (int n = 0;; ++n) {
    const double xn = secant_point(s, xa, la, xb, lb, lT);
    xa = xb;
    la = lb;
    const double c = clamp_into(xn, s->xLo, s->xHi);
    if (std::trunc(xa) == std::trunc(c)) {
      s->result = c;
      return step_refine(s);
    }
    xb = std::floor(c);
    if (evaluate(s, xb) != 0) return 1;
    lb = s->logit;
    if (tol >= std::fabs(lb - lT)) {
      s->result = xb;
      return step_refine(s);
    }
    if (lT > lb) {
      s->xLo = xb;
      s->logitLo = lb;
    } else {
      s->xHi = xb;
      s->logitHi = lb;
    }
    if (n >= DQ_ITERATIONS) {
      s->xHi = std::trunc(xb) + 1;
      s->xLo = std::trunc(xb);
      s->x = s->result = xb;
      return fail_code(s);
    }
  }
}

int solve_transformed(DiscreteQuantileSolver* s) {
  s->relTol = std::max(QS_REL_TOL_FLOOR, s->relTol);
  const bool searching = s->haveBracket == 0;
  if (!(s->lowerLimit <= s->start)) {  // NaN start included
    if (searching && s->targetMode <= DQ_TARGET_LOG_UPPER) s->code = QUANTILE_BAD_INPUT;
    return 1;
  }
  if (s->start > s->upperLimit) {
    s->result = s->upperLimit;
    return QUANTILE_ABOVE_LIMIT;
  }
  if (s->targetMode != DQ_TARGET_PROB && s->probCell == nullptr) return 1;
  if (!searching) {
    s->target = s->prob;
    s->logitTarget = plain_logit(s->prob);
    if (evaluate(s, s->xLo) != 0) return 1;
    s->probLo = s->prob;
    s->logitLo = s->logit;
    if (evaluate(s, s->xHi) != 0) return 1;
    s->probHi = s->prob;
    s->logitHi = s->logit;
  } else {
    if (s->targetMode == DQ_TARGET_LOG_UPPER) {
      // A NaN target compares false everywhere; it is treated as missing.
      if (is_missing(s->prob) || std::isnan(*s->probCell)) {
        s->code = QUANTILE_BAD_INPUT;
        return 1;
      }
      s->target = *s->probCell;
      s->logitTarget = std::log(-exp_minus_one(s->target)) - s->target;
    } else if (s->targetMode == DQ_TARGET_PROB) {
      if (std::isnan(s->prob)) {
        s->code = QUANTILE_BAD_INPUT;
        return 1;
      }
      s->target = s->prob;
      s->logitTarget = plain_logit(s->prob);
    } else {
      return 1;
    }
    if (bracket_search(s) != 0) return 1;
  }
  if (s->xLo == s->xHi) return 0;
  if (s->method == DQ_BISECTION) return bisect_transformed(s);
  if (s->method != DQ_SECANT) return 1;
  if (s->useTransforms == 0) return 1;
  if (s->logitSupplied != 0) return secant_logit(s);
  return secant_transformed(s);
}

}  // namespace

double dq_logit(double p, DiscreteQuantileSolver*) { return plain_logit(p); }

double dq_loglog(double x, DiscreteQuantileSolver* s) {
  return -std::log(-std::log((x + 1 - s->lowerLimit) / s->upperLimit));
}

double dq_loglog_inverse(double y, DiscreteQuantileSolver* s) {
  const double e = -y > 709.782712893384 ? 0.0 : exp_trap(-exp_trap(-y));
  return e * s->upperLimit + (s->lowerLimit - 1);
}

int dq_solve(DiscreteQuantileSolver* s) {
  if (s->transformed != 0) return solve_transformed(s);
  return 1;
}
