#include "distributions/cmp.h"

#include <algorithm>
#include <cmath>

#include "distributions/discrete_solver.h"
#include "host/double_convert.h"
#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/digamma.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "numeric/quadrature_tables.h"

namespace {

constexpr double TINY_LAMBDA = 2.225073858507202e-308;   // stands for lambda = 0
constexpr double NU_ZERO = 2.2250738585072018e-307;      // nu = 0 after the entry shift
constexpr double MAX_LOG_CENTRE = 354.891356446692;      // largest ln(lambda) / nu
constexpr double LOG_TINY_TERM = -708.3964185322641;     // start of sums whose first terms are 0
constexpr double LN2 = 0.6931471805599453;
// The direct sum of Z stops when its rest is below SUM_REST of it, and gives
// way to the integral form beyond SUM_TERM_LIMIT terms or at centres of
// SUM_CENTRE_LIMIT and more (spreads of about 2e5 and more).
constexpr uint32_t SUM_TERM_LIMIT = 1u << 21;
constexpr double SUM_REST = 1e-18;
constexpr double SUM_CENTRE_LIMIT = 1e13;
// The integral form: Gauss-Legendre points per panel, most panels, the log
// term below the largest where the panels stop, and the point below which
// terms are summed one by one.
constexpr int PANEL_POINTS = 20;
constexpr int PANEL_LIMIT = 4000;
constexpr double LOG_NEGLIGIBLE = -50.0;
constexpr double EM_START = 64.0;
// Draws by summing from the centre: centres up to WALK_CENTRE_LIMIT, at most
// WALK_SDS standard deviations and WALK_SLACK steps, uniforms at least
// WALK_TAIL from 0 and 1 (where the sums' absolute rounding, about 1e-15,
// stays far below the uniform and its complement).
constexpr double WALK_CENTRE_LIMIT = 2147483647.0;
constexpr double WALK_SDS = 40.0;
constexpr double WALK_SLACK = 64.0;
constexpr double WALK_TAIL = 1e-9;
// From this centre on the draws' masses are taken relative to the centre's,
// by the ratios of neighbouring masses: the log masses there are differences
// of terms of size nu k ln k whose rounding, spread over the standard
// deviations a walk crosses, would move the quantiles (at a centre of 2e9
// they are 4e10 with errors of 1e-6, and one draw in eight came out one
// count off). The relative sums run out to terms below RELATIVE_NEGLIGIBLE
// of the sum, with at most RELATIVE_TERM_LIMIT terms a side.
constexpr double RELATIVE_CENTRE = 65536.0;
constexpr double RELATIVE_NEGLIGIBLE = 0x1p-64;
constexpr double RELATIVE_TERM_LIMIT = 4194304.0;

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

// The law's parameters as the normaliser uses them: L = ln lambda and the
// centre h = lambda^(1/nu) (0 or infinite when it leaves the double range).
struct CmpLaw {
  double nu, L, h;
};

// From a centre of RELATIVE_CENTRE on, the evaluator's masses are taken
// relative to the term at a reference c near the centre, and normalised by
// the sum of those relative terms (ln S): the absolute log masses there are
// differences of terms of size nu k ln k whose rounding would move the
// distribution function by more than the width of a count's cell. The
// centre h is lambda^(1/nu) as a power of lambda itself.
struct RelativeFrame {
  bool on;
  CmpLaw w;
  double c, cMinusH, lnS;
};

double frame_log_term(const RelativeFrame& f, double k);

// Log mass at k (k may be non-integral).
double log_term(const CmpDist* d, const RelativeFrame& f, double L, double k) {
  // below half the centre the masses are negligible beside the centre's
  if (f.on && k >= 0.5 * f.c) return frame_log_term(f, k);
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
bool sum_down(const CmpDist* d, const RelativeFrame& f, double L, double* out, uint32_t* termsLeft) {
  double s = log_term(d, f, L, d->x), c = 1.0;
  for (double k = std::trunc(d->x) - 1.0; k >= 0.0; k -= 1.0) {
    if (d->relTol > c) break;
    if (*termsLeft == 0) return false;
    --*termsLeft;
    add_term(&s, &c, log_term(d, f, L, k));
  }
  *out = s;
  return true;
}

// ln P(X > x): the mass at x + 1 and upwards, at most 100 standard deviations
// beyond the centre.
bool sum_up(const CmpDist* d, const RelativeFrame& f, double L, double* out, uint32_t* termsLeft) {
  double s = log_term(d, f, L, d->x + 1.0), c = 1.0;
  const double end = std::trunc(d->centreFloor + 100.0 * std::sqrt(d->variance));
  for (double k = std::trunc(d->x + 1.0) + 1.0; k <= end; k += 1.0) {
    if (d->relTol > c) break;
    if (*termsLeft == 0) return false;
    --*termsLeft;
    add_term(&s, &c, log_term(d, f, L, k));
  }
  *out = s;
  return true;
}

// ln(1 - e^v) for v <= 0 without losing the digits of a tiny complement.
double log_one_minus_exp(double v) {
  return v > -LN2 ? ln(-exp_minus_one(v)) : log_one_plus(-exp_trap(v));
}

// logCdf and logSf at x from the sum on the near side of the centre.
bool tail_sums(CmpDist* d, const RelativeFrame& f, double L, uint32_t* termsLeft) {
  d->centre = exp_trap(L / d->nu);
  d->centreFloor = std::floor(d->centre);
  double lo = 0.0, hi = 0.0;
  if (d->x > d->centreFloor) {
    if (!sum_up(d, f, L, &hi, termsLeft)) return false;
    d->logSf = hi;
    d->logCdf = log_one_minus_exp(hi);
  } else if (d->x < d->centreFloor) {
    if (!sum_down(d, f, L, &lo, termsLeft)) return false;
    d->logCdf = lo;
    d->logSf = log_one_minus_exp(lo);
  } else {
    if (!sum_down(d, f, L, &lo, termsLeft) || !sum_up(d, f, L, &hi, termsLeft)) return false;
    d->logCdf = lo;
    d->logSf = hi;
  }
  return true;
}

// Neumaier's compensated sum: *s + *c carries the exact running total of the
// added values to about one rounding of the total.
void add_compensated(double* s, double* c, double v) {
  const double t = *s + v;
  *c += std::fabs(*s) >= std::fabs(v) ? (*s - t) + v : (v - t) + *s;
  *s = t;
}

// Terms of Z relative to the reference term lambda^c / (c!)^nu, and the
// moments the normaliser's outputs need: sums of t, (k - c) t, (k - c)^2 t,
// ln k! t, k ln k! t and (ln k!)^2 t.
struct TermSums {
  double s0, d1, d2, f1, f2, f3;
};

void add_weighted(TermSums* a, double t, double k, double dk, double lnFact) {
  a->s0 += t;
  a->d1 += dk * t;
  a->d2 += dk * dk * t;
  a->f1 += lnFact * t;
  a->f2 += k * lnFact * t;
  a->f3 += lnFact * lnFact * t;
}

// nu ln(y / h) for y > 0 given also y - h: next to a centre of moderate nu
// from y - h, which keeps offsets below the resolution of y; otherwise as
// nu ln y - ln lambda, without forming ln h (out of range for nu near 0) and
// without the rounding of h, which a large nu would magnify.
double nu_log_ratio_at(const CmpLaw& w, double y, double yMinusH) {
  if (w.nu <= 1e3 && w.h > 0.0 && w.h <= DBL_MAX_VALUE && std::fabs(yMinusH) < 0.5 * w.h) {
    return w.nu * log_one_plus(yMinusH / w.h);
  }
  return w.nu * ln(y) - w.L;
}

double nu_log_ratio(const CmpLaw& w, double y) { return nu_log_ratio_at(w, y, y - w.h); }

// ln of the term lambda^c / (c!)^nu at a real c >= 14 (a = c + 1 >= 15), by
// Stirling's formula arranged so that the large parts cancel analytically.
double log_term_stirling(const CmpLaw& w, double c) {
  const double a = c + 1.0;
  return -c * nu_log_ratio(w, a) - w.nu * (0.5 * ln(a) - a + LN_SQRT_2PI + stirling_remainder(a));
}

// ln of the term at x = c + dx minus ln of the term at the reference c >= 14,
// where cMinusH = c - h (exact): with a = c + 1 and u = dx / a,
// nu [ -dx ln((x + 1) / h) + a (u - ln(1 + u)) + ln(1 + u) / 2 - (R(x + 1) - R(a)) ]
// with R Stirling's remainder. Offsets below the resolution of c keep their digits.
double log_term_offset(const CmpLaw& w, double c, double cMinusH, double dx) {
  const double a = c + 1.0, u = dx / a;
  return -dx * nu_log_ratio_at(w, a + dx, (cMinusH + 1.0) + dx) +
         w.nu * (a * x_minus_log_one_plus(u) + 0.5 * log_one_plus(u) - (stirling_remainder(a + dx) - stirling_remainder(a)));
}

// ln of the term at an integer k (exact log_gamma below 14, Stirling above).
double log_term_at(const CmpLaw& w, double k) {
  return k >= 14.0 ? log_term_stirling(w, k) : k * w.L - w.nu * log_gamma(k + 1.0);
}

// Outputs of the normaliser from the sums about the reference c whose term
// has the log logRef.
void store_sums(CmpDist* d, const TermSums& a, double c, double logRef) {
  const double lnS = ln(a.s0);
  const double m1 = a.d1 / a.s0;
  d->logZ = logRef + lnS;
  d->mean = c + m1;
  d->variance = std::max(0.0, a.d2 / a.s0 - m1 * m1);
  d->dispersion = d->variance / d->mean;
  d->logSumLo = ln(d->mean);
  d->logSumHi = ln(d->variance + d->mean * d->mean);
  // sums of k t and k (k - 1) t, from the central moments
  const double sk = c * a.s0 + a.d1;
  const double skk = a.d2 + 2.0 * c * a.d1 + c * c * a.s0 - sk;
  const double lnLambda = ln(d->lambda);
  const double parts[5] = {sk, a.f1, skk, a.f2, a.f3};
  const double lambdaPowers[5] = {1.0, 0.0, 2.0, 1.0, 0.0};
  for (int j = 0; j < 5; ++j) {
    d->logMoments[j] = parts[j] > 0.0 ? logRef + ln(parts[j]) - lambdaPowers[j] * lnLambda : LOG_TINY_TERM;
  }
}

// Z summed outward from its largest term lambda^c / (c!)^nu, c = floor(h),
// each side until a bound on what is left falls below SUM_REST of the sum:
// consecutive terms have the ratio (h / (k + 1))^nu, monotone in k, so the
// rest of a side is at most the last term times rho / (1 - rho) with rho the
// next ratio. 1 (nothing stored) when more than SUM_TERM_LIMIT terms would be
// needed.
int normalizer_sum(CmpDist* d, const CmpLaw& w, RelativeFrame* frame) {
  if (!(w.h < SUM_CENTRE_LIMIT)) return 1;
  const double c = w.h <= 1.0 ? 0.0 : std::floor(w.h);
  const double lnFactC = log_gamma(c + 1.0);
  TermSums a{};
  add_weighted(&a, 1.0, c, 0.0, lnFactC);
  uint32_t terms = 1;
  double r = 0.0, rc = 0.0, lnFact = lnFactC;
  double step = nu_log_ratio(w, c + 1.0);  // nu ln(k / h) for the next k
  for (double k = c + 1.0;; k += 1.0) {
    add_compensated(&r, &rc, -step);
    const double t = exp_trap(r + rc);
    lnFact += ln(k);
    add_weighted(&a, t, k, k - c, lnFact);
    if (++terms > SUM_TERM_LIMIT) return 1;
    step = nu_log_ratio(w, k + 1.0);
    if (t < 1e-16 * a.s0) {
      const double rho = exp_trap(-step);
      if (t * rho < SUM_REST * (1.0 - rho) * a.s0) break;
    }
  }
  r = rc = 0.0;
  lnFact = lnFactC;
  for (double k = c - 1.0; k >= 0.0; k -= 1.0) {
    add_compensated(&r, &rc, nu_log_ratio(w, k + 1.0));
    lnFact = k == 0.0 ? 0.0 : lnFact - ln(k + 1.0);
    const double t = exp_trap(r + rc);
    add_weighted(&a, t, k, k - c, lnFact);
    if (++terms > SUM_TERM_LIMIT) return 1;
    if (t < 1e-16 * a.s0 && k > 0.0) {
      const double rho = exp_trap(nu_log_ratio(w, k));
      if (t * rho < SUM_REST * (1.0 - rho) * a.s0) break;
    }
  }
  if (frame) {
    frame->c = c;
    frame->cMinusH = c - w.h;
    frame->lnS = ln(a.s0);
    return 0;
  }
  store_sums(d, a, c, log_term_at(w, c));
  for (uint32_t& n : d->termCounts) n = terms;
  for (uint32_t& n : d->momentTerms) n = terms;
  return 0;
}

// The reference of the integral form: c, c - h exactly, and the log term at c.
struct IntegralRef {
  double c, cMinusH;
};

// Adds the integrals of the terms and their moments over the offsets
// [lo, hi] from c, a 20-point Gauss-Legendre rule on a panel over which the
// log term changes by a few units.
void integrate_panel(const CmpLaw& w, const IntegralRef& r, double lo, double hi, TermSums* a) {
  const double* nodes = GAUSS_RULE_TABLES.legendreNodes[PANEL_POINTS];
  const double* weights = GAUSS_RULE_TABLES.legendreWeights[PANEL_POINTS];
  const double mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
  for (int i = 0; i < PANEL_POINTS / 2; ++i) {
    for (const double side : {-1.0, 1.0}) {
      const double dx = mid + side * half * nodes[i];
      const double t = half * weights[i] * exp_trap(log_term_offset(w, r.c, r.cMinusH, dx));
      add_weighted(a, t, r.c + dx, dx, log_gamma(r.c + dx + 1.0));
    }
  }
}

// Width of a panel at the offset dx over which the log term changes by about
// 4, from its slope -nu ln((x + 1/2) / h) and curvature -nu / (x + 1/2), and
// at most the distance x + 1 to the poles of Gamma(x + 1), which would slow
// the rule's convergence.
double panel_width(const CmpLaw& w, const IntegralRef& r, double dx) {
  const double x = r.c + dx;
  const double g1 = std::fabs(nu_log_ratio_at(w, x + 0.5, (r.cMinusH + 0.5) + dx)), g2 = w.nu / (x + 0.5);
  return std::min(8.0 / (g1 + std::sqrt(g1 * g1 + 8.0 * g2)), x + 1.0);
}

// Z where the terms vary too slowly to be summed one by one (a spread of
// about 2e5 or more): the sum of the smooth terms lambda^x / Gamma(x + 1)^nu
// over the integers is their integral (Poisson summation: the difference
// falls like e^(-2 pi^2 sd^2)), taken by Gauss-Legendre panels outward from
// the largest term until the terms fall below e^-50 of it. When the terms
// reach down to k = 64 still large, the terms below 64 are summed and the
// rest is the Euler-Maclaurin form: the integral from 64, half the term at
// 64 and its derivative corrections. Offsets are taken from c so that they
// keep their digits however large the centre. 1 when the panels do not end.
int normalizer_integral(CmpDist* d, const CmpLaw& w, RelativeFrame* frame) {
  // c - h is exact: -0.5 below 2^52, 0 from there on, or 64 - h
  IntegralRef r{};
  if (w.h >= 4503599627370496.0) {
    r.c = w.h;
    r.cMinusH = 0.0;
  } else {
    r.c = std::max(EM_START, w.h - 0.5);
    r.cMinusH = r.c - w.h;
  }
  TermSums a{};
  int panels = 0;
  for (double dx = 0.0;;) {
    const double width = std::min(panel_width(w, r, dx), panel_width(w, r, dx + panel_width(w, r, dx)));
    integrate_panel(w, r, dx, dx + width, &a);
    dx += width;
    if (log_term_offset(w, r.c, r.cMinusH, dx) < LOG_NEGLIGIBLE) break;
    if (++panels > PANEL_LIMIT) return 1;
  }
  const double lowest = EM_START - r.c;  // the offset of k = 64
  bool boundary = lowest >= 0.0;
  for (double dx = 0.0; !boundary;) {
    const double first = std::min(panel_width(w, r, dx), 0.5 * (r.c + dx + 1.0));
    const double width = std::min(first, panel_width(w, r, std::max(lowest, dx - first)));
    const double lo = std::max(lowest, dx - width);
    integrate_panel(w, r, lo, dx, &a);
    dx = lo;
    boundary = dx <= lowest;
    if (log_term_offset(w, r.c, r.cMinusH, dx) < LOG_NEGLIGIBLE) break;
    if (++panels > PANEL_LIMIT) return 1;
  }
  const double logRef = log_term_stirling(w, r.c);
  if (boundary) {
    double lnFact = 0.0;
    for (double k = 0.0; k < EM_START; k += 1.0) {
      if (k > 0.0) lnFact += ln(k);
      add_weighted(&a, exp_trap(log_term_at(w, k) - logRef), k, k - r.c, lnFact);
    }
    // Euler-Maclaurin at K: f(K) / 2 - f'(K) / 12 + f'''(K) / 720, from the
    // log term's first three derivatives L - nu psi(K + 1), -nu psi_1(K + 1)
    // and -nu psi_2(K + 1) (psi_1, psi_2 by their asymptotic series).
    const double K = EM_START, z = K + 1.0, iz = 1.0 / z, iz2 = iz * iz;
    double psi = 0.0;
    digamma(z, &psi);
    const double g1 = w.L - w.nu * psi;
    const double g2 = -w.nu * iz * (1.0 + iz * (0.5 + iz * (1.0 / 6.0 - iz2 * (1.0 / 30.0 - iz2 / 42.0))));
    const double g3 = w.nu * iz2 * (1.0 + iz * (1.0 + iz * (0.5 - iz2 * (1.0 / 6.0 - iz2 / 6.0))));
    const double f = exp_trap(log_term_offset(w, r.c, r.cMinusH, lowest));
    const double lnFactK = log_gamma(K + 1.0);
    add_weighted(&a, f * (0.5 - g1 / 12.0 + (g3 + 3.0 * g1 * g2 + g1 * g1 * g1) / 720.0), K, lowest, lnFactK);
    // the moments' own slopes in the f'(K) / 12 term
    a.d1 -= f / 12.0;
    a.d2 -= f * 2.0 * lowest / 12.0;
    a.f1 -= f * psi / 12.0;
    a.f2 -= f * (lnFactK + K * psi) / 12.0;
    a.f3 -= f * 2.0 * lnFactK * psi / 12.0;
  }
  if (frame) {
    frame->c = r.c;
    frame->cMinusH = r.cMinusH;
    frame->lnS = ln(a.s0);
    return 0;
  }
  store_sums(d, a, r.c, logRef);
  return 0;
}

double frame_log_term(const RelativeFrame& f, double k) {
  return log_term_offset(f.w, f.c, f.cMinusH, k - f.c) - f.lnS;
}

// The relative frame of the law of d (after its entry shifts) when its
// centre is RELATIVE_CENTRE or more and its normaliser sums; off otherwise.
RelativeFrame relative_frame(const CmpDist* d) {
  RelativeFrame f{};
  const double L = ln(d->lambda);
  const double h = pow_trap(d->lambda, 1.0 / d->nu);
  if (!(h >= RELATIVE_CENTRE && h <= DBL_MAX_VALUE)) return f;
  f.w = CmpLaw{d->nu, L, h};
  CmpDist scratch = *d;
  f.on = normalizer_sum(&scratch, f.w, &f) == 0 || normalizer_integral(&scratch, f.w, &f) == 0;
  return f;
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
  const double lam = d->lambda, nu = d->nu;
  if (lam > 0.9999999999 && nu == NU_ZERO) {
    fill_normalizer_failure(d);
    return 1;
  }
  if (lam < 1.0 && nu == NU_ZERO) {
    const double r = 1.0 - lam;
    d->logZ = -ln(r);
    d->mean = lam / r;
    d->variance = lam / (r * r);
    d->dispersion = 1.0 / r;
    return 0;
  }
  const double L = ln(lam);
  const CmpLaw w{nu, L, exp_trap(L / nu)};
  if (normalizer_sum(d, w, nullptr) == 0 || normalizer_integral(d, w, nullptr) == 0) return 0;
  fill_normalizer_failure(d);
  return 1;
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
  const RelativeFrame frame = relative_frame(d);
  d->x = static_cast<double>(m);
  while (lo <= H) {
    // v(m), then v(m + 1) when the step needs it; the record keeps m's tails.
    if (!tail_sums(d, frame, L, &termsLeft)) return MISSING_VALUE;
    const double vm = direction == 1 ? d->logCdf : d->logSf;
    const double cdfM = d->logCdf, sfM = d->logSf;
    const auto v_next = [&](double* out) {
      d->x = static_cast<double>(m + 1);
      const bool ok = tail_sums(d, frame, L, &termsLeft);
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
  // Every point the search tried reached the target: the quantile is 0.
  // Otherwise no point of the range did: no quantile (a 0 would pass for one).
  return lo == 0 ? 0.0 : MISSING_VALUE;
}

int cmp_dist_eval(CmpDist* d) {
  if (d->lambda == 0.0) d->lambda = TINY_LAMBDA;
  d->nu += NU_ZERO;
  const double L0 = ln(d->lambda);
  if (d->nu < 1.0 && !(DBL_MAX_VALUE * d->nu > std::fabs(L0))) return 1;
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
      const RelativeFrame frame = relative_frame(d);
      d->logPmf = log_term(d, frame, L, d->x);
      return 0;
    }
    case CMP_LOG_CDF_SF: {
      const int st = cmp_normalizer(d);
      if (st != 0) return st;
      uint32_t termsLeft = CMP_TAIL_TERM_LIMIT;
      if (!tail_sums(d, relative_frame(d), L, &termsLeft)) {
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

namespace {

// The sums of the masses relative to the centre's below and above it, their
// ratios ln(P(k) / P(k - 1)) = -nu ln(k / h) added with compensation; false
// when a side needs more than RELATIVE_TERM_LIMIT terms.
bool relative_sums(const CmpLaw& w, double centre, double* down, double* up) {
  double r = 0.0, rc = 0.0, sum = 1.0;
  double n = 0.0;
  for (double k = centre - 1.0; k >= 0.0; k -= 1.0) {
    add_compensated(&r, &rc, nu_log_ratio(w, k + 1.0));
    const double t = exp_trap(r + rc);
    sum += t;
    if (t < RELATIVE_NEGLIGIBLE * sum) break;
    if (++n > RELATIVE_TERM_LIMIT) return false;
  }
  *down = sum;
  r = rc = sum = 0.0;
  n = 0.0;
  for (double k = centre + 1.0;; k += 1.0) {
    add_compensated(&r, &rc, -nu_log_ratio(w, k));
    const double t = exp_trap(r + rc);
    sum += t;
    if (t < RELATIVE_NEGLIGIBLE * (sum + *down)) break;
    if (++n > RELATIVE_TERM_LIMIT) return false;
  }
  *up = sum;
  return true;
}

}  // namespace

void cmp_inversion_setup(CmpInversion* c, double lambda, double nu) {
  *c = CmpInversion{};
  c->lambda = lambda;
  c->nu = nu;
  c->ready = 1;
  // the centre as the tail sums find it after the entry shifts
  const double lam = lambda == 0.0 ? TINY_LAMBDA : lambda;
  const double nuShifted = nu + NU_ZERO;
  const double L = ln(lam + TINY_LAMBDA);
  const double centre = std::floor(exp_trap(L / nuShifted));
  if (!(centre >= 0.0 && centre <= WALK_CENTRE_LIMIT)) return;
  CmpDist d{};
  d.mode = CMP_LOG_CDF_SF;
  d.lambda = lambda;
  d.nu = nu;
  d.x = centre;
  d.relTol = 1e-15;
  if (cmp_dist_eval(&d) != 0 || d.centreFloor != centre) return;
  c->L = L;
  c->nuShifted = d.nu;
  c->logZ = d.logZ;
  c->centre = centre;
  c->cdfAt = exp_trap(d.logCdf);
  c->sfAt = exp_trap(d.logSf);
  c->stepLimit = WALK_SDS * std::sqrt(d.variance) + WALK_SLACK;
  c->walk = 1;
  if (centre >= RELATIVE_CENTRE) {
    // h as a power of lambda itself: exp(L / nu) carries the rounding of
    // ln lambda times h / nu, which at these centres moves the law by some
    // 1e-6 of a count (exactly lambda^2 for nu = 1/2, lambda for nu = 1).
    const CmpLaw w{d.nu, L, pow_trap(lam, 1.0 / d.nu)};
    double down = 0.0, up = 0.0;
    if (relative_sums(w, centre, &down, &up)) {
      const double total = down + up;
      c->cdfAt = down / total;
      c->sfAt = up / total;
      c->massAt = 1.0 / total;
      c->h = w.h;
      c->relative = 1;
    } else {
      // Too wide to sum term by term: the centre's mass and tails from the
      // evaluator's relative frame, whose normaliser is an integral.
      const RelativeFrame f = relative_frame(&d);
      c->walk = f.on;
      if (f.on) {
        c->massAt = exp_trap(frame_log_term(f, centre));
        c->h = f.w.h;
        c->relative = 1;
      }
    }
  }
}


int cmp_inversion_quantile(const CmpInversion* c, double u, double* out) {
  if (c->walk && u >= WALK_TAIL && 1.0 - u >= WALK_TAIL) {
    if (c->relative) {
      // Called for k = centre, centre - 1, ... or centre + 1, centre + 2, ...
      // in turn: each mass from the one before by their ratio.
      const CmpLaw w{c->nuShifted, c->L, c->h};
      const double centre = c->centre;
      double r = 0.0, rc = 0.0;
      const auto mass = [&](double k) {
        if (k < centre) add_compensated(&r, &rc, nu_log_ratio(w, k + 1.0));
        if (k > centre) add_compensated(&r, &rc, -nu_log_ratio(w, k));
        return c->massAt * exp_trap(r + rc);
      };
      if (dq_walk_from(centre, c->cdfAt, c->sfAt, c->stepLimit, u, mass, out)) return 0;
    } else {
      const auto mass = [c](double k) {
        return exp_trap(-c->logZ - c->nuShifted * log_gamma(1.0 + k) + k * c->L);
      };
      if (dq_walk_from(c->centre, c->cdfAt, c->sfAt, c->stepLimit, u, mass, out)) return 0;
    }
  }
  CmpDist d{};
  d.mode = CMP_LOWER_QUANTILE;
  d.lambda = c->lambda;
  d.nu = c->nu;
  d.p = u;
  d.relTol = 1e-15;
  const int status = cmp_dist_eval(&d);
  *out = d.lowerQuantile;
  return status;
}
