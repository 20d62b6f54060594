#include "distributions/tweedie/quantiles.h"

#include <algorithm>
#include <cmath>

#include "distributions/gamma_dist.h"
#include "distributions/poisson_dist.h"
#include "distributions/tweedie/density.h"
#include "distributions/tweedie/density_integrals.h"
#include "distributions/tweedie/driver.h"
#include "host/missing.h"
#include "numeric/elementary.h"
#include "numeric/normal.h"
#include "numeric/power.h"

namespace {

constexpr double P_IS_TWO = 1.110223024625157e-15;
constexpr double DBL_EPS = 2.220446049250314e-16;
constexpr double DBL_MAX_VALUE = 1.7976931348623157e308;
constexpr double LN_DBL_MAX = 709.782712893384;
constexpr double LN_2 = 0.6931471805599453;
// A quantile is verified when the Newton step that its distribution function
// and density give is at most this fraction of it (the quantile is then
// within about this relative distance of the law's own), or when its
// probability differs from the target by at most PROB_TOL times the
// smallest of the target, its complement (both tails are known to that) and
// 1e-3. A bracket is pinned when its ends differ in probability by at most
// PINNED_GAP_TOL times the smaller of the target and 1e-3.
constexpr double QUANTILE_REL_TOL = 1e-9;
constexpr double PROB_TOL = 1e-9;
constexpr double PROB_TOL_CAP = 1e-3;
// The Newton refinement: at most this many evaluations, steps of at most
// this much in ln x, and a bracket this narrow (relative) pins the quantile.
constexpr int32_t REFINE_STEPS = 60;
constexpr double REFINE_STEP_CAP = 10.0;
constexpr double REFINE_BRACKET_TOL = 1e-10;
constexpr double PINNED_GAP_TOL = 1e-6;
// The saddlepoint start: below this coefficient of variation the
// Cornish-Fisher expansion; r* near the mean (|w| below the second
// constant) by its limit; ln t scanned over +-SADDLEPOINT_LN_RANGE in steps
// of SADDLEPOINT_SCAN_STEP, then halved.
constexpr double SADDLEPOINT_MIN_CV = 1e-3;
constexpr double SADDLEPOINT_NEAR_MEAN = 1e-3;
constexpr double SADDLEPOINT_LN_RANGE = 690.0;
constexpr double SADDLEPOINT_SCAN_STEP = 4.0;
constexpr int32_t SADDLEPOINT_HALVINGS = 40;
// Above p = 2, a law whose coefficient of variation k has k p (1 + |z|)
// below this at the normal quantile z of the probability has the
// Cornish-Fisher quantile.
constexpr double CORNISH_FISHER_LIMIT = 1e-4;
// A start farther than e^FAR_START above the mean: the iteration starts at the mean.
constexpr double FAR_START = 5.0;
// The skewed law's start holds where ln((p - 2) (y / mu)^(p-1)) is below this.
constexpr double SKEWED_LIMIT = 0.0;
// A trial point whose evaluation fails (out of the evaluator's range) gives
// way to the geometric midpoint of it and the last point, at most this often.
constexpr int32_t STEP_HALVINGS = 8;
// A trial point far past the quantile in a tail gives way to the geometric
// midpoint of it and the last point, at most this often.
constexpr int32_t OVERSHOOT_HALVINGS = 60;
// The smallest start of the searches (a start of 0 could never be multiplied into a bracket).
constexpr double MIN_START = 1e-10;
constexpr int32_t BRACKET_STEPS = 100;
constexpr int32_t HALVINGS = 200;

bool is_two(double p) { return std::fabs(p - 2.0) < P_IS_TWO; }

// The quantile x mu phi of the law at p = 2 from the gamma quantile x of
// shape 1/phi; where x mu alone leaves the double range (large mu, small
// phi) as x (mu phi), and the missing value where the quantile itself does.
double gamma_scaled(double x, const TweedieDist* d) {
  const double q = x * d->mu * d->phi;
  if (q <= DBL_MAX_VALUE) return q;
  const double r = x * (d->mu * d->phi);
  return r <= DBL_MAX_VALUE ? r : MISSING_VALUE;
}

// P(Y = 0): exp(-mu^(2-p) / (phi (2 - p))) for p < 2, else 0.
double zero_mass(const TweedieDist* d) {
  const double p = d->power;
  return p < 2.0 ? exp_trap(-pow_trap(d->mu, 2.0 - p) / (d->phi * (2.0 - p))) : 0.0;
}

int rejection(const TweedieDist* d, bool upper) {
  const bool near2 = std::fabs(d->power - 2.0) < 0.1;
  if (upper) return near2 ? TWEEDIE_UPPER_REJECTED_NEAR2 : TWEEDIE_UPPER_REJECTED;
  return near2 ? TWEEDIE_LOWER_REJECTED_NEAR2 : TWEEDIE_LOWER_REJECTED;
}

// A probability to invert: P of the lower quantile or Q of the upper one, on
// its own tail and as the logit of the lower-tail probability (which grows
// with x for both).
struct QuantileTarget {
  bool upper;
  double prob;
  double logit;
};

QuantileTarget target_of(double prob, bool upper) {
  const double own = ln(prob), other = log_one_plus(-prob);
  return {upper, prob, upper ? other - own : own - other};
}

// One evaluated trial point: both tails, the logit L = ln F - ln(1 - F),
// and ln of its slope in ln x, x f / (F (1 - F)) (the density standing in
// for the derivative of the distribution function).
struct TrialPoint {
  double x;
  double cdf, sf;
  double logit;
  double logSlope;
  double logDensity;  // ln(x f(x)), the density of ln Y
};

// The largest argument the evaluator takes, (1 - 1e-12) times the y at which
// phi / y^(2-p) leaves the double range (p > 2).
double largest_argument(const TweedieDist* d) {
  if (d->power <= 2.0) return DBL_MAX_VALUE;
  const double lnTop = (LN_DBL_MAX - ln(d->phi)) / (d->power - 2.0);
  return lnTop < LN_DBL_MAX ? exp_trap(lnTop) * (1.0 - 1e-12) : DBL_MAX_VALUE;
}

// Beyond the evaluator's range (p > 2, at large p the heavy upper tail just
// above the bulk): the upper tail at x as the integral of the density above
// it, in pieces from the width over which its log changes by about 1/2, and
// the lower tail as its complement, where that keeps its digits (an upper
// tail of at most 1/2). False otherwise.
bool far_tails(TweedieDist* d, double x, TweedieDist* c) {
  const double width = 0.5 * exp_trap(-std::max(tweedie_log_slope(d, x), 0.0));
  double logSf, logAtX;
  if (!tweedie_far_upper_tail(d, x, width, &logSf, &logAtX) || !(logSf <= -LN_2)) return false;
  c->logSf = logSf;
  c->sf = exp_trap(logSf);
  c->logCdf = log_one_plus(-c->sf);
  c->cdf = -exp_minus_one(logSf);
  c->logDensity = logAtX - ln(x);
  return true;
}

// The distribution function and density of a copy of the record at x; false
// when the evaluation fails or gives no number.
bool evaluate_point(TweedieDist* d, double x, TrialPoint* t) {
  TweedieDist c = tweedie_copy_at(d, x, TWEEDIE_CDF);
  if (!(x > largest_argument(d) ? far_tails(d, x, &c) : tweedie_dist_eval(&c) == 0)) return false;
  t->x = x;
  t->cdf = c.cdf;
  t->sf = c.sf;
  t->logit = c.logCdf - c.logSf;
  // Where a tail is 0 (its log LOG_ZERO, or an interpolation between such
  // logs) the slope is unknown: LOG_ZERO makes every step the longest.
  const bool tailZero = c.cdf == 0.0 || c.sf == 0.0;
  t->logDensity = c.logDensity <= LOG_ZERO ? LOG_ZERO : ln(x) + c.logDensity;
  t->logSlope = tailZero ? LOG_ZERO : t->logDensity - c.logCdf - c.logSf;
  return t->logit == t->logit && t->logSlope == t->logSlope;
}

// An increment is taken from the last point while the tail it is taken from
// keeps at least this fraction (a smaller remainder would carry the rounding
// of the larger tail as a relative error); otherwise the point is evaluated anew.
constexpr double INCREMENT_KEEP = 1e-3;
// A step of length h is short where h times the slope and the root of the
// curvature of the log density is at most this; the error estimate of its
// Simpson sum is taken this many times over.
constexpr double SHORT_STEP_REACH = 0.05;
constexpr double SHORT_STEP_SAFETY = 100.0;
// Tails below this (near the end of the double range) are evaluated anew.
constexpr double INCREMENT_SMALLEST_TAIL = 1e-280;

// The integral of the density of ln Y over a step from t by Simpson's rule
// on the densities at its ends (both known) and its middle: short steps
// (those near the quantile) need no more. With b and c the slope and the
// curvature of the log density l over the step of length h (from its three
// values), the fourth derivative of e^l is about e^l (b^4 + 6 b^2 c + 3 c^2),
// so Simpson's rule is off by about h^4 (b^4 + 6 b^2 |c| + 3 c^2) / 2880 of
// itself. Taken where the step is short on the scale of l ((|b| + |c|^(1/2)) h
// at most SHORT_STEP_REACH) and that error, SHORT_STEP_SAFETY times over, is
// within relTol of the sum or absTol; false otherwise.
bool short_step_integral(TweedieDist* d, const TrialPoint& t, double step, double logDensityAtEnd, double relTol,
                         double absTol, double* out) {
  double lm = 0.0;
  if (!(t.logDensity > LOG_ZERO) || !tweedie_log_density_at(d, t.x, 0.5 * step, &lm)) return false;
  const double la = t.logDensity, lb = logDensityAtEnd, h = std::fabs(step);
  const double b = std::fabs(lb - la) / h, c = std::fabs(4.0 * (la + lb - 2.0 * lm) / (h * h));
  if (!((b + std::sqrt(c)) * h <= SHORT_STEP_REACH)) return false;
  const double simpson = h * (exp_trap(la) + 4.0 * exp_trap(lm) + exp_trap(lb)) / 6.0;
  const double h2 = h * h, error = h2 * h2 * (b * b * b * b + 6.0 * b * b * c + 3.0 * c * c) / 2880.0 * simpson;
  if (!(SHORT_STEP_SAFETY * error <= std::max(absTol, relTol * simpson))) return false;
  *out = simpson;
  return true;
}

// How a trial point was had from the last one.
enum class Advance { MOVED, OVERSHOT, UNREACHABLE, FAILED };

// The trial point at x from the evaluated point t: both tails moved by the
// integral of the density between them, and the density at x for the slope.
// Where the tail that shrinks would lose most of its digits, x is evaluated
// anew; unless the target keeps more of that tail than x does (the step
// went far past the quantile into a tail whose evaluation is slow): OVERSHOT.
// UNREACHABLE where the density at x fails, FAILED where an integral and
// the evaluation fail.
Advance advance_point(TweedieDist* d, const TrialPoint& t, double x, const QuantileTarget& g, TrialPoint* out) {
  // No density at x (beyond the reach of the density methods, at the end of
  // the evaluator's range): no distribution function there either, short of
  // the slow fallbacks, which fail alike.
  double lx = 0.0;
  if (!(x > 0.0) || !tweedie_log_density_at(d, x, 0.0, &lx)) return Advance::UNREACHABLE;
  // Beyond the evaluator's range every point is evaluated anew: its upper
  // tail, integrated from the point itself, keeps its digits, where one
  // carried by increments from the bulk would carry the rounding of 1 - CDF
  // there into a tail smaller by orders of magnitude. So is a point across
  // the change from Kanter's integral to the series.
  const double smaller = std::min(t.cdf, t.sf);
  const bool usable = smaller > INCREMENT_SMALLEST_TAIL && t.x > 0.0 && x <= largest_argument(d) &&
                      !tweedie_series_limit_between(d, t.x, x);
  double integral = 0.0;
  const double step = ln(x / t.x), tol = tweedie_integral_tolerance(d, std::min(x, t.x));
  if (usable && (short_step_integral(d, t, step, lx, tol, tol * smaller, &integral) ||
                 tweedie_density_integral(d, t.x, std::min(step, 0.0), std::max(step, 0.0), 0.0, tol,
                                          tol * smaller, &integral))) {
    const bool up = x > t.x;
    const double cdf = up ? t.cdf + integral : t.cdf - integral;
    const double sf = up ? t.sf - integral : t.sf + integral;
    const bool kept = up ? sf >= INCREMENT_KEEP * t.sf : cdf >= INCREMENT_KEEP * t.cdf;
    if (kept) {
      out->x = x;
      out->cdf = cdf;
      out->sf = sf;
      const double logCdf = ln(cdf), logSf = ln(sf);
      out->logit = logCdf - logSf;
      out->logSlope = lx - logCdf - logSf;
      out->logDensity = lx;
      return Advance::MOVED;
    }
    const double targetCdf = g.upper ? 1.0 - g.prob : g.prob;
    const double targetKept = up ? 1.0 - targetCdf : targetCdf;
    if (targetKept >= INCREMENT_KEEP * (up ? t.sf : t.cdf)) return Advance::OVERSHOT;
  }
  return evaluate_point(d, x, out) ? Advance::MOVED : Advance::FAILED;
}

// The Newton step in ln x from t towards the target, at most REFINE_STEP_CAP long.
double newton_step(const TrialPoint& t, const QuantileTarget& g) {
  const double h = g.logit - t.logit;
  if (h == 0.0) return 0.0;
  const double lnSize = ln(std::fabs(h)) - t.logSlope;
  const double size = lnSize > ln(REFINE_STEP_CAP) ? REFINE_STEP_CAP : exp_trap(lnSize);
  return h > 0.0 ? size : -size;
}

// Whether t is the quantile: its Newton step is below QUANTILE_REL_TOL, or
// its probability is within PROB_TOL min(prob, 1 - prob, PROB_TOL_CAP) of the
// target. The probabilities are compared on the target's smaller tail (1 -
// prob is exact above 1/2): near 1 the other tail's rounding alone would
// exceed that tolerance, or would make a point whose tail is off by far more
// look exact.
bool verified(const TrialPoint& t, const QuantileTarget& g) {
  const bool own = g.prob <= 0.5;
  const double prob = g.upper == own ? t.sf : t.cdf;
  const double target = own ? g.prob : 1.0 - g.prob;
  if (std::fabs(prob - target) <= PROB_TOL * std::min({g.prob, 1.0 - g.prob, PROB_TOL_CAP})) return true;
  return std::fabs(newton_step(t, g)) <= QUANTILE_REL_TOL;
}

// Safeguarded Newton on the logit in ln x from the evaluated point t: each
// step stays strictly inside the bracket of the points met so far (its
// geometric midpoint replaces a step that leaves it), so the bracket
// shrinks and the point converges even where the density is only roughly
// the derivative of the distribution function. 0 with the quantile in *x
// (a verified point, or the better end of a bracket narrowed to
// REFINE_BRACKET_TOL whose ends differ in probability by at most
// PINNED_GAP_TOL min(prob, PROB_TOL_CAP)), 1 a failed evaluation, 2 neither
// within REFINE_STEPS further evaluations, or a jump across the bracket.
int refine(TweedieDist* d, TrialPoint t, const QuantileTarget& g, double* x) {
  TrialPoint lo{}, hi{};
  lo.x = 0.0;
  hi.x = DBL_MAX_VALUE;
  // The nearest points above and below at which the density failed: past
  // them the law is out of the evaluator's reach.
  double wallAbove = INFINITY, wallBelow = 0.0;
  for (int32_t n = 0;; ++n) {
    if (verified(t, g)) {
      *x = t.x;
      return 0;
    }
    if (t.logit < g.logit) {
      lo = t;
    } else {
      hi = t;
    }
    if (lo.x > 0.0 && hi.x < DBL_MAX_VALUE && hi.x - lo.x <= REFINE_BRACKET_TOL * hi.x) {
      // A bracket this narrow pins the quantile unless the distribution
      // function jumps across it (the law has no atom there: such a jump is
      // a failure of the evaluation, and its end no quantile).
      const double gap = g.upper ? lo.sf - hi.sf : hi.cdf - lo.cdf;
      if (!(gap <= PINNED_GAP_TOL * std::min(g.prob, PROB_TOL_CAP))) return 2;
      *x = std::fabs(newton_step(lo, g)) < std::fabs(newton_step(hi, g)) ? lo.x : hi.x;
      return 0;
    }
    if (n == REFINE_STEPS) return 2;
    // The steps stay within the evaluator's range until a point at its
    // largest argument is found below the quantile; from there on they go
    // beyond it, where the far tails give the points. Below the quantile at
    // the largest double there is none.
    if (lo.x >= DBL_MAX_VALUE) return 1;
    const double top = largest_argument(d);
    double next = t.x * exp_trap(newton_step(t, g));
    if (lo.x < top) next = std::min(next, top);
    if (!(next > lo.x && next < hi.x)) next = std::sqrt(lo.x) * std::sqrt(hi.x);
    // A step again at or past a point whose density failed: the quantile
    // lies beyond the evaluator's reach (creeping up on that point would
    // cost ever more, the densities there being the slowest).
    if (next >= wallAbove || next <= wallBelow) return 1;
    // A step that fails, or that overshoots far into a tail, gives way to
    // the geometric midpoint of it and the last point.
    TrialPoint moved{};
    int32_t halvings = 0, overshoots = 0;
    for (;;) {
      const Advance a = advance_point(d, t, next, g, &moved);
      if (a == Advance::MOVED) break;
      if (a == Advance::UNREACHABLE) {
        if (next > t.x) {
          wallAbove = std::min(wallAbove, next);
        } else {
          wallBelow = std::max(wallBelow, next);
        }
      }
      if (a == Advance::OVERSHOT ? overshoots++ == OVERSHOOT_HALVINGS : halvings++ == STEP_HALVINGS) return 1;
      next = std::sqrt(t.x) * std::sqrt(next);
    }
    t = moved;
  }
}

// One evaluation of the bisection at x: v is the cell kept below 0.
int fallback_eval(QuantileSearch* s, double x, double* v) {
  s->x = x;
  if (s->evaluateCb(s) != 0) return 1;
  *v = std::min(*s->cell, -DBL_EPS);
  return 0;
}

bool fallback_converged(const QuantileSearch* s, double v) {
  return std::max(1.0, std::fabs(s->target)) * s->relTol > std::fabs(s->target - v);
}

// Halving of the bracket [xLo, xHi], at most 201 midpoints; 0 with the answer in x.
int bisect(QuantileSearch* s) {
  const double t = s->target;
  for (int32_t n = HALVINGS;; --n) {
    if (n < 0) return 1;
    const double x = (s->xLo + s->xHi) / 2.0;
    double v = 0.0;
    if (fallback_eval(s, x, &v) != 0) return 1;
    if (fallback_converged(s, v)) return 0;
    if (std::fabs(t) * s->absTol > std::fabs(v - t) || s->relTol * s->xHi >= std::fabs(s->xHi - s->xLo) ||
        v == t) {
      if (v == t) s->xLo = s->xHi = x;
      return n > 0 ? 0 : 1;
    }
    if (t > v) {
      s->xLo = x;
      s->valueLo = v;
    } else {
      s->xHi = x;
      s->valueHi = v;
    }
  }
}

// A bracket whose factor no longer moves its point (it rounds to 1 there):
// every later step would evaluate this point again and meet the same value v,
// so the steps would run out without a bracket. Both ends are this point.
int stuck_bracket(QuantileSearch* s, double v) {
  s->xLo = s->xHi = s->x;
  s->valueLo = s->valueHi = v;
  return 3;
}

// The bracket from start, then the bisection; 0 with the answer in x.
int bracket_and_bisect(QuantileSearch* s) {
  if (tweedie_bracket(s) != 0) return 1;
  return s->converged != 0 ? 0 : bisect(s);
}

// The quantile of a law far more skewed than the saddlepoint start's
// approximation holds (large p, its bulk far below the mean, which the
// heavy upper tail carries): there the log density is about -(p/2) ln y - W
// with W = y^(2-p) / ((p - 1) (p - 2) phi), the terms of the deviance in mu
// being smaller by (p - 2) (y / mu)^(p-1), so W is about gamma of shape 1/2
// (half a chi-square of one degree): its upper quantile, z^2 / 2 at the
// normal quantile z of half the lower-tail probability, gives y. 0 where
// the approximation does not hold.
double skewed_start(const TweedieDist* d, const QuantileTarget& g) {
  const double p = d->power;
  if (!(p > 2.0)) return 0.0;
  const double lower = g.upper ? 1.0 - g.prob : g.prob;
  const double z = normal_quantile(0.5 * lower);
  const double lnY = -(ln((p - 1.0) * (p - 2.0) * d->phi) + ln(0.5 * z * z)) / (p - 2.0);
  const bool holds = ln(p - 2.0) + (p - 1.0) * (lnY - ln(d->mu)) < SKEWED_LIMIT;
  return holds ? exp_trap(lnY) : 0.0;
}

// refine from the point x, evaluated first; for a start (not an answer of
// the search), from the skewed law's start where that holds. A start more
// than a factor e^FAR_START above the mean or beyond the evaluator's range
// (the saddlepoint's for a law far more skewed than its approximation
// holds, or far out in a heavy tail, where the distribution function may
// fail at the cost of its budget) gives way to the mean, where it is best
// conditioned; where the first of the two fails, the other.
int refine_from(TweedieDist* d, double x, bool isStart, const QuantileTarget& g, double* out) {
  TrialPoint t{};
  if (!(x > 0.0)) return 1;
  const double top = largest_argument(d);
  const bool far = !(ln(x / d->mu) <= FAR_START) || x > top;
  x = std::min(x, top);
  // A mean beyond the evaluator's range (p of 1000 and more, where its
  // largest argument is a little above 1) is replaced by the square root of
  // that argument.
  const double mu = std::min(d->mu, top > 1.0 ? std::sqrt(top) : 0.5 * top);
  double first = far ? mu : x, second = far ? x : mu;
  const double skewed = isStart ? skewed_start(d, g) : 0.0;
  if (skewed > 0.0 && skewed < mu) {
    second = first;
    first = skewed;
  }
  if (!evaluate_point(d, first, &t) && !(second != first && evaluate_point(d, second, &t))) return 1;
  return refine(d, t, g, out);
}

// The search of both quantiles on the record, its probability's log in the cell.
QuantileSearch quantile_search_for(TweedieDist* d, bool upper, double probability) {
  d->logDensity = ln(probability);
  QuantileSearch s{};
  s.targetScale = upper ? QS_LOG_UPPER : QS_LOG_PROB;
  s.interpolation = QS_GEOMETRIC;
  s.relTol = 1e-7;
  s.absTol = 1e-9;
  s.cell = &d->logDensity;
  s.user = d;
  s.minX = 0.0;
  s.startCb = upper ? tweedie_upper_start_cb : tweedie_lower_start_cb;
  s.evaluateCb = upper ? tweedie_logsf_cb : tweedie_logcdf_cb;
  return s;
}

// The quantile of the target by Newton refinement from the start callback's
// estimate; when that does not settle, from the answer of the continuous
// quantile search (the slower, bracketing road). 0 with the quantile in *x,
// 1 a failed start or evaluation, 2 no verified quantile.
int solve(TweedieDist* d, bool upper, double prob, double* x) {
  QuantileSearch s = quantile_search_for(d, upper, prob);
  const QuantileTarget g = target_of(prob, upper);
  if (s.startCb(&s) != 0) return 1;
  if (d->power > 2.0) {
    // A law this narrow is its Cornish-Fisher expansion, which the start
    // is: the first term it leaves out, about k^3 p^2 z^3 / 36 relative for
    // the coefficient of variation k, is below 1e-8 k. (Its densities,
    // moreover, move with the last bits of their arguments.)
    const double z = upper ? -normal_quantile(prob) : normal_quantile(prob);
    const double k = tweedie_cv(d->power, d->mu, d->phi);
    if (k * d->power * (1.0 + std::fabs(z)) <= CORNISH_FISHER_LIMIT) {
      *x = s.start;
      return 0;
    }
  }
  int status = refine_from(d, s.start, true, g, x);
  if (status != 2) return status;
  if (quantile_search(&s) != 0) return 2;
  return refine_from(d, s.x, false, g, x);
}

// Bracket factors on the law's own scale: one standard deviation,
// sqrt(phi) mu^(p/2), relative to the start.
void set_factors(QuantileSearch* s, const TweedieDist* d, bool upper) {
  const double p = d->power;
  if (p < 1.4) {
    s->grow = 1.1;
    s->shrink = 0.9;
    return;
  }
  // A deviation beyond the double range (pow_trap's missing value) is infinite.
  const double m = pow_trap(d->mu, p / 2.0);
  double g = (m == m ? std::sqrt(d->phi) * m : INFINITY) / s->start + 1.0;
  if (upper) g = std::clamp(g, 1.4, 4.0);
  s->grow = g;
  s->shrink = 1.0 / g;
}

// The saddlepoint approximation of the quantile for p > 2 at the normal
// quantile z of its probability: the y with r*(y) = w + ln(u / w) / w = z
// (Barndorff-Nielsen's r*), where w = sign(y - mu) sqrt(d(y, mu) / phi) is
// the signed root of the unit deviance and u = s sqrt(K''(s)) the
// standardized saddlepoint of the cumulant function. In t = y / mu and the
// coefficient of variation k = sqrt(phi) mu^(p/2 - 1) both depend on t, p
// and k alone. r* = z is solved in ln t from closed forms only (no
// distribution function); a small k takes the Cornish-Fisher expansion
// instead, where the deviance would cancel.
double saddlepoint_start(double p, double mu, double phi, double z) {
  const double k = tweedie_cv(p, mu, phi);
  if (k < SADDLEPOINT_MIN_CV) return mu * (1.0 + k * (z + p * k * (z * z - 1.0) / 6.0));
  // r* at ln t = v, where t = 1 + k w near the mean, r* = w - p k / 6 (its limit there).
  auto rstar = [p, k](double v) {
    const double t = exp_trap(v);
    const double dev = pow_trap(t, 2.0 - p) / ((1.0 - p) * (2.0 - p)) - t / (1.0 - p) + 1.0 / (2.0 - p);
    const double w = (v < 0.0 ? -1.0 : 1.0) * std::sqrt(2.0 * std::max(dev, 0.0)) / k;
    if (std::fabs(w) < SADDLEPOINT_NEAR_MEAN) return w - p * k / 6.0;
    const double u = (1.0 - pow_trap(t, 1.0 - p)) * pow_trap(t, p / 2.0) / ((p - 1.0) * k);
    return w + ln(u / w) / w;
  };
  // Beyond the double range r* is no number: its side is that of ln t.
  auto below = [&rstar, z](double v) {
    const double r = rstar(v);
    return r == r ? r < z : v < 0.0;
  };
  // For a very skewed law r* is not monotone: about the mean it dips far
  // below the values it takes further out. The first crossing from the left
  // is the one that approximates the quantile; it is found on a coarse grid
  // and then halved down.
  double hi = -SADDLEPOINT_LN_RANGE;
  while (hi < SADDLEPOINT_LN_RANGE && below(hi)) hi += SADDLEPOINT_SCAN_STEP;
  double lo = hi - SADDLEPOINT_SCAN_STEP;
  for (int32_t n = 0; n < SADDLEPOINT_HALVINGS; ++n) {
    const double v = 0.5 * (lo + hi);
    if (below(v)) {
      lo = v;
    } else {
      hi = v;
    }
  }
  return mu * exp_trap(0.5 * (lo + hi));
}

// Evaluation of a copy at the search's x with the given flags.
int evaluate_at(QuantileSearch* s, uint32_t flags, TweedieDist* out) {
  TweedieDist* d = static_cast<TweedieDist*>(s->user);
  *out = tweedie_copy_at(d, s->x, flags);
  return tweedie_dist_eval(out) != 0 ? 1 : 0;
}

}  // namespace

int tweedie_bracket(QuantileSearch* s) {
  if (is_missing(*s->cell)) return 1;
  if (s->start < s->minX) return 2;
  const double t = s->target;
  const bool upper = s->targetScale == QS_LOG_UPPER;
  double v = 0.0;
  s->xHi = s->start;
  if (fallback_eval(s, s->start, &v) != 0) return 1;
  if (fallback_converged(s, v)) {
    s->converged = 1;
    return 0;
  }
  if (t > v) {
    // The value must rise: the current point is the Lo end.
    const double f = upper ? s->shrink : s->grow;
    for (int32_t n = 1; n <= BRACKET_STEPS; ++n) {
      s->xLo = s->xHi;
      s->valueLo = v;
      if (s->xHi * f == s->xHi) return stuck_bracket(s, v);
      s->xHi = s->xHi * f;
      if (fallback_eval(s, s->xHi, &v) != 0) return 1;
      s->valueHi = v;
      if (fallback_converged(s, v)) {
        s->converged = 1;
        return 0;
      }
      if (v >= t) return n < BRACKET_STEPS ? 0 : 3;
    }
    return 3;
  }
  if (v > t) {
    // The value must fall: the current point is the Hi end.
    const double f = upper ? s->grow : s->shrink;
    s->xLo = s->xHi;
    for (int32_t n = 1; n <= BRACKET_STEPS; ++n) {
      s->xHi = s->xLo;
      s->valueHi = v;
      if (s->xLo * f == s->xLo) return stuck_bracket(s, v);
      s->xLo = s->xLo * f;
      if (fallback_eval(s, s->xLo, &v) != 0) return 1;
      s->valueLo = v;
      if (fallback_converged(s, v)) {
        s->converged = 1;
        return 0;
      }
      if (v <= t) return n < BRACKET_STEPS ? 0 : 3;
    }
    return 3;
  }
  s->xLo = s->x = s->xHi;
  return 0;
}

int tweedie_lower_start_cb(QuantileSearch* s) {
  const TweedieDist* d = static_cast<const TweedieDist*>(s->user);
  const double P = d->density, p = d->power, mu = d->mu, phi = d->phi;
  if (p > 2.0) {
    s->start = saddlepoint_start(p, mu, phi, normal_quantile(P));
    set_factors(s, d, false);
    return 0;
  }
  // The scaled Poisson quantile (the law near p = 1) and the quantile of the
  // gamma law of the same mean and variance (exact at p = 2), mixed linearly
  // in p between them.
  double c = 0.0;
  if (p < 2.0) {
    PoissonDist pd{};
    pd.operation = POISSON_LOWER_QUANTILE;
    pd.p = P;
    pd.lambda = mu / phi;
    if (poisson_dist_eval(&pd) != 0) return 1;
    c = pd.k * phi;
  }
  GammaDist g{};
  g.flags = GAMMA_LOWER_QUANTILE;
  g.p = P;
  g.shape = pow_trap(mu, 2.0 - p) / phi;
  double e = gamma_dist_eval(&g) == 0 ? g.x * phi * pow_trap(mu, p - 1.0) : c;
  if (p > 1.0 && p < 2.0) e = (2.0 - p) * c + (p - 1.0) * e;
  s->start = std::max(e, MIN_START);
  set_factors(s, d, false);
  return 0;
}

int tweedie_upper_start_cb(QuantileSearch* s) {
  const TweedieDist* d = static_cast<const TweedieDist*>(s->user);
  const double Q = d->density, p = d->power, mu = d->mu, phi = d->phi;
  if (p > 2.0) {
    s->start = saddlepoint_start(p, mu, phi, -normal_quantile(Q));
    set_factors(s, d, true);
    return 0;
  }
  double c = 0.0;
  if (p < 2.0) {
    PoissonDist pd{};
    pd.operation = POISSON_UPPER_QUANTILE;
    pd.q = Q;
    pd.lambda = mu / phi;
    if (poisson_dist_eval(&pd) != 0) return 1;
    c = pd.upperQuantile * phi;
  }
  GammaDist g{};
  g.flags = GAMMA_UPPER_QUANTILE;
  g.p = Q;
  g.q = Q;
  g.shape = pow_trap(mu, 2.0 - p) / phi;
  if (gamma_dist_eval(&g) != 0) return 1;
  double e = g.x * phi * pow_trap(mu, p - 1.0);
  if (p > 1.0 && p < 2.0) e = (2.0 - p) * c + (p - 1.0) * e;
  s->start = std::max(e, MIN_START);
  set_factors(s, d, true);
  return 0;
}

int tweedie_logcdf_cb(QuantileSearch* s) {
  TweedieDist c;
  if (evaluate_at(s, TWEEDIE_CDF, &c) != 0) return 1;
  *s->cell = c.logCdf;
  return 0;
}

int tweedie_logsf_cb(QuantileSearch* s) {
  TweedieDist c;
  if (evaluate_at(s, TWEEDIE_SF, &c) != 0) return 1;
  *s->cell = c.logSf;
  return 0;
}

int tweedie_lower_quantile(TweedieDist* d) {
  const double P = d->density, p = d->power;
  if (P == 0.0) {
    d->lowerQuantile = 0.0;
    return 0;
  }
  if (P != P) return TWEEDIE_LOWER_FAILED;
  if (d->phi > 50.0 * std::sqrt(p - 1.0) && p < 1.1) return tweedie_quantile_large_phi(d);
  if (!(P > 0.0 && P < 1.0)) return TWEEDIE_LOWER_FAILED;
  if (is_two(p)) {
    GammaDist g{};
    g.flags = GAMMA_LOWER_QUANTILE;
    g.p = P;
    g.shape = 1.0 / d->phi;
    g.relTol = 1e-14;
    if (gamma_dist_eval(&g) != 0) return TWEEDIE_LOWER_FAILED;
    d->lowerQuantile = gamma_scaled(g.x, d);
    return d->lowerQuantile <= DBL_MAX_VALUE ? 0 : TWEEDIE_LOWER_FAILED;
  }
  if (zero_mass(d) > P) {
    d->lowerQuantile = 0.0;
    return 0;
  }
  double x = 0.0;
  const int status = solve(d, false, P, &x);
  if (status == 1) {
    d->lowerQuantile = MISSING_VALUE;
    return TWEEDIE_LOWER_FAILED;
  }
  if (status != 0) return rejection(d, false);
  d->lowerQuantile = x;
  return 0;
}

int tweedie_upper_quantile(TweedieDist* d) {
  const double Q = d->density, p = d->power;
  if (Q == 1.0) {
    d->upperQuantile = 0.0;
    return 0;
  }
  // The range first: any Q above 1 would pass the point-mass test below.
  if (!(Q > 0.0 && Q < 1.0)) return TWEEDIE_UPPER_FAILED;
  if (is_two(p)) {
    GammaDist g{};
    g.flags = GAMMA_UPPER_QUANTILE;
    g.p = Q;
    g.q = Q;
    g.shape = 1.0 / d->phi;
    g.relTol = 1e-14;
    if (gamma_dist_eval(&g) != 0) return TWEEDIE_UPPER_FAILED;
    d->upperQuantile = gamma_scaled(g.x, d);
    return d->upperQuantile <= DBL_MAX_VALUE ? 0 : TWEEDIE_UPPER_FAILED;
  }
  if (zero_mass(d) > 1.0 - Q) {
    d->upperQuantile = 0.0;
    return 0;
  }
  double x = 0.0;
  const int status = solve(d, true, Q, &x);
  if (status == 1) {
    d->upperQuantile = MISSING_VALUE;
    return TWEEDIE_UPPER_FAILED;
  }
  if (status != 0) return rejection(d, true);
  d->upperQuantile = x;
  return 0;
}

int tweedie_quantile_large_phi(TweedieDist* d) {
  const double P = d->density, p = d->power, mu = d->mu, phi = d->phi;
  // Y is a sum of N gamma variables of shape -alpha and scale phi (p - 1)
  // mu^(p-1), N Poisson with mean mu^(2-p) / (phi (2 - p)).
  PoissonDist pd{};
  pd.lambda = pow_trap(mu, 2.0 - p) / (phi * (2.0 - p));
  pd.operation = POISSON_LOWER_QUANTILE;
  pd.p = P;
  if (poisson_dist_eval(&pd) != 0) return TWEEDIE_LOWER_FAILED;
  const int32_t m = pd.k;
  pd.operation = POISSON_LOG_PMF;
  if (poisson_dist_eval(&pd) != 0) return TWEEDIE_LOWER_FAILED;
  const double massM = exp_trap(pd.logPmf);
  if (m == 0) {
    d->lowerQuantile = 0.0;
    return 0;
  }
  pd.operation = POISSON_LOG_CDF_SF;
  pd.k = m - 1;
  if (poisson_dist_eval(&pd) != 0) return TWEEDIE_LOWER_FAILED;
  // Where P lies inside the atom of N = m.
  const double u = (P - exp_trap(pd.logCdf)) / massM;
  if (u >= 0.9999999894632878) {
    d->lowerQuantile = phi * (m + 0.5);
    return 0;
  }
  if (u < 1.053671212772351e-8) {
    d->lowerQuantile = phi * (m - 0.5);
    return 0;
  }
  GammaDist g{};
  g.flags = GAMMA_LOWER_QUANTILE;
  g.p = u;
  g.shape = -d->alpha * m;
  g.relTol = 1e-12;
  if (gamma_dist_eval(&g) != 0) return TWEEDIE_LOWER_FAILED;
  const double estimate = g.x * (p - 1.0) * pow_trap(mu, p - 1.0) * phi;
  const QuantileTarget target = target_of(P, false);
  TrialPoint t{};
  if (evaluate_point(d, estimate, &t) && verified(t, target)) {
    d->lowerQuantile = estimate;
    return 0;
  }

  // An exact search of its own around the estimate.
  d->logDensity = ln(P);
  QuantileSearch s{};
  s.targetScale = QS_LOG_PROB;
  s.interpolation = QS_GEOMETRIC;
  s.relTol = DBL_EPS;
  s.absTol = 0.0;
  s.target = d->logDensity;
  s.cell = &d->logDensity;
  s.xLo = 0.9523809523809523 * estimate;
  s.xHi = 1.05 * estimate;
  s.start = (s.xLo + s.xHi) / 2.0;
  s.grow = 1.05;
  s.shrink = 0.9523809523809523;
  s.minX = 0.0;
  s.user = d;
  s.evaluateCb = tweedie_logcdf_cb;
  if (bracket_and_bisect(&s) != 0) {
    d->lowerQuantile = MISSING_VALUE;
    return TWEEDIE_LOWER_FAILED;
  }
  // The bisection's answer, verified; or the end of a bracket that halving
  // narrowed down to it (where the law has all but an atom, the
  // distribution function jumps past the probability there).
  const bool pinned = s.xHi - s.xLo <= REFINE_BRACKET_TOL * s.xHi;
  if (!pinned && !(evaluate_point(d, s.x, &t) && verified(t, target))) return rejection(d, false);
  d->lowerQuantile = s.x;
  return 0;
}
