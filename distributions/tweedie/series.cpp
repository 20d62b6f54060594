#include "distributions/tweedie/series.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

// Within this distance of p = 1 (of p = 2) R (S) is a second-order expansion in p.
constexpr double EXPANSION_BAND = 1.0536712127723511e-7;
// Largest jmax of the series for 1 < p < 2 that is summed; beyond it the normal limit.
constexpr double SERIES_LOW_JMAX_LIMIT = 1073741823.0;
// Terms summed upward past the largest term of the series for 1 < p < 2. The
// terms fall like a normal curve of variance at most jmax, so even the
// smallest accuracy (cut-off -745) needs fewer than 1.3e6 of them.
constexpr int64_t SERIES_LOW_MAX_UP = int64_t{1} << 24;
constexpr int64_t SERIES_HIGH_MAX_TERMS = 5000;  // per direction
// Where k ln(y / mu) is smaller than this (k = 1 - p for R, 2 - p for S) the
// two powers in R or S nearly cancel, and their difference is taken by expm1.
constexpr double DEVIANCE_POWER_CANCELS = 1.0;
constexpr double CANCELLATION = -0.9999999999999998;
// The deviance's series about y = mu serves for |y / mu - 1| up to the first
// bound and p |y / mu - 1| up to the second; its terms then fall at least
// like 1/2^k, and 64 of them reach far below rounding.
constexpr double DEVIANCE_SERIES_DELTA = 0.25;
constexpr double DEVIANCE_SERIES_DELTA_P = 0.5;
constexpr int DEVIANCE_SERIES_TERMS = 64;
constexpr double DEVIANCE_CANCELLATION = 1e4;

// (x e^x - expm1(x)) / x, by its series sum of x^(n-1) (n-1)/n! near 0.
double excess_exp_ratio(double x) {
  if (std::fabs(x) >= 0.5) return (x * exp_trap(x) - exp_minus_one(x)) / x;
  // 22 terms reach below 1e-17 of the first for |x| < 1/2.
  double term = x / 2.0, sum = 0.0;
  for (int n = 2; n < 24; ++n) {
    sum += term * (n - 1);
    term *= x / (n + 1);
  }
  return sum;
}

// (mu^k - y^k) / k and its derivative by p = 2 - k (or 1 - k) when x = k ln(y / mu)
// is small and the two powers cancel: with m = mu^k / k the difference is
// -m expm1(x) and its derivative m (ln(y / mu) g(x) / x + ln(mu) expm1(x)),
// g(x) = x e^x - expm1(x). u = ln mu, lr = ln(y / mu); byP may be null.
void power_difference(double k, double u, double lr, double* value, double* byP) {
  const double x = k * lr;
  const double m = exp_trap(k * u) / k;
  const double em1 = exp_minus_one(x);
  *value = -m * em1;
  if (byP != nullptr) *byP = m * (lr * excess_exp_ratio(x) + u * em1);
}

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
// Exact fractions, derived by tools/tweedie_window_reference.py; at p = 2 they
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

double series_cutoff(const TweedieDist* d) {
  return d->accuracy > 0.0 ? ln(d->accuracy) : TWEEDIE_SERIES_LOG_CUTOFF;
}

bool positive_finite(double x) { return x > 0.0 && std::isfinite(x); }


// Adds the term (f, s) to the signed log sum (*sum, *sign); up tells the
// direction of the summation. Returns 1 when the two cancel.
int add_signed_term(double f, int s, bool up, double* sum, int* sign) {
  if (s == *sign) {
    *sum = log_add_exp(*sum, f);
    return 0;
  }
  if (up) {
    const double z = -exp_trap(-std::fabs(f - *sum));
    if (z < CANCELLATION) return 1;
    const bool larger = f > *sum;
    *sum = std::max(*sum, f) + log_one_plus(z);
    if (larger) *sign = s;
    return 0;
  }
  if (f > *sum) {
    const double z = -exp_trap(-(f - *sum));
    if (z < CANCELLATION) return 1;
    *sum = f + log_one_plus(z);
    *sign = s;
    return 0;
  }
  const double z = -exp_trap(f - *sum);
  if (z >= CANCELLATION) *sum += log_one_plus(z);
  return 0;
}

}  // namespace

int tweedie_deviance(TweedieDist* d) {
  const double y = d->y, mu = d->mu, p = d->power, phi = d->phi;
  if (!positive_finite(y) || !positive_finite(mu) || !(p >= 1.0 && std::isfinite(p)) || !positive_finite(phi))
    return 1;
  const double e = p - 1.0, f = p - 2.0;
  const double t = ln(y), u = ln(mu);
  // ln(y / mu), to rounding also where y is close to mu.
  const double ratio = (y - mu) / mu;
  const double lr = std::fabs(ratio) < 0.5 ? log_one_plus(ratio) : t - u;

  // The derivatives by p are only taken when asked (flag 0x8).
  double r, rP = 0.0, rMu;
  // y R, which for p > 1 stays within the double range where y^(1-p) alone
  // does not (small y at large p): there from its log.
  double yr = 0.0;
  bool yrSet = false;
  double* byP = (d->flags & TWEEDIE_DENSITY_DERIV_P) ? &rP : nullptr;
  if (std::fabs(1.0 - p) < EXPANSION_BAND) {
    r = ((e * (t * e) / 6.0 - e / 2.0) * t + 1.0) * t - ((-e / 2.0 + e * (e * u) / 6.0) * u + 1.0) * u;
    rP = t * t * (t * e / 3.0 - 0.5) + u * u * (0.5 - e * u / 3.0);
    rMu = (e * u * (1.0 - e * u / 2.0) - 1.0) / mu;
  } else if (std::fabs((1.0 - p) * lr) < DEVIANCE_POWER_CANCELS) {
    power_difference(1.0 - p, u, lr, &r, byP);
    r = -r;
    rP = -rP;
    rMu = -pow_trap(mu, -p);
  } else {
    const double l = log_one_plus(p - 2.0);  // ln(p - 1)
    const double b = -exp_trap(-l - e * u);  // -mu^(1-p) / (p - 1)
    const double v = -e * t - l;
    const double a = v > LN_DBL_MAX ? LOG_ZERO : -exp_trap(v);  // -y^(1-p) / (p - 1)
    r = a - b;
    if (v > LN_DBL_MAX) {
      yr = (v + t > LN_DBL_MAX ? -INFINITY : -exp_trap(v + t)) - y * b;
      yrSet = true;
    }
    rP = r / (1.0 - p) + b * u - a * t;
    rMu = -pow_trap(mu, -p);
  }

  double s, sP = 0.0;
  if (std::fabs(2.0 - p) < EXPANSION_BAND) {
    const double v = f * u, w = f * t, dd = -f / 2.0;
    const double ee = f * v / 6.0 + dd;
    s = u * (u * ee + 1.0) - (1.0 + (f * w / 6.0 + dd) * t) * t;
    sP = u * u * (v / 3.0 - 0.5) + t * t * (0.5 - w / 3.0);
  } else if (std::fabs((2.0 - p) * lr) < DEVIANCE_POWER_CANCELS) {
    power_difference(2.0 - p, u, lr, &s, (d->flags & TWEEDIE_DENSITY_DERIV_P) ? &sP : nullptr);
  } else {
    double dm, ey;
    if (p > 2.0) {
      const double l2 = log_one_plus(p - 3.0);  // ln(p - 2)
      dm = -exp_trap(-(f * u + l2));
      ey = -exp_trap(-(f * t + l2));
    } else {
      const double l2 = log_one_plus(1.0 - p);  // ln(2 - p)
      dm = exp_trap(-(f * u + l2));
      ey = exp_trap(-(f * t + l2));
    }
    s = dm - ey;
    sP = s / (2.0 - p) + t * ey - u * dm;
  }
  // d S / d mu is mu^(1-p) exactly, inside the band around p = 2 as well.
  const double sMu = pow_trap(mu, 1.0 - p);

  if (!yrSet) yr = y * r;
  double half = yr + s;
  // Both parts beyond the double range: y^(2-p) / ((p - 1) (p - 2)) dominates them.
  if (yrSet && half != half) half = INFINITY;
  // Near y = mu the two parts of y R + S cancel (by far, when phi is small
  // and the law is narrow). Where they lose more than four digits, its
  // series in delta = (y - mu) / mu,
  // y R + S = mu^(2-p) int_0^delta (delta - x) (1 + x)^-p dx
  //         = mu^(2-p) sum_k binom(-p, k) delta^(k+2) / ((k+1)(k+2)).
  const double delta = (y - mu) / mu;
  const bool cancels = std::fabs(half) * DEVIANCE_CANCELLATION < std::fabs(yr) + std::fabs(s);
  if (cancels && std::fabs(delta) <= DEVIANCE_SERIES_DELTA && std::fabs(delta) * p <= DEVIANCE_SERIES_DELTA_P) {
    double coefficient = 1.0, power = delta * delta, sum = 0.0;
    for (int k = 0; k < DEVIANCE_SERIES_TERMS; ++k) {
      const double term = coefficient * power / ((k + 1.0) * (k + 2.0));
      sum += term;
      if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
      coefficient *= -(p + k) / (k + 1.0);
      power *= delta;
    }
    half = pow_trap(mu, 2.0 - p) * sum;
  }
  d->deviance[0] = 2.0 * half;
  d->devianceExponent = -half / phi;
  d->devianceFactor = exp_trap(d->devianceExponent);
  if (d->flags & TWEEDIE_DENSITY_DERIV_P) {
    d->deviance[1] = 2.0 * (y * rP + sP);
    d->devianceFactorDerivs[0] = -(d->deviance[1] / 2.0) / phi * d->devianceFactor;
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_MU) {
    d->deviance[2] = 2.0 * (y * rMu + sMu);
    d->devianceFactorDerivs[1] = -(d->deviance[2] / 2.0) / phi * d->devianceFactor;
  }
  if (d->flags & TWEEDIE_DENSITY_DERIV_PHI) d->devianceFactorDerivs[2] = d->devianceFactor * half / (phi * phi);
  return 0;
}

namespace {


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

int tweedie_series_low(TweedieDist* d) {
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

namespace {

// Below this alpha j the gamma functions of a term are log_gamma's; from it on
// their difference is Stirling's series with one logarithm of j shared by
// both. Its first omitted term, 691 / (360360 x^11), is below 2.3e-16 there.
constexpr double SERIES_HIGH_STIRLING_FROM = 15.0;

// ln Gamma(x + 1) - (x + 1/2) ln x + x - ln(2 pi) / 2: Stirling's series to the x^-9 term.
double stirling_remainder(double x) {
  const double r = 1.0 / x, r2 = r * r;
  return r * (1.0 / 12.0 + r2 * (-1.0 / 360.0 + r2 * (1.0 / 1260.0 + r2 * (-1.0 / 1680.0 + r2 / 1188.0))));
}

// The terms of the series for p > 2, V_j = Gamma(alpha j + 1) / Gamma(j + 1)
// e^(k j) sin(-pi alpha j) (-1)^j, with the parts that do not depend on j
// computed once. The sign factor (-1)^j sin(-pi alpha j) is also
// sin(pi (1 - alpha) j), whose argument stays small for large p.
class SeriesHighTerms {
 public:
  // rest = 1 - alpha and jk = (alpha - 1) ln phiPrime come from the caller:
  // beyond phiPrime's double range they are taken as 1 / (p - 1) and
  // -ln phiPrime / (p - 1), to rounding (1 - alpha keeps only the digits
  // of alpha that its difference from 1 leaves, and ln phiPrime is large).
  SeriesHighTerms(const TweedieDist* d, double rest, double jk)
      : alpha_(d->alpha),
        rest_(rest),
        logAlpha_(ln(d->alpha)),
        k_(jk + d->alpha * ln(d->power - 1.0) - ln(d->power - 2.0)) {}

  // The terms at the record's phiPrime itself.
  explicit SeriesHighTerms(const TweedieDist* d)
      : SeriesHighTerms(d, 1.0 - d->alpha, (d->alpha - 1.0) * ln(d->phiPrime)) {}

  // j k of term j: the terms' bounds fall by at least e^k from one to the
  // next wherever k < 0 (Gamma(x + alpha) <= x^alpha Gamma(x) for alpha < 1).
  double log_ratio() const { return k_; }

  // ln of |V_j| / |sin(pi alpha j)|, the bound of term j.
  double log_bound(double j) const {
    const double x = alpha_ * j;
    if (x < SERIES_HIGH_STIRLING_FROM) return j * k_ + log_gamma(x + 1.0) - log_gamma(1.0 + j);
    // ln Gamma(alpha j + 1) - ln Gamma(j + 1) with ln(alpha j) = ln alpha + ln j:
    // the large parts (alpha j + 1/2) ln j and (j + 1/2) ln j cancel exactly.
    return j * k_ + (x + 0.5) * logAlpha_ - rest_ * j * (ln(j) - 1.0) + (stirling_remainder(x) - stirling_remainder(j));
  }

  // (-1)^j sin(-pi alpha j), the sign factor of term j, as the sine of the
  // smaller angle: pi alpha j up to p = 3, pi (1 - alpha) j beyond.
  double sign_factor(double j) const {
    if (alpha_ <= 0.5) {
      const double sine = ::sine(-std::numbers::pi * alpha_ * j);
      return std::fmod(j, 2.0) != 0.0 ? -sine : sine;
    }
    return ::sine(std::numbers::pi * rest_ * j);
  }

 private:
  double alpha_, rest_, logAlpha_, k_;
};

// Opposite terms whose sum is below this fraction of the larger one cancel
// (the signed log sum's limit -0.9999999999999998 on e^-|F - D|).
constexpr double CANCELLATION_RATIO = 2.220446049250314e-16;

// The series with the module's own terms, summed as a multiple of e^scale
// (scale the largest log bound so far): one exponential per term instead of
// a signed log sum, with the same cut-off, limits and cancellation failures.
int sum_own_series_high(TweedieDist* d, const SeriesHighTerms& terms, double c, int j0, double* logSum, int* sign) {
  const double cut = exp_trap(c);
  const int64_t first = std::max(j0, 1);
  double scale = terms.log_bound(static_cast<double>(first));
  double sum = terms.sign_factor(static_cast<double>(first));
  tweedie_spend(d, 1);
  // Adds term j; *bound gets its bound in units of e^scale. False when it cancels the sum.
  const auto add = [&](double j, bool up, double* bound) {
    tweedie_spend(d, 1);
    const double logBound = terms.log_bound(j);
    if (logBound > scale) {
      sum *= exp_trap(scale - logBound);
      scale = logBound;
    }
    *bound = exp_trap(logBound - scale);
    const double t = *bound * terms.sign_factor(j);
    const double next = sum + t;
    if ((t < 0.0) != (sum < 0.0) && std::fabs(next) < CANCELLATION_RATIO * std::max(std::fabs(t), std::fabs(sum))) {
      // On the way down a smaller term that would cancel the sum leaves it as it is.
      return !(up || std::fabs(t) > std::fabs(sum));
    }
    sum = next;
    return true;
  };
  double bound;
  for (int64_t r = first + 1;; ++r) {
    if (!add(static_cast<double>(r), true, &bound)) return 1;
    if (!(bound > std::fabs(sum) * cut)) break;
    // Terms still above the cut-off at the limit: the sum is not settled.
    if (r + 1 - first >= SERIES_HIGH_MAX_TERMS) return 1;
  }
  for (int64_t r = first - 1; r > 0; --r) {
    if (!add(static_cast<double>(r), false, &bound)) return 1;
    if (!(r - 1 > 0 && bound > std::fabs(sum) * cut)) break;
    if (first - (r - 1) >= SERIES_HIGH_MAX_TERMS) return 1;
  }
  *logSum = scale + ln(std::fabs(sum));
  *sign = sum < 0.0 ? -1 : 1;
  return 0;
}

}  // namespace

double tweedie_series_bound_cb(TweedieDist* d, double j) { return SeriesHighTerms(d).log_bound(j); }

int tweedie_series_term_cb(TweedieDist* d, double j, double* logAbs, int* sign) {
  tweedie_spend(d, 1);
  const SeriesHighTerms terms(d);
  const double factor = terms.sign_factor(j);
  *logAbs = terms.log_bound(j) + ln(std::fabs(factor));
  *sign = factor < 0.0 ? -1 : 1;
  return 0;
}

int tweedie_series_high(TweedieDist* d, TweedieTermFn term, TweedieBoundFn bound, int j0, double* logSum,
                        int* sign) {
  const double c = series_cutoff(d);
  // The module's own terms: their constant parts once, each bound with its term, a linear sum.
  if (term == tweedie_series_term_cb && bound == tweedie_series_bound_cb)
    return sum_own_series_high(d, SeriesHighTerms(d), c, j0, logSum, sign);
  const int64_t first = std::max(j0, 1);
  double sum;
  int sumSign;
  if (term(d, static_cast<double>(first), &sum, &sumSign) != 0) return 1;
  double f;
  int s;
  for (int64_t r = first + 1;; ++r) {
    if (term(d, static_cast<double>(r), &f, &s) != 0 || add_signed_term(f, s, true, &sum, &sumSign) != 0) return 1;
    if (!(bound(d, static_cast<double>(r)) > sum + c)) break;
    if (r + 1 - first >= SERIES_HIGH_MAX_TERMS) return 1;
  }
  for (int64_t r = first - 1; r > 0; --r) {
    if (term(d, static_cast<double>(r), &f, &s) != 0 || add_signed_term(f, s, false, &sum, &sumSign) != 0) return 1;
    if (!(r - 1 > 0 && bound(d, static_cast<double>(r)) > sum + c)) break;
    if (first - (r - 1) >= SERIES_HIGH_MAX_TERMS) return 1;
  }
  *logSum = sum;
  *sign = sumSign;
  return 0;
}

int tweedie_series_high_log_density(TweedieDist* d, double logPhiPrime, double* l) {
  const double p = d->power;
  const SeriesHighTerms terms(d, 1.0 / (p - 1.0), -logPhiPrime / (p - 1.0));
  const double c = series_cutoff(d);
  // The bounds fall from the first term on by at least e^k each: where even
  // the last term summed would stay above the cut-off, the series cannot
  // settle (p of about 1e5 and more just past the double range).
  if (!(terms.log_ratio() < 0.0 && terms.log_ratio() * (SERIES_HIGH_MAX_TERMS - 1) < c)) return 1;
  double logSum;
  int sign;
  if (sum_own_series_high(d, terms, c, 1, &logSum, &sign) != 0) return 1;
  *l = sign < 0 ? LOG_ZERO : logSum - exp_trap(-logPhiPrime) / ((p - 1.0) * (p - 2.0)) - LN_PI;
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
