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
double log_gamma_remainder(double x) {
  if (x >= 15.0) return stirling_remainder(x);
  return log_gamma(x) - ((x - 0.5) * ln(x) - x + LN_SQRT_2PI);
}

// h(r) = (1 + r) ln(1 + r) - r, by its series where the closed form cancels.
double excess_log(double r) {
  if (std::fabs(r) >= 0.1) return (1.0 + r) * log_one_plus(r) - r;
  // The sum of (-1)^n r^n / (n (n - 1)) over n >= 2; 16 terms reach below 1e-17 of the first.
  double term = r * r, sum = 0.0;
  for (int n = 2; n < 18; ++n) {
    sum += term / (n * (n - 1));
    term *= -r;
  }
  return sum;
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
  const bool normalLimit = !expanded && jmax >= SERIES_LOW_JMAX_LIMIT;
  if (normalLimit) {
    logW = -(ln(phiPrime) + LN_2PI) / 2.0;  // the normal limit -ln(2 pi phiPrime) / 2
  } else if (!expanded) {
    // The sum of the terms W_j exp(1/((1-p)(2-p) phiPrime)), the method density itself.
    const int64_t j0 = std::max<int64_t>(static_cast<int64_t>(jmax), 1);  // 0 < jmax < 2^30
    logW = tweedie_series_low_log_term(terms, static_cast<double>(j0));
    const double threshold = series_cutoff(d) + logW;
    int64_t first = j0;
    for (int64_t j = j0 - 1; j >= 1; --j) {
      const double term = tweedie_series_low_log_term(terms, static_cast<double>(j));
      if (!(term > threshold)) break;
      logW = log_add_exp(logW, term);
      first = j;
    }
    int64_t last = j0;
    for (int64_t j = j0 + 1; j <= j0 + SERIES_LOW_MAX_UP; ++j) {
      const double term = tweedie_series_low_log_term(terms, static_cast<double>(j));
      if (!(term > threshold)) break;
      logW = log_add_exp(logW, term);
      last = j;
    }
    tweedie_spend(d, last - first + 1);
    d->seriesRange[0] = static_cast<int32_t>(first);
    d->seriesRange[1] = static_cast<int32_t>(last);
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
