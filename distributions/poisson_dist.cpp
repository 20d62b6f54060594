// Poisson tails from closed forms at counts 0, 1 and 2 and from the gamma
// upper tail Q(k + 1, lambda) above them; quantiles by the discrete solver's
// secant on the logits of the distribution function.
#include "distributions/poisson_dist.h"

#include <algorithm>
#include <cmath>

#include "distributions/discrete_solver.h"
#include "distributions/gamma_dist.h"
#include "host/double_convert.h"
#include "host/missing.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/normal.h"
#include "numeric/power.h"

namespace {

constexpr double EXP_LIMIT = 709.782712893384;
constexpr double START_PROB_MIN = 1.053671212772351e-8;   // 2^-26.5
constexpr double START_PROB_MAX = 0.9999999894632878;     // 1 - 2^-26.5
constexpr double LARGEST_COUNT = 2147483647.0;
constexpr double INTEGER_TOL = 1e-12;

// Tail step: logCdf and logSdf at d->k. 1 for lambda <= 0 or k < 0, the gamma
// status when the gamma tail fails.
int tail_step(PoissonDist* d) {
  const double lambda = d->lambda;
  const int32_t k = d->k;
  if (!(lambda > 0.0 && lambda < INFINITY) || k < 0) return 1;
  d->logSdf = MISSING_VALUE;
  if (k > 0) d->logCdf = MISSING_VALUE;
  if (k == 0) {
    d->logCdf = -lambda;
    // ln(1 - e^-lambda) through e^-lambda - 1, which keeps tiny means exact.
    d->logSdf = ln(-exp_minus_one(-lambda));
    return 0;
  }
  if (k <= 2) {
    const double a = k == 1 ? lambda : lambda * (0.5 * lambda + 1.0);
    const double logCdf = log_one_plus(a) - lambda;
    const double f = exp_trap(logCdf);
    // 1 - F loses digits once F nears 1; the gamma tail gives it exactly there.
    if (f < 0.5) {
      d->logCdf = logCdf;
      d->logSdf = log_one_plus(-f);
      return 0;
    }
  }
  GammaDist g{};
  g.flags = GAMMA_LOG_CDF_SF;
  g.x = lambda;
  g.shape = k + 1.0;
  g.relTol = d->relTol;
  const int status = gamma_dist_eval(&g);
  d->logCdf = g.logSdf;
  d->logSdf = g.logCdf;
  return status;
}

int log_pmf(PoissonDist* d) {
  const int status = gamma_log_density(d->lambda, d->k + 1.0, &d->logPmf);
  if (status != 0) d->logPmf = MISSING_VALUE;
  return status;
}

int log_cdf_slope(PoissonDist* d) {
  d->logCdfSlope = MISSING_VALUE;
  int status = log_pmf(d);
  if (status != 0) return status;
  status = tail_step(d);
  if (status != 0) return status;
  const double diff = d->logPmf - d->logCdf;
  if (!(diff < EXP_LIMIT)) return 1;
  d->logCdfSlope = -exp_trap(diff);
  return 0;
}

// Start of the solver: about twice the quantile for a large mean, from the
// normal quantile of c on the square-root scale.
double solver_start(double lambda, double c) {
  const double dd = 2.0 * std::sqrt(lambda) - normal_quantile(std::clamp(c, START_PROB_MIN, START_PROB_MAX));
  return dd > 0.0 ? 0.5 * dd * dd + 0.5 : 1.0;
}

void init_solver(DiscreteQuantileSolver* s, PoissonDist* d, double start) {
  s->method = DQ_SECANT;
  s->grow = 1.5;
  s->shrink = 0.5;
  s->lowerLimit = 0.0;
  s->upperLimit = LARGEST_COUNT;
  s->owner = d;
  s->useTransforms = 1;
  s->logitSupplied = 1;
  s->transformed = 1;
  s->start = start;
}

// The smallest integer at or above a quantile that should be an integer, with
// tolerance for rounding.
int32_t integer_result(double quantile) {
  const double f = std::floor(quantile);
  const double h = std::fabs(quantile - f);
  double r;
  if (f == 0.0 && h < INTEGER_TOL) {
    r = 0.0;
  } else {
    r = h < INTEGER_TOL * quantile ? f : std::ceil(quantile);
  }
  return double_to_i32_trunc(r);
}

bool near(double p, double f) { return std::fabs(p - f) <= POISSON_NEAR_TOL * std::max(p, f); }

int lower_quantile(PoissonDist* d) {
  const double lambda = d->lambda, p = d->p;
  if (!(lambda > 0.0 && lambda < INFINITY) || !(p > 0.0 && p < 1.0)) return 1;
  d->pCopy = p;
  d->logitP = ln(p / (1.0 - p));
  const double e = exp_trap(-lambda);
  const double f[3] = {e, (1.0 + lambda) * e, (1.0 + lambda + 0.5 * lambda * lambda) * e};
  for (int i = 0; i < 3; ++i) {
    if (near(p, f[i])) {
      d->quantile = i;
      d->k = integer_result(d->quantile);
      return 0;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (f[i] >= p) {
      d->quantile = i;
      d->k = integer_result(d->quantile);
      return 0;
    }
  }
  DiscreteQuantileSolver s{};
  init_solver(&s, d, solver_start(lambda, 1.0 - p));
  s.targetMode = DQ_TARGET_PROB;
  s.prob = p;
  s.relTol = 1e-11;
  s.probCb = poisson_cdf_cb;
  if (dq_solve(&s) != 0) return 1;
  d->quantile = s.xHi;
  // A last probability above p with the one below the answer short of p only
  // by rounding: the answer is the point below.
  if (s.prob > p && s.xHi >= 1.0) {
    d->k = double_to_i32_trunc(s.xHi - 1.0);
    double below = s.prob;
    if (tail_step(d) == 0) below = exp_trap(d->logCdf);
    if (std::fabs(below - p) < 1e-12) d->quantile = s.xHi - 1.0;
  }
  d->k = integer_result(d->quantile);
  return 0;
}

int upper_quantile(PoissonDist* d) {
  const double lambda = d->lambda, q = d->q;
  if (!(lambda > 0.0 && lambda < INFINITY) || !(q > 0.0 && q < 1.0)) return 1;
  // The survival function at 0, 1 and 2 from the tail step: 1 - F would lose
  // every digit of the small values that small q are compared with.
  double sf[3];
  const int32_t k = d->k;
  for (int i = 0; i < 3; ++i) {
    d->k = i;
    if (tail_step(d) != 0) return 1;
    sf[i] = exp_trap(d->logSdf);
  }
  d->k = k;
  for (int i = 0; i < 3; ++i) {
    if (near(q, sf[i])) {
      d->upperQuantile = i;
      return 0;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (q >= sf[i]) {
      d->upperQuantile = i;
      return 0;
    }
  }
  d->logSdf = ln(q);
  DiscreteQuantileSolver s{};
  init_solver(&s, d, solver_start(lambda, q));
  s.targetMode = DQ_TARGET_LOG_UPPER;
  s.probCell = &d->logSdf;
  s.probCb = poisson_sf_cb;
  if (dq_solve(&s) != 0) return 1;
  d->upperQuantile = integer_result(s.xHi);
  return 0;
}

// The tail step at trunc(x) for a solver callback; the logit is ln P(X <= k) - ln P(X > k).
int callback_step(DiscreteQuantileSolver* s, PoissonDist** out) {
  PoissonDist* d = static_cast<PoissonDist*>(s->owner);
  d->k = double_to_i32_trunc(s->x);
  if (tail_step(d) != 0) return 1;
  s->logit = d->logCdf - d->logSdf;
  *out = d;
  return 0;
}

}  // namespace

int poisson_dist_eval(PoissonDist* d) {
  switch (d->operation) {
    case POISSON_LOG_CDF_SF:
      return tail_step(d);
    case POISSON_LOG_PMF:
      return log_pmf(d);
    case POISSON_LOWER_QUANTILE:
      return lower_quantile(d);
    case POISSON_UPPER_QUANTILE:
      return upper_quantile(d);
    case POISSON_LOG_CDF_SLOPE:
      return log_cdf_slope(d);
    default:
      return 1;
  }
}

int poisson_cdf_cb(DiscreteQuantileSolver* s) {
  PoissonDist* d;
  if (callback_step(s, &d) != 0) return 1;
  s->prob = exp_trap(d->logCdf);
  return 0;
}

int poisson_sf_cb(DiscreteQuantileSolver* s) {
  PoissonDist* d;
  if (callback_step(s, &d) != 0) return 1;
  s->prob = exp_trap(d->logSdf);
  return 0;
}
