// Derivatives of the Tweedie density and log density by p, mu and phi. The
// log density is ln f = methodLogDensity - ln y + devianceExponent, where the
// method log density depends on p and phiPrime = phi y^(p-2) only and the
// exponent is -d / (2 phi); each derivative is the method part plus the
// deviance part. The method part is analytic where the density method allows
// (the series for 1 < p < 2 by phi, the gamma law by phi, the expansion of
// narrow laws in phiPrime); across p = 2 (the window, the gamma law by p, the
// tables below 2.1) five-point central differences of the evaluation at p
// itself, in ln phiPrime and in p; above p = 2 central differences of
// Kanter's integral, which gives the method density to about 1e-12 whichever
// method gave the density itself; and a central difference of the density
// methods otherwise. Runs after the density, on the record it left.
#pragma once

#include "distributions/tweedie/record.h"

// For the flags 0x2 (phi), 0x4 (mu), 0x8 (p): writes logDensityDerivs (by p,
// phi, mu), densityDerivs (by p, mu, phi) and the method parts in
// methodDensityDerivs and methodLogDensityDerivs; the log-density derivatives
// are clamped into [-G, G], G = DBL_MAX^(1/3). The route that gave the
// density (router.h, from the record's method) decides how. Returns 0, or 2
// for the series below 2 within 1.0536712127723511e-7 of p = 1 or 2 with the
// phi derivative asked and for a failed numeric derivative of Kanter's
// integral or the Fourier inversion, or the status of tweedie_numeric_derivs
// for the alternating series and the tables from p = 2.1 up; 2 also when the
// window's evaluation fails for the window, the gamma law's p part or the
// tables below 2.1.
int tweedie_density_derivs(TweedieDist* d);

// The method parts by differences, then the full derivatives (by phi for
// either of 0x2 and 0x8): above p = 2, unless forceFourier, central
// differences of Kanter's integral; otherwise central differences on copies
// moved to phi -+ h and p -+ h, each with its own method (forward in p when
// p - h would reach 1). Returns 0, or 1 when an integral fails, or the status
// of a failed density evaluation of a copy.
int tweedie_numeric_derivs(TweedieDist* d);
