// Generalized (Consul) Poisson distribution functions. The mass is written on
// the log scale; the distribution function adds masses on the log scale until
// a term falls below 2^-53 (tails) or 2^-54 (central sum) of the running sum;
// the quantiles invert it with the discrete quantile solver, one whole
// evaluation of the distribution function per solver point.
#include "distributions/genpois.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "distributions/discrete_solver.h"
#include "distributions/poisson_dist.h"
#include "host/double_convert.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

constexpr double ETA_MAX = 0.9999999999999999;
// Below this eta the law is taken to be Poisson.
constexpr double ETA_POISSON = 1.110223024625157e-16;
// Farther than this from the nearest integer, x has no mass.
constexpr double INTEGER_TOL = 1.053671212772351e-8;
constexpr double LOG_PMF_ZERO = -1.3407807929943e154;
// ln 0 for a tail that rounds to nothing next to a complement near 1.
constexpr double LOG_TAIL_ZERO = -DBL_MAX;
constexpr double LOG_ONE_NEAR = -1.110223024625157e-16;
constexpr double TAIL_CUT = 36.7368005696771;     // 53 ln 2
constexpr double CENTRAL_CUT = 37.42994775023705;  // 54 ln 2
// The shortcuts at 0 and 1 of the quantiles allow for rounding in P(0), P(0) + P(1).
constexpr double SHORTCUT_SLACK = 1.000000000000011;
constexpr double SMALL_P = 1.053671212772351e-8;
// Most unit steps that settle a solver answer on the exact quantile.
constexpr int SETTLE_STEPS = 64;
// Draws by summing from the mode: modes up to WALK_MODE_LIMIT, at most
// WALK_SDS standard deviations and WALK_SLACK steps but never more than
// WALK_STEP_CAP (as many counts as the solver reaches; a few minutes of
// masses), uniforms at least WALK_TAIL from 0 and 1 (where the sums'
// absolute rounding, about 1e-15, stays far below the uniform and its
// complement).
constexpr double WALK_MODE_LIMIT = 2147483647.0;
constexpr double WALK_SDS = 40.0;
constexpr double WALK_SLACK = 64.0;
constexpr double WALK_STEP_CAP = 2147483648.0;  // 2^31
constexpr double WALK_TAIL = 1e-9;
// From this mode on the draws' masses are taken relative to the mode's, by
// the ratios of neighbouring masses: the log masses there are differences of
// terms of size m ln m whose rounding, spread over the standard deviations a
// walk crosses, would move the quantiles. The relative sums run out to terms
// below RELATIVE_NEGLIGIBLE of the sum, with at most RELATIVE_TERM_LIMIT
// terms a side.
constexpr double RELATIVE_MODE = 65536.0;
constexpr double RELATIVE_NEGLIGIBLE = 0x1p-64;
constexpr double RELATIVE_TERM_LIMIT = 4194304.0;
// Beyond that, the masses of the stable log mass one by one: at most
// WIDE_TERM_LIMIT of them below the mode in the set-up.
constexpr double WIDE_TERM_LIMIT = 67108864.0;

// From STABLE_MASS_FROM to STABLE_MASS_TO the log mass is taken in a form
// whose terms are of the size of the result: the written form is a difference
// of terms of size m ln m, whose rounding (about 1e-6 at m = 1e9) would move
// the sums of masses by more than a count's cell.
constexpr double STABLE_MASS_FROM = 65536.0;
constexpr double STABLE_MASS_TO = 9007199254740992.0;  // 2^53
// Below this |t| the stable form takes t - ln(1 + t) whole.
constexpr double STABLE_SMALL_T = 0.5;

// a + b and its rounding error, exactly.
void sum_exact(double a, double b, double* s, double* e) {
  *s = a + b;
  const double bb = *s - a;
  *e = (a - (*s - bb)) + (b - bb);
}

// a b and its rounding error, exactly (Veltkamp's split; |a b| far below the
// largest double).
void product_exact(double a, double b, double* p, double* e) {
  constexpr double SPLIT = 134217729.0;  // 2^27 + 1
  *p = a * b;
  const double ca = SPLIT * a, cb = SPLIT * b;
  const double ah = ca - (ca - a), bh = cb - (cb - b);
  const double al = a - ah, bl = b - bh;
  *e = ((ah * bh - *p) + ah * bl + al * bh) + al * bl;
}

// theta + eta m - m to a few roundings of itself: near the mean the terms
// cancel to a small part of m.
double excess(double theta, double eta, double m) {
  double p, pe, s1, e1, s2, e2;
  product_exact(eta, m, &p, &pe);
  sum_exact(theta, -m, &s1, &e1);
  sum_exact(s1, p, &s2, &e2);
  return s2 + ((e1 + e2) + pe);
}

// ln P(m), extended to real m; every m below 0.9 counts as 0. With a = theta
// + eta m, P(m) = theta / a * a^m e^-a / m!, and by Stirling's series
// ln(a^m e^-a / m!) = -m (t - ln(1 + t)) - ln sqrt(2 pi m) - R(m) with t =
// (a - m) / m and R Stirling's remainder.
double log_mass(double theta, double eta, double m) {
  if (m < 0.9) return -theta;
  if (m >= STABLE_MASS_FROM && m <= STABLE_MASS_TO) {
    const double a = theta + eta * m;
    const double am = excess(theta, eta, m);
    const double t = am / m;
    const double deviance = std::fabs(t) < STABLE_SMALL_T ? m * x_minus_log_one_plus(t) : am - m * ln(a / m);
    // theta / a below the normal doubles (a subnormal theta) is taken apart
    const double ra = theta / a;
    const double lnRatio = ra >= DBL_MIN_NORMAL ? ln(ra) : ln(theta) - ln(a);
    return lnRatio - deviance - (LN_SQRT_2PI + 0.5 * ln(m)) - stirling_remainder(m);
  }
  return ln(theta) - theta + (m - 1) * ln(theta + m * eta) - log_gamma(m + 1) - m * eta;
}

// ln(P(m + 1) / P(m)), extended to real m: positive below the mode.
double log_ratio(double theta, double eta, double m) {
  return (m - 1) * log_one_plus(eta / (eta * m + theta)) - eta + ln(theta / (m + 1) + eta);
}

// The mode: the sign change of the log ratio between a lower estimate K and
// the mean J, by bisection down to a unit interval. For small theta the
// estimate can lie past the sign change already (the ratio falls below 1
// there, as at the mean); the change then lies between 0 and K.
double find_mode(double theta, double eta, double mean) {
  const double e = exp_trap(eta);
  double k = std::max(0.0, (theta - e) / (e - 2 * eta));
  double j = mean;
  double gk = log_ratio(theta, eta, k);
  double gj = log_ratio(theta, eta, j);
  if (gk < 0 && gj < 0) {
    if (k == 0) return 0;  // the masses fall from 0 on
    j = k;
    gj = gk;
    k = 0;
    gk = log_ratio(theta, eta, 0);
    if (!(gk > 0)) return 0;
  }
  while (gk * gj < 0 && std::fabs(k - j) > 1) {
    const double m = (j + k) / 2;
    // Ends far beyond 2^53 may have no double between them.
    if (m == j || m == k) break;
    const double gm = log_ratio(theta, eta, m);
    if (gk * gm < 0) {
      j = m;
      gj = gm;
    } else {
      k = m;
      gk = gm;
    }
  }
  return std::max(0.0, std::floor(j + 0.5));
}

// The other tail's log from a log tail: ln(1 - e^v), or ln 0 when e^v rounds to 1.
double log_complement(double v) { return v > LOG_ONE_NEAR ? LOG_TAIL_ZERO : log_one_plus(-exp_trap(v)); }

// Outcome of a tail sum.
constexpr int TAIL_DONE = 0;
constexpr int TAIL_UNFINISHED = 1;  // still adding at the term limit: the central sum takes over
constexpr int TAIL_FAILED = 2;      // stopped at the term limit

// Adds the masses at first + step j (j = 1, 2, ...) to the log sum *a while
// each lies within 2^-53 of the running sum; downward sums stop below 0.
int tail_sum(const GenPoisDist* d, double first, double step, double* a) {
  for (int32_t j = 1; j <= GENPOIS_TERM_LIMIT; ++j) {
    const double m = first + step * j;
    const bool added = m >= 0 && [&] {
      const double t = log_mass(d->theta, d->eta, m);
      if (!(t > *a - TAIL_CUT)) return false;
      *a = log_add_exp(*a, t);
      return true;
    }();
    if (!added) return j == GENPOIS_TERM_LIMIT ? TAIL_FAILED : TAIL_DONE;
  }
  return TAIL_UNFINISHED;
}

// The masses within 2^-54 of the running sum, outward from e, below and up
// to x. 1 when a side is still adding at the term limit.
int central_sum(const GenPoisDist* d, double e, double* s) {
  *s = log_mass(d->theta, d->eta, e);
  bool up = true, down = true;
  auto add = [&](double m) {
    const double t = log_mass(d->theta, d->eta, m);
    if (!(t >= *s - CENTRAL_CUT)) return false;
    *s = log_add_exp(*s, t);
    return true;
  };
  for (int32_t i = 1;; ++i) {
    if (up) up = e + i <= d->x && add(e + i);
    if (down) down = e - i >= 0 && add(e - i);
    if (!up && !down) return i >= GENPOIS_TERM_LIMIT ? 1 : 0;
    if (i >= GENPOIS_TERM_LIMIT) return 1;
  }
}

// Neumaier's compensated sum: *s + *c carries the exact running total.
void add_compensated(double* s, double* c, double v) {
  const double t = *s + v;
  *c += std::fabs(*s) >= std::fabs(v) ? (*s - t) + v : (v - t) + *s;
  *s = t;
}

// From a mode of RELATIVE_MODE on, the distribution function from masses
// relative to the mode's, by the log ratios of neighbouring masses added with
// compensation: the absolute log masses there are differences of terms of
// size m ln m whose rounding would move the distribution function by more
// than a count's cell. Each side runs past x and on to terms below
// RELATIVE_NEGLIGIBLE of the sum of its part beyond x, so that a far tail
// keeps its digits. false when a side needs more than RELATIVE_TERM_LIMIT
// terms or its masses vanish before x (the absolute sums answer then).
bool relative_distribution(const GenPoisDist* d, double xf, double* logCdf, double* logSf) {
  const double mode = d->mode;
  double below = 0.0, above = 0.0;  // the masses up to xf and beyond it
  (mode <= xf ? below : above) += 1.0;
  double r = 0.0, rc = 0.0, n = 0.0;
  for (double k = mode - 1.0; k >= 0.0; k -= 1.0) {
    add_compensated(&r, &rc, -log_ratio(d->theta, d->eta, k));
    const double t = exp_trap(r + rc);
    if (k <= xf) {
      below += t;
      if (t < RELATIVE_NEGLIGIBLE * below) break;
    } else {
      above += t;
      if (t == 0.0) return false;  // x lies beyond the masses' range
    }
    if (++n > RELATIVE_TERM_LIMIT) return false;
  }
  r = rc = n = 0.0;
  for (double k = mode + 1.0;; k += 1.0) {
    add_compensated(&r, &rc, log_ratio(d->theta, d->eta, k - 1.0));
    const double t = exp_trap(r + rc);
    if (k > xf) {
      above += t;
      if (t < RELATIVE_NEGLIGIBLE * above) break;
    } else {
      below += t;
      if (t == 0.0) return false;
    }
    if (++n > RELATIVE_TERM_LIMIT) return false;
  }
  const double lnTotal = ln(below + above);
  *logCdf = below > 0.0 ? ln(below) - lnTotal : LOG_TAIL_ZERO;
  *logSf = above > 0.0 ? ln(above) - lnTotal : LOG_TAIL_ZERO;
  return true;
}

// The distribution and survival functions at x; 2 when a sum ran out of
// terms, with nothing written.
int distribution_function(GenPoisDist* d) {
  const double xf = std::floor(d->x);
  const double tiny = 1e-4 * exp_trap(log_mass(d->theta, d->eta, d->mode));
  const double p1 = exp_trap(log_mass(d->theta, d->eta, d->x + 1));
  double logCdf = 0, logSf = 0;
  bool central = true;
  if (d->mode >= RELATIVE_MODE && relative_distribution(d, xf, &logCdf, &logSf)) {
    central = false;
  } else if (d->pmf <= tiny || p1 <= tiny) {
    const bool upper = d->x >= d->mode;
    double a = upper ? log_mass(d->theta, d->eta, xf + 1) : d->logPmf;
    const int tail = upper ? tail_sum(d, xf + 1, 1, &a) : tail_sum(d, xf, -1, &a);
    if (tail == TAIL_FAILED) return 2;
    if (tail == TAIL_DONE) {
      central = false;
      if (upper) {
        logSf = std::min(a, 0.0);
        logCdf = log_complement(logSf);
      } else {
        logCdf = std::min(a, 0.0);
        logSf = log_complement(logCdf);
      }
    }
  }
  if (central) {
    double s;
    if (central_sum(d, d->x < d->mode ? xf : d->mode, &s) != 0) return 2;
    logCdf = std::min(s, 0.0);
    logSf = log_complement(logCdf);
  }
  // Beyond about 2.5e305, where theta + eta x and ln (x + 1)! both leave the
  // double range, the log mass is inf - inf: no sum of such masses is a number.
  if (std::isnan(logCdf) || std::isnan(logSf)) return 2;
  d->logCdf = logCdf;
  d->logSf = logSf;
  d->cdf = exp_trap(logCdf);
  d->sf = exp_trap(logSf);
  return 0;
}

// The solver record shared by both quantiles; p is the tail probability the
// bracket factors are scaled by.
DiscreteQuantileSolver quantile_solver(GenPoisDist* d, double p) {
  DiscreteQuantileSolver s{};
  s.targetMode = DQ_TARGET_PROB;
  s.method = DQ_SECANT;
  s.relTol = 1e-11;
  s.lowerLimit = 0.9;
  s.upperLimit = 2147483647;
  s.owner = d;
  s.startCb = genpois_start_cb;
  s.useTransforms = 1;
  s.transformed = 1;
  s.start = std::max(2.0, d->mode);
  const double spread = std::min(std::max({1.5, std::fabs(ln(p)), std::fabs(ln(1 - p))}), 200.0);
  s.grow = spread * (d->sd + d->mean) / d->mean;
  s.shrink = 1 / s.grow;
  return s;
}

// ln(P(0) + P(1)).
double log_cdf_at_one(const GenPoisDist* d) {
  return log_add_exp(-d->theta, ln(d->theta) - log_gamma(2) - d->eta - d->theta);
}

// Whether m reaches the target: P(X <= m) >= p, compared as P(X > m) <= q
// when q = 1 - p is below 1/2, so that the smaller tail keeps its digits.
// false when the distribution function fails.
bool reaches(const GenPoisDist* d, double m, double p, double q, bool* yes) {
  GenPoisDist c{};
  c.x = m;
  c.theta = d->theta;
  c.eta = d->eta;
  c.flags = GENPOIS_CDF;
  if (genpois_dist_eval(&c) != 0) return false;
  *yes = q < 0.5 ? c.logSf <= ln(q) : c.logCdf >= ln(p);
  return true;
}

// Moves the solver's answer *m by unit steps to the smallest integer that
// reaches the target: the solver stops within its tolerance of the target,
// which next to a step of the distribution function can be one off. 2 when
// the distribution function fails or the steps do not settle.
int settle(const GenPoisDist* d, double p, double q, double* m) {
  bool yes = false;
  if (!reaches(d, *m, p, q, &yes)) return 2;
  for (int i = 0; i < SETTLE_STEPS; ++i) {
    if (!yes) {
      *m += 1;
      if (!reaches(d, *m, p, q, &yes)) return 2;
      continue;
    }
    if (*m == 0) return 0;
    bool below = false;
    if (!reaches(d, *m - 1, p, q, &below)) return 2;
    if (!below) return 0;
    *m -= 1;
  }
  return 2;
}

// The smallest m with P(X > m) <= q by the solver on the log upper tail,
// settled; 0, or 2 when it is not found.
int solve_upper(GenPoisDist* d, double q, double* out) {
  const double saved = d->logSf;
  DiscreteQuantileSolver s = quantile_solver(d, q);
  d->logSf = s.prob = ln(q);
  s.targetMode = DQ_TARGET_LOG_UPPER;
  s.probCell = &d->logSf;
  s.logitSupplied = 1;
  s.probCb = genpois_sf_cb;
  if (dq_solve(&s) != 0) return 2;
  d->logSf = saved;
  double m = std::floor(s.x);
  if (settle(d, 1 - q, q, &m) != 0) return 2;
  *out = m;
  return 0;
}

// 0, or 2 when the quantile is not found.
int lower_quantile(GenPoisDist* d) {
  const double p = d->p;
  if (exp_trap(-d->theta) * SHORTCUT_SLACK > p) {
    d->lowerQuantile = 0;
    return 0;
  }
  if (exp_trap(log_cdf_at_one(d)) * SHORTCUT_SLACK > p) {
    d->lowerQuantile = 1;
    return 0;
  }
  if (p >= 1) return 2;
  // Above 1/2 the target is the upper tail 1 - p (exact there), which the
  // solver follows on the log scale however small it is; the distribution
  // function itself is clamped below 1 by the solver.
  if (p > 0.5) return solve_upper(d, 1 - p, &d->lowerQuantile);
  DiscreteQuantileSolver s = quantile_solver(d, p);
  if (p < SMALL_P) {
    // Far in the lower tail the distribution function is compared on the log
    // scale, mapped linearly so that ln P(0) = -theta becomes 0.
    s.probCb = genpois_cdf_small_p_cb;
    s.prob = (ln(p) + d->theta) / d->theta;
  } else {
    s.probCb = genpois_cdf_cb;
    s.prob = p;
  }
  if (dq_solve(&s) != 0) return 2;
  double m = std::floor(s.x);
  if (settle(d, p, 1 - p, &m) != 0) return 2;
  d->lowerQuantile = m;
  return 0;
}

// 0, or 2 when the quantile is not found.
int upper_quantile(GenPoisDist* d) {
  const double q = d->p;
  if (exp_trap(-d->theta) * SHORTCUT_SLACK > 1 - q) {
    d->upperQuantile = 0;
    return 0;
  }
  if (exp_trap(log_cdf_at_one(d)) * SHORTCUT_SLACK > 1 - q) {
    d->upperQuantile = 1;
    return 0;
  }
  if (q <= 0) return 2;
  return solve_upper(d, q, &d->upperQuantile);
}

// Eta below 2^-53: the Poisson law with mean theta. The record's count is a
// 32-bit integer, so a point beyond that range fails.
int poisson_limit(GenPoisDist* d) {
  PoissonDist pd{};
  pd.lambda = d->theta;
  pd.k = double_to_i32_trunc(d->x);
  if (pd.k < 0) return 1;
  pd.relTol = 1e-14;
  pd.operation = POISSON_LOG_PMF;
  if (poisson_dist_eval(&pd) != 0) return 1;
  d->logPmf = pd.logPmf;
  d->pmf = exp_trap(pd.logPmf);
  if ((d->flags & GENPOIS_CDF_MASK) != 0) {
    pd.operation = POISSON_LOG_CDF_SF;
    if (poisson_dist_eval(&pd) != 0) return 1;
    d->logCdf = pd.logCdf;
    d->logSf = pd.logSdf;
    d->cdf = exp_trap(pd.logCdf);
    d->sf = exp_trap(pd.logSdf);
  }
  if ((d->flags & GENPOIS_LOWER_QUANTILE) != 0) {
    pd.operation = POISSON_LOWER_QUANTILE;
    pd.p = d->p;
    pd.k = 0;
    if (poisson_dist_eval(&pd) != 0) return 1;
    d->lowerQuantile = pd.k;
  }
  if ((d->flags & GENPOIS_UPPER_QUANTILE) != 0) {
    pd.operation = POISSON_UPPER_QUANTILE;
    pd.q = d->p;
    pd.k = 0;
    if (poisson_dist_eval(&pd) != 0) return 1;
    d->upperQuantile = pd.upperQuantile;
  }
  return 0;
}

// Evaluates the distribution function of the owner's law at the solver's x
// on a copy of the record.
int evaluate_copy(DiscreteQuantileSolver* s, GenPoisDist* copy) {
  const GenPoisDist* owner = static_cast<const GenPoisDist*>(s->owner);
  *copy = GenPoisDist{};
  copy->x = s->x;
  copy->theta = owner->theta;
  copy->eta = owner->eta;
  copy->flags = GENPOIS_CDF;
  return genpois_dist_eval(copy);
}

}  // namespace

int genpois_dist_eval(GenPoisDist* d) {
  // NaN and infinite parameters have no distribution.
  if (!(d->theta >= 0 && d->theta <= DBL_MAX) || !(d->eta >= 0 && d->eta <= ETA_MAX) ||
      !(d->x >= 0 && d->x <= DBL_MAX)) {
    return 1;
  }
  if (d->eta < ETA_POISSON) return poisson_limit(d);
  d->mean = d->theta / (1 - d->eta);
  d->variance = d->mean / ((1 - d->eta) * (1 - d->eta));
  d->sd = std::sqrt(d->variance);
  d->logPmf = log_mass(d->theta, d->eta, std::floor(d->x));
  d->pmf = exp_trap(d->logPmf);
  d->mode = find_mode(d->theta, d->eta, d->mean);
  int status = 0;
  if ((d->flags & GENPOIS_CDF_MASK) != 0) status = distribution_function(d);
  if ((d->flags & GENPOIS_LOWER_QUANTILE) != 0 && lower_quantile(d) != 0) return 2;
  if ((d->flags & GENPOIS_UPPER_QUANTILE) != 0 && upper_quantile(d) != 0) return 2;
  if ((d->flags & GENPOIS_PMF_MASK) != 0 && std::fabs(d->x - std::floor(d->x + 0.5)) > INTEGER_TOL) {
    d->pmf = 0;
    d->logPmf = LOG_PMF_ZERO;
  }
  // A mass asked for that is no number (see the distribution function) is a failure.
  if ((d->flags & GENPOIS_PMF_MASK) != 0 && std::isnan(d->logPmf)) return 2;
  return status;
}

int genpois_cdf_cb(DiscreteQuantileSolver* s) {
  GenPoisDist copy;
  const int status = evaluate_copy(s, &copy);
  s->prob = copy.cdf;
  return status;
}

int genpois_cdf_small_p_cb(DiscreteQuantileSolver* s) {
  GenPoisDist copy;
  const int status = evaluate_copy(s, &copy);
  s->prob = (copy.logCdf + copy.theta) / copy.theta;
  return status;
}

int genpois_sf_cb(DiscreteQuantileSolver* s) {
  GenPoisDist copy;
  const int status = evaluate_copy(s, &copy);
  *s->probCell = copy.logSf;
  s->logit = copy.logCdf - copy.logSf;
  return status;
}

int genpois_start_cb(DiscreteQuantileSolver* s) {
  s->start = static_cast<const GenPoisDist*>(s->owner)->mode;
  return 0;
}

namespace {

// The sums of the masses relative to the mode's below and above it, from the
// log ratios of neighbouring masses added with compensation; false when a
// side needs more than RELATIVE_TERM_LIMIT terms.
bool relative_sums(double theta, double eta, double mode, double* down, double* up) {
  double r = 0.0, rc = 0.0, sum = 1.0, n = 0.0;
  for (double k = mode - 1.0; k >= 0.0; k -= 1.0) {
    add_compensated(&r, &rc, -log_ratio(theta, eta, k));
    const double t = exp_trap(r + rc);
    sum += t;
    if (t < RELATIVE_NEGLIGIBLE * sum) break;
    if (++n > RELATIVE_TERM_LIMIT) return false;
  }
  *down = sum;
  r = rc = sum = n = 0.0;
  for (double k = mode + 1.0;; k += 1.0) {
    add_compensated(&r, &rc, log_ratio(theta, eta, k - 1.0));
    const double t = exp_trap(r + rc);
    sum += t;
    if (t < RELATIVE_NEGLIGIBLE * (sum + *down)) break;
    if (++n > RELATIVE_TERM_LIMIT) return false;
  }
  *up = sum;
  return true;
}

// Laws too wide for the relative sums: P(X <= mode) as the masses (each from
// the stable log mass) summed from the mode down with compensation, until a
// term falls below RELATIVE_NEGLIGIBLE of the sum; the masses sum to 1, so the
// upper part is its complement. false past WIDE_TERM_LIMIT terms.
bool wide_lower_sum(double theta, double eta, double mode, double* cdfAt) {
  double s = 0.0, sc = 0.0, n = 0.0;
  for (double k = mode; k >= 0.0; k -= 1.0) {
    const double t = exp_trap(log_mass(theta, eta, k));
    add_compensated(&s, &sc, t);
    if (t < RELATIVE_NEGLIGIBLE * (s + sc)) break;
    if (++n > WIDE_TERM_LIMIT) return false;
  }
  *cdfAt = s + sc;
  return *cdfAt > 0.0 && *cdfAt < 1.0;
}

// The lower quantile at u by masses taken one by one from the mode outward,
// the distribution function (or its complement) carried with compensation;
// false past the step limit.
bool wide_walk(const GenPoisInversion* c, double u, double* out) {
  const auto mass = [c](double k) { return exp_trap(log_mass(c->theta, c->eta, k)); };
  double k = c->mode;
  double f = 0.0, fc = 0.0;
  if (u <= c->cdfAt) {
    f = c->cdfAt;  // P(X <= k)
    for (double n = 0.0; n < c->stepLimit; n += 1.0) {
      if (k == 0.0) {
        *out = 0.0;
        return true;
      }
      add_compensated(&f, &fc, -mass(k));
      if (f + fc < u) {
        *out = k;
        return true;
      }
      k -= 1.0;
    }
    return false;
  }
  f = c->sfAt;  // P(X > k)
  const double v = 1.0 - u;
  for (double n = 0.0; n < c->stepLimit; n += 1.0) {
    k += 1.0;
    add_compensated(&f, &fc, -mass(k));
    if (f + fc <= v) {
      *out = k;
      return true;
    }
  }
  return false;
}

}  // namespace

void genpois_inversion_setup(GenPoisInversion* c, double theta, double eta) {
  *c = GenPoisInversion{};
  c->theta = theta;
  c->eta = eta;
  c->ready = 1;
  GenPoisDist d{};
  d.theta = theta;
  d.eta = eta;
  // the Poisson limit and failing parameters go to the evaluator draw by draw
  if (!(eta >= ETA_POISSON) || genpois_dist_eval(&d) != 0 || !(d.mode <= WALK_MODE_LIMIT)) return;
  c->mode = d.mode;
  c->stepLimit = std::min(WALK_SDS * d.sd + WALK_SLACK, WALK_STEP_CAP);
  if (d.mode >= RELATIVE_MODE) {
    double down = 0.0, up = 0.0;
    if (relative_sums(theta, eta, d.mode, &down, &up)) {
      const double total = down + up;
      c->cdfAt = down / total;
      c->sfAt = up / total;
      c->massAt = 1.0 / total;
      c->relative = 1;
      c->walk = 1;
    } else if (wide_lower_sum(theta, eta, d.mode, &c->cdfAt)) {
      c->sfAt = 1.0 - c->cdfAt;
      c->wide = 1;
      c->walk = 1;
    }
    return;
  }
  d.x = d.mode;
  d.flags = GENPOIS_CDF;
  if (genpois_dist_eval(&d) != 0) return;
  c->cdfAt = d.cdf;
  c->sfAt = d.sf;
  c->walk = 1;
}

int genpois_inversion_quantile(const GenPoisInversion* c, double u, double* out) {
  if (c->walk && u >= WALK_TAIL && 1 - u >= WALK_TAIL) {
    if (c->relative) {
      // Called for k = mode, mode - 1, ... or mode + 1, mode + 2, ... in
      // turn: each mass from the one before by their ratio.
      const double mode = c->mode;
      double r = 0.0, rc = 0.0;
      const auto mass = [&](double k) {
        if (k < mode) add_compensated(&r, &rc, -log_ratio(c->theta, c->eta, k));
        if (k > mode) add_compensated(&r, &rc, log_ratio(c->theta, c->eta, k - 1.0));
        return c->massAt * exp_trap(r + rc);
      };
      if (dq_walk_from(mode, c->cdfAt, c->sfAt, c->stepLimit, u, mass, out)) return 0;
    } else if (c->wide) {
      if (wide_walk(c, u, out)) return 0;
    } else {
      const auto mass = [c](double k) { return exp_trap(log_mass(c->theta, c->eta, k)); };
      if (dq_walk_from(c->mode, c->cdfAt, c->sfAt, c->stepLimit, u, mass, out)) return 0;
    }
  }
  GenPoisDist d{};
  d.theta = c->theta;
  d.eta = c->eta;
  d.p = u;
  d.flags = GENPOIS_LOWER_QUANTILE;
  const int status = genpois_dist_eval(&d);
  *out = d.lowerQuantile;
  return status;
}
