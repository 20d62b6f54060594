// The alternating series of Dunn and Smyth for the method density
// y a(y, phi) at p > 2, with the module's own terms or a caller's, and
// its form for a phiPrime beyond the double range.
#pragma once

#include "distributions/tweedie/law.h"

using TweedieTermFn = int (*)(TweediePoint* d, double j, double* logAbs, int* sign);
using TweedieBoundFn = double (*)(TweediePoint* d, double j);
int tweedie_series_term_cb(TweediePoint* d, double j, double* logAbs, int* sign);
double tweedie_series_bound_cb(TweediePoint* d, double j);

// Alternating series for p > 2 from term max(j0, 1) up and then down, at most
// 5000 terms either way, as a signed log sum. Returns 0, or 1 when a term
// cancels the running sum to within the double precision or the terms are
// still above the cut-off at the limit.
int tweedie_series_high(TweediePoint* d, TweedieTermFn term, TweedieBoundFn bound, int j0, double* logSum,
                        int* sign);

// The log method density ln(y a) for p > 2 from ln phiPrime itself, for
// arguments whose phiPrime is beyond the double range (ln phiPrime above
// ln DBL_MAX, at large p just above the bulk): the alternating series, whose
// first term is then the largest and whose terms fall like
// phiPrime^(-j/(p-1)). Returns 0, or 1 when the terms cancel or cannot fall
// below the cut-off within the series' term limit.
int tweedie_series_high_log_density(TweediePoint* d, double logPhiPrime, double* l);
