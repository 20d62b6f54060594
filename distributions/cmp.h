// Conway-Maxwell-Poisson distribution: P(k) = lambda^k / (k!)^nu / Z(lambda, nu).
// cmp_dist_eval computes the log mass, the log distribution and survival
// functions and the quantiles; cmp_normalizer obtains ln Z, the moments and the
// derivatives of Z by a closed form (nu = 0), by summing the series outward
// from its largest term with a bound on the rest, or, where the terms vary
// too slowly to be summed one by one, by their integral with Euler-Maclaurin
// corrections.
#pragma once
#include <cstdint>

#include "rng/variate_caches.h"

constexpr uint32_t CMP_LOG_PMF = 0;
constexpr uint32_t CMP_LOG_CDF_SF = 1;
constexpr uint32_t CMP_LOWER_QUANTILE = 2;
constexpr uint32_t CMP_UPPER_QUANTILE = 3;

// Most terms the tail sums of one evaluation add together (a quantile search
// sums afresh at every bisection step) before it gives up with status 1: a
// bound on the work of one call when the spread is huge. The widest spreads
// with an answer (a centre near 2^31 with nu = 1) take about 1.3e7.
constexpr uint32_t CMP_TAIL_TERM_LIMIT = 1u << 24;

struct CmpDist {
  uint32_t mode;
  double x;              // input of modes 0 and 1; the quantile search's point
  double lgammaX1;       // mode 0: log_gamma(1 + x)
  double p;              // input of the lower quantile
  double q;              // input of the upper quantile
  double lambda;
  double nu;
  double centre;         // lambda^(1/nu)
  double relTol;
  double logZ;
  double logSumLo;       // series: ln mean
  double logSumHi;       // series: ln E[X^2]
  double mean;
  double variance;
  double centreFloor;
  double dispersion;     // variance / mean
  uint32_t termCounts[3];  // series terms for Z, the mean, the second moment
  double logPmf;
  double logCdf;
  double logSf;
  double lowerQuantile;
  double upperQuantile;
  // ln |dZ/dlambda|, ln |dZ/dnu|, ln |d2Z/dlambda2|, ln |d2Z/dlambda dnu|, ln |d2Z/dnu2|
  double logMoments[5];
  double momentSigns[5];
  uint32_t momentTerms[5];
  // last log increments: the five derivatives, then Z, the mean, the second moment
  double lastChanges[8];
};

// 0 success; 1 overflow guard, diverging Z, failed normaliser, tail sums past
// CMP_TAIL_TERM_LIMIT or a quantile that was not found; 2 invalid input.
int cmp_dist_eval(CmpDist* d);
// 0 or 1; fills logZ, mean, variance, dispersion, the derivatives and diagnostics.
int cmp_normalizer(CmpDist* d);
// Quantile for direction 1 (p, lower) or -1 (q, upper); MISSING_VALUE when a
// distribution-function evaluation failed or no point of the range crossed p.
double cmp_quantile(CmpDist* d, int direction);

// Sets *c up for (lambda, nu).
void cmp_inversion_setup(CmpInversion* c, double lambda, double nu);
// The lower quantile at u (what cmp_dist_eval gives for CMP_LOWER_QUANTILE
// with relTol 1e-15) into *out; the evaluator's status. Within 1e-9 of 0 or 1,
// or past the step limit, the evaluator answers.
int cmp_inversion_quantile(const CmpInversion* c, double u, double* out);
