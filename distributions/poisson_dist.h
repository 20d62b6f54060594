// The Poisson distribution with mean lambda on the log scale: log distribution
// and survival functions and log mass at a count k, the lower and upper
// quantiles, and the slope of the log distribution function in lambda. Counts
// 0, 1 and 2 have closed forms; larger counts use P(X <= k) = Q(k + 1, lambda),
// the upper tail of the gamma distribution of shape k + 1 at lambda. The
// quantiles are the exact counts the tails decide, compared on the log scale
// on the side of the smaller probability; the two callbacks below evaluate the
// law for the discrete quantile solver.
#pragma once
#include <cstdint>

struct DiscreteQuantileSolver;

// Operation codes of PoissonDist.operation (one per call, not combined).
constexpr uint32_t POISSON_LOG_CDF_SF = 1;       // logCdf, logSdf at k
constexpr uint32_t POISSON_LOG_PMF = 2;          // logPmf at k
constexpr uint32_t POISSON_LOWER_QUANTILE = 4;   // smallest k with P(X <= k) >= p, into k
constexpr uint32_t POISSON_UPPER_QUANTILE = 8;   // smallest k with P(X > k) <= q, into upperQuantile
constexpr uint32_t POISSON_LOG_CDF_SLOPE = 16;   // logPmf, logCdf, logSdf and d ln P(X <= k) / d lambda

// The caller zero-fills the record and sets the operation and its inputs.
struct PoissonDist {
  uint32_t operation;
  double p;            // lower-tail probability (lower quantile)
  double logCdf;       // ln P(X <= k)
  double logSdf;       // ln P(X > k); the upper quantile's solver cell, first ln q
  double logPmf;       // ln P(X = k)
  double relTol;       // tolerance handed to the gamma functions
  int32_t k;           // count; the lower quantile's result; overwritten by the callbacks
  int32_t upperQuantile;  // result of the upper quantile
  double quantile;     // the lower quantile before it is made an integer
  double lambda;       // mean, positive
  double logitP;       // ln(p / (1 - p)), from the lower quantile
  double pCopy;        // p, from the lower quantile
  double q;            // upper-tail probability (upper quantile)
  double logCdfSlope;  // d ln P(X <= k) / d lambda = -P(X = k) / P(X <= k)
};

// 0 on success, 1 on failure, or the nonzero status of a failing gamma function.
int poisson_dist_eval(PoissonDist* d);

// probCb of the lower and the upper quantile: the tail step at trunc(x) of the
// PoissonDist in the solver's owner; prob = P(X <= k) or P(X > k), logit = the
// log-odds of P(X <= k). 0, or 1 when the tail step fails.
int poisson_cdf_cb(DiscreteQuantileSolver* s);
int poisson_sf_cb(DiscreteQuantileSolver* s);
