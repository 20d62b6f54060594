#include "distributions/tweedie_series.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

constexpr double LN_DBL_MAX = 709.782712893384;
// Within this distance of p = 1 (of p = 2) R (S) is a second-order expansion in p.
constexpr double EXPANSION_BAND = 1.0536712127723511e-7;
// Largest jmax of the series for 1 < p < 2 that is summed; beyond it the normal limit.
constexpr double SERIES_LOW_JMAX_LIMIT = 1073741823.0;
// Terms summed upward past the largest term of the series for 1 < p < 2. The
// terms fall like a normal curve of variance at most jmax, so even the
// smallest accuracy (cut-off -745) needs fewer than 1.3e6 of them.
constexpr int64_t SERIES_LOW_MAX_UP = int64_t{1} << 24;
constexpr int64_t SERIES_HIGH_MAX_TERMS = 5000;  // per direction
constexpr double CANCELLATION = -0.9999999999999998;
// The deviance's series about y = mu serves for |y / mu - 1| up to the first
// bound and p |y / mu - 1| up to the second; its terms then fall at least
// like 1/2^k, and 64 of them reach far below rounding.
constexpr double DEVIANCE_SERIES_DELTA = 0.25;
constexpr double DEVIANCE_SERIES_DELTA_P = 0.5;
constexpr int DEVIANCE_SERIES_TERMS = 64;
constexpr double DEVIANCE_CANCELLATION = 1e4;

double series_cutoff(const TweedieDist* d) {
  return d->accuracy > 0.0 ? ln(d->accuracy) : TWEEDIE_SERIES_LOG_CUTOFF;
}

bool positive_finite(double x) { return x > 0.0 && std::isfinite(x); }

// Log of term j of the series for 1 < p < 2; k holds the part linear in j.
double series_low_log_term(double j, double k, double alpha) {
  return j * k - log_gamma(1.0 + j) - log_gamma(-j * alpha);
}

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

  double r, rP, rMu;
  if (std::fabs(1.0 - p) < EXPANSION_BAND) {
    r = ((e * (t * e) / 6.0 - e / 2.0) * t + 1.0) * t - ((-e / 2.0 + e * (e * u) / 6.0) * u + 1.0) * u;
    rP = t * t * (t * e / 3.0 - 0.5) + u * u * (0.5 - e * u / 3.0);
    rMu = (e * u * (1.0 - e * u / 2.0) - 1.0) / mu;
  } else {
    const double l = log_one_plus(p - 2.0);  // ln(p - 1)
    const double b = -exp_trap(-l - e * u);  // -mu^(1-p) / (p - 1)
    const double v = -e * t - l;
    const double a = v > LN_DBL_MAX ? LOG_ZERO : -exp_trap(v);  // -y^(1-p) / (p - 1)
    r = a - b;
    rP = r / (1.0 - p) + b * u - a * t;
    rMu = -pow_trap(mu, -p);
  }

  double s, sP;
  if (std::fabs(2.0 - p) < EXPANSION_BAND) {
    const double v = f * u, w = f * t, dd = -f / 2.0;
    const double ee = f * v / 6.0 + dd;
    s = u * (u * ee + 1.0) - (1.0 + (f * w / 6.0 + dd) * t) * t;
    sP = u * u * (v / 3.0 - 0.5) + t * t * (0.5 - w / 3.0);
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

  double half = y * r + s;
  // Near y = mu the two parts of y R + S cancel (by far, when phi is small
  // and the law is narrow). Where they lose more than four digits, its
  // series in delta = (y - mu) / mu,
  // y R + S = mu^(2-p) int_0^delta (delta - x) (1 + x)^-p dx
  //         = mu^(2-p) sum_k binom(-p, k) delta^(k+2) / ((k+1)(k+2)).
  const double delta = (y - mu) / mu;
  const bool cancels = std::fabs(half) * DEVIANCE_CANCELLATION < std::fabs(y * r) + std::fabs(s);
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

int tweedie_series_low(TweedieDist* d) {
  const double p = d->power, phiPrime = d->phiPrime, alpha = d->alpha;
  if (!(p > 1.0 && p < 2.0) || !positive_finite(phiPrime)) return 1;
  const double jmax = 1.0 / ((2.0 - p) * phiPrime) + 0.5;
  double logW;
  const bool normalLimit = jmax >= SERIES_LOW_JMAX_LIMIT;
  if (normalLimit) {
    logW = -(ln(phiPrime) + 1.8378770664093456) / 2.0;  // the normal limit -ln(2 pi phiPrime) / 2
  } else {
    const double k = alpha * ln(p - 1.0) - ln(2.0 - p) - (1.0 - alpha) * ln(phiPrime);
    const int64_t j0 = std::max<int64_t>(static_cast<int64_t>(jmax), 1);  // 0 < jmax < 2^30
    logW = series_low_log_term(static_cast<double>(j0), k, alpha);
    const double threshold = series_cutoff(d) + logW;
    int64_t first = j0;
    for (int64_t j = j0 - 1; j >= 1; --j) {
      const double term = series_low_log_term(static_cast<double>(j), k, alpha);
      if (!(term > threshold)) break;
      logW = log_add_exp(logW, term);
      first = j;
    }
    int64_t last = j0;
    for (int64_t j = j0 + 1; j <= j0 + SERIES_LOW_MAX_UP; ++j) {
      const double term = series_low_log_term(static_cast<double>(j), k, alpha);
      if (!(term > threshold)) break;
      logW = log_add_exp(logW, term);
      last = j;
    }
    tweedie_spend(d, last - first + 1);
    d->seriesRange[0] = static_cast<int32_t>(first);
    d->seriesRange[1] = static_cast<int32_t>(last);
  }
  d->seriesLogSums[0] = logW;
  // -ln(2 pi phiPrime)/2 is the limit of the method density itself: the
  // factor exp(1/((1-p)(2-p) phiPrime)) that the sum needs is already in it.
  d->methodLogDensity = normalLimit ? logW : logW + 1.0 / ((1.0 - p) * (2.0 - p) * phiPrime);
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
  explicit SeriesHighTerms(const TweedieDist* d)
      : alpha_(d->alpha),
        rest_(1.0 - d->alpha),
        logAlpha_(ln(d->alpha)),
        k_((d->alpha - 1.0) * ln(d->phiPrime) + d->alpha * ln(d->power - 1.0) - ln(d->power - 2.0)) {}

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
int sum_own_series_high(TweedieDist* d, double c, int j0, double* logSum, int* sign) {
  const SeriesHighTerms terms(d);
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
    if (!(r + 1 - first < SERIES_HIGH_MAX_TERMS && bound > std::fabs(sum) * cut)) break;
  }
  for (int64_t r = first - 1; r > 0; --r) {
    if (!add(static_cast<double>(r), false, &bound)) return 1;
    if (!(r - 1 > 0 && first - (r - 1) < SERIES_HIGH_MAX_TERMS && bound > std::fabs(sum) * cut)) break;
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
    return sum_own_series_high(d, c, j0, logSum, sign);
  const int64_t first = std::max(j0, 1);
  double sum;
  int sumSign;
  if (term(d, static_cast<double>(first), &sum, &sumSign) != 0) return 1;
  double f;
  int s;
  for (int64_t r = first + 1;; ++r) {
    if (term(d, static_cast<double>(r), &f, &s) != 0 || add_signed_term(f, s, true, &sum, &sumSign) != 0) return 1;
    if (!(r + 1 - first < SERIES_HIGH_MAX_TERMS && bound(d, static_cast<double>(r)) > sum + c)) break;
  }
  for (int64_t r = first - 1; r > 0; --r) {
    if (term(d, static_cast<double>(r), &f, &s) != 0 || add_signed_term(f, s, false, &sum, &sumSign) != 0) return 1;
    if (!(r - 1 > 0 && first - (r - 1) < SERIES_HIGH_MAX_TERMS && bound(d, static_cast<double>(r)) > sum + c))
      break;
  }
  *logSum = sum;
  *sign = sumSign;
  return 0;
}
