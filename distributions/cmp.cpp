#include "distributions/cmp.h"

#include <cmath>

#include "host/double_convert.h"
#include "host/missing.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

constexpr double DBL_MAX_ = 1.7976931348623157e308;
constexpr double TINY_LAMBDA = 2.225073858507202e-308;   // stands for lambda = 0
constexpr double NU_ZERO = 2.2250738585072018e-307;      // nu = 0 after the entry shift
constexpr double MAX_LOG_CENTRE = 354.891356446692;      // largest ln(lambda) / nu
constexpr double LOG_TINY_TERM = -708.3964185322641;     // start of sums whose first terms are 0
constexpr double LN2 = 0.6931471805599453;
constexpr double LN_SQRT_PI = 0.5723649429247001;
constexpr double LN_2PI = 1.8378770664093453;
constexpr double LN_SQRT_2PI = 0.9189385332046727;
constexpr uint32_t SERIES_TERM_LIMIT = 100000;
constexpr double LOG_HALF_ULP = -36.7368005696771;        // ln 2^-53

void reset_diagnostics(CmpDist* d) {
  for (uint32_t& t : d->termCounts) t = 0;
  for (uint32_t& t : d->momentTerms) t = 0;
  for (double& c : d->lastChanges) c = 1.0;
}

// Missing values into the normaliser's outputs (the mass and tails stay).
void fill_normalizer_failure(CmpDist* d) {
  d->logZ = d->logSumLo = d->logSumHi = MISSING_VALUE;
  d->mean = d->variance = d->dispersion = MISSING_VALUE;
  for (double& m : d->logMoments) m = MISSING_VALUE;
  reset_diagnostics(d);
}

void fill_failure(CmpDist* d) {
  d->logPmf = d->logCdf = d->logSf = MISSING_VALUE;
  fill_normalizer_failure(d);
}

// Log mass at k (k may be non-integral).
double log_term(const CmpDist* d, double L, double k) {
  return -d->logZ - d->nu * log_gamma(1.0 + k) + k * L;
}

// Adds term t to the log sum s and updates the relative change c of s.
void add_term(double* s, double* c, double t) {
  const double next = log_add_exp(*s, t);
  if (*s != 0.0) *c = std::fabs((next - *s) / *s);
  *s = next;
}

// ln P(X <= x): the mass at x and downwards until the relative change of the sum
// drops below relTol. Each term spends one of *termsLeft; returns false when
// none is left.
bool sum_down(const CmpDist* d, double L, double* out, uint32_t* termsLeft) {
  double s = log_term(d, L, d->x), c = 1.0;
  for (double k = std::trunc(d->x) - 1.0; k >= 0.0; k -= 1.0) {
    if (d->relTol > c) break;
    if (*termsLeft == 0) return false;
    --*termsLeft;
    add_term(&s, &c, log_term(d, L, k));
  }
  *out = s;
  return true;
}

// ln P(X > x): the mass at x + 1 and upwards, at most 100 standard deviations
// beyond the centre.
bool sum_up(const CmpDist* d, double L, double* out, uint32_t* termsLeft) {
  double s = log_term(d, L, d->x + 1.0), c = 1.0;
  const double end = std::trunc(d->centreFloor + 100.0 * std::sqrt(d->variance));
  for (double k = std::trunc(d->x + 1.0) + 1.0; k <= end; k += 1.0) {
    if (d->relTol > c) break;
    if (*termsLeft == 0) return false;
    --*termsLeft;
    add_term(&s, &c, log_term(d, L, k));
  }
  *out = s;
  return true;
}

// logCdf and logSf at x from the sum on the near side of the centre.
bool tail_sums(CmpDist* d, double L, uint32_t* termsLeft) {
  d->centre = exp_trap(L / d->nu);
  d->centreFloor = std::floor(d->centre);
  double lo = 0.0, hi = 0.0;
  if (d->x > d->centreFloor) {
    if (!sum_up(d, L, &hi, termsLeft)) return false;
    d->logSf = hi;
    d->logCdf = ln(1.0 - exp_trap(hi));
  } else if (d->x < d->centreFloor) {
    if (!sum_down(d, L, &lo, termsLeft)) return false;
    d->logCdf = lo;
    d->logSf = ln(1.0 - exp_trap(lo));
  } else {
    if (!sum_down(d, L, &lo, termsLeft) || !sum_up(d, L, &hi, termsLeft)) return false;
    d->logCdf = lo;
    d->logSf = hi;
  }
  return true;
}

int normalizer_asymptotic(CmpDist* d, double g, double h) {
  const double nu = d->nu;
  const double l = nu * h;
  const double v = ln(nu);
  const double o = 1.0 - nu;
  const double u = o * g / (2.0 * nu);
  const double I = -0.5 * (1.0 + nu) * LN2 + LN_SQRT_PI * o;
  const double J = (1.0 - 3.0 * nu) * g / (2.0 * nu);
  const double o2 = LN_SQRT_PI * o - 0.5 * (3.0 + nu) * LN2;
  const double w = LN_2PI * nu;

  if (l > 6.7039039649715e153) return 1;
  const double m4 = 4.0 * l * l;
  if (l > 0.5 && !(std::fabs(g - 2.0 * nu) <= DBL_MAX_ / m4)) return 1;
  d->logZ = LN_SQRT_2PI * o + l + u - 0.5 * v;
  d->logMoments[0] = I + J + l - 1.5 * v + ln(2.0 * l + o);

  const double K = -(nu + nu * w) - g - 2.0 * l * (g - nu);
  if (!(K < 0.0)) return 1;
  d->logMoments[1] = I + u + l - 2.5 * v + ln(-K);
  d->logMoments[2] = (1.0 - 5.0 * nu) * g / (2.0 * nu) + o2 + l - 2.5 * v +
                     ln((4.0 - 3.0 * nu + 2.0 * l) * (2.0 * l - nu) + 1.0);

  const double C = 2.0 * l - w;
  const double B = nu - 1.0 + (nu - 4.0) * 2.0 * l - m4;
  const double D = (nu - 3.0 - w + (2.0 * l - nu) * C) * nu;
  if (std::fabs(g) >= 1.0 && !(std::fabs(B) <= DBL_MAX_ / std::fabs(g))) return 1;
  if (!(D + B * g < 0.0) || D < -DBL_MAX_ - B * g) return 1;
  d->logMoments[3] = J + o2 + l - 3.5 * v + ln(-(D + B * g));

  const double M = 6.0 * nu + g + 2.0 * nu * nu * LN_2PI + m4 * (g - 2.0 * nu) +
                   4.0 * (nu * w + 2.0 * g) * l;
  if (std::fabs(g) >= 1.0 && !(std::fabs(M) <= DBL_MAX_ / std::fabs(g))) return 1;
  const double G = g * M + nu * nu * (3.0 + C * (C - 2.0));
  if (!(G > 0.0)) return 1;

  d->variance = h / nu;
  d->mean = 1.0 / (2.0 * nu) - 0.5 + h;
  d->dispersion = d->variance / d->mean;
  d->logMoments[4] = u + o2 + l - 4.5 * v + ln(G);
  return 0;
}

// Index i0 of the grid cell [grid[i0], grid[i0 + 1]] holding v, or -1.
int find_cell(const double* grid, int n, double v) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (grid[mid] >= v) {
      if (mid > 0 && v >= grid[mid - 1]) return mid - 1;
      hi = mid - 1;
    } else {
      if (mid + 1 < n && grid[mid + 1] >= v) return mid;
      lo = mid + 1;
    }
  }
  return -1;
}

int normalizer_table(CmpDist* d) {
  const CmpTable& t = CMP_TABLE;
  const int i0 = find_cell(t.lambdaGrid, CMP_TABLE_LAMBDAS, d->lambda);
  const int j0 = find_cell(t.nuGrid, CMP_TABLE_NUS, d->nu);
  if (i0 < 0 || j0 < 0) return 0;
  const int i1 = i0 + 1, j1 = j0 + 1;
  const double a0 = t.lambdaGrid[i0], a1 = t.lambdaGrid[i1];
  const double b0 = t.nuGrid[j0], b1 = t.nuGrid[j1];
  const double lam = d->lambda, nu = d->nu;
  for (int k = 0; k < 9; ++k) {
    const auto& T = t.planes[k];
    const bool missing = T[i0][j0] == CMP_NO_VALUE || T[i0][j1] == CMP_NO_VALUE ||
                         T[i1][j0] == CMP_NO_VALUE || T[i1][j1] == CMP_NO_VALUE;
    const double V = ((T[i0][j0] * (b1 - nu) + T[i0][j1] * (nu - b0)) * (a1 - lam) +
                      (T[i1][j0] * (b1 - nu) + T[i1][j1] * (nu - b0)) * (lam - a0)) /
                     ((a1 - a0) * (b1 - b0));
    switch (k) {
      case 0: d->logZ = missing ? MISSING_VALUE : ln(V + TINY_LAMBDA); break;
      case 1: d->mean = missing ? MISSING_VALUE : std::fabs(V); break;
      case 2: d->variance = missing ? MISSING_VALUE : std::fabs(V); break;
      case 3: d->dispersion = (missing || V == 0.0) ? MISSING_VALUE : 1.0 / std::fabs(V); break;
      default:
        if (missing) {
          d->logMoments[k - 4] = MISSING_VALUE;
        } else {
          d->logMoments[k - 4] = ln(std::fabs(V) + TINY_LAMBDA);
          d->momentSigns[k - 4] = V <= 0.0 ? -1.0 : 1.0;
        }
    }
  }
  return 0;
}

// Eight log-scale accumulators over the terms lambda^n / (n!)^nu, n >= 2:
// 0-4 the derivatives of Z, 5 Z, 6 the first moment, 7 the second moment.
int normalizer_series(CmpDist* d, double lnTol) {
  const double Lp = ln(d->lambda + TINY_LAMBDA);
  double sum[8] = {Lp, LOG_TINY_TERM, LOG_TINY_TERM, LOG_TINY_TERM, LOG_TINY_TERM,
                   ln(1.0 + d->lambda), Lp, Lp};
  double inc[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  bool stopped[8] = {};
  uint32_t* counters[8] = {&d->momentTerms[0], &d->momentTerms[1], &d->momentTerms[2],
                           &d->momentTerms[3], &d->momentTerms[4], &d->termCounts[0],
                           &d->termCounts[1], &d->termCounts[2]};
  int running = 8;
  double lnFact = 0.0;
  for (uint32_t n = 2; running > 0; ++n) {
    const double ln_n = ln(static_cast<double>(n));
    lnFact += ln_n;
    const double U = n * Lp - d->nu * lnFact;
    const double llf = ln(lnFact);
    const double terms[8] = {ln_n + U, U + llf, ln_n + ln(n - 1.0) + U, ln_n + llf + U,
                             U + 2.0 * llf, U, ln_n + U, 2.0 * ln_n + U};
    for (int a = 0; a < 8; ++a) {
      if (stopped[a]) continue;
      if (lnTol > inc[a] || n > SERIES_TERM_LIMIT) {
        stopped[a] = true;
        --running;
        *counters[a] = n - 1;
        d->lastChanges[a] = inc[a];
        continue;
      }
      inc[a] = terms[a] - sum[a];
      sum[a] = log_add_exp(sum[a], terms[a]);
    }
  }
  const double lnLambda = ln(d->lambda);
  d->logMoments[0] = sum[0] - lnLambda;
  d->logMoments[1] = sum[1];
  d->logMoments[2] = sum[2] - 2.0 * lnLambda;
  d->logMoments[3] = sum[3] - lnLambda;
  d->logMoments[4] = sum[4];
  // A series for Z or the moments whose last term still moved its sum in
  // double precision has not converged: Z diverges in practice (lambda near 1
  // with nu near 0), and its truncated sums would mislead every later step.
  for (int a = 5; a < 8; ++a) {
    if (*counters[a] == SERIES_TERM_LIMIT && inc[a] > LOG_HALF_ULP) {
      fill_normalizer_failure(d);
      return 1;
    }
  }
  d->logZ = sum[5];
  d->logSumLo = sum[6] - d->logZ;
  d->logSumHi = sum[7] - d->logZ;
  d->mean = exp_trap(d->logSumLo);
  d->variance = exp_trap(d->logSumHi) - exp_trap(2.0 * ln(d->mean));
  d->dispersion = d->variance / d->mean;
  return 0;
}

// Quantile request of mode 2 (direction 1) or mode 3 (direction -1).
int run_quantile(CmpDist* d, int direction) {
  const double prob = direction == 1 ? d->p : d->q;
  double* mine = direction == 1 ? &d->lowerQuantile : &d->upperQuantile;
  double* other = direction == 1 ? &d->upperQuantile : &d->lowerQuantile;
  if (std::isnan(prob)) {
    fill_failure(d);
    return 2;
  }
  // The lower quantile of p >= 1 and the upper of q <= 0 do not exist.
  const bool none = direction == 1 ? prob >= 1.0 : prob <= 0.0;
  const bool zero = direction == 1 ? prob <= 0.0 : prob >= 1.0;
  if (none || zero) {
    *mine = none ? MISSING_VALUE : 0.0;
    *other = none ? 0.0 : MISSING_VALUE;
    return 0;
  }
  const int st = cmp_normalizer(d);
  if (st != 0) return st;
  d->centre = exp_trap(ln(d->lambda + TINY_LAMBDA) / d->nu);
  d->centreFloor = std::floor(d->centre);
  const double result = cmp_quantile(d, direction);
  if (is_missing(result)) return 1;
  *mine = result;
  return 0;
}

}  // namespace

int cmp_normalizer(CmpDist* d) {
  d->logZ = d->dispersion = d->logSumLo = d->logSumHi = d->mean = d->variance = 0.0;
  for (double& m : d->logMoments) m = 0.0;
  const double signs[5] = {1, -1, 1, -1, 1};
  for (int k = 0; k < 5; ++k) d->momentSigns[k] = signs[k];
  reset_diagnostics(d);
  const double lnTol = ln(d->relTol);
  const double g = ln(d->lambda);
  const double h = exp_trap(g / d->nu);
  const double lam = d->lambda, nu = d->nu;
  if (h > 20.0) return normalizer_asymptotic(d, g, h);
  if (lam > 0.9999999999 && nu == NU_ZERO) {
    fill_normalizer_failure(d);
    return 1;
  }
  if (lam >= 0.9999 && lam <= 0.9999999999 && nu > NU_ZERO && nu <= 0.005) return normalizer_table(d);
  if (lam < 1.0 && nu == NU_ZERO) {
    const double r = 1.0 - lam;
    d->logZ = -ln(r);
    d->mean = lam / r;
    d->variance = lam / (r * r);
    d->dispersion = 1.0 / r;
    return 0;
  }
  return normalizer_series(d, lnTol);
}

double cmp_quantile(CmpDist* d, int direction) {
  const double L = ln(d->lambda + TINY_LAMBDA);
  const double c = pow_trap(d->lambda, 1.0 / d->nu);
  const double f = std::floor(c);
  const double hi = f + 100.0 * std::sqrt(d->variance);
  // A search range beyond the int range (or not a number) cannot be searched:
  // no quantile, rather than a 0 that would pass for one.
  if (!(hi <= 2147483647.0) || hi < 0.0) {
    d->centreFloor = f;
    d->centre = c;
    return hi < 0.0 ? 0.0 : MISSING_VALUE;
  }
  int64_t H = double_to_i64_trunc(hi);
  const double T = ln(direction == 1 ? d->p : d->q);
  int64_t lo = 0;
  int64_t m = double_to_i64_trunc(f);
  uint32_t termsLeft = CMP_TAIL_TERM_LIMIT;  // for the whole search
  d->x = static_cast<double>(m);
  while (lo <= H) {
    // v(m), then v(m + 1) when the step needs it; the record keeps m's tails.
    if (!tail_sums(d, L, &termsLeft)) return MISSING_VALUE;
    const double vm = direction == 1 ? d->logCdf : d->logSf;
    const double cdfM = d->logCdf, sfM = d->logSf;
    const auto v_next = [&](double* out) {
      d->x = static_cast<double>(m + 1);
      const bool ok = tail_sums(d, L, &termsLeft);
      *out = direction == 1 ? d->logCdf : d->logSf;
      d->x = static_cast<double>(m);
      d->logCdf = cdfM;
      d->logSf = sfM;
      return ok;
    };
    double vn = 0.0;
    if (direction == 1) {
      if (vm < T) {
        lo = m + 1;
        if (!v_next(&vn)) return MISSING_VALUE;
        if (T <= vn) return static_cast<double>(m + 1);
      } else {
        if (vm == T) return static_cast<double>(m);
        H = m - 1;
      }
    } else {
      if (vm <= T) {
        if (vm == T) return static_cast<double>(m);
        H = m - 1;
      } else {
        lo = m + 1;
        if (!v_next(&vn)) return MISSING_VALUE;
        if (vn <= T) return static_cast<double>(m + 1);
      }
    }
    m = (lo + H) / 2;
    d->x = static_cast<double>(m);
  }
  return 0.0;
}

int cmp_dist_eval(CmpDist* d) {
  if (d->lambda == 0.0) d->lambda = TINY_LAMBDA;
  d->nu += NU_ZERO;
  const double L0 = ln(d->lambda);
  if (d->nu < 1.0 && !(DBL_MAX_ * d->nu > std::fabs(L0))) return 1;
  const bool quantile = d->mode == CMP_LOWER_QUANTILE || d->mode == CMP_UPPER_QUANTILE;
  // Not-a-number parameters (and points) have no distribution.
  if ((!quantile && !(d->x >= 0.0)) || std::isnan(d->lambda) || std::isnan(d->nu) ||
      d->lambda < 0.0) {
    fill_failure(d);
    return 2;
  }
  if (d->lambda >= 1.0 && d->nu <= NU_ZERO) {
    d->logZ = d->logSumLo = d->logSumHi = MISSING_VALUE;
    d->mean = d->variance = d->dispersion = MISSING_VALUE;
    for (double& m : d->logMoments) m = MISSING_VALUE;
    d->logPmf = 0.0;
    reset_diagnostics(d);
    return 1;
  }
  if (!(L0 / d->nu <= MAX_LOG_CENTRE)) {
    fill_failure(d);
    return 2;
  }
  const double L = ln(d->lambda + TINY_LAMBDA);
  switch (d->mode) {
    case CMP_LOG_PMF: {
      const int st = cmp_normalizer(d);
      if (st != 0) return st;
      d->lgammaX1 = log_gamma(1.0 + d->x);
      d->logPmf = -d->logZ - d->nu * d->lgammaX1 + d->x * L;
      return 0;
    }
    case CMP_LOG_CDF_SF: {
      const int st = cmp_normalizer(d);
      if (st != 0) return st;
      uint32_t termsLeft = CMP_TAIL_TERM_LIMIT;
      if (!tail_sums(d, L, &termsLeft)) {
        d->logCdf = d->logSf = MISSING_VALUE;
        return 1;
      }
      return 0;
    }
    case CMP_LOWER_QUANTILE: return run_quantile(d, 1);
    case CMP_UPPER_QUANTILE: return run_quantile(d, -1);
    default: return 0;
  }
}
