#!/usr/bin/python3
"""TWEEDIE by inversion end to end, where the inversion is hardest: powers
just above 2 and above 10 (up to 100), large means, a narrow law. Each case
draws 4,000 variates (the environment's TWEEDIE_STATS_DRAWS, if set; 20,000
make a stronger test) through the minihost program (the real libvantrel.so, a
fixed seed); at most one draw in 1000 may be missing, and the drawn values
must pass a Kolmogorov-Smirnov test (p above 1e-6) against the law's
distribution function: a table in tweedie_stats_reference.json, written by
tweedie_stats_reference.py (the density from Kanter's integral or the
alternating series, the two checked against each other; F within 1e-10 at
points at most 5e-4 of probability apart), which brackets the KS statistic
(stored_cdf.py); for a law of coefficient of variation k below 1e-5, its
Edgeworth expansion (error of order k^3), in closed form.

usage: tweedie_stats.py MINIHOST [CASE]   (CASE: a name or an id of --list)
       tweedie_stats.py --list            (the case ids, one a line)
Needs Debian's python3 with python3-scipy and python3-numpy.
"""
import os
import sys

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from handlers_stats import P_MIN, sample  # noqa: E402
from stored_cdf import ks_bracket, tweedie_table  # noqa: E402

N = int(os.environ.get("TWEEDIE_STATS_DRAWS", "4000"))
MISSING_MAX = N // 1000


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


# (name, parameters, a closed-form distribution function or None for the
# stored table of that name). The seed of a case follows its place here.
CASES = [
    ("tweedie(2.05,1,1)", [2.05, 1, 1], None),
    ("tweedie(2.2,1000,1)", [2.2, 1000, 1], None),
    ("tweedie(2.5,1000,0.1)", [2.5, 1000, 0.1], None),
    ("tweedie(2.01,1,1)", [2.01, 1, 1], None),
    ("tweedie(12,1,1)", [12, 1, 1], None),
    ("tweedie(12,0.1,0.1)", [12, 0.1, 0.1], tweedie_edgeworth_cdf(12, 0.1, 0.1)),
    # A large power with the mean far above the bulk (the heavy upper tail
    # carries it), up to the end of the evaluator's range.
    ("tweedie(100,10,1)", [100, 10, 1], None),
    # A mean so large that the coefficient of variation leaves the double
    # range (the law no longer depends on it: its bulk is set by p and phi, its
    # upper tail is a power law far beyond the 1 - 1e-6 quantile).
    ("tweedie(50.5,1e20,0.5)", [50.5, 1e20, 0.5], None),
]


def case_id(name):
    # "tweedie(2.05,1,1)" -> "2.05_1_1", a name for a test of its own.
    return name[len("tweedie("):-1].replace(",", "_")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    if sys.argv[1] == "--list":
        print("\n".join(case_id(name) for name, _, _ in CASES))
        return 0
    minihost = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else None
    if only is not None and not any(only in (name, case_id(name)) for name, _, _ in CASES):
        print(f"no case {only}")
        return 2
    failures = 0
    for i, (name, params, closed_form) in enumerate(CASES):
        if only is not None and only not in (name, case_id(name)):
            continue
        x = sample(minihost, "TWEEDIE", params, 5000 + 31 * i, N)
        missing = int(np.sum(np.isnan(x)))
        x = x[~np.isnan(x)]
        if len(x) + missing != N or missing > MISSING_MAX or not np.all(np.isfinite(x)):
            print(f"FAIL {name}: {len(x)} values, {missing} missing, not all finite or too many missing")
            failures += 1
            continue
        if closed_form is None:
            p, p_hi = ks_bracket(x, tweedie_table(name))
            shown = f"KS p in [{p:.3g}, {p_hi:.3g}]"
        else:
            p = stats.kstest(x, closed_form).pvalue
            shown = f"KS p = {p:.3g}"
        # A p that is no number fails too.
        verdict = "ok  " if p > P_MIN else "FAIL"
        failures += not p > P_MIN
        print(f"{verdict} {name}: {shown}, {missing} missing", flush=True)
    print(f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
