#!/usr/bin/python3
"""TWEEDIE by inversion end to end, where the inversion is hardest: a power
just above 2 and large means. Each case draws 4,000 variates (the
environment's TWEEDIE_STATS_DRAWS, if set; 20,000 make a stronger test at
some minutes a case) through the minihost program (the real libvantrel.so, a fixed
seed); at most one draw in 1000 may be missing, and the drawn values must pass a
Kolmogorov-Smirnov test (p above 1e-6) against the law's distribution
function from its alternating series (mpmath), integrated on a grid
(tweedie_series_cdf of handlers_stats.py). The grids span the law's
quantiles 1e-6 .. 1 - 1e-6.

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


# (name, parameters, grid of the reference CDF)
CASES = [
    ("tweedie(2.05,1,1)", [2.05, 1, 1], (1e-6, 16)),
    ("tweedie(2.2,1000,1)", [2.2, 1000, 1], (1e-3, 6e4)),
    ("tweedie(2.5,1000,0.1)", [2.5, 1000, 0.1], (0.5, 6e4)),
]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    minihost = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ""
    failures = 0
    for i, (name, params, (lo, hi)) in enumerate(CASES):
        if only not in name:
            continue
        x = sample(minihost, "TWEEDIE", params, 5000 + 31 * i, N)
        missing = int(np.sum(np.isnan(x)))
        x = x[~np.isnan(x)]
        if len(x) + missing != N or missing > MISSING_MAX or not np.all(np.isfinite(x)):
            print(f"FAIL {name}: {len(x)} values, {missing} missing, not all finite or too many missing")
            failures += 1
            continue
        cdf = tweedie_series_cdf(*params, lo, hi)
        p = stats.kstest(x, cdf).pvalue
        # A p that is no number (a reference that failed) fails too.
        verdict = "ok  " if p > P_MIN else "FAIL"
        failures += not p > P_MIN
        print(f"{verdict} {name}: KS p = {p:.3g}, {missing} missing", flush=True)
    print(f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
