#!/usr/bin/python3
"""Distribution keywords of RAND end to end: each case runs the minihost
program (the real libvantrel.so, its default engine, a fixed seed) for a
sample, and judges it against the law it should follow: scipy's distribution
with the parameter mapping written beside it, or a closed-form distribution
function where scipy has none, or a stored table of the distribution function
(stored_cdf.py). Continuous laws get a Kolmogorov-Smirnov test,
discrete ones a chi-square test on cells of expected count 5 or more. Fixed
seeds make the outcome deterministic; a case fails below p = 1e-6.

usage: handlers_stats.py MINIHOST [CASE-NAME-SUBSTRING]
Needs Debian's python3 with python3-scipy and python3-numpy.
"""
import math
import os
import subprocess
import sys

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stored_cdf import ks_bracket, tweedie_table  # noqa: E402

N = 20000
P_MIN = 1e-6


def shgompertz_cdf(eta, tau):
    # F(x) = (1 - e^-tau x) exp(-eta e^-tau x), x >= 0: the larger of an
    # exponential variate of rate tau and -ln(E / eta) / tau, E exponential.
    def cdf(x):
        x = np.maximum(np.asarray(x, dtype=float), 0.0)
        e = np.exp(-tau * x)
        return (1 - e) * np.exp(-eta * e)
    return cdf


# The law of a case whose distribution function is a stored table of its
# name (tweedie_stats_reference.json; stored_cdf.py brackets its KS test).
STORED = "stored"


class Lazy:
    # A law that is costly to set up, made only when its case runs.
    def __init__(self, make):
        self.make = make


def tweedie_cpg_cdf(p, mu, phi):
    # 1 < p < 2: N Poisson(lam) gamma summands of shape (2 - p) / (p - 1) and
    # scale phi (p - 1) mu^(p - 1); P(Y = 0) = e^-lam.
    lam = mu ** (2 - p) / (phi * (2 - p))
    shape, scale = (2 - p) / (p - 1), phi * (p - 1) * mu ** (p - 1)
    n = np.arange(1, int(lam + 12 * math.sqrt(lam) + 30))
    weights = stats.poisson.pmf(n, lam)

    def cdf(x):
        x = np.maximum(np.asarray(x, dtype=float), 0.0)
        g = stats.gamma.cdf(x[..., None], n * shape, scale=scale)
        return math.exp(-lam) + (g * weights).sum(axis=-1)
    cdf.zero_mass = math.exp(-lam)
    return cdf


def atom_at_zero_p(x, cdf):
    # A law with an atom at 0: the count of zeros against a binomial, the
    # positive values by KS against the conditional distribution function.
    m0 = cdf.zero_mass
    zeros = int(np.sum(x == 0))
    p_atom = stats.binomtest(zeros, len(x), m0).pvalue
    pos = x[x > 0]
    p_pos = stats.kstest(pos, lambda v: (cdf(v) - m0) / (1 - m0)).pvalue
    return min(p_atom, p_pos)


def table_law(probs):
    # Category j with probability p_j; one past the last takes what is left.
    values = list(range(1, len(probs) + 2))
    return stats.rv_discrete(values=(values, list(probs) + [max(0.0, 1 - sum(probs))]))


def trimmed_law(ks, w):
    # The masses w at ks without those below 1e-25 of the largest (which
    # only slow scipy down), normalised.
    keep = w >= 1e-25 * w.max()
    return stats.rv_discrete(values=(ks[keep], w[keep] / w[keep].sum()))


def cmp_law(lam, nu, kmax=2000):
    # Conway-Maxwell-Poisson: P(k) proportional to lam^k / (k!)^nu, summed
    # directly on the log scale over 0..kmax (the tail beyond is negligible
    # for the parameters used here).
    ks = np.arange(kmax + 1)
    logw = np.array([k * math.log(lam) - nu * math.lgamma(k + 1) for k in ks])
    w = np.exp(logw - logw.max())
    return trimmed_law(ks, w)


def genpois_law(theta, eta, kmax=5000):
    # Generalized (Consul) Poisson: P(m) = theta (theta + eta m)^(m-1)
    # e^(-theta - eta m) / m!, summed over 0..kmax.
    ks = np.arange(kmax + 1)
    logp = np.array([math.log(theta) + (m - 1) * math.log(theta + eta * m) - theta - eta * m - math.lgamma(m + 1)
                     for m in ks])
    w = np.exp(logp - logp.max())
    return trimmed_law(ks, w)


# (name, keyword, parameters, law, discrete). The law is a frozen scipy
# distribution or a distribution function; the comment gives the mapping.
CASES = [
    # UNIFORM(a, b): a + (b - a) U, uniform between a and b.
    ("uniform", "UNIFORM", [], stats.uniform(), False),
    ("uniform(5,2)", "UNIFORM", [5, 2], stats.uniform(loc=2, scale=3), False),
    # EXPONENTIAL(sigma): scale sigma.
    ("exponential", "EXPONENTIAL", [], stats.expon(), False),
    ("exponential(2.5)", "EXPONENTIAL", [2.5], stats.expon(scale=2.5), False),
    ("cauchy", "CAUCHY", [], stats.cauchy(), False),
    # EXTREME(mu, sigma) and GUMBEL(mu, beta): the largest-extreme Gumbel law.
    ("extreme", "EXTREME", [], stats.gumbel_r(), False),
    ("extreme(1,2)", "EXTREME", [1, 2], stats.gumbel_r(loc=1, scale=2), False),
    # EXTREME(mu, sigma, xi): generalized extreme value, scipy's c = -xi.
    ("extreme(1,2,0.3)", "EXTREME", [1, 2, 0.3], stats.genextreme(c=-0.3, loc=1, scale=2), False),
    ("extreme(0,1,-0.4)", "EXTREME", [0, 1, -0.4], stats.genextreme(c=0.4), False),
    ("gumbel(-1,0.5)", "GUMBEL", [-1, 0.5], stats.gumbel_r(loc=-1, scale=0.5), False),
    # LAPLACE(mu, sigma), LOGISTIC(mu, sigma): location and scale.
    ("laplace(1,2)", "LAPLACE", [1, 2], stats.laplace(loc=1, scale=2), False),
    ("logistic(1,2)", "LOGISTIC", [1, 2], stats.logistic(loc=1, scale=2), False),
    # PARETO(xi, sigma): sigma U^(-1/xi), Pareto with shape xi and scale sigma.
    ("pareto(2.5)", "PARETO", [2.5], stats.pareto(b=2.5), False),
    ("pareto(1.5,3)", "PARETO", [1.5, 3], stats.pareto(b=1.5, scale=3), False),
    # WEIBULL(shape, sigma).
    ("weibull(1.5,2)", "WEIBULL", [1.5, 2], stats.weibull_min(c=1.5, scale=2), False),
    # GOMPERTZ(shape, sigma): sigma ln(1 + E / shape); scipy's c = shape.
    ("gompertz", "GOMPERTZ", [], stats.gompertz(c=1), False),
    ("gompertz(0.5,3)", "GOMPERTZ", [0.5, 3], stats.gompertz(c=0.5, scale=3), False),
    # SHGOMPERTZ(eta, tau): shifted Gompertz, closed form (scipy has none).
    ("shgompertz", "SHGOMPERTZ", [], shgompertz_cdf(1, 1), False),
    ("shgompertz(2,0.5)", "SHGOMPERTZ", [2, 0.5], shgompertz_cdf(2, 0.5), False),
    # TRIANGLE(c): triangular on [0, 1] with mode c.
    ("triangle(0.3)", "TRIANGLE", [0.3], stats.triang(c=0.3), False),
    ("triangle(1)", "TRIANGLE", [1], stats.triang(c=1), False),
    # NORMAL and GAUSSIAN(mu, sigma).
    ("normal", "NORMAL", [], stats.norm(), False),
    ("normal(5)", "NORMAL", [5], stats.norm(loc=5), False),
    ("gaussian(5,2)", "GAUSSIAN", [5, 2], stats.norm(loc=5, scale=2), False),
    # LOGNORMAL(mu, sigma): e^(mu + sigma Z); scipy's s = sigma, scale = e^mu.
    ("lognormal", "LOGNORMAL", [], stats.lognorm(s=1), False),
    ("lognormal(1,0.5)", "LOGNORMAL", [1, 0.5], stats.lognorm(s=0.5, scale=math.exp(1)), False),
    # GAMMA(alpha, sigma): shape alpha, scale sigma; both generator branches.
    ("gamma(2.5)", "GAMMA", [2.5], stats.gamma(a=2.5), False),
    ("gamma(0.4,3)", "GAMMA", [0.4, 3], stats.gamma(a=0.4, scale=3), False),
    ("gamma(1)", "GAMMA", [1], stats.gamma(a=1), False),
    # ERLANG(alpha): gamma of whole shape.
    ("erlang(3)", "ERLANG", [3], stats.gamma(a=3), False),
    ("chisquare(5)", "CHISQUARE", [5], stats.chi2(df=5), False),
    ("chisquare(0.5)", "CHISQUARE", [0.5], stats.chi2(df=0.5), False),
    # BETA(alpha, beta): the four generator cases.
    ("beta(2,3)", "BETA", [2, 3], stats.beta(2, 3), False),
    ("beta(0.5,0.7)", "BETA", [0.5, 0.7], stats.beta(0.5, 0.7), False),
    ("beta(0.5,3)", "BETA", [0.5, 3], stats.beta(0.5, 3), False),
    ("beta(3,0.5)", "BETA", [3, 0.5], stats.beta(3, 0.5), False),
    ("beta(2,1)", "BETA", [2, 1], stats.beta(2, 1), False),
    # F(numdf, dendf): the beta path and, for 0.1 <= dendf < 1, the gamma path.
    ("f(5,10)", "F", [5, 10], stats.f(5, 10), False),
    ("f(5,0.5)", "F", [5, 0.5], stats.f(5, 0.5), False),
    ("t(5)", "T", [5], stats.t(df=5), False),
    ("t(0.5)", "T", [0.5], stats.t(df=0.5), False),
    # IGAUSS and WALD(lambda, mu): shape lambda, mean mu; scipy's invgauss
    # has mean mu_s * scale and shape scale, so mu_s = mu / lambda.
    ("igauss", "IGAUSS", [], stats.invgauss(mu=1), False),
    ("igauss(2,3)", "IGAUSS", [2, 3], stats.invgauss(mu=1.5, scale=2), False),
    ("wald(0.5,2)", "WALD", [0.5, 2], stats.invgauss(mu=4, scale=0.5), False),
    ("bernoulli(0.3)", "BERNOULLI", [0.3], stats.bernoulli(0.3), True),
    # BINOMIAL(prob, trials); these counts take the generator's inversion path.
    ("binomial(0.3,20)", "BINOMIAL", [0.3, 20], stats.binom(n=20, p=0.3), True),
    ("binomial(0.8,50)", "BINOMIAL", [0.8, 50], stats.binom(n=50, p=0.8), True),
    # GEOMETRIC(p): trials up to the first success; counting and inversion.
    ("geometric(0.3)", "GEOMETRIC", [0.3], stats.geom(0.3), True),
    ("geometric(0.0005)", "GEOMETRIC", [0.0005], stats.geom(0.0005), True),
    # HYPERGEOMETRIC(N, K, n): scipy's M = N, n = K, N = n.
    ("hypergeometric(50,20,10)", "HYPERGEOMETRIC", [50, 20, 10], stats.hypergeom(M=50, n=20, N=10), True),
    # INTEGER(m, n): uniform on m..n inclusive.
    ("integer(-2,7)", "INTEGER", [-2, 7], stats.randint(-2, 8), True),
    ("integer(6)", "INTEGER", [6], stats.randint(1, 7), True),
    # NEGBINOMIAL(prob, count): failures before the count-th success.
    ("negbinomial(0.4,3)", "NEGBINOMIAL", [0.4, 3], stats.nbinom(n=3, p=0.4), True),
    ("negbinomial(0.7,2.5)", "NEGBINOMIAL", [0.7, 2.5], stats.nbinom(n=2.5, p=0.7), True),
    # POISSON(mu) below the normal approximation (mean 85 and above).
    ("poisson(3.5)", "POISSON", [3.5], stats.poisson(3.5), True),
    ("poisson(20.5)", "POISSON", [20.5], stats.poisson(20.5), True),
    ("poisson(12)", "POISSON", [12], stats.poisson(12), True),
    ("table(0.2,0.3,0.4)", "TABLE", [0.2, 0.3, 0.4], table_law([0.2, 0.3, 0.4]), True),
    # CONMAXPOI(lambda, nu): nu = 1 is Poisson(lambda), nu = 0 geometric with
    # ratio lambda (scipy's geom counts from 1: loc = -1).
    ("conmaxpoi(3,1.5)", "CONMAXPOI", [3, 1.5], cmp_law(3, 1.5), True),
    ("conmaxpoi(8,0.6)", "CONMAXPOI", [8, 0.6], cmp_law(8, 0.6), True),
    ("conmaxpoi(6,1)", "CONMAXPOI", [6, 1], stats.poisson(6), True),
    ("conmaxpoi(0.7,0)", "CONMAXPOI", [0.7, 0], stats.geom(0.3, loc=-1), True),
    # centres lambda^(1/nu) of 20 and more, small and large nu
    ("conmaxpoi(1.062,0.02)", "CONMAXPOI", [1.062, 0.02], Lazy(lambda: cmp_law(1.062, 0.02, 3000)), True),
    ("conmaxpoi(1.36,0.1)", "CONMAXPOI", [1.36, 0.1], cmp_law(1.36, 0.1), True),
    ("conmaxpoi(50,0.5)", "CONMAXPOI", [50, 0.5], Lazy(lambda: cmp_law(50, 0.5, 5000)), True),
    ("conmaxpoi(1000,2)", "CONMAXPOI", [1000, 2], cmp_law(1000, 2), True),
    # next to lambda = 1 with small nu: heavy tails
    ("conmaxpoi(0.99991,0.0012)", "CONMAXPOI", [0.99991, 0.0012], Lazy(lambda: cmp_law(0.99991, 0.0012, 20000)), True),
    ("conmaxpoi(0.999,0.005)", "CONMAXPOI", [0.999, 0.005], Lazy(lambda: cmp_law(0.999, 0.005, 5000)), True),
    ("conmaxpoi(0.9998,1e-6)", "CONMAXPOI", [0.9998, 1e-6], Lazy(lambda: cmp_law(0.9998, 1e-6, 150000)), True),
    # GENPOISSON(theta, eta); eta = 0 is Poisson(theta); "?" lifts eta <= 0.95.
    ("genpoisson(2,0.5)", "GENPOISSON", [2, 0.5], genpois_law(2, 0.5), True),
    ("genpoisson(30,0.2)", "GENPOISSON", [30, 0.2], genpois_law(30, 0.2), True),
    ("genpoisson(1,0.9)", "GENPOISSON", [1, 0.9], genpois_law(1, 0.9), True),
    ("genpoisson(4,0)", "GENPOISSON", [4, 0], stats.poisson(4), True),
    ("genpoisson(3000,0.6)", "GENPOISSON", [3000, 0.6], Lazy(lambda: genpois_law(3000, 0.6, 12000)), True),
    # a standard deviation of 8944 (the sums ran out of terms at 30000)
    ("genpoisson(1e4,0.95)", "GENPOISSON", [1e4, 0.95], Lazy(lambda: genpois_law(1e4, 0.95, 300000)), True, 4000),
    ("genpoisson?(0.5,0.97)", "GENPOISSON?", [0.5, 0.97], genpois_law(0.5, 0.97, 20000), True),
    # TWEEDIE(p, mu, phi): p = 1 is phi times Poisson(mu / phi); p = 2 gamma
    # with shape 1/phi and scale mu phi; p = 3 inverse Gaussian with mean mu
    # and shape 1/phi (scipy's mu = mean / shape, scale = shape).
    ("tweedie(1,3.5)", "TWEEDIE", [1, 3.5], stats.poisson(3.5), True),
    ("tweedie(2,3,0.5)", "TWEEDIE", [2, 3, 0.5], stats.gamma(a=2, scale=1.5), False),
    ("tweedie(3,2,0.5)", "TWEEDIE", [3, 2, 0.5], stats.invgauss(mu=1, scale=2), False),
    # 1 < p <= 1.99: compound Poisson-gamma with an atom at 0.
    ("tweedie(1.5,1,1)", "TWEEDIE", [1.5, 1, 1], tweedie_cpg_cdf(1.5, 1, 1), "atom"),
    ("tweedie(1.99,2,0.3)", "TWEEDIE", [1.99, 2, 0.3], tweedie_cpg_cdf(1.99, 2, 0.3), "atom"),
    # Other powers invert the distribution function at one uniform (fewer
    # draws: each is a quantile search).
    ("tweedie(2.5,1,1)", "TWEEDIE", [2.5, 1, 1], STORED, False, 2000),
    ("tweedie(4,1,0.3)", "TWEEDIE", [4, 1, 0.3], STORED, False, 2000),
]


def sample(minihost, keyword, params, seed, n):
    # The missing value prints as "."; it becomes NaN here.
    cmd = [minihost, "--rngseed", str(seed), "--count", str(n), keyword] + [repr(float(p)) for p in params]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.split()
    return np.array([float("nan") if v == "." else float(v) for v in out])


def chi_square_p(x, law):
    values, counts = np.unique(x, return_counts=True)
    observed = dict(zip(values.astype(np.int64).tolist(), counts.tolist()))
    lo, hi = int(law.ppf(1e-9)), int(law.isf(1e-9))
    lo, hi = min(lo, int(values.min())), max(hi, int(values.max()))
    ks = np.arange(lo, hi + 1)
    if hasattr(law, "xk"):
        # A law given by its masses: scipy's pmf of such a law compares every
        # count with every support point, which takes gigabytes for wide laws.
        xk, pk = np.asarray(law.xk), np.asarray(law.pk)
        at = np.clip(np.searchsorted(xk, ks), 0, len(xk) - 1)
        pmf = np.where(xk[at] == ks, pk[at], 0.0)
        below, above = pk[xk < lo].sum(), pk[xk > hi].sum()
    else:
        pmf, below, above = law.pmf(ks), law.cdf(lo - 1), law.sf(hi)
    expected = pmf * len(x)
    expected[0] += below * len(x)
    expected[-1] += above * len(x)
    obs = np.array([observed.get(int(k), 0) for k in ks], dtype=float)
    # Merge neighbouring cells until every cell expects 5 or more.
    cells_o, cells_e, o, e = [], [], 0.0, 0.0
    for oi, ei in zip(obs, expected):
        o, e = o + oi, e + ei
        if e >= 5:
            cells_o.append(o)
            cells_e.append(e)
            o, e = 0.0, 0.0
    if cells_e:
        cells_o[-1] += o
        cells_e[-1] += e
    if len(cells_e) < 2:
        return 1.0
    cells_e = np.array(cells_e) * (sum(cells_o) / sum(cells_e))
    return stats.chisquare(cells_o, cells_e).pvalue


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    minihost = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ""
    failures = 0
    for i, (name, keyword, params, law, discrete, *count) in enumerate(CASES):
        if only not in name:
            continue
        n = count[0] if count else N
        x = sample(minihost, keyword, params, 1000 + 17 * i, n)
        if len(x) != n or not np.all(np.isfinite(x)):
            print(f"FAIL {name}: {len(x)} values, not all finite")
            failures += 1
            continue
        if isinstance(law, Lazy):
            law = law.make()
        if law is STORED:
            p, p_hi = ks_bracket(x, tweedie_table(name))
            test = f"KS against the stored table, p at most {p_hi:.3g} and at least"
        elif discrete == "atom":
            p = atom_at_zero_p(x, law)
            test = "atom and KS"
        elif discrete:
            p = chi_square_p(x, law)
            test = "chi-square"
        else:
            cdf = law.cdf if hasattr(law, "cdf") else law
            p = stats.kstest(x, cdf).pvalue
            test = "KS"
        verdict = "ok  " if p > P_MIN else "FAIL"
        failures += p <= P_MIN
        print(f"{verdict} {name}: {test} p = {p:.3g}")
    print(f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
