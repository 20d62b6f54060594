#!/usr/bin/python3
"""Nodes and weights of two Kronrod-type rules on [-1, 1] that numeric/gauss_kronrod.h
nests with its 15-point Gauss-Kronrod rule:

- Patterson's 31-point extension of the 15-point rule (T. N. L. Patterson,
  The optimum addition of points to quadrature formulae, Math. Comp. 22
  (1968)): the 16 nodes it adds to the Kronrod rule's 15 are the roots of
  the polynomial E of degree 16 with the integral of K(x) E(x) x^k over
  [-1, 1] zero for k < 16, K the polynomial whose roots are the Kronrod
  rule's nodes; the 31 weights make the rule interpolatory, and it then
  integrates polynomials of degree 46 exactly.
- the 7-point Kronrod extension of the 3-point Gauss rule, made the same way
  from the Legendre polynomial of degree 3 (exact to degree 11), for short
  intervals.

The 15-point Kronrod rule itself is recomputed the same way from the
Legendre polynomial of degree 7 (its nodes and weights are checked against
numeric/gauss_kronrod.h's to the last digit of a double), everything at 120
digits. The script checks the exactness of every rule.

Writes numeric/patterson_nodes.h and numeric/kronrod7_nodes.h. Run it with
Debian's python3 and mpmath:
    /usr/bin/python3 tools/generators/kronrod_nodes.py
"""
import os
import re
import sys

import mpmath as mp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import d, in_repo, write_lines  # noqa: E402

mp.mp.dps = 120


def poly_mul(a, b):
    """Product of two polynomials given by their coefficients, lowest first."""
    out = [mp.mpf(0)] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return out


def moment(n):
    """The integral of x^n over [-1, 1]."""
    return mp.mpf(2) / (n + 1) if n % 2 == 0 else mp.mpf(0)


def extension(base, m):
    """The monic polynomial E of degree m (of the parity of m) with the
    integral of base(x) E(x) x^k zero for k < m, lowest coefficient first."""
    # E = x^m + sum over c_i x^(m - 2 i), i = 1 .. m // 2; the conditions for
    # k of the other parity than m + deg(base) hold by symmetry.
    free = [m - 2 * i for i in range(1, m // 2 + 1)]
    ks = [k for k in range(m) if (k + len(base) - 1 + m) % 2 == 0]
    assert len(ks) == len(free)

    def integral(power, k):
        return mp.fsum(c * moment(i + power + k) for i, c in enumerate(base))

    a = mp.matrix(len(free), len(free))
    rhs = mp.matrix(len(free), 1)
    for r, k in enumerate(ks):
        for col, power in enumerate(free):
            a[r, col] = integral(power, k)
        rhs[r] = -integral(m, k)
    c = mp.lu_solve(a, rhs)
    e = [mp.mpf(0)] * (m + 1)
    e[m] = mp.mpf(1)
    for col, power in enumerate(free):
        e[power] = c[col]
    return e


def positive_roots(e):
    """The positive roots of the even or odd polynomial e, largest first."""
    odd = e[0] == 0 and len(e) % 2 == 0
    # In z = x^2 (after dividing an odd polynomial by x).
    coeffs = e[1::2] if odd else e[0::2]
    roots = mp.polyroots(list(reversed(coeffs)), maxsteps=500, extraprec=600)
    xs = []
    for z in roots:
        assert abs(mp.im(z)) < mp.mpf(10) ** -80 and 0 < mp.re(z) < 1, z
        xs.append(mp.sqrt(mp.re(z)))
    return sorted(xs, reverse=True)


def weights(nodes):
    """Weights of the symmetric interpolatory rule on the positive nodes and 0."""
    n = len(nodes) + 1
    a = mp.matrix(n, n)
    rhs = mp.matrix(n, 1)
    for r in range(n):
        k = 2 * r
        a[r, 0] = 1 if k == 0 else 0
        for col, x in enumerate(nodes):
            a[r, col + 1] = 2 * x ** k
        rhs[r] = moment(k)
    w = mp.lu_solve(a, rhs)
    return w[0], [w[i + 1] for i in range(len(nodes))]


def exactness(centre, nodes, ws, degree):
    """The largest error of the rule on x^k, k <= degree."""
    worst = mp.mpf(0)
    for k in range(0, degree + 1, 2):
        s = (centre if k == 0 else 0) + mp.fsum(2 * w * x ** k for x, w in zip(nodes, ws))
        worst = max(worst, abs(s - moment(k)))
    return worst


def main():
    legendre = [mp.mpf(c) / 16 for c in (0, -35, 0, 315, 0, -693, 0, 429)]
    gauss = positive_roots(legendre)
    kronrod_new = positive_roots(extension(legendre, 8))
    kronrod = sorted(gauss + kronrod_new, reverse=True)
    k_centre, k_weights = weights(kronrod)
    assert exactness(k_centre, kronrod, k_weights, 22) < mp.mpf(10) ** -90

    # The Kronrod rule as numeric/gauss_kronrod.h holds it, to the last digit of a double.
    header = open(in_repo("numeric", "gauss_kronrod.h")).read()
    held = [float(v) for v in re.search(r"KRONROD_NODES\[7\] = \{([^}]*)\}", header).group(1).split(",")]
    held_w = [float(v) for v in re.search(r"KRONROD_WEIGHTS\[7\] = \{([^}]*)\}", header).group(1).split(",")]
    assert held == [float(x) for x in kronrod], (held, kronrod)
    assert held_w == [float(w) for w in k_weights], (held_w, k_weights)

    k_poly = [mp.mpf(1)]
    for x in kronrod:
        k_poly = poly_mul(k_poly, [-x * x, mp.mpf(0), mp.mpf(1)])
    k_poly = poly_mul(k_poly, [mp.mpf(0), mp.mpf(1)])  # the centre
    added = positive_roots(extension(k_poly, 16))
    nodes = sorted(kronrod + added, reverse=True)
    centre, ws = weights(nodes)
    assert exactness(centre, nodes, ws, 46) < mp.mpf(10) ** -90
    assert all(w > 0 for w in ws) and centre > 0
    at_kronrod = [ws[nodes.index(x)] for x in kronrod]
    at_added = [ws[nodes.index(x)] for x in added]

    lines = [
        "// Generated by tools/generators/kronrod_nodes.py; do not edit.",
        "// Patterson's 31-point extension of the 15-point Gauss-Kronrod rule on",
        "// [-1, 1]: the 8 positive nodes it adds (each also at its negative), its",
        "// weights at those, at the Kronrod rule's 7 positive nodes",
        "// (KRONROD_NODES of numeric/gauss_kronrod.h) and at the centre. It",
        "// integrates polynomials of degree 46 exactly.",
        "#pragma once",
        "",
        "inline constexpr double PATTERSON_NODES[8] = {",
    ]
    lines += ["    " + d(x) + "," for x in added]
    lines += ["};", "inline constexpr double PATTERSON_WEIGHTS[8] = {"]
    lines += ["    " + d(w) + "," for w in at_added]
    lines += ["};", "inline constexpr double PATTERSON_KRONROD_WEIGHTS[7] = {"]
    lines += ["    " + d(w) + "," for w in at_kronrod]
    lines += ["};", "inline constexpr double PATTERSON_CENTRE_WEIGHT = " + d(centre) + ";"]
    write_lines(in_repo("numeric", "patterson_nodes.h"), lines)

    legendre3 = [mp.mpf(c) / 2 for c in (0, -3, 0, 5)]
    gauss3 = positive_roots(legendre3)
    k7 = sorted(gauss3 + positive_roots(extension(legendre3, 4)), reverse=True)
    k7_centre, k7_weights = weights(k7)
    assert exactness(k7_centre, k7, k7_weights, 10) < mp.mpf(10) ** -90
    assert all(w > 0 for w in k7_weights) and k7_centre > 0
    g3_centre, g3_weights = weights(gauss3)
    assert exactness(g3_centre, gauss3, g3_weights, 4) < mp.mpf(10) ** -90
    lines = [
        "// Generated by tools/generators/kronrod_nodes.py; do not edit.",
        "// The 7-point Kronrod extension of the 3-point Gauss rule on [-1, 1]:",
        "// its 3 positive nodes (each also at its negative; the Gauss node is the",
        "// middle one), their weights and the centre's, and the Gauss rule's",
        "// weights at its positive node and the centre. The Kronrod rule",
        "// integrates polynomials of degree 11 exactly, the Gauss rule of degree 5.",
        "#pragma once",
        "",
        "inline constexpr double KRONROD7_NODES[3] = {" + ", ".join(d(x) for x in k7) + "};",
        "inline constexpr double KRONROD7_WEIGHTS[3] = {" + ", ".join(d(w) for w in k7_weights) + "};",
        "inline constexpr double KRONROD7_CENTRE_WEIGHT = " + d(k7_centre) + ";",
        "inline constexpr double GAUSS3_WEIGHT = " + d(g3_weights[0]) + ";",
        "inline constexpr double GAUSS3_CENTRE_WEIGHT = " + d(g3_centre) + ";",
    ]
    write_lines(in_repo("numeric", "kronrod7_nodes.h"), lines)


if __name__ == "__main__":
    main()
