#include "distributions/tweedie/series_above_two.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_factorial.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"

namespace {

constexpr int64_t SERIES_HIGH_MAX_TERMS = 5000;  // per direction
// Opposite terms of the signed log sum cancel where -e^-|F - D| falls below this.
constexpr double CANCELLATION = -0.9999999999999998;

double series_cutoff(const TweedieLaw* d) {
  return d->accuracy > 0.0 ? ln(d->accuracy) : TWEEDIE_SERIES_LOG_CUTOFF;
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

// Below this alpha j the gamma functions of a term are log_gamma's; from it on
// their difference is Stirling's series with one logarithm of j shared by
// both. Its first omitted term, 691 / (360360 x^11), is below 2.3e-16 there.
constexpr double SERIES_HIGH_STIRLING_FROM = 15.0;

// ln Gamma(x + 1) - (x + 1/2) ln x + x - ln(2 pi) / 2: Stirling's series to the x^-9 term.
double stirling_remainder(double x) {
  const double r = 1.0 / x, r2 = r * r;
  return r * (1.0 / 12.0 + r2 * (-1.0 / 360.0 + r2 * (1.0 / 1260.0 + r2 * (-1.0 / 1680.0 + r2 / 1188.0))));
}

// The parts of the first SERIES_HIGH_KEPT terms that depend on p alone (the
// gamma functions of the bound and the sign factor), kept for the last alpha
// (and 1 - alpha as the caller gave it) the thread summed: the densities of
// one law (the many points of a quantile's inversion, the draws of new means
// at one p) meet the same ones again. An entry is computed on first use by
// the same expressions, so that the sums do not depend on what was kept
// before; a new alpha leaves the old entries stale by a new stamp.
constexpr int32_t SERIES_HIGH_KEPT = 256;
struct KeptTerm {
  uint32_t stamp;
  double signFactor;
  double gamma[3];  // below the Stirling range ln Gamma(alpha j + 1); from it the bound's three parts
};
struct KeptTermParts {
  uint64_t alphaBits = 0, restBits = 0;  // alpha = +0, never a series' alpha: nothing kept
  uint32_t stamp = 0;
  KeptTerm term[SERIES_HIGH_KEPT] = {};
};
thread_local KeptTermParts keptTermParts;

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
  SeriesHighTerms(const TweediePoint* d, double rest, double jk)
      : alpha_(d->alpha),
        rest_(rest),
        logAlpha_(ln(d->alpha)),
        k_(jk + d->alpha * ln(d->power - 1.0) - ln(d->power - 2.0)),
        kept_(&keptTermParts) {
    if (!keeps_these()) {
      kept_->alphaBits = std::bit_cast<uint64_t>(alpha_);
      kept_->restBits = std::bit_cast<uint64_t>(rest_);
      if (++kept_->stamp == 0) {
        for (KeptTerm& t : kept_->term) t.stamp = 0;
        kept_->stamp = 1;
      }
    }
  }

  // The terms at the point's phiPrime itself.
  explicit SeriesHighTerms(const TweediePoint* d)
      : SeriesHighTerms(d, 1.0 - d->alpha, (d->alpha - 1.0) * ln(d->phiPrime)) {}

  // j k of term j: the terms' bounds fall by at least e^k from one to the
  // next wherever k < 0 (Gamma(x + alpha) <= x^alpha Gamma(x) for alpha < 1).
  double log_ratio() const { return k_; }

  // ln of |V_j| / |sin(pi alpha j)|, the bound of term j.
  double log_bound(double j) const {
    double g[3];
    const KeptTerm* t = kept_term(j);
    if (t == nullptr) gamma_parts(j, g);
    const double* parts = t != nullptr ? t->gamma : g;
    if (alpha_ * j < SERIES_HIGH_STIRLING_FROM) return j * k_ + parts[0] - log_factorial(j);
    return j * k_ + parts[0] - parts[1] + parts[2];
  }

  // (-1)^j sin(-pi alpha j), the sign factor of term j, as the sine of the
  // smaller angle: pi alpha j up to p = 3, pi (1 - alpha) j beyond.
  double sign_factor(double j) const {
    const KeptTerm* t = kept_term(j);
    return t != nullptr ? t->signFactor : fresh_sign_factor(j);
  }

 private:
  double fresh_sign_factor(double j) const {
    if (alpha_ <= 0.5) {
      const double sine = ::sine(-std::numbers::pi * alpha_ * j);
      // j is whole: odd where half of it is not.
      return std::trunc(0.5 * j) * 2.0 != j ? -sine : sine;
    }
    return ::sine(std::numbers::pi * rest_ * j);
  }

  // The gamma functions of term j's bound: ln Gamma(alpha j + 1) below the
  // Stirling range; from it ln Gamma(alpha j + 1) - ln Gamma(j + 1) with
  // ln(alpha j) = ln alpha + ln j, in which the large parts
  // (alpha j + 1/2) ln j and (j + 1/2) ln j cancel exactly, as
  // g[0] - g[1] + g[2].
  void gamma_parts(double j, double* g) const {
    const double x = alpha_ * j;
    if (x < SERIES_HIGH_STIRLING_FROM) {
      g[0] = log_gamma(x + 1.0);
      return;
    }
    g[0] = (x + 0.5) * logAlpha_;
    g[1] = rest_ * j * (ln(j) - 1.0);
    g[2] = stirling_remainder(x) - stirling_remainder(j);
  }

  bool keeps_these() const {
    return kept_->alphaBits == std::bit_cast<uint64_t>(alpha_) && kept_->restBits == std::bit_cast<uint64_t>(rest_);
  }

  // Term j's kept parts, computed here on first use; null for a j not
  // kept, or when another alpha's terms in between (a nested evaluation)
  // took the table over.
  KeptTerm* kept_term(double j) const {
    if (!(j >= 0.0 && j < SERIES_HIGH_KEPT) || !keeps_these()) return nullptr;
    const int32_t i = static_cast<int32_t>(j);
    if (i != j) return nullptr;
    KeptTerm& t = kept_->term[i];
    if (t.stamp != kept_->stamp) {
      gamma_parts(j, t.gamma);
      t.signFactor = fresh_sign_factor(j);
      t.stamp = kept_->stamp;
    }
    return &t;
  }

  double alpha_, rest_, logAlpha_, k_;
  KeptTermParts* kept_;
};

// Opposite terms whose sum is below this fraction of the larger one cancel
// (the signed log sum's limit -0.9999999999999998 on e^-|F - D|).
constexpr double CANCELLATION_RATIO = 2.220446049250314e-16;

// The series with the module's own terms, summed as a multiple of e^scale
// (scale the largest log bound so far): one exponential per term instead of
// a signed log sum, with the same cut-off, limits and cancellation failures.
int sum_own_series_high(TweediePoint* d, const SeriesHighTerms& terms, double c, int j0, double* logSum, int* sign) {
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

double tweedie_series_bound_cb(TweediePoint* d, double j) { return SeriesHighTerms(d).log_bound(j); }

int tweedie_series_term_cb(TweediePoint* d, double j, double* logAbs, int* sign) {
  tweedie_spend(d, 1);
  const SeriesHighTerms terms(d);
  const double factor = terms.sign_factor(j);
  *logAbs = terms.log_bound(j) + ln(std::fabs(factor));
  *sign = factor < 0.0 ? -1 : 1;
  return 0;
}

int tweedie_series_high(TweediePoint* d, TweedieTermFn term, TweedieBoundFn bound, int j0, double* logSum,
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

int tweedie_series_high_log_density(TweediePoint* d, double logPhiPrime, double* l) {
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
