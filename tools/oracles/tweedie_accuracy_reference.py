#!/usr/bin/python3
"""Reference values of the Tweedie density, distribution and survival functions
at hard points: around p = 2 on both sides, large p, and far upper tails.

1 < p < 2: the compound Poisson-gamma law summed directly at 24 digits, the
lower tail P(N = 0) plus P(N = n) times the regularized lower incomplete gamma
function, the upper tail the sum with the upper one (never 1 - CDF).
p > 2: the law is an exponentially tilted positive stable law of index
a = (p - 2) / (p - 1); its density comes from Kanter's integral of the stable
law (checked against the alternating series of tools/oracles/tweedie_reference.py),
and each tail is the integral of the density over [0, y] or [y, inf), the
other tail its complement.

Writes tools/oracles/tweedie_accuracy_reference.inc, which tests/distributions includes.
Run it with Debian's Python (python3-mpmath):
/usr/bin/python3 tools/oracles/tweedie_accuracy_reference.py
"""
import multiprocessing
import os
import sys

import mpmath
from mpmath import mp, mpf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_reference import deviance, log_method_density_high  # noqa: E402

mp.dps = 24


def d(v):
    return repr(float(v))


def tails_low(p, mu, phi, y):
    lam = mu ** (2 - p) / (phi * (2 - p))
    shape = (2 - p) / (p - 1)
    scale = phi * (p - 1) * mu ** (p - 1)
    lower, upper, dens = mpmath.exp(-lam), mpf(0), mpf(0)
    n_hi = int(lam + 80 * mpmath.sqrt(lam) + 400 + 3 * y / (shape * scale))
    for n in range(1, n_hi):
        w = mpmath.exp(-lam + n * mpmath.log(lam) - mpmath.loggamma(n + 1))
        k = n * shape
        lower += w * mpmath.gammainc(k, 0, y / scale, regularized=True)
        upper += w * mpmath.gammainc(k, y / scale, mpmath.inf, regularized=True)
        dens += w * mpmath.exp((k - 1) * mpmath.log(y) - y / scale - mpmath.loggamma(k) - k * mpmath.log(scale))
    return mpmath.log(dens), lower, upper


def log_sinc(v):
    return mpmath.log(mpmath.sin(v) / v)


def log_method_density_kanter(p, f):
    """ln(y a) for p > 2 at phiPrime f by Kanter's integral over [0, pi]."""
    a = (p - 2) / (p - 1)
    b = 1 / ((p - 1) * (p - 2) * f)

    def delta(u):
        return (p - 2) * log_sinc(a * u) + log_sinc((1 - a) * u) - (p - 1) * log_sinc(u)

    def g(u):
        e = delta(u)
        return mpmath.exp(e - b * mpmath.expm1(e))

    if b < 1:
        top = mpmath.findroot(lambda u: delta(u) + mpmath.log(b), (mpf('1e-30'), mpmath.pi - mpf('1e-30')),
                              solver='bisect', verify=False)
    else:
        top = mpf(0)
    width = 1 / mpmath.sqrt(b * (p - 2) / (p - 1))
    pts = {mpf(0), top, mpmath.pi}
    for k in (1, 3, 10, 30):
        pts.add(min(top + k * width, mpmath.pi))
    for t in ('1e-6', '1e-3', '0.03', '0.3'):
        pts.add(top + (mpmath.pi - top) * mpf(t))
    if top > 0:
        for t in ('0.5', '0.9', '0.99'):
            pts.add(top * mpf(t))
    return mpmath.log((p - 2) * b / mpmath.pi * mpmath.quad(g, sorted(pts)))


def log_density_high(p, mu, phi, y):
    f = phi * y ** (p - 2)
    return log_method_density_kanter(p, f) - mpmath.log(y) - deviance(p, y, mu) / (2 * phi)


def tails_high(p, mu, phi, y):
    dens = lambda t: mpmath.exp(log_density_high(p, mu, phi, t))  # noqa: E731
    sd = mpmath.sqrt(phi * mu ** p)
    if y < mu:
        pts = [max(y - k * sd, y / 2 ** k) for k in (8, 4, 2, 1)] + [y]
        lower = mpmath.quad(dens, [mpf(0)] + sorted(set(pts)))
        return lower, 1 - lower
    pts = [y, y + sd / 4, y + sd, y + 4 * sd, y + 16 * sd, y + 64 * sd, mpmath.inf]
    upper = mpmath.quad(dens, pts)
    return 1 - upper, upper


def check_kanter():
    for p, f in (('2.5', '0.5'), ('3', '5'), ('8', '0.05'), ('2.2', '1')):
        p, f = mpf(p), mpf(f)
        want = log_method_density_high(p, f, mpf(1))
        assert abs(log_method_density_kanter(p, f) - want) < mpf(10) ** -18, (p, f)



# (p, mu, phi, y, with tails): the band around 2, p beyond the tables, and far upper tails below 2.
CASES = [
    ('2.01', '1', '1', '0.5', 1), ('2.01', '1', '2', '6', 1), ('2.05', '1', '1', '0.01', 1),
    ('2.05', '1', '1', '4', 1), ('2.13', '1', '1', '0.2', 1), ('2.13', '3', '0.5', '5', 1),
    ('1.95', '1', '1', '0.001', 1), ('1.95', '2', '0.5', '8', 1), ('1.99', '1', '1', '0.3', 1),
    ('1.99', '1', '0.2', '5', 1), ('1.5', '1', '1', '30', 1), ('1.3', '1', '0.5', '20', 1),
    ('12', '40', '0.9', '1.2', 1), ('12', '1', '0.01', '1.1', 0), ('20', '1', '1', '1', 0),
    ('20', '1', '0.001', '0.95', 0), ('1000', '1', '1', '1', 0), ('1000', '1', '1e-4', '1', 0),
    ('10000', '1', '1', '1', 0), ('10000', '1', '1e-6', '1', 0),
]


def row_values(row):
    p, mu, phi, y = (mpf(v) for v in row[:4])
    if p < 2:
        lf, c, s = tails_low(p, mu, phi, y)
    else:
        lf = log_density_high(p, mu, phi, y)
        c, s = tails_high(p, mu, phi, y) if row[4] else (0, 0)
    print(row, mpmath.nstr(lf, 15), mpmath.nstr(c, 15), mpmath.nstr(s, 15), file=sys.stderr)
    return (p, mu, phi, y, row[4], lf, c, s)


def main():
    check_kanter()
    # The tails above 2 integrate a density that is itself an integral: one process per row.
    with multiprocessing.Pool(4) as pool:
        rows = pool.map(row_values, CASES, chunksize=1)
    out = ['// Generated by tools/oracles/tweedie_accuracy_reference.py (mpmath, 24 digits); do not edit.',
           '// p, mu, phi, y, with tails (1 or 0), then ln f(y), P(Y <= y), P(Y > y) (0 without tails).',
           'static const double kTweedieAccuracyRef[][8] = {']
    for values in rows:
        out.append('  {%s},' % ', '.join(d(v) for v in values))
    out += ['};']
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'tweedie_accuracy_reference.inc')
    with open(path, 'w') as fh:
        fh.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
