// The series of Dunn and Smyth for the method density y a(y, phi) at
// 1 < p < 2, a sum of positive terms, and its expansion in phiPrime for
// narrow laws. Both work on a point of the law (law.h) and write into it.
#pragma once

#include "distributions/tweedie/law.h"

// Series for 1 < p < 2, summed outward from its largest term (for narrow laws
// its expansion in phiPrime, below): writes methodDensity, methodLogDensity,
// seriesLogSums[0] and, where it sums, seriesRange. Returns 0,
// or 1 (nothing written) for p outside (1, 2) or phiPrime not positive and finite.
int tweedie_series_low(TweediePoint* d);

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
