#include "distributions/tweedie_quantile.h"

#include <algorithm>
#include <cmath>

#include "distributions/gamma_dist.h"
#include "distributions/poisson_dist.h"
#include "distributions/tweedie_dist.h"
#include "host/missing.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {

constexpr double P_IS_TWO = 1.110223024625157e-15;
constexpr double DBL_EPS = 2.220446049250314e-16;
// A quantile is accepted when its distribution function is this close to the probability.
constexpr double CHECK_TOL = 1e-6;
// The smallest start of the searches (a start of 0 could never be multiplied into a bracket).
constexpr double MIN_START = 1e-10;
constexpr int32_t BRACKET_STEPS = 100;
constexpr int32_t HALVINGS = 200;

bool is_two(double p) { return std::fabs(p - 2.0) < P_IS_TWO; }

// P(Y = 0): exp(-mu^(2-p) / (phi (2 - p))) for p < 2, else 0.
double zero_mass(const TweedieDist* d) {
  const double p = d->power;
  return p < 2.0 ? exp_trap(-pow_trap(d->mu, 2.0 - p) / (d->phi * (2.0 - p))) : 0.0;
}

// The CDF (or SF) of a copy of the record at x; false when the evaluation fails.
bool tail_at(const TweedieDist* d, double x, bool upper, double* value) {
  TweedieDist c = tweedie_copy_at(d, x, upper ? TWEEDIE_SF : TWEEDIE_CDF);
  if (tweedie_dist_eval(&c) != 0) return false;
  *value = upper ? c.sf : c.cdf;
  return true;
}

int rejection(const TweedieDist* d, bool upper) {
  const bool near2 = std::fabs(d->power - 2.0) < 0.1;
  if (upper) return near2 ? TWEEDIE_UPPER_REJECTED_NEAR2 : TWEEDIE_UPPER_REJECTED;
  return near2 ? TWEEDIE_LOWER_REJECTED_NEAR2 : TWEEDIE_LOWER_REJECTED;
}

// The last check of a lower quantile x: rejected when the evaluation fails,
// or when CDF(x) is below 0.1 and more than CHECK_TOL from the probability.
int lower_final_check(TweedieDist* d, double x) {
  double cdf = 0.0;
  if (!tail_at(d, x, false, &cdf) || (cdf < 0.1 && std::fabs(cdf - d->density) > CHECK_TOL))
    return rejection(d, false);
  d->lowerQuantile = x;
  return 0;
}

// The check of an upper quantile x: SF(x) within CHECK_TOL of the probability.
int upper_check(TweedieDist* d, double x) {
  double sf = 0.0;
  if (!tail_at(d, x, true, &sf) || std::fabs(sf - d->density) > CHECK_TOL) return rejection(d, true);
  d->upperQuantile = x;
  return 0;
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

// The exact fallback on the bracket and target a failed or rejected search left.
int bisection_fallback(QuantileSearch* s) {
  s->relTol = DBL_EPS;
  s->start = (s->xLo + s->xHi) / 2.0;
  s->converged = 0;
  return bracket_and_bisect(s);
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

// Bracket factors from the coefficient of variation relative to the start.
void set_factors(QuantileSearch* s, const TweedieDist* d, bool upper) {
  const double p = d->power;
  if (p < 1.4) {
    s->grow = 1.1;
    s->shrink = 0.9;
    return;
  }
  double g = std::sqrt(d->phi * pow_trap(d->mu, p - 2.0)) / s->start + 1.0;
  if (upper) g = std::clamp(g, 1.4, 4.0);
  s->grow = g;
  s->shrink = 1.0 / g;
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
  // The scaled Poisson quantile (the law near p = 1) and the gamma one (near
  // p = 2), mixed linearly in p between them.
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
  g.shape = 1.0 / phi;
  double e = gamma_dist_eval(&g) == 0 ? g.x * mu * phi : c;
  if (p > 1.0 && p < 2.0) e = (2.0 - p) * c + (p - 1.0) * e;
  s->start = std::max(e, MIN_START);
  set_factors(s, d, false);
  return 0;
}

int tweedie_upper_start_cb(QuantileSearch* s) {
  const TweedieDist* d = static_cast<const TweedieDist*>(s->user);
  const double Q = d->density, p = d->power, mu = d->mu, phi = d->phi;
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
  g.shape = 1.0 / phi;
  if (gamma_dist_eval(&g) != 0) return 1;
  double e = g.x * mu * phi;
  if (p > 1.0 && p < 2.0) e = (2.0 - p) * c + (p - 1.0) * e;
  s->start = std::max(e, MIN_START);
  set_factors(s, d, true);
  return 0;
}

int tweedie_logcdf_cb(QuantileSearch* s) {
  TweedieDist c;
  if (evaluate_at(s, TWEEDIE_CDF, &c) != 0) return 1;
  // Successive trial points reuse one Fourier fit.
  TweedieDist* d = static_cast<TweedieDist*>(s->user);
  std::copy(c.phiFit, c.phiFit + 4, d->phiFit);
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
    d->lowerQuantile = g.x * d->mu * d->phi;
    return 0;
  }
  if (zero_mass(d) > P) {
    d->lowerQuantile = 0.0;
    return 0;
  }
  QuantileSearch s = quantile_search_for(d, false, P);
  if (quantile_search(&s) == 0) {
    double cdf = 0.0;
    if (tail_at(d, s.x, false, &cdf) && std::fabs(cdf - P) <= CHECK_TOL) {
      d->lowerQuantile = s.x;
      return 0;
    }
  }
  if (bisection_fallback(&s) != 0) {
    d->lowerQuantile = MISSING_VALUE;
    return TWEEDIE_LOWER_FAILED;
  }
  return lower_final_check(d, s.x);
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
    d->upperQuantile = g.x * d->mu * d->phi;
    return 0;
  }
  if (zero_mass(d) > 1.0 - Q) {
    d->upperQuantile = 0.0;
    return 0;
  }
  QuantileSearch s = quantile_search_for(d, true, Q);
  if (quantile_search(&s) == 0) return upper_check(d, s.x);
  if (bisection_fallback(&s) != 0) {
    d->upperQuantile = MISSING_VALUE;
    return TWEEDIE_UPPER_FAILED;
  }
  return upper_check(d, s.x);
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
  d->lowerQuantile = estimate;
  double cdf = 0.0;
  if (tail_at(d, estimate, false, &cdf) && std::fabs(cdf - P) <= CHECK_TOL) return 0;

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
  return lower_final_check(d, s.x);
}
