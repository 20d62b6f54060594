#!/usr/bin/python3
"""Coefficients of ln(sin v / v) = sum over n >= 1 of c_n v^(2n),
c_n = (-1)^n 2^(2n-1) B_2n / (n (2n)!), rounded to the nearest double, for the
Kanter integrals in distributions/tweedie/kanter.cpp (LOG_SINC_SERIES there,
highest power first), and how many of the lowest terms serve below v = 1/4,
1/2 and 1: at the range's end the first term left out is below 1e-18 of the
sum (8, 11 and 17). Also the coefficients r_n of the remainder
ln(sin v / v) - ln(1 - v^2 / pi^2) - ln(1 - v^2 / (4 pi^2)) (the sine's first
two factors taken out of its product; LOG_SINC_REMAINDER, highest power
first), which converges with ratio 1/9 at v = pi: its 19 terms leave less
than 1e-18 there even multiplied by 2n + 1, as kanter.cpp's combined series
takes them. Prints them; run with Debian's Python
(python3-mpmath): /usr/bin/python3 tools/generators/log_sinc_series.py
"""
import mpmath

mpmath.mp.dps = 40
TERMS = 17

coeffs = [(-1) ** n * mpmath.mpf(2) ** (2 * n - 1) * mpmath.bernoulli(2 * n) / (n * mpmath.factorial(2 * n))
          for n in range(1, 40)]


def terms_to(v):
    """The fewest terms whose first omitted one is below 1e-18 of the sum at v."""
    total = abs(mpmath.log(mpmath.sin(v) / v))
    return next(n for n in range(1, 39) if abs(coeffs[n]) * mpmath.mpf(v) ** (2 * n + 2) < 1e-18 * total)


counts = [terms_to(mpmath.mpf(v)) for v in (0.25, 0.5, 1)]
assert counts[-1] == TERMS
print("terms below 1/4, 1/2, 1:", counts)
print("constexpr double LOG_SINC_SERIES[%d] = {" % TERMS)
for c in reversed(coeffs[:TERMS]):
    print("    %s," % repr(float(c)))
print("};")

REMAINDER_TERMS = 19
pi = mpmath.pi
remainder = [coeffs[n - 1] + (1 + mpmath.mpf(4) ** -n) / (n * pi ** (2 * n)) for n in range(1, 40)]
left = abs(remainder[REMAINDER_TERMS]) * pi ** (2 * REMAINDER_TERMS + 2) * (2 * REMAINDER_TERMS + 3)
assert left < 1e-18 and abs(remainder[REMAINDER_TERMS - 1]) * pi ** (2 * REMAINDER_TERMS) * (2 * REMAINDER_TERMS + 1) > 1e-18
print("constexpr double LOG_SINC_REMAINDER[%d] = {" % REMAINDER_TERMS)
for c in reversed(remainder[:REMAINDER_TERMS]):
    print("    %s," % repr(float(c)))
print("};")
