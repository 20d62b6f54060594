#!/usr/bin/python3
"""Times the RAND benchmarks and numpy side by side, in rounds, for
bench_table.py.

The virtual machine's speed changes from minute to minute, by half and more,
so the two sides of a ratio are timed next to each other: in every round each
benchmark of bench_rand runs on its own (one run of BENCH_RAND filtered to
it), and a keyword that numpy also has is timed in numpy right before or
right after it (which side goes first alternates from round to round), a
second or so apart. Each round writes the RAND times as Google Benchmark's
JSON (OUT/rand-R.json) and numpy's as numpy_bench.py writes them
(OUT/numpy-R.json).

Usage: rounds.py BENCH_RAND OUT ROUNDS [benchmark options...]
(a --benchmark_filter option selects the benchmarks; the others go to every
run; Debian's python3 with python3-numpy)
"""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_bench  # noqa: E402

NUMPY_REPEATS = 3  # batches per distribution and round; the rounds give the medians


def exact_filter(name):
    """A benchmark filter (POSIX extended regular expression) that selects name alone."""
    return "^" + re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", name) + "$"


def run_rand(program, name, options, path):
    subprocess.run([program, f"--benchmark_filter={exact_filter(name)}", "--benchmark_out_format=json",
                    f"--benchmark_out={path}", *options], check=True, stdout=subprocess.DEVNULL)
    with open(path) as f:
        return json.load(f)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    program, out, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    listing = [a for a in sys.argv[4:] if a.startswith("--benchmark_filter=")]
    options = [a for a in sys.argv[4:] if not a.startswith("--benchmark_filter=")]
    # The names, one a line, up to the blank line before the program's own ratio table.
    listed = subprocess.run([program, "--benchmark_list_tests", *listing], check=True, capture_output=True,
                            text=True).stdout
    names = listed.split("\n\n")[0].split("\n")
    scratch = os.path.join(out, "one.json")
    for r in range(1, rounds + 1):
        print(f"round {r} of {rounds} ...", file=sys.stderr)
        context, benchmarks, numpy_times = None, [], {}
        for name in names:
            steps = ["rand", "numpy"] if r % 2 else ["numpy", "rand"]
            for step in steps:
                if step == "rand":
                    data = run_rand(program, name, options, scratch)
                    context = context or data.get("context", {})
                    benchmarks.extend(data["benchmarks"])
                elif name in numpy_bench.DISTRIBUTIONS:
                    numpy_times[name] = numpy_bench.time_distribution(name, NUMPY_REPEATS)
        with open(os.path.join(out, f"rand-{r}.json"), "w") as f:
            json.dump({"context": context, "benchmarks": benchmarks}, f, indent=1)
        with open(os.path.join(out, f"numpy-{r}.json"), "w") as f:
            json.dump({"machine": numpy_bench.machine(NUMPY_REPEATS), "results": numpy_times}, f, indent=1)
    os.remove(scratch)


if __name__ == "__main__":
    main()
