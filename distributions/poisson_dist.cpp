// Poisson tails from closed forms at counts 0, 1 and 2 and from the gamma
// upper tail Q(k + 1, lambda) above them; quantiles by an exact search on the
// counts from a Cornish-Fisher first count, and the callbacks through which
// the discrete quantile solver evaluates the law.
#include "distributions/poisson_dist.h"

#include <algorithm>
#include <cmath>

#include "distributions/discrete_solver.h"
#include "distributions/gamma_dist.h"
#include "host/double_convert.h"
#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/normal.h"
#include "numeric/power.h"

namespace {

constexpr double EXP_LIMIT = 709.782712893384;
constexpr double LARGEST_COUNT = 2147483647.0;

// Tail step: logCdf and logSdf at d->k, and into logPmf (when given) the log
// mass there. 1 for lambda <= 0 or k < 0, the gamma status when the gamma tail
// fails.
int tail_step_mass(PoissonDist* d, double* logPmf) {
  const double lambda = d->lambda;
  const int32_t k = d->k;
  if (!(lambda > 0.0 && lambda < INFINITY) || k < 0) return 1;
  d->logSdf = MISSING_VALUE;
  if (k > 0) d->logCdf = MISSING_VALUE;
  if (k == 0) {
    d->logCdf = -lambda;
    // ln(1 - e^-lambda) through e^-lambda - 1, which keeps tiny means exact.
    d->logSdf = ln(-exp_minus_one(-lambda));
    if (logPmf != nullptr) *logPmf = -lambda;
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
      if (logPmf != nullptr) *logPmf = k * ln(lambda) - lambda - (k == 2 ? LN_2 : 0.0);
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
  // The gamma density of shape k + 1 at lambda is the Poisson mass at k.
  if (logPmf != nullptr) *logPmf = g.logPdf;
  return status;
}

int tail_step(PoissonDist* d) { return tail_step_mass(d, nullptr); }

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

// A count quantile compares one log tail with the log of a target
// probability: ln P(X <= k) >= logTarget on the lower side, ln P(X > k) <=
// logTarget on the upper side. The side is the one whose target is the
// smaller probability, which the caller's p or q, or its complement (exact
// for values of at least 1/2), gives to the last bit; on the log scale, where
// the tails are computed, the comparison holds from the smallest subnormal
// target to an ulp below 1.
struct CountTarget {
  bool upperSide;
  double logTarget;
};

// How far a log tail lies past the log target: 0 or more when the count reaches it.
double excess(const CountTarget& t, double logTail) {
  return t.upperSide ? t.logTarget - logTail : logTail - t.logTarget;
}

constexpr int VERDICT_NOT_REACHED = 0;
constexpr int VERDICT_REACHED = 1;
constexpr int VERDICT_OPEN = 2;

// A neighbour's tail derived from an evaluated count and its mass carries a
// few more rounding errors than an evaluation there; its verdict stands only
// when it clears the target by a margin far above them.
int derived_verdict(const CountTarget& t, double logTail) {
  const double e = excess(t, logTail);
  const double margin = 1e-12 * (1.0 + std::fabs(t.logTarget));
  if (e >= margin) return VERDICT_REACHED;
  if (e < -margin) return VERDICT_NOT_REACHED;
  return VERDICT_OPEN;  // NaN included
}

// ln(e^a - e^b), or NaN when e^b is more than half of e^a and the difference
// would lose digits: the neighbour is then evaluated instead.
double log_minus(double a, double b) {
  if (!(b - a <= -LN_2)) return NAN;
  return a + log_one_plus(-exp_trap(b - a));
}

// Normal quantile of a tail probability t <= 1/2 (negative). Below the range
// of the normal quantile function the leading terms of its asymptotic
// expansion serve: they only place the search's first count.
double normal_quantile_of_tail(double t) {
  if (t >= 1e-300) {
    const double z = normal_quantile(t);
    if (std::isfinite(z)) return z;
  }
  const double u = -2.0 * ln(t);
  return -std::sqrt(u - ln(2.0 * PI * u));
}

// First count of the search: the Cornish-Fisher expansion of the quantile to
// the fourth cumulant (every cumulant of the law is lambda), less half a
// count for the step of the distribution function, rounded up into the range.
// Below a mean of 1 the expansion's terms in 1/sqrt(lambda) run away; the
// search starts at 0, which is the answer or a few doublings from it.
int64_t start_count(double lambda, double z) {
  if (lambda < 1.0) return 0;
  const double sd = std::sqrt(lambda);
  const double g1 = 1.0 / sd, g2 = 1.0 / lambda, z2 = z * z;
  const double w = z + (z2 - 1.0) * g1 / 6.0 + (z2 - 3.0) * z * g2 / 24.0 - (2.0 * z2 - 5.0) * z * g1 * g1 / 36.0;
  const double x = lambda + sd * w - 0.5;
  if (!(x > 0.0)) return 0;  // NaN included
  if (x >= LARGEST_COUNT) return static_cast<int64_t>(LARGEST_COUNT);
  return static_cast<int64_t>(std::ceil(x));
}

// Known bounds of a search: lo does not reach the target (-1 lies below the
// support), hi does (2^31 stands for "none found in range").
constexpr int64_t NO_COUNT = 2147483648;
// Neighbours judged from one evaluation before the next is needed.
constexpr int DERIVED_STEPS = 8;
// Doubling steps to a bound, then halving: 2 x 31 evaluations and a few more.
constexpr int COUNT_EVALUATIONS = 72;

// The smallest count that reaches the target, into *out. Each evaluation
// settles its count exactly and, through the mass there, the neighbours on
// the open side as far as their derived tails decide clearly; the next count
// evaluated lies a doubling step beyond the known bound until both bounds are
// found, then halfway between them. 1 when no count up to 2^31 - 1 reaches
// the target, or the status of a failing tail evaluation.
int count_quantile(PoissonDist* d, const CountTarget& t, double z, int32_t* out) {
  const double lambda = d->lambda;
  int64_t lo = -1, hi = NO_COUNT;
  bool loFound = false, hiFound = false;
  int64_t m = start_count(lambda, z);
  int64_t step = 1;
  for (int n = 0; n < COUNT_EVALUATIONS && hi - lo > 1; ++n) {
    d->k = static_cast<int32_t>(m);
    double pm = 0.0;
    const int status = tail_step_mass(d, &pm);
    if (status != 0) return status;
    double tail = t.upperSide ? d->logSdf : d->logCdf;
    if (std::isnan(tail) || std::isnan(pm)) return 1;
    if (excess(t, tail) >= 0.0) {
      hi = m;
      hiFound = true;
      for (int j = 0; j < DERIVED_STEPS && hi - 1 > lo; ++j) {
        tail = t.upperSide ? log_add_exp(tail, pm) : log_minus(tail, pm);  // the tail at hi - 1
        const int v = derived_verdict(t, tail);
        if (v == VERDICT_OPEN) break;
        if (v == VERDICT_NOT_REACHED) {
          lo = hi - 1;
          loFound = true;
          break;
        }
        pm += ln(static_cast<double>(hi) / lambda);  // the mass at hi - 1
        hi -= 1;
      }
    } else {
      lo = m;
      loFound = true;
      for (int j = 0; j < DERIVED_STEPS && lo + 1 < hi; ++j) {
        pm += ln(lambda / static_cast<double>(lo + 1));  // the mass at lo + 1
        tail = t.upperSide ? log_minus(tail, pm) : log_add_exp(tail, pm);
        const int v = derived_verdict(t, tail);
        if (v == VERDICT_OPEN) break;
        if (v == VERDICT_REACHED) {
          hi = lo + 1;
          hiFound = true;
          break;
        }
        lo += 1;
      }
    }
    const int64_t mid = lo + (hi - lo) / 2;
    m = !loFound ? std::max(hi - step, mid) : !hiFound ? std::min(lo + step, mid) : mid;
    step *= 2;
  }
  if (hi - lo > 1 || hi >= NO_COUNT) return 1;
  *out = static_cast<int32_t>(hi);
  return 0;
}

// Target and first normal deviate of a quantile whose lower-tail probability
// is lower and upper-tail probability is upper (lower + upper = 1, the
// smaller of the two exact).
int quantile_of(PoissonDist* d, double lower, double upper, int32_t* out) {
  if (lower <= 0.5) return count_quantile(d, CountTarget{false, ln(lower)}, normal_quantile_of_tail(lower), out);
  return count_quantile(d, CountTarget{true, ln(upper)}, -normal_quantile_of_tail(upper), out);
}

int lower_quantile(PoissonDist* d) {
  const double lambda = d->lambda, p = d->p;
  if (!(lambda > 0.0 && lambda < INFINITY) || !(p > 0.0 && p < 1.0)) return 1;
  d->pCopy = p;
  d->logitP = ln(p / (1.0 - p));
  int32_t k = 0;
  if (quantile_of(d, p, 1.0 - p, &k) != 0) return 1;
  d->quantile = k;
  d->k = k;
  return 0;
}

int upper_quantile(PoissonDist* d) {
  const double lambda = d->lambda, q = d->q;
  if (!(lambda > 0.0 && lambda < INFINITY) || !(q > 0.0 && q < 1.0)) return 1;
  int32_t k = 0;
  if (quantile_of(d, 1.0 - q, q, &k) != 0) return 1;
  d->upperQuantile = k;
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
