#include "distributions/tweedie/distribution_function.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "distributions/gamma_dist.h"
#include "distributions/poisson_dist.h"
#include "distributions/tweedie/density.h"
#include "distributions/tweedie/density_integrals.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/router.h"
#include "host/double_convert.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "numeric/trapezoid.h"

namespace {

// Probabilities above this are 1 on the log scale.
constexpr double NEARLY_ONE = 0.9999999999999998;
// Offset added to the Fourier integrand (it integrates to this value) so that
// the integrator's relative tolerance has something to hold on to near 0.
constexpr double FOURIER_OFFSET = 1.053671212772351e-8;
// A failed Fourier distribution function that evaluated this many points
// ran out of its halvings or point cap rather than failing at its centre.
constexpr int64_t FOURIER_RETRY_POINTS = int64_t{1} << 20;
constexpr double POISSON_REL_TOL = 1e-14;
// Kanter's two tails must add up to 1 within this.
constexpr double KANTER_CHECK = 1e-9;
// The narrowest first piece of the integrals of the density of ln Y.
constexpr double NARROWEST_PIECE = 1e-12;
// p > 2: the upper tail's exponential factor must fall below e^-this within
// the evaluator's range for its integral to end there.
constexpr double UPPER_TAIL_DECAY = 40.0;
// p > 2: a log density below this makes its tail the far-tail asymptote.
constexpr double FAR_TAIL_LOG_DENSITY = -1e5;

bool finite_positive(double x) { return x > 0.0 && x <= DBL_MAX_VALUE; }

// The law at y as the distribution function works on it (rescaled in place
// for the time of one evaluation): the density part's results at y, the
// tails found so far and the integrator of the trapezoid integrals, whose
// integrand evaluates the law's densities.
struct CdfPoint : TweediePoint {
  double density = 0.0, logDensity = 0.0;
  double cdf = 0.0, logCdf = 0.0, sf = 0.0, logSf = 0.0;
  TrapezoidIntegral integral{};
};

// The integrand of the trapezoid integrals at x on the law, with the
// exponent of their log scaling; a failed density gives failDensity, the
// density part's at y, and fails.
int cdf_integrand_at(double x, const TweedieLaw* law, double failDensity, int32_t* exponent, double* value) {
  if (!tweedie_take_point(law)) return 1;
  double l = LOG_ZERO;
  int status = 0;
  if (x > 2.2250738585072018e-307 && !tweedie_law_log_density(law, x, &l)) {
    l = failDensity;
    status = 1;
  }
  int32_t& k = *exponent;
  if (l > k) {
    if (std::fabs(l) > 2147483647.0) return 1;
    k = double_to_i32_trunc(l);
  }
  *value = exp_trap(l - k);
  return status;
}

// ln(1 - e^l), LOG_ZERO when e^l rounds to 1.
double log_complement(double l) {
  const double e = exp_trap(l);
  return e > NEARLY_ONE ? LOG_ZERO : log_one_plus(-e);
}

// A path that found only one tail completes the other from it.
void sf_from_cdf(CdfPoint* d) {
  d->logSf = log_complement(d->logCdf);
  d->sf = exp_trap(d->logSf);
}
void cdf_from_sf(CdfPoint* d) {
  d->logCdf = log_complement(d->logSf);
  d->cdf = exp_trap(d->logCdf);
}
void set_log_cdf(CdfPoint* d, double logCdf) {
  d->logCdf = logCdf;
  d->cdf = exp_trap(logCdf);
  sf_from_cdf(d);
}

int cdf_integrand(double x, void* user, double* value) {
  CdfPoint* d = static_cast<CdfPoint*>(user);
  return cdf_integrand_at(x, d, d->logDensity, &d->integral.exponent, value);
}

// The same on a record (a record's integral that the caller runs again).
int record_cdf_integrand(double x, void* user, double* value) {
  return tweedie_cdf_integrand_cb(x, static_cast<TweedieDist*>(user), value);
}

// The Fourier integrand at x given mu^(2-p), which is the same at every point of one integral.
int fourier_cdf_point(double x, CdfPoint* d, double c, double* value) {
  const double p = d->power, mu = d->mu, phi = d->phi, alpha = d->alpha;
  const double z = (1.0 - p) * x * phi / c;
  const double theta = arctan(z);
  const double rho = 1.0 / std::sqrt(1.0 + z * z);
  const double rhoPower = pow_trap(rho, alpha);
  d->fourierAngle = theta;
  d->fourierRho = rho;
  d->fourierRhoPower = rhoPower;
  const double g = (2.0 - p) * phi / c;
  double h;
  if (x > FOURIER_OFFSET) {
    const double m = sine(alpha * theta) / (g * rhoPower);
    h = exp_trap((cosine(alpha * theta) / rhoPower - 1.0) / g) * (sine(m) - sine(m - x * d->y / mu)) / x;
  } else {
    h = d->y / mu;
  }
  if (p < 2.0) h -= cosine(x) * d->zeroProb;
  *value = FOURIER_OFFSET * exp_trap(-x) + h;
  return 0;
}

// What the Fourier integral hands its integrand: the law and mu^(2-p) of
// its arguments, and the count of points evaluated.
struct FourierCdfArgs {
  CdfPoint* d;
  double c;
  int64_t points;
};

int fourier_cdf_integrand(double x, void* user, double* value) {
  FourierCdfArgs* a = static_cast<FourierCdfArgs*>(user);
  ++a->points;
  if (!tweedie_take_point(a->d)) return 1;
  return fourier_cdf_point(x, a->d, a->c, value);
}

// The distribution function by Fourier inversion at the law's y, mu, phi;
// a failed integration adds the points it evaluated to *failedPoints.
int fourier_cdf(CdfPoint* d, int64_t* failedPoints) {
  // Below the integrand's offset the integral cannot resolve the distribution
  // function, which need not be small there (for large p the standardized y
  // is tiny across the whole bulk of the law): no value rather than 0.
  if (d->y < FOURIER_OFFSET) return 1;
  TrapezoidIntegral t{};
  t.mode = INTEGRAL_HALF_LINE;
  t.lower = 0.0;
  t.relTol = 1e-11;
  t.start = 1.0 / d->y;
  // The step is phi clamped as the density integrals clamp theirs: the
  // standardized phi s^(2-p) is tiny for large p, and a step of 1e-6 in the
  // exponential variable runs into the point cap before it converges.
  t.initialStep = std::clamp(d->phi, 0.1, 5.0);
  t.maxHalvings = 20;
  t.convergenceTest = 0;
  t.termCap = 2000000;
  FourierCdfArgs args{d, pow_trap(d->mu, 2.0 - d->power), 0};
  t.user = &args;
  t.integrand = fourier_cdf_integrand;
  double integral = 0.0;
  if (trapezoid_integrate(&t, &integral) != 0) {
    *failedPoints += args.points;
    return 1;
  }
  // The integral is good to an absolute error: a value at or beyond 0 or 1
  // says only that the tail lies below that error, not what it is.
  const double cdf = (integral - FOURIER_OFFSET) / std::numbers::pi;
  if (!(cdf > 0.0 && cdf < 1.0)) {
    *failedPoints += args.points;
    return 1;
  }
  d->cdf = cdf;
  d->logCdf = d->cdf > 0.0 ? ln(d->cdf) : LOG_ZERO;
  sf_from_cdf(d);
  return 0;
}

// One tail of the distribution function as a log-scaled integral of the
// density on the law's integrator: [0, y] or [y, inf).
int integrate_tail(CdfPoint* d, bool lowerTail, double* logTail) {
  const double p = d->power;
  TrapezoidIntegral& t = d->integral;
  t = TrapezoidIntegral{};
  t.maxHalvings = 30;
  t.convergenceTest = 1;
  t.logScale = 1;
  t.logBase = std::numbers::e;
  t.sumExponent = INTEGRAL_NO_EXPONENT;
  t.exponent = INTEGRAL_NO_EXPONENT;
  t.failOnBadPoint = 1;
  t.relTol = p < 2.08 && d->phiPrime > 6.0 ? 1e-9 : 1e-12;
  // mu^p beyond the double range (pow_trap's missing value) takes the largest step.
  const double scale = pow_trap(d->mu, p) * d->phi;
  t.initialStep = scale == scale ? std::clamp(scale, 0.1, 5.0) : 5.0;
  t.user = d;
  t.integrand = cdf_integrand;
  if (lowerTail) {
    t.mode = INTEGRAL_INTERVAL;
    t.lower = 0.0;
    t.upper = d->y;
    t.start = d->y / 2.0;
  } else {
    t.mode = INTEGRAL_HALF_LINE;
    t.lower = d->y;
    t.start = std::max(d->mu, d->y + d->phi);
  }
  double integral = 0.0;
  if (trapezoid_integrate(&t, &integral) != 0) return 1;
  *logTail = integral > 0.0 ? std::min(ln(integral) + t.exponent, 0.0) : LOG_ZERO;
  return 0;
}

int integrate_lower(CdfPoint* d) {
  double l = 0.0;
  if (integrate_tail(d, true, &l) != 0) return 1;
  // The point mass at 0 lies outside the integral.
  if (d->power < 2.0) l = log_add_exp(l, tweedie_log_zero_mass(d->power, d->mu, d->phi));
  set_log_cdf(d, l);
  return 0;
}

int integrate_upper(CdfPoint* d) {
  double l = 0.0;
  if (integrate_tail(d, false, &l) != 0) return 1;
  d->logSf = l;
  d->sf = exp_trap(l);
  cdf_from_sf(d);
  return 0;
}

// The compound Poisson-gamma law for 1 < p < 2: N Poisson with mean lambda,
// Y the sum of N gamma variables, so P(Y <= y) = P(N = 0) plus the sum over
// j >= 1 of P(N = j) P(G_j <= y), and P(Y > y) the sum of P(N = j) P(G_j > y),
// each tail summed on its own (no tail is the complement of the other). Both
// sequences of terms are unimodal in j; the sums start at the largest term of
// the density series and run each way until the terms of both tails fall
// below e^-40 of their largest and keep falling.
int cdf_poisson_gamma(CdfPoint* d) {
  const double p = d->power, mu = d->mu, phi = d->phi;
  PoissonDist pd{};
  pd.lambda = pow_trap(mu, 2.0 - p) / (phi * (2.0 - p));
  pd.operation = POISSON_LOG_PMF;
  pd.relTol = POISSON_REL_TOL;
  const double x = d->y / (phi * (p - 1.0) * pow_trap(mu, p - 1.0));
  const double start = std::floor(1.0 / ((2.0 - p) * d->phiPrime) + 0.5);
  if (!(start >= 0.0 && start < TWEEDIE_POISSON_GAMMA_JMAX)) return TWEEDIE_CDF_FAILED;
  const int32_t j0 = double_to_i32_trunc(start);
  // The tails' terms at count j (P(N = 0) belongs to the lower tail).
  auto terms = [&](int32_t j, double* lower, double* upper) {
    pd.k = j;
    if (poisson_dist_eval(&pd) != 0) return false;
    if (j == 0) {
      *lower = pd.logPmf;
      *upper = LOG_ZERO;
      return true;
    }
    GammaDist g{};
    g.flags = GAMMA_LOG_CDF_SF;
    g.x = x;
    g.shape = -d->alpha * j;
    g.relTol = 1e-14;
    if (gamma_dist_eval(&g) != 0) return false;
    *lower = pd.logPmf + std::min(g.logCdf, 0.0);
    *upper = pd.logPmf + std::min(g.logSdf, 0.0);
    return true;
  };
  double lowerSum, upperSum;
  if (!terms(j0, &lowerSum, &upperSum)) return TWEEDIE_CDF_FAILED;
  double lowerTop = lowerSum, upperTop = upperSum;
  tweedie_spend(d, 1);
  for (const int32_t step : {-1, 1}) {
    double lowerLast = lowerSum, upperLast = upperSum;
    // The count stays below TWEEDIE_POISSON_GAMMA_JMAX plus the terms the budget allows.
    for (int32_t j = j0 + step; j >= 0 && j < INT32_MAX; j += step) {
      if (!tweedie_take_point(d)) return TWEEDIE_CDF_FAILED;
      double lower, upper;
      if (!terms(j, &lower, &upper)) return TWEEDIE_CDF_FAILED;
      lowerSum = log_add_exp(lowerSum, lower);
      upperSum = log_add_exp(upperSum, upper);
      lowerTop = std::max(lowerTop, lower);
      upperTop = std::max(upperTop, upper);
      const bool lowerDone = lower < lowerTop - 40.0 && lower <= lowerLast;
      const bool upperDone = upper < upperTop - 40.0 && upper <= upperLast;
      if (lowerDone && upperDone) break;
      lowerLast = lower;
      upperLast = upper;
    }
  }
  d->logCdf = std::min(lowerSum, 0.0);
  d->logSf = std::min(upperSum, 0.0);
  d->cdf = exp_trap(d->logCdf);
  d->sf = exp_trap(d->logSf);
  return 0;
}

// p > 2, a tail whose density is far below the double range (y near 0, or
// far out): the tail is e^l / |l'| to a relative error of order 1 / (|l'| y),
// with l the log density, whose slope the deviance term dominates there,
// l' = (y^(1-p) - mu^(1-p)) / ((p - 1) phi) plus the slopes of the method
// density and of 1/y. The probability itself is 0 in double; its log is kept.
void far_tail(CdfPoint* d) {
  const double p = d->power;
  const TweedieLaw& law = *d;
  const double slope = (pow_trap(d->y, 1.0 - p) - pow_trap(d->mu, 1.0 - p)) / ((p - 1.0) * d->phi);
  // Where a power leaves the double range (pow_trap's missing value), its log.
  const double lnSlope = slope == slope ? ln(std::fabs(slope)) : tweedie_log_slope(&law, d->y) - ln(d->y);
  const double l = d->logDensity - lnSlope;
  if (d->y < d->mu) {
    d->logCdf = std::max(l, LOG_ZERO);
    d->cdf = 0.0;
    d->logSf = 0.0;
    d->sf = 1.0;
  } else {
    d->logSf = std::max(l, LOG_ZERO);
    d->sf = 0.0;
    d->logCdf = 0.0;
    d->cdf = 1.0;
  }
}

// p > 2: both tails by Kanter's integral, taken when they add up to 1.
int kanter_cdf(CdfPoint* d) {
  double lower, upper;
  if (tweedie_kanter_tail(d, true, &lower) != 0 || tweedie_kanter_tail(d, false, &upper) != 0) return 1;
  lower = std::min(lower, 0.0);
  upper = std::min(upper, 0.0);
  if (!(std::fabs(exp_trap(lower) + exp_trap(upper) - 1.0) <= KANTER_CHECK)) return 1;
  d->logCdf = lower;
  d->logSf = upper;
  d->cdf = exp_trap(lower);
  d->sf = exp_trap(upper);
  return 0;
}

// p > 2: the tail on the far side of y from the mean as an integral of the
// density of ln Y, the other tail as its complement; where that tail reaches
// beyond the evaluator's range (heavy upper tails at large p), the other one.
// The pieces of the integral start at half the law's spread in ln y: its
// coefficient of variation k, at most 1, and for large p at most
// (1 + ln(k p)) / (p - 2), the width of the bulk below the mean (where
// y^(2-p) k^-2 / p^2 grows past 1; the variance is then that of the heavy
// upper tail, and the bulk far narrower than k), and never more than
// TWEEDIE_BULK_EDGE_STEPS / (p - 2), which resolves the bulk's lower edge.
int density_tails(CdfPoint* d) {
  const double p = d->power;
  const TweedieLaw& law = *d;
  bool lower = d->y < d->mu;
  const double k = tweedie_cv(p, d->mu, d->phi);
  const double bulk = std::min(1.0 + ln(std::max(k * p, 1.0)), TWEEDIE_BULK_EDGE_STEPS) / (p - 2.0);
  double width = std::min({k, 1.0, 0.5 * bulk});
  // Narrower laws are not resolved by arguments that are doubles.
  if (!(width >= NARROWEST_PIECE)) return 1;
  // Nor wider than half the distance over which the log density changes by
  // 1 at y (steep far in the tails, and everywhere below the mean for large p).
  const double lnSlope = tweedie_log_slope(&law, d->y);
  if (lnSlope > ln(0.5 / width)) width = std::max(0.5 * exp_trap(-lnSlope), NARROWEST_PIECE);
  // The upper tail decays as y^-a e^(-theta y), a = (p - 2) / (p - 1) and
  // theta = mu^(1-p) / (phi (p - 1)): where that leaves more than
  // e^-UPPER_TAIL_DECAY of it at the end of the evaluator's range, its
  // integral cannot end there (the lower one serves).
  // Beyond the range the densities are the series' still (Kanter's integral
  // where the series cannot settle), so the upper tail may run on past it.
  // It does where its integral cannot end within the range (1 - CDF would
  // lose the digits of a small upper tail), and above the change from
  // Kanter's integral to the series where that is the method from y on,
  // which the lower tail would cross (their last digits differ by more than
  // its pieces can be held to).
  double l, atY;
  const auto far_upper = [&](bool anyMethod) {
    if (!((anyMethod || tweedie_series_above(&law, d->y, d->phiPrime)) &&
          tweedie_far_upper_tail(&law, d->y, width, &l, &atY)))
      return false;
    d->logSf = std::min(l, 0.0);
    d->sf = exp_trap(d->logSf);
    cdf_from_sf(d);
    return true;
  };
  if (!lower) {
    const double lnTop = (LN_DBL_MAX - ln(d->phi)) / (p - 2.0) - ln(d->y);
    const double lnTheta = (1.0 - p) * ln(d->mu) - ln(d->phi) - ln(p - 1.0);
    // ln(theta (top - y)), with top - y = y (e^lnTop - 1).
    const double lnTilt = lnTheta + ln(d->y) + lnTop + log_one_plus(-exp_trap(-lnTop));
    const double decay = (p - 2.0) / (p - 1.0) * lnTop + exp_trap(std::min(lnTilt, LN_DBL_MAX));
    if (!(lnTop > 0.0 && decay >= UPPER_TAIL_DECAY)) {
      if (far_upper(true)) return 0;
      lower = true;
    }
  } else if (tweedie_series_limit_between(&law, DBL_MIN_NORMAL, d->y) && far_upper(false)) {
    return 0;
  }
  if (!tweedie_density_tail(&law, d->y, lower, width, &l, &atY)) {
    // An upper tail that has not ended within the evaluator's range runs on
    // past it where it can (its complement would lose its digits).
    if (!lower && far_upper(true)) return 0;
    lower = !lower;
    if (!tweedie_density_tail(&law, d->y, lower, width, &l, &atY)) return 1;
  }
  l = std::min(l, 0.0);
  if (lower) {
    set_log_cdf(d, l);
  } else {
    d->logSf = l;
    d->sf = exp_trap(l);
    cdf_from_sf(d);
  }
  return 0;
}

// The distribution function of the standardized law (unit variance); -1
// when it comes down to a failed Fourier form, whose points go to *failedPoints.
// given holds y, mu and phi as given where standardizing changed them, else null.
int standardized_cdf(CdfPoint* d, int64_t* failedPoints, const double* given) {
  const double p = d->power;
  TweedieCdfStep plan[8];
  const int steps = tweedie_cdf_plan(p, d->phiPrime, plan);
  for (int i = 0; i < steps; ++i) {
    switch (plan[i]) {
      case TweedieCdfStep::POISSON_GAMMA:
        if (cdf_poisson_gamma(d) == 0) return 0;
        break;
      case TweedieCdfStep::LOG_DENSITY_TAILS:
        if (density_tails(d) == 0) return 0;
        break;
      case TweedieCdfStep::TAILS_AS_GIVEN: {
        // At large p the rescaled densities (phi s^(2-p) far beyond 1) can be
        // too rough for the pieces' tolerance where those of the record as
        // given are not, and the forms below are less accurate (the Fourier
        // one to about 1e-10 absolute).
        if (given == nullptr) break;
        const double ys = d->y, mus = d->mu, phis = d->phi;
        d->y = given[0];
        d->mu = given[1];
        d->phi = given[2];
        if (density_tails(d) == 0) return 0;
        d->y = ys;
        d->mu = mus;
        d->phi = phis;
        break;
      }
      case TweedieCdfStep::FOURIER_OR_KANTER:
        if (fourier_cdf(d, failedPoints) == 0 || kanter_cdf(d) == 0) return 0;
        break;
      case TweedieCdfStep::BELOW_SMALLEST:
        if (d->y < DBL_MIN_NORMAL) {
          if (p < 2.0) {
            set_log_cdf(d, tweedie_log_zero_mass(d->power, d->mu, d->phi));
          } else {
            d->cdf = 0.0;
            d->logCdf = LOG_ZERO;
            sf_from_cdf(d);
          }
          return 0;
        }
        break;
      case TweedieCdfStep::TRAPEZOID_TAILS: {
        // The smaller-looking tail first.
        const bool lowerFirst = d->mu > d->y && d->phi < 1.0;
        if (lowerFirst ? integrate_lower(d) == 0 || integrate_upper(d) == 0
                       : integrate_upper(d) == 0 || integrate_lower(d) == 0)
          return 0;
        break;
      }
      case TweedieCdfStep::KANTER:
        if (kanter_cdf(d) == 0) return 0;
        break;
      case TweedieCdfStep::FOURIER:
        if (fourier_cdf(d, failedPoints) == 0) return 0;
        break;
    }
  }
  return -1;
}

// The distribution function of the law at its y, from the density part's
// results there (densityKnown: that part ran); standardized says whether
// the evaluation came past the closed forms.
int cdf_at(CdfPoint* d, bool densityKnown, bool* standardized) {
  const double p = d->power;
  if (d->y == 0.0) {
    if (p < 2.0) {
      // The point mass, which the density part has just computed.
      if (d->density > NEARLY_ONE) return TWEEDIE_CDF_FAILED;
      d->cdf = d->density;
      d->logCdf = d->logDensity;
      d->logSf = log_one_plus(-d->cdf);
      d->sf = 1.0 - d->cdf;
    } else {
      d->cdf = 0.0;
      d->logCdf = LOG_ZERO;
      d->sf = 1.0;
      d->logSf = 0.0;
    }
    return 0;
  }
  if (tweedie_is_two(p)) {
    GammaDist g{};
    g.flags = GAMMA_LOG_CDF_SF;
    g.x = d->y / (d->mu * d->phi);
    g.shape = 1.0 / d->phi;
    g.relTol = 1e-14;
    if (gamma_dist_eval(&g) != 0) return TWEEDIE_CDF_FAILED;
    d->logCdf = std::min(g.logCdf, 0.0);
    d->logSf = std::min(g.logSdf, 0.0);
    d->cdf = exp_trap(d->logCdf);
    d->sf = exp_trap(d->logSf);
    return 0;
  }
  // Far below the bulk just above 2 (most of the law's mass can lie there,
  // at phi near 1e3 and more below the double range too) the untilted
  // stable law's own distribution function.
  double lnUntilted;
  if (ln(d->y) <= tweedie_untilted_log_limit(p, d->mu, d->phi) &&
      tweedie_kanter_untilted_log_cdf(d, d->y, &lnUntilted) == 0) {
    set_log_cdf(d, lnUntilted);
    return 0;
  }
  if (p > 2.0 && d->logDensity < FAR_TAIL_LOG_DENSITY && densityKnown) {
    far_tail(d);
    return 0;
  }
  // Standardize to unit variance: y s, mu s and phi s^(2-p) with
  // s = 1 / sqrt(phi mu^p) leave phiPrime (so alpha and zeroProb) unchanged.
  // Where the rescaled values leave the double range the law stays as it is.
  *standardized = true;
  const double y = d->y, mu = d->mu, phi = d->phi;
  const double s = 1.0 / std::sqrt(phi * pow_trap(mu, p));
  const double ys = y * s, mus = mu * s, phis = phi * pow_trap(s, 2.0 - p);
  bool rescaled = false;
  // Nor where a normal y would become subnormal (its digits, and the
  // density's range, would be lost).
  const bool keepsNormal = !(y >= DBL_MIN_NORMAL && ys < DBL_MIN_NORMAL);
  if (finite_positive(s) && finite_positive(ys) && finite_positive(mus) && finite_positive(phis) && keepsNormal) {
    rescaled = ys != y || mus != mu || phis != phi;
    d->y = ys;
    d->mu = mus;
    d->phi = phis;
  }
  int64_t failedPoints = 0;
  const double given[3] = {y, mu, phi};
  int status = standardized_cdf(d, &failedPoints, rescaled ? given : nullptr);
  d->y = y;
  d->mu = mu;
  d->phi = phi;
  if (status < 0) {
    // The Fourier form failed on the standardized law (after both
    // integrals, or above p = 10): once more on the law as given, whose
    // phi sets a step the standardized one may lack (phi s^(2-p) is tiny
    // for large p). A law that standardizing left as it was has just
    // failed that very integration. Nor is the retry made after a failure
    // that ran the integration out of its halvings or its point cap (at a
    // cost of up to millions of points): the retry then fails alike, at the
    // same cost.
    const bool retry = rescaled && failedPoints < FOURIER_RETRY_POINTS;
    status = retry && fourier_cdf(d, &failedPoints) == 0 ? 0 : TWEEDIE_CDF_FAILED;
  }
  return status;
}

}  // namespace

int tweedie_law_tails(const TweedieLaw& law, double y, TweedieTails* out) {
  const double p = law.power;
  // The evaluator's range of y: phi / y^(2-p) within the double range.
  if (!(y >= 0.0 && y <= DBL_MAX_VALUE)) return TWEEDIE_BAD_Y;
  if (y > DBL_MIN_NORMAL && ln(law.phi) + (p - 2.0) * ln(y) > LN_DBL_MAX) return TWEEDIE_BAD_Y;
  // A law without a budget gets the evaluator's own for the time of the call.
  int64_t work = TWEEDIE_WORK_BUDGET;
  CdfPoint c{};
  static_cast<TweediePoint&>(c) = tweedie_point(law, y);
  if (c.workLeft == nullptr) c.workLeft = &work;
  if (!tweedie_law_log_density(&c, y, &c.logDensity)) return TWEEDIE_DENSITY_FAILED;
  // The density itself is read at y = 0 only, where it is the point mass.
  if (y == 0.0) c.density = exp_trap(c.logDensity);
  bool standardized = false;
  if (cdf_at(&c, true, &standardized) != 0) return TWEEDIE_CDF_FAILED;
  *out = {c.cdf, c.logCdf, c.sf, c.logSf, c.logDensity};
  return 0;
}

int tweedie_cdf(TweedieDist* d) {
  CdfPoint c{};
  static_cast<TweediePoint&>(c) = tweedie_point_of(d);
  c.density = d->density;
  c.logDensity = d->logDensity;
  c.cdf = d->cdf;
  c.logCdf = d->logCdf;
  c.sf = d->sf;
  c.logSf = d->logSf;
  c.integral = d->integral;
  bool standardized = false;
  const int status = cdf_at(&c, (d->flags & TWEEDIE_DENSITY_PART) != 0, &standardized);
  d->cdf = c.cdf;
  d->logCdf = c.logCdf;
  d->sf = c.sf;
  d->logSf = c.logSf;
  d->fourierAngle = c.fourierAngle;
  d->fourierRho = c.fourierRho;
  d->fourierRhoPower = c.fourierRhoPower;
  // The last trapezoid integral, its integrand now on the record.
  d->integral = c.integral;
  if (c.integral.user == &c) {
    d->integral.user = d;
    d->integral.integrand = record_cdf_integrand;
  }
  if (standardized) tweedie_prepare(d);
  return status;
}

int tweedie_cdf_integrand_cb(double x, TweedieDist* d, double* value) {
  const TweedieLaw law = tweedie_law(d);
  return cdf_integrand_at(x, &law, d->logDensity, &d->integral.exponent, value);
}
