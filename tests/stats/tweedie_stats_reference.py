#!/usr/bin/python3
"""Tables of the Tweedie distribution function (p > 2) that tweedie_stats.py
and handlers_stats.py judge TWEEDIE samples against; computed once, stored in
tweedie_stats_reference.json beside this script.

Each table holds points x_0 < x_1 < ... and F(x_k), with one error bound eps
for all of them, where the law puts at most GAP between two neighbouring
points: a sample's Kolmogorov-Smirnov statistic is then bracketed by the
monotonicity of F (stored_cdf.py).

F is the integral of the density g of ln Y (Kanter's integral, or the
alternating series where it falls fast: tweedie_law.py) over u = ln y: adaptive Simpson's rule with one Richardson step on every
interval (its error estimate |S2 - S1| / 15 bounded by 1e-9 of its mass or
1e-13), from a lower end where g has fallen below 1e-13 (the mass below it,
g / (d ln g / du), added to F and to eps), up to an upper end where g is below
1e-10 (the mass above it estimated the same way, for the normalisation check
only). The checks before a table is written:
- the total mass is 1 within 1e-8;
- at every 25th point of the bulk (F from 1e-4 to 1 - 1e-6) the alternating
  series (mpmath) and Kanter's integral give the same density within 1e-9
  (relative) wherever the series settles at two precisions and ln B >= -300;
- the mean is mu within 1e-6 (relative) for laws whose upper tail is light.
eps is ten times the sum of the error estimates, the lower tail and the
distance of the total mass from 1, and at least 1e-10.

usage: tweedie_stats_reference.py [CASE-NAME ...]   (all cases when none)
Needs Debian's python3 with python3-scipy, python3-numpy and python3-mpmath;
uses 4 processes.
"""
import json
import math
import os
import sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_law import kanter_log_density, log_density, series_log_density  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "tweedie_stats_reference.json")
GAP = 5e-4
LOW_END, HIGH_END = 1e-13, 1e-10

# (name, p, mu, phi, lo, hi): [lo, hi] spans the bulk; the ends are found
# from there. The names are the cases of tweedie_stats.py and handlers_stats.py.
CASES = [
    ("tweedie(2.05,1,1)", 2.05, 1, 1, 1e-6, 16),
    ("tweedie(2.2,1000,1)", 2.2, 1000, 1, 1e-3, 6e4),
    ("tweedie(2.5,1000,0.1)", 2.5, 1000, 0.1, 0.5, 6e4),
    ("tweedie(2.01,1,1)", 2.01, 1, 1, 1e-7, 30),
    ("tweedie(12,1,1)", 12, 1, 1, 0.45, 400),
    ("tweedie(100,10,1)", 100, 10, 1, 0.85, 1397),
    ("tweedie(50.5,1e20,0.5)", 50.5, 1e20, 0.5, 0.78, 3e5),
    ("tweedie(2.5,1,1)", 2.5, 1, 1, 0.01, 60),
    ("tweedie(4,1,0.3)", 4, 1, 0.3, 0.15, 60),
]

_pool = None


def log_g(args):
    p, mu, phi, u = args
    return log_density(p, mu, phi, math.exp(u))


def g_many(p, mu, phi, us):
    return np.exp(np.array(_pool.map(log_g, [(p, mu, phi, u) for u in us], chunksize=8)))


def find_end(p, mu, phi, u, step, level):
    # Steps of `step` in ln y from u until g is below `level` (and falling);
    # returns the end, the mass beyond it, g / |d ln g / du|, and that slope.
    lg = log_g((p, mu, phi, u))
    for _ in range(200):
        u2 = u + step
        lg2 = log_g((p, mu, phi, u2))
        slope = (lg2 - lg) / step
        u, lg = u2, lg2
        if lg < math.log(level) and slope * np.sign(step) < 0:
            return u, math.exp(lg) / abs(slope), abs(slope)
    raise ArithmeticError("no end of the law found")


def integrate(p, mu, phi, u_lo, u_hi, n0=400):
    # Adaptive Simpson in u: an interval [a, b] holds g at a, a + h/4, a + h/2,
    # a + 3h/4, b; S1 is Simpson's rule on [a, b], S2 on its halves.
    nodes = np.linspace(u_lo, u_hi, n0 + 1)
    todo = [(a, b) for a, b in zip(nodes[:-1], nodes[1:])]
    cache = {}
    done = []
    for _ in range(60):
        if not todo:
            break
        need = sorted({a + k * (b - a) / 4 for a, b in todo for k in range(5)} - cache.keys())
        cache.update(zip(need, g_many(p, mu, phi, need)))
        nxt = []
        for a, b in todo:
            h = b - a
            v = [cache[a + k * h / 4] for k in range(5)]
            s1 = h / 6 * (v[0] + 4 * v[2] + v[4])
            s2 = h / 12 * (v[0] + 4 * v[1] + 2 * v[2] + 4 * v[3] + v[4])
            err = abs(s2 - s1) / 15
            if (s2 > GAP or err > max(1e-13, 1e-9 * s2)) and h > 1e-7:
                nxt += [(a, a + h / 2), (a + h / 2, b)]
            else:
                # The first moment by the composite rule on the same points.
                w = [math.exp(a + k * h / 4) * v[k] for k in range(5)]
                m1 = h / 12 * (w[0] + 4 * w[1] + 2 * w[2] + 4 * w[3] + w[4])
                done.append((a, b, s2 + (s2 - s1) / 15, err, m1))
        todo = nxt
    if todo:
        raise ArithmeticError("adaptive Simpson did not settle")
    done.sort()
    return done


def series_gap(args):
    # The alternating series at two precisions against Kanter's integral;
    # None where the series does not settle (the two differ) or where the
    # quadrature of Kanter's integrand is not to be trusted (ln B below -300).
    p, mu, phi, u = args
    if (np.log(p - 1) + np.log(p - 2) + np.log(phi) + (p - 2) * u) > 300:
        return None
    lg = kanter_log_density(p, mu, phi, math.exp(u))
    try:
        s = series_log_density(p, mu, phi, math.exp(u))
        s2 = series_log_density(p, mu, phi, math.exp(u), digits=100)
    except ArithmeticError:
        return None
    if not math.isfinite(s) or abs(s - s2) > 1e-12 * max(1, abs(s)):
        return None
    return abs(math.expm1(lg - s))


def build(case):
    name, p, mu, phi, lo, hi = case
    u_lo, below, _ = find_end(p, mu, phi, math.log(lo), -math.log(10) / 4, LOW_END)
    u_hi, above, slope = find_end(p, mu, phi, math.log(hi), math.log(10) / 4, HIGH_END)
    pieces = integrate(p, mu, phi, u_lo, u_hi)
    masses = np.array([m for _, _, m, _, _ in pieces])
    errs = sum(e for _, _, _, e, _ in pieces)
    us = np.array([pieces[0][0]] + [b for _, b, _, _, _ in pieces])
    cdf = below + np.concatenate([[0.0], np.cumsum(masses)])
    total = cdf[-1] + above
    if abs(total - 1) > 1e-8:
        raise ArithmeticError(f"{name}: total mass {total!r}")
    eps = max(1e-10, 10 * (errs + below + abs(total - 1)))
    # The mean, where the upper tail falls fast enough to bound its share,
    # g e^u / (|d ln g / du| - 1).
    mean = None
    if slope > 2 and above * math.exp(u_hi) * slope / (slope - 1) < 1e-9 * mu:
        mean = float(sum(m1 for *_, m1 in pieces))
    return name, p, mu, phi, us, cdf, eps, total, below, above, errs, mean


def main():
    global _pool
    only = sys.argv[1:]
    tables = {}
    if os.path.exists(OUT):
        with open(OUT) as f:
            tables = json.load(f)["tables"]
    with Pool(4) as _pool:
        globals()["_pool"] = _pool
        for case in CASES:
            if only and case[0] not in only:
                continue
            name, p, mu, phi, us, cdf, eps, total, below, above, errs, mean = build(case)
            keep = (cdf >= 1e-12) & (cdf <= 1 - 1e-12)
            first, last = max(np.argmax(keep) - 1, 0), len(cdf) - np.argmax(keep[::-1])
            us, cdf = us[first:last + 1], cdf[first:last + 1]
            if np.max(np.diff(cdf)) > GAP * 1.0000001 or np.any(np.diff(us) <= 0):
                raise ArithmeticError(f"{name}: table too coarse")
            sel = [k for k in range(0, len(us), 25) if 1e-4 <= cdf[k] <= 1 - 1e-6]
            gaps = [d for d in _pool.map(series_gap, [(p, mu, phi, us[k]) for k in sel]) if d is not None]
            worst, used = max(gaps, default=0.0), len(gaps)
            if worst > 1e-9:
                raise ArithmeticError(f"{name}: Kanter and series differ by {worst:.3g}")
            if mean is not None and abs(mean / mu - 1) > 1e-6:
                raise ArithmeticError(f"{name}: mean {mean!r}")
            print(f"{name}: {len(us)} points over [{math.exp(us[0]):.3g}, {math.exp(us[-1]):.3g}], "
                  f"eps {eps:.2g}, total mass - 1 = {total - 1:.2g}, below {below:.2g}, above {above:.2g}, "
                  f"series checked at {used} points (worst {worst:.2g}), "
                  f"mean {'unchecked' if mean is None else f'{mean / mu - 1:.2g} off'}", flush=True)
            tables[name] = {"p": p, "mu": mu, "phi": phi, "eps": eps,
                            "x": [float(x) for x in np.exp(us)], "cdf": [float(c) for c in cdf]}
            write(tables)


def write(tables):
    # After every case, so that a failure later keeps the tables made.
    with open(OUT, "w") as f:
        json.dump({"about": "written by tweedie_stats_reference.py", "gap": GAP,
                   "tables": {k: tables[k] for k in sorted(tables)}}, f, indent=0)
        f.write("\n")


if __name__ == "__main__":
    main()
