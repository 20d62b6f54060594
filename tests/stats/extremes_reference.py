#!/usr/bin/python3
"""Writes extremes_reference.json beside this script: the exact laws that
extremes_stats.py holds the keywords' draws to at the far ends of their
parameters. Run it by hand after a change of cases; the test only reads the
file.

  extremes_reference.py MINIHOST

- "quantiles": continuous laws as their quantiles at p = 1/100 .. 99/100
  (mpmath, 40 digits), for a chi-square test on the 100 cells between them.
- "cells": count laws as exact masses (mpmath) of single counts, with the
  rest of the law above the last one.
- "bins": count laws too wide for single counts: whole-number bin edges and
  the exact probabilities between them.
- "values": for the extreme value laws, the stream's own uniforms at a seed
  (read once from minihost's UNIFORM; the keyword takes one a call) with the
  exact variate of each, its law's quantile at that uniform (mpmath).
- "values" also holds F at large numdf: the stream's uniforms with the exact
  variate of each call, the beta generator's steps (Cheng's BB and BC with
  their constants, or inversion when a parameter is 1) taken in mpmath on
  those uniforms and dendf b / (numdf (1 - b)) formed exactly.
- "exact": the stream's own uniforms at a seed (read once from minihost's
  UNIFORM, one uniform a call as each of these keywords takes) with the exact
  lower quantile of each, from masses summed outward from the mode by their
  ratios in mpmath.
Needs Debian's python3 with python3-mpmath and python3-scipy.
"""
import bisect
import json
import os
import subprocess
import sys

import mpmath as mp
from scipy import special

mp.mp.dps = 40
P_GRID = [mp.mpf(j) / 100 for j in range(1, 100)]


def extreme_quantile(mu, sigma, xi):
    # X = mu + sigma ((-ln U)^-xi - 1) / xi rises with U, so its p quantile is
    # that formula at U = p; -ln(e) expm1(t) / t with t = -xi ln e keeps the
    # digits of a tiny shape.
    def q(p):
        e = -mp.log(p)
        t = -mp.mpf(xi) * mp.log(e)
        ratio = mp.mpf(1) if t == 0 else mp.expm1(t) / t
        return mp.mpf(mu) - mp.mpf(sigma) * mp.log(e) * ratio
    return q


def gamma_quantile_large(a):
    # Cornish-Fisher for the gamma law of a huge shape: a + sqrt(a) z +
    # (z^2 - 1) / 3 + (z^3 - 7 z) / (36 sqrt(a)); the next terms are of order
    # 1 / a, far below a cell of width sqrt(a) / 40.
    a = mp.mpf(a)

    def q(p):
        z = mp.sqrt(2) * mp.erfinv(2 * p - 1)
        return a + mp.sqrt(a) * z + (z * z - 1) / 3 + (z ** 3 - 7 * z) / (36 * mp.sqrt(a))
    return q


def beta_quantile_symmetric(a):
    # Beta(a, a) for a huge: the normal law of mean 1/2 and variance
    # 1 / (4 (2a + 1)), which it matches to O(1/a) (its skewness is 0).
    sd = mp.sqrt(1 / (4 * (2 * mp.mpf(a) + 1)))
    return lambda p: mp.mpf(0.5) + sd * mp.sqrt(2) * mp.erfinv(2 * p - 1)


def beta_quantile_small(a, b):
    # Beta(a, b) for b huge: X b follows the gamma law of shape a to O(1/b).
    return lambda p: gamma_inverse(a, p) / mp.mpf(b)


def gamma_inverse(a, p):
    # the lower regularized gamma function inverted by bisection on ln g
    lo, hi = mp.mpf(-200), mp.mpf(6)
    for _ in range(200):
        mid = (lo + hi) / 2
        if mp.gammainc(a, 0, mp.exp(mid), regularized=True) < p:
            lo = mid
        else:
            hi = mid
    return mp.exp((lo + hi) / 2)


def binomial_cells(n, p, flip=False, rest=1e-12):
    # Masses C(n, k) s^k (1 - s)^(n - k) of the less likely side s; with
    # flip the count is n - k.
    n, p = mp.mpf(n), mp.mpf(p)
    cells, total, k = [], mp.mpf(0), 0
    while True:
        m = mp.binomial(n, k) * p ** k * (1 - p) ** (n - k)
        cells.append([int(n - k) if flip else k, float(m)])
        total += m
        k += 1
        if 1 - total < rest:
            break
    if flip:
        cells.reverse()
    return {"cells": cells, "rest": float(1 - total), "rest_side": "below" if flip else "above"}


def negbinomial_bins(p, r, bins=50):
    # Failures before the r-th success: P(X <= k) = I_p(r, k + 1). For these
    # laws the mixing gamma sets the spread (Poisson noise is below 1e-4 of
    # it), so its quantiles place the edges; the probabilities between them
    # are the exact regularized incomplete beta values of mpmath (scipy's
    # incbet is 1e-7 off at these sizes).
    scale = (1 - p) / p
    edges = [int(mp.floor(mp.mpf(special.gammaincinv(r, j / bins)) * scale)) for j in range(1, bins)]
    cdf = [float(mp.betainc(r, e + 1, 0, p, regularized=True)) for e in edges]
    probs = [cdf[0]] + [b - a for a, b in zip(cdf, cdf[1:])] + [1 - cdf[-1]]
    return {"edges": edges, "probs": probs}


def stream_uniforms(minihost, seed, count):
    out = subprocess.run([minihost, "--rngseed", str(seed), "--count", str(count), "UNIFORM"],
                         capture_output=True, text=True, check=True).stdout.split()
    return [float(u) for u in out]


def exact_quantiles(log_ratio, mode, sd, uniforms):
    # Masses relative to the mode's by ln(P(k + 1) / P(k)) = log_ratio(k),
    # out to 11 standard deviations a side (the rest is below 1e-26), then
    # the smallest k with P(X <= k) >= u for each uniform. Quantiles closer to
    # a cell's edge than 1e-20 are reported as undecided (None).
    mp.mp.dps = 30
    span = int(11 * sd) + 10
    lo = max(0, mode - span)
    rel = {mode: mp.mpf(0)}
    r = mp.mpf(0)
    for k in range(mode - 1, lo - 1, -1):
        r -= log_ratio(k)
        rel[k] = r
    r = mp.mpf(0)
    for k in range(mode + 1, mode + span + 1):
        r += log_ratio(k - 1)
        rel[k] = r
    ks = sorted(rel)
    terms = [mp.exp(rel[k]) for k in ks]
    total = mp.fsum(terms)
    cdf, c = [], mp.mpf(0)
    for t in terms:
        c += t
        cdf.append(c / total)
    out = []
    for u in uniforms:
        uu = mp.mpf(u)
        i = bisect.bisect_left(cdf, uu)
        close = abs(cdf[i] - uu) < 1e-20 or (i > 0 and abs(cdf[i - 1] - uu) < 1e-20)
        out.append(None if close else ks[i])
    mp.mp.dps = 40
    return out


def cmp_ratio(lam, nu):
    L = mp.log(mp.mpf(lam))
    return lambda k: L - mp.mpf(nu) * mp.log(k + 1)


def genpois_ratio(theta, eta):
    # P(m) = theta (theta + eta m)^(m - 1) e^(-theta - eta m) / m!
    th, et = mp.mpf(theta), mp.mpf(eta)

    def lr(m):
        if m == 0:
            return mp.log(th) - et
        return ((m) * mp.log(th + et * (m + 1)) - (m - 1) * mp.log(th + et * m) - et - mp.log(m + 1))
    return lr


def f_variates(numdf, dendf, uniforms):
    # F variates of consecutive calls on one stream from the beta generator's
    # steps in mpmath; the calls that the uniforms do not complete are left off.
    a, b = mp.mpf(numdf) / 2, mp.mpf(dendf) / 2
    scale = mp.mpf(dendf) / mp.mpf(numdf)
    us = iter(mp.mpf(u) for u in uniforms)
    out = []
    try:
        while True:
            if a == 1 or b == 1:
                u = next(us)
                x = u ** (1 / a) if b == 1 else 1 - u ** (1 / b)
                out.append(float(scale * x / (1 - x)))
                continue
            lo, hi = min(a, b), max(a, b)
            alpha = lo + hi
            while True:
                u1, u2 = next(us), next(us)
                if a > 1 and b > 1:
                    beta = mp.sqrt((alpha - 2) / (2 * hi * lo - alpha))
                    gamma = lo + 1 / beta
                    v = beta * mp.log(u1 / (1 - u1))
                    w = lo * mp.exp(v)
                    z = u1 * u1 * u2
                    r = gamma * v - mp.mpf("1.38629436")
                    t = r + lo - w
                    if t + mp.mpf("2.60943791") > 5 * z or t >= mp.log(z) or \
                            r + alpha * mp.log(alpha / (hi + w)) >= mp.log(z):
                        out.append(float(scale * (w / hi if lo == a else hi / w)))
                        break
                else:
                    beta, delta = 1 / lo, 1 + hi - lo
                    k1 = (mp.mpf("0.0416666667") * lo + mp.mpf("0.0138888889")) * delta / (hi * beta - mp.mpf("0.777777778"))
                    k2 = (mp.mpf("0.25") / delta + mp.mpf("0.5")) * lo + mp.mpf("0.25")
                    now = False
                    if u1 < 0.5:
                        y = u1 * u2
                        z = u1 * y
                        if mp.mpf("0.25") * u2 + z - y >= k1:
                            continue
                    else:
                        z = u1 * u1 * u2
                        if z <= 0.25:
                            now = True
                        elif z >= k2:
                            continue
                    v = beta * mp.log(u1 / (1 - u1))
                    w = hi * mp.exp(v)
                    if now or alpha * (v + mp.log(alpha / (lo + w))) - mp.mpf("1.38629436") >= mp.log(z):
                        out.append(float(scale * (w / lo if hi == a else lo / w)))
                        break
    except StopIteration:
        return out


def main():
    minihost = sys.argv[1]
    ref = {"quantiles": {}, "values": {}, "cells": {}, "bins": {}, "exact": {}}
    seed, count = 1087, 200
    uniforms = stream_uniforms(minihost, seed, count)
    for name, params, q in [
        ("EXTREME", (0, 1, 1e-15), extreme_quantile(0, 1, 1e-15)),
        ("EXTREME", (0, 1, -1e-15), extreme_quantile(0, 1, -1e-15)),
        ("EXTREME", (0, 1, 1e-8), extreme_quantile(0, 1, 1e-8)),
        ("EXTREME", (5, 0.5, -3e-6), extreme_quantile(5, 0.5, -3e-6)),
        ("EXTREME", (0, 1, 1e-300), extreme_quantile(0, 1, 1e-300)),
        ("EXTREME", (0, 1, 0.002), extreme_quantile(0, 1, 0.002)),
        ("EXTREME", (-2, 3, 0.3), extreme_quantile(-2, 3, 0.3)),
        ("GAMMA?", (1e17,), gamma_quantile_large(1e17)),
        ("GAMMA?", (1e19,), gamma_quantile_large(1e19)),
        ("BETA?", (1e16, 1e16), beta_quantile_symmetric(1e16)),
        ("BETA?", (1e20, 1e20), beta_quantile_symmetric(1e20)),
        ("BETA?", (0.5, 1e20), beta_quantile_small(0.5, 1e20)),
        ("BETA?", (3, 1e20), beta_quantile_small(3, 1e20)),
        ("BETA?", (5, 1e18), beta_quantile_small(5, 1e18)),
    ]:
        ref["quantiles"][f"{name}{list(params)}"] = {
            "keyword": name, "params": list(params), "q": [float(q(p)) for p in P_GRID]}
        if name == "EXTREME":
            ref["values"][f"{name}{list(params)}"] = {
                "keyword": name, "params": list(params), "seed": seed, "uniforms": uniforms,
                "values": [float(q(mp.mpf(u))) for u in uniforms]}

    for params in [(2e9, 1), (2e9, 1.5), (2e9, 2), (2e9, 5), (1e9, 1000), (1e7, 3), (5, 10), (1, 3), (3, 1), (2, 7)]:
        values = f_variates(*params, uniforms)
        ref["values"][f"F{list(params)}"] = {
            "keyword": "F", "params": list(params), "seed": seed, "uniforms": uniforms, "values": values}

    for params, law in [
        ((3e-17, 1e17), binomial_cells(1e17, 3e-17)),
        ((1e-16, 1e16), binomial_cells(1e16, 1e-16)),
        ((5e-16, 1e16), binomial_cells(1e16, 5e-16)),
        ((2e-15, 1e15), binomial_cells(1e15, 2e-15)),
        ((1e-12, 1e12), binomial_cells(1e12, 1e-12)),
        ((1e-13, 5e13), binomial_cells(5e13, 1e-13)),
        ((0.9999999999999998, 4e15), binomial_cells(4e15, 1 - mp.mpf(0.9999999999999998), flip=True)),
    ]:
        ref["cells"][f"BINOMIAL{list(params)}"] = dict(law, keyword="BINOMIAL", params=list(params))

    for params in [(1e-9, 10.0), (1e-15, 0.5)]:
        ref["bins"][f"NEGBINOMIAL{list(params)}"] = dict(negbinomial_bins(*params), keyword="NEGBINOMIAL",
                                                         params=list(params))

    for name, params, ratio, mode, sd in [
        ("CONMAXPOI", (2e9, 1), cmp_ratio(2e9, 1), 2e9, 2e9 ** 0.5),
        ("CONMAXPOI", (2e4, 0.5), cmp_ratio(2e4, 0.5), 4e8, (4e8 / 0.5) ** 0.5),
        ("CONMAXPOI", (1e17, 2), cmp_ratio(1e17, 2), 1e17 ** 0.5, (1e17 ** 0.5 / 2) ** 0.5),
        ("GENPOISSON?", (1e9, 0.01), genpois_ratio(1e9, 0.01), 1e9 / 0.99, (1e9 / 0.99 ** 3) ** 0.5),
    ]:
        # the mode, where the ratio of neighbouring masses crosses 1
        mode = int(mode)
        while ratio(mode) > 0:
            mode += 1
        while ratio(mode - 1) < 0:
            mode -= 1
        ref["exact"][f"{name}{list(params)}"] = {
            "keyword": name, "params": list(params), "seed": seed, "uniforms": uniforms,
            "quantiles": exact_quantiles(ratio, mode, sd, uniforms)}
        print(name, params, "done", file=sys.stderr)

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "extremes_reference.json")
    with open(path, "w") as f:
        json.dump(ref, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
