// Binomial, Poisson, Cauchy, inverse Gaussian, compound Poisson-gamma, table
// and uniform variates.
//   rv_binomial: a rounded normal approximation for many trials, else
//     sequential inversion on the less likely side.
//   rv_poisson: a rounded normal approximation from a mean of 85 on; below,
//     search from the mode (mean 8 and above, or whole means) or inversion.
//   rv_igauss: Michael, Schucany and Haas (1976).
#include <cfloat>
#include <cmath>

#include "host/double_convert.h"
#include "host/missing.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "rand/variates.h"
#include "rng/rng_message.h"
#include "rng/rng_method.h"
#include "rng/stream.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double BINOMIAL_TINY = 2.2250738585072018e-307;
constexpr double CDF_CUT = 0.9999999999999999;
constexpr double POISSON_TINY = 1.110223024625157e-16;
// The inverse Gaussian's smaller root is taken without cancellation from
// y > IGAUSS_FAR_ROOT lambda on, where x < mu / 2^10 and the direct form
// would lose 10 bits or more.
constexpr double IGAUSS_FAR_ROOT = 1024.0;
// Below mu / lambda = 1e6 the smaller root is lambda / z^2, whose relative
// error 2 lambda / y passes 2^-40 below y = IGAUSS_NEAR_ROOT lambda.
constexpr double IGAUSS_NEAR_ROOT = 0x1p41;

inline double draw(RngStream* s) { return s->drawUniform(s->engineState); }

// The first index in [0, last) whose sum passes u, or last when none does;
// passes(sums[i], u) goes from false to true once along the kept sums.
template <class Passes>
int32_t first_passing(const double* sums, int32_t last, double u, const Passes& passes) {
  if (last == 0) return 0;
  const double* base = sums;
  int32_t n = last;
  while (n > 1) {
    const int32_t half = n / 2;
    if (!passes(base[half - 1], u)) base += half;
    n -= half;
  }
  return static_cast<int32_t>(base - sums) + (passes(base[0], u) ? 0 : 1);
}

// A sequential search through its memo: the index of the first sum that
// passes u (c >= u for rising sums, u > c for falling ones) or at which the
// walk stops whatever u is. The walk starts from sum c0 with term q0 (stop0:
// it stops there) and goes on by next(i, q, c), which makes index i from
// index i - 1 in place and tells whether the walk stops there. Walked sums
// are kept while they stay in order, so that bisection over them is sound.
template <bool Rising, int32_t Capacity, class Next>
int64_t memo_search(SearchMemo<Capacity>& m, double u, double c0, double q0, bool stop0, const Next& next) {
  const auto passes = [](double c, double v) { return Rising ? c >= v : v > c; };
  if (m.known == 0) {
    m.sums[0] = c0;
    m.term = q0;
    m.ends = stop0;
    m.known = 1;
  }
  const int32_t last = m.known - 1;
  if (m.ends || passes(m.sums[last], u)) return first_passing(m.sums, last, u, passes);
  int64_t i = last;
  double q = m.term;
  double c = m.sums[last];
  for (;;) {
    ++i;
    const bool stop = next(i, q, c);
    if (i == m.known && i < Capacity && (Rising ? c >= m.sums[i - 1] : c <= m.sums[i - 1])) {
      m.sums[i] = c;
      m.term = q;
      m.ends = stop;
      m.known = static_cast<int32_t>(i) + 1;
    }
    if (stop || passes(c, u)) return i;
  }
}

// Inversion from a start probability q0 = P(J = 0) with the ratio
// P(J = j) / P(J = j - 1) = r / j; base + J. The stop on a small (or NaN)
// probability ends the search where the sum can no longer grow.
double poisson_inversion(RngStream* s, double r, double q0, double base) {
  const double u = draw(s);
  const auto next = [r](int64_t j, double& q, double& c) {
    q = q * r / static_cast<double>(j);
    c += q;
    return c > CDF_CUT || !(q >= POISSON_TINY);
  };
  const bool stop0 = q0 > CDF_CUT || !(q0 >= POISSON_TINY);
  return base + static_cast<double>(memo_search<true>(s->poissonCache.inversion, u, q0, q0, stop0, next));
}

// The set-up of a new mean. Inversion from 0 reads the zero probability
// alone, so for its means the mode's sums (a division per count up to the
// mode) and the remainder's start are not made: nothing reads them while the
// key holds such a mean.
void poisson_setup(PoissonCache& c, double mu) {
  c.mu = mu;
  c.down.known = 0;
  c.up.known = 0;
  c.inversion.known = 0;
  if (mu >= 85.0) {
    c.method = POISSON_BY_NORMAL;
    return;
  }
  c.cut = CDF_CUT;
  const double m = std::floor(mu);
  c.mode = m;
  c.zeroProbability = exp_trap(-mu);
  c.method = (mu >= 8.0 || mu == m) ? POISSON_FROM_MODE : POISSON_BY_INVERSION;
  if (c.method == POISSON_BY_INVERSION) return;
  c.remainderZeroProbability = exp_trap(m - mu);
  const double t = exp_trap(-m);
  double q = t;
  double cdf = t;
  // m < 85 here; a negative or NaN mean gives no terms.
  const int32_t whole = double_to_i32_trunc(m);
  for (int32_t k = 1; k <= whole; ++k) {
    q = q * m / k;
    cdf += q;
  }
  c.modeCdf = cdf;
  c.modePmf = q;
}

}  // namespace

double rv_binomial(uint64_t n, double p, RngStream* s) {
  rng_no_op(s, 1);
  BinomialCache& c = s->binomialCache;
  const double nd = static_cast<double>(n);
  const bool cached = p == c.p && n == c.trials;
  if (n > 300 && nd * p > 5.0 && nd * (1.0 - p) > 5.0) {
    if (!cached) {
      c.p = p;
      c.trials = n;
      c.normalMean = nd * p;
      c.normalSd = std::sqrt((1.0 - p) * nd * p);
    }
    for (int32_t attempt = 0; attempt < VARIATE_ATTEMPT_LIMIT; ++attempt) {
      const double u1 = draw(s);
      const double u2 = draw(s);
      const double v =
          std::floor((0.5 + c.normalMean) + std::sqrt(-2.0 * ln(u1)) * cosine(TWO_PI * u2) * c.normalSd);
      if (v >= 0.0 && v <= nd) return v;
    }
    return MISSING_VALUE;
  }
  if (!cached) {
    c.p = p;
    c.trials = n;
    c.inversion.known = 0;
    const double sm = p <= 0.5 ? p : 1.0 - p;
    // ln(1 - s) from s itself: 1 - s rounded first loses the digits of a
    // small s (to 1 itself below 2^-54), and n times that error moves the
    // whole law (every draw of 1e17 trials at s = 3e-17 came out 0).
    c.zeroProbability = exp_trap(log_one_plus(-sm) * nd);
    c.odds = sm / (1.0 - sm);
    c.scaledOdds = static_cast<double>(n + 1) * c.odds;
  }
  if (c.zeroProbability < BINOMIAL_TINY) {
    if (!c.underflowNoted) {
      rng_message(4, RNG_MSG_BINOMIAL_UNDERFLOW, static_cast<int64_t>(n), p);
      c.underflowNoted = 1;
    }
    return MISSING_VALUE;
  }
  const double u = draw(s);
  // The count stops at n: when rounding keeps the running sum below u the
  // recurrence reaches P(n + 1) = 0, one past the support. It also stops
  // where a term no longer raises the sum: beyond the mode the rest of the
  // law is then within the sum's rounding, and a u that the rounded sum
  // leaves above it belongs to that count, not to the far count at which
  // the terms underflow.
  const double scaledOdds = c.scaledOdds, odds = c.odds;
  const auto next = [n, scaledOdds, odds](int64_t k, double& q, double& cdf) {
    q = q * (scaledOdds / static_cast<double>(k) - odds);
    const double before = cdf;
    cdf += q;
    return cdf > CDF_CUT || !(q >= BINOMIAL_TINY) || static_cast<uint64_t>(k) >= n || cdf == before;
  };
  const double q0 = c.zeroProbability;
  const bool stop0 = q0 > CDF_CUT || !(q0 >= BINOMIAL_TINY) || n == 0;
  const double kd = static_cast<double>(memo_search<true>(c.inversion, u, q0, q0, stop0, next));
  return p > 0.5 ? nd - kd : kd;
}

double rv_poisson(double mu, RngStream* s) {
  rng_no_op(s, 1);
  PoissonCache& c = s->poissonCache;
  if (mu != c.mu) poisson_setup(c, mu);
  if (c.method == POISSON_BY_NORMAL) {
    const double u1 = draw(s);
    const double u2 = draw(s);
    const double spread = -2.0 * mu * ln(u1);
    // Past about 1e308 the spread overflows; max(0, floor(mu - inf)) would
    // then pass for a count of 0.
    if (!(spread <= DBL_MAX)) return MISSING_VALUE;
    const double v = std::floor((0.5 + mu) + std::sqrt(spread) * cosine(TWO_PI * u2));
    return v > 0.0 ? v : 0.0;
  }
  if (c.method == POISSON_BY_INVERSION) return poisson_inversion(s, mu, c.zeroProbability, 0.0);

  const double m = c.mode;
  const double u = draw(s);
  double k;
  if (u <= c.modeCdf) {
    // Downward from the mode: at step j (count m - j) the sum drops by the
    // term of m - j; the walk stops at u above the sum, or at the count 0
    // (whose sum it does not take: -infinity stands for it). A mode of 0
    // has nowhere to go.
    const auto next = [m](int64_t j, double& q, double& cdf) {
      const double count = m - static_cast<double>(j);
      q = q * (count + 1.0) / m;
      if (count <= 0.0) {
        cdf = -INFINITY;
        return true;
      }
      cdf -= q;
      return false;
    };
    const double d0 = c.modeCdf - c.modePmf;
    k = m - static_cast<double>(memo_search<false>(c.down, u, d0, c.modePmf, !(m > 0.0), next));
  } else {
    // Upward from the mode; the sum at the mode itself lies below u.
    const double cut = c.cut;
    const auto next = [m, cut](int64_t i, double& q, double& cdf) {
      q = q * m / (m + static_cast<double>(i));
      cdf += q;
      return cdf >= cut || !(q > POISSON_TINY);
    };
    k = m + static_cast<double>(memo_search<true>(c.up, u, c.modeCdf, c.modePmf, false, next));
  }
  if (m == mu) return k;
  return poisson_inversion(s, mu - m, c.remainderZeroProbability, k);
}

double rv_cauchy(RngStream* s) {
  rng_no_op(s, 1);
  for (int32_t attempt = 0; attempt < VARIATE_ATTEMPT_LIMIT; ++attempt) {
    const double x = draw(s) - 0.5;
    const double y = draw(s) - 0.5;
    // y of exactly 0 (a uniform of 1/2) is drawn again rather than divided by.
    if (x * x + y * y <= 0.25 && y != 0.0) return x / y;
  }
  return MISSING_VALUE;
}

double rv_uniform(RngStream* s) {
  rng_no_op(s, 1);
  if (s->fillTarget == nullptr) return draw(s);
  for (uint64_t i = 0; i < s->fillCount; ++i) s->fillTarget[i] = draw(s);
  return 0.0;
}

double rv_igauss(double lambda, double mu, RngStream* s) {
  const double z = rv_normal(s);
  if (is_missing(z)) return MISSING_VALUE;
  double x;
  if (lambda / mu < 1e-6) {
    // lambda / z^2 is the root 4 lambda mu y / (y + root)^2 for y = mu z^2
    // far above lambda, to a factor 1 - 2 lambda / y: where y comes within
    // IGAUSS_NEAR_ROOT of lambda (a small z) that factor is no longer 1 (at
    // y = 2 lambda the root is mu / (1 + sqrt 3)^2 * 4, not mu / 2) and the
    // root itself is taken.
    const double y = mu * (z * z);
    const double root = std::sqrt((4.0 * lambda + y) * y);
    if (y < IGAUSS_NEAR_ROOT * lambda && std::isfinite(root) && root > 0.0) {
      const double sum = y + root;
      x = 4.0 * lambda * mu * (y / sum) / sum;
    } else {
      x = lambda / (z * z);
    }
  } else {
    const double y = mu * (z * z);
    const double root = std::sqrt((4.0 * lambda + y) * y);
    if (y > IGAUSS_FAR_ROOT * lambda && std::isfinite(root)) {
      // y - root cancels: x lies far below mu, and mu + (mu / (2 lambda))
      // (y - root) would keep only the digits of x / mu beyond the rounding
      // of mu. The same root as 4 lambda mu y / (y + root)^2 keeps them.
      const double sum = y + root;
      x = 4.0 * lambda * mu * (y / sum) / sum;
    } else if (std::isfinite(root)) {
      x = mu + (mu / (2.0 * lambda)) * (y - root);
    } else {
      // (4 lambda + y) y beyond the double range (a shape or mean far past the
      // accuracy bounds, drawn on request): the same x without the overflow,
      // mu - 2 mu r with r = y / (y + sqrt(y) sqrt(4 lambda + y)) in [0, 1/2].
      const double r = y == 0.0 ? 0.0 : std::isinf(y) ? 0.5 : y / (y + std::sqrt(y) * std::sqrt(4.0 * lambda + y));
      x = mu - mu * (2.0 * r);
    }
  }
  const double u = rv_uniform(s);
  return u <= mu / (mu + x) ? x : mu * mu / x;
}

double rv_tweedie_cpg(double p, double mu, double phi, RngStream* s, int* status) {
  const double lambda = pow_trap(mu, 2.0 - p) / ((2.0 - p) * phi);
  // A Poisson mean beyond the double range (a dispersion near 0) has no
  // count: its normal draw would be inf - inf, which counts as 0.
  if (!(lambda <= DBL_MAX)) {
    *status = 1;
    return MISSING_VALUE;
  }
  const double count = rv_poisson(lambda, s);
  if (is_missing(count)) {
    *status = 1;
    return MISSING_VALUE;
  }
  *status = 0;
  if (count == 0.0) return 0.0;
  const double g = rv_gamma(count * (2.0 - p) / (p - 1.0), s);
  if (is_missing(g)) {
    *status = 1;
    return MISSING_VALUE;
  }
  return g * phi * (p - 1.0) * pow_trap(mu, p - 1.0);
}

double rv_table(int64_t count, const double* probabilities, RngStream* s) {
  rng_no_op(s, 1);
  const double u = draw(s);
  double sum = 0.0;
  for (int64_t i = 1; i <= count; ++i) {
    sum += probabilities[i - 1];
    if (sum >= u) return static_cast<double>(i);
  }
  return count > 0 ? static_cast<double>(count) + 1.0 : 1.0;
}
