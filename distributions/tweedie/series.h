// The closed-form sums of the Tweedie distribution: the unit deviance with its
// derivatives, and the two series for the method density y a(y, phi) (for
// 1 < p < 2 a sum of positive terms, for p > 2 an alternating one). All work
// on a prepared TweedieDist and write their results into it.
#pragma once

#include "distributions/tweedie/record.h"

// Unit deviance d = 2 (y R + S), with R = (y^(1-p) - mu^(1-p)) / (1 - p) and
// S = (mu^(2-p) - y^(2-p)) / (2 - p); writes deviance[0], devianceExponent,
// devianceFactor, and for the flags 0x8, 0x4, 0x2 the derivatives by p, mu, phi.
// Returns 0, or 1 (nothing written) unless y and mu are positive, p >= 1 and
// phi > 0, all finite.
int tweedie_deviance(TweedieDist* d);

// Series for 1 < p < 2, summed outward from its largest term (for narrow laws
// its expansion in phiPrime, below): writes methodDensity, methodLogDensity,
// seriesLogSums[0] and, where it sums, seriesRange. Returns 0,
// or 1 (nothing written) for p outside (1, 2) or phiPrime not positive and finite.
int tweedie_series_low(TweedieDist* d);

// The terms of that series scaled by exp(1/((1-p)(2-p) phiPrime)), so that
// they sum to the method density: shape s = (2 - p)/(p - 1) of the gamma
// summands, mean count u = 1/((2 - p) phiPrime), and ln sqrt(s) - ln(2 pi).
struct TweedieSeriesLowTerms {
  double shape, count, constant;
};
TweedieSeriesLowTerms tweedie_series_low_terms(double p, double phiPrime);
// The log of scaled term j (j >= 1), to rounding whatever the size of u.
double tweedie_series_low_log_term(const TweedieSeriesLowTerms& t, double j);

// For phiPrime f up to 0.03 and 1 < p <= 2.2: ln(y a) from its expansion
// in f to the sixth order (good to 1e-13 there), with its derivatives by
// ln f and by p. False, with nothing written, elsewhere.
bool tweedie_small_dispersion_log_density(double p, double f, double* l, double* byLogF, double* byP);

// Whether tweedie_series_low takes that expansion: where it serves and the
// mean count 1 / ((2 - p) phiPrime) exceeds 1e4.
bool tweedie_series_low_expands(double p, double phiPrime);

// Signed log of term j of the series for p > 2 (the status is always 0), and the log of a bound of it.
using TweedieTermFn = int (*)(TweedieDist* d, double j, double* logAbs, int* sign);
using TweedieBoundFn = double (*)(TweedieDist* d, double j);
int tweedie_series_term_cb(TweedieDist* d, double j, double* logAbs, int* sign);
double tweedie_series_bound_cb(TweedieDist* d, double j);

// Alternating series for p > 2 from term max(j0, 1) up and then down, at most
// 5000 terms either way, as a signed log sum. Returns 0, or 1 when a term
// cancels the running sum to within the double precision or the terms are
// still above the cut-off at the limit.
int tweedie_series_high(TweedieDist* d, TweedieTermFn term, TweedieBoundFn bound, int j0, double* logSum,
                        int* sign);

// The log method density ln(y a) for p > 2 from ln phiPrime itself, for
// arguments whose phiPrime is beyond the double range (ln phiPrime above
// ln DBL_MAX, at large p just above the bulk): the alternating series, whose
// first term is then the largest and whose terms fall like
// phiPrime^(-j/(p-1)). Returns 0, or 1 when the terms cancel or cannot fall
// below the cut-off within the series' term limit.
int tweedie_series_high_log_density(TweedieDist* d, double logPhiPrime, double* l);
