// Log-scale helpers: ln(1 + x), ln(e^a + e^b), ln Gamma and Stirling's
// remainder, the log multivariate gamma function, and e^x - 1.
#pragma once
#include <bit>

// A finite stand-in for ln 0 (about -2^512) where a log-scale result would be minus infinity.
constexpr double LOG_ZERO = std::bit_cast<double>(0xdff0000000000087ull);
static_assert(LOG_ZERO == -1.3407807929943e154);

// log_gamma's answer for every x <= 2.225073858507202e-308 (zero and negatives included).
constexpr double LOG_GAMMA_TOO_SMALL = -99.0;

double log_one_plus(double x);
// x - ln(1 + x) for x > -1, without cancellation near 0.
double x_minus_log_one_plus(double x);
double log_add_exp(double a, double b);
double log_gamma(double x);
// ln Gamma(x) - ((x - 0.5) ln x - x + ln sqrt(2 pi)) by the first six terms of Stirling's series.
double stirling_remainder(double x);
// ln Gamma_p(a) to *out; returns 0, or 1 with the missing value for a <= (p - 1) / 2 or p <= 0.
int log_multigamma(double a, int p, double* out);
double exp_minus_one(double x);
