// The Tweedie distribution and survival functions at y for p != 1 (the
// evaluator's Poisson path takes p = 1): the point mass at 0, the gamma law
// at p = 2, the compound Poisson-gamma sums below 2, and above 2 the
// integrals of the density of ln Y over a tail (Kanter's double integral,
// the Fourier form of the distribution function and the trapezoid integrals
// of the density stand behind them). They run on a law at y
// (tweedie_law_tails) with their scratch of their own; tweedie_cdf is the
// same on a record.
#pragma once

#include "distributions/tweedie/law.h"
#include "distributions/tweedie/record.h"

// Both tails of a law at y and its log density there.
struct TweedieTails {
  double cdf, logCdf;
  double sf, logSf;
  double logDensity;  // ln f(y), LOG_ZERO for a zero density
};

// The CDF, SF and their logs and the log density of the law at y, as
// tweedie_dist_eval gives them for a record of the law at y that asks for
// the CDF: the same checks of y, routes and bits. 0, or that evaluation's
// status (TWEEDIE_BAD_Y, TWEEDIE_DENSITY_FAILED, TWEEDIE_CDF_FAILED of
// driver.h); p = 1 is TWEEDIE_DENSITY_FAILED (the driver alone evaluates its
// scaled Poisson law). *out is written on success only.
int tweedie_law_tails(const TweedieLaw& law, double y, TweedieTails* out);

// CDF, log CDF, SF and log SF at the record's y; expects the density part of
// tweedie_dist_eval to have run on the same arguments. 0 or TWEEDIE_CDF_FAILED.
// The integrator of the last trapezoid integral stays in the record's
// integral, and the Fourier form's scratch in its Fourier fields.
int tweedie_cdf(TweedieDist* d);

// The integrand of the distribution function's trapezoid integrals (user is
// the TweedieDist): the density, log-scaled by the exponent of the record's
// integral.
int tweedie_cdf_integrand_cb(double x, TweedieDist* d, double* value);
