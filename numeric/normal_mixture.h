// A finite mixture of normal distributions: log lower tail, log upper tail and
// log density at a point, and the quantile from a lower or an upper tail
// probability. normal_mixture_prepare normalises the weights once (and sorts
// the components by mean for a quantile) and dispatches to the evaluation or
// the quantile. ln 0 is -2^53 here.
#pragma once
#include <cstdint>

constexpr uint32_t MIX_LOWER_QUANTILE = 2;  // quantile from p
constexpr uint32_t MIX_UPPER_QUANTILE = 4;  // quantile from q
constexpr int32_t MIX_SEARCH_LOWER_TAIL = 1;
constexpr int32_t MIX_SEARCH_CENTRAL = 2;
constexpr int32_t MIX_SEARCH_UPPER_TAIL = 3;
constexpr double MIX_LOG_ZERO = -9007199254740992.0;

// The caller owns the record and the three component arrays; preparation
// rewrites the arrays in place.
struct NormalMixtureDist {
  uint32_t prepared;   // bit 0 once the weights are normalised; the caller starts with 0
  uint32_t operation;  // MIX_LOWER_QUANTILE, MIX_UPPER_QUANTILE, or neither: evaluation at x
  int32_t searchMode;  // written by the quantile: MIX_SEARCH_...
  double x;            // evaluation point; the quantile on return
  double target;       // the log target of the current search mode
  double p;            // lower-tail probability
  double q;            // upper-tail probability
  int32_t count;       // components, at least 1
  double* weights;     // non-negative, normalised to sum 1 by preparation
  double* means;
  double* sds;         // non-negative
  double logCdf;       // ln P(X <= x)
  double logSdf;       // ln P(X > x)
  double logPdf;       // ln density at x
};

// 0, the status of the dispatched operation, or an input code: count + i for a
// negative weight at i, 2 count + i for a negative standard deviation at i,
// 10 count when no weight is positive.
int normal_mixture_prepare(NormalMixtureDist* m);
// 0, or 1 when a Mills ratio fails (the three results are then the missing value).
int normal_mixture_eval(NormalMixtureDist* m);
// 0 with the quantile in x; 1 for another operation, a failed evaluation or no
// convergence; 1000 when searchMode holds an unexpected value.
int normal_mixture_quantile(NormalMixtureDist* m);
