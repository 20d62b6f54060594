// The Tweedie evaluator: validation, the scaled Poisson law of p = 1, the
// density composed from a density method and the deviance factor, the
// distribution and survival functions, the quantiles, the derivatives of the
// distribution function, and the vector mode (method densities stored for a
// list of arguments, so that only the deviance factor is recomputed per mu).
#pragma once
#include <cmath>
#include <cstdint>

#include "distributions/tweedie/distribution_function.h"
#include "distributions/tweedie/record.h"
#include "numeric/power.h"

// Statuses of tweedie_dist_eval. Outputs computed before a failure stay in
// the record.
constexpr int TWEEDIE_OK = 0;
constexpr int TWEEDIE_DENSITY_FAILED = 1;       // a density method or the deviance failed
constexpr int TWEEDIE_DERIVS_FAILED = 2;        // density derivatives failed, or asked with p = 1
constexpr int TWEEDIE_BAD_POWER = 3;            // p < 1 or not finite
constexpr int TWEEDIE_BAD_PHI = 4;              // phi <= 0 or not finite
constexpr int TWEEDIE_BAD_MU = 5;               // mu <= 0 or not finite
constexpr int TWEEDIE_NO_VECTOR = 7;            // vector mode: no pool, no array, or index outside it
constexpr int TWEEDIE_CDF_FAILED = 8;           // the distribution function (or p = 1 Poisson) failed
constexpr int TWEEDIE_LOWER_FAILED = 10;        // lower quantile: bad probability or a failed search
constexpr int TWEEDIE_UPPER_FAILED = 11;        // upper quantile: the same
constexpr int TWEEDIE_CDF_DERIV_P_FAILED = 12;  // the evaluations of the CDF derivatives by p,
constexpr int TWEEDIE_CDF_DERIV_PHI_FAILED = 13;  // by phi
constexpr int TWEEDIE_CDF_DERIV_MU_FAILED = 14;   // and by mu
constexpr int TWEEDIE_LOWER_REJECTED = 15;      // lower quantile failed its final check
constexpr int TWEEDIE_LOWER_REJECTED_NEAR2 = 16;  // ... with |p - 2| < 0.1
constexpr int TWEEDIE_UPPER_REJECTED = 17;      // upper quantile failed its check
constexpr int TWEEDIE_UPPER_REJECTED_NEAR2 = 18;  // ... with |p - 2| < 0.1
constexpr int TWEEDIE_BAD_Y = 19;               // y negative or not finite, or phi / y^(2-p) beyond the double range

// The work one evaluation may spend, about half a second on a current processor.
// Every integral and series has its own bound, but a quantile search can
// make hundreds of trial points, each an integral of up to millions of
// points (each a density for the tail integrals): without a bound on the
// whole, one call could run for minutes. Beyond it the integrands fail, so
// the evaluation fails with its usual status.
constexpr int64_t TWEEDIE_WORK_BUDGET = int64_t{1} << 22;

// Evaluates what the flags of the record ask for; 0 or a status above.
int tweedie_dist_eval(TweedieDist* d);

// Fills densityArray and logDensityArray with the method densities at
// xArray[0 .. count - 1] from a new "WORKPOOL" pool (the previous one is
// destroyed) and sets vectorMode; 0, or TWEEDIE_NO_VECTOR. An argument whose
// density method fails is stored as no number, so that its evaluation fails
// with TWEEDIE_DENSITY_FAILED as an ordinary evaluation at it does.
int tweedie_vector_setup(TweedieDist* d);

// The coefficient of variation sqrt(phi) mu^(p/2 - 1) of the law; +infinity
// where it lies beyond the double range (where pow_trap gives the missing
// value for an exponent that is not whole, at large p and mu).
inline double tweedie_cv(double p, double mu, double phi) {
  const double m = pow_trap(mu, p / 2.0 - 1.0);
  return m == m ? std::sqrt(phi) * m : INFINITY;
}
