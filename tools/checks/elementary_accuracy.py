#!/usr/bin/python3
"""Measures the module's ln, sine, cosine, arctan and power (numeric/elementary.h)
against mpmath on large random sets of arguments, and the C library's log, sin,
cos, atan and pow beside them. Builds tools/checks/elementary_dump.cpp with g++, feeds it
the arguments, and prints per set the largest error in ulps of the exact value
and the share of results equal to the correctly rounded double; then the share
of the module's results that a build with fused multiply-adds
(-mfma -ffp-contract=fast) gives with the same bits.

Run from the repository root with Debian's Python (python3-mpmath):
  /usr/bin/python3 tools/checks/elementary_accuracy.py [COUNT_PER_SET [FUNCTION...]]
COUNT_PER_SET defaults to 1000000; FUNCTION is ln, sine, cosine, arctan or power
(all by default).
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

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


SOURCES = ["tools/checks/elementary_dump.cpp", "numeric/elementary.cpp", "numeric/elementary_tables.cpp",
           "numeric/power.cpp", "platform/fp_exception.cpp", "platform/cpu_features.cpp", "host/util.cpp"]


def build(tmp, name, flags):
    exe = os.path.join(tmp, name)
    subprocess.run(["g++", "-std=c++20", "-O2", *flags, "-I", ROOT] + [os.path.join(ROOT, f) for f in SOURCES] +
                   ["-o", exe], check=True)
    return exe


def run(exe, name, xs):
    """f(x) for each x, or f(x, y) for each pair when xs holds pairs."""
    flat = [v for p in xs for v in p] if isinstance(xs[0], tuple) else xs
    data = struct.pack(f"<{len(flat)}d", *flat)
    out = subprocess.run([exe, name], input=data, capture_output=True, check=True).stdout
    return struct.unpack(f"<{len(xs)}d", out)


MPF = {"ln": mpmath.log, "sine": mpmath.sin, "cosine": mpmath.cos, "arctan": mpmath.atan, "power": mpmath.power}
LIBC = {"ln": "log", "sine": "sin", "cosine": "cos", "arctan": "atan", "power": "pow"}


def exact_values(args):
    name, xs = args
    mpmath.mp.dps = 45
    f = MPF[name]
    if name == "power":
        return [f(mpmath.mpf(x), mpmath.mpf(y)) for x, y in xs]
    return [f(mpmath.mpf(x)) for x in xs]


OVERFLOW = mpmath.mpf(2) ** 1024 * (1 - mpmath.mpf(2) ** -54)  # rounds to infinity from here on
DBL_MIN = mpmath.mpf(2) ** -1022


def nearest(v):
    """The double nearest to v (float() rounds twice below the normal range)."""
    if v >= OVERFLOW:
        return math.inf
    if abs(v) < DBL_MIN:
        return float(mpmath.nint(v * mpmath.mpf(2) ** 1074)) * 5e-324
    return float(v)


def ulp_error(y, v):
    """|y - v| in ulps of the exact value v (ulp of its binade); a result
    beyond the double range must be infinite, one at or below half the least
    subnormal 0."""
    if v >= OVERFLOW:
        return 0.0 if y == math.inf else math.inf
    if math.isinf(y):
        return math.inf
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
        same += y == nearest(v)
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
    def pairs(xs, exponents):
        return list(zip(xs, exponents))

    def spread(lo, hi):
        """y = t / ln x for t uniform over [lo, hi): x^y = e^t."""
        return lambda x: rng.uniform(lo, hi) / math.log(x)

    def with_exponent(xs, f):
        return [(x, f(x)) for x in xs if x != 1.0]

    wide_x = logu(-1074, 1023.99)
    return [
        ("power", "x, y in (0, 10)", pairs([rng.uniform(0, 10) or 1.5 for _ in range(n)], uni(0, 10))),
        ("power", "variate^(0.02..50)", pairs([-math.log(rng.random() or 0.5) for _ in range(n)],
                                              [1 / 2.0 ** rng.uniform(-5.7, 5.6) for _ in range(n)])),
        ("power", "x^y = e^(-64..64)", with_exponent(wide_x, spread(-64, 64))),
        ("power", "x^y = e^(-745..710)", with_exponent(wide_x, spread(-745.2, 709.8))),
        ("power", "(1 +- 2^-(1..52))^y", with_exponent(near_one, spread(-745.2, 709.8))),
        ("power", "subnormal x^y", with_exponent(wide_x, spread(-745.2, -708.4))),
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
        exe = build(tmp, "elementary_dump", ["-ffp-contract=off"])
        fused = build(tmp, "elementary_dump_fma", ["-mfma", "-ffp-contract=fast"])
        print(f"{'function':8} {'arguments':20} {'max ulp':>8} {'= rounded':>10} {'libc max':>9} {'libc =':>8}"
              f" {'fma same':>9}")
        for name, label, xs in sets(rng, n):
            if name not in only:
                continue
            chunks = [xs[i:i + 20000] for i in range(0, len(xs), 20000)]
            vs = sum(pool.map(exact_values, [(name, c) for c in chunks]), [])
            row = [f"{name:8} {label:20}"]
            for impl in (name, LIBC[name]):
                ys = run(exe, impl, xs)
                res = pool.map(judge, [(ys[i:i + 20000], vs[i:i + 20000]) for i in range(0, len(xs), 20000)])
                worst = max(r[0] for r in res)
                same = sum(r[1] for r in res)
                row.append(f"{worst:8.4f} {100.0 * same / len(xs):9.4f}%")
            ours = run(exe, name, xs)
            theirs = run(fused, name, xs)
            same_bits = sum(struct.pack("<d", a) == struct.pack("<d", b) for a, b in zip(ours, theirs))
            row.append(f"{100.0 * same_bits / len(xs):8.4f}%")
            print(" ".join(row), flush=True)


if __name__ == "__main__":
    main()
