// Quantile search for a continuous, monotone distribution known only through
// callbacks: a start callback proposes a start point and bracket factors, an
// evaluate callback leaves the distribution's value at x in *cell. Targets on
// the probability, log-probability and log-upper-tail scales are all compared
// as the logit of the lower-tail probability, which grows with x.
#pragma once
#include <cstdint>

// Missing target or a start below the smallest admissible one; shared with the
// discrete quantile solver.
constexpr int32_t QUANTILE_BAD_INPUT = 12345677;

constexpr uint32_t QS_PROB = 0;       // cell holds P(X <= x)
constexpr uint32_t QS_LOG_PROB = 1;   // cell holds ln P(X <= x)
constexpr uint32_t QS_LOG_UPPER = 2;  // cell holds ln P(X > x)

constexpr uint32_t QS_LINEAR = 1;     // secant steps linear in x
constexpr uint32_t QS_GEOMETRIC = 2;  // secant steps linear in ln x

// The smallest relative tolerance of the searches, 2^-26.5.
constexpr double QS_REL_TOL_FLOOR = 1.053671212772351e-8;

// The caller zero-fills the record, then sets the inputs. The Lo and Hi ends
// are named by their values: under QS_LOG_UPPER xLo lies right of xHi.
struct QuantileSearch {
  uint32_t targetScale;
  uint32_t interpolation;
  int32_t code;           // 0 found, 1 no bracket or no answer, QUANTILE_BAD_INPUT
  uint32_t bracketGiven;  // xLo, xHi given; the target is taken from value
  double relTol;          // raised to QS_REL_TOL_FLOOR and written back
  double absTol;
  double* cell;  // target on entry, then the value at x on the target's scale
  double value;  // the cell after each evaluation, clamped
  double valueLo;
  double valueHi;
  double scaled;  // value at x on the logit scale
  double scaledLo;
  double scaledHi;
  double scaledTarget;
  double target;
  double grow;
  double shrink;
  double xLo;
  double x;  // point to evaluate; the answer on success
  double xHi;
  double start;
  double minX;
  void* user;
  uint8_t converged;
  int (*startCb)(QuantileSearch*);
  int (*evaluateCb)(QuantileSearch*);
  uint8_t safeguard;  // compare each secant step with the bracket midpoint
};

// 0 with the answer in x, 1 on failure (code says why where it is written).
int quantile_search(QuantileSearch* s);
