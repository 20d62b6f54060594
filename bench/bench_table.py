#!/usr/bin/python3
"""Prints the combined speed table of one benchmark run: every engine's
stream draw over its reference implementation, RAND of every keyword through
rand_call over the C++ standard library's distribution on the same engine and
over numpy's Generator(MT19937) and legacy RandomState, and the speed targets.

bench.sh measures in rounds (bench/rounds.py): in each round every RAND
benchmark runs once, with numpy's same distribution timed right beside it, so
that both sides of a ratio see the same state of the machine. A time in the
table is the median over the rounds; a ratio is the median over the rounds of
the ratio within each round, so that a round on a busy machine moves it no
more than any other round. Times are Google Benchmark CPU time per iteration and numpy CPU
time per value in batches (numpy_bench.py).

Usage: bench_table.py ENGINES.json RAND.json NUMPY.json [RAND.json NUMPY.json ...]
(one RAND and one numpy file per round)
"""
import json
import statistics
import sys

# (RAND benchmark, numpy API, target ratio): RAND's time per value over numpy's.
TARGETS = [
    ("RAND UNIFORM", "generator", 1.0),
    ("RAND NORMAL", "legacy", 1.0),
    ("RAND NORMAL", "generator", 1.0),
    ("RAND EXPONENTIAL", "legacy", 1.0),
    ("RAND GAMMA(2.5)", "generator", 1.0),
    ("RAND POISSON(20.5)", "generator", 1.0),
    ("RAND BINOMIAL(0.5,300)", "generator", 1.0),
    ("RAND INTEGER(1,6)", "generator", 2.0),
    ("RAND WEIBULL(1.5,2)", "generator", 1.5),
]
# (benchmark, reference benchmark, target ratio) of the numeric functions.
FUNCTION_TARGETS = [("pow_trap", "std::pow", 1.5)]
UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def read_benchmarks(path):
    """name -> (median ns per iteration over the file's repetitions, label), in the order of the run."""
    with open(path) as f:
        data = json.load(f)
    times, labels = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        times.setdefault(name, []).append(b["cpu_time"] * UNIT[b.get("time_unit", "ns")])
        labels[name] = b.get("label", "")
    return {n: (statistics.median(t), labels[n]) for n, t in times.items()}, data.get("context", {})


def read_numpy(path):
    with open(path) as f:
        run = json.load(f)
    return run["machine"], run["results"]


class Rounds:
    """The RAND and numpy times of every round."""

    def __init__(self, paths):
        self.rand, self.numpy = [], []
        self.context = self.machine = None
        for rand_path, numpy_path in zip(paths[0::2], paths[1::2]):
            rand, context = read_benchmarks(rand_path)
            machine, numpy_times = read_numpy(numpy_path)
            self.rand.append(rand)
            self.numpy.append(numpy_times)
            if self.context is None:
                self.context, self.machine = context, machine
        self.names = list(self.rand[0])
        self.labels = {n: self.rand[0][n][1] for n in self.names}

    def rand_ns(self, name):
        """RAND time per round (None where a round lacks it)."""
        return [r.get(name, (None,))[0] for r in self.rand]

    def numpy_ns(self, name, api, field="batch_ns"):
        return [n.get(name, {}).get(api, {}).get(field) for n in self.numpy]

    def call(self, name, api):
        for n in self.numpy:
            row = n.get(name, {}).get(api)
            if row:
                return row["call"]
        return None


def median(values):
    values = [v for v in values if v]
    return statistics.median(values) if values else None


def round_ratio(a, b):
    """The median over the rounds of a / b within each round."""
    return median([x / y for x, y in zip(a, b) if x and y])


def fmt_ratio(r):
    return f"{r:6.3f}" if r else "     -"


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2 != 0:
        sys.exit(__doc__)
    engines, context = read_benchmarks(sys.argv[1])
    rounds = Rounds(sys.argv[2:])
    machine = rounds.machine
    count = len(rounds.rand)

    print(f"machine: {machine['cpu']}, {machine['cores']} logical CPUs, "
          f"load average {', '.join(f'{x:.1f}' for x in rounds.context.get('load_avg', []))} at the start")
    print(f"numpy {machine['numpy']} (Python {machine['python']}), Linux {machine['kernel']}; "
          f"{count} rounds, each timing numpy right beside each RAND keyword; numpy per value from batches of "
          f"{machine['batch']:,} values (median of {machine.get('repeats', '?')} per round)")
    print()

    print(f"{'engine':<10} {'ns':>6}  {'reference':<28} {'ns':>6}  {'ratio':>6}")
    for name, (t, ref) in engines.items():
        if not ref:
            continue
        tr = engines.get(ref, (None,))[0]
        print(f"{name:<10} {t:6.2f}  {ref:<28} {tr if tr else float('nan'):6.2f}  {fmt_ratio(t / tr if tr else None)}")
    print()

    print(f"{'RAND call':<31} {'ns':>6}  {'C++ standard library':<37} {'ratio':>6}  "
          f"{'Gen ns':>6} {'ratio':>6}  {'RS ns':>6} {'ratio':>6}  {'Gen call':>8}")
    for name in rounds.names:
        if not name.startswith("RAND "):
            continue
        ref = rounds.labels[name]
        t = rounds.rand_ns(name)
        cols = [f"{name:<31} {median(t):6.2f}  {ref or '-':<37} "
                f"{fmt_ratio(round_ratio(t, rounds.rand_ns(ref)) if ref else None)}"]
        for api in ("generator", "legacy"):
            n = rounds.numpy_ns(name, api)
            cols.append(f"{median(n):6.2f} {fmt_ratio(round_ratio(t, n))}" if median(n) else f"{'-':>6} {'-':>6}")
        scalar = median(rounds.numpy_ns(name, "generator", "scalar_ns"))
        cols.append(f"{scalar:8.0f}" if scalar else f"{'-':>8}")
        print("  ".join(cols))
    print("(ns = median over the rounds; ratio = median over the rounds of RAND's time per value over the "
          "other's in the same round; Gen = numpy Generator(MT19937), RS = legacy RandomState, per value in "
          "batches; Gen call = one scalar Generator call, ns; - = no counterpart, as for TWEEDIE, which "
          "neither numpy nor the standard library has)")
    print()

    print(f"{'function':<31} {'ns':>6}  {'reference':<37} {'ns':>6}  {'ratio':>6}")
    for name, ref, _ in FUNCTION_TARGETS:
        t, tr = rounds.rand_ns(name), rounds.rand_ns(ref)
        if median(t) and median(tr):
            print(f"{name:<31} {median(t):6.2f}  {ref:<37} {median(tr):6.2f}  {fmt_ratio(round_ratio(t, tr))}")
    print("(pow_trap and the C library's pow on the arguments WEIBULL hands pow_trap: an exponential variate to "
          "the power 1/shape, shape from 0.02 to 50)")
    print()

    print("targets (RAND time per value over numpy's, medians of the rounds' ratios, with their range):")
    for name, api, limit in TARGETS:
        t, n = rounds.rand_ns(name), rounds.numpy_ns(name, api)
        per_round = [x / y for x, y in zip(t, n) if x and y]
        if not per_round:
            print(f"  {name:<24} {api:<9} not measured")
            continue
        r = statistics.median(per_round)
        verdict = "met" if r <= limit else "missed"
        print(f"  {name:<24} / {api:<9} {rounds.call(name, api):<22} {r:6.3f} <= {limit:.1f}  {verdict:<6}"
              f"  ({min(per_round):.3f}..{max(per_round):.3f})")
    for name, ref, limit in FUNCTION_TARGETS:
        per_round = [x / y for x, y in zip(rounds.rand_ns(name), rounds.rand_ns(ref)) if x and y]
        if not per_round:
            print(f"  {name:<24} / {ref:<9} not measured")
            continue
        r = statistics.median(per_round)
        verdict = "met" if r <= limit else "missed"
        print(f"  {name:<24} / {ref:<32} {r:6.3f} <= {limit:.1f}  {verdict:<6}"
              f"  ({min(per_round):.3f}..{max(per_round):.3f})")


if __name__ == "__main__":
    main()
