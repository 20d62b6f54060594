// The Tweedie law for p > 2 from Kanter's integral representation of the
// positive stable law, of which it is an exponential tilt: the method
// density y a(y, phi) as a single-peaked integral over [0, pi], and each tail
// as a double integral.
#pragma once

#include "distributions/tweedie/law.h"

// The method density for p > 2 from Kanter's integral representation of the
// positive stable law, of which the Tweedie law is an exponential tilt: a
// positive single-peaked integrand over [0, pi], taken to about 1e-13 by the
// trapezoid rule in atanh(u / pi) where the peak lies at u = 0 or few of its
// widths from it, by the double-exponential rule on both sides of the peak
// elsewhere. Writes methodDensity and
// methodLogDensity; returns 0, or 1 for p <= 2 or phiPrime not positive.
int tweedie_kanter_density(TweediePoint* d);

// ln(y a) by the same integral at the law's p for ln phiPrime itself,
// also where phiPrime lies beyond the double range (the far upper tail of
// large p, where the alternating series needs more terms than it may sum).
// 0, or 1 for p <= 2 or a failed integral.
int tweedie_kanter_log_density(const TweedieLaw* d, double logPhiPrime, double* l);

// ln P(Y <= y) (lowerTail) or ln P(Y > y) at the point's y, mu, phi for
// p > 2, as the double integral the same representation gives for a tail:
// an outer integral over u of inner integrals over v, each by the
// double-exponential rule; about 1e-12 relative. 0, or 1 when p <= 2,
// y <= 0, or the scales of the integrand leave the double range.
int tweedie_kanter_tail(const TweediePoint* d, bool lowerTail, double* logTail);

// ln P(Y <= y) for p > 2 at a y so far below the law's bulk that the tilt
// e^(-theta x), theta = mu^(1-p) / (phi (p - 1)), is 1 to the last bits on
// [0, y] (theta y below TWEEDIE_UNTILTED_TILT): the positive stable law's
// own distribution function there, a single integral over [0, pi] of
// Kanter's function, by the double-exponential rule. Just above 2 with a
// large phi most of the law's mass can lie there, below the double range
// too. 0, or 1 when p <= 2 or the integral fails.
int tweedie_kanter_untilted_log_cdf(const TweedieLaw* d, double y, double* logCdf);
