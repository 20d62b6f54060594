#!/usr/bin/python3
"""Exact Poisson quantiles with mpmath at 50 digits: the smallest k with
P(X <= k) >= p (lower) and the smallest k with P(X > k) <= q (upper), for hard
cases: targets in the far tails (down to the smallest subnormal, up to an ulp
below 1), targets a hair beside a step of the distribution function, means up
to 2.1e9, and a seeded sample of means and probabilities. The tails are the
regularized incomplete gamma functions, P(X <= k) = Q(k + 1, lambda); scipy's
quantile only places the first count of the exact search.

Writes tools/oracles/poisson_quantile_reference.inc, which
tests/distributions/poisson_dist_test.cpp includes. Run it with Debian's
Python (python3-mpmath, python3-scipy):
    /usr/bin/python3 tools/oracles/poisson_quantile_reference.py
"""
import math
import os
import random
import sys

import mpmath
from mpmath import mpf
from scipy.stats import poisson

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import beside, d, write_lines  # noqa: E402

mpmath.mp.dps = 50

LARGEST = 2**31 - 1  # the largest count a result holds; beyond it the quantile fails


def tail(k, a, b):
    """The regularized incomplete gamma integral of shape k + 1 over [a, b].
    Where mpmath's series does not converge (huge shapes above the mean) it is
    the complement of the other tail at 100 digits, or, when that cancels
    below 1e-40, the sum of the Poisson masses beyond k."""
    try:
        return mpmath.gammainc(k + 1, a, b, regularized=True)
    except mpmath.libmp.NoConvergence:
        pass
    other = (b, mpmath.inf) if a == 0 else (0, a)
    with mpmath.workdps(100):
        v = 1 - mpmath.gammainc(k + 1, other[0], other[1], regularized=True)
    if v > mpf(10) ** -40:
        return +v
    if a != 0:
        raise RuntimeError("no upper tail at shape %d" % (k + 1))
    lam = b
    term = mpmath.exp((k + 1) * mpmath.log(lam) - lam - mpmath.loggamma(k + 2))
    total, j = mpf(0), k + 1
    eps = mpf(10) ** -(mpmath.mp.dps + 5)
    while term > total * eps:
        total += term
        j += 1
        term *= lam / j
    return total


def cdf(lam, k):
    return tail(k, lam, mpmath.inf) if k >= 0 else mpf(0)


def sf(lam, k):
    return tail(k, 0, lam) if k >= 0 else mpf(1)


def first_guess(lam, p, upper):
    try:
        g = poisson.isf(p, lam) if upper else poisson.ppf(p, lam)
        if math.isfinite(g):
            return int(max(0, g))
    except (OverflowError, ValueError):
        pass
    return int(lam)


def quantile(lam, p, upper):
    """Smallest k >= 0 reaching the target, -1 when it lies beyond LARGEST."""
    L, P = mpf(lam), mpf(p)  # both exact: every double is an mpf
    ok = (lambda k: sf(L, k) <= P) if upper else (lambda k: cdf(L, k) >= P)
    k = first_guess(lam, p, upper)
    step = 1
    if ok(k):
        hi, lo = k, k - 1
        while lo >= 0 and ok(lo):
            hi, lo, step = lo, lo - step, step * 2
        lo = max(lo, -1)
    else:
        lo, hi = k, k + 1
        while not ok(hi):
            lo, hi, step = hi, hi + step, step * 2
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if ok(mid):
            hi = mid
        else:
            lo = mid
    return hi if hi <= LARGEST else -1


def cases():
    rows = [
        # Reported faults: a secant shortcut at the other bracket end, an
        # absolute 1e-12 check at tiny p and at p near 1, the upper quantile
        # near q = 1, a mean whose quantile search started beyond 2^31 - 1.
        (3.0, 0.6472318887809841), (3.0, 0.35276811191060703),
        (1269.2775438037377, 2.6264327572245992e-70), (1.4728644638848984, 0.9999999999999811),
        (500.0, 0.99999999999), (1.2e9, 0.5),
    ]
    # Far tails, to the smallest subnormal (tails below 1e-40 at means past
    # about 1e7 cost mpmath minutes each: those means get targets nearer 1).
    for lam in (0.5, 3.0, 40.0, 1269.2775438037377, 1e5, 3e6):
        for p in (5e-324, 2.2250738585072014e-308, 1e-300, 1e-200, 1e-100, 1e-20, 1e-12):
            rows.append((lam, p))
    # Far upper tails: 1 - p from an ulp to 5e-11.
    for lam in (1e-3, 1.4728644638848984, 30.0, 1e4, 2e9):
        for p in (1 - 2**-53, 1 - 2**-52, 1 - 1e-15, 1 - 5e-14, 1 - 5e-11):
            rows.append((lam, p))
    # Tiny means: every count but 0 is far in the upper tail.
    for lam in (1e-300, 1e-17, 1e-8):
        for p in (1e-300, 0.5, 1 - 1e-10, 1 - 2**-53):
            rows.append((lam, p))
    # Huge means, up to where the quantile leaves the 32-bit range.
    for lam in (1.07e9, 1.5e9, 2.1e9, 2.147e9, 2.1474e9):
        for p in (1e-10, 0.01, 0.3, 0.5, 0.77, 0.999, 1 - 1e-12):
            rows.append((lam, p))
    # A hair beside a step of the distribution function, on both sides.
    for lam, ks in ((3.0, (3, 7)), (10.0, (12, 20)), (200.0, (170, 240)), (1e4, (9800, 10300))):
        for k in ks:
            f, s = cdf(mpf(lam), k), sf(mpf(lam), k)
            for rel in (-3e-12, 3e-12):
                rows.append((lam, float(f * (1 + rel))))
                rows.append((lam, float(s * (1 + rel))))
    # A seeded sample: log-uniform means, probabilities in the middle and in both tails.
    rng = random.Random(2026)
    for i in range(90):
        lam = 10 ** rng.uniform(-3, math.log10(2e9))
        kind = i % 3
        if kind == 0:
            p = rng.uniform(0, 1)
        elif kind == 1:
            lam = 10 ** rng.uniform(-3, 6.5)
            p = 10 ** rng.uniform(-300, -3)
        else:
            p = 1 - 10 ** rng.uniform(-16, -3)
        rows.append((lam, p))
    return rows


def main():
    out = ["// Generated by tools/oracles/poisson_quantile_reference.py (mpmath, 50 digits); do not edit.",
           "// Rows: lambda, probability, lower quantile of p, upper quantile of q = p;",
           "// -1 where the quantile lies beyond 2^31 - 1.",
           "static const double kPoissonHardQuantileRef[][4] = {"]
    for lam, p in cases():
        try:
            row = (quantile(lam, p, False), quantile(lam, p, True))
        except mpmath.libmp.NoConvergence:
            # mpmath's series do not converge for some shapes past 2e9; such rows are left out.
            print("left out:", lam, p, file=sys.stderr)
            continue
        out.append("  {%s, %s, %d, %d}," % (d(lam), d(p), row[0], row[1]))
    out.append("};")
    write_lines(beside(__file__, "poisson_quantile_reference.inc"), out)


if __name__ == "__main__":
    main()
