// The generalized (Consul) Poisson distribution with theta >= 0 and
// 0 <= eta < 1: P(m) = theta (theta + eta m)^(m-1) e^(-theta - eta m) / m!.
// genpois_dist_eval gives the mass at x, the distribution and survival
// functions as sums of masses (outward from the mode, or inward from a tail,
// each cut off relative to its running sum), the moments, the mode and the
// lower and upper quantiles through the discrete quantile solver. Below eta =
// 2^-53 the law is Poisson with mean theta and the Poisson functions answer.
#pragma once
#include <cstdint>

#include "rng/variate_caches.h"

struct DiscreteQuantileSolver;

// Request bits of GenPoisDist.flags; within a mask the bits act alike.
constexpr uint32_t GENPOIS_PMF_MASK = 0x09;  // a non-integer x has mass 0
constexpr uint32_t GENPOIS_CDF_MASK = 0x36;  // cdf, sf, logCdf and logSf together
constexpr uint32_t GENPOIS_CDF = 0x10;       // the bit of GENPOIS_CDF_MASK the solver callbacks set
constexpr uint32_t GENPOIS_LOWER_QUANTILE = 0x40;
constexpr uint32_t GENPOIS_UPPER_QUANTILE = 0x80;

// Most terms a tail or the central sum of the distribution function adds on
// one side before it gives up (status 2): enough for standard deviations up
// to about 1e5, beyond the widest law the GENPOISSON keyword accepts without
// "?" (theta 1e5, eta 0.95: 28284).
constexpr int32_t GENPOIS_TERM_LIMIT = 1 << 20;

// The caller zero-fills the record and sets x, theta, eta, p and flags.
struct GenPoisDist {
  double x;      // the point, >= 0; the mass is taken at floor(x)
  double theta;  // >= 0
  double eta;    // in [0, 0.9999999999999999]
  double p;      // lower quantile: p; upper quantile: the upper-tail probability q
  uint32_t flags;
  double cdf;     // P(X <= x)
  double sf;      // P(X > x)
  double pmf;     // P(X = floor(x))
  double logCdf;
  double logSf;   // during the upper quantile, the solver's cell
  double logPmf;
  double mean;      // theta / (1 - eta)
  double variance;  // theta / (1 - eta)^3
  double sd;
  double lowerQuantile;  // the smallest m with P(X <= m) >= p
  double upperQuantile;  // the smallest m with P(X > m) <= q
  double mode;
};

// 0 success; 1 invalid parameters, or the Poisson limit failed; 2 a quantile
// was not found (its field unwritten) or a distribution-function sum ran out
// of terms (cdf, sf and their logs unwritten).
int genpois_dist_eval(GenPoisDist* d);

// Solver callbacks: each evaluates the distribution function of the owner's
// law at the solver's x on a copy of the record. genpois_cdf_cb gives prob =
// P(X <= x); genpois_cdf_small_p_cb gives (ln P(X <= x) + theta) / theta, the
// log distribution function mapped so that ln P(0) is 0 and ln 1 is 1;
// genpois_sf_cb writes ln P(X > x) into the solver's cell and the logit.
int genpois_cdf_cb(DiscreteQuantileSolver* s);
int genpois_cdf_small_p_cb(DiscreteQuantileSolver* s);
int genpois_sf_cb(DiscreteQuantileSolver* s);
// Sets the solver's start to the owner's mode. The quantiles store it in the
// solver's startCb slot, which the solver does not call.
int genpois_start_cb(DiscreteQuantileSolver* s);

// Sets *c up for (theta, eta).
void genpois_inversion_setup(GenPoisInversion* c, double theta, double eta);
// The lower quantile at u (what genpois_dist_eval gives for
// GENPOIS_LOWER_QUANTILE) into *out; the evaluator's status. Within 1e-9 of
// 0 or 1, or past the step limit, the evaluator answers.
int genpois_inversion_quantile(const GenPoisInversion* c, double u, double* out);
