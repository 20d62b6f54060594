#!/usr/bin/python3
"""Judges seeded samples of every generator and branch with scipy.

Continuous laws get a Kolmogorov-Smirnov test, discrete ones a chi-square test
over cells of at least 20 expected draws. The normal approximations of the
Poisson (mean 85 and above) and binomial (many trials) generators are judged
against the rounded-normal law they define. Every test must give p > 1e-6;
the seeds are fixed, so the outcome is deterministic.

    /usr/bin/python3 check_variates.py PATH/TO/variate_driver
"""
import subprocess
import sys
import warnings

import numpy as np
from scipy import stats

# scipy's binomial mass warns where it underflows far in the tails; zero is right there.
warnings.simplefilter("ignore", RuntimeWarning)

THRESHOLD = 1e-6
N = 200000


def sample(driver, gen, seed, *params, n=N):
    args = [driver, gen, str(n), str(seed)] + [repr(float(p)) for p in params]
    raw = subprocess.run(args, check=True, capture_output=True).stdout
    x = np.frombuffer(raw, dtype="<f8")
    assert x.size == n, (gen, params, x.size)
    assert np.all(np.isfinite(x)), (gen, params, "non-finite or missing values")
    return x


def chi2_discrete(x, pmf, lo, hi):
    """Chi-square of integer draws against pmf over lo..hi (the pmf sums to 1 there)."""
    assert np.all(x == np.floor(x)), "non-integral draws"
    assert x.min() >= lo and x.max() <= hi, (x.min(), x.max(), lo, hi)
    ks = np.arange(lo, hi + 1)
    probs = pmf(ks)
    probs = probs / probs.sum()
    counts = np.bincount((x - lo).astype(np.int64), minlength=ks.size)[: ks.size]
    # Merge neighbouring cells until each expects at least 20 draws.
    obs, exp = [], []
    o = e = 0.0
    for c, p in zip(counts, probs * x.size):
        o += c
        e += p
        if e >= 20:
            obs.append(o)
            exp.append(e)
            o = e = 0.0
    if e > 0:
        obs[-1] += o
        exp[-1] += e
    obs, exp = np.array(obs), np.array(exp)
    if obs.size < 2:
        return 1.0
    return stats.chisquare(obs, exp).pvalue


def rounded_normal_pmf(mean, sd):
    # floor(0.5 + mean + sd Z) = k  <=>  Z in [(k - 0.5 - mean) / sd, (k + 0.5 - mean) / sd)
    return lambda k: stats.norm.cdf((k + 0.5 - mean) / sd) - stats.norm.cdf((k - 0.5 - mean) / sd)


def tweedie_positive_cdf(p, mu, phi):
    lam = mu ** (2 - p) / ((2 - p) * phi)
    alpha = (2 - p) / (p - 1)
    theta = phi * (p - 1) * mu ** (p - 1)
    ns = np.arange(1, int(lam + 30 * np.sqrt(lam) + 40))
    w = stats.poisson.pmf(ns, lam)
    p0 = np.exp(-lam)

    def cdf(y):
        y = np.atleast_1d(y)
        return (stats.gamma.cdf(y[:, None] / theta, ns[None, :] * alpha) @ w) / (1 - p0)

    return lam, cdf


def checks(driver):
    seed = 1000
    results = []

    def record(name, pvalue):
        results.append((name, pvalue))

    def nextseed():
        nonlocal seed
        seed += 1
        return seed

    record("normal", stats.kstest(sample(driver, "normal", nextseed()), "norm").pvalue)
    record("uniform", stats.kstest(sample(driver, "uniform", nextseed()), "uniform").pvalue)
    record("cauchy", stats.kstest(sample(driver, "cauchy", nextseed()), "cauchy").pvalue)

    for a in [0.05, 0.3, 0.5, 0.999, 1.0, 1.001, 2.5, 50.0, 1000.5]:
        x = sample(driver, "gamma", nextseed(), a)
        record(f"gamma {a}", stats.kstest(x, stats.gamma(a).cdf).pvalue)

    # No law with mass packed within an ulp of 1: ties there would defeat the KS test.
    for a, b in [(0.5, 0.25), (0.3, 0.3), (0.9, 0.3), (0.05, 0.9), (2.0, 3.0), (3.0, 2.0), (50.0, 70.0),
                 (0.5, 3.0), (3.0, 0.5), (0.2, 40.0), (1.0, 1.0), (2.0, 1.0), (1.0, 2.0), (0.7, 1.0)]:
        x = sample(driver, "beta", nextseed(), a, b)
        record(f"beta {a} {b}", stats.kstest(x, stats.beta(a, b).cdf).pvalue)

    for lam, mu in [(2.0, 3.0), (1.0, 0.5), (50.0, 1.0)]:
        x = sample(driver, "igauss", nextseed(), lam, mu)
        record(f"igauss {lam} {mu}", stats.kstest(x, stats.invgauss(mu / lam, scale=lam).cdf).pvalue)
    # lambda / mu below 1e-6: x = lambda / z^2, the Levy law of scale lambda.
    x = sample(driver, "igauss", nextseed(), 1e-7, 1.0)
    record("igauss 1e-7 1 (Levy)", stats.kstest(x, stats.levy(scale=1e-7).cdf).pvalue)

    for n, p in [(10, 0.3), (30, 0.8), (300, 0.5), (1000, 0.9999), (200, 0.97), (1000000, 1e-6)]:
        x = sample(driver, "binomial", nextseed(), n, p)
        record(f"binomial {n} {p}", chi2_discrete(x, lambda k: stats.binom.pmf(k, n, p), 0, n))
    for n, p in [(2000, 0.5), (1100, 0.3), (100000, 0.9), (301, 0.5)]:
        x = sample(driver, "binomial", nextseed(), n, p)
        pmf = rounded_normal_pmf(n * p, np.sqrt(n * p * (1 - p)))
        record(f"binomial {n} {p} (rounded normal on 0..n)", chi2_discrete(x, pmf, 0, n))

    for mu in [0.5, 3.5, 4.0, 7.9, 8.0, 20.5, 84.5]:
        x = sample(driver, "poisson", nextseed(), mu)
        hi = int(mu + 20 * np.sqrt(mu) + 30)
        record(f"poisson {mu}", chi2_discrete(x, lambda k: stats.poisson.pmf(k, mu), 0, hi))
    for mu in [85.0, 1000.0]:
        x = sample(driver, "poisson", nextseed(), mu)
        hi = int(mu + 20 * np.sqrt(mu))
        base = rounded_normal_pmf(mu, np.sqrt(mu))

        def pmf(k, mu=mu, base=base):
            # max(0, v): everything at or below 0 lands on 0.
            return np.where(k == 0, stats.norm.cdf((0.5 - mu) / np.sqrt(mu)), base(k))

        record(f"poisson {mu} (rounded normal, floored at 0)", chi2_discrete(x, pmf, 0, hi))

    for p, mu, phi in [(1.5, 2.0, 1.0), (1.8, 1.0, 1.0), (1.2, 3.0, 2.0)]:
        x = sample(driver, "tweedie", nextseed(), p, mu, phi, n=50000)
        lam, cdf = tweedie_positive_cdf(p, mu, phi)
        zeros = int(np.sum(x == 0))
        record(f"tweedie {p} {mu} {phi} zeros", stats.binomtest(zeros, x.size, np.exp(-lam)).pvalue)
        record(f"tweedie {p} {mu} {phi} positive part", stats.kstest(x[x > 0], cdf).pvalue)

    x = sample(driver, "table", nextseed())
    record("table 0.2 0.3 0.4", chi2_discrete(x, lambda k: np.array([0.2, 0.3, 0.4, 0.1])[k - 1], 1, 4))
    return results


def main():
    results = checks(sys.argv[1])
    failed = 0
    for name, pvalue in results:
        ok = pvalue > THRESHOLD
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} p = {pvalue:.3g}  {name}")
    print(f"{len(results) - failed} of {len(results)} checks passed (p > {THRESHOLD:g})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
