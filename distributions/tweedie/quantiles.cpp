#include "distributions/tweedie/quantiles.h"

#include <algorithm>
#include <cmath>

#include "distributions/gamma_dist.h"
#include "distributions/poisson_dist.h"
#include "distributions/tweedie/density.h"
#include "distributions/tweedie/density_integrals.h"
#include "distributions/tweedie/distribution_function.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/quantile_refinement.h"
#include "distributions/tweedie/router.h"
#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/normal.h"
#include "numeric/power.h"

namespace {

using namespace tweedie_quantile;

// The saddlepoint start: below this coefficient of variation the
// Cornish-Fisher expansion; r* near the mean (|w| below the second
// constant) by its limit; ln t scanned over +-SADDLEPOINT_LN_RANGE in steps
// of SADDLEPOINT_SCAN_STEP, then halved SADDLEPOINT_HALVINGS times and
// ended by a secant step.
constexpr double SADDLEPOINT_MIN_CV = 1e-3;
constexpr double SADDLEPOINT_NEAR_MEAN = 1e-3;
constexpr double SADDLEPOINT_LN_RANGE = 690.0;
constexpr double SADDLEPOINT_SCAN_STEP = 4.0;
constexpr int32_t SADDLEPOINT_HALVINGS = 12;
// Where the signed root w of the deviance is this far below both z and 0, r* is below z.
constexpr double SADDLEPOINT_FAR_W = 30.0;
// Above p = 2, a law whose coefficient of variation k has k p (1 + |z|)
// below this at the normal quantile z of the probability has the
// Cornish-Fisher quantile.
constexpr double CORNISH_FISHER_LIMIT = 1e-4;
// The smallest start of the searches (a start of 0 could never be multiplied into a bracket).
constexpr double MIN_START = 1e-10;
constexpr int32_t BRACKET_STEPS = 100;
constexpr int32_t HALVINGS = 200;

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
// estimate. 0 with the quantile in *x, 1 a failed start or evaluation, 2 no
// verified quantile. (Where the refinement does not settle, a bracketing
// search on the distribution function fails as well, after spending the
// whole work budget: it is not tried.)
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
  return refine_from(d, s.start, g, x);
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
  // The three powers of t share its logarithm.
  auto rstar = [p, k](double v) {
    const double t = exp_trap(v);
    const PowTrapBase base = pow_trap_base(t);
    const double dev = pow_trap_of(base, 2.0 - p) / ((1.0 - p) * (2.0 - p)) - t / (1.0 - p) + 1.0 / (2.0 - p);
    const double w = (v < 0.0 ? -1.0 : 1.0) * std::sqrt(2.0 * std::max(dev, 0.0)) / k;
    if (std::fabs(w) < SADDLEPOINT_NEAR_MEAN) return w - p * k / 6.0;
    const double u = (1.0 - pow_trap_of(base, 1.0 - p)) * pow_trap_of(base, p / 2.0) / ((p - 1.0) * k);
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
  // The scan may start at the last point of its grid where w is at most
  // min(z - SADDLEPOINT_FAR_W, -SADDLEPOINT_FAR_W): r* is below z there and
  // at every point left of it (w rises with t, and |ln(u / w) / w| is at most
  // ln of the double range over |w|, below SADDLEPOINT_FAR_W; where r* is no
  // number its side is that of ln t, below too). That point is found by
  // bisection over the grid.
  const double farW = std::min(z - SADDLEPOINT_FAR_W, -SADDLEPOINT_FAR_W);
  auto far_left = [p, k, farW](double v) {
    const double t = exp_trap(v);
    const double dev = pow_trap(t, 2.0 - p) / ((1.0 - p) * (2.0 - p)) - t / (1.0 - p) + 1.0 / (2.0 - p);
    const double w = (v < 0.0 ? -1.0 : 1.0) * std::sqrt(2.0 * std::max(dev, 0.0)) / k;
    return !(w > farW) && v < 0.0;
  };
  const int32_t cells = static_cast<int32_t>(2.0 * SADDLEPOINT_LN_RANGE / SADDLEPOINT_SCAN_STEP);
  int32_t from = 0;
  if (far_left(-SADDLEPOINT_LN_RANGE)) {
    int32_t to = cells;  // far_left fails at the grid's right end (v > 0)
    while (to - from > 1) {
      const int32_t mid = (from + to) / 2;
      if (far_left(-SADDLEPOINT_LN_RANGE + mid * SADDLEPOINT_SCAN_STEP)) {
        from = mid;
      } else {
        to = mid;
      }
    }
  }
  // The grid's points are whole numbers: its steps add up exactly.
  static_assert(SADDLEPOINT_LN_RANGE == static_cast<int32_t>(SADDLEPOINT_LN_RANGE) &&
                SADDLEPOINT_SCAN_STEP == static_cast<int32_t>(SADDLEPOINT_SCAN_STEP));
  double hi = -SADDLEPOINT_LN_RANGE + from * SADDLEPOINT_SCAN_STEP;
  while (hi < SADDLEPOINT_LN_RANGE && below(hi)) hi += SADDLEPOINT_SCAN_STEP;
  // The cell is halved down to a width of 4 / 2^12 in ln t (r* is smooth
  // across so short a cell away from the mean), and the crossing is then
  // the secant's through the values at its ends, where both were taken and
  // are numbers, else the cell's midpoint. The saddlepoint approximation
  // itself is far less accurate than the secant there: more halvings would
  // only cost evaluations.
  double lo = hi - SADDLEPOINT_SCAN_STEP;
  double rLo = NAN, rHi = NAN;
  for (int32_t n = 0; n < SADDLEPOINT_HALVINGS; ++n) {
    const double v = 0.5 * (lo + hi);
    const double r = rstar(v);
    if (r == r ? r < z : v < 0.0) {
      lo = v;
      rLo = r;
    } else {
      hi = v;
      rHi = r;
    }
  }
  double v = 0.5 * (lo + hi);
  if (rLo == rLo && rHi == rHi && rHi > rLo) v = std::clamp(lo + (z - rLo) / (rHi - rLo) * (hi - lo), lo, hi);
  return mu * exp_trap(v);
}

// Both tails of the record's law at the search's x.
int evaluate_at(QuantileSearch* s, TweedieTails* out) {
  const TweedieDist* d = static_cast<TweedieDist*>(s->user);
  return tweedie_law_tails(tweedie_law(d), s->x, out) != 0 ? 1 : 0;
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
  if (p > 2.0 && !tweedie_quantile_gamma_start(p, tweedie_cv(p, mu, phi))) {
    s->start = saddlepoint_start(p, mu, phi, normal_quantile(P));
    set_factors(s, d, false);
    return 0;
  }
  // The scaled Poisson quantile (the law near p = 1) and the quantile of the
  // gamma law of the same mean and variance (exact at p = 2, and the start
  // of the wide laws just above 2), mixed linearly in p between 1 and 2.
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
  bool gammaQuantile = gamma_dist_eval(&g) == 0;
  if (!gammaQuantile && P > 0.5) {
    // Too near 1 for the lower tail's quantile: the upper one of 1 - P
    // (exact there).
    const double shape = g.shape;
    g = GammaDist{};
    g.flags = GAMMA_UPPER_QUANTILE;
    g.p = g.q = 1.0 - P;
    g.shape = shape;
    gammaQuantile = gamma_dist_eval(&g) == 0;
  }
  double e = gammaQuantile ? g.x * phi * pow_trap(mu, p - 1.0) : c;
  if (p > 1.0 && p < 2.0) e = (2.0 - p) * c + (p - 1.0) * e;
  s->start = std::max(e, MIN_START);
  set_factors(s, d, false);
  return 0;
}

int tweedie_upper_start_cb(QuantileSearch* s) {
  const TweedieDist* d = static_cast<const TweedieDist*>(s->user);
  const double Q = d->density, p = d->power, mu = d->mu, phi = d->phi;
  if (p > 2.0 && !tweedie_quantile_gamma_start(p, tweedie_cv(p, mu, phi))) {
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
  TweedieTails c;
  if (evaluate_at(s, &c) != 0) return 1;
  *s->cell = c.logCdf;
  return 0;
}

int tweedie_logsf_cb(QuantileSearch* s) {
  TweedieTails c;
  if (evaluate_at(s, &c) != 0) return 1;
  *s->cell = c.logSf;
  return 0;
}

namespace {

// Whether the quantile lies below the smallest normal double, where no
// search can bracket it: the law's mass below that double already reaches
// the probability (just above 2 with a large phi, where the law is close to
// a gamma law of tiny shape). Its answer is then 0, the double nearest to it.
bool below_the_range(TweedieDist* d, bool upper, double prob) {
  if (!(d->power > 2.0)) return false;
  TrialPoint t{};
  if (!evaluate_point(d, DBL_MIN_NORMAL, &t)) return false;
  return upper ? t.sf <= prob : t.cdf >= prob;
}

// The search below: the false position in ln y with the Illinois
// modification (a bracket end kept twice in a row has its value halved),
// a bisection where the false position leaves the bracket, and after
// UNTILTED_FALSE_STEPS steps bisections alone, UNTILTED_HALVINGS of them
// (from the width of the double range to below one ulp of y); it ends on a
// bracket below one ulp of y, or on a point whose ln F is within
// UNTILTED_TOL_SHARE of the quantiles' tolerance of ln P.
constexpr int32_t UNTILTED_FALSE_STEPS = 40;
constexpr int32_t UNTILTED_HALVINGS = 64;
constexpr double UNTILTED_LOW_LOG = -600.0;
constexpr double UNTILTED_TOL_SHARE = 1e-2;

// The quantile of lower-tail probability P (ln P given) where it lies far
// below the bulk of a law just above 2, on the untilted distribution
// function (tweedie_untilted_log_limit): true with it in *x, 0 where it lies
// below the double range as well; false where it lies above that limit, the
// rule does not apply or an integral fails.
bool untilted_quantile(const TweedieLaw* d, double lnP, double* x) {
  double hi = tweedie_untilted_log_limit(d->power, d->mu, d->phi);
  if (!(hi >= LN_DBL_MIN_NORMAL)) return false;
  double l;
  if (tweedie_kanter_untilted_log_cdf(d, exp_trap(hi), &l) != 0 || !(l >= lnP)) return false;
  double fHi = l - lnP;
  double lo = LN_DBL_MIN_NORMAL;
  if (tweedie_kanter_untilted_log_cdf(d, DBL_MIN_NORMAL, &l) != 0) return false;
  if (l >= lnP) {
    *x = 0.0;
    return true;
  }
  double fLo = l - lnP;
  // ln F rises in ln y: F(e^lo) < P <= F(e^hi). Near the bottom of the
  // double range e^v is taken as a normal power times the smallest normal
  // double (e^v itself keeps fewer digits there), and never below it.
  const auto at = [](double v) {
    const double x = v < UNTILTED_LOW_LOG ? exp_trap(v - LN_DBL_MIN_NORMAL) * DBL_MIN_NORMAL : exp_trap(v);
    return std::max(x, DBL_MIN_NORMAL);
  };
  // |F - P| <= TWEEDIE_PROB_TOL min(P, 1 - P, TWEEDIE_PROB_TOL_CAP) in ln F.
  const double P = exp_trap(lnP), Q = -exp_minus_one(lnP);
  const double tol = UNTILTED_TOL_SHARE * TWEEDIE_PROB_TOL * std::min({P, Q, TWEEDIE_PROB_TOL_CAP}) / P;
  int32_t side = 0;
  for (int32_t n = 0; n < UNTILTED_FALSE_STEPS + UNTILTED_HALVINGS && hi - lo > DBL_EPS * std::fabs(hi); ++n) {
    double m = hi - fHi * (lo - hi) / (fLo - fHi);
    if (!(m > lo && m < hi) || n >= UNTILTED_FALSE_STEPS) m = 0.5 * (lo + hi);
    if (tweedie_kanter_untilted_log_cdf(d, at(m), &l) != 0) return false;
    const double v = l - lnP;
    if (std::fabs(v) <= tol) {
      *x = at(m);
      return true;
    }
    if (v >= 0.0) {
      hi = m;
      fHi = v;
      if (side == 1) fLo /= 2.0;
      side = 1;
    } else {
      lo = m;
      fLo = v;
      if (side == -1) fHi /= 2.0;
      side = -1;
    }
  }
  *x = at(hi);
  return true;
}

}  // namespace

int tweedie_lower_quantile(TweedieDist* d) {
  const double P = d->density, p = d->power;
  if (P == 0.0) {
    d->lowerQuantile = 0.0;
    return 0;
  }
  if (P != P) return TWEEDIE_LOWER_FAILED;
  if (tweedie_quantile_large_phi_applies(p, d->phi)) return tweedie_quantile_large_phi(d);
  if (!(P > 0.0 && P < 1.0)) return TWEEDIE_LOWER_FAILED;
  if (tweedie_is_two(p)) {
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
  if (const TweedieLaw law = tweedie_law(d); untilted_quantile(&law, ln(P), &x)) {
    d->lowerQuantile = x;
    return 0;
  }
  const int status = solve(d, false, P, &x);
  if (status != 0 && below_the_range(d, false, P)) {
    d->lowerQuantile = 0.0;
    return 0;
  }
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
  if (tweedie_is_two(p)) {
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
  if (const TweedieLaw law = tweedie_law(d); untilted_quantile(&law, log_one_plus(-Q), &x)) {
    d->upperQuantile = x;
    return 0;
  }
  const int status = solve(d, true, Q, &x);
  if (status != 0 && below_the_range(d, true, Q)) {
    d->upperQuantile = 0.0;
    return 0;
  }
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
