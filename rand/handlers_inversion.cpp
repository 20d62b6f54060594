// RAND handlers of the distributions drawn by inversion: one uniform
// probability, then the lower quantile at it from the distribution's own
// evaluator. Every check is silent and no message is issued; an evaluator
// that fails gives the missing value without a flagged argument.
#include "distributions/cmp.h"
#include "distributions/genpois.h"
#include "rand/handlers_common.h"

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
  CmpDist d{};
  d.mode = CMP_LOWER_QUANTILE;
  d.lambda = lambda;
  d.nu = nu;
  d.p = draw_uniform(stream);
  d.relTol = 1e-15;
  const int status = cmp_dist_eval(&d);
  return deliver_quantile(status, d.lowerQuantile, result);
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
  GenPoisDist d{};
  d.theta = theta;
  d.eta = eta;
  d.p = draw_uniform(stream);
  d.flags = GENPOIS_LOWER_QUANTILE;
  const int status = genpois_dist_eval(&d);
  return deliver_quantile(status, d.lowerQuantile, result);
}
