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
// before; a new alpha leaves the old entries stale by a new stamp. The
// logarithms of alpha, p - 1 and p - 2 of the terms' constant parts are
// kept with them.
constexpr int32_t SERIES_HIGH_KEPT = 256;
struct KeptTerm {
  uint32_t stamp;
  double signFactor;
  double gamma[3];  // below the Stirling range ln Gamma(alpha j + 1); from it the bound's three parts
  double ratio[2];  // e^(G_j - G_(j-1)) and e^(G_j - G_(j+1)), G_j the bound of term j without j k
};
struct KeptTermParts {
  uint64_t alphaBits = 0, restBits = 0;  // alpha = +0, never a series' alpha: nothing kept
  uint32_t stamp = 0;
  double logAlpha = 0.0;  // ln alpha of the kept alpha
  // ln(p - 1) and ln(p - 2) of the last p (p = +0, never a series' p: none yet).
  uint64_t powerBits = 0;
  double lnOneBelow = 0.0, lnTwoBelow = 0.0;
  KeptTerm term[SERIES_HIGH_KEPT] = {};
  // The gamma parts of the neighbour the last fill took afresh (term
  // nextIndex, at stamp nextStamp), for that term's own fill.
  uint32_t nextStamp = 0;
  int32_t nextIndex = -1;
  double nextGamma[3] = {};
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
      : alpha_(d->alpha), rest_(rest), kept_(&keptTermParts) {
    if (!keeps_these()) {
      kept_->alphaBits = std::bit_cast<uint64_t>(alpha_);
      kept_->restBits = std::bit_cast<uint64_t>(rest_);
      kept_->logAlpha = ln(alpha_);
      if (++kept_->stamp == 0) {
        for (KeptTerm& t : kept_->term) t.stamp = 0;
        kept_->nextStamp = 0;
        kept_->stamp = 1;
      }
    }
    if (kept_->powerBits != std::bit_cast<uint64_t>(d->power)) {
      kept_->powerBits = std::bit_cast<uint64_t>(d->power);
      kept_->lnOneBelow = ln(d->power - 1.0);
      kept_->lnTwoBelow = ln(d->power - 2.0);
    }
    logAlpha_ = kept_->logAlpha;
    k_ = jk + d->alpha * kept_->lnOneBelow - kept_->lnTwoBelow;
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
    return log_bound_from(j, t != nullptr ? t->gamma : g);
  }

  // Term j's log bound and sign factor, and for 1 <= j < SERIES_HIGH_KEPT
  // the ratio of its bound to that of term j - 1 (up) or j + 1 (down)
  // without the factor e^k or e^-k (0 for other j).
  [[gnu::always_inline]] void term(double j, bool up, double* logBound, double* signFactor, double* ratio) const {
    const KeptTerm* t = kept_term(j);
    if (t != nullptr) [[likely]] {
      *logBound = log_bound_from(j, t->gamma);
      *signFactor = t->signFactor;
      *ratio = t->ratio[up ? 0 : 1];
      return;
    }
    fresh_term(j, up, logBound, signFactor, ratio);
  }

 private:
  [[gnu::noinline]] void fresh_term(double j, bool up, double* logBound, double* signFactor, double* ratio) const {
    double g[3];
    gamma_parts(j, g);
    *logBound = log_bound_from(j, g);
    *signFactor = fresh_sign_factor(j);
    *ratio = 0.0;
    if (j >= 1.0 && j < SERIES_HIGH_KEPT) {
      double r[2];
      fresh_ratio(j, r);
      *ratio = r[up ? 0 : 1];
    }
  }

 public:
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

  double log_bound_from(double j, const double* parts) const {
    if (alpha_ * j < SERIES_HIGH_STIRLING_FROM) return j * k_ + parts[0] - log_factorial(j);
    return j * k_ + parts[0] - parts[1] + parts[2];
  }

  // The bound of term j without j k from its gamma parts g.
  double p_part(double j, const double* g) const {
    return alpha_ * j < SERIES_HIGH_STIRLING_FROM ? g[0] - log_factorial(j) : g[0] - g[1] + g[2];
  }

  // The ratios of term j's kept parts.
  void fresh_ratio(double j, double* r) const {
    double g[3];
    gamma_parts(j, g);
    ratios_from(j, g, nullptr, nullptr, r);
  }

  // The ratios of term j from its gamma parts own, and those of terms j - 1
  // and j + 1 where given (else computed here).
  // A neighbour's parts computed here go to next (where not null).
  void ratios_from(double j, const double* own, const double* below, const double* above, double* r,
                   double* next = nullptr) const {
    const double mine = p_part(j, own);
    double g[3] = {};
    double* fresh = next != nullptr ? next : g;
    if (below == nullptr) {
      gamma_parts(j - 1.0, fresh);
      below = fresh;
    }
    r[0] = exp_trap(mine - p_part(j - 1.0, below));
    if (above == nullptr) {
      gamma_parts(j + 1.0, fresh);
      above = fresh;
    }
    r[1] = exp_trap(mine - p_part(j + 1.0, above));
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
    if (t.stamp != kept_->stamp) [[unlikely]]
      fill(j, &t);
    return &t;
  }

  // A neighbour's gamma parts come from its entry where that is filled,
  // and a term's own from the fill of the neighbour that took them (the
  // same expression's bits): the sums run through the terms in order.
  [[gnu::noinline]] void fill(double j, KeptTerm* t) const {
    const int32_t i = static_cast<int32_t>(j);
    if (kept_->nextStamp == kept_->stamp && kept_->nextIndex == i) {
      for (int32_t n = 0; n < 3; ++n) t->gamma[n] = kept_->nextGamma[n];
    } else {
      gamma_parts(j, t->gamma);
    }
    t->signFactor = fresh_sign_factor(j);
    if (j > 0.0) {
      const KeptTerm* below = t - 1;  // j >= 1 here
      const KeptTerm* above = j + 1.0 < SERIES_HIGH_KEPT ? t + 1 : nullptr;
      const bool belowKept = below->stamp == kept_->stamp;
      const bool aboveKept = above != nullptr && above->stamp == kept_->stamp;
      ratios_from(j, t->gamma, belowKept ? below->gamma : nullptr, aboveKept ? above->gamma : nullptr, t->ratio,
                  kept_->nextGamma);
      // The neighbour taken afresh (the last one, where both were).
      kept_->nextStamp = kept_->stamp;
      kept_->nextIndex = !aboveKept ? i + 1 : !belowKept ? i - 1 : -1;
    } else {
      t->ratio[0] = t->ratio[1] = 0.0;
    }
    t->stamp = kept_->stamp;
  }

  double alpha_, rest_, logAlpha_, k_;
  KeptTermParts* kept_;
};

// Opposite terms whose sum is below this fraction of the larger one cancel
// (the signed log sum's limit -0.9999999999999998 on e^-|F - D|).
constexpr double CANCELLATION_RATIO = 2.220446049250314e-16;

// Within the kept terms a bound follows from its neighbour's by the kept
// ratio and e^(+/-k); every this many terms, and at the start of each
// direction, it is taken afresh from its log, so that the rounding of the
// products stays within a few ulps.
constexpr int32_t SERIES_HIGH_FRESH_EVERY = 8;
// e^k and e^-k are both in range below this |k|.
constexpr double SERIES_HIGH_STEP_LIMIT = 700.0;
// A sum from derived bounds stands where the terms' magnitudes add up to at
// most this multiple of it; where they cancel more, their few ulps would
// grow with the cancellation, and the sum is taken again from fresh bounds.
constexpr double SERIES_HIGH_DERIVED_CANCELLATION = 16.0;

// One summation of the series (see sum_own_series_high), bounds derived from
// their neighbours' where derive is set; *count gets the terms summed.
// Returns 0, 1 when the terms cancel or do not settle, 2 when a derived sum
// cancels beyond SERIES_HIGH_DERIVED_CANCELLATION or fails.
int sum_series_pass(const SeriesHighTerms& terms, double cut, int64_t first, bool derive, double* logSum,
                    int* sign, int64_t* count) {
  const double k = terms.log_ratio();
  const double stepUp = derive ? exp_trap(k) : 0.0, stepDown = derive ? exp_trap(-k) : 0.0;
  double scale = terms.log_bound(static_cast<double>(first));
  double sum = terms.sign_factor(static_cast<double>(first));
  // The magnitudes of the terms summed, in units of e^scale.
  double mass = std::fabs(sum);
  *count = 1;
  // The bound of the term added last, in units of e^scale, and the terms since it was taken afresh.
  double last = 1.0;
  int32_t derived = 0;
  // Adds term j; *bound gets its bound in units of e^scale. False when it cancels the sum.
  const auto add = [&](double j, bool up, double* bound) __attribute__((always_inline)) {
    ++*count;
    double logBound, factor, ratio;
    terms.term(j, up, &logBound, &factor, &ratio);
    if (logBound > scale) {
      const double shrink = exp_trap(scale - logBound);
      sum *= shrink;
      mass *= shrink;
      scale = logBound;
      *bound = 1.0;
      derived = 0;
    } else if (derive && derived < SERIES_HIGH_FRESH_EVERY - 1 && ratio > 0.0) {
      *bound = last * ratio * (up ? stepUp : stepDown);
      ++derived;
    } else {
      *bound = exp_trap(logBound - scale);
      derived = 0;
    }
    last = *bound;
    const double t = *bound * factor;
    const double next = sum + t;
    if ((t < 0.0) != (sum < 0.0) && std::fabs(next) < CANCELLATION_RATIO * std::max(std::fabs(t), std::fabs(sum))) {
      // On the way down a smaller term that would cancel the sum leaves it as it is.
      return !(up || std::fabs(t) > std::fabs(sum));
    }
    sum = next;
    mass += std::fabs(t);
    return true;
  };
  const int failed = derive ? 2 : 1;
  double bound;
  for (int64_t r = first + 1;; ++r) {
    if (!add(static_cast<double>(r), true, &bound)) return failed;
    if (!(bound > std::fabs(sum) * cut)) break;
    // Terms still above the cut-off at the limit: the sum is not settled.
    if (r + 1 - first >= SERIES_HIGH_MAX_TERMS) return failed;
  }
  // The way down starts from a fresh bound.
  derived = SERIES_HIGH_FRESH_EVERY;
  for (int64_t r = first - 1; r > 0; --r) {
    if (!add(static_cast<double>(r), false, &bound)) return failed;
    if (!(r - 1 > 0 && bound > std::fabs(sum) * cut)) break;
    if (first - (r - 1) >= SERIES_HIGH_MAX_TERMS) return failed;
  }
  if (derive && !(mass <= SERIES_HIGH_DERIVED_CANCELLATION * std::fabs(sum))) return 2;
  *logSum = scale + ln(std::fabs(sum));
  *sign = sum < 0.0 ? -1 : 1;
  return 0;
}

// The series with the module's own terms, summed as a multiple of e^scale
// (scale the largest log bound so far): at most one exponential per term
// instead of a signed log sum, with the same cut-off, limits and
// cancellation failures.
int sum_own_series_high(TweediePoint* d, const SeriesHighTerms& terms, double c, int j0, double* logSum, int* sign) {
  const double cut = exp_trap(c);
  const int64_t first = std::max(j0, 1);
  int64_t count = 0;
  int status = 2;
  if (std::fabs(terms.log_ratio()) < SERIES_HIGH_STEP_LIMIT)
    status = sum_series_pass(terms, cut, first, true, logSum, sign, &count);
  if (status == 2) status = sum_series_pass(terms, cut, first, false, logSum, sign, &count);
  tweedie_spend(d, count);
  return status;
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
