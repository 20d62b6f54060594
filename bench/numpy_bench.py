#!/usr/bin/python3
"""Times numpy's Generator(MT19937) and legacy RandomState for the
distributions of the RAND benchmarks, on this machine, and writes the times
as JSON for bench_table.py.

Per value, each distribution is timed in batches of BATCH values (the median
CPU time of REPEATS batches divided by BATCH): what numpy costs when a program
draws arrays, the harder comparison for a module called once per value. The
per-call cost of a scalar call (size=None) is timed as well, from SCALAR_CALLS
calls in a row.

Usage: numpy_bench.py OUT.json   (Debian's python3 with python3-numpy)
bench/rounds.py imports it to time each distribution right beside its RAND
keyword.
"""
import json
import os
import platform
import statistics
import sys
import time

import numpy as np

BATCH = 1_000_000
REPEATS = 7
SCALAR_CALLS = 20_000
SCALAR_REPEATS = 3
SEED = 5489

# RAND benchmark name -> (Generator call, legacy RandomState call); each call
# takes (generator, size), size None for one scalar value. RAND IGAUSS(lambda, mu)
# is numpy's wald(mean=mu, scale=lambda); HYPERGEOMETRIC(popsize, subsize,
# sampsize) is hypergeometric(ngood, nbad, nsample); INTEGER(1, 6) draws 1..6.
DISTRIBUTIONS = {
    "RAND UNIFORM": ("random()", lambda g, n: g.random(n), "random_sample()", lambda r, n: r.random_sample(n)),
    "RAND UNIFORM(2,5)": ("uniform(2,5)", lambda g, n: g.uniform(2, 5, n), "uniform(2,5)", lambda r, n: r.uniform(2, 5, n)),
    "RAND EXPONENTIAL": ("standard_exponential()", lambda g, n: g.standard_exponential(n),
                         "standard_exponential()", lambda r, n: r.standard_exponential(n)),
    "RAND CAUCHY": ("standard_cauchy()", lambda g, n: g.standard_cauchy(n), "standard_cauchy()", lambda r, n: r.standard_cauchy(n)),
    "RAND GUMBEL(1,2)": ("gumbel(1,2)", lambda g, n: g.gumbel(1, 2, n), "gumbel(1,2)", lambda r, n: r.gumbel(1, 2, n)),
    "RAND LAPLACE(0,1)": ("laplace(0,1)", lambda g, n: g.laplace(0, 1, n), "laplace(0,1)", lambda r, n: r.laplace(0, 1, n)),
    "RAND LOGISTIC(0,1)": ("logistic(0,1)", lambda g, n: g.logistic(0, 1, n), "logistic(0,1)", lambda r, n: r.logistic(0, 1, n)),
    "RAND PARETO(2)": ("pareto(2)", lambda g, n: g.pareto(2, n), "pareto(2)", lambda r, n: r.pareto(2, n)),
    "RAND WEIBULL(1.5,2)": ("weibull(1.5)", lambda g, n: g.weibull(1.5, n), "weibull(1.5)", lambda r, n: r.weibull(1.5, n)),
    "RAND TRIANGLE(0.3)": ("triangular(0,0.3,1)", lambda g, n: g.triangular(0, 0.3, 1, n),
                           "triangular(0,0.3,1)", lambda r, n: r.triangular(0, 0.3, 1, n)),
    "RAND NORMAL": ("standard_normal()", lambda g, n: g.standard_normal(n), "standard_normal()", lambda r, n: r.standard_normal(n)),
    "RAND NORMAL(5,2)": ("normal(5,2)", lambda g, n: g.normal(5, 2, n), "normal(5,2)", lambda r, n: r.normal(5, 2, n)),
    "RAND LOGNORMAL(0,1)": ("lognormal(0,1)", lambda g, n: g.lognormal(0, 1, n), "lognormal(0,1)", lambda r, n: r.lognormal(0, 1, n)),
    "RAND GAMMA(2.5)": ("standard_gamma(2.5)", lambda g, n: g.standard_gamma(2.5, n),
                        "standard_gamma(2.5)", lambda r, n: r.standard_gamma(2.5, n)),
    "RAND GAMMA(0.5)": ("standard_gamma(0.5)", lambda g, n: g.standard_gamma(0.5, n),
                        "standard_gamma(0.5)", lambda r, n: r.standard_gamma(0.5, n)),
    "RAND ERLANG(3)": ("standard_gamma(3)", lambda g, n: g.standard_gamma(3, n), "standard_gamma(3)", lambda r, n: r.standard_gamma(3, n)),
    "RAND CHISQUARE(5)": ("chisquare(5)", lambda g, n: g.chisquare(5, n), "chisquare(5)", lambda r, n: r.chisquare(5, n)),
    "RAND BETA(2,3)": ("beta(2,3)", lambda g, n: g.beta(2, 3, n), "beta(2,3)", lambda r, n: r.beta(2, 3, n)),
    "RAND F(5,10)": ("f(5,10)", lambda g, n: g.f(5, 10, n), "f(5,10)", lambda r, n: r.f(5, 10, n)),
    "RAND T(5)": ("standard_t(5)", lambda g, n: g.standard_t(5, n), "standard_t(5)", lambda r, n: r.standard_t(5, n)),
    "RAND IGAUSS(2,3)": ("wald(3,2)", lambda g, n: g.wald(3, 2, n), "wald(3,2)", lambda r, n: r.wald(3, 2, n)),
    "RAND BERNOULLI(0.3)": ("binomial(1,0.3)", lambda g, n: g.binomial(1, 0.3, n), "binomial(1,0.3)", lambda r, n: r.binomial(1, 0.3, n)),
    "RAND BINOMIAL(0.5,300)": ("binomial(300,0.5)", lambda g, n: g.binomial(300, 0.5, n),
                               "binomial(300,0.5)", lambda r, n: r.binomial(300, 0.5, n)),
    "RAND BINOMIAL(0.5,2000)": ("binomial(2000,0.5)", lambda g, n: g.binomial(2000, 0.5, n),
                                "binomial(2000,0.5)", lambda r, n: r.binomial(2000, 0.5, n)),
    "RAND BINOMIAL(0.9999,1000)": ("binomial(1000,0.9999)", lambda g, n: g.binomial(1000, 0.9999, n),
                                   "binomial(1000,0.9999)", lambda r, n: r.binomial(1000, 0.9999, n)),
    "RAND GEOMETRIC(0.2)": ("geometric(0.2)", lambda g, n: g.geometric(0.2, n), "geometric(0.2)", lambda r, n: r.geometric(0.2, n)),
    "RAND GEOMETRIC(0.0005)": ("geometric(0.0005)", lambda g, n: g.geometric(0.0005, n),
                               "geometric(0.0005)", lambda r, n: r.geometric(0.0005, n)),
    "RAND HYPERGEOMETRIC(100,30,10)": ("hypergeometric(30,70,10)", lambda g, n: g.hypergeometric(30, 70, 10, n),
                                       "hypergeometric(30,70,10)", lambda r, n: r.hypergeometric(30, 70, 10, n)),
    "RAND HYPERGEOMETRIC(1000,500,100)": ("hypergeometric(500,500,100)", lambda g, n: g.hypergeometric(500, 500, 100, n),
                                          "hypergeometric(500,500,100)", lambda r, n: r.hypergeometric(500, 500, 100, n)),
    "RAND INTEGER(1,6)": ("integers(1,7)", lambda g, n: g.integers(1, 7, n), "randint(1,7)", lambda r, n: r.randint(1, 7, n)),
    "RAND INTEGER(-1000000,1000000)": ("integers(-1e6,1e6+1)", lambda g, n: g.integers(-1000000, 1000001, n),
                                       "randint(-1e6,1e6+1)", lambda r, n: r.randint(-1000000, 1000001, n)),
    "RAND NEGBINOMIAL(0.4,3)": ("negative_binomial(3,0.4)", lambda g, n: g.negative_binomial(3, 0.4, n),
                                "negative_binomial(3,0.4)", lambda r, n: r.negative_binomial(3, 0.4, n)),
    "RAND NEGBINOMIAL(0.5,20)": ("negative_binomial(20,0.5)", lambda g, n: g.negative_binomial(20, 0.5, n),
                                 "negative_binomial(20,0.5)", lambda r, n: r.negative_binomial(20, 0.5, n)),
    "RAND POISSON(3.5)": ("poisson(3.5)", lambda g, n: g.poisson(3.5, n), "poisson(3.5)", lambda r, n: r.poisson(3.5, n)),
    "RAND POISSON(20.5)": ("poisson(20.5)", lambda g, n: g.poisson(20.5, n), "poisson(20.5)", lambda r, n: r.poisson(20.5, n)),
    "RAND POISSON(100)": ("poisson(100)", lambda g, n: g.poisson(100, n), "poisson(100)", lambda r, n: r.poisson(100, n)),
    "RAND TABLE(0.2,0.3,0.4)": ("choice(4,p)", lambda g, n: g.choice(4, n, p=[0.2, 0.3, 0.4, 0.1]),
                                "choice(4,p)", lambda r, n: r.choice(4, n, p=[0.2, 0.3, 0.4, 0.1])),
}


def batch_ns(call, rng):
    """Median CPU time per value over REPEATS batches of BATCH values."""
    call(rng, BATCH)  # warm up
    times = []
    for _ in range(REPEATS):
        t0 = time.process_time()
        call(rng, BATCH)
        times.append(time.process_time() - t0)
    return statistics.median(times) / BATCH * 1e9


def scalar_ns(call, rng):
    """Median CPU time of one scalar call over SCALAR_REPEATS runs of SCALAR_CALLS calls."""
    times = []
    for _ in range(SCALAR_REPEATS):
        t0 = time.process_time()
        for _ in range(SCALAR_CALLS):
            call(rng, None)
        times.append(time.process_time() - t0)
    return statistics.median(times) / SCALAR_CALLS * 1e9


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor()


def time_distribution(name, repeats=REPEATS):
    """Generator and legacy times of one distribution of DISTRIBUTIONS."""
    global REPEATS
    kept, REPEATS = REPEATS, repeats
    gname, gcall, lname, lcall = DISTRIBUTIONS[name]
    g = np.random.Generator(np.random.MT19937(SEED))
    r = np.random.RandomState(SEED)
    row = {
        "generator": {"call": gname, "batch_ns": batch_ns(gcall, g), "scalar_ns": scalar_ns(gcall, g)},
        "legacy": {"call": lname, "batch_ns": batch_ns(lcall, r), "scalar_ns": scalar_ns(lcall, r)},
    }
    REPEATS = kept
    return row


def machine(repeats=REPEATS):
    return {
        "cpu": cpu_model(),
        "cores": os.cpu_count(),
        "numpy": np.__version__,
        "python": platform.python_version(),
        "kernel": platform.release(),
        "batch": BATCH,
        "repeats": repeats,
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    results = {name: time_distribution(name) for name in DISTRIBUTIONS}
    with open(sys.argv[1], "w") as f:
        json.dump({"machine": machine(), "results": results}, f, indent=1)


if __name__ == "__main__":
    main()
