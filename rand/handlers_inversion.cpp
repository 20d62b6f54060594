// RAND handlers of the distributions drawn by inversion: one uniform
// probability, then the lower quantile at it from the distribution's own
// evaluator (CONMAXPOI and GENPOISSON through the set-up the stream keeps for
// their last parameters). Every check is silent and no message is issued; an evaluator
// that fails gives the missing value without a flagged argument.
#include <cfloat>
#include <cmath>

#include "distributions/cmp.h"
#include "distributions/genpois.h"
#include "distributions/tweedie/driver.h"
#include "rand/handlers_common.h"
#include "rand/variates.h"

// The quantile an evaluator found (status 0), or the missing value.
static uint32_t deliver_quantile(int status, double quantile, double* result) {
  if (status != 0) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  return deliver(result, quantile);
}

// Conway-Maxwell-Poisson (lambda, nu); zero values pass to the evaluator.
RAND_HANDLER(rand_conmaxpoi) {
  (void)argCount;
  (void)keywordIndex;
  double lambda, nu;
  READ_PARAM(2, lambda);
  if (lambda < 0) return param_reject(call, 2, result);
  READ_PARAM(3, nu);
  if (nu < 0) return param_reject(call, 3, result);
  // The stream keeps the inversion's set-up for the last parameters.
  CmpInversion* inv = &stream->cmpInversion;
  if (!inv->ready || !(inv->lambda == lambda) || !(inv->nu == nu)) cmp_inversion_setup(inv, lambda, nu);
  double x = 0.0;
  const int status = cmp_inversion_quantile(inv, draw_uniform(stream), &x);
  return deliver_quantile(status, x, result);
}

// Generalized Poisson (theta, eta). The keyword ending in "?" lifts the upper
// bounds of both parameters; the lower ones stay.
RAND_HANDLER(rand_genpoisson) {
  (void)argCount;
  (void)keywordIndex;
  const bool lenient = call_lenient(call);
  double theta, eta;
  READ_PARAM(2, theta);
  if (theta <= 0 || (!lenient && theta > tolerant_high(1e5))) return param_reject(call, 2, result);
  READ_PARAM(3, eta);
  if (eta < 0 || (!lenient && eta > tolerant_high(0.95))) return param_reject(call, 3, result);
  GenPoisInversion* inv = &stream->genpoisInversion;
  if (!inv->ready || !(inv->theta == theta) || !(inv->eta == eta)) genpois_inversion_setup(inv, theta, eta);
  double x = 0.0;
  const int status = genpois_inversion_quantile(inv, draw_uniform(stream), &x);
  return deliver_quantile(status, x, result);
}

// A failed draw or evaluation: the missing value, no flag, no message.
static uint32_t failed(double* result) {
  *result = MISSING_VALUE;
  return RC_INVALID_ARGUMENT;
}

// A finite result is a variate; infinities and NaN (from parameters at the
// ends of the double range) end the call as invalid.
static uint32_t deliver_finite(double* result, double value) {
  if (!(std::fabs(value) <= DBL_MAX)) return failed(result);
  *result = value;
  return RC_OK;
}

// TWEEDIE(p, mu = 1, phi = 1): powers 1, 2 and 3 and the band 1 < p <= 1.99
// come from the Poisson, gamma, inverse Gaussian and compound Poisson-gamma
// generators; every other power is the lower quantile of a uniform.
RAND_HANDLER(rand_tweedie) {
  (void)keywordIndex;
  double p = 0.0, mu = 1.0, phi = 1.0;
  READ_PARAM(2, p);
  if (argCount >= 3) {
    READ_PARAM(3, mu);
    if (mu == 0.0) {
      *result = 0.0;
      return RC_OK;
    }
  }
  if (argCount >= 4) {
    READ_PARAM(4, phi);
    if (phi == 0.0) {
      // The point mass at mu; an infinite mu is no value to give.
      if (!(std::fabs(mu) <= DBL_MAX)) return param_reject(call, 3, result);
      *result = mu;
      return RC_OK;
    }
  }
  const bool generator = p == 1.0 || p == 2.0 || p == 3.0 || (p > 1.0 && p <= 1.99);
  if (p > 1.99 && p < 2.0) return param_reject(call, 2, result);
  if (generator) {
    // The generators take only a positive, finite mean and dispersion (the
    // evaluator checks its own).
    if (!(mu > 0.0 && mu <= DBL_MAX)) return param_reject(call, 3, result);
    if (!(phi > 0.0 && phi <= DBL_MAX)) return param_reject(call, 4, result);
  }
  if (p == 1.0) {
    // A Poisson mean beyond the double range has no count (its normal draw
    // would be inf - inf, which counts as 0).
    const double mean = mu / phi;
    if (!(mean <= DBL_MAX)) return failed(result);
    return deliver_finite(result, phi * rv_poisson(mean, stream));
  }
  if (p == 2.0) return deliver_finite(result, phi * mu * rv_gamma(1.0 / phi, stream));
  if (p == 3.0) return deliver_finite(result, rv_igauss(1.0 / phi, mu, stream));
  if (generator) {
    int status = 0;
    const double x = rv_tweedie_cpg(p, mu, phi, stream, &status);
    return status != 0 ? failed(result) : deliver_finite(result, x);
  }
  const double u = draw_uniform(stream);
  // Above 2 the site keeps a repeating law's quantile set-up.
  double x = 0.0;
  const int status = p > 2.0 ? tweedie_site_quantile(&call->callSiteCache->tweedie, call->tool, p, mu, phi, u, &x)
                             : tweedie_direct_quantile(p, mu, phi, u, &x);
  return deliver_quantile(status, x, result);
}
