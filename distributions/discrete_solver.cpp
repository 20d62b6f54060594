// The discrete quantile solver. Transformed path: bracket search, a
// finite-logit bisection under the log-upper-tail target, then a bisection, a
// secant on transformed position and probability, a secant on the callback's
// logits that ends in a walk of unit steps, or a secant on the logits kept
// inside the bracket. Direct path: a bracket search on probabilities, then an
// integer bisection or a secant on the logit scale.
#include "distributions/discrete_solver.h"

#include <algorithm>
#include <cmath>

#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

// Every loop of the solver makes at most this many iterations, and one that
// meets its goal in the last of them still fails.
constexpr int DQ_ITERATIONS = 32;
// The unit steps that settle a quantile: at most this many, then steps that
// double until the answer is bracketed and a bisection of the bracket, so a
// long flat stretch costs about 2 log2 of its length.
constexpr int DQ_UNIT_STEPS = 32;
constexpr int DQ_SETTLE_EVALUATIONS = DQ_UNIT_STEPS + 2 * 64;
constexpr double PROB_CLAMP_HI = 0.999999999;
constexpr double PROB_CLAMP_LO = 1e-15;

double plain_logit(double p) { return ln(p / (1.0 - p)); }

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
      s->logit = v == 0 ? -LOGIT_BIG : ln(-exp_minus_one(v)) - v;
      break;
    }
    case DQ_TARGET_LOG_LOWER: {
      const double v = *s->probCell;
      s->logit = v == 0 ? LOGIT_BIG : v - ln(-exp_minus_one(v));
      break;
    }
    default:
      break;
  }
}

// The evaluation step: the floor of v within the limits; 1 when the callback
// fails. raw receives the callback's probability before any clamp.
int evaluate_raw(DiscreteQuantileSolver* s, double v, double* raw) {
  s->result = clamp_into(std::floor(v), s->lowerLimit, s->upperLimit);
  s->x = std::trunc(s->result);
  if (s->probCb(s) != 0) return 1;
  *raw = s->prob;
  derive_logit(s);
  return 0;
}

int evaluate(DiscreteQuantileSolver* s, double v) {
  double raw;
  return evaluate_raw(s, v, &raw);
}

// The evaluation step of the direct path: the point truncated, not floored;
// prob is always clamped and the logit taken from it, whatever the target
// mode. A point outside the limits (a given bracket) is brought inside.
int evaluate_direct(DiscreteQuantileSolver* s, double v) {
  s->result = clamp_into(v, s->lowerLimit, s->upperLimit);
  s->x = std::trunc(s->result);
  if (s->probCb(s) != 0) return 1;
  clamp_prob(s);
  return 0;
}

int fail_code(DiscreteQuantileSolver* s) {
  s->code = 1;
  return 1;
}

// How far the point lies below the target: positive means go up. Mode 1 of
// the transformed path compares logits; mode 0 compares the callback's
// probability (raw, unclamped, so that targets beyond the clamps are
// bracketed), the direct path its clamped probability.
double shortfall(const DiscreteQuantileSolver* s, double raw) {
  if (s->transformed == 0) return s->target - s->prob;
  return s->targetMode == DQ_TARGET_LOG_UPPER ? s->logitTarget - s->logit : s->target - raw;
}

using Evaluate = int (*)(DiscreteQuantileSolver*, double);
using EvaluateRaw = int (*)(DiscreteQuantileSolver*, double, double*);

int evaluate_direct_raw(DiscreteQuantileSolver* s, double v, double* raw) {
  const int status = evaluate_direct(s, v);
  *raw = s->prob;
  return status;
}

// Outcomes of the grow-or-shrink steps of a bracket search.
constexpr int BRACKET_MET = 0;        // xLo and xHi hold the target between them
constexpr int BRACKET_SETTLED = 1;    // collapsed at a limit, or the start is on the target
constexpr int BRACKET_EXHAUSTED = 2;  // the iterations ran out
constexpr int BRACKET_FAILED = 3;     // the callback failed or the comparison was NaN

// Grows the bracket from start by grow, or shrinks it by shrink, until it
// holds the target; eval is the path's evaluation step.
int bracket_steps(DiscreteQuantileSolver* s, EvaluateRaw eval) {
  double raw = 0;
  s->xHi = s->start;
  if (eval(s, s->start, &raw) != 0) return BRACKET_FAILED;
  const double gap = shortfall(s, raw);
  if (std::isnan(gap)) return BRACKET_FAILED;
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
      if (eval(s, s->xHi, &raw) != 0) return BRACKET_FAILED;
      s->probHi = s->prob;
      s->logitHi = s->logit;
      met = shortfall(s, raw) <= 0;
    }
  } else if (gap < 0) {
    double current = s->start;
    while (!met && n < DQ_ITERATIONS) {
      ++n;
      s->xHi = current;
      s->probHi = s->prob;
      s->logitHi = s->logit;
      s->xLo = std::fmax(std::floor(current * s->shrink), s->lowerLimit);
      if (eval(s, s->xLo, &raw) != 0) return BRACKET_FAILED;
      if (s->xLo == s->xHi) return BRACKET_SETTLED;  // the lower limit was reached, or no progress
      s->probLo = s->prob;
      s->logitLo = s->logit;
      met = shortfall(s, raw) >= 0;
      current = s->xLo;
    }
  } else {
    s->probHi = s->prob;
    s->logitHi = s->logit;
    s->x = s->xLo = s->xHi = s->start;
    return BRACKET_SETTLED;
  }
  return met && n < DQ_ITERATIONS ? BRACKET_MET : BRACKET_EXHAUSTED;
}

// Brackets the target from start (modes 0 and 1). Returns 0 with a bracket or
// a collapsed one (xLo equal to xHi), 1 on failure.
int bracket_search(DiscreteQuantileSolver* s) {
  const int steps = bracket_steps(s, evaluate_raw);
  if (steps == BRACKET_FAILED) return 1;
  if (steps == BRACKET_SETTLED) return 0;
  if (s->targetMode == DQ_TARGET_LOG_UPPER && (s->logitLo <= -LOGIT_BIG || s->logitHi >= LOGIT_BIG)) {
    // An end at probability 0 or 1 has an infinite logit, useless to a secant.
    int n = 0;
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
  return steps == BRACKET_MET ? 0 : fail_code(s);
}

// Evaluates both ends of a bracket the caller gave.
int evaluate_bracket(DiscreteQuantileSolver* s, Evaluate eval) {
  if (eval(s, s->xLo) != 0) return 1;
  s->probLo = s->prob;
  s->logitLo = s->logit;
  if (eval(s, s->xHi) != 0) return 1;
  s->probHi = s->prob;
  s->logitHi = s->logit;
  return 0;
}

// Where an evaluated point at v took the bracket.
constexpr int END_MOVED = 0;  // xLo (prob below the target) or xHi (above) is now v
constexpr int END_HIT = 1;    // prob equals the target: every bracket field is v
constexpr int END_NAN = 2;    // a NaN probability, which no comparison places

int move_end(DiscreteQuantileSolver* s, double v) {
  if (s->prob < s->target) {
    s->xLo = v;
    s->probLo = s->prob;
    s->logitLo = s->logit;
  } else if (s->prob > s->target) {
    s->xHi = v;
    s->probHi = s->prob;
    s->logitHi = s->logit;
  } else if (s->prob == s->target) {
    s->x = s->xLo = s->xHi = v;
    s->probLo = s->probHi = s->prob;
    s->logitLo = s->logitHi = s->logit;
    return END_HIT;
  } else {
    return END_NAN;
  }
  return END_MOVED;
}

// Bisection on whole midpoints until the ends are neighbours; the answer is
// xHi. An exact hit ends it with code untouched; nearStop also ends it, with
// the point in x, once a probability lies within 1e-12 of the target.
int bisect(DiscreteQuantileSolver* s, Evaluate eval, bool nearStop) {
  int n = 0;
  while (!(s->xHi - s->xLo <= 1) && n < DQ_ITERATIONS) {
    ++n;
    const double mid = std::trunc(0.5 * (s->xLo + s->xHi));
    if (eval(s, mid) != 0) return 1;
    if (nearStop && 1e-12 * s->target > std::fabs(s->prob - s->target)) return 0;
    const int moved = move_end(s, mid);
    if (moved == END_HIT) return 0;
    if (moved == END_NAN) return 1;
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

// Finish of the transformed secant at c when its iterations run out.
void finish_at(DiscreteQuantileSolver* s, double c) {
  s->xHi = std::trunc(c) + 1;
  s->xLo = std::trunc(c);
  s->x = s->result = c;
}

// Verdicts of an evaluated point on the target.
constexpr int REACH_NO = 0;
constexpr int REACH_YES = 1;
constexpr int REACH_NAN = 2;

// Whether the point just evaluated reaches the target: by its probability as
// the callback gave it (before any clamp, which would make targets beyond the
// clamps unreachable or always reached) in the transformed secant, by its
// logit in the logit secant.
using Reaches = int (*)(const DiscreteQuantileSolver*, double raw);

int prob_reaches(const DiscreteQuantileSolver* s, double raw) {
  if (std::isnan(raw)) return REACH_NAN;
  return raw >= s->target ? REACH_YES : REACH_NO;
}

int logit_reaches(const DiscreteQuantileSolver* s, double) {
  if (std::isnan(s->logit)) return REACH_NAN;
  return s->logit >= s->logitTarget ? REACH_YES : REACH_NO;
}

// Settles the quantile exactly: the smallest admissible point that reaches
// the target, searched from the point evaluated last (raw is its probability
// before any clamp). Unit steps first, since a secant leaves that point next
// to the answer; past DQ_UNIT_STEPS of them, steps that double until the far
// side is found, then a bisection. below, unless NaN, is a point known not to
// reach the target. The answer goes into x, xHi and (within the limits)
// result, the point below it into xLo, with the probabilities and logits of
// those that were evaluated. Returns the code field; 1 with code = 1 when no
// admissible point reaches the target; 1 when the callback fails.
int settle(DiscreteQuantileSolver* s, double raw, Reaches reaches, double below) {
  // Points beyond the limits count as not reaching (below) and reaching (above).
  double lo = std::floor(s->lowerLimit) - 1, hi = std::floor(s->upperLimit) + 1;
  bool loFound = false, hiFound = false;
  auto note = [&](double m, int verdict) {
    if (verdict == REACH_YES) {
      hi = m;
      hiFound = true;
      s->probHi = s->prob;
      s->logitHi = s->logit;
    } else {
      lo = m;
      loFound = true;
      s->probLo = s->prob;
      s->logitLo = s->logit;
    }
  };
  const int first = reaches(s, raw);
  if (first == REACH_NAN) return 1;
  note(s->x, first);
  if (below > lo && below < hi) {
    lo = below;
    loFound = true;
  }
  double step = 1;
  for (int n = 0; hi - lo > 1; ++n) {
    if (n >= DQ_SETTLE_EVALUATIONS) return fail_code(s);
    const double mid = std::floor(0.5 * (lo + hi));
    const double m = !loFound ? std::fmax(hi - step, mid) : !hiFound ? std::fmin(lo + step, mid) : mid;
    if (n >= DQ_UNIT_STEPS) step *= 2;
    if (evaluate_raw(s, m, &raw) != 0) return 1;
    const int verdict = reaches(s, raw);
    if (verdict == REACH_NAN) return 1;
    note(m, verdict);
  }
  if (!hiFound) return fail_code(s);
  s->x = s->xHi = hi;
  s->xLo = lo;
  s->result = clamp_into(hi, s->lowerLimit, s->upperLimit);
  return s->code;
}

// The transformed secant's settle, on probabilities. An infinite target
// passes the secant's test of nearness (inf >= inf) and no probability
// crosses it: that fails at once.
int settle_prob(DiscreteQuantileSolver* s, double raw, double below) {
  if (!std::isfinite(s->target)) return fail_code(s);
  return settle(s, raw, prob_reaches, below);
}

// Secant on the transformed position T(x) against the transformed
// probability P(prob), to the neighbourhood of the answer, which settle then
// decides exactly.
int secant_transformed(DiscreteQuantileSolver* s) {
  if (s->probTransform == nullptr) s->probTransform = dq_logit;
  default_position_transforms(s);
  const DqTransform p = s->probTransform;
  const double tT = p(s->target, s);
  double xa = s->xLo, ta = p(s->probLo, s);
  double xb = s->xHi, tb = p(s->probHi, s);
  // The raw probability of the point evaluated last, once the secant has evaluated one.
  double raw = NAN;
  for (int n = 0;; ++n) {
    if (ta == tb) {
      // No slope: a flat stretch, or probabilities clamped alike (a target
      // beyond the clamps). Settle from the point evaluated last.
      if (std::isnan(raw) && evaluate_raw(s, s->xHi, &raw) != 0) return 1;
      return settle_prob(s, raw, NAN);
    }
    const double xn = secant_point(s, xa, ta, xb, tb, tT);
    xa = xb;
    ta = tb;
    double c = clamp_into(xn, s->xLo, s->xHi);
    if (std::trunc(xa) == std::trunc(c)) {
      // No integer progress: the answer is at hand. Probe the neighbour on
      // the target's side and settle from there.
      double below = NAN;
      if (tT > ta) {
        if (prob_reaches(s, raw) == REACH_NO) below = s->x;
        c = s->x + 1;
      } else {
        c -= 1;
      }
      if (evaluate_raw(s, c, &raw) != 0) return 1;
      return settle_prob(s, raw, below);
    }
    if (evaluate_raw(s, c, &raw) != 0) return 1;
    const double tn = p(s->prob, s);
    if (s->relTol * s->target >= std::fabs(s->prob - s->target)) return settle_prob(s, raw, NAN);
    if (raw < s->target) {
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
      finish_at(s, c);
      return fail_code(s);
    }
  }
}

// The unit-step walk that ends the logit secant: the quantile settled from
// floor(result), evaluated again unless it is the point evaluated last (a
// shortcut may have chosen the bracket end that was not).
int step_refine(DiscreteQuantileSolver* s) {
  const double c = std::floor(s->result);
  if (std::trunc(clamp_into(c, s->lowerLimit, s->upperLimit)) != s->x && evaluate(s, c) != 0) return 1;
  return settle(s, 0.0, logit_reaches, NAN);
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

// The bracket search of the direct path, on probabilities.
int dq_bracket(DiscreteQuantileSolver* s) {
  if (is_missing(s->prob) || std::isnan(s->prob)) {
    s->code = QUANTILE_BAD_INPUT;
    return QUANTILE_BAD_INPUT;
  }
  s->target = s->prob;
  s->logitTarget = plain_logit(s->prob);
  const int steps = bracket_steps(s, evaluate_direct_raw);
  if (steps == BRACKET_FAILED) return 1;
  if (steps == BRACKET_EXHAUSTED) return fail_code(s);
  return 0;
}

// The direct bisection starts from the whole numbers around the bracket.
int bisect_direct(DiscreteQuantileSolver* s) {
  s->xHi = std::ceil(s->xHi);
  s->xLo = std::floor(s->xLo);
  return bisect(s, evaluate_direct, false);
}

// Finish of the direct secant at result: the answer lies between trunc(result)
// and the next integer. A finish in the last iteration still fails.
int finish_direct(DiscreteQuantileSolver* s, int r) {
  if (r >= DQ_ITERATIONS) return fail_code(s);
  s->code = 0;
  s->xHi = std::trunc(s->result) + 1;
  s->xLo = std::trunc(s->result);
  return 0;
}

// Secant on the logit scale through the two most recent points, unclamped by
// the bracket; it also serves as the polish after the bracketed secant.
int secant_direct(DiscreteQuantileSolver* s) {
  const double lT = s->logitTarget;
  const double tol = s->relTol * std::fabs(lT);
  double xp = s->xLo, lp = s->logitLo;  // previous point
  double xc = s->xHi, lc = s->logitHi;  // current point
  for (int r = 0;; ++r) {
    if (lc == lp) {
      // Equal logits give no slope. At a clamped probability the secant goes
      // on through the bracket end on the other side.
      if (s->prob == PROB_CLAMP_HI) {
        xp = s->xLo;
        lp = s->logitLo;
      } else if (s->prob == PROB_CLAMP_LO) {
        xp = s->xHi;
        lp = s->logitHi;
      } else if (tol > std::fabs(s->logit - lT)) {
        s->code = 0;
        return 0;
      } else {
        return fail_code(s);
      }
    }
    // The stall test compares with the signed target: a negative target
    // logit never stalls.
    if (s->relTol * lT > std::fabs(lc - lp)) {
      s->result = xc;
      return finish_direct(s, r);
    }
    const double step = (xc - xp) * (lT - lp) / (lc - lp);
    const double next = clamp_into(xp + step, s->lowerLimit, s->upperLimit);
    s->result = next;
    xp = xc;
    lp = lc;
    if (s->relTol * next > std::fabs(step)) return finish_direct(s, r);
    if (evaluate_direct(s, next) != 0) return 1;
    const int moved = move_end(s, next);
    if (moved == END_HIT) return 0;
    if (moved == END_NAN) return 1;
    xc = next;
    lc = s->logit;
    if (tol > std::fabs(s->logit - lT)) return finish_direct(s, r);
    if (r >= DQ_ITERATIONS) return fail_code(s);
  }
}

// The transformed path's secant without transforms: steps on the logit scale
// kept inside the bracket, a bisection once two logits agree, and the direct
// secant as an optional polish.
int dq_secant_bracketed(DiscreteQuantileSolver* s) {
  const double lT = s->logitTarget;
  double xa = s->xLo, la = s->logitLo;
  double xb = s->xHi, lb = s->logitHi;
  for (int n = 0; la != lb; ++n) {
    const double xn = xa + (lT - la) / (lb - la) * (xb - xa);
    if (evaluate(s, clamp_into(xn, s->xLo, s->xHi)) != 0) return 1;
    if (1e-12 * s->target > std::fabs(s->prob - s->target)) return 0;
    // The end about to be replaced may already lie at this point.
    const bool stuck = (s->prob < s->target ? s->xLo : s->xHi) == s->x;
    const int moved = move_end(s, s->x);
    if (moved == END_HIT) return 0;
    if (moved == END_NAN) return 1;
    xa = xb;
    la = lb;
    xb = s->x;
    lb = s->logit;
    if (stuck || n >= DQ_ITERATIONS) {
      if (n >= DQ_ITERATIONS) return fail_code(s);
      if (s->polish != 0) return secant_direct(s);
      const double at = std::trunc(s->x);
      s->xHi = at + 1;
      s->xLo = at;
      return s->code;
    }
  }
  // Two equal logits: no secant through them.
  if (s->xHi - s->xLo <= 1 && s->probLo < s->target && s->target <= s->probHi) {
    if (s->polish != 0) return secant_direct(s);
    return evaluate(s, s->xHi);
  }
  const int status = bisect_direct(s);
  if (status != 0) return status;
  return s->polish != 0 ? secant_direct(s) : 0;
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
    if (evaluate_bracket(s, evaluate) != 0) return 1;
  } else {
    if (s->targetMode == DQ_TARGET_LOG_UPPER) {
      // A NaN target compares false everywhere; it is treated as missing.
      if (is_missing(s->prob) || std::isnan(*s->probCell)) {
        s->code = QUANTILE_BAD_INPUT;
        return 1;
      }
      s->target = *s->probCell;
      s->logitTarget = ln(-exp_minus_one(s->target)) - s->target;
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
  if (s->method == DQ_BISECTION) return bisect(s, evaluate, true);
  if (s->method != DQ_SECANT) return 1;
  if (s->useTransforms == 0) return dq_secant_bracketed(s);
  if (s->logitSupplied != 0) return secant_logit(s);
  return secant_transformed(s);
}

int solve_direct(DiscreteQuantileSolver* s) {
  s->relTol = std::max(QS_REL_TOL_FLOOR, s->relTol);
  if (!(s->lowerLimit <= s->start)) return 1;  // NaN start included
  if (s->start > s->upperLimit) {
    s->result = s->upperLimit;
    return QUANTILE_ABOVE_LIMIT;
  }
  if (s->haveBracket == 0) {
    if (dq_bracket(s) != 0) return 1;
  } else {
    s->target = s->prob;
    s->logitTarget = plain_logit(s->prob);
    if (evaluate_bracket(s, evaluate_direct) != 0) return 1;
  }
  if (s->xLo == s->xHi) return 0;
  if (s->method == DQ_BISECTION) return bisect_direct(s);
  if (s->method == DQ_SECANT) return secant_direct(s);
  return 1;
}

}  // namespace

double dq_logit(double p, DiscreteQuantileSolver*) { return plain_logit(p); }

double dq_loglog(double x, DiscreteQuantileSolver* s) {
  // At x = upperLimit - 1 + lowerLimit the ratio is 1 and above it more: the
  // map would be infinite and then NaN at the top of the range. The largest
  // double below 1 keeps it finite (about 36.7) there.
  const double u = std::fmin((x + 1 - s->lowerLimit) / s->upperLimit, 0x1.fffffffffffffp-1);
  return -ln(-ln(u));
}

double dq_loglog_inverse(double y, DiscreteQuantileSolver* s) {
  const double e = -y > LN_DBL_MAX ? 0.0 : exp_trap(-exp_trap(-y));
  return e * s->upperLimit + (s->lowerLimit - 1);
}

int dq_solve(DiscreteQuantileSolver* s) {
  if (s->transformed != 0) return solve_transformed(s);
  return solve_direct(s);
}
