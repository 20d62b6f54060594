#!/usr/bin/python3
"""Tables and coefficients of the module's own natural logarithm, sine, cosine,
arctangent and power (numeric/elementary.h), computed with mpmath at 80 digits.

Writes numeric/elementary_constants.h (the single constants and the
polynomials' coefficients, as compile-time constants that the inline
functions use as immediate operands) and numeric/elementary_tables.cpp (the
tables). Run it with Debian's Python (python3-mpmath):
/usr/bin/python3 tools/generators/elementary_tables.py

- ln: for F_i = 1 + i/256 (i = 0..256), c_i = 1/F_i rounded to 12 bits (so
  that c_i times a 41-bit head of the argument is exact), and -ln c_i as a head
  that is a multiple of 2^-42 (so k ln2_head + head is exact for |k| < 2^11)
  plus a tail; ln 2 split the same way; a degree-6 polynomial for ln(1 + r)
  on the reach of r = m c_i - 1, its first two coefficients 1 and -1/2 exactly.
- sin/cos: sin and cos of c_j = j/64 (j = -52..52) as head and tail; pi/2 in
  three 33-bit pieces and a fourth rounded piece, and in two 48-bit pieces and
  a third rounded piece; the bits of 2/pi in 64-bit
  words behind one zero word.
- power: ln(1 + r) to degree 8 on the reach of the logarithm's table (which
  it shares), its first two coefficients 1 and -1/2 exactly; N/ln 2 and ln 2/N
  (N = 256) as a head of 34 bits and a tail; for j = 0..255 2^(j/N) rounded
  to 26 bits, as bits less j 2^44, and its relative error as a tail; e^r to
  degree 5 on |r| <= 0.0017, its first two coefficients 1 and 1 exactly.
- atan: for c_j = j/64 (j = 0..64), atan c_j and pi/2 - atan c_j as head and
  tail, and the Taylor coefficients of atan at c_j up to degree 9 (the first
  as head and tail).
"""
import os
import struct

import mpmath

mpmath.mp.dps = 80
mpf = mpmath.mpf


def d(v):
    """The nearest double, as an exact hexadecimal literal."""
    return float(v).hex()


def head_tail(v):
    h = float(v)
    return h, float(v - mpf(h))


def round_to_multiple(v, quantum):
    return mpmath.nint(v / quantum) * quantum


def round_bits(v, bits):
    """v rounded to the given number of significant bits."""
    e = int(mpmath.floor(mpmath.log(abs(v), 2)))
    q = mpf(2) ** (e - bits + 1)
    return mpmath.nint(v / q) * q


def ln_remainder_fit(a, n):
    """(ln(1 + r) - r + r^2/2) / r^3 by Chebyshev interpolation with n coefficients on
    [-a, a]: the coefficients from the constant term up, and the largest error it
    leaves in ln(1 + r) relative to r."""

    def g(r):
        if r == 0:
            return mpf(1) / 3
        return (mpmath.log1p(r) - r + r * r / 2) / r ** 3

    coeffs = mpmath.chebyfit(g, [-a, a], n)
    err = max(abs(mpmath.polyval(coeffs, r) - g(r)) * r * r for r in mpmath.linspace(-a, a, 2001))
    return coeffs[::-1], err


def log_tables(out):
    q = mpf(2) ** -42
    ln2 = mpmath.log(2)
    l2h = round_to_multiple(ln2, q)
    out.append(f"extern const double LN2_HEAD = {d(l2h)};")
    out.append(f"extern const double LN2_TAIL = {d(ln2 - l2h)};")
    out.append("// {c, -ln c head (a multiple of 2^-42), -ln c tail, mask of m} for c = 1/(1 + i/256) rounded")
    out.append("// to 12 bits; m keeps 41 bits but where c is a power of two. Row j (the first nine fraction")
    out.append("// bits of m) holds the point i = (j + 1) / 2 rounded down, the F nearest m.")
    out.append("extern const LnPoint LN_TABLE[512] = {")
    reach = mpf(0)
    rows = []
    for i in range(257):
        f = 1 + mpf(i) / 256
        c = round_bits(1 / f, 12)
        lc = -mpmath.log(c)
        h = round_to_multiple(lc, q)
        assert float(h) == h and float(c) == c
        lo = f - mpf(2) ** -9 if i > 0 else f
        hi = f + mpf(2) ** -9 if i < 256 else f
        reach = max(reach, abs(lo * c - 1), abs(hi * c - 1))
        keep = "0xFFFFFFFFFFFFFFFFull" if i in (0, 256) else "0xFFFFFFFFFFFFF000ull"
        rows.append(f"    {{{d(c)}, {d(h)}, {d(lc - h)}, {keep}}},")
    out.extend(rows[(j + 1) // 2] for j in range(512))
    out.append("};")
    # (ln(1 + r) - r + r^2/2) / r^3 fitted by Chebyshev interpolation.
    a = reach * (1 + mpf(2) ** -20)
    coeffs, err = ln_remainder_fit(a, 4)
    out.append(f"// ln(1 + r) = r - r^2/2 + r^3 (c3 + c4 r + c5 r^2 + c6 r^3) on |r| <= {mpmath.nstr(a, 6)},"
               f" relative error {mpmath.nstr(err, 3)}.")
    out.append("extern const double LN_POLY[4] = {" + ", ".join(d(c) for c in coeffs) + "};")
    return a


EXP_N = 256


def pow_tables(out, a):
    """The power's logarithm in two doubles (sharing LN_TABLE, reach a) and its exponential."""
    coeffs, err = ln_remainder_fit(a, 6)
    out.append(f"// ln(1 + r) = r - r^2/2 + r^3 (c3 + c4 r + ... + c8 r^5) on |r| <= {mpmath.nstr(a, 6)},"
               f" relative error {mpmath.nstr(err, 3)}.")
    out.append("extern const double POW_LN_POLY[6] = {" + ", ".join(d(c) for c in coeffs) + "};")
    n = EXP_N
    step = mpmath.log(2) / n
    head = round_bits(step, 34)
    out.append(f"// N/ln 2 and ln 2/N = head + tail for N = {n}, the head of 34 bits (k head is exact for |k| < 2^19).")
    out.append(f"extern const double EXP_INV_STEP = {d(1 / step)};")
    out.append(f"extern const double EXP_STEP_HEAD = {d(head)};")
    out.append(f"extern const double EXP_STEP_TAIL = {d(step - head)};")
    out.append(f"// {{2^(j/{n}) / s_j - 1, bits of s_j less j 2^44}} for j = 0..{n - 1}, s_j = 2^(j/{n}) rounded to 26 bits.")
    out.append(f"extern const ExpPoint EXP_TABLE[{n}] = {{")
    for j in range(n):
        v = mpf(2) ** (mpf(j) / n)
        s_j = round_bits(v, 26)
        bits = struct.unpack("<Q", struct.pack("<d", float(s_j)))[0] - (j << 44)
        out.append(f"    {{{d(v / s_j - 1)}, 0x{bits:016X}ull}},")
    out.append("};")
    b = mpf("0.0017")

    def h(r):
        if r == 0:
            return mpf(1) / 2
        return (mpmath.expm1(r) - r) / r ** 2

    coeffs = mpmath.chebyfit(h, [-b, b], 4)
    err = max(abs(mpmath.polyval(coeffs, r) - h(r)) * r * r for r in mpmath.linspace(-b, b, 2001))
    coeffs = coeffs[::-1]
    out.append(f"// e^r = 1 + r + r^2 (c2 + c3 r + c4 r^2 + c5 r^3) on |r| <= {mpmath.nstr(b, 6)},"
               f" relative error {mpmath.nstr(err, 3)}.")
    out.append("extern const double EXP_POLY[4] = {" + ", ".join(d(c) for c in coeffs) + "};")


def trig_tables(out):
    pio2 = mpmath.pi / 2
    pieces = []
    rest = pio2
    for _ in range(3):
        p = round_bits(rest, 33)
        pieces.append(p)
        rest -= p
    pieces.append(mpf(float(rest)))
    out.append("// pi/2 = P1 + P2 + P3 + P4, the first three of 33 significant bits.")
    out.append("extern const double PIO2_PIECES[4] = {" + ", ".join(d(p) for p in pieces) + "};")
    pieces = []
    rest = pio2
    for _ in range(2):
        p = round_bits(rest, 48)
        pieces.append(p)
        rest -= p
    pieces.append(mpf(float(rest)))
    out.append("// pi/2 = Q1 + Q2 + Q3, the first two of 48 significant bits.")
    out.append("extern const double PIO2_SHORT_PIECES[3] = {" + ", ".join(d(p) for p in pieces) + "};")
    h, t = head_tail(pio2)
    out.append(f"extern const double PIO2_HEAD = {d(h)};")
    out.append(f"extern const double PIO2_TAIL = {d(t)};")
    words = 22
    with mpmath.workdps(500):  # 1344 bits and a margin
        g = int(mpmath.floor(2 / mpmath.pi * mpf(2) ** (64 * (words - 1))))
    out.append("// floor(2/pi 2^1344) in 64-bit words, most significant first, behind one zero word.")
    out.append(f"extern const unsigned long long TWO_OVER_PI_BITS[{words}] = {{")
    ws = ["0x0ull"] + [f"0x{(g >> (64 * (words - 1 - w))) & ((1 << 64) - 1):016x}ull" for w in range(1, words)]
    for i in range(0, words, 4):
        out.append("    " + ", ".join(ws[i:i + 4]) + ",")
    out.append("};")
    out.append("// {sin c head, sin c tail, cos c head, cos c tail, -sin c head, -sin c tail} for c = j/64, j = -52..52.")
    out.append("extern const double SINCOS_TABLE[105][6] = {")
    for j in range(-52, 53):
        c = mpf(j) / 64
        sh, sl = head_tail(mpmath.sin(c))
        ch, cl = head_tail(mpmath.cos(c))
        row = [sh, sl, ch, cl, -sh, -sl]
        out.append("    {" + ", ".join(d(v) for v in row) + "},")
    out.append("};")


def atan_tables(out):
    out.append("// {atan c head, tail, pi/2 - atan c head, tail, a1 head, a1 tail, a2, ..., a9} for c = j/64,")
    out.append("// j = 0..64, with atan(c + t) = atan c + a1 t + ... + a9 t^9 + O(t^10).")
    out.append("extern const double ATAN_TABLE[65][14] = {")
    for j in range(65):
        c = mpf(j) / 64
        a = mpmath.atan(c)
        ah, al = head_tail(a)
        bh, bl = head_tail(mpmath.pi / 2 - a)
        tay = mpmath.taylor(mpmath.atan, c, 9)
        a1h, a1l = head_tail(tay[1])
        row = [ah, al, bh, bl, a1h, a1l] + [float(v) for v in tay[2:10]]
        out.append("    {" + ", ".join(d(v) for v in row) + "},")
    out.append("};")


def split_constants(lines):
    """The one-line definitions (and the comments just before them) as
    compile-time constants for the header; the tables stay behind."""
    header, tables = [], []
    pending = []
    for line in lines:
        if line.startswith("//"):
            pending.append(line)
        elif line.startswith("extern const double ") and line.endswith(";"):
            header.extend(pending)
            header.append("inline constexpr double " + line[len("extern const double "):])
            pending = []
        else:
            tables.extend(pending)
            tables.append(line)
            pending = []
    return header, tables + pending


def main():
    out = []
    reach = log_tables(out)
    out.append("")
    pow_tables(out, reach)
    out.append("")
    trig_tables(out)
    out.append("")
    atan_tables(out)
    header, tables = split_constants(out)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "numeric", "elementary_constants.h"), "w") as f:
        f.write("// Generated by tools/generators/elementary_tables.py (mpmath, 80 digits); do not edit.\n"
                "// The constants and coefficients of numeric/elementary.h.\n#pragma once\n\n")
        f.write("\n".join(line for line in header) + "\n")
    with open(os.path.join(here, "..", "..", "numeric", "elementary_tables.cpp"), "w") as f:
        f.write("// Generated by tools/generators/elementary_tables.py (mpmath, 80 digits); do not edit.\n"
                "#include \"numeric/elementary.h\"\n\n")
        f.write("\n".join(tables) + "\n")


if __name__ == "__main__":
    main()
