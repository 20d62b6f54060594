// Bracket by repeated multiplication of the start, then secant steps on the
// logit scale, linear in x or in ln x, optionally guarded by the midpoint.
#include "distributions/quantile_search.h"

#include <algorithm>
#include <cmath>

#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

constexpr int BRACKET_STEPS = 70;
constexpr int SECANT_STEPS = 71;
constexpr int SAFEGUARD_MOVES = 10;
constexpr double GEOMETRIC_STEP_CAP = 5.0;

// Outcome of one evaluation step.
enum Eval { EVAL_GO_ON, EVAL_FAILED, EVAL_MET };

// The logit of the lower-tail probability for a value on the target's scale;
// ln(1 - e^v) is taken as ln(-(e^v - 1)).
double logit_of(uint32_t scale, double v) {
  switch (scale) {
    case QS_PROB:
      return ln(v / (1.0 - v));
    case QS_LOG_PROB:
      return v - ln(-exp_minus_one(v));
    default:
      return ln(-exp_minus_one(v)) - v;
  }
}

Eval evaluate_at(QuantileSearch* s, double x) {
  s->x = x;
  if (s->evaluateCb(s) != 0) return EVAL_FAILED;
  if (s->targetScale == QS_PROB) {
    const double v = std::clamp(*s->cell, 1.110223024625157e-16, 0.999999999);
    s->value = v;
    if (std::fabs(v - s->target) < std::fabs(s->target) * s->relTol) {
      s->converged = 1;
      return EVAL_MET;
    }
    s->scaled = logit_of(s->targetScale, v);
    return EVAL_GO_ON;
  }
  const double v = std::min(*s->cell, -DBL_EPS);
  s->value = v;
  s->scaled = logit_of(s->targetScale, v);
  if (std::fabs(s->scaled - s->scaledTarget) < std::max(1.0, std::fabs(s->scaledTarget)) * s->relTol) {
    s->converged = 1;
    return EVAL_MET;
  }
  return EVAL_GO_ON;
}

int end_with(Eval e) { return e == EVAL_FAILED ? 1 : 0; }

int fail_with_code(QuantileSearch* s, int32_t code) {
  s->code = code;
  return 1;
}

void set_lo(QuantileSearch* s, double x, double v, double l) {
  s->xLo = x;
  s->valueLo = v;
  s->scaledLo = l;
}

void set_hi(QuantileSearch* s, double x, double v, double l) {
  s->xHi = x;
  s->valueHi = v;
  s->scaledHi = l;
}

// Brackets the target from start: 0 bracketed, 1 failed, 2 met at a point.
int bracket(QuantileSearch* s) {
  // A NaN target or start would compare false everywhere; it is bad input like a missing one.
  if (is_missing(*s->cell) || std::isnan(s->target) || !(s->start >= s->minX))
    return fail_with_code(s, QUANTILE_BAD_INPUT);
  s->xHi = s->start;
  Eval e = evaluate_at(s, s->start);
  if (e != EVAL_GO_ON) return e == EVAL_FAILED ? 1 : 2;
  if (s->value == s->target) {
    set_hi(s, s->xHi, s->value, s->scaled);
    set_lo(s, s->xHi, s->value, s->scaled);
    return 0;
  }
  const bool above = s->value > s->target;
  const bool upper = s->targetScale == QS_LOG_UPPER;
  const double f = above == upper ? s->grow : s->shrink;
  double current = s->start;
  for (int step = 1; step <= BRACKET_STEPS; ++step) {
    if (above) {
      set_hi(s, current, s->value, s->scaled);
    } else {
      set_lo(s, current, s->value, s->scaled);
    }
    if (current * f == current) {
      // The factor no longer moves the point (it rounds to 1 there): every
      // later step would evaluate this point again and meet the same value,
      // so the steps would run out without a bracket. Both ends are this point.
      set_lo(s, current, s->value, s->scaled);
      set_hi(s, current, s->value, s->scaled);
      return fail_with_code(s, 1);
    }
    current *= f;
    e = evaluate_at(s, current);
    if (e != EVAL_GO_ON) return e == EVAL_FAILED ? 1 : 2;
    if (above) {
      set_lo(s, current, s->value, s->scaled);
    } else {
      set_hi(s, current, s->value, s->scaled);
    }
    const bool found = above ? s->value <= s->target : s->value >= s->target;
    if (found) return step < BRACKET_STEPS ? 0 : fail_with_code(s, 1);
  }
  return fail_with_code(s, 1);
}

}  // namespace

int quantile_search(QuantileSearch* s) {
  if (s->cell == nullptr) return 1;
  s->converged = 0;
  s->target = *s->cell;
  if (s->targetScale > QS_LOG_UPPER) return 1;
  s->scaledTarget = logit_of(s->targetScale, s->target);
  s->relTol = std::max(s->relTol, QS_REL_TOL_FLOOR);

  if (s->startCb != nullptr && s->startCb(s) != 0) return 1;
  if (s->interpolation == QS_LINEAR) {
    // The sign of the value at 0 tells on which side of 0 the answer lies.
    const Eval e = evaluate_at(s, 0.0);
    if (e != EVAL_GO_ON) return end_with(e);
    const bool below = s->targetScale == QS_LOG_UPPER ? *s->cell < s->target : *s->cell > s->target;
    const bool beyond = s->targetScale == QS_LOG_UPPER ? *s->cell > s->target : *s->cell < s->target;
    if (below) {
      s->start = -std::fabs(s->start);
      std::swap(s->grow, s->shrink);
    } else if (beyond) {
      s->start = std::fabs(s->start);
    }
  }

  if (s->bracketGiven == 0) {
    const int b = bracket(s);
    if (b != 0) return b == 2 ? 0 : 1;
  } else {
    s->target = s->value;
    s->scaledTarget = logit_of(s->targetScale, s->target);
    if (std::isnan(s->target)) return fail_with_code(s, QUANTILE_BAD_INPUT);
    Eval e = evaluate_at(s, s->xLo);
    if (e != EVAL_GO_ON) return end_with(e);
    s->scaledLo = s->scaled;
    s->valueLo = s->value;
    e = evaluate_at(s, s->xHi);
    if (e != EVAL_GO_ON) return end_with(e);
    s->scaledHi = s->scaled;
    s->valueHi = s->value;
  }

  const double t = s->scaledTarget;
  const double endTol = std::fabs(t) * s->relTol;
  if (std::fabs(s->scaledLo - t) < endTol || std::fabs(s->scaledHi - t) < endTol) {
    s->x = std::fabs(s->scaledLo - t) < endTol ? s->xLo : s->xHi;
    s->code = 0;
    return 0;
  }

  double xa = s->xLo, la = s->scaledLo;
  double xb = s->xHi, lb = s->scaledHi;
  for (int step = 1; step <= SECANT_STEPS; ++step) {
    if (lb == la) {
      if (std::fabs(lb - t) < endTol) {
        s->code = 0;
        return 0;
      }
      return fail_with_code(s, 1);
    }
    double e, xn;
    if (s->interpolation == QS_LINEAR) {
      e = (xb - xa) * (t - la) / (lb - la);
      xn = xa + e;
    } else {
      if (xb <= 0) return fail_with_code(s, 1);
      e = std::min(GEOMETRIC_STEP_CAP, ln(xb / xa) * (t - la) / (lb - la));
      xn = xa * exp_trap(e);
    }
    const double mid = 0.5 * (s->xLo + s->xHi);
    bool accepted = false;
    double vn = 0, ln = 0;
    // A geometric step e is already relative (ln of xn / xa); a linear one is
    // judged against the size of xn.
    const double stepScale = s->interpolation == QS_LINEAR ? std::fabs(xn) : 1.0;
    if (std::fabs(e) < stepScale * s->relTol ||
        std::fabs(t - lb) < std::max(std::fabs(t), std::fabs(lb)) * s->absTol) {
      s->x = xn;
      accepted = true;
    } else {
      Eval ev = evaluate_at(s, xn);
      if (ev != EVAL_GO_ON) return end_with(ev);
      vn = s->value;
      ln = s->scaled;
      if (s->safeguard != 0) {
        double m = mid;
        ev = evaluate_at(s, m);
        if (ev != EVAL_GO_ON) return end_with(ev);
        for (int move = 0; move < SAFEGUARD_MOVES && s->scaled == ln; ++move) {
          m = 0.5 * (m + (ln != s->scaledHi ? s->xHi : s->xLo));
          ev = evaluate_at(s, m);
          if (ev != EVAL_GO_ON) return end_with(ev);
        }
        const double lm = s->scaled;
        if (std::fabs(lm - t) < std::fabs(ln - t) || (ln == lb && std::fabs(ln - t) >= endTol)) {
          xn = m;
          vn = s->value;
          ln = lm;
        } else {
          // x is set back with the value, so that x, value and scaled describe one point.
          s->x = xn;
          s->value = vn;
          s->scaled = ln;
        }
      }
      if (vn < s->target) {
        set_lo(s, xn, vn, ln);
      } else if (vn > s->target) {
        set_hi(s, xn, vn, ln);
      } else {
        set_lo(s, xn, vn, ln);
        set_hi(s, xn, vn, ln);
        s->x = xn;
        accepted = true;
      }
      xa = xb;
      la = lb;
      xb = xn;
      lb = ln;
    }
    if (accepted) {
      if (step < SECANT_STEPS) {
        s->code = 0;
        return 0;
      }
      return fail_with_code(s, 1);
    }
  }
  return fail_with_code(s, 1);
}
