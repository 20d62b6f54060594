#include "distributions/tweedie/series_below_two.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

// Largest jmax of the series for 1 < p < 2 that is summed; beyond it the normal limit.
constexpr double SERIES_LOW_JMAX_LIMIT = 1073741823.0;
// Terms summed upward past the largest term of the series for 1 < p < 2. The
// terms fall like a normal curve of variance at most jmax, so even the
// smallest accuracy (cut-off -745) needs fewer than 1.3e6 of them.
constexpr int64_t SERIES_LOW_MAX_UP = int64_t{1} << 24;

// The terms as a function of a real index j form a smooth bell about the
// mean count u = 1 / ((2 - p) phiPrime), of variance near v = u / (1 + s)
// (s the gamma summands' shape), and are an entire function of j (1/Gamma
// is entire). For such a bell the sum over the integers and the trapezoid
// sum with step h both equal its integral, by Poisson's summation formula,
// to within about exp(-2 pi^2 v / h^2) of itself: with h =
// SERIES_LOW_TRAPEZOID_STEP sqrt(v) that is e^-44, far below rounding, at
// some 30 terms whatever u. It serves from a mean count of
// SERIES_LOW_TRAPEZOID_COUNT (below it the bell's skew shows: at u = 10
// the two sums differ by 1e-5) and where the term at j = 1 already lies
// below the cut-off, so that the integers' sum has no edge within the bell.
constexpr double SERIES_LOW_TRAPEZOID_COUNT = 30.0;
constexpr double SERIES_LOW_TRAPEZOID_STEP = 2.0 / 3.0;

// Near 2 and away from narrow laws the series has a closed form. With the
// Taylor series 1/Gamma(x) = sum of g_k x^k (an entire function) and
// sum over j of j^k c^j / j! = e^c T_k(c) (Touchard's polynomials, T_k(c) =
// sum of S(k, i) c^i over i, S the Stirling numbers of the second kind),
// W = sum over j of c^j / (j! Gamma(j s)) = e^c sum over k of g_k s^k T_k(c)
// = e^c sum over i of x^i b_i, with x = s c, b_i = sum over k >= i of
// g_k S(k, i) s^(k-i) and c = u ((p - 1) phiPrime)^(-s) (u the mean count,
// s the gamma summands' shape). Its orders fall like g_k x^k: for s up to
// SERIES_LOW_CLOSED_SHAPE and x up to SERIES_LOW_CLOSED_X (phiPrime above
// about 4) SERIES_LOW_CLOSED_ORDER orders leave less than 1e-18 of it
// (against the sum itself in mpmath), some 150 multiplications however
// many terms the sum has.
constexpr double SERIES_LOW_CLOSED_SHAPE = 0.01;
constexpr double SERIES_LOW_CLOSED_X = 0.25;
constexpr int SERIES_LOW_CLOSED_ORDER = 16;
// g_1 .. g_16 of 1/Gamma(x) = sum of g_k x^k (mpmath.taylor(mpmath.rgamma, 0, 16)).
constexpr double RECIPROCAL_GAMMA_SERIES[SERIES_LOW_CLOSED_ORDER] = {
    1.0,
    0.5772156649015329,
    -0.6558780715202539,
    -0.04200263503409524,
    0.16653861138229148,
    -0.04219773455554433,
    -0.009621971527876973,
    0.0072189432466631,
    -0.0011651675918590652,
    -0.00021524167411495098,
    0.0001280502823881162,
    -2.013485478078824e-05,
    -1.2504934821426706e-06,
    1.133027231981696e-06,
    -2.056338416977607e-07,
    6.116095104481416e-09};

// S(k, i) for 1 <= i <= k <= SERIES_LOW_CLOSED_ORDER at [k - 1][i - 1]
// (S(k, i) = i S(k - 1, i) + S(k - 1, i - 1); all below 2^53).
struct StirlingTable {
  double s[SERIES_LOW_CLOSED_ORDER][SERIES_LOW_CLOSED_ORDER];
};
constexpr StirlingTable stirling_table() {
  StirlingTable t{};
  t.s[0][0] = 1.0;
  for (int k = 1; k < SERIES_LOW_CLOSED_ORDER; ++k) {
    for (int i = 0; i <= k; ++i) t.s[k][i] = (i + 1) * t.s[k - 1][i] + (i > 0 ? t.s[k - 1][i - 1] : 0.0);
  }
  return t;
}
constexpr StirlingTable STIRLING = stirling_table();

// Up to this phiPrime (and for 1 < p <= SMALL_DISPERSION_MAX_POWER) the
// method density is its expansion in phiPrime, good to 1e-13 there.
constexpr double SMALL_DISPERSION = 0.03;
constexpr double SMALL_DISPERSION_MAX_POWER = 2.2;
// The series for 1 < p < 2 takes the expansion where the mean count
// 1 / ((2 - p) phiPrime) exceeds this (some 1500 terms and more to sum).
constexpr double SERIES_LOW_EXPANSION_COUNT = 1e4;

// Coefficients in p (ascending powers) of the expansion of the log method
// density in phiPrime f, ln(y a) = -ln(2 pi f)/2 + l1 f + l2 f^2 + ... + l6 f^6:
// the log of the Edgeworth series at the mean (where it is the saddlepoint
// series) with the cumulants f^(r-1) c_r, c_2 = 1, c_(r+1) = c_r ((r-1) p - (r-2)).
// Exact fractions, derived by tools/oracles/tweedie_window_reference.py; at p = 2 they
// give Stirling's series of the gamma law, at p = 3 zero (the inverse Gaussian law).
constexpr double EXPANSION_L1[] = {0.0, -0.125, 0.041666666666666664};
constexpr double EXPANSION_L2[] = {0.0, 0.125, -0.22916666666666666, 0.125, -0.020833333333333332};
constexpr double EXPANSION_L3[] = {0.0,       -0.3125,    1.0822916666666667, -1.4067708333333333,
                                   0.8633680555555555, -0.2515625, 0.02795138888888889};
constexpr double EXPANSION_L4[] = {0.0,
                                   1.3125,
                                   -6.725,
                                   14.110416666666667,
                                   -15.778298611111111,
                                   10.1875,
                                   -3.807986111111111,
                                   0.7645833333333333,
                                   -0.06371527777777777};
constexpr double EXPANSION_L5[] = {0.0,
                                   -7.875,
                                   53.433482142857144,
                                   -155.54356398809523,
                                   255.63236607142858,
                                   -261.97550533234124,
                                   173.93479283785274,
                                   -74.9328228339947,
                                   20.225172922178132,
                                   -3.106838004298942,
                                   0.20712253361992947};
constexpr double EXPANSION_L6[] = {0.0,
                                   61.875,
                                   -522.1026785714286,
                                   1945.9803571428572,
                                   -4236.8407986111115,
                                   5996.714161706349,
                                   -5801.4409584435625,
                                   3919.2190972222224,
                                   -1850.7715691137566,
                                   599.2538442460317,
                                   -126.80005787037037,
                                   15.790873015873016,
                                   -0.8772707231040564};

// A polynomial in p by Horner's rule with its derivative.
template <size_t N>
void polynomial(const double (&c)[N], double p, double* value, double* slope) {
  double v = c[N - 1], s = 0.0;
  for (size_t i = N - 1; i-- > 0;) {
    s = s * p + v;
    v = v * p + c[i];
  }
  *value = v;
  *slope = s;
}

double series_cutoff(const TweedieLaw* d) {
  return d->accuracy > 0.0 ? ln(d->accuracy) : TWEEDIE_SERIES_LOG_CUTOFF;
}

bool positive_finite(double x) { return x > 0.0 && std::isfinite(x); }

// ln Gamma(x) less its Stirling approximation (x - 1/2) ln x - x + ln sqrt(2 pi).
// Below 1 by ln Gamma(x) = ln Gamma(1 + x) - ln x, one logarithm fewer.
double log_gamma_remainder(double x) {
  if (x >= 15.0) return stirling_remainder(x);
  if (x < 1.0) return log_gamma(1.0 + x) - (x + 0.5) * ln(x) + x - LN_SQRT_2PI;
  return log_gamma(x) - ((x - 0.5) * ln(x) - x + LN_SQRT_2PI);
}

// (-1)^n / (n (n - 1)) for n = 2 .. 17.
constexpr double EXCESS_LOG_SERIES[] = {
    1.0 / 2,   -1.0 / 6,   1.0 / 12,  -1.0 / 20,  1.0 / 30,  -1.0 / 42,  1.0 / 56,  -1.0 / 72,
    1.0 / 90,  -1.0 / 110, 1.0 / 132, -1.0 / 156, 1.0 / 182, -1.0 / 210, 1.0 / 240, -1.0 / 272};

// h(r) = (1 + r) ln(1 + r) - r, by its series where the closed form cancels.
double excess_log(double r) {
  if (std::fabs(r) >= 0.1) return (1.0 + r) * log_one_plus(r) - r;
  // The sum of (-1)^n r^n / (n (n - 1)) over n >= 2 by Horner's rule; 16 terms
  // reach below 1e-17 of the first.
  double sum = 0.0;
  for (int n = 17; n >= 2; --n) sum = sum * r + EXCESS_LOG_SERIES[n - 2];
  return sum * r * r;
}

// The log of the sum of the terms at j0 + k h, k = 0, +-1, +-2, ..., times h:
// outward from j0 (the largest term) while the terms lie above threshold,
// downward no lower than j = 1 and upward at most SERIES_LOW_MAX_UP steps;
// summed as their ratios to the term at j0, whose log is within a unit or
// so of the largest. first and last: the outermost indices summed.
double sum_outward(const TweedieSeriesLowTerms& terms, double j0, double h, double threshold, double* first,
                   double* last) {
  const double top = tweedie_series_low_log_term(terms, j0);
  double sum = 1.0;
  *first = *last = j0;
  for (int64_t k = 1; j0 - static_cast<double>(k) * h >= 1.0; ++k) {
    const double j = j0 - static_cast<double>(k) * h;
    const double term = tweedie_series_low_log_term(terms, j);
    if (!(term > threshold)) break;
    sum += exp_trap(term - top);
    *first = j;
  }
  for (int64_t k = 1; k <= SERIES_LOW_MAX_UP; ++k) {
    const double j = j0 + static_cast<double>(k) * h;
    const double term = tweedie_series_low_log_term(terms, j);
    if (!(term > threshold)) break;
    sum += exp_trap(term - top);
    *last = j;
  }
  return top + ln(sum * h);
}

// The method log density ln W - (1 + s) u by the closed form above; false,
// with nothing written, where it does not serve.
bool closed_form(double p, double phiPrime, const TweedieSeriesLowTerms& t, double* logW) {
  if (!(t.shape <= SERIES_LOW_CLOSED_SHAPE)) return false;
  const double s = t.shape;
  const double spread = log_one_plus(p - 2.0) + ln(phiPrime);  // ln((p - 1) phiPrime)
  const double lnC = ln(t.count) - s * spread;
  const double x = exp_trap(ln(s) + lnC);
  if (!(x <= SERIES_LOW_CLOSED_X)) return false;
  // sum of x^i b_i by Horner's rule in x, each b_i by Horner's rule in s.
  double sum = 0.0;
  for (int i = SERIES_LOW_CLOSED_ORDER; i >= 1; --i) {
    double b = 0.0;
    for (int k = SERIES_LOW_CLOSED_ORDER; k >= i; --k) b = b * s + RECIPROCAL_GAMMA_SERIES[k - 1] * STIRLING.s[k - 1][i - 1];
    sum = (sum + b) * x;
  }
  // c - (1 + s) u = u (((p - 1) phiPrime)^(-s) - 1 - s).
  *logW = t.count * (exp_minus_one(-s * spread) - s) + ln(sum);
  return true;
}

}  // namespace

TweedieSeriesLowTerms tweedie_series_low_terms(double p, double phiPrime) {
  TweedieSeriesLowTerms t;
  t.shape = (2.0 - p) / (p - 1.0);
  t.count = 1.0 / ((2.0 - p) * phiPrime);
  t.constant = 0.5 * ln(t.shape) - LN_2PI;
  return t;
}

// With s = shape and u = count, Stirling's form of both gamma functions turns
// ln W_j = j (s ln(p - 1) ... ) - ln Gamma(1 + j) - ln Gamma(j s) into
// (1 + s) (j - j ln(j / u)) + ln sqrt(s) - ln(2 pi) - R(j) - R(j s), whose
// first part less (1 + s) u is -(1 + s) u h(j / u - 1): no large terms cancel.
double tweedie_series_low_log_term(const TweedieSeriesLowTerms& t, double j) {
  return -(1.0 + t.shape) * t.count * excess_log(j / t.count - 1.0) + t.constant - log_gamma_remainder(j) -
         log_gamma_remainder(j * t.shape);
}

bool tweedie_series_low_expands(double p, double phiPrime) {
  double l, byLogF, byP;
  return 1.0 / ((2.0 - p) * phiPrime) > SERIES_LOW_EXPANSION_COUNT &&
         tweedie_small_dispersion_log_density(p, phiPrime, &l, &byLogF, &byP);
}

int tweedie_series_low(TweediePoint* d) {
  const double p = d->power, phiPrime = d->phiPrime;
  if (!(p > 1.0 && p < 2.0) || !positive_finite(phiPrime)) return 1;
  const double jmax = 1.0 / ((2.0 - p) * phiPrime) + 0.5;
  double logW, byLogF, byP;
  const TweedieSeriesLowTerms terms = tweedie_series_low_terms(p, phiPrime);
  // Narrow laws, whose series would take ever more terms, take its expansion
  // in phiPrime; no range is summed then.
  const bool expanded =
      tweedie_series_low_expands(p, phiPrime) && tweedie_small_dispersion_log_density(p, phiPrime, &logW, &byLogF, &byP);
  // Near 2 beyond narrow laws the closed form, whatever the count; no range is summed then either.
  const bool closed = !expanded && closed_form(p, phiPrime, terms, &logW);
  if (closed) tweedie_spend(d, SERIES_LOW_CLOSED_ORDER);
  const bool normalLimit = !expanded && !closed && jmax >= SERIES_LOW_JMAX_LIMIT;
  if (normalLimit) {
    logW = -(ln(phiPrime) + LN_2PI) / 2.0;  // the normal limit -ln(2 pi phiPrime) / 2
  } else if (!expanded && !closed) {
    // The sum of the terms W_j exp(1/((1-p)(2-p) phiPrime)), the method density itself.
    const double j0 = static_cast<double>(std::max<int64_t>(static_cast<int64_t>(jmax), 1));  // 0 < jmax < 2^30
    const double threshold = series_cutoff(d) + tweedie_series_low_log_term(terms, j0);
    // A wide bell away from j = 1: its trapezoid sum; otherwise every term.
    const double h = terms.count >= SERIES_LOW_TRAPEZOID_COUNT && !(tweedie_series_low_log_term(terms, 1.0) > threshold)
                         ? SERIES_LOW_TRAPEZOID_STEP * std::sqrt(terms.count / (1.0 + terms.shape))
                         : 1.0;
    double first, last;
    logW = sum_outward(terms, j0, h, threshold, &first, &last);
    tweedie_spend(d, static_cast<int64_t>((last - first) / h) + 1);
    d->seriesRange[0] = static_cast<int32_t>(std::floor(first));
    d->seriesRange[1] = static_cast<int32_t>(std::ceil(last));
  }
  // ln W itself; the sum above already holds the factor exp(1/((1-p)(2-p) phiPrime)) = exp(-(1 + s) u).
  d->seriesLogSums[0] = normalLimit ? logW : logW + (1.0 + terms.shape) * terms.count;
  d->methodLogDensity = logW;
  if (d->methodLogDensity < LN_DBL_MAX) d->methodDensity = exp_trap(d->methodLogDensity);
  return 0;
}

bool tweedie_small_dispersion_log_density(double p, double f, double* l, double* byLogF, double* byP) {
  if (!(f > 0.0 && f <= SMALL_DISPERSION && p > 1.0 && p <= SMALL_DISPERSION_MAX_POWER)) return false;
  double v[6], s[6];
  polynomial(EXPANSION_L1, p, &v[0], &s[0]);
  polynomial(EXPANSION_L2, p, &v[1], &s[1]);
  polynomial(EXPANSION_L3, p, &v[2], &s[2]);
  polynomial(EXPANSION_L4, p, &v[3], &s[3]);
  polynomial(EXPANSION_L5, p, &v[4], &s[4]);
  polynomial(EXPANSION_L6, p, &v[5], &s[5]);
  // Horner's rule in f from the highest power down.
  double sum = 0.0, bySum = 0.0, byPower = 0.0;
  for (int k = 5; k >= 0; --k) {
    sum = (sum + v[k]) * f;
    bySum = (bySum + (k + 1) * v[k]) * f;
    byPower = (byPower + s[k]) * f;
  }
  *l = sum - 0.5 * (ln(f) + LN_2PI);
  *byLogF = bySum - 0.5;
  *byP = byPower;
  return true;
}
