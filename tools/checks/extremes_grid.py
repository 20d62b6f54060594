#!/usr/bin/python3
"""Seeded draws of every distribution keyword over a grid of parameters, for
comparing the module's results before and after a change.

  extremes_grid.py run MINIHOST OUT     draws the grid, writes one line a draw
  extremes_grid.py compare OLD NEW      counts the draws whose value bits or
                                        status changed, per site and keyword

Each call site runs in a minihost process of its own (one tool, one stream),
so that a change in the number of uniforms one site takes moves no other
site's draws. A line is: site, seed, draw index, value bits (hex), status.
"""
import struct
import subprocess
import sys
from collections import OrderedDict

SEEDS = (1, 1087)
DRAWS = 1000
FEW = 100  # sites whose draws invert a distribution function at some cost

# (keyword, parameters, draws per seed or None for DRAWS)
GRID = []


def add(keyword, *rows, draws=None):
    for row in rows:
        GRID.append((keyword, tuple(row), draws))


add("UNIFORM", (), (5,), (1, 3), (-1e308, 1e308), (1e-300, 2e-300))
for kw in ("NORMAL", "GAUSSIAN"):
    add(kw, (), (5,), (0, 1), (1e14, 1), (0, 1e-300), (1e300, 1e290))
add("LOGNORMAL", (), (1,), (0, 1), (700, 1), (0, 1e-13), (-700, 1), (1, 0))
add("EXPONENTIAL", (), (2,), (1e-300,), (1e300,))
add("CAUCHY", ())
add("EXTREME", (), (0,), (0, 1), (0, 0), (0, 1, 0), (0, 1, 0.5), (0, 1, -0.5), (0, 1, 5), (0, 1, 4.9),
    (0, 1, 1e-15), (0, 1, -1e-15), (0, 1, 1e-8), (0, 1, -1e-8), (0, 1, 1e-4), (0, 1, 1e-3),
    (0, 1, 0.01), (0, 1, 0.1), (0, 1, -0.1), (0, 1, 1e-300), (3, 2, 2), (1e5, 1e-3, 1e-10))
add("EXTREME?", (0, 1, 6), (0, 1, 50), (0, 1, -0.9), (0, 1, -3))
add("GUMBEL", (), (0, 1), (1e10, 1e-5), (0, 0))
for kw in ("LAPLACE", "LOGISTIC"):
    add(kw, (), (0, 1), (1e300, 1e300), (-5, 1e-300))
add("PARETO", (1,), (0.04,), (1e10,), (0.5, 2), (1e10, 1e100), (0.04, 1e-280))
add("PARETO?", (0.01,), (1e-5,), (1e12,))
add("WEIBULL", (1,), (0.02,), (1e13,), (2, 3), (0.5, 1e-100), (1e13, 1e20))
add("WEIBULL?", (1e-3,), (1e15,))
add("GOMPERTZ", (), (1,), (1e-300,), (1e300,), (0.1, 2), (1e-20, 1e-5))
add("SHGOMPERTZ", (), (1, 1), (1e-300, 1), (1e300, 1e-300), (0.5, 2), (1e-20, 1e20))
add("TRIANGLE", (0,), (1,), (0.5,), (0.3,), (1e-300,), (0.9999999999999999,))
add("GAMMA", (1,), (0.015,), (0.5,), (2.5,), (2e9,), (1, 2), (0.3, 1e-80), (5, 1e295), (2, 0))
add("GAMMA?", (1e-3,), (1e-6,), (1e12,), (1e15,), (1e17,))
add("ERLANG", (1,), (5,), (2e9,))
add("CHISQUARE", (0.03,), (1,), (10,), (4e9,))
add("CHISQUARE?", (1e-4,), (1e12,), (1e16,))
add("BETA", (0.5, 0.5), (2, 3), (0.5, 3), (3, 0.5), (1, 1), (2, 1), (1, 2), (0.01, 0.2),
    (1.5e6, 1.5e6), (1e8, 0.3), (1e-2, 1e8), (0.999, 0.999), (1.001, 1.001))
add("BETA?", (1e-4, 0.5), (0.5, 1e-3), (1e9, 1e9), (1e16, 1e16), (1e20, 1e20), (0.5, 1e20), (1e20, 0.5),
    (3, 1e20), (5, 1e18), (0.5, 1e12), (3e5, 3e5), (2e6, 5))
add("F", (5, 10), (5, 0.5), (0.025, 0.1), (1e7, 2e9), (2e9, 2e9), (1, 1),
    (2e9, 1), (2e9, 1.5), (2e9, 2), (2e9, 5), (1e9, 1000), (1e7, 3), (3, 1), (1, 3), (2, 7), (0.5, 1.5))
add("T", (0.05,), (1,), (5,), (1e9,), (2e9,))
add("T?", (1e-3,))
for kw in ("IGAUSS", "WALD"):
    add(kw, (), (1,), (1e-18,), (1e17,), (1, 1), (1e-18, 1e-10), (1e10, 1e-7), (2, 3e6), (1e-5, 1),
        (3e-6, 1), (1e-3, 1))
add("IGAUSS?", (1e-25,), (1e25,), (1e-30, 1e10))
add("BERNOULLI", (0,), (1,), (0.3,), (1e-300,), (0.9999999999999999,))
add("BINOMIAL", (0.5, 10), (0.3, 100), (0.5, 300), (0.5, 2000), (0.9999, 1000), (1e-9, 1e6),
    (0.97, 200), (1e-3, 1e5), (0.2, 1e9), (0.5, 1e17), (0.5, 1.8e19), (1e-12, 1e13),
    (3e-17, 1e17), (1e-16, 1e16), (1e-15, 1e15), (5e-16, 1e16), (1e-13, 5e13), (1e-10, 5e11),
    (1 - 1e-16, 1e16), (1 - 3e-16, 1e16), (0.999999999, 1e9), (1e-18, 1e19), (1e-6, 5e6),
    (1, 7), (0, 5), (0.5, 0), (0.9, 1e4), (0.01, 400))
add("GEOMETRIC", (1,), (0.5,), (0.001,), (0.0005,), (1e-10,), (1e-15,), (1e-17,), (1e-300,),
    (0.9999999,), (0.0010001,))
add("HYPERGEOMETRIC", (10, 5, 3), (1e6, 5e5, 1000), (1e18, 5e17, 100), (100, 100, 50))
add("INTEGER", (5,), (3, 3), (-2147483647, 2147483647), (0, 1), (-5, 5))
add("NEGBINOMIAL", (0.5, 2.5), (1, 5), (0.3, 10), (1e-9, 10), (0.999, 1e-3), (1e-6, 1),
    (0.5, 1e-300), (1e-12, 1e3), (1e-3, 100), (1e-300, 1), (0.1, 1e8), (1e-15, 0.5), (0.5, 1e15))
add("POISSON", (0,), (1e-6,), (0.5,), (3.5,), (4,), (8,), (20.5,), (84.9,), (85,), (1e3,), (1e6,),
    (1e9,), (1e15,), (9e15,), (1e16,), (1e20,), (1e300,), (1e-300,))
add("TABLE", (0.2, 0.3), (0.5, 0.5), (1e-300,), (0.9, -1))
add("CONMAXPOI", (1, 1), (2, 0.5), (0.5, 0), (10, 2), (0.99995, 1e-12), (0.9, 0), (0, 0), (5, 0.01),
    (1e6, 1), (20, 1), (1e3, 3), draws=None)
add("CONMAXPOI", (3e8, 1), (2e9, 1), (1e8, 0.5), (1e9, 2), (4.5e8, 0.5), (1e4, 0.5), (1e7, 1),
    (1e17, 2), (1e5, 0.1), (2e4, 0.5), (7e4, 1), (1.02, 0.001), draws=FEW)
add("GENPOISSON", (2, 0.5), (10, 0), (1e-3, 0.1), (5, 0.9), (1e4, 0.3), draws=None)
add("GENPOISSON", (1e5, 0.95), (1e5, 0.5), (1e3, 0.95), (1e5, 1e-10), draws=FEW)
add("GENPOISSON?", (1e8, 0.5), (1e9, 0.01), (10, 0.99), (4e7, 0.95), (1e7, 0.99), (1e3, 0.999),
    (1, 0.9999), draws=FEW)
add("TWEEDIE", (1,), (1.5,), (1.99,), (2, 3, 0.5), (3, 2, 4), (1, 1e6, 1), (1.5, 1e-3, 1e3))
add("TWEEDIE", (2.5,), (5, 2, 0.5), draws=FEW)


def fmt(x):
    return repr(float(x))


def site_name(keyword, params):
    return keyword + "(" + ", ".join(fmt(p) for p in params) + ")"


def parse_value(text):
    if text == ".":
        return "missing"
    return struct.pack(">d", float(text)).hex()


def run(minihost, out_path):
    with open(out_path, "w") as out:
        for keyword, params, draws in GRID:
            n = draws or DRAWS
            name = site_name(keyword, params)
            for seed in SEEDS:
                args = [minihost, "--rngseed", str(seed), "--count", str(n), "--status", keyword]
                args += [fmt(p) for p in params]
                proc = subprocess.run(args, capture_output=True, text=True, timeout=600)
                if proc.returncode != 0:
                    out.write(f"{name}\t{seed}\tfailed\t{proc.returncode}\n")
                    continue
                for i, line in enumerate(proc.stdout.splitlines()):
                    value, status = line.split("\t")
                    out.write(f"{name}\t{seed}\t{i}\t{parse_value(value)}\t{status}\n")


def load(path):
    rows = OrderedDict()
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            rows[tuple(parts[:3])] = tuple(parts[3:])
    return rows


def compare(old_path, new_path):
    old, new = load(old_path), load(new_path)
    per_site = OrderedDict()
    per_keyword = OrderedDict()
    totals = OrderedDict()
    for key in list(old) + [k for k in new if k not in old]:
        site = key[0]
        keyword = site.split("(")[0].rstrip("?")
        totals[keyword] = totals.get(keyword, 0) + 1
        a, b = old.get(key), new.get(key)
        if a == b:
            continue
        per_site.setdefault(site, []).append((key[1], key[2], a, b))
        per_keyword[keyword] = per_keyword.get(keyword, 0) + 1
    print("changed draws per keyword (of all draws of that keyword):")
    for keyword, total in totals.items():
        print(f"  {keyword:15s} {per_keyword.get(keyword, 0):6d} / {total}")
    print("changed sites:")
    for site, changes in per_site.items():
        statuses = sorted({(a[1] if a else "-", b[1] if b else "-") for _, _, a, b in changes})
        print(f"  {site}: {len(changes)} draws; status old->new {statuses}")
        for seed, i, a, b in changes[:3]:
            print(f"      seed {seed} draw {i}: {a} -> {b}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
