#!/usr/bin/python3
"""Reference values of the Tweedie method density ln(y a) for p > 2 over the
whole range of Kanter's scale B = 1 / ((p - 1) (p - 2) phiPrime), from a
peak squeezed against u = pi (B = 1e-20, phiPrime up to 1e22) through a flat
top (B just above 1) to a narrow Gaussian at u = 0 (B = 1e25), at powers from
2.001 to 1e4.

ln(y a) = ln((p - 2) B / pi int_0^pi exp(D(u) - B (e^D(u) - 1)) du), with
D(u) = (p - 2) S(a u) + S(u / (p - 1)) - (p - 1) S(u), S(v) = ln(sin v / v)
and a = (p - 2) / (p - 1), at 30 digits. S is its Bernoulli series below
v = 1/2, so that D keeps its digits at the tiny u where the peak of a large B
lies; near pi the integral runs in c = pi - u, so that a peak within 1e-14 of
pi is resolved. The peak is found by bisection in ln u or ln c, and the
quadrature is split at the peak and at multiples of its width on both sides.
Each value is computed twice, with the width halved, and the two must agree
to 1e-22; a few are checked against the alternating series
(tools/lib/tweedie_law.py).

Writes tools/oracles/tweedie_kanter_reference.inc, which tests/distributions includes.
Run it with Debian's Python (python3-mpmath):
/usr/bin/python3 tools/oracles/tweedie_kanter_reference.py
"""
import multiprocessing
import os
import sys

import mpmath
from mpmath import mp, mpf

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import beside, write_lines  # noqa: E402
from tweedie_law import log_method_density_high  # noqa: E402

# Module-level values are made at the precision this script always had here;
# each computation sets its own.
mp.dps = 60

DIGITS = 30
POWERS = ['2.001', '2.01', '2.05', '2.5', '5', '10', '100', '10000']
LOG10_SCALES = ['-20', '-8', '-2', '-0.2', '0.0005', '0.3', '1', '2', '5', '12', '25']
# (p, phiPrime) where the module's rules once stopped a level early: B of
# 1.06 to 1.14, where the trapezoid rule's error does not square from one
# level to the next, and a double-exponential rule whose coarse levels agreed
# by chance (B = 6.1e-11).
EXTRA_CASES = [('38.171155508700345', '0.00065189296059155405'), ('390.90012732325579', '6.187429805997493e-06'),
               ('9625.3607372687784', '1.0200410550804294e-08'), ('9625.3607372687784', '177.02346124302906')]
# (p, ln phiPrime) from the alternating series, whose terms are all positive
# for k < p - 1 (their sign factor is sin(pi k / (p - 1))): at p = 1e5 to 1e7,
# where D's three terms of order p ln p cancel and the quadrature above does
# not reach its digits in reasonable time (10^4 to 10^6 terms), and at ln B
# of -707.8 (p = 1000) and -707.4 (p = 1e4), just above the smallest normal
# double, where the integrand's reach once went past the double range.
SERIES_CASES = [('100000', '300'), ('100000', '675'), ('1000000', '300'), ('1000000', '675'), ('10000000', '675'),
                ('1000', '694'), ('10000', '689')]


_SERIES = []


def log_sinc(v):
    """ln(sin v / v) to full relative precision, also for tiny v."""
    if v < mpf('0.5'):
        if not _SERIES:
            for n in range(1, 60):
                _SERIES.append((-1) ** n * 2 ** (2 * n - 1) * mpmath.bernoulli(2 * n) / (n * mpmath.factorial(2 * n)))
        s, v2 = mpf(0), v * v
        term_scale = v2
        for c in _SERIES:
            t = c * term_scale
            s += t
            if abs(t) < abs(s) * mpf(10) ** (-DIGITS - 5):
                return s
            term_scale *= v2
        raise AssertionError(v)
    return mpmath.log(mpmath.sin(v) / v)


def log_sinc_pair(v, comp):
    """ln(sin v / v) given v and pi - v (the sine taken from the smaller)."""
    if v < mpf('0.5'):
        return log_sinc(v)
    return mpmath.log(mpmath.sin(min(v, comp)) / v)


def make(p, f):
    a = (p - 2) / (p - 1)
    b = 1 / (p - 1)
    scale = 1 / ((p - 1) * (p - 2) * f)
    pi = mpmath.pi

    def exponent(u, c):
        return (p - 2) * log_sinc_pair(a * u, pi * b + a * c) + log_sinc_pair(b * u, pi * a + b * c) - (
            p - 1) * log_sinc_pair(u, c)

    def integrand(u, c):
        if c <= 0:
            return mpf(0)
        e = exponent(u, c)
        return mpmath.exp(e - scale * mpmath.expm1(e))

    return scale, exponent, integrand


def log_method_density(p, f, width_factor=1):
    mp.dps = DIGITS
    p, f = mpf(p), mpf(f)
    pi = mpmath.pi
    scale, exponent, integrand = make(p, f)
    a = (p - 2) / (p - 1)
    if scale < 1:
        # D(u) = -ln B, by bisection in ln u below pi/2 or in ln c above.
        level = -mpmath.log(scale)
        near_pi = exponent(pi / 2, pi / 2) < level
        lo, hi = mpf(-300), mpmath.log(pi / 2)
        for _ in range(400):
            mid = (lo + hi) / 2
            x = mpmath.exp(mid)
            value = exponent(pi - x, x) if near_pi else exponent(x, pi - x)
            if (value > level) == near_pi:
                lo = mid
            else:
                hi = mid
        x = mpmath.exp((lo + hi) / 2)
        top_u, top_c = (pi - x, x) if near_pi else (x, pi - x)
        # The width of the peak: 1 / D'(top).
        h = x * mpf(10) ** -12
        slope = (exponent(top_u + h, top_c - h) - exponent(top_u - h, top_c + h)) / (2 * h)
        width = 1 / slope
    else:
        near_pi = False
        top_u, top_c = mpf(0), pi
        width = 1 / mpmath.sqrt(a * (scale - 1) + a * mpmath.sqrt(scale))
    width *= width_factor
    steps = [mpf(2) ** k for k in range(-1, 7)]
    if near_pi:
        # Pieces in c over [0, pi/2] (u in [pi/2, pi]) and in u over [0, pi/2].
        cs = {mpf(0), pi / 2, top_c}
        for s in steps:
            for v in (top_c - s * width, top_c + s * width):
                if 0 < v < pi / 2:
                    cs.add(v)
        for k in range(1, 40):
            v = top_c * mpf(2) ** k
            if v < pi / 2:
                cs.add(v)
        right = mpmath.quad(lambda c: integrand(pi - c, c), sorted(cs))
        us = [mpf(0)] + [pi / 2 * mpf(2) ** -k for k in range(12, 0, -1)] + [pi / 2]
        left = mpmath.quad(lambda u: integrand(u, pi - u), us)
        total = left + right
    else:
        us = {mpf(0), pi, top_u}
        for s in steps:
            for v in (top_u - s * width, top_u + s * width):
                if 0 < v < pi:
                    us.add(v)
        for k in range(1, 12):
            v = top_u + (pi - top_u) * (1 - mpf(2) ** -k)
            if v < top_u + steps[-1] * width:
                us.add(v)
        total = mpmath.quad(lambda u: integrand(u, pi - u), sorted(us))
    return mpmath.log((p - 2) * scale / pi * total)


def cases():
    out = []
    for p in POWERS:
        for lb in LOG10_SCALES:
            pf = float(p)
            f = float(1 / ((mpf(p) - 1) * (mpf(p) - 2) * mpf(10) ** mpf(lb)))
            out.append((p, f))
    return out + [(p, float(f)) for p, f in EXTRA_CASES]


def row_value(case):
    p, f = case
    v1 = log_method_density(p, f)
    v2 = log_method_density(p, f, mpf('0.5'))
    assert abs(v1 - v2) < mpf(10) ** -22, (case, v1, v2)
    print(case, mpmath.nstr(v1, 20), file=sys.stderr)
    return (p, f, v1)


def series_row(case):
    mp.dps = DIGITS
    p, log_f = case
    f = float(mpmath.exp(mpf(log_f)))
    return (p, f, log_method_density_high(mpf(p), mpf(f), mpf(1)))


def check_series():
    mp.dps = DIGITS
    for p, f in (('2.5', '0.5'), ('3', '5'), ('8', '0.05'), ('2.2', '1'), ('2.01', '300')):
        want = log_method_density_high(mpf(p), mpf(f), mpf(1))
        got = log_method_density(p, f)
        assert abs(got - want) < mpf(10) ** -18, (p, f, got, want)


def main():
    check_series()
    with multiprocessing.Pool(3) as pool:
        rows = pool.map(row_value, cases(), chunksize=1) + pool.map(series_row, SERIES_CASES, chunksize=1)
    out = ['// Generated by tools/oracles/tweedie_kanter_reference.py (mpmath, 30 digits); do not edit.',
           '// p, phiPrime, ln(y a) for p > 2 (Kanter scale B = 1e-20 .. 1e25, and hard points).',
           'static const double kTweedieKanterRef[][3] = {']
    for p, f, v in rows:
        out.append('  {%s, %s, %s},' % (repr(float(p)), repr(f), repr(float(v))))
    out.append('};')
    write_lines(beside(__file__, "tweedie_kanter_reference.inc"), out)


if __name__ == '__main__':
    main()
