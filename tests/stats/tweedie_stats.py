#!/usr/bin/python3
"""TWEEDIE by inversion end to end, where the inversion is hardest: powers
just above 2 and above 10 (up to 100), large means, a narrow law. Each case draws 4,000
variates (the environment's TWEEDIE_STATS_DRAWS, if set; 20,000 make a
stronger test at some minutes a case) through the minihost program (the real
libvantrel.so, a fixed seed); at most one draw in 1000 may be missing, and
the drawn values must pass a Kolmogorov-Smirnov test (p above 1e-6) against
the law's distribution function: from its alternating series (mpmath),
integrated on a grid (tweedie_series_cdf of handlers_stats.py), where the
series converges; else from Kanter's integral of the positive stable law
(scipy's adaptive quadrature in double precision, the law being the stable
law tilted by an exponential), integrated on a grid in ln y; for a law of
coefficient of variation k below 1e-5, its Edgeworth expansion (error of
order k^3). The grids span the law's quantiles 1e-6 .. 1 - 1e-6.

usage: tweedie_stats.py MINIHOST [CASE-NAME-SUBSTRING]
Needs Debian's python3 with python3-scipy, python3-numpy and python3-mpmath.
"""
import os
import sys

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from handlers_stats import P_MIN, sample, tweedie_series_cdf  # noqa: E402

N = int(os.environ.get("TWEEDIE_STATS_DRAWS", "4000"))
MISSING_MAX = N // 1000


def tweedie_kanter_cdf(p, mu, phi, lo, hi, n=2000, mid=None):
    # p > 2: the method density y a(y, phi) is ((p - 2) B / pi) times the
    # integral over [0, pi] of exp(D(u) - B (e^D(u) - 1)), B = 1 / ((p - 1)
    # (p - 2) phi y^(p-2)), D(u) = (p - 2) S(a u) + S((1 - a) u) - (p - 1) S(u),
    # S(v) = ln(sin v / v), a = (p - 2) / (p - 1); the integrand has one peak
    # (at 0 for B >= 1, else where e^D = 1 / B). The density of ln y on a grid
    # over [ln lo, ln hi], integrated by the trapezoid rule; with mid, n points
    # over [ln lo, ln mid] (a narrow bulk) and n / 2 more over [ln mid, ln hi]
    # (a heavy tail).
    from scipy import integrate, optimize
    a = (p - 2) / (p - 1)

    def log_sinc(v):
        return -v * v / 6 - v ** 4 / 180 if v < 1e-4 else np.log(np.sin(v) / v)

    def D(u):
        return (p - 2) * log_sinc(a * u) + log_sinc((1 - a) * u) - (p - 1) * log_sinc(u)

    def log_method_density(y):
        lb = -(np.log(p - 1) + np.log(p - 2) + np.log(phi) + (p - 2) * np.log(y))
        b = np.exp(lb)

        # D - b (e^D - 1); for the smallest b as D - e^(D + ln b), where e^D
        # overflows within the integrand's reach (past its peak at e^D = 1 / b).
        def exponent(d):
            return d - np.exp(d + lb) if lb < -700 else d - b * np.expm1(d)
        top, ltop = 0.0, 0.0
        if b < 1:
            top = optimize.brentq(lambda u: D(u) + lb, 1e-300, np.pi * (1 - 1e-15), xtol=1e-300, rtol=1e-15)
            ltop = exponent(D(top))
        w = 1 / np.sqrt(max(b, 1e-300) * (p - 2) / (p - 1))
        pts = {top, np.pi} | {min(top + k * w, np.pi) for k in (1, 3, 10, 30)}
        pts |= {top + (np.pi - top) * t for t in (1e-6, 1e-3, 0.03, 0.3)}
        if top > 0:
            pts |= {top * t for t in (0.5, 0.9, 0.99)}
        pts = [0.0] + sorted(pts)
        total = sum(integrate.quad(lambda u: np.exp(exponent(D(u)) - ltop), x0, x1,
                                   epsabs=0, epsrel=1e-12, limit=200)[0]
                    for x0, x1 in zip(pts[:-1], pts[1:]) if x1 > x0)
        return np.log(p - 2) + lb - np.log(np.pi) + ltop + np.log(total)

    def log_density(y):
        dev = 2 * (y * (y ** (1 - p) - mu ** (1 - p)) / (1 - p) + (mu ** (2 - p) - y ** (2 - p)) / (2 - p))
        return log_method_density(y) - np.log(y) - dev / (2 * phi)

    if mid is None:
        u = np.linspace(np.log(lo), np.log(hi), n)
    else:
        u = np.concatenate([np.linspace(np.log(lo), np.log(mid), n), np.linspace(np.log(mid), np.log(hi), n // 2)[1:]])
    cum = integrate.cumulative_trapezoid(np.exp([log_density(np.exp(x)) + x for x in u]), x=u, initial=0.0)
    grid = np.exp(u)

    def cdf(x):
        return np.interp(np.asarray(x, dtype=float), grid, cum, left=0.0, right=cum[-1])
    return cdf


def tweedie_edgeworth_cdf(p, mu, phi):
    # A narrow law (coefficient of variation k): the Edgeworth series to
    # order k^2, with the skewness p k and the excess kurtosis p (2p - 1) k^2
    # of the Tweedie law (its cumulants are phi mu^p, p phi^2 mu^(2p-1),
    # p (2p - 1) phi^3 mu^(3p-2)).
    from scipy.stats import norm
    k = np.sqrt(phi) * mu ** (p / 2 - 1)
    g1, g2 = p * k, p * (2 * p - 1) * k * k

    def cdf(x):
        z = (np.asarray(x, dtype=float) - mu) / (k * mu)
        corr = g1 / 6 * (z ** 2 - 1) + g2 / 24 * (z ** 3 - 3 * z) + g1 ** 2 / 72 * (z ** 5 - 10 * z ** 3 + 15 * z)
        return norm.cdf(z) - norm.pdf(z) * corr
    return cdf


# (name, parameters, reference CDF)
CASES = [
    ("tweedie(2.05,1,1)", [2.05, 1, 1], lambda: tweedie_series_cdf(2.05, 1, 1, 1e-6, 16)),
    ("tweedie(2.2,1000,1)", [2.2, 1000, 1], lambda: tweedie_series_cdf(2.2, 1000, 1, 1e-3, 6e4)),
    ("tweedie(2.5,1000,0.1)", [2.5, 1000, 0.1], lambda: tweedie_series_cdf(2.5, 1000, 0.1, 0.5, 6e4)),
    ("tweedie(2.01,1,1)", [2.01, 1, 1], lambda: tweedie_kanter_cdf(2.01, 1, 1, 1e-7, 30)),
    ("tweedie(12,1,1)", [12, 1, 1], lambda: tweedie_kanter_cdf(12, 1, 1, 0.45, 400)),
    ("tweedie(12,0.1,0.1)", [12, 0.1, 0.1], lambda: tweedie_edgeworth_cdf(12, 0.1, 0.1)),
    # A large power with the mean far above the bulk (the heavy upper tail
    # carries it), up to the end of the evaluator's range.
    ("tweedie(100,10,1)", [100, 10, 1], lambda: tweedie_kanter_cdf(100, 10, 1, 0.85, 1397, mid=1.5)),
    # A mean so large that the coefficient of variation leaves the double
    # range (the law no longer depends on it: its bulk is set by p and phi, its
    # upper tail is a power law far beyond the 1 - 1e-6 quantile).
    ("tweedie(50.5,1e20,0.5)", [50.5, 1e20, 0.5], lambda: tweedie_kanter_cdf(50.5, 1e20, 0.5, 0.78, 3e5, mid=1.5)),
]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    minihost = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ""
    failures = 0
    for i, (name, params, reference) in enumerate(CASES):
        if only not in name:
            continue
        x = sample(minihost, "TWEEDIE", params, 5000 + 31 * i, N)
        missing = int(np.sum(np.isnan(x)))
        x = x[~np.isnan(x)]
        if len(x) + missing != N or missing > MISSING_MAX or not np.all(np.isfinite(x)):
            print(f"FAIL {name}: {len(x)} values, {missing} missing, not all finite or too many missing")
            failures += 1
            continue
        cdf = reference()
        p = stats.kstest(x, cdf).pvalue
        # A p that is no number (a reference that failed) fails too.
        verdict = "ok  " if p > P_MIN else "FAIL"
        failures += not p > P_MIN
        print(f"{verdict} {name}: KS p = {p:.3g}, {missing} missing", flush=True)
    print(f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
