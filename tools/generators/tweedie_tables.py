#!/usr/bin/python3
"""Builds the Tweedie Chebyshev tables distributions/tweedie/tables_data.cpp.

Each entry is the method density y a(y, phi) of the Tweedie law at a node
(p, f) of a region's Chebyshev grid, where f = phiPrime; by scale invariance
that is the density at 1 of the law with mean 1 and dispersion f. The twelve
regions hold sqrt(f) times it, the region around p = 2 (f > 0.9) holds it times
f^(3 - p). The regions below p = 2 place their rows evenly in f, those from
p = 2 up evenly in the fourth root of f: above 2 the density changes fastest as
f approaches 0, ever more so as p grows (rows evenly in f miss it by up to
2e-6 at p = 10), and rows crowded towards 0 like a fourth power follow it to
1e-10. The densities are computed with mpmath at 40 digits:

- 1 < p < 2: the series W = sum_j W_j of positive terms, from its largest term
  outward until the terms fall below e^-100 of the largest;
- p = 2: the gamma law, a^a e^-a / Gamma(a) with a = 1/f;
- p > 2: the law is an exponentially tilted positive stable law of index
  alpha = (p - 2)/(p - 1), whose density is Zolotarev's integral
  g(x) = alpha/(1 - alpha) x^(-1/(1-alpha)) / pi * int_0^pi A(u) exp(-x^(-alpha/(1-alpha)) A(u)) du,
  A(u) = sin(alpha u)^(alpha/(1-alpha)) sin((1 - alpha) u) / sin(u)^(1/(1-alpha)).
  It has positive terms only, so it serves where the alternating series would
  cancel millions of digits (p just above 2 with small f). It is checked
  against the alternating series and against the inverse Gaussian law at p = 3.

The script checks the node weights and the entries against the values known
for the tables (their telling entries) before it writes the file.

Run with Debian's Python (python3-mpmath): /usr/bin/python3 tools/generators/tweedie_tables.py
"""
import multiprocessing
import os

import mpmath
from mpmath import mp, mpf

mp.dps = 40

# p interval and largest phiPrime of each region, in the order they are searched.
REGIONS = [('1.1', '1.2', '0.1'), ('1.2', '1.3', '0.3'), ('1.3', '1.4', '0.5'), ('1.4', '1.5', '0.8'),
           ('1.5', '1.9', '0.9'), ('1.9', '2', '0.9'), ('2', '2.1', '0.9'), ('2.1', '3', '0.9'),
           ('3', '4', '0.9'), ('4', '5', '0.9'), ('5', '7', '0.5'), ('7', '10', '0.3')]


def root_rows(r):
    """Whether region r places its rows evenly in the fourth root of phiPrime."""
    return mpf(REGIONS[r][0]) >= 2


def region_phi(r, m):
    """The phiPrime of region r at the row coordinate m in [-1, 1]."""
    fmax = mpf(REGIONS[r][2])
    u = (mpf(m) + 1) / 2
    return fmax * u ** 4 if root_rows(r) else fmax * u


def chebyshev_nodes(n):
    return [float(-mpmath.cos((2 * k + 1) * mpmath.pi / (2 * n))) for k in range(n)]


def chebyshev_weights(n):
    # 1 / prod over i != k of (x_k - x_i) for the n Chebyshev nodes of the first kind.
    return [float((-1) ** (n - 1 - k) * mpf(2) ** (n - 1) / n * mpmath.sin((2 * k + 1) * mpmath.pi / (2 * n)))
            for k in range(n)]


def decimal14(x):
    s = '%.14f' % x
    return 0.0 if float(s) == 0 else float(s)


P_NODES = chebyshev_nodes(16)
F_NODES = chebyshev_nodes(26)
P_WEIGHTS = chebyshev_weights(16)
F_WEIGHTS = chebyshev_weights(26)
P2_P_NODES = [decimal14(x) for x in chebyshev_nodes(15)]
P2_F_NODES = [decimal14(x) for x in chebyshev_nodes(25)]
P2_P_WEIGHTS = chebyshev_weights(15)
P2_F_WEIGHTS = chebyshev_weights(25)


def log_density_low(p, f):
    """ln of the method density for 1 < p < 2 by the series of positive terms."""
    alpha = (2 - p) / (1 - p)
    k = alpha * mpmath.log(p - 1) - mpmath.log(2 - p) - (1 - alpha) * mpmath.log(f)

    def term(j):
        j = mpf(j)
        return j * k - mpmath.loggamma(1 + j) - mpmath.loggamma(-j * alpha)

    j0 = max(1, int(1 / ((2 - p) * f)))
    terms = [term(j0)]
    top = terms[0]
    j = j0 + 1
    while True:
        t = term(j)
        terms.append(t)
        top = max(top, t)
        if t < top - 100:
            break
        j += 1
    j = j0 - 1
    while j >= 1:
        t = term(j)
        terms.append(t)
        top = max(top, t)
        if t < top - 100:
            break
        j -= 1
    total = mpmath.fsum(mpmath.exp(t - top) for t in terms)
    return top + mpmath.log(total) + 1 / ((1 - p) * (2 - p) * f)


def log_density_gamma(f):
    a = 1 / f
    return a * mpmath.log(a) - a - mpmath.loggamma(a)


def log_density_high(p, f):
    """ln of the method density for p > 2 by Zolotarev's integral of the stable law."""
    alpha = (p - 2) / (p - 1)
    lam = 1 / f
    c = lam ** (1 - alpha) * (p - 1) ** alpha / (p - 2)
    z = c ** (1 / (1 - alpha))

    def zolotarev(u):
        return (mpmath.sin(alpha * u) ** (alpha / (1 - alpha)) * mpmath.sin((1 - alpha) * u)
                / mpmath.sin(u) ** (1 / (1 - alpha)))

    def h(u):
        a = zolotarev(u)
        return mpmath.log(a) - z * a

    # A rises from A(0+) to infinity, so ln A - z A peaks where A = 1/z, or at 0.
    tiny = mpf(10) ** -30
    top_end = mpmath.pi - tiny
    a0 = alpha ** (alpha / (1 - alpha)) * (1 - alpha)
    if z * a0 >= 1:
        peak = mpf(0)
        hpeak = mpmath.log(a0) - z * a0
    else:
        lo, hi = tiny, top_end
        for _ in range(200):
            mid = (lo + hi) / 2
            if zolotarev(mid) * z < 1:
                lo = mid
            else:
                hi = mid
        peak = (lo + hi) / 2
        hpeak = h(peak)

    def cut(inside, outside):
        # Where h falls 110 below its peak, between inside (above) and outside.
        if h(outside) > hpeak - 110:
            return outside
        for _ in range(200):
            mid = (inside + outside) / 2
            if h(mid) > hpeak - 110:
                inside = mid
            else:
                outside = mid
        return outside

    upper = cut(peak if peak > 0 else tiny, top_end)
    lower = cut(peak, tiny) if peak > 0 else mpf(0)
    # Break points crowd geometrically towards the peak, so that any width of it is resolved.
    pts = {peak, lower, upper}
    for i in range(45):
        pts.add(peak + (upper - peak) * mpf(2) ** -i)
        if peak > 0:
            pts.add(peak - (peak - lower) * mpf(2) ** -i)
    pts = sorted(pts)
    integral = mpmath.quad(lambda u: mpmath.exp(h(u) - hpeak), pts)
    return (mpmath.log(alpha / (1 - alpha)) + mpmath.log(z) + hpeak + mpmath.log(integral) - mpmath.log(mpmath.pi)
            + lam / ((1 - p) * (2 - p)))


def log_density_high_series(p, f):
    """ln of the method density for p > 2 by the alternating series, summed with enough digits
    to survive its cancellation (the terms grow far beyond the sum)."""

    def log_term(k):
        alpha = (p - 2) / (p - 1)
        return (mpmath.loggamma(1 + alpha * k) + k * (alpha - 1) * mpmath.log(f) + alpha * k * mpmath.log(p - 1)
                - mpmath.loggamma(1 + k) - k * mpmath.log(p - 2))

    # The sum is near exp(-1/(f (p - 1)(p - 2))), far below the largest terms: sum until the terms
    # fall well below it.
    floor = min(-1 / (f * (p - 1) * (p - 2)), 0) - 120
    top = mpf(0)
    n = 1
    while not (n > 20 and log_term(n) < min(top - 150, floor)):
        top = max(top, log_term(n))
        n += 1
    # Every quantity is recomputed at the working precision: an error in alpha grows with the terms.
    with mpmath.workdps(int(top / 2.3) + 80):
        alpha = (p - 2) / (p - 1)
        total = mpmath.fsum(mpmath.exp(log_term(k)) * (-1) ** k * mpmath.sin(-k * mpmath.pi * alpha)
                            for k in range(1, n + 1))
        return mpmath.log(total / mpmath.pi) + 1 / (f * (1 - p) * (2 - p))


def log_density(p, f):
    if p < 2:
        return log_density_low(p, f)
    if p == 2:
        return log_density_gamma(f)
    return log_density_high(p, f)


def region_entry(r, j, k):
    lo, hi = (mpf(s) for s in REGIONS[r][:2])
    p = lo + (hi - lo) * (mpf(P_NODES[k]) + 1) / 2
    f = region_phi(r, F_NODES[j])
    return float(mpmath.sqrt(f) * mpmath.exp(log_density(p, f)))


def p2_entry(j, k):
    p = 2 + mpf(P2_P_NODES[k]) / 10
    f = mpf('1.8') / (mpf(P2_F_NODES[j]) + 1)
    return float(mpmath.exp(log_density(p, f) + (3 - p) * mpmath.log(f)))


def check_methods():
    # Zolotarev's integral against the inverse Gaussian law at p = 3, where y a = (2 pi f)^(-1/2).
    for f in ['0.001', '0.3', '50']:
        f = mpf(f)
        want = -mpmath.log(2 * mpmath.pi * f) / 2
        assert abs(log_density_high(mpf(3), f) - want) < mpf(10) ** -25, f
    # ... and against the alternating series where that converges without too much cancellation.
    for p, f in [('2.02', '0.9'), ('2.02', '0.5'), ('2.05', '0.2'), ('2.5', '0.05'), ('4', '0.01'),
                 ('9.9', '0.002'), ('2.08', '900')]:
        p, f = mpf(p), mpf(f)
        assert abs(log_density_high(p, f) - log_density_high_series(p, f)) < mpf(10) ** -25, (p, f)


def check_grid():
    assert P_NODES[0] == -0.9951847266721969 and P_NODES[15] == 0.9951847266721969
    assert F_NODES[0] == -0.9981755542233175 and F_NODES[25] == 0.9981755542233175
    assert P_WEIGHTS[:8] == [-200.73910339494012, 594.503019017139, -965.4205170196432, 1299.237445967146,
                             -1583.1254084868854, 1806.1747493854311, -1959.8138075795637, 2038.1383202246593]
    assert P_WEIGHTS[8:] == [-w for w in reversed(P_WEIGHTS[:8])]
    assert F_WEIGHTS[0] == -77921.77638531818 and F_WEIGHTS[1] == 232629.05419169727
    assert F_WEIGHTS[12] == -1288200.5291634083 and F_WEIGHTS[13] == 1288200.5291634083
    assert P2_P_NODES[0] == -0.99452189536827 and P2_P_NODES[7] == 0.0 and P2_F_NODES[0] == -0.99802672842827
    assert P2_P_WEIGHTS[0] == 114.17295614514896 and P2_P_WEIGHTS[7] == -1092.2666666666667
    assert P2_F_WEIGHTS[0] == 42138.004355820354 and P2_F_WEIGHTS[12] == 671088.64


def check_tables(regions, p2):
    def near(value, want, digits):
        assert abs(value - want) <= 0.5 * 10 ** -digits, (value, want)

    near(regions[0][0][7], 0.398939, 6)
    near(regions[4][0][7], 0.398912, 6)
    assert all(abs(regions[r][0][k] - 0.398942) < 5e-4 for r in range(12) for k in range(16))
    near(regions[0][12][7], 0.397282, 6)
    near(regions[4][25][0], 0.36219, 5)
    near(p2[0][0], 1.09296, 5)
    # The regions from p = 2 up hold other rows than the published ones; the method reproduces
    # the published entries at their points (rows evenly in f). The published value of the last
    # is 4e-14 low: the Zolotarev integral and the alternating series agree on
    # 0.494641127638363290077 to 25 digits there.
    for k in range(16):
        p = 7 + 3 * (mpf(P_NODES[k]) + 1) / 2
        f = mpf('0.3') * (mpf(F_NODES[0]) + 1) / 2
        v = float(mpmath.sqrt(f) * mpmath.exp(log_density(p, f)))
        assert 0.39907 - 5e-6 <= v <= 0.399257 + 5e-7, (k, v)
    p = 7 + 3 * (mpf(P_NODES[15]) + 1) / 2
    f = mpf('0.3') * (mpf(F_NODES[25]) + 1) / 2
    near(float(mpmath.sqrt(f) * mpmath.exp(log_density(p, f))), 0.49464112763832, 13)


def main():
    check_grid()
    check_methods()
    jobs = [(r, j, k) for r in range(12) for j in range(26) for k in range(16)]
    jobs2 = [(j, k) for j in range(25) for k in range(15)]
    with multiprocessing.Pool(3) as pool:
        flat = pool.starmap(region_entry, jobs, chunksize=4)
        flat2 = pool.starmap(p2_entry, jobs2, chunksize=4)
    regions = [[[flat[(r * 26 + j) * 16 + k] for k in range(16)] for j in range(26)] for r in range(12)]
    p2 = [[flat2[j * 15 + k] for k in range(15)] for j in range(25)]
    check_tables(regions, p2)

    def row(values):
        return '{' + ', '.join(repr(v) for v in values) + '}'

    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'distributions', 'tweedie', 'tables_data.cpp')
    with open(out, 'w') as fh:
        fh.write('// Generated by tools/generators/tweedie_tables.py (mpmath, 40 digits: positive series for p < 2,\n'
                 "// the gamma law at p = 2, Zolotarev's stable-law integral for p > 2); do not edit.\n")
        fh.write('#include "distributions/tweedie/tables.h"\n\n')
        fh.write('const TweedieChebyshevTable TWEEDIE_CHEBYSHEV_TABLE = {\n')
        fh.write('  %s,\n  %s,\n  %s,\n  %s,\n' % (row(P_NODES), row(P_WEIGHTS), row(F_NODES), row(F_WEIGHTS)))
        fh.write('  {\n')
        for r in range(12):
            fh.write('    {  // p in [%s, %s), phiPrime up to %s%s\n'
                     % (REGIONS[r] + (', rows evenly in its fourth root' if root_rows(r) else '',)))
            for j in range(26):
                fh.write('      %s,\n' % row(regions[r][j]))
            fh.write('    },\n')
        fh.write('  },\n')
        # The near-2 rows carry a zero 16th column, so that both tables share one 16-wide sum.
        fh.write('  %s,\n  %s,\n  %s,\n  %s,\n' % (row(P2_P_NODES), row(P2_P_WEIGHTS),
                                                 row(P2_F_NODES), row(P2_F_WEIGHTS)))
        fh.write('  {  // p in [1.9, 2.1], phiPrime above 0.9\n')
        for j in range(25):
            fh.write('    %s,\n' % row(p2[j] + [0.0]))
        fh.write('  },\n};\n')


if __name__ == '__main__':
    main()
