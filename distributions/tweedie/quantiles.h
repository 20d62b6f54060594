// Lower and upper quantiles of the Tweedie distribution for p != 1 (p = 1 is
// the scaled Poisson law of the evaluator). p = 2 is a gamma quantile;
// otherwise a safeguarded Newton iteration on the logit of the distribution
// function in ln x (the density as its derivative) starts from a closed-form
// estimate: the saddlepoint approximation for p > 2, Poisson and gamma
// quantiles below. Its first trial point is a full distribution-function
// evaluation of the record's law; each later one moves both tails by the
// integral of the density from the point before (a new full evaluation
// where the shrinking tail would lose its digits). Above p = 2 a law too
// narrow for its distribution function to be resolved in doubles has its
// Cornish-Fisher quantile. An iteration that does not settle leaves no
// quantile (status 15-18). Every quantile returned is verified against the
// distribution function at it. Small p with large phi goes through the Poisson count and
// a conditional gamma quantile, with an exact bisection behind it.
#pragma once

#include "distributions/quantile_search.h"
#include "distributions/tweedie/record.h"

// The probability is the record's density field (for the upper quantile the
// upper-tail probability); logDensity becomes the search's target cell.
// 0, or the evaluator's statuses 10, 15, 16 (lower) and 11, 17, 18 (upper):
// 10 and 11 (a failed start or evaluation) leave the missing value in the
// quantile; 15-18 (no verified quantile) leave it as it was.
int tweedie_lower_quantile(TweedieDist* d);
int tweedie_upper_quantile(TweedieDist* d);

// Lower quantile for p < 1.1 and phi > 50 sqrt(p - 1): 0, 10, 15 or 16.
int tweedie_quantile_large_phi(TweedieDist* d);

// Brackets the search's target from its start by the factors grow and
// shrink, at most 100 evaluations, with a convergence test at relTol: 0
// bracketed (or converged, with converged set and the answer in x), 1 a
// missing target or a failed evaluation, 2 a start below minX, 3 no bracket.
int tweedie_bracket(QuantileSearch* s);

// Quantile-search callbacks; the search's user is the TweedieDist. The start
// callbacks set start, grow and shrink; the evaluate callbacks leave the log
// CDF or log SF at x in the cell.
int tweedie_lower_start_cb(QuantileSearch* s);
int tweedie_upper_start_cb(QuantileSearch* s);
int tweedie_logcdf_cb(QuantileSearch* s);
int tweedie_logsf_cb(QuantileSearch* s);
