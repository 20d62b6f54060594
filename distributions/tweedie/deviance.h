// The unit deviance of the Tweedie law with its derivatives by p, mu and
// phi, to rounding near y = mu and where the powers in it cancel.
#pragma once

#include "distributions/tweedie/record.h"

// Unit deviance d = 2 (y R + S), with R = (y^(1-p) - mu^(1-p)) / (1 - p) and
// S = (mu^(2-p) - y^(2-p)) / (2 - p); writes deviance[0], devianceExponent,
// devianceFactor, and for the flags 0x8, 0x4, 0x2 the derivatives by p, mu, phi.
// Returns 0, or 1 (nothing written) unless y and mu are positive, p >= 1 and
// phi > 0, all finite; 1 also where y R + S is no number (its two parts
// beyond the double range with opposite signs, at large p and small mu).
int tweedie_deviance(TweedieDist* d);

// -d / (2 phi) at y for the law (p, mu, phi), as tweedie_deviance writes
// devianceExponent; false where it fails.
bool tweedie_deviance_exponent(double p, double mu, double phi, double y, double* exponent);

// The parts of the deviance that depend on the law (p, mu, phi) alone, each
// by the expression a point takes for it: ln mu, ln(p - 1), -mu^(1-p) / (p
// - 1), mu^k / k for k = 1 - p and 2 - p, ln |p - 2| with the term of mu
// in S, and mu^(2-p). One whose exponential would overflow (and raise) is
// NaN: each point then takes it itself, as it would without the parts.
struct TweedieDevianceParts {
  bool valid;  // mu and phi positive, p >= 1, all finite
  double lnMu, l, b, mR, mS, l2, dm, muPower;
};
void tweedie_deviance_parts(double p, double mu, double phi, TweedieDevianceParts* parts);

// tweedie_deviance_exponent from the law's parts, with lnY = ln(y).
bool tweedie_deviance_exponent_at(const TweedieDevianceParts& parts, double p, double mu, double phi, double y,
                                  double lnY, double* exponent);
