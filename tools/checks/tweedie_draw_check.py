#!/usr/bin/python3
"""Checks the TWEEDIE draws that moved between two versions of
tests/tweedie/golden_draws.txt against the quantiles' acceptance (see
tweedie_draw_check.cpp), and counts the moved lines: draws (with their
largest relative move and changed statuses) and direct evaluations (with
the largest relative move of any value). Builds tweedie_draw_check.cpp with
g++ against a built static library of the module.

  tools/checks/tweedie_draw_check.py OLD_GOLDEN NEW_GOLDEN [LIBRARY]

LIBRARY defaults to build/rel/libvantrel_static.a (build it from the code
that wrote NEW_GOLDEN). Draws that failed (status not 0) are not checked.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def value(hex_bits):
    return struct.unpack(">d", bytes.fromhex(hex_bits))[0]


def main():
    old_path, new_path = sys.argv[1], sys.argv[2]
    library = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "build", "rel", "libvantrel_static.a")
    old, new = open(old_path).read().splitlines(), open(new_path).read().splitlines()
    if len(old) != len(new):
        sys.exit("the two files have different line counts")
    draws, evals, statuses, largest_draw, largest_eval = [], 0, 0, 0.0, 0.0
    for a, b in zip(old, new):
        if a == b:
            continue
        fa, fb = a.split(), b.split()
        if a.startswith("rand"):
            fields = dict(f.split("=", 1) for f in fb if "=" in f)
            params = [float(f) for f in fb[1:] if "=" not in f] + [1.0, 1.0]
            xa, xb = value(dict(f.split("=", 1) for f in fa if "=" in f)["x"]), value(fields["x"])
            if fa[-3] != fb[-3]:
                statuses += 1
            if fields["status"] == "0":
                largest_draw = max(largest_draw, abs(xb - xa) / abs(xa) if xa else 0.0)
                draws.append("%r %r %r %s %r" % (params[0], params[1], params[2], fields["u"], xb))
        else:
            evals += 1
            for x, y in zip(fa, fb):
                if x != y and re.fullmatch(r"[0-9a-f]{16}", x):
                    vx, vy = value(x), value(y)
                    if vx != 0.0 and vx == vx:
                        largest_eval = max(largest_eval, abs(vy - vx) / abs(vx))
    print("moved draws: %d, largest relative move %.2g, statuses changed %d" % (len(draws), largest_draw, statuses))
    print("moved evaluation lines: %d, largest relative move of a value %.2g" % (evals, largest_eval))
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "tweedie_draw_check")
        subprocess.run(["g++", "-std=c++20", "-O2", "-I", ROOT, os.path.join(ROOT, "tools/checks/tweedie_draw_check.cpp"),
                        library, "-o", exe], check=True)
        result = subprocess.run([exe], input="\n".join(draws) + "\n", text=True)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
