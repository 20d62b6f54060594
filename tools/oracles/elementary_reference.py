#!/usr/bin/python3
"""Reference values of ln, sin, cos, atan and pow at hard and ordinary arguments,
computed with mpmath at 60 digits (its argument reduction adds the precision
that huge arguments need) and written as the nearest double plus the nearest
double to the remainder, so that a test can measure errors below one ulp.

Writes tools/oracles/elementary_reference.inc, which tests/numeric includes. Run it with
Debian's Python (python3-mpmath): /usr/bin/python3 tools/oracles/elementary_reference.py
"""
import math
import os
import sys
import random

import mpmath

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import beside, write_lines  # noqa: E402

mpmath.mp.dps = 60
rng = random.Random(20261217)
DBL_MAX = 1.7976931348623157e308
TINY = 5e-324


def around(x, k=2):
    """x and its k neighbours on each side."""
    out = [x]
    lo = hi = x
    for _ in range(k):
        lo, hi = math.nextafter(lo, -math.inf), math.nextafter(hi, math.inf)
        out += [lo, hi]
    return out


def ln_points():
    xs = [TINY, 2 * TINY, 1e-310, 2.2250738585072014e-308, math.nextafter(2.2250738585072014e-308, 0), DBL_MAX,
          0.5, 2.0, math.sqrt(0.5), math.sqrt(2.0), math.e, 10.0, 1e-300, 1e300]
    xs += around(1.0, 6)
    xs += [1 + s * 2.0 ** -k for k in range(1, 53) for s in (1, -1) if 1 + s * 2.0 ** -k != 1]
    for i in range(256):  # where the table point changes: 1 + (2i + 1)/512
        xs += around(1 + (2 * i + 1) / 512, 1)
    xs += [rng.uniform(0.5, 2.0) for _ in range(400)]
    xs += [rng.random() for _ in range(300)]
    xs += [2.0 ** rng.uniform(-1074, 1023.9) for _ in range(300)]
    return xs


def nearest_to_multiples(ks, step):
    out = []
    for k in ks:
        x = float(k * step)
        out += around(x, 1)
    return out


def trig_points():
    xs = [TINY, 1e-310, 2.0 ** -27, 2.0 ** -26, math.nextafter(2.0 ** -26, 0), 1.5e-8, 2.0 ** -20, 1e-3, 0.1,
          0.5, 1.0, 2.0, 3.0, 10.0, 32.0, math.nextafter(32.0, 0), 100.0, 1e3, 1e5, 2.0 ** 20, math.nextafter(2.0 ** 20, 0), 2.0 ** 20 + 1,
          1e7, 2.0 ** 30, 1e10, 1e15, 2.0 ** 53, 1e16, 1e22, 1e50, 1e100, 1e200, 1e300, 2.0 ** 1023, DBL_MAX,
          6381956970095103.0 * 2.0 ** 797,  # the double closest to a multiple of pi/2
          5319372648326541.0 * 2.0 ** -1]
    xs += around(float(mpmath.pi / 4), 2)
    xs += nearest_to_multiples(list(range(1, 64)) + [100, 355, 1000, 10000, 100000, 333333, 666666], mpmath.pi / 2)
    xs += nearest_to_multiples([rng.randint(1, 10 ** 15) for _ in range(40)], mpmath.pi / 2)
    xs += [(j + 0.5) / 64 for j in range(-51, 51)]
    xs += [rng.uniform(-7, 7) for _ in range(400)]
    xs += [rng.uniform(0, 2 * math.pi) for _ in range(200)]
    xs += [rng.choice([-1, 1]) * 2.0 ** rng.uniform(20, 1023.9) for _ in range(300)]
    return xs + [-x for x in xs[:60]]


def atan_points():
    xs = [TINY, 1e-310, 2.0 ** -28, 2.0 ** -27, math.nextafter(2.0 ** -27, 0), 1e-5, 0.5, 2.0, 3.0, 10.0, 1e5,
          1e10, 1e16, 2.0 ** 60, math.nextafter(2.0 ** 60, 0), 1e20, 1e300, DBL_MAX]
    xs += around(1.0, 3)
    for j in range(64):  # where the table point changes: (2j + 1)/128, and its reciprocal
        xs += around((2 * j + 1) / 128, 1)
        xs += around(128 / (2 * j + 1), 1)
    xs += [rng.uniform(-3, 3) for _ in range(400)]
    xs += [rng.choice([-1, 1]) * 2.0 ** rng.uniform(-27, 60) for _ in range(300)]
    return xs + [-x for x in xs[:30]]


def power_points():
    """(x, y): bases next to 1 with the exponents that bring the result to the
    ends of the double range, the logarithm's table boundaries, the
    exponential's hand-over at |y ln x| = 64, the overflow, normal-range and
    underflow thresholds, subnormal bases, and ordinary values."""
    ps = [(2.0, 0.5), (10.0, 0.3), (0.5, 1.5), (3.0, -2.5), (1e-310, 0.25), (TINY, 0.1), (TINY, -0.01),
          (DBL_MAX, 0.999), (DBL_MAX, -1.0001), (DBL_MAX, 1 + 2.0 ** -52), (DBL_MAX, 1 - 2.0 ** -53),
          (1e300, 1.02), (1e-300, 1.02), (7.0, 364.6), (0.999, -700000.5), (1.0000001, 1e6 + 0.5)]
    ps += [(2.0, y) for y in (1024 - 2.0 ** -42, 1023.5, -1022 - 2.0 ** -40, -1022 + 2.0 ** -40, -1030.5, -1073.5,
                              -1074 - 2.0 ** -40, -1074.5, -1075 + 2.0 ** -40, -1075 - 2.0 ** -40, -1080.5)]
    ps += [(math.e, 64 + d) for d in (-2.0 ** -40, 2.0 ** -40)] + [(math.e, -64 + d) for d in (-2.0 ** -40, 2.0 ** -40)]
    for k in range(1, 53):
        for sign in (1, -1):
            x = 1 + sign * 2.0 ** -k
            if x == 1:
                continue
            for t in (-745.1, -709.5, -64.5, -1.5, 0.7, 63.9, 709.7, 709.79):
                ps.append((x, t / math.log(x)))
    for i in range(0, 257, 5):  # where the table point changes: 1 + (2i + 1)/512, and below 1
        for x in around(1 + (2 * i + 1) / 512, 1) + around(0.5 + (2 * i + 1) / 1024, 1):
            ps.append((x, rng.uniform(-50, 50)))
    for _ in range(300):
        x = 2.0 ** rng.uniform(-1074, 1023.9)
        if x != 1:
            ps.append((x, rng.uniform(-745.2, 709.8) / math.log(x)))
    ps += [(rng.uniform(0, 10), rng.uniform(0, 10)) for _ in range(200)]
    ps += [(-math.log(rng.random()), 1 / 2.0 ** rng.uniform(-5.7, 5.6)) for _ in range(200)]
    return [(x, y) for x, y in ps if y != int(y)]


def emit_power(out, name, ps):
    """Rows x, y, the exact value rounded to a double, the rounded remainder;
    INFINITY and 0 where the exact value rounds to infinity or to 0."""
    overflow = mpmath.mpf(2) ** 1024 * (1 - mpmath.mpf(2) ** -54)
    out.append(f"static const double {name}[][4] = {{")
    for x, y in ps:
        v = mpmath.power(mpmath.mpf(x), mpmath.mpf(y))
        if v >= overflow:
            h, lo = "INFINITY", "0.0"
        else:
            h = float(mpmath.nint(v * mpmath.mpf(2) ** 1074)) * TINY if v < mpmath.mpf(2) ** -1022 else float(v)
            lo = float(v - mpmath.mpf(h)).hex() if h != 0 else "0.0"
            h = h.hex()
        out.append(f"  {{{x.hex()}, {y.hex()}, {h}, {lo}}},")
    out.append("};")


def emit(out, name, f, xs):
    out.append(f"static const double {name}[][3] = {{")
    for x in xs:
        v = f(mpmath.mpf(x))
        h = float(v)
        lo = float(v - mpmath.mpf(h))
        out.append(f"  {{{x.hex()}, {h.hex()}, {lo.hex()}}},")
    out.append("};")


def main():
    out = ["// Generated by tools/oracles/elementary_reference.py (mpmath, 60 digits); do not edit.",
           "// Each row: argument, the exact value rounded to a double, the rounded remainder."]
    emit(out, "kLnRef", mpmath.log, ln_points())
    trig = trig_points()
    emit(out, "kSinRef", mpmath.sin, trig)
    emit(out, "kCosRef", mpmath.cos, trig)
    emit(out, "kAtanRef", mpmath.atan, atan_points())
    out.append("// Each row: x, y, x^y rounded to a double (INFINITY beyond the range), the rounded remainder.")
    emit_power(out, "kPowerRef", power_points())
    write_lines(beside(__file__, "elementary_reference.inc"), out)


if __name__ == "__main__":
    main()
