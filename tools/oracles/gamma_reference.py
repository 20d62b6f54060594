#!/usr/bin/python3
"""Reference values of the gamma (scale 1) and Poisson distributions with
mpmath at 50 digits: log densities, log tails from the regularized incomplete
gamma functions, quantiles by bisection on the exact tails.

Writes tools/oracles/gamma_reference.inc, which tests/distributions includes. Run it
with Debian's Python (python3-mpmath): /usr/bin/python3 tools/oracles/gamma_reference.py
"""
import os
import sys

import mpmath
from mpmath import mpf

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import beside, d, write_lines  # noqa: E402

mpmath.mp.dps = 50


def log_pdf(a, x):
    return (a - 1) * mpmath.log(x) - x - mpmath.loggamma(a)


GAUSS = mpmath.calculus.quadrature.GaussLegendre(mpmath.mp).calc_nodes(4, mpmath.mp.prec)  # 24 points


def log_integral(a, lo, hi):
    """ln of the integral of the gamma(a) density over [lo, hi], a >= 1000:
    24-point Gauss-Legendre on pieces of the local scale (at most one standard
    deviations), marching outward from the highest point of the density until
    it has fallen by e^-100. (mpmath's incomplete gamma series do not converge
    at such shapes.)"""
    a = mpf(a)
    lg = mpmath.loggamma(a)
    top = min(max(a - 1, lo), hi)

    def lf(t):
        return (a - 1) * mpmath.log(t) - t - lg

    ref = lf(top)
    sd = mpmath.sqrt(a)

    def scale(t):
        slope = abs((a - 1) / t - 1)
        return 2 * sd if slope * sd < 0.5 else 1 / slope

    total = mpf(0)
    for direction in (1, -1):
        t = top
        while (hi - t if direction > 0 else t - lo) > 0 and lf(t) - ref > -100:
            n = t + direction * scale(t)
            n = min(n, hi) if direction > 0 else max(n, lo)
            c, h = (t + n) / 2, abs(n - t) / 2
            total += h * mpmath.fsum(w * mpmath.exp(lf(c + h * x) - ref) for x, w in GAUSS)
            t = n
    return mpmath.log(total) + ref


def log_pq(a, x):
    """(ln P(a, x), ln Q(a, x))."""
    a, x = mpf(a), mpf(x)
    if a < 1000:
        return (mpmath.log(mpmath.gammainc(a, 0, x, regularized=True)),
                mpmath.log(mpmath.gammainc(a, x, mpmath.inf, regularized=True)))
    # the smaller tail by quadrature, the larger from it without losing the smaller's size
    if x < a - 1:
        lp = log_integral(a, mpf(0), x)
        return lp, mpmath.log1p(-mpmath.exp(lp))
    lq = log_integral(a, x, mpmath.inf)
    return mpmath.log1p(-mpmath.exp(lq)), lq


def log_p(a, x):
    return log_pq(a, x)[0]


def log_q(a, x):
    return log_pq(a, x)[1]


# (shape, points as multiples of the shape or as offsets in standard deviations)
# Every engine and its borders: shifted and plain series, both continued
# fractions, the asymptotic expansion, Wilson-Hilferty and the integration of
# large shapes near the mean.
SHAPES = [
    (2e-9, [1e-300, 1e-20, 1e-3, 0.5, 1.0, 3.0, 30.0, 700.0]),
    (1e-6, [1e-200, 1e-5, 0.7, 2.0, 50.0]),
    (0.01, [1e-10, 0.01, 1.0, 4.0, 90.0]),
    (0.5, [1e-3, 0.3, 1.0, 2.5, 49.0, 80.0, 600.0]),
    (1.0, [1e-12, 0.5, 1.0, 7.0, 200.0]),
    (2.5, [1e-5, 1.0, 2.5, 6.0, 30.0, 300.0]),
    (10.0, [0.1, 5.0, 9.0, 10.0, 14.0, 40.0, 1500.0]),
    (150.0, [60.0, 130.0, 150.0, 170.0, 260.0]),
    (1e4, [9000.0, 9800.0, 1e4, 10150.0, 10500.0]),
    (1e6, [996000.0, 999000.0, 1e6, 1001000.0, 1005000.0, 1.3e6]),
    (1e8, [0.9e8, 1e8 - 6e4, 1e8 - 1e4, 1e8, 1e8 + 1e4, 1e8 + 6e4, 1.1e8]),
    (1e9, [0.5e9, 1e9 - 2e5, 1e9, 1e9 + 1e5, 1e9 + 2e5, 2e9]),
    (2e9, [1e9, 2e9 - 3e5, 2e9, 2e9 + 3e5, 3e9]),
    (1e12, [0.9e12, 1e12 - 5e6, 1e12, 1e12 + 5e6, 1.1e12]),
]

# (shape, lower-tail probabilities p, upper-tail probabilities q); for tiny
# shapes P(a, x) is about x^a, so only p near 1 and small q have quantiles
# within the double range.
QUANTILES = [
    (2e-9, [0.999999, 0.9999999], [1e-10, 1e-12]),
    (0.01, [0.001, 0.5, 0.99], [1e-100, 1e-5, 0.5]),
    (0.5, [1e-8, 0.1, 0.5, 0.9, 0.999999], [1e-300, 1e-8, 0.1, 0.5, 0.9]),
    (1.0, [1e-10, 0.25, 0.75, 0.9999], [1e-10, 0.25, 0.75, 0.9999]),
    (3.0, [1e-6, 0.05, 0.5, 0.95, 0.9999999], [1e-6, 0.05, 0.5, 0.95, 0.9999999]),
    (40.0, [1e-12, 0.01, 0.5, 0.99], [1e-12, 0.01, 0.5, 0.99]),
    (1e5, [1e-9, 0.2, 0.5, 0.8, 0.999], [1e-9, 0.2, 0.5, 0.8, 0.999]),
    (1e8, [1e-6, 0.5, 0.999], [1e-6, 0.5, 0.999]),
    (2e9, [1e-4, 0.5, 0.9], [1e-4, 0.5, 0.9]),
]

# (lambda, counts, probabilities)
POISSON = [
    (1e-10, [0, 1, 2, 3, 5], [0.5, 1e-11, 1e-25]),
    (0.001, [0, 1, 2, 3, 6], [0.3, 0.9995, 0.9999999]),
    (0.5, [0, 1, 2, 3, 4, 10], [0.01, 0.5, 0.95, 0.999999]),
    (2.0, [0, 1, 2, 3, 7, 20], [0.1, 0.5, 0.9, 0.9999]),
    (10.0, [0, 3, 9, 10, 11, 25, 60], [1e-6, 0.05, 0.5, 0.95, 0.9999999]),
    (250.0, [150, 240, 250, 260, 330], [1e-8, 0.3, 0.5, 0.99]),
    (1e5, [99000, 99800, 100000, 100300, 101500], [0.001, 0.5, 0.9]),
    (1e9, [999900000, 1000000000, 1000050000], [0.01, 0.5, 0.99]),
]


def gamma_quantile(a, target, upper):
    """x with Q(a, x) = target (upper) or P(a, x) = target: Newton steps on the
    log tail in ln x, inside a bracket that bisection narrows when a step leaves it."""
    a, lt = mpf(a), mpmath.log(mpf(target))

    def g(x):  # grows with x, vanishes at the quantile; and its derivative in ln x
        lp, lq = log_pq(a, x)
        lpdf = log_pdf(a, x)
        if upper:
            return lt - lq, x * mpmath.exp(lpdf - lq)
        return lp - lt, x * mpmath.exp(lpdf - lp)

    lo, hi = mpf(a), mpf(a)
    while g(lo)[0] > 0:
        lo /= 2
    while g(hi)[0] < 0:
        hi *= 2
    lo, hi = mpmath.log(lo), mpmath.log(hi)
    u = (lo + hi) / 2
    for _ in range(200):
        v, dv = g(mpmath.exp(u))
        if v < 0:
            lo = u
        else:
            hi = u
        n = u - v / dv
        if not (lo < n < hi):
            n = (lo + hi) / 2
        if abs(n - u) < mpf(10) ** -30 * max(1, abs(u)) or hi - lo < mpf(10) ** -30:
            return mpmath.exp(n)
        u = n
    raise RuntimeError("no convergence")


def poisson_cdf(lam, k):
    return mpmath.exp(log_q(k + 1, lam))


def poisson_sf(lam, k):
    return mpmath.exp(log_p(k + 1, lam))


def poisson_quantile(lam, target, upper):
    """Smallest k with P(X <= k) >= target, or with P(X > k) <= target (upper)."""
    lam = mpf(lam)
    ok = (lambda k: poisson_sf(lam, k) <= target) if upper else (lambda k: poisson_cdf(lam, k) >= target)
    sd = int(mpmath.sqrt(lam)) + 1
    lo, hi = max(-1, int(lam) - 12 * sd), int(lam) + 12 * sd
    while ok(lo):
        lo = (lo - 1) // 2
    while not ok(hi):
        lo, hi = hi, hi * 2
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if ok(mid):
            hi = mid
        else:
            lo = mid
    return hi


def main():
    out = ["// Generated by tools/oracles/gamma_reference.py (mpmath, 50 digits); do not edit."]
    out.append("// Gamma rows: shape a, x, ln P(a, x), ln Q(a, x), ln density.")
    out.append("static const double kGammaTailRef[][5] = {")
    for a, xs in SHAPES:
        for x in xs:
            A, X = mpf(a), mpf(x)
            lp, lq = log_pq(A, X)
            out.append("  {%s, %s, %s, %s, %s}," % (d(A), d(X), d(lp), d(lq), d(log_pdf(A, X))))
    out.append("};")
    out.append("// Gamma quantile rows: shape a, probability, 0 lower (P(a, x) = it) or 1 upper (Q(a, x) = it), x.")
    out.append("static const double kGammaQuantileRef[][4] = {")
    for a, ps, qs in QUANTILES:
        for upper, probs in ((0, ps), (1, qs)):
            for p in probs:
                out.append("  {%s, %s, %d, %s}," % (d(a), d(p), upper, d(gamma_quantile(a, p, upper))))
    out.append("};")
    out.append("// Poisson rows: lambda, k, ln P(X <= k), ln P(X > k), ln P(X = k).")
    out.append("static const double kPoissonPointRef[][5] = {")
    for lam, ks, _ in POISSON:
        L = mpf(lam)
        for k in ks:
            lsf, lcdf = log_pq(k + 1, L)
            pmf = mpmath.exp(k * mpmath.log(L) - L - mpmath.loggamma(k + 1))
            out.append("  {%s, %d, %s, %s, %s}," % (d(L), k, d(lcdf), d(lsf),
                                                   d(mpmath.log(pmf))))
    out.append("};")
    out.append("// Poisson quantile rows: lambda, probability, lower quantile of p, upper quantile of q.")
    out.append("static const double kPoissonQuantileRef[][4] = {")
    for lam, _, ps in POISSON:
        for p in ps:
            out.append("  {%s, %s, %d, %d}," % (d(lam), d(p), poisson_quantile(lam, mpf(p), False),
                                               poisson_quantile(lam, mpf(p), True)))
    out.append("};")
    write_lines(beside(__file__, "gamma_reference.inc"), out)


if __name__ == "__main__":
    main()
