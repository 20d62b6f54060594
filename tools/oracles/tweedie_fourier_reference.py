#!/usr/bin/python3
"""Reference values for the Tweedie Fourier inversion and the density
derivatives, computed with mpmath and rounded to the nearest double.

Method densities y a(y, phi) (the density at y of the law with mean y, a
function of p and phiPrime alone, here at y = 1, phi = phiPrime): for p > 2 the
alternating series summed directly at a working precision that covers its
cancellation (checked against the inverse Gaussian law at p = 3, which is also
used for phiPrime too small for the series); for 1 < p < 2 the Poisson sum of
gamma densities of tools/lib/tweedie_law.py.

Log-density derivatives by p, phi and mu: mpmath's numeric differentiation of
ln f(y; p, mu, phi) = ln(y a(y, phi)) - ln y - d(y, mu) / (2 phi) at high
precision, with the same series.

Writes tools/oracles/tweedie_fourier_reference.inc, which tests/distributions includes.
Run it with Debian's Python (python3-mpmath):
/usr/bin/python3 tools/oracles/tweedie_fourier_reference.py
"""
import os
import sys

import mpmath
from mpmath import mp, mpf

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import beside, d, write_lines  # noqa: E402
import tweedie_law as law  # noqa: E402

# Module-level values are made at the precision this script always had here;
# each computation sets its own.
mp.dps = 60


def needed_digits(p, f):
    """Digits lost to cancellation by the alternating series for p > 2, plus a
    margin: its largest term is about e^(1/(f (p - 2))), its sum e^(-1/(f (p - 1)(p - 2)))."""
    return int(p / (f * (p - 1) * (p - 2)) / 2.302585 + 40)


def log_method_density_high(p, f):
    """ln(y a) for p > 2 at phiPrime f, by the alternating series at the working precision."""
    if p == 3:
        return -mpmath.log(2 * mpmath.pi * f) / 2
    alpha = (p - 2) / (p - 1)
    total = mpf(0)
    big = mpf(0)
    k = 1
    cut = mpf(10) ** -(mp.dps - 5)
    while True:
        m = mpmath.exp(mpmath.loggamma(1 + alpha * k) + k * (alpha - 1) * mpmath.log(f)
                       + alpha * k * mpmath.log(p - 1) - mpmath.loggamma(1 + k) - k * mpmath.log(p - 2))
        total += m * (-1) ** k * mpmath.sin(-k * mpmath.pi * alpha)
        big = max(big, m)
        if k > 20 and m < big * cut:
            break
        k += 1
    return mpmath.log(total / mpmath.pi) + 1 / (f * (1 - p) * (2 - p))


def log_method_density(p, f):
    if p > 2:
        return log_method_density_high(p, f)
    return law.log_method_density_low(p, f, mpf(1))


def log_density(p, mu, phi, y):
    return law.log_density(log_method_density, p, mu, phi, y)


def method_rows():
    pts = [('2.1', '0.5'), ('2.5', '0.05'), ('2.5', '0.2'), ('3', '1e-7'), ('3', '0.01'), ('3', '0.3'),
           ('4', '0.02'), ('4', '0.046'), ('6', '0.01'), ('6', '0.0175'), ('12', '0.001'), ('12', '0.007'),
           ('12', '0.0139'), ('20', '0.005'), ('50', '0.0029'), ('200', '0.0007'), ('1000', '0.00014'),
           ('1000', '1e-5'), ('1.5', '0.5'), ('1.5', '2'), ('1.2', '1'), ('1.8', '0.1'),
           ('1.95', '3')]
    rows = []
    for ps, fs in pts:
        p, f = mpf(ps), mpf(fs)
        mp.dps = needed_digits(p, f) if p > 2 and p != 3 else 50
        rows.append((float(p), float(f), log_method_density(p, f)))
    return rows


def deriv_rows():
    # p, mu, phi, y: every density method is represented (series both sides,
    # Fourier, interpolation across 2, the gamma law, the tables).
    pts = [('1.5', '1.3', '2', '0.7'), ('1.3', '2', '0.4', '3'), ('1.7', '0.5', '1.5', '2'),
           ('1.5', '1', '0.5', '1'), ('1.95', '1', '0.8', '1.5'), ('2', '1.2', '0.6', '0.8'),
           ('2.05', '1', '0.5', '2'), ('2.5', '1', '2', '1.5'), ('3.5', '2', '0.5', '1'),
           ('4', '1', '0.02', '1.2'), ('12', '1', '0.005', '1.1')]
    rows = []
    for ps, ms, phs, ys in pts:
        p, mu, phi, y = mpf(ps), mpf(ms), mpf(phs), mpf(ys)
        f = phi * y ** (p - 2)
        mp.dps = (needed_digits(p, f) if p > 2 and p != 3 else 50) + 40
        def ld(pp, mm, hh):
            return log_gamma_density(mm, hh, y) if pp == 2 else log_density(pp, mm, hh, y)
        h = mpf(10) ** -(mp.dps // 3)
        lp = mpmath.diff(lambda q: ld(q, mu, phi), p, h=h) if p != 2 else p_deriv_at_two(mu, phi, y)
        lphi = mpmath.diff(lambda q: ld(p, mu, q), phi, h=h)
        lmu = mpmath.diff(lambda q: ld(p, q, phi), mu, h=h)
        rows.append((float(p), float(mu), float(phi), float(y), ld(p, mu, phi), lp, lphi, lmu))
    return rows


def log_gamma_density(mu, phi, y):
    """p = 2: the gamma law of shape 1/phi and scale mu phi."""
    shape = 1 / phi
    scale = mu * phi
    return (shape - 1) * mpmath.log(y) - y / scale - mpmath.loggamma(shape) - shape * mpmath.log(scale)


def p_deriv_at_two(mu, phi, y):
    """d ln f / dp at p = 2, where neither series converges: central differences
    of the two series over p = 2 +- h and 2 +- 2h (h = 5e-3), Richardson-extrapolated (error O(h^4))."""
    h = mpf('5e-3')
    mp.dps = needed_digits(2 + h, phi * y ** h) + 40
    d1 = (log_density(2 + h, mu, phi, y) - log_density(2 - h, mu, phi, y)) / (2 * h)
    d2 = (log_density(2 + 2 * h, mu, phi, y) - log_density(2 - 2 * h, mu, phi, y)) / (4 * h)
    return (4 * d1 - d2) / 3


def main():
    out = ['// Generated by tools/oracles/tweedie_fourier_reference.py (mpmath); do not edit.',
           '// p, phiPrime, then ln of the method density y a(y, phi).',
           'static const double kTweedieMethodDensityRef[][3] = {']
    out += ['  {%s},' % ', '.join(d(v) for v in r) for r in method_rows()]
    out += ['};', '// p, mu, phi, y, then ln f and its derivatives by p, by phi, by mu.',
            'static const double kTweedieLogDensityDerivRef[][8] = {']
    out += ['  {%s},' % ', '.join(d(v) for v in r) for r in deriv_rows()]
    out += ['};']
    write_lines(beside(__file__, "tweedie_fourier_reference.inc"), out)


if __name__ == '__main__':
    main()
