// The Newton refinement of the Tweedie quantiles: a safeguarded Newton
// iteration on the logit of the distribution function in ln x, with the
// density as its derivative. The first trial point is a full evaluation of
// the distribution function of the record's law; each later one moves both tails by the integral of the
// density from the point before (a new full evaluation where the shrinking
// tail would lose its digits). Beyond the evaluator's range (p > 2) the upper
// tail is integrated from the point itself.
#pragma once
#include <cstdint>

#include "distributions/tweedie/record.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"

// The quantiles' probability tolerance: an answer x of the target P is
// verified when |F(x) - P| <= TWEEDIE_PROB_TOL min(P, 1 - P, TWEEDIE_PROB_TOL_CAP)
// on the smaller tail; the inversion and a call site's set-up hold to it alike.
inline constexpr double TWEEDIE_PROB_TOL = 1e-9;
inline constexpr double TWEEDIE_PROB_TOL_CAP = 1e-3;

namespace tweedie_quantile {

// A probability to invert: P of the lower quantile or Q of the upper one, on
// its own tail and as the logit of the lower-tail probability (which grows
// with x for both).
struct QuantileTarget {
  bool upper;
  double prob;
  double logit;
};

inline QuantileTarget target_of(double prob, bool upper) {
  const double own = ln(prob), other = log_one_plus(-prob);
  return {upper, prob, upper ? other - own : own - other};
}

// One evaluated trial point: both tails, the logit L = ln F - ln(1 - F),
// and ln of its slope in ln x, x f / (F (1 - F)) (the density standing in
// for the derivative of the distribution function).
struct TrialPoint {
  double x;
  double cdf, sf;
  double logit;
  double logSlope;
  double logDensity;  // ln(x f(x)), the density of ln Y
  // The tails' absolute error in units of their tolerance: the integrated
  // tail of the point's full evaluation plus the increments carried since.
  double errorScale;
};

// A bracket this narrow (relative) pins the quantile.
inline constexpr double REFINE_BRACKET_TOL = 1e-10;

// The distribution function and density of the record's law at x; false
// when the evaluation fails or gives no number.
bool evaluate_point(TweedieDist* d, double x, TrialPoint* t);

// Whether t is the quantile of g (see QUANTILE_REL_TOL and PROB_TOL).
bool verified(const TrialPoint& t, const QuantileTarget& g);

// The quantile of g by refinement from the start x: 0 with the quantile in
// *out, 1 a failed start or evaluation, 2 no verified quantile.
int refine_from(TweedieDist* d, double x, const QuantileTarget& g, double* out);

}  // namespace tweedie_quantile
