// Gamma tails: an asymptotic expansion far above the shape; Temme's uniform
// expansion within 0.4 a of the mean of shapes from 20 on; otherwise the
// series or the continued fractions of P and Q divided by the density (with
// the shape raised by one below 1), and trapezoid integration of the density
// when the others fail. Quantiles: steps in ln x on the smaller log tail, each
// solving the tail's local Taylor model, which mostly ends the search after one
// evaluation of the tail.
#include "distributions/gamma_dist.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "host/missing.h"
#include "host/util.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/normal.h"
#include "numeric/power.h"
#include "numeric/trapezoid.h"

namespace {

constexpr double LN_SQRT_PI = 0.5723649429247001;  // ln Gamma(1/2)
constexpr double MIN_SHAPE = 1e-9;           // smallest shape of the tails and quantiles
constexpr double SMALL_SHAPE = 0.25;         // below it the upper tail of x <= a + 1 directly
constexpr int SERIES_TERMS = 2000;           // terms of the lower series after the first
constexpr int FRACTION_STEPS = 1000;         // convergents of a continued fraction
constexpr double FRACTION_SMALL = 1.491668147e-154;  // rescale the recurrence outside
constexpr double FRACTION_BIG = 1.3407807929943e154;  // [FRACTION_SMALL, FRACTION_BIG]
constexpr int ASYMPTOTIC_TERMS = 100;
constexpr int QUANTILE_STEPS = 100;  // Newton-Halley steps of a quantile
constexpr double MAX_LOWER_P = 0.9999999894632878;         // 1 - 2^-26.5
constexpr double INCOMPLETE_TOL = 5.551115123125785e-16;
constexpr double EXP_LIMIT = 709.782712893384;

constexpr uint32_t METHOD_SERIES = 0;
constexpr uint32_t METHOD_UNIFORM_ASYMPTOTIC = 2;  // Temme's expansion about the mean
constexpr uint32_t METHOD_UPPER_FRACTION = 3;
constexpr uint32_t METHOD_LOWER_FRACTION = 4;

// The log tails an evaluation must give (a quantile's steps need one of them;
// the other is taken where the engine gives it anyway).
constexpr int TAIL_LOWER = 1;
constexpr int TAIL_UPPER = 2;
constexpr int TAIL_BOTH = 3;
// With this bit the closed forms of shapes 1 and 1/2 stand in for the engines
// (the quantiles' steps; the distribution functions keep their engines).
constexpr int TAIL_CLOSED_FORMS = 4;

// ln(1 + w) - w without cancellation: for |w| <= 0.3 from ln(1 + w) =
// 2 (v + v^3/3 + v^5/5 + ...) with v = w / (2 + w), where 2v - w = -w^2 / (2 + w);
// v^2 <= 0.031 there, so twelve terms of the odd series reach below 1e-17.
double log_one_plus_minus(double w) {
  if (!(std::fabs(w) <= 0.3)) return log_one_plus(w) - w;
  const double v = w / (2.0 + w);
  const double v2 = v * v;
  double sum = 1.0 / 25.0;
#pragma GCC unroll 12
  for (int k = 23; k >= 3; k -= 2) sum = sum * v2 + 1.0 / k;
  return 2.0 * v * v2 * sum - w * w / (2.0 + w);
}

// ln of the gamma(s) density at x > 0. From shape 10 on, Stirling's form:
// with u = (x - s)/s, (s - 1) ln x - x - ln Gamma(s) = s (ln(1 + u) - u) -
// ln(1 + u) - ln sqrt(2 pi s) - the Stirling remainder, so ln Gamma(s) never
// cancels against (s - 1) ln x - x (which loses the digits of s ln s there).
// lgs is ln Gamma(s), used below shape 10 alone. Where it is taken by
// log_one_plus_minus (|u| <= 0.3), ln(1 + u) - u goes to *lm when lm is given.
double log_density_with(double x, double s, double lgs, double* lm = nullptr) {
  if (s < 10.0) return (s - 1.0) * ln(x) - x - lgs;
  const double u = (x - s) / s;
  double l, m;  // ln(1 + u) and ln(1 + u) - u
  if (std::fabs(u) <= 0.3) {
    l = log_one_plus(u);
    m = log_one_plus_minus(u);
    if (lm != nullptr) *lm = m;
  } else {
    const double ratio = x / s;
    l = ratio >= DBL_MIN_NORMAL ? ln(ratio) : ln(x) - ln(s);
    m = l - u;
  }
  return s * m - l - 0.5 * ln(s) - LN_SQRT_2PI - stirling_remainder(s);
}

double log_density(double x, double s) { return log_density_with(x, s, s < 10.0 ? log_gamma(s) : 0.0); }

// Temme's uniform asymptotic expansion of the incomplete gamma function
// (N. M. Temme, "The asymptotic expansion of the incomplete gamma functions",
// SIAM J. Math. Anal. 10, 1979; the coefficients of DiDonato and Morris, ACM
// TOMS 12, 1986, as Boost.Math tabulates them for double precision): with
// sigma = (x - a)/a, phi = sigma - ln(1 + sigma) and z = sign(sigma) sqrt(2 phi),
// Q(a, x) = Phi(-z sqrt(a)) + R and P(a, x) = Phi(z sqrt(a)) - R, where
// R = e^(-a phi) / sqrt(2 pi a) sum_k C_k(z) a^-k. Row k holds the Taylor
// coefficients of C_k(z), from z^0 upward.
constexpr double TEMME_C0[15] = {
    -0.33333333333333333,   0.083333333333333333,  -0.014814814814814815,  0.0011574074074074074,
    0.0003527336860670194,  -0.00017875514403292181, 0.39192631785224378e-4, -0.21854485106799922e-5,
    -0.185406221071516e-5,  0.8296711340953086e-6,  -0.17665952736826079e-6, 0.67078535434014986e-8,
    0.10261809784240308e-7, -0.43820360184533532e-8, 0.91476995822367902e-9};
constexpr double TEMME_C1[13] = {
    -0.0018518518518518519, -0.0034722222222222222, 0.0026455026455026455,  -0.00099022633744855967,
    0.00020576131687242798, -0.40187757201646091e-6, -0.18098550334489978e-4, 0.76491609160811101e-5,
    -0.16120900894563446e-5, 0.46471278028074343e-8, 0.1378633446915721e-6,  -0.5752545603517705e-7,
    0.11951628599778147e-7};
constexpr double TEMME_C2[11] = {
    0.0041335978835978836,  -0.0026813271604938272, 0.00077160493827160494, 0.20093878600823045e-5,
    -0.00010736653226365161, 0.52923448829120125e-4, -0.12760635188618728e-4, 0.34235787340961381e-7,
    0.13721957309062933e-5, -0.6298992138380055e-6, 0.14280614206064242e-6};
constexpr double TEMME_C3[9] = {
    0.00064943415637860082, 0.00022947209362139918, -0.00046918949439525571, 0.00026772063206283885,
    -0.75618016718839764e-4, -0.23965051138672967e-6, 0.11082654115347302e-4, -0.56749528269915966e-5,
    0.14230900732435884e-5};
constexpr double TEMME_C4[7] = {-0.0008618882909167117, 0.00078403922172006663, -0.00029907248030319018,
                                -0.14638452578843418e-5, 0.66414982154651222e-4, -0.39683650471794347e-4,
                                0.11375726970678419e-4};
constexpr double TEMME_C5[9] = {
    -0.00033679855336635815, -0.69728137583658578e-4, 0.00027727532449593921, -0.00019932570516188848,
    0.67977804779372078e-4,  0.1419062920643967e-6,   -0.13594048189768693e-4, 0.80184702563342015e-5,
    -0.22914811765080952e-5};
constexpr double TEMME_C6[7] = {0.00053130793646399222, -0.00059216643735369388, 0.00027087820967180448,
                                0.79023532326603279e-6, -0.81539693675619688e-4, 0.56116827531062497e-4,
                                -0.18329116582843376e-4};
constexpr double TEMME_C7[5] = {0.00034436760689237767, 0.51717909082605922e-4, -0.00033493161081142236,
                                0.0002812695154763237, -0.00010976582244684731};
constexpr double TEMME_C8[3] = {-0.00065262391859530942, 0.00083949872067208728, -0.00043829709854172101};
constexpr double TEMME_C9 = -0.00059676129019274625;

template <int N>
double polynomial(const double (&c)[N], double z) {
  double r = c[N - 1];
#pragma GCC unroll 16
  for (int i = N - 2; i >= 0; --i) r = r * z + c[i];
  return r;
}

// The expansion's ground: shapes from 20 on and x within 0.4 a of a, where the
// series and continued fractions need up to sqrt(a) terms and lose digits to
// their roundings, and where the ten rows above reach double precision.
constexpr double TEMME_SHAPE = 20.0;
constexpr double TEMME_WIDTH = 0.4;

bool near_mean_of_large_shape(double x, double a) {
  return a >= TEMME_SHAPE && std::fabs(x - a) <= TEMME_WIDTH * a;
}

// ln of the smaller tail by Temme's expansion, written as
// phi_N(t) (R_N(t) +/- S / sqrt(a)) with t = |z| sqrt(a), the standard normal
// density phi_N, its Mills ratio R_N and S = sum_k C_k(z) a^-k: on the log
// scale no tail underflows, and -a phi keeps the relative accuracy of phi.
// lowerSmall tells which tail it is (x < a). 1 when the Mills ratio fails.
// lm is ln(1 + sigma) - sigma when the caller has it (NaN when not).
int temme_log_tail(double x, double a, double lm, double* logSmall, bool* lowerSmall) {
  const double sigma = (x - a) / a;  // x - a is exact within a factor 2 of a
  const double phi = -(std::isnan(lm) ? log_one_plus_minus(sigma) : lm);
  const double z = x < a ? -std::sqrt(2.0 * phi) : std::sqrt(2.0 * phi);
  // S by Horner's rule in 1/a; the rows C_k a^-k beyond k = 5 fall below
  // 1e-18 of the sum from a = 1e3 on, those beyond k = 3 from a = 1e5 on.
  const double w = 1.0 / a;
  double sum = 0.0;
  if (a < 1e3) {
    sum = TEMME_C9;
    sum = sum * w + polynomial(TEMME_C8, z);
    sum = sum * w + polynomial(TEMME_C7, z);
    sum = sum * w + polynomial(TEMME_C6, z);
    sum = sum * w + polynomial(TEMME_C5, z);
    sum = sum * w + polynomial(TEMME_C4, z);
  } else if (a < 1e5) {
    sum = polynomial(TEMME_C5, z) * w + polynomial(TEMME_C4, z);
  }
  sum = sum * w + polynomial(TEMME_C3, z);
  sum = sum * w + polynomial(TEMME_C2, z);
  sum = sum * w + polynomial(TEMME_C1, z);
  sum = sum * w + polynomial(TEMME_C0, z);
  const double root = std::sqrt(a);
  double mills = 0.0;
  if (mills_ratio(std::fabs(z) * root, &mills) != 0) return 1;
  const double inner = x < a ? mills - sum / root : mills + sum / root;
  if (!(inner > 0.0)) return 1;
  *logSmall = -a * phi - LN_SQRT_2PI + ln(inner);
  *lowerSmall = x < a;
  return 0;
}

// zeta(k) - 1 for k = 2 .. 20 (mpmath).
constexpr double ZETA_MINUS_ONE[19] = {
    0.6449340668482264,    0.2020569031595943,    0.08232323371113819,   0.03692775514336993,
    0.01734306198444914,   0.008349277381922827,  0.00407735619794434,   0.0020083928260822143,
    0.0009945751278180853, 0.0004941886041194645, 0.0002460865533080483, 0.00012271334757848915,
    6.124813505870483e-05, 3.058823630702049e-05, 1.528225940865187e-05, 7.637197637899763e-06,
    3.81729326499984e-06,  1.908212716553939e-06, 9.539620338727962e-07};

// ln Gamma(1 + a) for 0 < a < 0.25 from a itself (1 + a would round away the
// digits of a tiny a): -ln(1 + a) + (1 - Euler's gamma) a + sum_k (-a)^k (zeta(k) - 1) / k.
double log_gamma_one_plus_small(double a) {
  double sum = 0.0, power = -a;  // (-a)^k
  for (int k = 2; k <= 20; ++k) {
    power *= -a;
    sum += power * ZETA_MINUS_ONE[k - 2] / k;
  }
  return sum + 0.42278433509846713 * a - log_one_plus(a);
}

// ln Gamma(a) and ln Gamma(a + 1) of one shape a, each computed on first use:
// a quantile's steps evaluate the tails of the same shape again and again.
struct LogGammaCache {
  double shape;
  double lg = NAN, lg1 = NAN;
};

// ln Gamma(a + 1) when plus is set, else ln Gamma(a), of the cache's shape.
double cached_log_gamma(LogGammaCache* c, bool plus) {
  double& v = plus ? c->lg1 : c->lg;
  if (std::isnan(v)) {
    const double a = c->shape;
    v = !plus ? log_gamma(a) : a < SMALL_SHAPE ? log_gamma_one_plus_small(a) : log_gamma(a + 1.0);
  }
  return v;
}

// ln Q(a, x) for 0 < a < 0.25 and x <= 2, where Q is small and 1 - P(a, x)
// would cancel: Q = 1 - e^y - e^y a S with y = a ln x - ln Gamma(1 + a) and
// S = sum_(n>=1) (-x)^n / (n! (a + n)). NaN when rounding leaves Q <= 0.
double log_upper_small_shape(double x, double a, LogGammaCache* c) {
  const double y = a * ln(x) - cached_log_gamma(c, true);
  double term = 1.0, sum = 0.0;
  for (int n = 1; n <= 40; ++n) {  // x <= 2: the terms fall below 1e-17 of the sum by n = 30
    term *= -x / n;
    const double add = term / (a + n);
    sum += add;
    if (std::fabs(add) <= 1e-17 * std::fabs(sum)) break;
  }
  const double q = -exp_minus_one(y) - exp_trap(y) * a * sum;
  return q > 0.0 ? ln(q) : NAN;
}

// ln(1 - e^l) for l <= 0; LOG_ZERO where e^l is 1.
double log_complement(double l) {
  const double e = exp_trap(l);
  return e == 1.0 ? LOG_ZERO : log_one_plus(-e);
}

// Keeps a forward recurrence of a continued fraction within the double range:
// when a is outside [FRACTION_SMALL, FRACTION_BIG] all four terms are scaled by
// the power of two that brings a near 1. False when a is not a finite number.
bool rescale_out_of_range(double& a, double& aNext, double& b, double& bNext) {
  if (!std::isfinite(a)) return false;
  int e = 0;
  std::frexp(a, &e);
  a = scale_pow2(a, -e);
  aNext = scale_pow2(aNext, -e);
  b = scale_pow2(b, -e);
  bNext = scale_pow2(bNext, -e);
  return true;
}

inline bool rescale(double& a, double& aNext, double& b, double& bNext) {
  return (a >= FRACTION_SMALL && a <= FRACTION_BIG) || rescale_out_of_range(a, aNext, b, bNext);
}

// Forward (Wallis) recurrence A_i = A_(i-1) + c_i A_(i-2), B_i likewise, of a
// continued fraction with partial denominators 1, from index first to
// FRACTION_STEPS - 1; converged when tol r_i > |r_i - r_(i-1)|, r_i = A_i / B_i.
// a2, a1, b2, b1 are A and B at first - 2 and first - 1, prev the r before.
template <typename Numerator>
int wallis_fraction(int first, double a2, double a1, double b2, double b1, double prev, double tol,
                    Numerator numerator, double* r) {
  for (int i = first; i < FRACTION_STEPS; ++i) {
    const double c = numerator(i);
    const double a = a1 + c * a2;
    const double b = b1 + c * b2;
    a2 = a1, a1 = a, b2 = b1, b1 = b;
    const double cur = a / b;
    if (tol * cur > std::fabs(cur - prev)) {
      *r = cur;
      return 0;
    }
    prev = cur;
    if (!rescale(a2, a1, b2, b1)) return 1;
  }
  return 1;
}

// Q(s, x) / density = x / (x + 1 - s - 1 (1 - s) / (x + 3 - s - 2 (2 - s) / (x + 5 - s - ...))),
// Legendre's continued fraction (the even contraction of the one with partial
// numerators (1 - s)/x, 1/x, (2 - s)/x, 2/x, ...: half the steps for the same
// convergents). Forward recurrence of the denominator's convergents A_n / B_n;
// converged when |r_n - r_(n-1)| < tol r_n for r_n = x B_n / A_n, tested as
// |B_n A_(n-1) - B_(n-1) A_n| < tol |B_n A_(n-1)| without a division.
int upper_fraction(double x, double s, double tol, double* r) {
  // A_(-1), A_0, B_(-1), B_0, all divided by x (each step multiplies by about
  // x + 2n, so the newest convergent is kept near 1 by rescaling).
  double a2 = 1.0 / x, a1 = (x + 1.0 - s) / x;
  double b2 = 0.0, b1 = 1.0 / x;
  for (int n = 1; n < FRACTION_STEPS / 2; ++n) {
    const double c = -n * (n - s);
    const double d = x + (2 * n + 1) - s;
    const double a = d * a1 + c * a2;
    const double b = d * b1 + c * b2;
    a2 = a1, a1 = a, b2 = b1, b1 = b;
    if (std::fabs(b1 * a2 - b2 * a1) < tol * std::fabs(b1 * a2)) {
      *r = x * b1 / a1;
      return 0;
    }
    if (!rescale(a1, a2, b1, b2)) return 1;
  }
  return 1;
}

// P(s, x) / density by the continued fraction whose first convergent is
// (x/s) / (1 - x/(s + 1)); partial numerators k x and -(s + k) x over
// (s + i - 1)(s + i) for i = 2k and i = 2k + 1.
int lower_fraction(double x, double s, double tol, double* r) {
  auto numerator = [x, s](int i) {
    const int k = i / 2;
    return (i % 2 == 0 ? k * x : -(s + k) * x) / ((s + i - 1.0) * (s + i));
  };
  const double b1 = 1.0 - x / (s + 1.0);
  return wallis_fraction(2, x / s, x / s, 1.0, b1, (x / s) / b1, tol, numerator, r);
}

// P(s, x) / density by the power series x sum x^k / (s (s+1) ... (s+k)), with
// its logarithm ln x + ln sum, which stays accurate where x sum would fall
// below the double range; 1 when it has not met tol within SERIES_TERMS terms
// after the first.
int lower_series(double x, double s, double tol, double* r, double* logR) {
  double term = 1.0 / s, sum = term;
  int k = 0;
  // term > tol sum stands for term / sum > tol (both are positive), without a
  // division in the loop's chain.
  while (term > tol * sum && k < SERIES_TERMS) {
    ++k;
    term *= x / (s + k);
    sum += term;
  }
  if (!(term <= tol * sum) || k >= SERIES_TERMS) return 1;
  *r = x * sum;
  *logR = *r >= DBL_MIN_NORMAL ? ln(*r) : ln(x) + ln(sum);
  return 0;
}

// The tail on one side divided by the gamma(s) density at x, and its
// logarithm: the lower side takes the series (then, with fallback, the lower
// fraction), the upper side the upper fraction.
int tail_ratio(double x, double s, bool lowerSide, double tol, bool fallback, double* r, double* logR,
               uint32_t* method) {
  int status;
  if (!lowerSide) {
    *method = METHOD_UPPER_FRACTION;
    status = upper_fraction(x, s, tol, r);
  } else {
    *method = METHOD_SERIES;
    if (lower_series(x, s, tol, r, logR) == 0) return 0;
    if (!fallback) return 1;
    *method = METHOD_LOWER_FRACTION;
    status = lower_fraction(x, s, tol, r);
  }
  if (status == 0) *logR = *r > 0.0 ? ln(*r) : NAN;
  return status;
}

// Upper tail far above the shape (x >= 100 a): Q(a, x) / density as the
// asymptotic series 1 + sum (-1)^i t_i with t_i = t_(i-1) (i - a)/x;
// integration when the series has not settled within 98 terms.
int upper_tail_asymptotic(GammaDist* g, LogGammaCache* c, int want) {
  const double a = g->shape, x = g->x;
  double t = 1.0, sum = 0.0;
  int i = 1;
  for (;; ++i) {
    t *= (i - a) / x;
    sum += i % 2 == 1 ? -t : t;
    if (std::fabs(t) <= 1e-12 * std::fabs(sum) || i == ASYMPTOTIC_TERMS) break;
  }
  g->shapeM1 = a - 1.0;
  g->logPdf = (a - 1.0) * ln(x) - cached_log_gamma(c, false) - x;
  g->logSdf = sum == -1.0 ? LOG_ZERO : g->logPdf + log_one_plus(sum);
  if ((want & TAIL_LOWER) != 0) g->logCdf = log_complement(g->logSdf);
  if (i >= ASYMPTOTIC_TERMS - 1) return gamma_tail_by_integration(g);
  return 0;
}

// logPdf and the log tails of want (TAIL_ bits) at g->x > 0; a tail not
// wanted may be left as it was. 1 when no engine gives those tails <= 0.
int tail_by_series(GammaDist* g, LogGammaCache* c, int want);

// Shape 1/2 (the chi-square law of one degree of freedom, halved): P = erf(sqrt x)
// and Q = erfc(sqrt x) = 2 (1 - Phi(sqrt(2x))), the latter on the log scale
// through the normal log tails, so that no tail underflows. 1 when those fail.
int half_shape_tails(GammaDist* g, int want) {
  const double x = g->x;
  g->logPdf = -0.5 * ln(x) - x - LN_SQRT_PI;
  const double root = std::sqrt(x);
  if (root <= 0.5) {
    // P below 0.53: erf from its own series, Q as its complement.
    const double p = error_function(root);
    if (!(p > 0.0)) return 1;
    g->logCdf = ln(p);
    if ((want & TAIL_UPPER) != 0) g->logSdf = log_one_plus(-p);
    return 0;
  }
  double lower, upper, density;
  if (normal_log_tails(std::sqrt(2.0 * x), &lower, &upper, &density) != 0) return 1;
  g->logSdf = std::min(upper + LN_2, 0.0);
  if ((want & TAIL_LOWER) != 0) g->logCdf = log_complement(g->logSdf);
  return 0;
}

int evaluate_tails(GammaDist* g, LogGammaCache* c, int want) {
  int status;
  const bool closed = (want & TAIL_CLOSED_FORMS) != 0;
  if (closed && g->shape == 1.0 && g->x > 1.0) {
    // The exponential law: Q = e^-x exactly.
    g->logSdf = g->logPdf = -g->x;
    if ((want & TAIL_LOWER) != 0) g->logCdf = log_complement(-g->x);
    return 0;
  }
  if (closed && g->shape == 0.5 && half_shape_tails(g, want) == 0) {
    status = 0;
  } else if (g->x / g->shape >= 100.0 && g->shape >= 0.5) {
    status = upper_tail_asymptotic(g, c, want);
  } else {
    status = tail_by_series(g, c, want);
    if (status != 0) status = gamma_tail_by_integration(g);
  }
  // A NaN tail counts as a failure with those above 0.
  if (status != 0) return 1;
  if ((want & TAIL_LOWER) != 0 && !(g->logCdf <= 0.0)) return 1;
  if ((want & TAIL_UPPER) != 0 && !(g->logSdf <= 0.0)) return 1;
  return 0;
}

void set_at_zero(GammaDist* g) {
  const double a = g->shape;
  g->logCdf = -DBL_MAX_VALUE;
  g->logSdf = 0.0;
  g->logPdf = a > 1.0 ? -DBL_MAX_VALUE : a < 1.0 ? DBL_MAX_VALUE : 0.0;
}

bool valid_shape(double a) { return a > MIN_SHAPE && a < INFINITY; }

int log_cdf_sf(GammaDist* g) {
  if (!valid_shape(g->shape) || !(g->x >= 0.0 && g->x < INFINITY)) return 1;
  if (g->x == 0.0) {
    set_at_zero(g);
    return 0;
  }
  LogGammaCache c{g->shape};
  return evaluate_tails(g, &c, TAIL_BOTH);
}

// A start for the quantile with lower tail e^lp and upper tail e^lq (one of
// them the caller's probability prob, a lower tail unless upper is set):
// x^a / Gamma(a + 1) for the lower tail below the mean, the leading term of
// the upper tail far above it, and elsewhere the inverse Wilson-Hilferty
// transform of the normal quantile.
double quantile_start(LogGammaCache* cache, double lp, double lq, double prob, bool upper) {
  const double a = cache->shape;
  if (a == 1.0) return -lq;  // the exponential law
  if (a == 0.5 && (upper || prob > 1e-8)) {
    // Q = 2 (1 - Phi(sqrt(2x))); a small P = erf(sqrt x) is left to the series start below.
    const double r = normal_quantile(0.5 * (upper ? prob : 1.0 - prob));
    return 0.5 * r * r;
  }
  // P(a, x) = x^a e^-x / Gamma(a + 1) (1 + x/(a + 1) + ...) near 0; one
  // correction for the factor e^(-x a / (a + 1)). Where lp >= 1 - 0.6 a this
  // start is not taken (ln Gamma(a + 1) >= a ln a - a and ln(1 + 1/a) <= 1/a),
  // and ln Gamma(a + 1) is not needed.
  // ln Gamma(a + 1) as ln Gamma(a) + ln a from shape 1 on, where the tails
  // need ln Gamma(a) itself (the start is not sensitive to its last digits).
  double ls = INFINITY;
  if (lp < 1.0 - 0.6 * a) {
    const double lg1 = a >= 1.0 ? cached_log_gamma(cache, false) + ln(a) : cached_log_gamma(cache, true);
    ls = (lp + lg1) / a;
  }
  if (ls < INFINITY && ls < ln(0.2 * (a + 1.0))) {
    const double xs = exp_trap(ls);
    return exp_trap(ls + xs / (a + 1.0));
  }
  const double z = upper ? -normal_quantile(prob) : normal_quantile(prob);
  const double root = std::sqrt(a);
  if (a >= 10.0 && std::fabs(z) <= 0.25 * root) {
    // The Cornish-Fisher expansion of the gamma quantile in the normal one
    // (DiDonato and Morris, ACM TOMS 12, 1986, their eq. 31), good to O(a^-2)
    // absolute near the mean.
    const double z2 = z * z;
    return a + z * root + (z2 - 1.0) / 3.0 + z * (z2 - 7.0) / (36.0 * root) -
           (3.0 * z2 * z2 + 7.0 * z2 - 16.0) / (810.0 * a) +
           z * (9.0 * z2 * z2 + 256.0 * z2 - 433.0) / (38880.0 * a * root);
  }
  const double c = 1.0 - 1.0 / (9.0 * a) + z / (3.0 * root);
  const double xw = a * c * c * c;
  if (a >= 1.0 && c > 0.0 && !(lq < -5.0 && xw > 3.0 * (a + 1.0) && a < 10.0)) return xw;
  if (lq < lp) {
    // Q(a, x) = x^(a-1) e^-x / Gamma(a) (1 + (a - 1)/x + ...) far above the mean.
    const double lga = cached_log_gamma(cache, false);
    double x = std::max(a + 1.0, -lq);
    for (int i = 0; i < 3; ++i) x = std::max(1.0, -lq - lga + (a - 1.0) * ln(x) + log_one_plus((a - 1.0) / x));
    return x;
  }
  return c > 0.0 ? xw : exp_trap(ls);
}

// Degree of the local Taylor model of a log tail in ln x.
constexpr int TAYLOR_DEGREE = 8;
// 1/j for j = 0 .. TAYLOR_DEGREE + 1 (1/0 unused) and 1/j! for j = 0 .. TAYLOR_DEGREE.
constexpr double INV_INTEGER[] = {0.0, 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8, 1.0 / 9};
constexpr double INV_FACTORIAL[] = {1.0,       1.0,       1.0 / 2,    1.0 / 6,    1.0 / 24,
                                    1.0 / 120, 1.0 / 720, 1.0 / 5040, 1.0 / 40320};

// The step d in u = ln x from an evaluated point to the root of a log tail F,
// F(u + d) = F(u) - f, on the Taylor polynomial of F about u. Every derivative
// follows from the first, F1 = +/- x density / tail, because ln |F1| = ln(x
// density) - ln tail has the derivative w = a - x - F1: with the Taylor
// coefficients b_k of F1 / F1(u) and psi_j of w, b_(k+1) = sum_(j<=k) b_(k-j)
// psi_j / (k + 1) and psi_j = -x / j! - F1 b_j for j >= 1, so that
// F(u + d) = F(u) + F1 sum_k b_k d^(k+1) / (k + 1), with terms up to k = N - 1
// (Newton's step e = -f / F1 in units of d: P(d) = e). Newton's method on the
// polynomial, from its series reversion to third order, finds d; *error is an
// estimate of the error left in d (the first term left out, and the last one
// kept squared over d), and false comes back when the reversion is far from e,
// when the polynomial's terms do not fall off at d or its root was not found.
template <int N>
bool taylor_step_of_degree(double a, double x, double f1, double e, double* step, double* error) {
  double b[N + 1], psi[N];
  b[0] = 1.0;
  psi[0] = a - x - f1;
#pragma GCC unroll 8
  for (int m = 1; m <= N; ++m) {
    // Two partial sums halve the chain of additions.
    double even = 0.0, odd = 0.0;
#pragma GCC unroll 8
    for (int j = 0; j < m; ++j) (j % 2 == 0 ? even : odd) += b[m - 1 - j] * psi[j];
    b[m] = (even + odd) * INV_INTEGER[m];
    if (m < N) psi[m] = -x * INV_FACTORIAL[m] - f1 * b[m];
  }
  // The polynomial's coefficients: P(d) = sum_k c_k d^(k+1), P'(d) = sum_k b_k d^k.
  double c[N];
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) c[k] = b[k] * INV_INTEGER[k + 1];
  // P(d) = e by Newton's method from the series reversion of P to third order.
  const double c2 = c[1], c3 = c[2];
  double d = e * (1.0 + e * (-c2 + e * (2.0 * c2 * c2 - c3)));
  if (!(std::fabs(d - e) < 0.5 * std::fabs(e))) return false;
  if constexpr (N == 3) {
    // For the shortest model the reversion is the answer: its next term,
    // (-5 c2^3 + 5 c2 c3 - c4) e^4, is the error.
    const double e2 = e * e;
    *step = d;
    *error = (5.0 * std::fabs(c2) * (c2 * c2 + std::fabs(c3)) + std::fabs(b[3]) * 0.25) * e2 * e2;
    return true;
  }
  for (int iteration = 0; iteration < 8; ++iteration) {
    double p = c[N - 1], dp = b[N - 1];
#pragma GCC unroll 8
    for (int i = N - 2; i >= 0; --i) {
      p = p * d + c[i];
      dp = dp * d + b[i];
    }
    if (!(dp > 0.5)) return false;  // F1 changes little over a step the model holds for
    const double change = (p * d - e) / dp;
    d -= change;
    // Newton's error after this change is about b_1 change^2 / 2.
    if ((1.0 + std::fabs(b[1])) * change * change <= 1e-18) {
      const double ad = std::fabs(d);
      double power = 1.0;  // |d|^N
#pragma GCC unroll 8
      for (int i = 0; i < N; ++i) power *= ad;
      const double last = std::fabs(c[N - 1]) * power;
      const double left = std::fabs(b[N]) * INV_INTEGER[N + 1] * power * ad;
      if (!(left <= 1e-3 * ad)) return false;
      *step = d;
      *error = left + last * last / ad;
      return true;
    }
  }
  return false;
}

// Solves the model from Newton's step e = -f / f1, with a degree that the
// step's size in units of the tail's scale asks for: the shorter models are
// the cheaper, and the error estimate tells whether the step may end the search.
bool taylor_step(double a, double x, double f1, double f, double* step, double* error) {
  const double e = -f / f1;  // Newton's step
  const double scaled = std::fabs(e) * (1.0 + std::fabs(a - x - f1) + std::fabs(f1) + std::sqrt(x));
  if (!(scaled < 4.0)) return false;
  if (scaled < 1e-5) return taylor_step_of_degree<3>(a, x, f1, e, step, error);
  if (scaled < 0.03) return taylor_step_of_degree<5>(a, x, f1, e, step, error);
  if (scaled < 0.3) return taylor_step_of_degree<6>(a, x, f1, e, step, error);
  return taylor_step_of_degree<TAYLOR_DEGREE>(a, x, f1, e, step, error);
}

// The x at which the log tails are lp and lq (ln P and ln Q of the caller's
// probability), found on the lower one, or on the upper one when upper is set.
// Both log tails are concave in ln x (the density of ln X is log-concave), so
// Newton's method in ln x converges from any start. Near the
// root a step solves the tail's local Taylor model instead (taylor_step), and
// once the model's error is below 1e-16 relative in x the step's end is the
// answer without a further evaluation. A bracket of the points seen on either
// side keeps every step inside it. Only the wanted tail is evaluated on the
// way; the answer goes to g->x with both log tails and the log density.
int solve_quantile(GammaDist* g, LogGammaCache* c, double lp, double lq, bool upper, double x) {
  const double a = g->shape;
  const double lt = upper ? lq : lp;
  const double tol = 4.0 * DBL_EPSILON * std::fabs(lt);
  const int want = (upper ? TAIL_UPPER : TAIL_LOWER) | TAIL_CLOSED_FORMS;
  double lo = 0.0, hi = INFINITY;  // x below and above the quantile
  x = std::clamp(x, DBL_MIN_NORMAL, DBL_MAX_VALUE);
  for (int iteration = 0; iteration < QUANTILE_STEPS; ++iteration) {
    g->x = x;
    if (evaluate_tails(g, c, want) != 0) return 1;
    const double t = upper ? g->logSdf : g->logCdf;
    const double f = t - lt;
    const bool above = upper ? f > 0.0 : f < 0.0;  // the quantile lies above x
    if (f == 0.0) return evaluate_tails(g, c, TAIL_BOTH | TAIL_CLOSED_FORMS);
    if (above) {
      lo = x;
    } else {
      hi = x;
    }
    // d/d(ln x) of the log tail is +/- x density / tail.
    const double xh = x * exp_trap(g->logPdf - t);
    const double slope = upper ? -xh : xh;
    double step, error;
    bool done;
    if (taylor_step(a, x, slope, f, &step, &error)) {
      done = error <= 1e-16 || std::fabs(f) <= tol;
    } else {
      // Newton's step, with Halley's correction where it is small; the ratio
      // of the second derivative to the first is a - x -/+ x density / tail.
      const double curve = a - x - slope;
      step = -f / slope;
      const double k = 0.5 * step * curve;
      if (std::fabs(k) < 0.5) step /= 1.0 + k;
      if (!std::isfinite(step)) step = above ? 1.0 : -1.0;
      done = std::fabs(f) <= tol;
    }
    double next;
    if (std::fabs(step) < 1.0) {
      next = x + x * exp_minus_one(step);
    } else {
      next = exp_trap(std::clamp(ln(x) + step, LN_DBL_MIN_NORMAL, LN_DBL_MAX));
    }
    next = std::clamp(next, DBL_MIN_NORMAL, DBL_MAX_VALUE);
    if (next == x) {
      // No step is left; at an end of the double range the quantile lies beyond it.
      if (std::fabs(f) > tol && x == (above ? DBL_MAX_VALUE : DBL_MIN_NORMAL)) return 1;
      return evaluate_tails(g, c, TAIL_BOTH | TAIL_CLOSED_FORMS);
    }
    if (!(next > lo && next < hi)) {
      next = std::sqrt(lo) * std::sqrt(hi);  // both ends are known here
    } else if (done) {
      // The last step is taken without evaluating its end: the log tails
      // there are the targets (the model's error is below the tolerance), and
      // the log density moves by (a - 1) d - (x' - x).
      g->logPdf += (a - 1.0) * step - (next - x);
      g->x = next;
      g->logCdf = std::min(lp, 0.0);
      g->logSdf = std::min(lq, 0.0);
      return 0;
    }
    x = next;
  }
  return 1;
}

int lower_quantile(GammaDist* g) {
  const double a = g->shape, p = g->p;
  if (!valid_shape(a) || !(p > 0.0 && p <= MAX_LOWER_P)) return 1;
  const double lp = ln(p), lq = log_one_plus(-p);
  LogGammaCache c{a};
  // The smaller tail is the one solved for: its log is the better conditioned.
  return solve_quantile(g, &c, lp, lq, p > 0.5, quantile_start(&c, lp, lq, p, false));
}

int upper_quantile(GammaDist* g) {
  const double a = g->shape, q = g->q;
  g->x = MISSING_VALUE;
  if (!valid_shape(a) || !(q > 0.0 && q < 1.0)) return 1;
  const double lq = ln(q), lp = log_one_plus(-q);
  LogGammaCache c{a};
  const int status = solve_quantile(g, &c, lp, lq, q <= 0.5, quantile_start(&c, lp, lq, q, true));
  if (status != 0) g->x = MISSING_VALUE;
  return status;
}

}  // namespace

int gamma_dist_eval(GammaDist* g) {
  if (g->flags == 0 || g->flags > 15) return 1;
  g->relTol = std::max(g->relTol, GAMMA_REL_TOL_FLOOR);
  g->minX = std::max(g->minX, 2.225073858507202e-305 / g->relTol);
  if ((g->flags & GAMMA_LOWER_QUANTILE) != 0) return lower_quantile(g);
  if ((g->flags & GAMMA_UPPER_QUANTILE) != 0) return upper_quantile(g);
  int status = 0;
  if ((g->flags & GAMMA_LOG_CDF_SF) != 0) status = log_cdf_sf(g);
  if ((g->flags & GAMMA_LOG_PDF) != 0 && gamma_log_density(g->x, g->shape, &g->logPdf) != 0) status = 1;
  return status;
}

int gamma_log_density(double x, double a, double* out) {
  // NaN and infinite inputs fail with the negative ones.
  if (!(x >= 0.0 && x < INFINITY) || !(a > 0.0 && a < INFINITY)) return 1;
  if (x == 0.0) {
    *out = a == 1.0 ? 0.0 : MISSING_VALUE;
    return 0;
  }
  *out = log_density(x, a);
  return 0;
}

int gamma_tail_by_series(GammaDist* g) {
  LogGammaCache c{g->shape};
  return tail_by_series(g, &c, TAIL_BOTH);
}

namespace {

int tail_by_series(GammaDist* g, LogGammaCache* c, int want) {
  const double a = g->shape, x = g->x, tol = g->relTol;
  // Below shape 1 the lower tail comes from shape a + 1: P(a, x) = P(a + 1, x)
  // + density_(a+1)(x). The upper tail is taken at a itself, because Q(a, x) =
  // Q(a + 1, x) - density_(a+1)(x) cancels to a few digits for tiny shapes.
  const double s1 = a < 1.0 ? a + 1.0 : a;
  const bool lowerSide = x <= s1 || x <= 1.0;
  const bool shifted = a < 1.0 && lowerSide;
  const double s = shifted ? s1 : a;
  g->shapeM1 = s - 1.0;
  // Below shape 0.25, s - 1 has lost the low digits of a: the density of shape
  // a + 1, x^a e^-x / Gamma(1 + a), is taken from a itself.
  double lm = NAN;  // ln(1 + u) - u of the density's Stirling form, u = (x - s)/s
  const double lgs = s < 10.0 ? cached_log_gamma(c, shifted) : 0.0;
  const double d =
      shifted && a < SMALL_SHAPE ? a * ln(x) - x - cached_log_gamma(c, true) : log_density_with(x, s, lgs, &lm);
  if (near_mean_of_large_shape(x, s)) {
    g->method = METHOD_UNIFORM_ASYMPTOTIC;
    g->logPdf = d;
    double small;
    bool lowerSmall;
    if (temme_log_tail(x, s, lm, &small, &lowerSmall) != 0) return 1;
    (lowerSmall ? g->logCdf : g->logSdf) = small;
    if ((want & (lowerSmall ? TAIL_UPPER : TAIL_LOWER)) != 0) {
      (lowerSmall ? g->logSdf : g->logCdf) = log_complement(small);
    }
    return 0;
  }
  // Below shape 0.25 the upper tail of the lower side comes from its own
  // series; when it alone is wanted, the lower tail is not needed.
  const bool smallUpper = lowerSide && a < SMALL_SHAPE && (want & TAIL_UPPER) != 0;
  if (smallUpper && (want & TAIL_LOWER) == 0) {
    const double lq = log_upper_small_shape(x, a, c);
    if (lq <= 0.0) {
      g->logSdf = lq;
      g->logPdf = ln(a) - ln(x) + d;
      return 0;
    }
  }
  double r = 0.0, logR = 0.0;
  if (tail_ratio(x, s, lowerSide, tol, true, &r, &logR, &g->method) != 0) return 1;
  double l;
  if (shifted) {
    l = d + log_one_plus(r);
    g->logPdf = ln(a) - ln(x) + d;
  } else {
    if (!(logR < INFINITY)) return 1;  // r <= 0, or not a number
    l = logR + d;
    g->logPdf = d;
  }
  if (lowerSide) {
    g->logCdf = l;
    if ((want & TAIL_UPPER) != 0) {
      // Below shape 0.25 the upper tail is too small to take as 1 - P.
      const double lq = smallUpper ? log_upper_small_shape(x, a, c) : NAN;
      g->logSdf = lq <= 0.0 ? lq : log_complement(l);
    }
  } else {
    g->logSdf = l;
    if ((want & TAIL_LOWER) != 0) g->logCdf = log_complement(l);
  }
  return 0;
}

}  // namespace

int gamma_tail_by_integration(GammaDist* g) {
  const double a = g->shape, x = g->x;
  const bool shifted = a < 1.0;
  const double s = shifted ? a + 1.0 : a;
  g->shapeM1 = s - 1.0;
  TrapezoidIntegral t{};
  t.relTol = g->relTol;
  t.mode = INTEGRAL_HALF_LINE;
  t.convergenceTest = 1;
  t.maxHalvings = 30;
  t.lower = x;
  t.initialStep = 1.0 / std::max(1.0, ln(s));
  t.logBase = 2.718281828459045;
  const double mode = std::max(s - 1.0, 0.0);
  t.start = x > mode ? x * (1.0 + 1.0 / s) : mode;
  t.logScale = 1;
  t.sumExponent = INTEGRAL_NO_EXPONENT;
  t.exponent = INTEGRAL_NO_EXPONENT;
  t.failOnBadPoint = 1;
  t.acceptTinyLog = 1;
  t.user = g;
  t.integrand = gamma_log_integrand_cb;
  g->integral = &t;
  double integral = 0.0;
  const int status = trapezoid_integrate(&t, &integral);
  g->integral = nullptr;  // the record must not keep the address of this frame
  if (status != 0 || !(integral > 0.0)) return 1;
  // The integral of t^(s-1) e^-t is I e^(K - c) x^(s-1) e^-x with c the integer
  // part of (s-1) ln x - x (see the integrand), so ln Q(s, x) is ln I + K - c
  // plus the log density at x: no ln Gamma(s) of a large shape cancels here.
  const double d = log_density(x, s);
  const double c = std::trunc((s - 1.0) * ln(x) - x);
  const double u = ln(integral) + (t.exponent - c) + d;  // ln Q(s, x)
  if (!shifted) {
    g->logPdf = d;
    g->logSdf = std::min(u, 0.0);
    g->logCdf = log_complement(g->logSdf);
    return 0;
  }
  if (!(u > d)) {
    g->logSdf = u;
    return 1;
  }
  g->logSdf = std::min(u + log_complement(d - u), 0.0);
  g->logCdf = log_complement(g->logSdf);
  g->logPdf = ln(a) - ln(x) + d;
  return 0;
}

int gamma_log_integrand_cb(double t, void* user, double* value) {
  const GammaDist* g = static_cast<const GammaDist*>(user);
  TrapezoidIntegral* in = g->integral;
  const double x = g->x, m = g->shapeM1;
  // ln(t^m e^-t) = lead + rel with lead = m ln x - x and rel = ln of (t/x)^m e^-(t-x),
  // taken as m (ln(1 + w) - w) + (m - x) w with w = (t - x)/x. The exponent
  // follows lead + rel as the integrand's own scale, but the value comes from
  // rel and the integer part of lead alone: lead is as large as m ln m, and
  // its rounding would otherwise spoil every value.
  const double lead = m * ln(x) - x;
  if (!(std::fabs(lead) <= 2147483647.0)) return 1;
  const double c = std::trunc(lead);
  const double w = (t - x) / x;
  const double rel = m * log_one_plus_minus(w) + (m - x) * w;
  const double v = c + rel;
  if (v > in->exponent) {
    if (std::fabs(v) > 2147483647.0) return 1;
    in->exponent = static_cast<int32_t>(std::trunc(v));  // |v| <= 2^31 - 1: in range
  }
  *value = exp_trap(rel - (in->exponent - c));  // both integers below 2^31: exact
  return 0;
}

int incomplete_gamma(double x, double a, double* lower, double* upper, double* density) {
  if (!(x >= 0.0 && x < INFINITY) || !(a >= 0.0 && a < INFINITY)) {
    *lower = -2.0, *upper = -2.0, *density = 0.0;
    return 1;
  }
  if (a == 0.0) {
    *lower = 1.0, *upper = 0.0, *density = 0.0;
    return 0;
  }
  if (x == 0.0) {
    *lower = 0.0, *upper = 1.0, *density = a == 1.0 ? 1.0 : 0.0;
    return 0;
  }
  // Shift below shape 1 as the log tails do, the upper side excepted.
  const double s1 = a < 1.0 ? a + 1.0 : a;
  const bool lowerSide = x <= s1 || x <= 1.0;
  const bool shifted = a < 1.0 && lowerSide;
  const double s = shifted ? s1 : a;
  const double lt = log_density(x, s);
  if (near_mean_of_large_shape(x, s)) {
    double small;
    bool lowerSmall;
    if (temme_log_tail(x, s, NAN, &small, &lowerSmall) != 0) {
      *lower = -2.0, *upper = -2.0, *density = 0.0;
      return 1;
    }
    const double tail = exp_trap(small);
    *lower = lowerSmall ? tail : 1.0 - tail;
    *upper = lowerSmall ? 1.0 - tail : tail;
    *density = exp_trap(lt);
    return 0;
  }
  double r = 0.0, logR = 0.0;
  uint32_t method;
  if (tail_ratio(x, s, lowerSide, INCOMPLETE_TOL, false, &r, &logR, &method) != 0) {
    *lower = -2.0, *upper = -2.0, *density = 0.0;
    return 1;
  }
  double dens = lt < -EXP_LIMIT ? 0.0 : lt > EXP_LIMIT ? DBL_MAX_VALUE : exp_trap(lt);
  double tail = r > 0.0 ? r * exp_trap(lt) : 0.0;
  if (shifted) {
    tail += dens;
    dens *= a / x;  // a itself: s - 1 has lost the low digits of a tiny a
  }
  tail = std::clamp(tail, 0.0, 1.0);
  *lower = lowerSide ? tail : 1.0 - tail;
  *upper = lowerSide ? 1.0 - tail : tail;
  *density = dens;
  return 0;
}
