// The standard normal distribution and the error functions in double
// precision: Phi, erf, erfc, the log tails with the log density, the Mills
// ratio, the quantile, the probability of an interval, and the distribution
// function of the inverse Gaussian distribution with mean 1. Pure functions.
#pragma once

// Phi(x).
double normal_cdf(double x);
double error_function(double x);
double error_function_complement(double x);

// ln Phi(x), ln(1 - Phi(x)) and ln phi(x); 0, or 1 when the Mills ratio of
// |x| >= 5 fails (the outputs are then incomplete).
int normal_log_tails(double x, double* logLower, double* logUpper, double* logDensity);

// R(x) = (1 - Phi(x)) / phi(x) into *out; 0, or 1 when the continued fraction
// (x >= 5) has not converged in 101 convergents (*out holds the last one).
int mills_ratio(double x, double* out);

// Phi^-1(p) for p in [0, 1], monotone; p = 0 gives -38.48540833556734 and p = 1
// gives 8.292361075813595, the quantiles of 2^-1075 and 1 - 2^-54.
double normal_quantile(double p);

// Phi(a) - Phi(b), where h is a - b as the caller has it (used when a and b are close).
double normal_interval_probability(double a, double b, double h);

// Distribution function of the inverse Gaussian distribution with mean 1 and shape lambda.
double inverse_gaussian_cdf(double x, double lambda);
