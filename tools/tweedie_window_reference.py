#!/usr/bin/python3
"""Reference log densities of the Tweedie law and their derivatives by p, phi
and mu across the band around p = 2 (and the wider bands a caller's window
reaches), computed with mpmath at 40 digits.

ln f(y; p, mu, phi) = ln(y a(y, phi)) - ln y - d(y, mu) / (2 phi), where the
method density y a depends on p and phiPrime = phi y^(p-2) only, and is the
density at 1 of the law with mean 1 and dispersion phiPrime:
- 1 < p < 2: the Poisson sum of gamma densities summed around its largest
  term; for small phiPrime (where it needs ever more terms) the inversion of
  the characteristic function exp(K(it)), K(s) = ((1 + (1 - p) f s)^a - 1) /
  ((2 - p) f), a = (2 - p) / (1 - p), less the point mass, which decays like
  a normal curve of variance f there;
- p = 2: the gamma law;
- p > 2: the alternating series where its terms cancel little, Kanter's
  integral of the stable law elsewhere (tools/tweedie_accuracy_reference.py).
The methods are checked against each other where both serve. The unit
deviance is the closed form of tools/tweedie_reference.py. Each derivative is
mpmath's central difference at two steps (1e-10 and 1e-12 relative) that must
agree to 1e-15.

Writes tools/tweedie_window_reference.inc, which tests/distributions includes.
Run it with Debian's Python (python3-mpmath):
/usr/bin/python3 tools/tweedie_window_reference.py
"""
import multiprocessing
import os
import sys

import mpmath
from mpmath import mp, mpf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_accuracy_reference import log_method_density_kanter  # noqa: E402
from tweedie_reference import deviance, log_method_density_high  # noqa: E402

DIGITS = 40
# Below 2 the inversion serves phiPrime up to this, the series above it.
FOURIER_MAX_PHI = mpf('0.01')
# Above 2 the series serves while 1 / (phiPrime (p - 2)) is at most this.
SERIES_MAX_X = 30


def log_method_low_series(p, f):
    """ln of the Poisson sum of gamma densities at y = mu = 1, around its largest term."""
    lam = 1 / ((2 - p) * f)
    shape = (2 - p) / (p - 1)
    scale = f * (p - 1)
    n0 = int(lam) + 1
    width = int(20 * mpmath.sqrt(lam)) + 60
    lo, hi = max(1, n0 - width), n0 + width
    terms = [-lam + n * mpmath.log(lam) - mpmath.loggamma(n + 1) - 1 / scale - mpmath.loggamma(n * shape)
             - n * shape * mpmath.log(scale) for n in range(lo, hi)]
    top = max(terms)
    assert (lo == 1 or terms[0] < top - 100) and terms[-1] < top - 100, (p, f)
    return top + mpmath.log(mpmath.fsum(mpmath.exp(t - top) for t in terms))


def log_method_fourier(p, f):
    """ln of the density at 1 of the law with mean 1 by inverting its characteristic function."""
    a = (2 - p) / (1 - p)
    lam = 1 / (f * (2 - p))
    c = (1 - p) * f
    p0 = mpmath.exp(-lam) if p < 2 else 0

    def g(t):
        return mpmath.re((mpmath.exp(lam * ((1 + c * 1j * t) ** a - 1)) - p0) * mpmath.exp(-1j * t))

    s = 1 / mpmath.sqrt(f)
    pts = [mpf(0)] + [s * k for k in (0.5, 1, 2, 3, 4, 6, 8, 11, 15, 20, 30)]
    return mpmath.log(mpmath.quad(g, pts) / mpmath.pi)


def log_method_density(p, f):
    if p == 2:
        k = 1 / f
        return k * mpmath.log(k) - k - mpmath.loggamma(k)
    if p < 2:
        return log_method_fourier(p, f) if f <= FOURIER_MAX_PHI else log_method_low_series(p, f)
    if 1 / (f * (p - 2)) <= SERIES_MAX_X:
        return log_method_density_high(p, f, mpf(1))
    return log_method_density_kanter(p, f)


def log_density(p, mu, phi, y):
    return log_method_density(p, phi * y ** (p - 2)) - mpmath.log(y) - deviance(p, y, mu) / (2 * phi)


def check_methods():
    mp.dps = DIGITS
    for p, f in (('1.95', '0.01'), ('1.99', '0.005'), ('1.9', '0.002')):
        p, f = mpf(p), mpf(f)
        s, v = log_method_low_series(p, f), log_method_fourier(p, f)
        assert abs(s - v) < mpf(10) ** -25, (p, f, s, v)
    for p, f in (('2.05', '3'), ('2.1', '1')):
        p, f = mpf(p), mpf(f)
        s, v = log_method_density_high(p, f, mpf(1)), log_method_density_kanter(p, f)
        assert abs(s - v) < mpf(10) ** -25, (p, f, s, v)
    for p, f in (('2.001', '1e-6'), ('2.05', '0.01')):
        p, f = mpf(p), mpf(f)
        s, v = log_method_fourier(p, f), log_method_density_kanter(p, f)
        assert abs(s - v) < mpf(10) ** -25, (p, f, s, v)


def derivative(g, x):
    """dg/dx by central differences at two steps, checked against each other."""
    d1 = mpmath.diff(g, x, h=abs(x) * mpf(10) ** -10)
    d2 = mpmath.diff(g, x, h=abs(x) * mpf(10) ** -12)
    assert abs(d1 - d2) <= mpf(10) ** -15 * max(1, abs(d1)), (x, d1, d2)
    return d2


POWERS = ['1.6', '1.8', '1.9', '1.92', '1.95', '1.98', '1.999', '1.9999', '2.0001', '2.001', '2.02',
          '2.05', '2.08', '2.1', '2.2', '2.4']
# mu, phi, y: a narrow law one standard deviation out, small to large phiPrime,
# y on either side of mu.
LAWS = [('1', '1e-6', '1.001'), ('1', '0.01', '0.8'), ('2', '0.3', '1'), ('1', '1', '2.5'),
        ('0.5', '20', '0.1'), ('1', '1000', '0.001')]
CASES = [(p,) + law for p in POWERS for law in LAWS]


def row_values(case):
    mp.dps = DIGITS
    p, mu, phi, y = (mpf(v) for v in case)
    lf = log_density(p, mu, phi, y)
    by_p = derivative(lambda q: log_density(q, mu, phi, y), p)
    by_phi = derivative(lambda q: log_density(p, mu, q, y), phi)
    by_mu = derivative(lambda q: -deviance(p, y, q) / (2 * phi), mu)
    print(case, mpmath.nstr(lf, 15), mpmath.nstr(by_p, 15), mpmath.nstr(by_phi, 15), mpmath.nstr(by_mu, 15),
          file=sys.stderr)
    return (p, mu, phi, y, lf, by_p, by_phi, by_mu)


def main():
    check_methods()
    with multiprocessing.Pool(3) as pool:
        rows = pool.map(row_values, CASES, chunksize=1)
    out = ['// Generated by tools/tweedie_window_reference.py (mpmath, %d digits); do not edit.' % DIGITS,
           '// p, mu, phi, y, then ln f(y) and its derivatives by p, by phi, by mu.',
           'static const double kTweedieWindowRef[][8] = {']
    out += ['  {%s},' % ', '.join(repr(float(v)) for v in r) for r in rows]
    out += ['};']
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'tweedie_window_reference.inc')
    with open(path, 'w') as fh:
        fh.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
