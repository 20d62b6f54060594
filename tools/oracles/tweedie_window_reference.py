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
  integral of the stable law elsewhere (tools/lib/tweedie_law.py).
The methods are checked against each other where both serve. The unit
deviance is the closed form of tools/lib/tweedie_law.py. Each derivative is
mpmath's central difference at two steps (1e-10 and 1e-12 relative) that must
agree to 1e-15.

It also derives, in exact fractions, the expansion of the log method density
in phiPrime f that the module takes for narrow laws,
ln(y a) = -ln(2 pi f)/2 + l1(p) f + l2(p) f^2 + ... + l6(p) f^6:
the log of the Edgeworth series of the density at its mean, with the
cumulants f^(r-1) c_r(p) of the law with mean 1, c_2 = 1,
c_(r+1) = c_r ((r-1) p - (r-2)); each l_k is a polynomial in p.

Writes tools/oracles/tweedie_window_reference.inc, which tests/distributions includes.
Run it with Debian's Python (python3-mpmath):
/usr/bin/python3 tools/oracles/tweedie_window_reference.py
"""
import multiprocessing
import os
import sys
from fractions import Fraction
from math import factorial

import mpmath
from mpmath import mp, mpf

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import beside, write_lines  # noqa: E402
import tweedie_law as law  # noqa: E402
from tweedie_law import deviance, log_method_density_high, log_method_density_kanter  # noqa: E402

# Module-level values are made at the precision this script always had here;
# each computation sets its own.
mp.dps = 24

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
    return law.log_density(log_method_density, p, mu, phi, y)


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


def poly_add(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n)]


def poly_mul(a, b):
    r = [Fraction(0)] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            r[i + j] += x * y
    return r


def poly_scale(a, s):
    return [x * s for x in a]


def expansion_coefficients(orders=6):
    """l_1 .. l_orders as lists of Fractions, ascending powers of p."""
    c = {2: [Fraction(1)]}
    for r in range(2, 2 * orders + 4):
        c[r + 1] = poly_mul(c[r], [Fraction(-(r - 2)), Fraction(r - 1)])
    n_max = 2 * orders
    # exp(sum over r >= 3 of c_r g^(r-2) (iZ)^r / r!) as a series in g = sqrt(f), each
    # order a polynomial in iZ (keyed by its degree) with coefficients polynomial in p.
    x = {k: {k + 2: poly_scale(c[k + 2], Fraction(1, factorial(k + 2)))} for k in range(1, n_max + 1)}
    e = {0: {0: [Fraction(1)]}}
    for n in range(1, n_max + 1):
        acc = {}
        for k in range(1, n + 1):
            for m1, a in x[k].items():
                for m2, b in e[n - k].items():
                    acc[m1 + m2] = poly_add(acc.get(m1 + m2, [Fraction(0)]), poly_scale(poly_mul(a, b), Fraction(k)))
        e[n] = {m: poly_scale(v, Fraction(1, n)) for m, v in acc.items()}

    def moment(m):  # E[(iZ)^m] for a standard normal Z
        if m % 2:
            return 0
        r = 1
        for i in range(m - 1, 0, -2):
            r *= i
        return (-1) ** (m // 2) * r

    mean = [[Fraction(1)]]
    for k in range(1, orders + 1):
        total = [Fraction(0)]
        for m, v in e[2 * k].items():
            total = poly_add(total, poly_scale(v, Fraction(moment(m))))
        mean.append(total)
    # ln of 1 + sum mean_k f^k: l_k = mean_k - (1/k) sum_(j<k) j l_j mean_(k-j).
    logs = [None]
    for k in range(1, orders + 1):
        acc = mean[k]
        for j in range(1, k):
            acc = poly_add(acc, poly_scale(poly_mul(logs[j], mean[k - j]), Fraction(-j, k)))
        while len(acc) > 1 and acc[-1] == 0:
            acc.pop()
        logs.append(acc)
    # Stirling's series of the gamma law at p = 2, zero at p = 3 (the inverse Gaussian law).
    at = lambda a, q: sum(v * q ** i for i, v in enumerate(a))  # noqa: E731
    assert [at(logs[k], 2) for k in range(1, 7)] == [Fraction(-1, 12), 0, Fraction(1, 360), 0, Fraction(-1, 1260), 0]
    assert all(at(logs[k], 3) == 0 for k in range(1, orders + 1))
    return logs[1:]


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
    out = ['// Generated by tools/oracles/tweedie_window_reference.py (mpmath, %d digits); do not edit.' % DIGITS,
           '// p, mu, phi, y, then ln f(y) and its derivatives by p, by phi, by mu.',
           'static const double kTweedieWindowRef[][8] = {']
    out += ['  {%s},' % ', '.join(repr(float(v)) for v in r) for r in rows]
    out += ['};',
            '// l_1 .. l_6 of the expansion in phiPrime: coefficients of p^0 .. p^12.',
            'static const double kTweedieDispersionExpansion[6][13] = {']
    for coefficients in expansion_coefficients():
        out.append('  {%s},' % ', '.join(repr(float(v)) for v in coefficients + [Fraction(0)] * (13 - len(coefficients))))
    out += ['};']
    write_lines(beside(__file__, "tweedie_window_reference.inc"), out)


if __name__ == '__main__':
    main()
