// Trapezoid rule with an exponential change of variable (x = a + e^u on the
// half line, x = (b e^u + a) / (1 + e^u) on the interval): the integrand decays
// doubly exponentially in u at both ends, so an equally spaced grid converges
// quickly. Sums run from the centre outward until three successive terms are
// negligible, then each halving adds the new midpoints only.
#include "numeric/trapezoid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {

constexpr double GRID_LIMIT = 1.3407807929943e154;       // largest grid position and running sum
constexpr double LN_GRID_LIMIT = 354.89135644669199;      // ln 2^512, its logarithm
constexpr double EXP_UNDERFLOW = -708.3964185;
constexpr int32_t FIRST_SWEEP_TERMS = 10000;

enum PointKind { POINT_VALUE, POINT_SKIPPED, POINT_FAILED };

// The stopping rule's two earlier terms; the log-mode rescaling multiplies them with the sums.
struct RecentTerms {
  double older;
  double newer;
};

bool is_interval(const TrapezoidIntegral* t) { return t->mode == INTEGRAL_INTERVAL; }

// The weighted integrand at the grid point offset away from the centre in the
// transformed variable; the abscissa goes to *x.
PointKind point_value(TrapezoidIntegral* t, double offset, double* x, double* value) {
  double weight;
  if (t->mode == INTEGRAL_REAL_LINE) {
    const double u = t->start + offset;
    if (!(std::fabs(u) <= GRID_LIMIT)) return POINT_FAILED;
    *x = u;
    weight = 1.0;
  } else {
    double s;  // t0 e^offset
    if (offset > 709.0) {
      // Beyond exp_trap's range only a tiny centre keeps the position on the grid.
      const double l = offset + ln(t->start);
      if (l > LN_GRID_LIMIT) return POINT_FAILED;
      s = exp_trap(l);
    } else {
      s = t->start * exp_trap(offset);
    }
    if (!(s <= GRID_LIMIT)) return POINT_FAILED;
    if (t->mode == INTEGRAL_HALF_LINE) {
      *x = t->lower + s;
      weight = s;
      if (*x == t->lower) return POINT_SKIPPED;
    } else {
      *x = (s * t->upper + t->lower) / (1.0 + s);
      weight = s / ((1.0 + s) * (1.0 + s));
      if (*x == t->lower || *x == t->upper) return POINT_SKIPPED;
    }
  }
  double f;
  if (t->integrand(*x, t->user, &f) != 0) return POINT_FAILED;
  // A NaN (the missing value among them) can only poison every later sum.
  if (std::isnan(f)) return POINT_FAILED;
  *value = weight * f;
  return POINT_VALUE;
}

// Records a skipped point; false when it matters and the record asks to fail then.
bool take_skipped_point(TrapezoidIntegral* t, double x) {
  t->badPoint = 1;
  t->badX = x;
  t->badValue = t->lastTerm;
  if (std::fabs(t->lastTerm) > t->relTol * std::fabs(t->currentTotal)) return t->failOnBadPoint == 0;
  t->lastTerm = 0.0;
  return true;
}

// Log mode: brings the sums to a raised exponent. False when the factor is beyond the double range.
bool rescale(TrapezoidIntegral* t, RecentTerms* recent) {
  if (t->logScale == 0 || t->exponent == t->sumExponent) return true;
  const double arg = -((static_cast<double>(t->exponent) - t->sumExponent) * t->lnBase);
  if (arg > LN_DBL_MAX) return false;
  const double f = arg < EXP_UNDERFLOW ? 0.0 : exp_trap(arg);
  t->sum *= f;
  t->estimate *= f;
  recent->older *= f;
  recent->newer *= f;
  t->sumExponent = t->exponent;
  return true;
}

// Adds to t->sum the points at offsets direction (i + first) h, i = 0 .. count - 1.
// With stopRule the sweep ends once three successive terms fall below termTol
// of the sum. A skipped point ends the sweep: the points beyond it count as 0.
// *taken: the index of the last point visited (count when the sweep ran out).
// Returns 0, or 1 on failure.
int sweep(TrapezoidIntegral* t, double h, double direction, double first, int64_t count, bool stopRule,
          int64_t* taken) {
  RecentTerms recent{GRID_LIMIT, GRID_LIMIT};
  for (int64_t i = 0; i < count; ++i) {
    double x = 0.0, v = 0.0;
    const PointKind kind = point_value(t, direction * ((static_cast<double>(i) + first) * h), &x, &v);
    if (kind == POINT_FAILED) return 1;
    if (kind == POINT_SKIPPED) {
      *taken = i + 1;
      return take_skipped_point(t, x) ? 0 : 1;
    }
    t->lastTerm = v;
    if (!rescale(t, &recent)) return 1;
    t->sum += v;
    if (std::fabs(t->sum) > GRID_LIMIT) {
      t->overflow = 1;
      return 1;
    }
    if (stopRule && std::fabs(t->termTol * t->sum) >= std::fabs(recent.older) + std::fabs(recent.newer) + std::fabs(v)) {
      *taken = i + 1;
      return 0;
    }
    recent.older = recent.newer;
    recent.newer = v;
  }
  *taken = count;
  return 0;
}

// Moves start into the transformed variable (the centre t0); 1 for an unknown mode.
int place_centre(TrapezoidIntegral* t) {
  switch (t->mode) {
    case INTEGRAL_REAL_LINE:
      return 0;
    case INTEGRAL_HALF_LINE: {
      const double d = t->start - t->lower;
      t->start = d > 0 ? d : t->initialStep;
      return 0;
    }
    case INTEGRAL_INTERVAL: {
      t->width = t->upper - t->lower;
      const double q = (t->start - t->lower) / (t->upper - t->start);
      // A start at or beyond either end (q not a positive number) centres the grid on the midpoint.
      const bool nearUpper = std::fabs(t->upper) * 1.053671212772351e-8 > std::fabs(t->start - t->upper);
      t->start = nearUpper || !(q > 0 && q < INFINITY) ? 1.0 : q;
      return 0;
    }
    default:
      return 1;
  }
}

// The centre value becomes the first estimate; 1 when it is missing, too small to carry the tolerance,
// or a sum has overflowed.
int take_centre(TrapezoidIntegral* t) {
  double x = 0.0, v = 0.0;
  const PointKind kind = point_value(t, 0.0, &x, &v);
  if (kind == POINT_FAILED) return 1;
  if (kind == POINT_SKIPPED) {
    if (!take_skipped_point(t, x)) return 1;
    v = 0.0;
  }
  t->lastTerm = v;
  t->estimate = v;
  if (!(std::fabs(v) >= (1.0 / t->relTol) / DBL_MAX_VALUE) || t->overflow != 0) return 1;
  if (t->logScale != 0) t->sumExponent = t->exponent;
  t->sum = 0.0;
  t->currentTotal = t->logScale != 0 ? t->exponent + 1.0 : 1.0;
  return 0;
}

double with_exponent(const TrapezoidIntegral* t, double v) { return t->logScale != 0 ? v + t->exponent : v; }

// The value that successive estimates are compared by: I, or log_B |I| + K in log mode.
double comparison_value(const TrapezoidIntegral* t, double estimate) {
  return t->logScale != 0 ? ln(std::fabs(estimate)) * t->invLnBase + t->exponent : estimate;
}

int32_t saturate(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)); }

}  // namespace

int trapezoid_integrate(TrapezoidIntegral* t, double* result) {
  const double eps = t->relTol;
  t->estimate = 0.0;
  t->backTerms = t->fwdTerms = FIRST_SWEEP_TERMS;
  t->termTol = 0.33333333333333 * eps;
  if (t->logScale != 0) {
    t->lnBase = ln(t->logBase);
    t->invLnBase = 1.0 / t->lnBase;
  }
  const double h0 = t->initialStep;
  // A step or tolerance that is not a positive number can never converge.
  if (!(h0 > 0 && h0 <= GRID_LIMIT) || !(eps > 0)) return 1;
  t->step = t->halfStep = h0;
  if (place_centre(t) != 0 || take_centre(t) != 0) return 1;

  int64_t forward = 0, backward = 0;
  if (sweep(t, h0, 1.0, 1.0, int64_t{t->fwdTerms} + 1, true, &forward) != 0) return 1;
  t->fwdTerms = saturate(forward);
  t->currentTotal = with_exponent(t, t->sum);
  if (sweep(t, h0, -1.0, 1.0, int64_t{t->backTerms} + 1, true, &backward) != 0) return 1;
  t->backTerms = saturate(backward);

  double estimate = h0 * (t->sum + t->estimate);
  t->currentTotal = with_exponent(t, estimate);
  if (is_interval(t)) estimate *= t->width;
  t->estimate = estimate;
  double c = comparison_value(t, estimate);
  t->halfStep = h0 / 2;
  t->halvings = 0;

  const double tau = t->tolVariant == INTEGRAL_TOL_THREE_QUARTERS ? pow_trap(eps, 0.75) : std::sqrt(eps);
  const int64_t cap = std::max<int64_t>(t->termCap, 32767);
  // Points per direction at the current step, and the running totals the cap applies to.
  int64_t nf = forward, nb = backward, fwdTotal = forward, backTotal = backward;
  while (int64_t{t->halvings} + 1 <= t->maxHalvings) {
    // Point counts beyond the cap fail this halving whatever its sums: the
    // test comes before its midpoints are evaluated, not after.
    if (backTotal > cap || fwdTotal > cap) return 1;
    const double h = t->step;
    int64_t unused = 0;
    t->sum = 0.0;
    if (sweep(t, h, 1.0, 0.5, nf + 1, false, &unused) != 0) return 1;
    if (sweep(t, h, -1.0, 0.5, nb + 1, false, &unused) != 0) return 1;
    t->sum *= h;
    if (is_interval(t)) t->sum *= t->width;
    const double next = (t->sum + t->estimate) / 2;
    t->estimate = next;
    const double cNext = comparison_value(t, next);
    t->step = h / 2;
    t->halfStep = h / 4;
    ++t->halvings;
    nb *= 2;
    nf *= 2;
    backTotal += nb;
    fwdTotal += nf;
    t->backTerms = saturate(backTotal);
    t->fwdTerms = saturate(fwdTotal);
    const double change = std::fabs(c - cNext);
    t->relChange = cNext == 0 ? GRID_LIMIT : change / std::fabs(cNext);
    bool converged = false;
    if (t->convergenceTest == 0) {
      converged = change < std::max(std::fabs(tau * cNext), eps);
    } else if (t->convergenceTest == 1) {
      converged = change < std::fabs(tau * cNext) ||
                  (t->logScale != 0 && t->acceptTinyLog != 0 && std::fabs(cNext) < eps);
    }
    if (converged) {
      *result = next;
      return 0;
    }
    c = cNext;
  }
  return 1;
}

int trapezoid_integrate_continue(int fresh, TrapezoidIntegral* t) {
  const double h = t->halfStep;
  t->step = h;
  if (fresh != 0 && place_centre(t) != 0) return 1;
  if (take_centre(t) != 0) return 1;
  int64_t taken = 0;
  if (sweep(t, h, 1.0, 1.0, int64_t{t->fwdTerms} + 1, fresh != 0, &taken) != 0) return 1;
  if (fresh != 0) t->fwdTerms = saturate(taken);
  if (sweep(t, h, -1.0, 1.0, int64_t{t->backTerms} + 1, fresh != 0, &taken) != 0) return 1;
  if (fresh != 0) t->backTerms = saturate(taken);
  double estimate = (t->sum + t->estimate) * h;
  t->currentTotal = with_exponent(t, estimate);
  if (is_interval(t)) estimate *= t->width;
  t->estimate = estimate;
  return 0;
}
