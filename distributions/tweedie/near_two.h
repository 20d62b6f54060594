// The band around p = 2: the method density evaluated at p itself, and,
// where Kanter's integral loses digits as p nears 2, by a polynomial in p
// through points on both sides.
#pragma once

#include "distributions/tweedie/law.h"

// The log method density ln(y a) at power p and phiPrime f evaluated at p
// itself, as the band across p = 2 takes it: the small-dispersion expansion
// where it serves, otherwise tweedie_near_two_log_density. The law only
// lends its accuracy and work budget. Returns 0, or 1 when a series or
// integral fails.
int tweedie_window_log_density(const TweedieLaw* d, double p, double f, double* l);

// The method log density at p and phiPrime f: the exact evaluation at p (the
// gamma law at 2, the series below 2, the alternating series or Kanter's
// integral above), and within 2e-4 of 2, unless the alternating series
// converges fast at p, the cubic in p through its values at 2 + 2e-4, 2,
// 2 - 1e-4 and 2 - 2e-4. The law lends its accuracy and work budget.
// False when a series or integral fails.
bool tweedie_near_two_log_density(const TweedieLaw* d, double p, double f, double* l);
