// The Tweedie distribution and survival functions at the record's y for
// p != 1 (the evaluator's Poisson path takes p = 1): the point mass at 0, the
// gamma law at p = 2, the compound Poisson-gamma sums below 2, and above 2
// the integrals of the density of ln Y over a tail (Kanter's double integral,
// the Fourier form of the distribution function and the trapezoid integrals
// of the density stand behind them).
#pragma once

#include "distributions/tweedie/record.h"

// CDF, log CDF, SF and log SF at the record's y; expects the density part of
// tweedie_dist_eval to have run on the same arguments. 0 or TWEEDIE_CDF_FAILED.
// y, mu and phi are rescaled to unit variance for the time of the call and
// restored.
int tweedie_cdf(TweedieDist* d);

// The integrand of the distribution function's trapezoid integrals (user is
// the TweedieDist): the density, log-scaled by the exponent of the record's
// integral.
int tweedie_cdf_integrand_cb(double x, TweedieDist* d, double* value);
