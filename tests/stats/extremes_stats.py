#!/usr/bin/python3
"""Distribution keywords at the far ends of their parameters, end to end
through minihost (the real libvantrel.so, its default engine, fixed seeds),
against the exact laws stored in extremes_reference.json (written by
extremes_reference.py; this test only reads it):
- continuous laws: 20,000 draws counted in the 100 cells between the law's
  percentiles, a chi-square test (and the largest gap of the empirical
  distribution function at the percentiles, a Kolmogorov-Smirnov bound);
- the extreme value laws also draw by draw: each of 200 seeded draws within
  1e-12 (relative, or absolute below 1) of the law's exact quantile at the
  uniform the stream gave it; F at large numdf likewise, each draw against
  the exact variate of the beta generator's steps on the stream's uniforms;
- count laws: 20,000 draws, a chi-square test on cells of expected count 5
  or more;
- wide count laws at huge centres: each of 200 seeded draws equals the exact
  lower quantile of the uniform the stream gave it (the widest, of tens of
  millions of masses, from wide_counts_reference.json, which
  wide_counts_reference.py writes);
- counts beyond the exact doubles: every draw fails with the missing value
  and status 0x1D804.
A case fails below p = 1e-6.

usage: extremes_stats.py MINIHOST
"""
import json
import math
import os
import subprocess
import sys

import numpy as np
from scipy import stats

N = 20000
SEED = 20261217
P_MIN = 1e-6
INVALID = "0x1D804"
EXACT_LIMIT = 2.0 ** 53


def draw(minihost, keyword, params, count, seed=SEED):
    args = [minihost, "--rngseed", str(seed), "--count", str(count), "--status", keyword]
    args += [repr(float(p)) for p in params]
    out = subprocess.run(args, capture_output=True, text=True, check=True, timeout=120).stdout
    values, statuses = [], []
    for line in out.splitlines():
        v, s = line.split("\t")
        values.append(math.nan if v == "." else float(v))
        statuses.append(s)
    return np.array(values), statuses


def all_ok(name, statuses):
    bad = sum(s != "0" for s in statuses)
    if bad:
        print(f"FAIL {name}: {bad} draws failed")
    return bad == 0


def chi_square(name, observed, expected):
    observed, expected = np.asarray(observed, float), np.asarray(expected, float)
    chi2 = float(((observed - expected) ** 2 / expected).sum())
    p = float(stats.chi2.sf(chi2, len(observed) - 1))
    ok = p >= P_MIN
    print(f"{'ok  ' if ok else 'FAIL'} {name}: chi-square {chi2:.1f} on {len(observed) - 1} df, p = {p:.3g}")
    return ok


def merge_cells(probs):
    # consecutive cells joined until each expects 5 draws or more
    merged, bounds, acc, start = [], [], 0.0, 0
    for i, pr in enumerate(probs):
        acc += pr
        if acc * N >= 5:
            merged.append(acc)
            bounds.append((start, i))
            acc, start = 0.0, i + 1
    if acc > 0:
        merged[-1] += acc
        bounds[-1] = (bounds[-1][0], len(probs) - 1)
    return merged, bounds


def check_quantiles(minihost, case):
    name = f"{case['keyword']}{case['params']}"
    x, st = draw(minihost, case["keyword"], case["params"], N)
    if not all_ok(name, st):
        return False
    q = np.array(case["q"])
    observed = np.bincount(np.searchsorted(q, x, side="right"), minlength=len(q) + 1)
    ok = chi_square(name, observed, np.full(len(q) + 1, N / (len(q) + 1)))
    ecdf = np.searchsorted(np.sort(x), q, side="right") / N
    gap = float(np.max(np.abs(ecdf - np.arange(1, len(q) + 1) / (len(q) + 1))))
    p = float(stats.kstwo.sf(gap, N))
    print(f"     {name}: largest gap at the percentiles {gap:.4f}, p <= {p:.3g}")
    return ok and p >= P_MIN


def check_cells(minihost, case):
    name = f"{case['keyword']}{case['params']}"
    x, st = draw(minihost, case["keyword"], case["params"], N)
    if not all_ok(name, st):
        return False
    values = [c[0] for c in case["cells"]]
    probs = [c[1] for c in case["cells"]]
    below = case["rest_side"] == "below"
    # the rest of the law as a cell of its own at the open end
    probs = [case["rest"]] + probs if below else probs + [case["rest"]]
    index = {v: i + (1 if below else 0) for i, v in enumerate(values)}
    rest_index = 0 if below else len(probs) - 1
    cell = np.array([index.get(int(v), rest_index) for v in x])
    counts = np.bincount(cell, minlength=len(probs))
    merged, bounds = merge_cells(probs)
    observed = [counts[a:b + 1].sum() for a, b in bounds]
    return chi_square(name, observed, np.array(merged) * N)


def check_bins(minihost, case):
    name = f"{case['keyword']}{case['params']}"
    x, st = draw(minihost, case["keyword"], case["params"], N)
    if not all_ok(name, st):
        return False
    edges = np.array(case["edges"], dtype=float)
    observed = np.bincount(np.searchsorted(edges, x, side="left"), minlength=len(edges) + 1)
    return chi_square(name, observed, np.array(case["probs"]) * N)


def same_uniforms(minihost, case, name):
    u, _ = draw(minihost, "UNIFORM", [], len(case["uniforms"]), case["seed"])
    if list(u) != case["uniforms"]:
        print(f"FAIL {name}: the stream's uniforms at seed {case['seed']} are not those of the reference")
        return False
    return True


def check_values(minihost, case):
    name = f"{case['keyword']}{case['params']}"
    if not same_uniforms(minihost, case, name):
        return False
    # one value a call; F's calls take two uniforms or more each
    exact = np.array(case["values"])
    x, st = draw(minihost, case["keyword"], case["params"], len(exact), case["seed"])
    if not all_ok(name, st):
        return False
    err = np.abs(x - exact) / np.maximum(1.0, np.abs(exact))
    ok = bool(err.max() <= 1e-12)
    print(f"{'ok  ' if ok else 'FAIL'} {name}: largest error beside the exact quantiles {err.max():.2g}")
    return ok


def check_exact(minihost, case):
    name = f"{case['keyword']}{case['params']}"
    n = len(case["uniforms"])
    if not same_uniforms(minihost, case, name):
        return False
    x, st = draw(minihost, case["keyword"], case["params"], n, case["seed"])
    if not all_ok(name, st):
        return False
    wrong = [(i, x[i], q) for i, q in enumerate(case["quantiles"]) if q is not None and x[i] != q]
    decided = sum(q is not None for q in case["quantiles"])
    print(f"{'ok  ' if not wrong else 'FAIL'} {name}: {decided - len(wrong)} of {decided} draws are the exact "
          f"quantiles of their uniforms" + (f"; first wrong: draw {wrong[0][0]} gave {wrong[0][1]:.0f}, "
                                           f"exact {wrong[0][2]}" if wrong else ""))
    return not wrong


# Counts from 2^53 on cannot come back exactly: each draw fails. Beside them
# the largest laws whose counts stay below 2^53 succeed.
BEYOND_EXACT = [
    ("POISSON", (1e16,)), ("POISSON", (1e300,)), ("BINOMIAL", (0.5, 1e17)), ("BINOMIAL", (0.9999999999999998, 1e17)),
    ("GEOMETRIC", (1e-300,)), ("NEGBINOMIAL", (1e-300, 1)), ("NEGBINOMIAL", (1e-12, 1e5)),
]
WITHIN_EXACT = [("POISSON", (9e15,)), ("BINOMIAL", (0.5, 1.6e16)), ("NEGBINOMIAL", (1e-9, 1e3)),
                ("BINOMIAL", (1, 1e19))]


def check_beyond(minihost):
    ok = True
    for keyword, params in BEYOND_EXACT:
        x, st = draw(minihost, keyword, params, 1000)
        good = all(s == INVALID for s in st) and bool(np.isnan(x).all())
        print(f"{'ok  ' if good else 'FAIL'} {keyword}{list(params)}: every draw fails with the missing value")
        ok &= good
    for keyword, params in WITHIN_EXACT:
        x, st = draw(minihost, keyword, params, 1000)
        good = all(s == "0" for s in st) and bool((x == np.floor(x)).all())
        good &= bool((x < EXACT_LIMIT).all()) or keyword == "BINOMIAL" and params[0] == 1
        print(f"{'ok  ' if good else 'FAIL'} {keyword}{list(params)}: every draw is a whole count")
        ok &= good
    return ok


def main():
    minihost = sys.argv[1]
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "extremes_reference.json")) as f:
        ref = json.load(f)
    ok = True
    for case in ref["quantiles"].values():
        ok &= check_quantiles(minihost, case)
    for case in ref["values"].values():
        ok &= check_values(minihost, case)
    for case in ref["cells"].values():
        ok &= check_cells(minihost, case)
    for case in ref["bins"].values():
        ok &= check_bins(minihost, case)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "wide_counts_reference.json")) as f:
        wide = json.load(f)
    for case in list(ref["exact"].values()) + list(wide["exact"].values()):
        ok &= check_exact(minihost, case)
    ok &= check_beyond(minihost)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
