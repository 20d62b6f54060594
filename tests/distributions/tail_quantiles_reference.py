#!/usr/bin/python3
"""Writes tail_quantiles_reference.h beside this script: exact lower
quantiles of wide CONMAXPOI and generalized Poisson laws at probabilities
within 1e-9 of 0 and 1, for the evaluators' tests (they only read the
header). The masses are summed outward from the mode by the ratios of
neighbouring masses in mpmath (30 digits), out to 11 standard deviations a
side; a quantile within 1e-20 of a cell's edge would stop the script.

  tail_quantiles_reference.py     (Debian's python3 with python3-mpmath)
"""
import bisect
import os

import mpmath as mp

mp.mp.dps = 30
PROBS = [9.111592720578708e-11, 2.6700687185967116e-13, 0.9999999999605311, 0.9999999999996191,
         0.9999999997796416, 0.9999999999094094, 0.9999999997956848]


def cmp_ratio(lam, nu):
    L, n = mp.log(mp.mpf(lam)), mp.mpf(nu)
    return lambda k: L - n * mp.log(k + 1)


def genpois_ratio(theta, eta):
    # P(m) = theta (theta + eta m)^(m - 1) e^(-theta - eta m) / m!
    th, et = mp.mpf(theta), mp.mpf(eta)

    def lr(m):
        if m == 0:
            return mp.log(th) - et
        return m * mp.log(th + et * (m + 1)) - (m - 1) * mp.log(th + et * m) - et - mp.log(m + 1)
    return lr


def quantiles(ratio, guess, sd):
    mode = int(guess)
    while ratio(mode) > 0:
        mode += 1
    while ratio(mode - 1) < 0:
        mode -= 1
    span = int(11 * sd) + 10
    ks = list(range(mode - span, mode + span + 1))
    rel = [mp.mpf(0)] * len(ks)
    i0 = span
    for i in range(i0 - 1, -1, -1):
        rel[i] = rel[i + 1] - ratio(ks[i])
    for i in range(i0 + 1, len(ks)):
        rel[i] = rel[i - 1] + ratio(ks[i - 1])
    terms = [mp.exp(r) for r in rel]
    total = mp.fsum(terms)
    cdf, c = [], mp.mpf(0)
    for t in terms:
        c += t
        cdf.append(c / total)
    out = []
    for p in PROBS:
        pp = mp.mpf(p)
        i = bisect.bisect_left(cdf, pp)
        assert abs(cdf[i] - pp) > 1e-20 and abs(cdf[i - 1] - pp) > 1e-20
        out.append(ks[i])
    return out


def main():
    laws = [
        ("CMP_TAIL_CASES", 2e9, 1.0, cmp_ratio(2e9, 1), 2e9, 2e9 ** 0.5),
        ("CMP_TAIL_CASES", 2e4, 0.5, cmp_ratio(2e4, 0.5), 4e8, (4e8 / 0.5) ** 0.5),
        ("GENPOIS_TAIL_CASES", 1e9, 0.01, genpois_ratio(1e9, 0.01), 1e9 / 0.99, (1e9 / 0.99 ** 3) ** 0.5),
    ]
    tables = {}
    for name, a, b, ratio, guess, sd in laws:
        for p, q in zip(PROBS, quantiles(ratio, guess, sd)):
            tables.setdefault(name, []).append(f"    {{{a!r}, {b!r}, {p!r}, {q}.0}},")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tail_quantiles_reference.h")
    with open(path, "w") as f:
        f.write("// Written by tail_quantiles_reference.py (mpmath): exact lower quantiles\n"
                "// {parameter 1, parameter 2, p, quantile} of wide laws far in their tails.\n"
                "#pragma once\n\n"
                "struct TailQuantileCase {\n  double a, b, p, quantile;\n};\n")
        for name, rows in tables.items():
            f.write(f"\ninline constexpr TailQuantileCase {name}[] = {{\n" + "\n".join(rows) + "\n};\n")


if __name__ == "__main__":
    main()
