// The band around p = 2: the method density evaluated at p itself, where
// the series below 2 needs ever more terms and Kanter's integral loses
// digits as p nears 2, by a polynomial in p through Chebyshev points.
#pragma once

#include "distributions/tweedie/law.h"

// The log method density ln(y a) at power p and phiPrime f evaluated at p
// itself, as the band across p = 2 takes it: the small-dispersion expansion
// where it serves, the gamma law at p = 2, otherwise the series below 2, the
// alternating series or Kanter's integral above (within 1e-3 of 2 the
// polynomial in p through their values at Chebyshev points, above 2 and for
// phiPrime up to 1 of [2, 2.002] only). The law only
// lends its accuracy and work budget. Returns 0, or 1 when a series or
// integral fails.
int tweedie_window_log_density(const TweedieLaw* d, double p, double f, double* l);

// The method log density at p and phiPrime f: the exact evaluation at p
// (series below 2, the alternating series or Kanter's integral above), and
// within 1e-3 of 2 the polynomial in p through its values at the Chebyshev
// points of [2 - 1e-3, 2 + 1e-3]. The law lends its accuracy and work
// budget. False when a series or integral fails.
bool tweedie_near_two_log_density(const TweedieLaw* d, double p, double f, double* l);
