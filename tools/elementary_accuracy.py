#!/usr/bin/python3
"""Measures the module's ln, sine, cosine and arctan (numeric/elementary.h)
against mpmath on large random sets of arguments, and the C library's log, sin,
cos and atan beside them. Builds tools/elementary_dump.cpp with g++, feeds it
the arguments, and prints per set the largest error in ulps of the exact value
and the share of results equal to the correctly rounded double.

Run from the repository root with Debian's Python (python3-mpmath):
  /usr/bin/python3 tools/elementary_accuracy.py [COUNT_PER_SET [FUNCTION...]]
COUNT_PER_SET defaults to 1000000; FUNCTION is ln, sine, cosine or arctan (all by default).
"""
import math
import multiprocessing
import os
import random
import struct
import subprocess
import sys
import tempfile

import mpmath

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def build(tmp):
    exe = os.path.join(tmp, "elementary_dump")
    subprocess.run(["g++", "-std=c++20", "-O2", "-ffp-contract=off", "-I", ROOT,
                    os.path.join(ROOT, "tools", "elementary_dump.cpp"),
                    os.path.join(ROOT, "numeric", "elementary.cpp"),
                    os.path.join(ROOT, "numeric", "elementary_tables.cpp"), "-o", exe], check=True)
    return exe


def run(exe, name, xs):
    data = struct.pack(f"<{len(xs)}d", *xs)
    out = subprocess.run([exe, name], input=data, capture_output=True, check=True).stdout
    return struct.unpack(f"<{len(xs)}d", out)


MPF = {"ln": mpmath.log, "sine": mpmath.sin, "cosine": mpmath.cos, "arctan": mpmath.atan}
LIBC = {"ln": "log", "sine": "sin", "cosine": "cos", "arctan": "atan"}


def exact_values(args):
    name, xs = args
    mpmath.mp.dps = 45
    f = MPF[name]
    return [f(mpmath.mpf(x)) for x in xs]


def ulp_error(y, v):
    """|y - v| in ulps of the exact value v (ulp of its binade)."""
    if v == 0:
        return 0.0 if y == 0 else math.inf
    e = int(mpmath.floor(mpmath.log(abs(v), 2)))
    e = max(e, -1022)
    return float(abs(mpmath.mpf(y) - v) / mpmath.mpf(2) ** (e - 52))


def judge(args):
    ys, vs = args
    mpmath.mp.dps = 45
    worst, same = 0.0, 0
    for y, v in zip(ys, vs):
        worst = max(worst, ulp_error(y, v))
        same += y == float(v)
    return worst, same


def sets(rng, n):
    def uni(lo, hi):
        return [rng.uniform(lo, hi) for _ in range(n)]

    def logu(lo, hi, signed=False):
        out = []
        for _ in range(n):
            v = 2.0 ** rng.uniform(lo, hi)
            out.append(-v if signed and rng.random() < 0.5 else v)
        return out

    near_one = [1.0 + rng.choice([-1, 1]) * 2.0 ** rng.uniform(-52, -1) for _ in range(n)]
    near_pio2 = []
    for _ in range(n):
        k = rng.randint(1, 1 << rng.randint(1, 20))
        x = float(k * mpmath.pi / 2)
        near_pio2.append(x + rng.randint(-4, 4) * math.ulp(x))
    return [
        ("ln", "(0, 1)", [rng.random() or 0.5 for _ in range(n)]),
        ("ln", "(0.5, 2)", uni(0.5, 2.0)),
        ("ln", "1 +- 2^-(1..52)", near_one),
        ("ln", "2^(-1074..1024)", logu(-1074, 1023.99)),
        ("sine", "(-7, 7)", uni(-7, 7)),
        ("sine", "near k pi/2", near_pio2),
        ("sine", "+-2^(20..1024)", logu(20, 1023.99, True)),
        ("cosine", "(-7, 7)", uni(-7, 7)),
        ("cosine", "(0, 2 pi)", uni(0, 2 * math.pi)),
        ("cosine", "near k pi/2", near_pio2),
        ("cosine", "+-2^(-30..1024)", logu(-30, 1023.99, True)),
        ("arctan", "(-3, 3)", uni(-3, 3)),
        ("arctan", "+-2^(-30..64)", logu(-30, 64, True)),
    ]


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    only = set(sys.argv[2:]) or set(MPF)
    rng = random.Random(20261216)
    with tempfile.TemporaryDirectory() as tmp, multiprocessing.Pool(3) as pool:
        exe = build(tmp)
        print(f"{'function':8} {'arguments':18} {'max ulp':>8} {'= rounded':>10} {'libc max':>9} {'libc =':>8}")
        for name, label, xs in sets(rng, n):
            if name not in only:
                continue
            chunks = [xs[i:i + 20000] for i in range(0, len(xs), 20000)]
            vs = sum(pool.map(exact_values, [(name, c) for c in chunks]), [])
            row = [f"{name:8} {label:18}"]
            for impl in (name, LIBC[name]):
                ys = run(exe, impl, xs)
                res = pool.map(judge, [(ys[i:i + 20000], vs[i:i + 20000]) for i in range(0, len(xs), 20000)])
                worst = max(r[0] for r in res)
                same = sum(r[1] for r in res)
                row.append(f"{worst:8.4f} {100.0 * same / len(xs):9.4f}%")
            print(" ".join(row), flush=True)


if __name__ == "__main__":
    main()
