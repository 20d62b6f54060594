"""A distribution function stored as a table, and the Kolmogorov-Smirnov test
of a sample against it.

A table holds points x_0 < x_1 < ... with F(x_k) known within eps. Between
two points F is unknown but monotone: for x_j <= x < x_(j+1),
F(x_j) - eps <= F(x) <= F(x_(j+1)) + eps (0 and 1 outside the table). Each
order statistic's bracket brackets the sample's KS statistic D between D_lo
and D_hi, whose difference is at most the largest step of the table (5e-4 for
the stored tables) plus 2 eps. The verdict takes D_hi: a sample passes only
if the KS statistic against the exact law would pass, the test at least as
strict as the exact one at the price of at most that step in D (the critical
D at p = 1e-6 is 0.043 for 4,000 draws).
"""
import json
import os

import numpy as np
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
TWEEDIE_TABLES = os.path.join(HERE, "tweedie_stats_reference.json")


def tweedie_table(name):
    with open(TWEEDIE_TABLES) as f:
        t = json.load(f)["tables"][name]
    return np.array(t["x"]), np.array(t["cdf"]), t["eps"]


def ks_bracket(x, table):
    """(p_lo, p_hi): the KS p-value of the sample x against the tabled law
    lies between them; p_lo is the one to judge by."""
    grid, cdf, eps = table
    x = np.sort(np.asarray(x, dtype=float))
    n = len(x)
    j = np.searchsorted(grid, x, side="right")  # grid[j - 1] <= x < grid[j]
    f_lo = np.where(j > 0, cdf[np.maximum(j - 1, 0)] - eps, 0.0)
    f_hi = np.where(j < len(grid), cdf[np.minimum(j, len(grid) - 1)] + eps, 1.0)
    f_lo, f_hi = np.clip(f_lo, 0, 1), np.clip(f_hi, 0, 1)
    i = np.arange(1, n + 1)
    d_hi = max(np.max(i / n - f_lo), np.max(f_hi - (i - 1) / n))
    d_lo = max(np.max(i / n - f_hi), np.max(f_lo - (i - 1) / n), 0.0)
    return float(stats.kstwo.sf(d_hi, n)), float(stats.kstwo.sf(d_lo, n))


def main():
    # The bracket against the exact test where the law is known in closed
    # form (the exponential law tabled with steps of 5e-4 in F), and the stored
    # tables' shape: increasing points, steps within the stated gap.
    rng = np.random.default_rng(20261217)
    grid = -np.log1p(-np.linspace(5e-4, 1 - 5e-4, 1999))
    table = (grid, -np.expm1(-grid), 1e-12)
    failures = 0
    for shift, n in [(0.0, 4000), (0.0, 2000), (0.03, 4000), (0.1, 2000)]:
        x = rng.exponential(size=n) + shift
        exact = stats.kstest(x, "expon", method="exact").pvalue
        p_lo, p_hi = ks_bracket(x, table)
        ok = p_lo <= exact * (1 + 1e-9) and exact <= p_hi * (1 + 1e-9)
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} exponential + {shift}, {n} draws: exact p {exact:.3g} in [{p_lo:.3g}, {p_hi:.3g}]")
    with open(TWEEDIE_TABLES) as f:
        stored = json.load(f)
    for name, t in stored["tables"].items():
        x, cdf = np.array(t["x"]), np.array(t["cdf"])
        ok = (np.all(np.diff(x) > 0) and np.all(np.diff(cdf) >= 0) and cdf[0] >= 0 and cdf[-1] <= 1
              and np.max(np.diff(cdf)) <= stored["gap"] * (1 + 1e-6) and cdf[0] < 1e-6 and cdf[-1] > 1 - 1e-6
              and 0 < t["eps"] < 1e-8)
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} table {name}: {len(x)} points, F from {cdf[0]:.3g} to 1 - {1 - cdf[-1]:.3g}")
    print(f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    import sys
    sys.exit(main())
