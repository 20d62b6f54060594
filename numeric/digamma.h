// The digamma function psi(x) = d ln Gamma(x) / dx for real x off the poles
// (0 and the negative integers), and psi(a) - psi(b) without cancellation when
// a and b are large and close. Pure functions.
#pragma once

// psi(x) into *out and 0; at a pole (0 or a negative integer), or where psi is
// beyond the double range (0 < x < 5.6e-309): the missing value and 1.
int digamma(double x, double* out);

// psi(a) - psi(b) into *out and 0; when either argument is at a pole, 0 and 1.
int digamma_difference(double a, double b, double* out);
