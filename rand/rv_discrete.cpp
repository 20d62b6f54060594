// Binomial, Poisson, Cauchy, inverse Gaussian, compound Poisson-gamma, table
// and uniform variates.
//   rv_binomial: a rounded normal approximation for many trials, else
//     sequential inversion on the less likely side.
//   rv_poisson: a rounded normal approximation from a mean of 85 on; below,
//     search from the mode (mean 8 and above, or whole means) or inversion.
//   rv_igauss: Michael, Schucany and Haas (1976).
#include <cmath>

#include "host/double_convert.h"
#include "host/missing.h"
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

inline double draw(RngStream* s) { return s->drawUniform(s->engineState); }

// Inversion from a start probability q0 = P(J = 0) with the ratio
// P(J = j) / P(J = j - 1) = r / j; base + J. The stop on a small (or NaN)
// probability ends the search where the sum can no longer grow.
double poisson_inversion(RngStream* s, double r, double q0, double base) {
  const double u = draw(s);
  double q = q0;
  double c = q;
  double j = 0.0;
  while (!(c >= u) && !(c > CDF_CUT) && q >= POISSON_TINY) {
    j += 1.0;
    q = q * r / j;
    c += q;
  }
  return base + j;
}

void poisson_setup(PoissonCache& c, double mu) {
  c.mu = mu;
  if (mu >= 85.0) {
    c.method = POISSON_BY_NORMAL;
    return;
  }
  c.cut = CDF_CUT;
  const double m = std::floor(mu);
  c.mode = m;
  c.remainderZeroProbability = exp_trap(m - mu);
  c.zeroProbability = exp_trap(-mu);
  c.method = (mu >= 8.0 || mu == m) ? POISSON_FROM_MODE : POISSON_BY_INVERSION;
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
          std::floor((0.5 + c.normalMean) + std::sqrt(-2.0 * std::log(u1)) * std::cos(TWO_PI * u2) * c.normalSd);
      if (v >= 0.0 && v <= nd) return v;
    }
    return MISSING_VALUE;
  }
  if (!cached) {
    c.p = p;
    c.trials = n;
    const double sm = p <= 0.5 ? p : 1.0 - p;
    c.zeroProbability = exp_trap(std::log(1.0 - sm) * nd);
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
  double q = c.zeroProbability;
  double cdf = q;
  uint64_t k = 0;
  // The count stops at n: when rounding keeps the running sum below u the
  // recurrence reaches P(n + 1) = 0, one past the support.
  while (!(cdf >= u) && !(cdf > CDF_CUT) && q >= BINOMIAL_TINY && k < n) {
    ++k;
    q = q * (c.scaledOdds / static_cast<double>(k) - c.odds);
    cdf += q;
  }
  const double kd = static_cast<double>(k);
  return p > 0.5 ? nd - kd : kd;
}

double rv_poisson(double mu, RngStream* s) {
  rng_no_op(s, 1);
  PoissonCache& c = s->poissonCache;
  if (mu != c.mu) poisson_setup(c, mu);
  if (c.method == POISSON_BY_NORMAL) {
    const double u1 = draw(s);
    const double u2 = draw(s);
    const double v = std::floor((0.5 + mu) + std::sqrt(-2.0 * mu * std::log(u1)) * std::cos(TWO_PI * u2));
    return v > 0.0 ? v : 0.0;
  }
  if (c.method == POISSON_BY_INVERSION) return poisson_inversion(s, mu, c.zeroProbability, 0.0);

  const double m = c.mode;
  const double u = draw(s);
  double k = m;
  double cdf = c.modeCdf;
  double q = c.modePmf;
  if (u <= cdf) {
    // Downward from the mode; a mode of 0 has nowhere to go.
    for (;;) {
      cdf -= q;
      if (u > cdf || !(k > 0.0)) break;
      q = q * k / m;
      k -= 1.0;
      if (k <= 0.0) break;
    }
  } else {
    do {
      k += 1.0;
      q = q * m / k;
      cdf += q;
    } while (!(cdf >= u) && !(cdf >= c.cut) && q > POISSON_TINY);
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
    x = lambda / (z * z);
  } else {
    const double y = mu * (z * z);
    const double root = std::sqrt((4.0 * lambda + y) * y);
    if (std::isfinite(root)) {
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
  const double count = rv_poisson(lambda, s);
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
