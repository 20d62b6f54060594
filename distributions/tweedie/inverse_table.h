// A set-up of one Tweedie law's quantile function (p > 2), for draws that
// invert many uniforms of the same law. The inverse of the distribution
// function is interpolated in t = ln x, piece by piece: on each interval of t
// the increments z of the distribution function from the interval's start to
// its Chebyshev-Lobatto points come from Gauss-Legendre integrals of the
// density of ln Y, and t is the Newton interpolating polynomial through those
// points as a function of z. Each interval is accepted only when, at every
// midpoint between its nodes, the error of the interpolated quantile is
// within a fifth of the draws' tolerance, 1e-9 min(u, 1 - u, 1e-3), and when
// its integral agrees with one Gauss-Legendre rule over the whole interval.
// At every midpoint the error is estimated by the polynomial's last Newton
// term (the error of the polynomial of one degree less, which bounds it
// from above in practice); at those of the two end pieces and at the two
// inner ones whose estimates come nearest their allowance it is measured:
// the probability of the interpolated quantile, integrated anew from the
// node before, against the target.
//
// The intervals are made walking out from the mean, down and up, until the
// tails are below 1e-7. In the bulk the distribution function at the
// interval starts is the evaluator's CDF where the lower tail falls below
// 1e-3 plus the increments above it, the survival function likewise from the
// upper tail's edge down. Where both agree with the evaluator at the mean,
// uniforms below its probability are read from F, the others from 1 - F.
// Where only one does (the evaluator integrates the lower tail on one side
// of some point, the upper on the other, and the two differ by more than
// the tolerance, but by at most 1e-10), that point is found by bisection
// with the evaluator, to a piece of at most 1e-6 of the probability (or
// 1/4096 of an interval), and the uniforms of that piece are left to the
// direct inversion; a larger difference, or a start where the evaluator
// agrees with neither sum, is no set-up. In the tails every second start
// takes the evaluator's own probability (the one between two such anchors
// the far anchor's plus its interval's integral), and intervals serve only
// while the evaluator's probability moves across them by their integrals:
// the first interval from the mean out where they part ends the covered
// range. Lower probabilities are drawn on F, upper ones (from 1 - u) on the
// survival function, so that both tails keep their relative accuracy.
// Uniforms outside the covered range (the far tails) are left to the
// caller's direct inversion.
//
// The set-up calls the evaluator only through tweedie_dist_eval and spends
// fixed budgets (density evaluations, and the evaluator's own work units
// over all its evaluations), so that its cost is bounded alike on every
// machine and the table is the same, bit for bit.
#pragma once
#include <cstdint>

// Degree of the interpolating polynomial of each interval.
constexpr int32_t TWEEDIE_TABLE_ORDER = 12;
// The most intervals a table holds.
constexpr int32_t TWEEDIE_TABLE_INTERVALS = 240;

struct TweedieTableInterval {
  double t0;                            // start in ln x
  double cdf;                           // F at e^t0 (read below the centre)
  double sf;                            // 1 - F at e^t0 (read above it)
  double scale;                         // w = ln(1 + scale z), the polynomial's variable
  double nodes[TWEEDIE_TABLE_ORDER];    // w of the Newton form's nodes (the first is 0)
  double coefs[TWEEDIE_TABLE_ORDER];    // its divided differences of order 1 and up (order 0 is 0)
};

struct TweedieInverseTable {
  double power, mu, phi;  // the law
  int32_t first;          // the first interval in use
  int32_t lowLast;        // the last interval read from F
  int32_t upFirst;        // the first interval read from 1 - F (lowLast + 1, or lowLast itself)
  int32_t count;          // the end of the intervals in use; 0 without a set-up
  double lowEnd;          // uniforms below this are read from F, the others from 1 - F
  double gapEnd;          // 1 - u above this is not covered (2: no gap above lowEnd)
  double lowest;          // F at the first start: smaller uniforms are not covered
  double highest;         // 1 - F at the last end: uniforms above 1 - highest are not covered
  int64_t workSpent;      // density evaluations the set-up took
  int64_t unitsSpent;     // the evaluator's work units they took
  TweedieTableInterval intervals[TWEEDIE_TABLE_INTERVALS];
};

// Statuses of tweedie_table_build.
constexpr int TWEEDIE_TABLE_OK = 0;
constexpr int TWEEDIE_TABLE_BAD_LAW = 1;        // p <= 2, or mu or phi not positive and finite
constexpr int TWEEDIE_TABLE_EVAL_FAILED = 2;    // the evaluator failed at a start, an end or the centre
constexpr int TWEEDIE_TABLE_NOT_COVERED = 3;    // the intervals within the budget cover too little
constexpr int TWEEDIE_TABLE_INCONSISTENT = 4;   // the sums disagree with each other or with the evaluator
constexpr int TWEEDIE_TABLE_NARROW = 5;         // coefficient of variation times p below 1e-3

// Builds the set-up of TWEEDIE(p, mu, phi) into *t (any earlier contents are
// replaced); TWEEDIE_TABLE_OK, or a status above with t->count = 0.
int tweedie_table_build(TweedieInverseTable* t, double p, double mu, double phi);

// The quantile of u from the set-up: true with *x set when u lies in the
// covered range, false (x untouched) otherwise.
bool tweedie_table_quantile(const TweedieInverseTable* t, double u, double* x);
