#!/usr/bin/python3
"""Writes genpois_masses_reference.h beside this script: exact log masses
ln P(m) of generalized Poisson laws at large counts, where the written form's
terms of size m ln m cancel, for the evaluator's tests (they only read the
header). P(m) = theta (theta + eta m)^(m - 1) e^(-theta - eta m) / m!, in
mpmath at 50 digits.

  genpois_masses_reference.py     (Debian's python3 with python3-mpmath)
"""
import os

import mpmath as mp

mp.mp.dps = 50

# (theta, eta, m): near the mode and in both tails of wide laws, in the far
# tails of narrow ones, the counts next to 2^16 and 2^53, and a subnormal theta
CASES = [
    (1e9, 0.01, 1010101010), (1e9, 0.01, 1010000000), (1e9, 0.01, 1010500000),
    (4e7, 0.95, 799999420), (4e7, 0.95, 796000000), (4e7, 0.95, 805000000),
    (1e7, 0.99, 1e9), (1e7, 0.99, 1.02e9), (2e8, 0.9, 2000000000),
    (1e3, 0.999, 302647), (1e3, 0.999, 5e6), (1e3, 0.999, 4e7),
    (1, 0.9999, 65536), (1, 0.9999, 1e6), (1, 0.9999, 1e9),
    (10, 0.5, 65536), (1e5, 0.3, 65536), (1e5, 0.3, 2e5), (4e15, 0.5, 8e15),
    (3e15, 0.6, 9007199254740992), (0.5, 1e-10, 70000), (1e12, 1e-6, 1.000001e12), (5e-324, 0.5, 1e5),
]


def log_mass(theta, eta, m):
    th, et, m = mp.mpf(theta), mp.mpf(eta), mp.mpf(m)
    return mp.log(th) - th + (m - 1) * mp.log(th + et * m) - mp.loggamma(m + 1) - et * m


def main():
    lines = [
        "// Written by genpois_masses_reference.py (mpmath): exact log masses",
        "// {theta, eta, m, ln P(m)} of generalized Poisson laws at large counts.",
        "#pragma once",
        "",
        "struct GenPoisMassCase {",
        "  double theta, eta, m, logMass;",
        "};",
        "",
        "inline constexpr GenPoisMassCase GENPOIS_MASS_CASES[] = {",
    ]
    for theta, eta, m in CASES:
        v = log_mass(theta, eta, m)
        lines.append(f"    {{{float(theta)!r}, {float(eta)!r}, {float(m)!r}, {mp.nstr(v, 20, min_fixed=-30, max_fixed=30)}}},")
    lines.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "genpois_masses_reference.h")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
