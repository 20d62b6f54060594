// Variate generators drawing from a tool's random stream. Every uniform comes
// from the stream's cached draw, RngStream.drawUniform(RngStream.engineState);
// the order and number of draws are fixed, since they decide the sequence a
// seeded stream delivers. Set-up constants live in the stream's caches.
#pragma once
#include <cstdint>

struct RngStream;

// Every rejection loop gives up after this many attempts and answers the
// missing value. No working engine gets near it (each loop accepts about a
// quarter of its attempts or more, so 100000 rejections in a row have odds
// below 10^-12000); it keeps an engine stuck on rejected outputs, or
// parameters that defeat a loop numerically, from hanging the call.
constexpr int32_t VARIATE_ATTEMPT_LIMIT = 100000;

// Standard normal (polar method with a spare); 0 after filling RngStream.fillTarget.
double rv_normal(RngStream* s);
// Gamma of unit scale; shape > 0 is the caller's duty. The missing value when
// the shape is NaN or so large that the set-up overflows.
double rv_gamma(double shape, RngStream* s);
// Beta(a, b); the missing value for a pair no case takes (a parameter of 0
// or less, or a NaN) and for a pair whose set-up overflows. No draw then.
double rv_beta(double a, double b, RngStream* s);
// rv_beta, drawing the same uniforms, that also writes 1 - x into *rest (when
// rest is not null) computed without the cancellation of 1 - x next to 1.
double rv_beta_rest(double a, double b, RngStream* s, double* rest);

// Binomial count; the missing value (reported once per stream) when the
// probability of the most likely end underflows.
double rv_binomial(uint64_t n, double p, RngStream* s);
// Poisson count; normal approximation from a mean of 85 on. The missing
// value when that approximation's spread overflows (a mean near DBL_MAX).
double rv_poisson(double mu, RngStream* s);
// Standard Cauchy.
double rv_cauchy(RngStream* s);
// Inverse Gaussian with shape lambda and mean mu (shares the spare normal).
double rv_igauss(double lambda, double mu, RngStream* s);
// Tweedie variate for 1 < p < 2 as a compound Poisson-gamma sum; *status 0,
// or 1 with the missing value when the Poisson mean overflows or the gamma
// part fails.
double rv_tweedie_cpg(double p, double mu, double phi, RngStream* s, int* status);
// Category 1..count from a table of probabilities; count + 1 when their sum
// stays below the uniform (1 for a count of 0 or less).
double rv_table(int64_t count, const double* probabilities, RngStream* s);
// One uniform; 0 after filling RngStream.fillTarget.
double rv_uniform(RngStream* s);
