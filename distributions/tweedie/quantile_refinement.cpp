#include "distributions/tweedie/quantile_refinement.h"

#include <algorithm>
#include <cmath>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/density_integrals.h"
#include "distributions/tweedie/distribution_function.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/router.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/normal.h"
#include "numeric/power.h"

namespace tweedie_quantile {

namespace {

// A quantile is verified when the Newton step that its distribution function
// and density give is at most this fraction of it (the quantile is then
// within about this relative distance of the law's own), or when its
// probability differs from the target by at most PROB_TOL times the
// smallest of the target, its complement (both tails are known to that) and
// 1e-3. A bracket is pinned when its ends differ in probability by at most
// PINNED_GAP_TOL times the smaller of the target and 1e-3.
constexpr double QUANTILE_REL_TOL = 1e-9;
constexpr double PROB_TOL = TWEEDIE_PROB_TOL;
constexpr double PROB_TOL_CAP = TWEEDIE_PROB_TOL_CAP;
// The Newton refinement: at most this many evaluations, steps of at most
// this much in ln x (REFINE_BRACKET_TOL: a bracket this narrow pins the quantile).
constexpr int32_t REFINE_STEPS = 60;
constexpr double REFINE_STEP_CAP = 10.0;
constexpr double PINNED_GAP_TOL = 1e-6;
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
// The far tails' first piece above the bulk spans a fall of the log density
// by about this much: the 15-point rule settles a piece over which the
// density falls by e^4 about evenly, and the pieces grow from it.
constexpr double FAR_FIRST_FALL = 4.0;
// The heavy tail's start serves powers from TAIL_START_POWER to
// TAIL_START_MAX_POWER (from about p = 1e7 on, the far tail's refinement
// from it is not held to the tolerance; the bulk's start serves there) and
// upper tails of at most TAIL_START_PROB, up to TAIL_START_WIDE_POWER of at
// most TAIL_START_WIDE_PROB: there the far tails from the start, above the
// bulk's top (integrated in ln(y - b), where the largest jump's density
// falls evenly), are cheaper than the lower tail through the bulk, and the
// start nearer than the bulk's (larger upper tails lie in the bulk's steep
// top, where that start and its far tails cost more than the bulk's start
// and its steps; the wider bulk of the smaller powers reaches less
// steeply into the tail). Its bisection in ln(y - b) runs
// over (-TAIL_START_LN_RANGE, ln of the largest double) in this many
// halvings (to below 1e-15). GAMMA_HALF_MEDIAN: the median of the gamma
// law of shape 1/2 (half that of the chi-square of one degree).
constexpr double TAIL_START_POWER = 10.0;
constexpr double TAIL_START_MAX_POWER = 1e4;
constexpr double TAIL_START_PROB = 0.2;
constexpr double TAIL_START_WIDE_POWER = 100.0;
constexpr double TAIL_START_WIDE_PROB = 0.4;
constexpr double TAIL_START_LN_RANGE = 700.0;
constexpr int32_t TAIL_START_HALVINGS = 62;
constexpr double GAMMA_HALF_MEDIAN = 0.2274682115;
// A point this fraction of the way below the top of the untilted range lies
// inside it.
constexpr double UNTILTED_INSIDE = 1.0 - 1e-9;
// Just above 2 a wide law's start below its mean whose upper tail is at most
// this takes that tail from the far tails' integral above it.
constexpr double NEAR_GAMMA_ABOVE_PROB = 1e-2;
// Such a start in the upper half of a wide law just above 2 keeps its upper
// tail up to this much: the tail compared with the target is the upper one,
// integrated itself, and the lower one, its complement, serves the steps.
constexpr double ABOVE_START_LARGEST_TAIL = 0.99;

}  // namespace

// The median of the bulk of a large power's law (p > 2): W = y^(2-p) / ((p -
// 1) (p - 2) phi) is there about gamma of shape 1/2 (skewed_start), whose
// median is GAMMA_HALF_MEDIAN.
namespace {
double bulk_median(double p, double phi) {
  const double lnBulk = ln((p - 1.0) * (p - 2.0) * phi);
  return exp_trap(std::min(-(ln(GAMMA_HALF_MEDIAN) + lnBulk) / (p - 2.0), LN_DBL_MAX));
}
}  // namespace

// The largest argument the evaluator takes, (1 - 1e-12) times the y at which
// phi / y^(2-p) leaves the double range (p > 2).
double largest_argument(const TweedieDist* d) {
  if (d->power <= 2.0) return DBL_MAX_VALUE;
  const double lnTop = (LN_DBL_MAX - ln(d->phi)) / (d->power - 2.0);
  return lnTop < LN_DBL_MAX ? exp_trap(lnTop) * (1.0 - 1e-12) : DBL_MAX_VALUE;
}

// Beyond the evaluator's range (p > 2, at large p the heavy upper tail just
// above the bulk): the upper tail at x as the integral of the density above
// it, and the lower tail as its complement, where that keeps its digits (an
// upper tail of at most 1/2, or e^lnLargestSf where only the upper tail needs
// its digits). False otherwise.
bool far_tails(TweedieDist* d, double x, TweedieTails* c, double lnLargestSf = -LN_2) {
  const TweedieLaw law = tweedie_law(d);
  // Above the bulk's median b the density falls like that of the largest
  // jump, (x - b)^(-1-a) with a = (p - 2) / (p - 1): in ln x its log falls by
  // 1 + a over each (x - b) / x of it there and ever more slowly further out,
  // in ln(x - b) by about a per unit all the way from just above the bulk's
  // top to where the tilt takes over: there the integral runs in ln(x - b),
  // its first piece as wide as a fall of the deviance term by
  // FAR_FIRST_FALL allows, at most FAR_FIRST_FALL (over which the jump's
  // density falls by about that much), elsewhere in ln x, by 1/2.
  const double b = bulk_median(d->power, d->phi);
  const double lnSlope = tweedie_log_slope(&law, x);
  double logSf, logAtX;
  const bool integrated =
      x > b ? tweedie_far_upper_tail_above(&law, x, b,
                                           FAR_FIRST_FALL * exp_trap(-std::max(lnSlope + log_one_plus(-b / x), 0.0)),
                                           &logSf, &logAtX)
            : tweedie_far_upper_tail(&law, x, 0.5 * exp_trap(-std::max(lnSlope, 0.0)), &logSf, &logAtX);
  if (!integrated || !(logSf <= lnLargestSf)) return false;
  c->logSf = logSf;
  c->sf = exp_trap(logSf);
  c->logCdf = log_one_plus(-c->sf);
  c->cdf = -exp_minus_one(logSf);
  c->logDensity = logAtX - ln(x);
  return true;
}

// The distribution function and density of the record's law at x; false
// when the evaluation fails or gives no number. A point of the heavy upper
// tail (fromAbove) takes its upper tail from the far tails' integral above
// it first, the distribution function where that fails (which, below the
// mean or where the upper tail reaches past the evaluator's range,
// integrates the lower tail through the whole bulk, and has the small upper
// tail only as its complement).
bool evaluate_point_from(TweedieDist* d, double x, bool fromAbove, TrialPoint* t, double lnLargestSf = -LN_2) {
  TweedieTails c;
  const bool beyond = x > largest_argument(d);
  const bool farTails = beyond || (fromAbove && far_tails(d, x, &c, lnLargestSf));
  if (beyond ? !far_tails(d, x, &c) : !farTails && tweedie_law_tails(tweedie_law(d), x, &c) != 0) return false;
  t->x = x;
  t->cdf = c.cdf;
  t->sf = c.sf;
  t->logit = c.logCdf - c.logSf;
  // Where a tail is 0 (its log LOG_ZERO, or an interpolation between such
  // logs) the slope is unknown: LOG_ZERO makes every step the longest.
  const bool tailZero = c.cdf == 0.0 || c.sf == 0.0;
  t->logDensity = c.logDensity <= LOG_ZERO ? LOG_ZERO : ln(x) + c.logDensity;
  t->logSlope = tailZero ? LOG_ZERO : t->logDensity - c.logCdf - c.logSf;
  // The distribution function integrates the tail on the far side of x
  // from the mean (the upper one beyond the evaluator's range and from above).
  t->errorScale = x < d->mu && !farTails ? c.cdf : c.sf;
  return t->logit == t->logit && t->logSlope == t->logSlope;
}

bool evaluate_point(TweedieDist* d, double x, TrialPoint* t) { return evaluate_point_from(d, x, false, t); }

// An increment is taken from the last point while the tail it shrinks keeps
// at least this fraction of the tails' error scale (a smaller remainder would
// carry the error of the integrals behind it, which is relative to that
// scale, as its own relative error); otherwise the point is evaluated anew.
constexpr double INCREMENT_KEEP = 1e-3;
// A step of length h is short where h times the slope and the root of the
// curvature of the log density is at most this; the error estimate of its
// Simpson sum is taken this many times over.
constexpr double SHORT_STEP_REACH = 0.05;
constexpr double SHORT_STEP_SAFETY = 100.0;
// A step of reach up to this may settle with the 7-point rule (its Gauss sum
// is good to about 1e-10 relative at a reach of 0.3).
constexpr double SHORT_RULE_REACH = 0.5;
// Tails below this (near the end of the double range) are evaluated anew.
constexpr double INCREMENT_SMALLEST_TAIL = 1e-280;

// The integral of the density of ln(Y - shift) (ln Y where shift is 0) over
// a step from t in that variable by Simpson's rule on the densities at its
// ends (both known; logDensityAtEnd in that variable) and its middle: short steps
// (those near the quantile) need no more. With b and c the slope and the
// curvature of the log density l over the step of length h (from its three
// values), the fourth derivative of e^l is about e^l (b^4 + 6 b^2 c + 3 c^2),
// so Simpson's rule is off by about h^4 (b^4 + 6 b^2 |c| + 3 c^2) / 2880 of
// itself. Taken where the step is short on the scale of l ((|b| + |c|^(1/2)) h
// at most SHORT_STEP_REACH) and that error, SHORT_STEP_SAFETY times over, is
// within relTol of the sum or absTol; false otherwise.
// The log density at the middle goes to *middle and the step's reach
// (|b| + |c|^(1/2)) h to *reach (infinite where the middle is not had).
bool short_step_integral(TweedieDist* d, const TrialPoint& t, double shift, double step, double logDensityAtEnd,
                         double relTol, double absTol, double* out, double* middle, double* reach) {
  double lm = 0.0;
  *reach = INFINITY;
  const TweedieLaw law = tweedie_law(d);
  if (!(t.logDensity > LOG_ZERO) || !tweedie_shifted_log_density_at(&law, t.x, shift, 0.5 * step, &lm)) return false;
  const double la = shift == 0.0 ? t.logDensity : t.logDensity + ln((t.x - shift) / t.x);
  const double lb = logDensityAtEnd, h = std::fabs(step);
  const double b = std::fabs(lb - la) / h, c = std::fabs(4.0 * (la + lb - 2.0 * lm) / (h * h));
  *middle = lm;
  *reach = (b + std::sqrt(c)) * h;
  if (!(*reach <= SHORT_STEP_REACH)) return false;
  const double simpson = h * (exp_trap(la) + 4.0 * exp_trap(lm) + exp_trap(lb)) / 6.0;
  const double h2 = h * h, error = h2 * h2 * (b * b * b * b + 6.0 * b * b * c + 3.0 * c * c) / 2880.0 * simpson;
  if (!(SHORT_STEP_SAFETY * error <= std::max(absTol, relTol * simpson))) return false;
  *out = simpson;
  return true;
}

// The shift of the variable ln(y - shift) of an increment between from and
// to: the bulk's median b where both lie above it, for a power from
// TAIL_START_POWER to TAIL_START_MAX_POWER whose bulk lies far below the
// mean (there the density falls like the largest jump's, evenly in ln(y -
// b), as in far_tails, where in ln y it changes over (y - b) / y); 0 (the
// increment in ln y) elsewhere.
double increment_shift(const TweedieDist* d, double from, double to) {
  const double p = d->power;
  if (!(p >= TAIL_START_POWER && p <= TAIL_START_MAX_POWER)) return 0.0;
  const double b = bulk_median(p, d->phi);
  const bool skewed = ln(p - 2.0) + (p - 1.0) * (ln(b) - ln(d->mu)) < SKEWED_LIMIT;
  return skewed && std::min(from, to) > b ? b : 0.0;
}

// How a trial point was had from the last one.
enum class Advance { MOVED, OVERSHOT, UNREACHABLE, FAILED };

// The trial point at x from the evaluated point t: both tails moved by the
// integral of the density between them (in ln(y - shift), increment_shift),
// and the density at x for the slope. Where the tail that shrinks would lose most of its digits, x is evaluated
// anew; unless the target keeps more of that tail than x does (the step
// went far past the quantile into a tail whose evaluation is slow): OVERSHOT.
// UNREACHABLE where the density at x fails, FAILED where an integral and
// the evaluation fail.
Advance advance_point(TweedieDist* d, const TrialPoint& t, double x, const QuantileTarget& g, TrialPoint* out) {
  // No density at x (beyond the reach of the density methods, at the end of
  // the evaluator's range): no distribution function there either, short of
  // the slow fallbacks, which fail alike.
  double lx = 0.0;
  const TweedieLaw law = tweedie_law(d);
  if (!(x > 0.0) || !tweedie_log_density_at(&law, x, 0.0, &lx)) return Advance::UNREACHABLE;
  // Beyond the evaluator's range every point is evaluated anew: its upper
  // tail, integrated from the point itself, keeps its digits, where one
  // carried by increments from the bulk would carry the rounding of 1 - CDF
  // there into a tail smaller by orders of magnitude. So is a point across
  // the change from Kanter's integral to the series.
  const double smaller = std::min(t.cdf, t.sf);
  const bool usable = smaller > INCREMENT_SMALLEST_TAIL && t.x > 0.0 && x <= largest_argument(d) &&
                      !tweedie_series_limit_between(&law, t.x, x);
  double integral = 0.0;
  const double shift = usable ? increment_shift(d, t.x, x) : 0.0;
  const double step = shift == 0.0 ? ln(x / t.x) : ln((x - shift) / (t.x - shift));
  const double tol = tweedie_integral_tolerance(&law, std::min(x, t.x));
  const double lxs = shift == 0.0 ? lx : lx + ln((x - shift) / x);
  double middle = 0.0, reach = INFINITY;
  if (usable && (short_step_integral(d, t, shift, step, lxs, tol, tol * smaller, &integral, &middle, &reach) ||
                 tweedie_shifted_density_integral(&law, t.x, shift, std::min(step, 0.0), std::max(step, 0.0), 0.0, tol,
                                          tol * smaller, &integral, reach <= SHORT_RULE_REACH ? &middle : nullptr))) {
    const bool up = x > t.x;
    const double cdf = up ? t.cdf + integral : t.cdf - integral;
    const double sf = up ? t.sf - integral : t.sf + integral;
    const double errorScale = t.errorScale + std::max(smaller, integral);
    const bool kept = (up ? sf : cdf) >= INCREMENT_KEEP * errorScale;
    if (kept) {
      out->errorScale = errorScale;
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
    if (targetKept >= INCREMENT_KEEP * errorScale) return Advance::OVERSHOT;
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

// The step in ln x from t towards the target through the cubic in the logit
// that takes ln x and its slope at t and at the point before it (the
// inverse function's Hermite interpolant): where the slope changes between
// the two (a heavy tail, whose logit flattens in ln x) it goes much nearer
// than the Newton step, which it replaces unless it is no number, points
// the other way, or is longer than REFINE_STEP_CAP.
double hermite_step(const TrialPoint& before, const TrialPoint& t, const QuantileTarget& g) {
  const double newton = newton_step(t, g);
  const double h = t.logit - before.logit;
  if (!(before.x > 0.0) || !(std::fabs(h) > 0.0) || !(before.logSlope > LOG_ZERO) || !(t.logSlope > LOG_ZERO))
    return newton;
  const double s = (g.logit - before.logit) / h;
  const double s2 = s * s, s3 = s2 * s;
  const double va = ln(before.x), vb = ln(t.x);
  const double ma = exp_trap(-before.logSlope), mb = exp_trap(-t.logSlope);
  const double v = (2.0 * s3 - 3.0 * s2 + 1.0) * va + (s3 - 2.0 * s2 + s) * h * ma + (3.0 * s2 - 2.0 * s3) * vb +
                   (s3 - s2) * h * mb;
  const double step = v - vb;
  if (!(std::fabs(step) <= REFINE_STEP_CAP) || step * newton <= 0.0) return newton;
  return step;
}

// The first step from an evaluated start t: Newton's step corrected by the
// curvature of the logit L in ln x, L'' = L' l' + g^2 (1 / (1 - F)^2 - 1 /
// F^2), with g the density of ln Y and l its log. l' comes from the log
// density at Newton's point (one density more): its secant over the step
// less half the step times the second derivative of the deviance term,
// which dominates that of l about the bulk and in the tails. The step h
// solves L' h + L'' h^2 / 2 = L' newton; Newton's where that step is longer
// than CURVED_STEP_REACH in ln x or the curvature would change it by more
// than CURVED_STEP_CAP of itself (far from the quantile, where the
// quadratic says little), or where a density fails. From a start some
// percent off the quantile Newton's step lands about 1e-3 off, too far for
// the next, Hermite step to verify; this one about 1e-4 off.
constexpr double CURVED_STEP_REACH = 1.0;
constexpr double CURVED_STEP_CAP = 0.5;

double curved_step(TweedieDist* d, const TrialPoint& t, const QuantileTarget& g) {
  const double newton = newton_step(t, g);
  if (newton == 0.0 || !(std::fabs(newton) <= CURVED_STEP_REACH) || !(t.logDensity > LOG_ZERO) || !(t.cdf > 0.0) || !(t.sf > 0.0)) return newton;
  const TweedieLaw law = tweedie_law(d);
  double atNewton = 0.0;
  if (!tweedie_log_density_at(&law, t.x, newton, &atNewton)) return newton;
  const double p = d->power, y = t.x;
  const double deviance2 = ((2.0 - p) * pow_trap(y, 2.0 - p) - y * pow_trap(d->mu, 1.0 - p)) / ((p - 1.0) * d->phi);
  const double logSlope = (atNewton - t.logDensity) / newton - 0.5 * newton * deviance2;
  const double slope = exp_trap(t.logSlope), density = exp_trap(t.logDensity);
  const double curvature = slope * logSlope + density * density * (1.0 / (t.sf * t.sf) - 1.0 / (t.cdf * t.cdf));
  const double ratio = curvature * newton / (2.0 * slope);
  if (!(std::fabs(ratio) <= CURVED_STEP_CAP) || !(1.0 + 4.0 * ratio > 0.0)) return newton;
  return 2.0 * newton / (1.0 + std::sqrt(1.0 + 4.0 * ratio));
}

// Whether t is the quantile: its Newton step is below QUANTILE_REL_TOL, or
// its probability is within PROB_TOL min(prob, 1 - prob, PROB_TOL_CAP) of the
// target. The probabilities are compared on the target's smaller tail (1 -
// prob is exact above 1/2): near 1 the other tail's rounding alone would
// exceed that tolerance, or would make a point whose tail is off by far more
// look exact.
namespace {
bool holds_probability(const TrialPoint& t, const QuantileTarget& g) {
  const bool own = g.prob <= 0.5;
  const double prob = g.upper == own ? t.sf : t.cdf;
  const double target = own ? g.prob : 1.0 - g.prob;
  return std::fabs(prob - target) <= PROB_TOL * std::min({g.prob, 1.0 - g.prob, PROB_TOL_CAP});
}
}  // namespace

bool verified(const TrialPoint& t, const QuantileTarget& g) {
  return holds_probability(t, g) || std::fabs(newton_step(t, g)) <= QUANTILE_REL_TOL;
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
// Where curved, the first step is curved_step's. Above p = 2 a point
// verified by its Newton step alone (in the bulk that step's 1e-9 of x can
// leave its probability a hundred times the probability tolerance off) is
// kept, and the refinement takes that step once more: the next point where
// it is verified, else the kept one, is the quantile.
int refine(TweedieDist* d, TrialPoint t, const QuantileTarget& g, bool curved, double* x) {
  TrialPoint lo{}, hi{};
  lo.x = 0.0;
  hi.x = DBL_MAX_VALUE;
  // The nearest points above and below at which the density failed: past
  // them the law is out of the evaluator's reach.
  double wallAbove = INFINITY, wallBelow = 0.0;
  TrialPoint previous{};
  previous.x = 0.0;
  bool kept = false;
  double keptX = 0.0;
  // The end of the refinement with the given status, or with the kept point.
  const auto end = [&](int status) {
    if (!kept) return status;
    *x = keptX;
    return 0;
  };
  for (int32_t n = 0;; ++n) {
    if (verified(t, g)) {
      if (kept || !(d->power > 2.0) || holds_probability(t, g)) {
        *x = t.x;
        return 0;
      }
      kept = true;
      keptX = t.x;
    } else if (kept) {
      return end(0);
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
      if (kept || !(gap <= PINNED_GAP_TOL * std::min(g.prob, PROB_TOL_CAP))) return end(2);
      *x = std::fabs(newton_step(lo, g)) < std::fabs(newton_step(hi, g)) ? lo.x : hi.x;
      return 0;
    }
    if (n == REFINE_STEPS) return end(2);
    // The steps stay within the evaluator's range until a point at its
    // largest argument is found below the quantile; from there on they go
    // beyond it, where the far tails give the points. Below the quantile at
    // the largest double there is none.
    if (lo.x >= DBL_MAX_VALUE) return end(1);
    const double top = largest_argument(d);
    double next = n == 0 && curved ? t.x * exp_trap(curved_step(d, t, g)) : t.x * exp_trap(hermite_step(previous, t, g));
    if (lo.x < top) next = std::min(next, top);
    if (!(next > lo.x && next < hi.x)) next = std::sqrt(lo.x) * std::sqrt(hi.x);
    // A step again at or past a point whose density failed: the quantile
    // lies beyond the evaluator's reach (creeping up on that point would
    // cost ever more, the densities there being the slowest).
    if (next >= wallAbove || next <= wallBelow) return end(1);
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
      if (a == Advance::OVERSHOT ? overshoots++ == OVERSHOOT_HALVINGS : halvings++ == STEP_HALVINGS) return end(1);
      next = std::sqrt(t.x) * std::sqrt(next);
    }
    previous = t;
    t = moved;
  }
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

// The upper quantile of the heavy upper tail of a large power from the
// law's bulk and its single largest jump. With a = (p - 2) / (p - 1) the law
// is an exponentially tilted positive stable law of index a: far above its
// bulk its upper tail is that of its Levy measure, c x^(-1-a) e^(-theta x)
// with c = ((p - 1) phi)^(a-1) / Gamma(1 - a) and theta = mu^(1-p) / ((p -
// 1) phi), whose integral above x is about c x^-a e^(-theta x) / (a + theta
// x). The bulk is that of skewed_start (W = y^(2-p) / ((p - 1) (p - 2) phi)
// about gamma of shape 1/2, its upper tail above y erf(sqrt W)), and a jump
// comes on top of it: the upper tail at y is taken as the bulk's plus the
// jump's above y - b, b the bulk's median, and solved for the target's upper
// tail q by bisection in ln(y - b). Where the quantile lies in the tail and
// the bulk start misses it by orders of magnitude, this is within about 2%
// of it. 0 for p outside [TAIL_START_POWER, TAIL_START_MAX_POWER], q above
// TAIL_START_PROB (TAIL_START_WIDE_PROB up to TAIL_START_WIDE_POWER), or a
// law not so skewed.
double tail_start(const TweedieDist* d, const QuantileTarget& g) {
  const double p = d->power;
  const double q = g.upper ? g.prob : 1.0 - g.prob;
  const double largest = p <= TAIL_START_WIDE_POWER ? TAIL_START_WIDE_PROB : TAIL_START_PROB;
  if (!(p >= TAIL_START_POWER && p <= TAIL_START_MAX_POWER) || !(q <= largest) || !(q > 0.0)) return 0.0;
  const double a = (p - 2.0) / (p - 1.0), lnScale = ln((p - 1.0) * d->phi);
  const double lnC = (a - 1.0) * lnScale - log_gamma(1.0 - a);
  const double lnTheta = (1.0 - p) * ln(d->mu) - lnScale;
  const double lnBulk = ln((p - 1.0) * (p - 2.0) * d->phi);
  const double b = bulk_median(p, d->phi);
  // The model holds for a law skewed as skewed_start's (its bulk far below
  // the mean); a law whose bulk lies about its mean is narrow there, with a
  // tail above it that falls like e^(-theta y) with a huge theta.
  if (!(ln(p - 2.0) + (p - 1.0) * (ln(b) - ln(d->mu)) < SKEWED_LIMIT)) return 0.0;
  // The upper tail at y = b + e^s, falling in s.
  const auto tail = [&](double s) {
    const double y = b + exp_trap(s);
    const double w = exp_trap(std::min((2.0 - p) * ln(y) - lnBulk, LN_DBL_MAX));
    const double tilt = exp_trap(std::min(lnTheta + s, LN_DBL_MAX));
    return error_function(std::sqrt(w)) + exp_trap(std::min(lnC - a * s - ln(a + tilt) - tilt, 1.0));
  };
  double lo = -TAIL_START_LN_RANGE, hi = LN_DBL_MAX - 1.0;
  if (!(tail(lo) > q) || !(tail(hi) < q)) return 0.0;
  for (int32_t n = 0; n < TAIL_START_HALVINGS; ++n) {
    const double s = 0.5 * (lo + hi);
    if (tail(s) > q) {
      lo = s;
    } else {
      hi = s;
    }
  }
  const double y = b + exp_trap(0.5 * (lo + hi));
  return y < DBL_MAX_VALUE ? y : 0.0;
}

// refine from the start x, evaluated first, or from the skewed law's start
// where that holds. A start more than a factor e^FAR_START above the mean or
// beyond the evaluator's range (the saddlepoint's for a law far more skewed
// than its approximation holds, or far out in a heavy tail, where the
// distribution function may fail at the cost of its budget) gives way to the
// mean, where it is best conditioned; where the first of the two fails, the
// other.
int refine_from(TweedieDist* d, double x, const QuantileTarget& g, double* out) {
  TrialPoint t{};
  if (!(x > 0.0)) return 1;
  const double top = largest_argument(d);
  // Just above 2 a wide law's start is the gamma law's quantile, near its
  // own however far above the mean (or below it) it lies: it is kept, and
  // the skewed law's start (a model of large powers) does not apply.
  const bool nearGamma = d->power > 2.0 && tweedie_quantile_gamma_start(d->power, tweedie_cv(d->power, d->mu, d->phi));
  const bool far = (!nearGamma && !(ln(x / d->mu) <= FAR_START)) || x > top;
  x = std::min(x, top);
  // A mean beyond the evaluator's range (p of 1000 and more, where its
  // largest argument is a little above 1) is replaced by the square root of
  // that argument.
  const double mu = std::min(d->mu, top > 1.0 ? std::sqrt(top) : 0.5 * top);
  double first = far ? mu : x, second = far ? x : mu;
  const double skewed = nearGamma ? 0.0 : skewed_start(d, g);
  if (skewed > 0.0 && skewed < mu) {
    second = first;
    first = skewed;
  }
  // In the heavy upper tail of a large power the start from its bulk and
  // largest jump (also beyond the evaluator's range, where the far tails
  // give the point).
  const double tail = tail_start(d, g);
  if (tail > 0.0) {
    second = first;
    first = tail;
  }
  // Such a law's start below the mean lies in the spike of its mass near 0,
  // where a full evaluation integrates the lower tail down through the
  // spike (some 500 densities at k = 10, 110 at the mean): the start of an
  // upper tail up to NEAR_GAMMA_ABOVE_PROB takes that tail from its
  // integral above the start (an increment from the spike would leave it
  // too few digits); any other is reached by one increment from just below
  // the top of the untilted range (tweedie_untilted_log_limit), where the
  // distribution function is a single integral, or else from the mean.
  const double upperTail = g.upper ? g.prob : 1.0 - g.prob;
  if (nearGamma && first < mu && upperTail <= NEAR_GAMMA_ABOVE_PROB && evaluate_point_from(d, first, true, &t))
    return refine(d, t, g, true, out);
  if (nearGamma && first < mu) {
    const double lnUntilted = tweedie_untilted_log_limit(d->power, d->mu, d->phi);
    const double untilted = lnUntilted > LN_DBL_MIN_NORMAL ? exp_trap(lnUntilted) * UNTILTED_INSIDE : 0.0;
    const double from = untilted > DBL_MIN_NORMAL && untilted < first ? untilted : mu;
    TrialPoint m{}, s{};
    if (evaluate_point(d, from, &m)) return refine(d, advance_point(d, m, first, g, &s) == Advance::MOVED ? s : m, g, true, out);
  }
  // A wide law's start below the mean just above 2 for a quantile in the
  // upper half: its upper tail from the integral above it
  // (TWEEDIE_ABOVE_START_POWER), where the lower one runs through the spike.
  const bool wideAbove = d->power <= TWEEDIE_ABOVE_START_POWER && first < mu && upperTail <= 0.5 &&
                         tweedie_cv(d->power, d->mu, d->phi) > TWEEDIE_ABOVE_START_CV;
  const double lnLargestSf = wideAbove ? ln(ABOVE_START_LARGEST_TAIL) : -LN_2;
  if (!evaluate_point_from(d, first, first == tail || wideAbove, &t, lnLargestSf) &&
      !(second != first && evaluate_point(d, second, &t)))
    return 1;
  // Above p = 2 the curved first step from the bulk's starts (the heavy
  // tail's start steps as Newton's).
  const bool curved = d->power > 2.0 && !(tail > 0.0 && t.x == tail);
  return refine(d, t, g, curved, out);
}

}  // namespace tweedie_quantile
