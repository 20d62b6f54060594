#include "distributions/tweedie/driver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "distributions/poisson_dist.h"
#include "distributions/tweedie/density.h"
#include "distributions/tweedie/derivatives.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/quantiles.h"
#include "distributions/tweedie/deviance.h"
#include "host/double_convert.h"
#include "host/host_access.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {

// A count y / phi is whole within this distance.
constexpr double WHOLE_COUNT_TOL = 1e-12;
constexpr double POISSON_REL_TOL = 1e-14;
// The stored method density of a vector element whose method failed: the
// density part takes a method log density that is not a number for a
// failed method.
constexpr double NO_METHOD_DENSITY = std::numeric_limits<double>::quiet_NaN();

bool finite_positive(double x) { return x > 0.0 && x <= DBL_MAX_VALUE; }

// A count as the Poisson functions take it.
bool poisson_count(double k, int32_t* out) {
  if (!(k >= 0.0 && k <= 2147483647.0)) return false;
  *out = double_to_i32_trunc(k);
  return true;
}

// p = 1: Y / phi is Poisson with mean mu / phi.
int poisson_path(TweedieDist* d) {
  PoissonDist pd{};
  pd.lambda = d->mu / d->phi;
  const double count = d->y / d->phi;
  const double nearest = std::floor(count + 0.5);
  const bool whole = std::fabs(nearest - count) <= WHOLE_COUNT_TOL;
  // A mean beyond the double range is no Poisson law the functions can evaluate.
  constexpr uint32_t POISSON_WORK =
      TWEEDIE_DENSITY | TWEEDIE_CDF | TWEEDIE_SF | TWEEDIE_LOWER_QUANTILE | TWEEDIE_UPPER_QUANTILE;
  if ((d->flags & POISSON_WORK) != 0 && !(pd.lambda <= DBL_MAX_VALUE)) return TWEEDIE_CDF_FAILED;
  if ((d->flags & TWEEDIE_DENSITY) != 0) {
    if (!whole) {
      d->density = 0.0;
      d->logDensity = LOG_ZERO;
    } else {
      pd.operation = POISSON_LOG_PMF;
      pd.relTol = POISSON_REL_TOL;
      if (!poisson_count(nearest, &pd.k) || poisson_dist_eval(&pd) != 0) return TWEEDIE_CDF_FAILED;
      d->logDensity = pd.logPmf;
      if (pd.logPmf < LN_DBL_MAX) d->density = exp_trap(pd.logPmf);
    }
  }
  if ((d->flags & (TWEEDIE_CDF | TWEEDIE_SF)) != 0) {
    pd.operation = POISSON_LOG_CDF_SF;
    pd.relTol = POISSON_REL_TOL;
    if (!poisson_count(whole ? nearest : std::trunc(count), &pd.k) || poisson_dist_eval(&pd) != 0)
      return TWEEDIE_CDF_FAILED;
    d->logCdf = pd.logCdf;
    d->logSf = pd.logSdf;
    d->cdf = exp_trap(pd.logCdf);
    d->sf = exp_trap(pd.logSdf);
  }
  if ((d->flags & TWEEDIE_LOWER_QUANTILE) != 0) {
    pd.operation = POISSON_LOWER_QUANTILE;
    pd.p = d->density;
    if (poisson_dist_eval(&pd) != 0) return TWEEDIE_LOWER_FAILED;
    d->lowerQuantile = pd.k * d->phi;
  }
  if ((d->flags & TWEEDIE_UPPER_QUANTILE) != 0) {
    pd.operation = POISSON_UPPER_QUANTILE;
    pd.q = d->density;
    if (poisson_dist_eval(&pd) != 0) return TWEEDIE_UPPER_FAILED;
    d->upperQuantile = pd.upperQuantile * d->phi;
  }
  // No density derivatives for the Poisson law.
  return (d->flags & TWEEDIE_DENSITY_DERIVS) != 0 ? TWEEDIE_DERIVS_FAILED : TWEEDIE_OK;
}

// Density, log density and their derivatives: the method density times the
// deviance factor, divided by y.
int density_part(TweedieDist* d) {
  d->method = tweedie_choose_method(d);
  if (d->vectorMode != 0 && d->method != TWEEDIE_METHOD_POINT_MASS) {
    d->methodDensity = d->densityArray[d->index];
    d->methodLogDensity = d->logDensityArray[d->index];
    if (tweedie_deviance(d) != 0) return TWEEDIE_DENSITY_FAILED;
  } else {
    // Method 0 writes the density, its log and their derivatives itself.
    if (d->method != TWEEDIE_METHOD_POINT_MASS && tweedie_deviance(d) != 0) return TWEEDIE_DENSITY_FAILED;
    const int status = tweedie_density(d);
    if (status != 0) return status;
  }
  if (d->method == TWEEDIE_METHOD_POINT_MASS) return TWEEDIE_OK;
  // A method density that is not a number is no density (the Fourier
  // inversion can end on a non-positive value); a zero one is LOG_ZERO.
  if (d->methodLogDensity != d->methodLogDensity) return TWEEDIE_DENSITY_FAILED;
  d->logDensity = std::max(d->methodLogDensity - ln(d->y) + d->devianceExponent, LOG_ZERO);
  if (d->logDensity < LN_DBL_MAX) d->density = exp_trap(d->logDensity);
  if ((d->flags & TWEEDIE_DENSITY_DERIVS) != 0 && tweedie_density_derivs(d) != 0) return TWEEDIE_DERIVS_FAILED;
  return TWEEDIE_OK;
}

// Forward differences of the CDF by p, phi and mu, each on the law with that
// parameter moved (a moved law outside the parameters' range fails).
int cdf_derivs(TweedieDist* d) {
  struct Step {
    uint32_t bit;
    int slot;
    int failure;
  };
  constexpr Step STEPS[] = {{TWEEDIE_CDF_DERIV_P, 0, TWEEDIE_CDF_DERIV_P_FAILED},
                            {TWEEDIE_CDF_DERIV_PHI, 1, TWEEDIE_CDF_DERIV_PHI_FAILED},
                            {TWEEDIE_CDF_DERIV_MU, 2, TWEEDIE_CDF_DERIV_MU_FAILED}};
  for (const Step& s : STEPS) {
    if ((d->flags & s.bit) == 0) continue;
    TweedieLaw law = tweedie_law(d);
    double* param = s.slot == 0 ? &law.power : s.slot == 1 ? &law.phi : &law.mu;
    const double h = (s.slot == 0 ? 1e-5 : 1e-8) * *param;
    *param += h;
    law = tweedie_law_at_power(law, law.power);
    TweedieTails t;
    if (!(law.power <= DBL_MAX_VALUE && finite_positive(law.phi) && finite_positive(law.mu)) ||
        tweedie_law_tails(law, d->y, &t) != 0)
      return s.failure;
    d->cdfDerivs[s.slot] = (t.cdf - d->cdf) / h;
  }
  return TWEEDIE_OK;
}

// The defaulted window and the checks of p, phi and mu, in this order.
int validate_parameters(TweedieDist* d) {
  if (d->p2Window == 0.0 || d->p2Window != d->p2Window) d->p2Window = TWEEDIE_P2_WINDOW;
  if (!(d->power >= 1.0 && d->power <= DBL_MAX_VALUE)) return TWEEDIE_BAD_POWER;
  if (!finite_positive(d->phi)) return TWEEDIE_BAD_PHI;
  if (!finite_positive(d->mu)) return TWEEDIE_BAD_MU;
  return 0;
}

}  // namespace

namespace {

int evaluate(TweedieDist* d) {
  const int invalid = validate_parameters(d);
  if (invalid != 0) return invalid;
  const double p = d->power;
  if (d->vectorMode != 0) {
    // The argument comes from the stored list, and is validated as y is.
    if (d->xArray == nullptr || d->densityArray == nullptr || d->logDensityArray == nullptr || d->index < 0 ||
        d->index >= d->count)
      return TWEEDIE_NO_VECTOR;
    d->y = d->xArray[d->index];
  }
  const double y = d->y;
  if (!(y >= 0.0 && y <= DBL_MAX_VALUE)) return TWEEDIE_BAD_Y;
  if (y > DBL_MIN_NORMAL && ln(d->phi) + (p - 2.0) * ln(y) > LN_DBL_MAX) return TWEEDIE_BAD_Y;
  if (p == 1.0) return poisson_path(d);

  tweedie_prepare(d);
  int status;
  if ((d->flags & TWEEDIE_DENSITY_PART) != 0 && (status = density_part(d)) != 0) return status;
  if ((d->flags & TWEEDIE_CDF_PART) != 0 && tweedie_cdf(d) != 0) return TWEEDIE_CDF_FAILED;
  if ((d->flags & TWEEDIE_LOWER_QUANTILE) != 0 && (status = tweedie_lower_quantile(d)) != 0) return status;
  if ((d->flags & TWEEDIE_UPPER_QUANTILE) != 0 && (status = tweedie_upper_quantile(d)) != 0) return status;
  return cdf_derivs(d);
}

}  // namespace

int tweedie_dist_eval(TweedieDist* d) {
  // A sub-evaluation spends from the budget of the evaluation it is part of.
  if (d->workLeft != nullptr) return evaluate(d);
  int64_t work = TWEEDIE_WORK_BUDGET;
  d->workLeft = &work;
  const int status = evaluate(d);
  d->workLeft = nullptr;
  return status;
}

int tweedie_vector_setup(TweedieDist* d) {
  const int status = validate_parameters(d);
  if (status != 0) return status;
  if (d->pool != nullptr) host_pool_destroy(d->pool);
  // The arrays of an earlier setup went with its pool.
  d->densityArray = nullptr;
  d->logDensityArray = nullptr;
  d->vectorMode = 0;
  d->pool = host_create_pool();
  if (d->pool == nullptr) return TWEEDIE_NO_VECTOR;
  if (d->count == 0) return 0;
  if (d->count < 0 || d->xArray == nullptr) return TWEEDIE_NO_VECTOR;
  const uint64_t bytes = static_cast<uint64_t>(d->count) * 8;
  d->densityArray = static_cast<double*>(host_pool_allocate(d->pool, bytes));
  d->logDensityArray = static_cast<double*>(host_pool_allocate(d->pool, bytes));
  if (d->densityArray == nullptr || d->logDensityArray == nullptr) {
    host_pool_destroy(d->pool);
    d->pool = nullptr;
    d->densityArray = nullptr;
    d->logDensityArray = nullptr;
    return TWEEDIE_NO_VECTOR;
  }
  d->vectorMode = 1;
  const TweedieLaw law = tweedie_law(d);
  for (int32_t i = 0; i < d->count; ++i) {
    // 0 and arguments that no evaluation accepts keep their zero-filled entries.
    const double y = d->xArray[i];
    if (!(y > 0.0 && y <= DBL_MAX_VALUE)) continue;
    // A method that fails leaves no density of this argument: the element
    // is stored as no number, which its evaluation reports as the failed
    // density an ordinary evaluation at y gives. The point starts from the
    // record's method results (what a method that writes not all of them
    // leaves there).
    TweediePoint t = tweedie_point(law, y);
    tweedie_load_results(d, &t);
    const bool failed = tweedie_method_density(&t, tweedie_route(law, y, t.phiPrime)) != 0;
    d->densityArray[i] = failed ? NO_METHOD_DENSITY : t.methodDensity;
    d->logDensityArray[i] = failed ? NO_METHOD_DENSITY : t.methodLogDensity;
  }
  return 0;
}
