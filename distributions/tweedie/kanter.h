// The Tweedie method density y a(y, phi) by inversion of the characteristic
// function: (1/pi) times the integral over t >= 0 of
//   k(t) = exp(b (cos(alpha theta) / rho^alpha - 1)) cos(b sin(alpha theta) / rho^alpha - t)
//          [- cos(t) zeroProb when p < 2],
// with z = (1 - p) t phiPrime, theta = atan z, rho = 1 / sqrt(1 + z^2) and
// b = 1 / ((2 - p) phiPrime). The integral is taken between successive zeros of
// k by Gauss-Legendre pieces and the sum of the pieces is accelerated by Sidi's
// W-transformation. For p > 2 the method density comes from Kanter's integral
// of the positive stable law instead, which is exact to rounding and far
// cheaper; a curve in phiPrime through three inversions, kept in the record,
// remains the base of the analytic density derivatives.
#pragma once

#include "distributions/tweedie/record.h"
#include "numeric/quadrature.h"

// k(t) for the record's power, phiPrime, alpha and zeroProb; writes theta, rho and
// rho^alpha into fourierAngle, fourierRho and fourierRhoPower.
double tweedie_fourier_integrand_cb(double t, TweedieDist* d);
using TweedieIntegrandFn = double (*)(double t, TweedieDist* d);

// Quadrature integrand: k at q->x for the record in q->user, into q->values[0]. Returns 0.
int tweedie_fourier_quad_cb(GaussQuadrature* q);

// The next zero of k after x for p > 2, by at most 10 Newton steps on the phase of its cosine.
double tweedie_next_zero_high(TweedieDist* d, double x);

// The next sign change of k after x for p <= 2, bracketed from the record's
// zeroSpacing and bisected; integrand is tweedie_fourier_integrand_cb.
double tweedie_next_zero_low(TweedieDist* d, double x, TweedieIntegrandFn integrand);

// The inversion itself at the record's phiPrime: writes methodDensity,
// methodLogDensity and zeroSpacing. Always returns 0; a non-positive result
// leaves the logarithm of a non-positive number in methodLogDensity.
int tweedie_fourier_density(TweedieDist* d);

// The method density for p > 2 from Kanter's integral representation of the
// positive stable law, of which the Tweedie law is an exponential tilt: a
// positive single-peaked integrand over [0, pi], taken by the
// double-exponential rule to about 1e-13. Writes methodDensity and
// methodLogDensity; returns 0, or 1 for p <= 2 or phiPrime not positive.
int tweedie_kanter_density(TweedieDist* d);

// ln(y a) by the same integral at the record's p for ln phiPrime itself,
// also where phiPrime lies beyond the double range (the far upper tail of
// large p, where the alternating series needs more terms than it may sum).
// 0, or 1 for p <= 2 or a failed integral.
int tweedie_kanter_log_density(TweedieDist* d, double logPhiPrime, double* l);

// ln P(Y <= y) (lowerTail) or ln P(Y > y) at the record's y, mu, phi for
// p > 2, as the double integral the same representation gives for a tail:
// an outer integral over u of inner integrals over v, each by the
// double-exponential rule; about 1e-12 relative. 0, or 1 when p <= 2,
// y <= 0, or the scales of the integrand leave the double range.
int tweedie_kanter_tail(TweedieDist* d, bool lowerTail, double* logTail);

// Density method 3: with forceFourier (or p <= 2) the inversion itself,
// otherwise Kanter's integral, with or without the density derivatives asked.
// Writes methodDensity and methodLogDensity; returns the method's status.
int tweedie_fourier_fitted_density(TweedieDist* d);
