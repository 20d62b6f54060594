#!/usr/bin/python3
"""Writes wide_counts_reference.json beside this script: the exact lower
quantiles at the stream's own uniforms of count laws too wide for a plain
mpmath sum (tens of millions of masses), which extremes_stats.py holds
CONMAXPOI and GENPOISSON draws to, draw by draw. Run it by hand after a change
of cases; the test only reads the file.

  wide_counts_reference.py MINIHOST

The masses come in blocks of BLOCK counts: each block starts from its first
count's log mass in mpmath (40 digits, from ln Gamma), and goes on by the
logs of the ratios of neighbouring masses, summed in numpy's 64-bit-mantissa
long double. Each block's end is checked against the next block's mpmath
start (the script stops when they differ by more than 1e-13). The sums of
the blocks are kept in mpmath. The quantile of a uniform u is the smallest k
with P(X <= k) >= u; a quantile whose u lies within 1e-12 of a cell's edge
is stored as undecided (None).

- GENPOISSON: P(m) = theta (theta + eta m)^(m - 1) e^(-theta - eta m) / m!
  sums to 1, so the distribution function is summed from the first count
  whose mass is not negligible (below 1e-30 of the mode's) upwards.
- CONMAXPOI: P(k) = lambda^k / (k!)^nu / Z, with Z the sum of every block
  out to masses below 1e-30 of the centre's on both sides.
Needs Debian's python3 with python3-mpmath and python3-numpy.
"""
import bisect
import json
import os
import subprocess
import sys

import mpmath as mp
import numpy as np

mp.mp.dps = 40
LD = np.longdouble
BLOCK = 4096
NEGLIGIBLE = mp.log(mp.mpf(10) ** -30)
SEED, COUNT = 1087, 200
CLOSE = mp.mpf(10) ** -12
MAX_COUNT = 2 ** 31


def stream_uniforms(minihost, seed, count):
    out = subprocess.run([minihost, "--rngseed", str(seed), "--count", str(count), "UNIFORM"],
                         capture_output=True, text=True, check=True).stdout.split()
    return [float(u) for u in out]


def to_mp(x):
    # a long double as an mpmath number, by its shortest exact decimal
    return mp.mpf(np.format_float_scientific(x, unique=True))


class GenPoisson:
    def __init__(self, theta, eta):
        self.th, self.et = mp.mpf(theta), mp.mpf(eta)
        self.t, self.e = LD(theta), LD(eta)
        self.normalised = True

    def log_mass(self, m):
        m = mp.mpf(m)
        return (mp.log(self.th) - self.th + (m - 1) * mp.log(self.th + self.et * m)
                - mp.loggamma(m + 1) - self.et * m)

    def log_ratios(self, k):
        # ln(P(k + 1) / P(k)) for an array of counts k >= 1, as
        # (k - 1) ln(1 + eta / (theta + eta k)) - eta + ln(eta + theta / (k + 1))
        return ((k - 1) * np.log1p(self.e / (self.t + self.e * k)) - self.e
                + np.log(self.e + self.t / (k + 1)))


class ConMaxPoi:
    def __init__(self, lam, nu):
        self.lam, self.nu = mp.mpf(lam), mp.mpf(nu)
        self.L, self.n = LD(mp.log(self.lam)), LD(nu)
        self.normalised = False

    def log_mass(self, k):
        # unnormalised
        return k * mp.log(self.lam) - self.nu * mp.loggamma(mp.mpf(k) + 1)

    def log_ratios(self, k):
        return self.L - self.n * np.log(k + 1)


def block(law, k0, n):
    """Masses of counts k0 .. k0 + n - 1 relative to exp(base), base the mpmath
    log mass at k0, and the long-double log mass of k0 + n relative to base."""
    base = law.log_mass(k0)
    ks = np.arange(k0, k0 + n, dtype=LD)
    rel = np.concatenate(([LD(0)], np.cumsum(law.log_ratios(ks))))
    return base, np.exp(rel[:-1]), rel[-1]


def blocks(law, lo, hi=None):
    """(k0, base, masses) for the blocks from lo on (up to hi), each block's
    end checked against the next one's mpmath start."""
    k0 = lo
    while hi is None or k0 <= hi:
        n = BLOCK if hi is None else min(BLOCK, hi - k0 + 1)
        base, masses, end = block(law, k0, n)
        drift = abs(base + to_mp(end) - law.log_mass(k0 + n))
        if drift > 1e-13:
            sys.exit(f"drift {mp.nstr(drift, 3)} at {k0 + n}")
        yield k0, base, masses
        k0 += n


def find_end(law, mode, step, sd):
    """The first count from the mode in direction step whose log mass lies
    NEGLIGIBLE below the mode's (or 0 going down)."""
    top = law.log_mass(mode)
    k = mode
    jump = max(1, int(sd))
    while True:
        nxt = k + step * jump
        if nxt < 0:
            return 0
        if law.log_mass(nxt) - top < NEGLIGIBLE:
            return nxt
        k = nxt


def find_mode(law, guess):
    m = int(guess)
    up = lambda k: law.log_mass(k + 1) - law.log_mass(k)
    jump = max(1, int(abs(guess) ** 0.5))
    while jump >= 1:
        while m > 0 and up(m - jump) < 0:
            m -= jump
        while up(m) > 0:
            m += jump
        jump //= 2
    while m > 0 and up(m - 1) < 0:
        m -= 1
    while up(m) > 0:
        m += 1
    return m


def exact_quantiles(law, guess, sd, uniforms):
    mode = find_mode(law, guess)
    lo = find_end(law, mode, -1, sd)
    hi = find_end(law, mode, 1, sd) if not law.normalised else None
    us = sorted(set(mp.mpf(u) for u in uniforms))
    # the blocks with the distribution function (unnormalised for CONMAXPOI)
    # at each one's start: GENPOISSON up to beyond the largest uniform's
    # quantile, CONMAXPOI out to the negligible masses above the centre
    # (only the blocks' sums are kept; a uniform's block is summed again)
    bl, starts, run = [], [], mp.mpf(0)
    for k0, b, m in blocks(law, lo, hi):
        bl.append((k0, len(m), b))
        starts.append(run)
        run += mp.exp(b) * to_mp(np.sum(m))
        if not mp.isfinite(run) or k0 > MAX_COUNT:
            sys.exit(f"no sum at {k0}")
        if law.normalised and run > us[-1] + CLOSE:
            break
    scale = mp.mpf(1) if law.normalised else 1 / run
    starts = [s * scale for s in starts]
    found = {}
    for u in us:
        i = max(0, bisect.bisect_right(starts, u) - 1)
        k0, n, b = bl[i]
        cum = np.cumsum(block(law, k0, n)[1])
        f = scale * mp.exp(b)
        # the first index with starts[i] + f cum >= u
        target = float((u - starts[i]) / f)
        j = int(np.searchsorted(cum, LD(target)))
        j = max(0, j - 2)
        while j < len(cum) and starts[i] + f * to_mp(cum[j]) < u:
            j += 1
        if j == len(cum):
            sys.exit(f"the quantile of {u} lies beyond {k0 + j}")
        edge_hi = starts[i] + f * to_mp(cum[j])
        edge_lo = starts[i] + f * to_mp(cum[j - 1]) if j > 0 else starts[i]
        close = abs(edge_hi - u) < CLOSE or abs(u - edge_lo) < CLOSE
        found[u] = None if close else k0 + j
    return [found[mp.mpf(u)] for u in uniforms], mode, lo, bl[-1][0] + bl[-1][1] - 1


def main():
    minihost = sys.argv[1]
    all_uniforms = stream_uniforms(minihost, SEED, COUNT)
    ref = {"exact": {}}
    # (keyword, parameters, law, a guess of the mode, standard deviation,
    # draws): the heavy law's fourth draw lies at 5e7
    for keyword, params, law, guess, sd, count in [
        ("CONMAXPOI", (1.02, 0.001), ConMaxPoi(1.02, 0.001), 1.02 ** 1000, (1.02 ** 1000 / 0.001) ** 0.5, 200),
        ("GENPOISSON?", (4e7, 0.95), GenPoisson(4e7, 0.95), 8e8, (4e7 / 0.05 ** 3) ** 0.5, 100),
        ("GENPOISSON?", (1e3, 0.999), GenPoisson(1e3, 0.999), 1e6, (1e3 / 0.001 ** 3) ** 0.5, 60),
        ("GENPOISSON?", (1e3, 0.99999), GenPoisson(1e3, 0.99999), 1e8, (1e3 / 1e-5 ** 3) ** 0.5, 4),
    ]:
        uniforms = all_uniforms[:count]
        quantiles, mode, lo, hi = exact_quantiles(law, guess, sd, uniforms)
        ref["exact"][f"{keyword}{list(params)}"] = {
            "keyword": keyword, "params": list(params), "seed": SEED, "uniforms": uniforms,
            "quantiles": quantiles}
        print(keyword, params, "mode", mode, "summed", lo, "to", hi,
              "undecided", sum(q is None for q in quantiles), file=sys.stderr)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wide_counts_reference.json")
    with open(path, "w") as f:
        json.dump(ref, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
