// The Tweedie method density y a(y, phi) by inversion of the characteristic
// function: (1/pi) times the integral over t >= 0 of
//   k(t) = exp(b (cos(alpha theta) / rho^alpha - 1)) cos(b sin(alpha theta) / rho^alpha - t)
//          [- cos(t) zeroProb when p < 2],
// with z = (1 - p) t phiPrime, theta = atan z, rho = 1 / sqrt(1 + z^2) and
// b = 1 / ((2 - p) phiPrime). The integral is taken between successive zeros of
// k by Gauss-Legendre pieces and the sum of the pieces is accelerated by Sidi's
// W-transformation. The evaluator runs it only when asked (forceFourier):
// above p = 2 Kanter's integral gives the same density exact to rounding and
// far cheaper.
#pragma once

#include "distributions/tweedie/law.h"
#include "numeric/quadrature.h"

// k(t) for the point's power, phiPrime, alpha and zeroProb; writes theta, rho and
// rho^alpha into fourierAngle, fourierRho and fourierRhoPower.
double tweedie_fourier_integrand_cb(double t, TweediePoint* d);
using TweedieIntegrandFn = double (*)(double t, TweediePoint* d);

// Quadrature integrand: k at q->x for the point in q->user, into q->values[0]. Returns 0.
int tweedie_fourier_quad_cb(GaussQuadrature* q);

// The next zero of k after x for p > 2, by at most 10 Newton steps on the phase of its cosine.
double tweedie_next_zero_high(TweediePoint* d, double x);

// The next sign change of k after x for p <= 2, bracketed from the point's
// zeroSpacing and bisected; integrand is tweedie_fourier_integrand_cb.
double tweedie_next_zero_low(TweediePoint* d, double x, TweedieIntegrandFn integrand);

// The inversion itself at the point's phiPrime: writes methodDensity,
// methodLogDensity and zeroSpacing. Always returns 0; a non-positive result
// leaves the logarithm of a non-positive number in methodLogDensity.
int tweedie_fourier_density(TweediePoint* d);

