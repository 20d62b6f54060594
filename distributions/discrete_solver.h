// Quantile solver for a discrete distribution known only through a callback
// that evaluates it at one integer point. It brackets the target by growing or
// shrinking a start point, narrows the bracket by bisection or by secant steps
// on the logit scale (optionally after a change of variable of position and
// probability), and settles on the exact integer by unit steps. Every point it
// hands to the callback lies in [lowerLimit, upperLimit].
#pragma once
#include <cstdint>

#include "distributions/quantile_search.h"

constexpr uint32_t DQ_TARGET_PROB = 0;       // target in prob; prob after each evaluation
constexpr uint32_t DQ_TARGET_LOG_UPPER = 1;  // target and values in *probCell as ln P(X > x)
constexpr uint32_t DQ_TARGET_LOG_LOWER = 2;  // the same as ln P(X <= x)

constexpr uint32_t DQ_BISECTION = 1;
constexpr uint32_t DQ_SECANT = 2;

constexpr int32_t QUANTILE_ABOVE_LIMIT = 12345679;

// The logit that stands for an infinite one.
constexpr double LOGIT_BIG = 1.3407807929943e154;

struct DiscreteQuantileSolver;
using DqCallback = int (*)(DiscreteQuantileSolver*);
using DqTransform = double (*)(double, DiscreteQuantileSolver*);

// The caller zero-fills the record and sets the fields it needs; the record is
// not reused between solves.
struct DiscreteQuantileSolver {
  uint32_t targetMode;
  uint32_t method;
  int32_t code;  // 0 converged, 1 an iteration limit was reached, QUANTILE_BAD_INPUT
  uint32_t haveBracket;
  double relTol;
  double* probCell;
  double prob;
  double probLo;
  double probHi;
  double logit;
  double logitLo;
  double logitHi;
  double logitTarget;
  double target;
  double grow;
  double shrink;
  double result;  // the last chosen point, within the limits, before truncation
  double x;       // the integer point handed to the callback
  double xLo;
  double xHi;
  double start;
  double upperLimit;
  double lowerLimit;
  void* owner;
  DqCallback startCb;  // kept for the caller; the solver never calls it
  DqCallback probCb;
  int32_t clampState;  // 0 none, 1 upper, 2 lower clamp of prob at the last evaluation
  uint8_t useTransforms;
  uint8_t logitSupplied;
  uint8_t transformed;
  DqTransform positionTransform;
  DqTransform positionInverse;
  DqTransform probTransform;
  uint8_t polish;
};

// 0 success, 1 failure (a missing target leaves code = QUANTILE_BAD_INPUT),
// QUANTILE_ABOVE_LIMIT for a start above upperLimit (result = upperLimit).
// The transformed flag selects the transformed path; clear, the direct path
// evaluates at truncated points and compares probabilities only. Where the
// answer lies depends on the exit: xHi after a bisection, x and xHi after
// either secant of the transformed path (settled exactly: the smallest point
// whose probability, or logit, reaches the target), trunc(result) and the next
// integer (xLo, xHi) after the direct secant.
int dq_solve(DiscreteQuantileSolver* s);

double dq_logit(double p, DiscreteQuantileSolver* s);
// A complementary log-log map of the admissible range onto the real line, and its inverse.
double dq_loglog(double x, DiscreteQuantileSolver* s);
double dq_loglog_inverse(double y, DiscreteQuantileSolver* s);

// The lower quantile of u found by summing masses outward from a count c whose
// distribution and survival functions are known (cdfAt = P(X <= c), sfAt =
// P(X > c)): downward, F(k - 1) = F(k) - P(k) until it falls below u, or
// upward, S(k + 1) = S(k) - P(k + 1) until P(X <= k) = 1 - S(k) reaches u, at
// most stepLimit steps. True with the count in *out when the walk ends on it;
// false when the limit comes first.
template <class Mass>
bool dq_walk_from(double c, double cdfAt, double sfAt, double stepLimit, double u, const Mass& mass, double* out) {
  double k = c;
  if (u <= cdfAt) {
    double F = cdfAt;
    for (double n = 0.0; n < stepLimit; n += 1.0) {
      if (k == 0.0) {
        *out = 0.0;
        return true;
      }
      F -= mass(k);
      if (F < u) {
        *out = k;
        return true;
      }
      k -= 1.0;
    }
    return false;
  }
  double S = sfAt;
  const double v = 1.0 - u;
  for (double n = 0.0; n < stepLimit; n += 1.0) {
    k += 1.0;
    S -= mass(k);
    if (S <= v) {
      *out = k;
      return true;
    }
  }
  return false;
}
