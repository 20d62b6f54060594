// Powers and exponentials with the module's overflow conventions. pow_trap and
// exp_trap raise the continuable exceptions of platform/fp_exception.h and then
// finish with a fixed value; pow_checked raises nothing and reports a status.
#pragma once

constexpr int POW_OK = 0;             // result valid (an underflow to 0 included)
constexpr int POW_OVERFLOW = 1;       // beyond the double range; result missing
constexpr int POW_NEGATIVE_BASE = 2;  // negative base, non-integral exponent; result missing
constexpr int POW_ZERO_BASE = 3;      // zero base, exponent not positive; result missing

// x to the power y. Negative base with an exponent that is not integral or lies
// beyond +/-2147483647: raises POW_DOMAIN_EXCEPTION, returns DBL_MAX. Such large
// exponents that overflow: raise EXCEPTION_FLT_OVERFLOW, return DBL_MAX.
// Overflow of the non-integral path: the missing value, nothing raised.
// Overflow of the integral path: infinity, nothing raised. 0 to any power but 0 is 0.
double pow_trap(double x, double y);

// e to the power x; above 709.78271289339 raises EXCEPTION_FLT_OVERFLOW and
// returns +infinity; below -708.3964185 returns 0 (no subnormal results).
double exp_trap(double x);

// x to the power y; writes one of the POW_ statuses on every path.
double pow_checked(double x, double y, int* status);
