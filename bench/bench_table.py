#!/usr/bin/python3
"""Prints the combined speed table of one benchmark run: every engine's
stream draw over its reference implementation, RAND of every keyword through
rand_call over the C++ standard library's distribution on the same engine and
over numpy's Generator(MT19937) and legacy RandomState, and the speed targets.

Times are medians over the repetitions (Google Benchmark CPU time per
iteration; numpy CPU time per value in batches, see numpy_bench.py).

Usage: bench_table.py ENGINES.json RAND.json NUMPY.json [NUMPY.json ...]
(numpy runs made at different times: each numpy time is the fastest of them)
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
    """name -> (median ns per iteration, label), in the order of the first run."""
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


def read_numpy(paths):
    """The machine of the first run; per distribution and API the fastest run's times."""
    runs = []
    for path in paths:
        with open(path) as f:
            runs.append(json.load(f))
    best = {}
    for run in runs:
        for name, apis in run["results"].items():
            for api, row in apis.items():
                kept = best.setdefault(name, {}).get(api)
                if kept is None or row["batch_ns"] < kept["batch_ns"]:
                    best[name][api] = row
    return runs[0]["machine"], best


def ratio(a, b):
    return f"{a / b:6.3f}" if a and b else "     -"


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    engines, context = read_benchmarks(sys.argv[1])
    rand, _ = read_benchmarks(sys.argv[2])
    machine, numpy_times = read_numpy(sys.argv[3:])

    print(f"machine: {machine['cpu']}, {machine['cores']} logical CPUs, "
          f"load average {', '.join(f'{x:.1f}' for x in context.get('load_avg', []))} at the start")
    print(f"numpy {machine['numpy']} (Python {machine['python']}), Linux {machine['kernel']}; "
          f"numpy per value from batches of {machine['batch']:,} values, the faster of {len(sys.argv) - 3} runs")
    print()

    print(f"{'engine':<10} {'ns':>6}  {'reference':<28} {'ns':>6}  {'ratio':>6}")
    for name, (t, ref) in engines.items():
        if not ref:
            continue
        tr = engines.get(ref, (None,))[0]
        print(f"{name:<10} {t:6.2f}  {ref:<28} {tr if tr else float('nan'):6.2f}  {ratio(t, tr)}")
    print()

    print(f"{'RAND call':<31} {'ns':>6}  {'C++ standard library':<37} {'ratio':>6}  "
          f"{'Gen ns':>6} {'ratio':>6}  {'RS ns':>6} {'ratio':>6}  {'Gen call':>8}")
    for name, (t, ref) in rand.items():
        if not name.startswith("RAND "):
            continue
        tr = rand.get(ref, (None,))[0] if ref else None
        np_row = numpy_times.get(name)
        gen = np_row["generator"] if np_row else None
        leg = np_row["legacy"] if np_row else None
        cols = [f"{name:<31} {t:6.2f}  {ref or '-':<37} {ratio(t, tr)}"]
        cols.append(f"{gen['batch_ns']:6.2f} {ratio(t, gen['batch_ns'])}" if gen else f"{'-':>6} {'-':>6}")
        cols.append(f"{leg['batch_ns']:6.2f} {ratio(t, leg['batch_ns'])}" if leg else f"{'-':>6} {'-':>6}")
        cols.append(f"{gen['scalar_ns']:8.0f}" if gen else f"{'-':>8}")
        print("  ".join(cols))
    print("(ratio = RAND's time per value over the other's; Gen = numpy Generator(MT19937), RS = legacy "
          "RandomState, per value in batches; Gen call = one scalar Generator call, ns; - = no counterpart, "
          "as for TWEEDIE, which neither numpy nor the standard library has)")
    print()

    print(f"{'function':<31} {'ns':>6}  {'reference':<37} {'ns':>6}  {'ratio':>6}")
    for name, ref, _ in FUNCTION_TARGETS:
        t, tr = rand.get(name, (None,))[0], rand.get(ref, (None,))[0]
        if t and tr:
            print(f"{name:<31} {t:6.2f}  {ref:<37} {tr:6.2f}  {ratio(t, tr)}")
    print("(pow_trap and the C library's pow on the arguments WEIBULL hands pow_trap: an exponential variate to "
          "the power 1/shape, shape from 0.02 to 50)")
    print()

    print("targets (RAND time per value over numpy's, medians):")
    for name, api, limit in TARGETS:
        t = rand.get(name, (None,))[0]
        row = numpy_times.get(name, {}).get(api)
        if t is None or row is None:
            print(f"  {name:<24} {api:<9} not measured")
            continue
        r = t / row["batch_ns"]
        verdict = "met" if r <= limit else "missed"
        print(f"  {name:<24} / {api:<9} {row['call']:<22} {r:6.3f} <= {limit:.1f}  {verdict}")
    for name, ref, limit in FUNCTION_TARGETS:
        t, tr = rand.get(name, (None,))[0], rand.get(ref, (None,))[0]
        if t is None or tr is None:
            print(f"  {name:<24} / {ref:<9} not measured")
            continue
        r = t / tr
        print(f"  {name:<24} / {ref:<32} {r:6.3f} <= {limit:.1f}  {'met' if r <= limit else 'missed'}")


if __name__ == "__main__":
    main()
