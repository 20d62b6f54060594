#!/usr/bin/python3
"""Coefficients of ln(sin v / v) = sum over n >= 1 of c_n v^(2n),
c_n = (-1)^n 2^(2n-1) B_2n / (n (2n)!), rounded to the nearest double, for the
Kanter integrals in distributions/tweedie_fourier.cpp (LOG_SINC_SERIES there,
highest power first). 17 terms reach v = 1: there the first term left out is
below 1e-18 of the sum. Prints the array; run with Debian's Python
(python3-mpmath): /usr/bin/python3 tools/log_sinc_series.py
"""
import mpmath

mpmath.mp.dps = 40
TERMS = 17

coeffs = [(-1) ** n * mpmath.mpf(2) ** (2 * n - 1) * mpmath.bernoulli(2 * n) / (n * mpmath.factorial(2 * n))
          for n in range(1, TERMS + 2)]
# The check: the omitted term at v = 1 against the sum there.
assert abs(coeffs[TERMS]) < 1e-18 * abs(mpmath.log(mpmath.sin(1)))
print("constexpr double LOG_SINC_SERIES[%d] = {" % TERMS)
for c in reversed(coeffs[:TERMS]):
    print("    %s," % repr(float(c)))
print("};")
