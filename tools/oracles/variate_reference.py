#!/usr/bin/python3
"""Expected outputs of the variate generators for scripted uniforms.

An independent implementation of each generator in Python floats (IEEE
doubles, the same C library for log, sqrt and cos), fed with chosen uniforms.
For every case it records the value, the number of uniforms drawn and the
normal spare left behind. Powers with non-integral exponents use math.pow in
place of the module's fdlibm power, so a case that goes through one is marked
inexact (compared to within an ulp); every other case is compared bit for bit.

Writes tools/oracles/variate_reference.inc, which tests/variates includes:
    /usr/bin/python3 tools/oracles/variate_reference.py
"""
import math
import os
import sys
import struct

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from cwrite import beside, write_lines  # noqa: E402

MISSING = struct.unpack("<d", struct.pack("<Q", 0xFFFFD10000000000))[0]
DBL_MAX = 1.7976931348623157e308
CUT = 0.9999999999999999


class Exhausted(Exception):
    pass


class Stream:
    def __init__(self, uniforms):
        self.u = list(uniforms)
        self.i = 0
        self.spare_valid = False
        self.spare = 0.0
        self.inexact = False

    def draw(self):
        if self.i >= len(self.u):
            raise Exhausted()
        v = self.u[self.i]
        self.i += 1
        return v


def exp_trap(x):
    if x > 709.78271289339:
        return math.inf
    if x < -708.3964185:
        return 0.0
    if abs(x) < 2.710505e-20:
        return 1.0
    n = int(math.trunc(abs(x) * 1.4426950408889634 + 0.5))
    if x < 0:
        n = -n
    r = x - n * 0.6931471805599453
    z = r * r
    p = r * ((1.6520330026827912e-5 * z + 0.006943600015117929) * z + 0.25)
    q = (0.0004958628849054413 * z + 0.05555386669690012) * z + 0.5
    return math.ldexp(0.5 + p / (q - p), n + 1)


def pow_trap(st, x, y):
    if x == 0:
        return 1.0 if y == 0 else 0.0
    if y < -2147483647 or y > 2147483647:
        if x < 0:
            return DBL_MAX
        t = y * math.log(x)
        if t > 709.782712893384:
            return DBL_MAX
        if t < -708.3964185:
            return 0.0
        return exp_trap(t)
    if y == math.trunc(y):
        k = int(y)
        r = 1.0
        if k < 0:
            x = 1.0 / x
            k = -k
        while True:
            if k & 1:
                r *= x
            k >>= 1
            if k == 0:
                break
            x *= x
        return r
    if x < 0:
        return DBL_MAX
    if y == 0.5:
        return math.sqrt(x)
    st.inexact = True
    return math.pow(x, y)


def normal(st):
    if st.spare_valid:
        st.spare_valid = False
        return st.spare
    while True:
        u1 = st.draw()
        y1 = (u1 - 1) + u1
        u2 = st.draw()
        y2 = (u2 - 1) + u2
        s = y1 * y1 + y2 * y2
        if 0 < s < 1:
            break
    f = math.sqrt(-2 * math.log(s) / s)
    st.spare = y2 * f
    st.spare_valid = True
    return y1 * f


def gamma(st, a):
    if a > 1:
        if not ((a - 1) + a < math.inf):
            return MISSING
        inv_root = 1 / math.sqrt((a - 1) + a)
        shift = a - 1.3862943611198906
        slope = 1 / inv_root + a
        while True:
            u1 = st.draw()
            u2 = st.draw()
            v = inv_root * math.log(u1 / (1 - u1))
            x = a * exp_trap(v)
            if shift - x + v * slope >= math.log(u1 * u1 * u2):
                return x
    whole = math.floor(a)
    frac = a - whole
    g = 0.0
    if frac != 0:
        inv = 1 / frac
        left = 0.5 / (0.606530659712633 * frac + 0.5)
        while True:
            u1, u2, u3 = st.draw(), st.draw(), st.draw()
            if u1 > left:
                g = 0.5 - math.log(u2)
                t = pow_trap(st, 2 * g, frac - 1)
            else:
                g = 0.5 * pow_trap(st, u2, inv)
                t = exp_trap(-g)
            if t >= u3:
                break
    prod = 1.0
    for _ in range(whole):
        prod *= st.draw()
    return g - math.log(prod)


def beta(st, a, b):
    if 0 < a < 1 and 0 < b < 1:
        t = 1 / (math.sqrt(((1 - b) * b / a) / (1 - a)) + 1)
        p = b * t / ((1 - t) * a + b * t)
        if not (0 < t < 1):
            return MISSING
        while True:
            u = st.draw()
            e = -math.log(st.draw())
            if u <= p:
                x = t * pow_trap(st, u / p, 1 / a)
                if e >= (t - x) * (1 - b) / (1 - t) or e >= (1 - b) * math.log((1 - x) / (1 - t)):
                    return x
            else:
                x = 1 - (1 - t) * pow_trap(st, (1 - u) / (1 - p), 1 / b)
                if e >= (x / t - 1) * (1 - a) or e >= (1 - a) * math.log(x / t):
                    return x
    if a > 1 and b > 1:
        lo, hi = min(a, b), max(a, b)
        al = lo + hi
        den = 2 * hi * lo - al
        if den == math.inf or al == math.inf:
            return MISSING
        be = math.sqrt((al - 2) / den)
        ga = lo + 1 / be
        while True:
            u1, u2 = st.draw(), st.draw()
            v = be * math.log(u1 / (1 - u1))
            w = lo * exp_trap(v)
            z = u1 * u1 * u2
            r = ga * v - 1.38629436
            s = r + lo - w
            if s + 2.60943791 > 5 * z or s >= math.log(z) or r + al * math.log(al / (hi + w)) >= math.log(z):
                return w / (hi + w) if lo == a else hi / (hi + w)
    if (0 < a < 1 and b > 1) or (0 < b < 1 and a > 1):
        hi, lo = max(a, b), min(a, b)
        al = lo + hi
        be = 1 / lo
        de = 1 + hi - lo
        if not (hi * be < math.inf):
            return MISSING
        k1 = (0.0416666667 * lo + 0.0138888889) * de / (hi * be - 0.777777778)
        k2 = (0.25 / de + 0.5) * lo + 0.25
        lim = 709.782712893384 - math.log(hi)
        while True:
            u1, u2 = st.draw(), st.draw()
            now = False
            if u1 < 0.5:
                y = u1 * u2
                z = u1 * y
                if 0.25 * u2 + z - y >= k1:
                    continue
            else:
                z = u1 * u1 * u2
                if z <= 0.25:
                    now = True
                elif z >= k2:
                    continue
            v = be * math.log(u1 / (1 - u1))
            w = DBL_MAX if v > lim else hi * exp_trap(v)
            if now or al * (v + math.log(al / (lo + w))) - 1.38629436 >= math.log(z):
                if hi == a:
                    return 1.0 if w == DBL_MAX else w / (lo + w)
                return 0.0 if w == DBL_MAX else lo / (lo + w)
    if (a == 1 and b > 0) or (b == 1 and a > 0):
        u = st.draw()
        if a == 1 and b == 1:
            return u
        if b == 1:
            return pow_trap(st, u, 1 / a)
        return 1 - pow_trap(st, u, 1 / b)
    return MISSING


def binomial(st, n, p):
    nd = float(n)
    if n > 300 and nd * p > 5 and nd * (1 - p) > 5:
        mean = nd * p
        sd = math.sqrt((1 - p) * nd * p)
        while True:
            u1, u2 = st.draw(), st.draw()
            v = math.floor((0.5 + mean) + math.sqrt(-2 * math.log(u1)) * math.cos(6.283185307179586 * u2) * sd)
            if 0 <= v <= nd:
                return v
    s = p if p <= 0.5 else 1 - p
    q0 = exp_trap(math.log(1 - s) * nd)
    odds = s / (1 - s)
    scaled = float(n + 1) * odds
    if q0 < 2.2250738585072018e-307:
        return MISSING
    u = st.draw()
    q, c, k = q0, q0, 0
    while not (c >= u or c > CUT or q < 2.2250738585072018e-307 or k >= n):
        k += 1
        q = q * (scaled / k - odds)
        c = c + q
    return nd - k if p > 0.5 else float(k)


def poisson_inv(st, r, q, base):
    u = st.draw()
    c, j = q, 0
    while not (c >= u or c > CUT or q < 1.110223024625157e-16):
        j += 1
        q = q * r / j
        c += q
    return base + j


def poisson(st, mu):
    if mu >= 85:
        u1, u2 = st.draw(), st.draw()
        v = math.floor((0.5 + mu) + math.sqrt(-2 * mu * math.log(u1)) * math.cos(6.283185307179586 * u2))
        return max(0.0, v)
    m = math.floor(mu)
    rem0 = exp_trap(m - mu)
    zero = exp_trap(-mu)
    t = exp_trap(-m)
    q, c = t, t
    for k in range(1, int(m) + 1):
        q = q * m / k
        c = c + q
    if not (mu >= 8 or mu == m):
        return poisson_inv(st, mu, zero, 0.0)
    u = st.draw()
    k = m
    if u <= c:
        while True:
            c -= q
            if u > c or k <= 0:
                break
            q = q * k / m
            k -= 1
            if k == 0:
                break
    else:
        while True:
            k += 1
            q = q * m / k
            c += q
            if c >= u or c >= CUT or q <= 1.110223024625157e-16:
                break
    if m == mu:
        return float(k)
    return poisson_inv(st, mu - m, rem0, k)


def cauchy(st):
    while True:
        x = st.draw() - 0.5
        y = st.draw() - 0.5
        if x * x + y * y <= 0.25 and y != 0:
            return x / y


def igauss(st, lam, mu):
    # The smaller root; as 4 lam mu y / (y + root)^2 where the direct forms
    # lose digits: lam / z^2 for y below 2^41 lam, the difference y - root
    # for y above 1024 lam.
    z = normal(st)
    y = mu * (z * z)
    root = math.sqrt((4 * lam + y) * y)
    if lam / mu < 1e-6:
        if y < 2.0 ** 41 * lam and math.isfinite(root) and root > 0:
            x = 4 * lam * mu * (y / (y + root)) / (y + root)
        else:
            x = lam / (z * z)
    elif y > 1024 * lam and math.isfinite(root):
        x = 4 * lam * mu * (y / (y + root)) / (y + root)
    else:
        x = mu + (mu / (2 * lam)) * (y - root)
    u = st.draw()
    return x if u <= mu / (mu + x) else mu * mu / x


def tweedie(st, p, mu, phi):
    lam = pow_trap(st, mu, 2 - p) / ((2 - p) * phi)
    n = poisson(st, lam)
    if n == 0:
        return 0.0
    g = gamma(st, n * (2 - p) / (p - 1))
    return g * phi * (p - 1) * pow_trap(st, mu, p - 1)


def table(st, probs):
    u = st.draw()
    s = 0.0
    for i, pr in enumerate(probs, 1):
        s += pr
        if s >= u:
            return float(i)
    return float(len(probs) + 1)


# (name, generator, parameters, uniforms); the generator draws only what it needs.
CASES = [
    ("normal accepted at once", "normal", (), [0.3, 0.8]),
    ("normal rejects s >= 1", "normal", (), [0.95, 0.95, 0.3, 0.8]),
    ("normal rejects s = 1 exactly", "normal", (), [1.0, 0.5, 0.1, 0.55]),
    ("normal rejects s = 0 (both 1/2)", "normal", (), [0.5, 0.5, 0.6, 0.35]),
    ("normal accepts a zero first half", "normal", (), [0.5, 0.9]),
    ("gamma 1 is -ln U", "gamma", (1.0,), [0.25]),
    ("gamma 2.5 GB", "gamma", (2.5,), [0.6, 0.7]),
    ("gamma 2.5 GB after rejections", "gamma", (2.5,), [0.999, 0.999, 0.001, 0.999, 0.4, 0.2]),
    ("gamma 2 GB", "gamma", (2.0,), [0.45, 0.35]),
    ("gamma 1000.5 GB", "gamma", (1000.5,), [0.52, 0.3]),
    ("gamma 0.3 right piece", "gamma", (0.3,), [0.9, 0.4, 0.1]),
    ("gamma 0.5 left piece", "gamma", (0.5,), [0.2, 0.5, 0.3]),
    ("gamma 0.5 rejected then right", "gamma", (0.5,), [0.2, 0.9, 0.95, 0.9, 0.6, 0.2]),
    ("gamma 1e308 set-up overflows", "gamma", (1e308,), []),
    ("beta 1 1 is U", "beta", (1.0, 1.0), [0.37]),
    ("beta 2 1 is sqrt U", "beta", (2.0, 1.0), [0.37]),
    ("beta 1 2 is 1 - sqrt U", "beta", (1.0, 2.0), [0.37]),
    ("beta 4 1", "beta", (4.0, 1.0), [0.37]),
    ("beta -1 2 draws nothing", "beta", (-1.0, 2.0), []),
    ("beta 0 0 draws nothing", "beta", (0.0, 0.0), []),
    ("beta 1 -1 draws nothing", "beta", (1.0, -1.0), []),
    ("beta A left", "beta", (0.5, 0.25), [0.1, 0.5]),
    ("beta A right", "beta", (0.5, 0.25), [0.9, 0.5]),
    ("beta A rejected then left", "beta", (0.5, 0.25), [0.999, 0.999, 0.05, 0.3]),
    ("beta B 2 3", "beta", (2.0, 3.0), [0.4, 0.6]),
    ("beta B 3 2", "beta", (3.0, 2.0), [0.4, 0.6]),
    ("beta B after rejection", "beta", (5.0, 7.0), [0.999, 0.9, 0.5, 0.5]),
    ("beta C 0.5 3 right quick", "beta", (0.5, 3.0), [0.7, 0.3]),
    ("beta C 3 0.5 right quick", "beta", (3.0, 0.5), [0.7, 0.3]),
    ("beta C 0.5 3 left final", "beta", (0.5, 3.0), [0.3, 0.2]),
    ("beta C 3 0.5 left final", "beta", (3.0, 0.5), [0.3, 0.2]),
    ("beta C 0.5 3 right final", "beta", (0.5, 3.0), [0.9, 0.5]),
    ("beta C rejected twice", "beta", (0.2, 4.0), [0.45, 0.99, 0.99, 0.99, 0.6, 0.2]),
    ("beta B set-up overflows", "beta", (1e200, 1e200), []),
    ("beta C set-up overflows", "beta", (1e-10, 1e300), []),
    ("beta A split at 0", "beta", (1e-320, 0.5), []),
    ("beta A split at 1", "beta", (0.5, 1e-320), []),
    ("binomial 1000 0.9999 inverts failures", "binomial", (1000, 0.9999), [0.3]),
    ("binomial 1000 0.9999 high u", "binomial", (1000, 0.9999), [0.999]),
    ("binomial 2000 0.5 normal", "binomial", (2000, 0.5), [0.3, 0.7]),
    ("binomial 1100 0.5 normal", "binomial", (1100, 0.5), [0.8, 0.1]),
    ("binomial normal rejects beyond n", "binomial", (2000, 0.99), [1e-300, 0.0, 0.5, 0.5]),
    ("binomial 300 0.5 inversion", "binomial", (300, 0.5), [0.6]),
    ("binomial 1e6 1e-9 inversion", "binomial", (1000000, 1e-9), [0.9999]),
    ("binomial 200 0.97", "binomial", (200, 0.97), [0.5]),
    ("binomial 10 0.3", "binomial", (10, 0.3), [0.77]),
    ("binomial 0 trials", "binomial", (0, 0.3), [0.77]),
    ("binomial u of 1 stops at n", "binomial", (10, 0.3), [1.0]),
    ("binomial u of 1 stops at n, p above 1/2", "binomial", (10, 0.7), [1.0]),
    ("binomial 50 0.5 u of 1 stops at n", "binomial", (50, 0.5), [1.0]),
    ("poisson 3.5 inversion", "poisson", (3.5,), [0.6]),
    ("poisson 4 from the mode, down", "poisson", (4.0,), [0.2]),
    ("poisson 4 from the mode, up", "poisson", (4.0,), [0.9]),
    ("poisson 20.5 mode and remainder", "poisson", (20.5,), [0.3, 0.7]),
    ("poisson 20.5 mode up and remainder", "poisson", (20.5,), [0.95, 0.2]),
    ("poisson 84.5 mode", "poisson", (84.5,), [0.5, 0.5]),
    ("poisson 85 normal", "poisson", (85.0,), [0.3, 0.7]),
    ("poisson 1e6 normal", "poisson", (1e6,), [0.6, 0.1]),
    ("poisson 1e-6 zero", "poisson", (0.000001,), [0.5]),
    ("poisson 1e-6 one", "poisson", (0.000001,), [0.9999999]),
    ("poisson 2 down to 0", "poisson", (2.0,), [0.0]),
    ("poisson 0 with u 0", "poisson", (0.0,), [0.0]),
    ("poisson 0", "poisson", (0.0,), [0.5]),
    ("cauchy accepted", "cauchy", (), [0.75, 0.9]),
    ("cauchy rejects the corner", "cauchy", (), [1.0, 1.0, 0.2, 0.3]),
    ("cauchy rejects y = 0", "cauchy", (), [0.7, 0.5, 0.75, 0.9]),
    ("igauss small ratio", "igauss", (1e-7, 1.0), [0.3, 0.8, 0.5]),
    ("igauss small ratio far from its limit", "igauss", (1e-18, 1.0), [0.3, 0.8, 0.5]),
    ("igauss far root", "igauss", (1e-5, 1.0), [0.9, 0.6, 0.0]),
    ("igauss 2 3 x", "igauss", (2.0, 3.0), [0.3, 0.8, 0.1]),
    ("igauss 2 3 mu^2 / x", "igauss", (2.0, 3.0), [0.3, 0.8, 0.99]),
    ("tweedie zero count", "tweedie", (1.5, 2.0, 1.0), [0.01]),
    ("tweedie one event", "tweedie", (1.5, 2.0, 1.0), [0.1, 0.4]),
    ("tweedie three events", "tweedie", (1.5, 2.0, 1.0), [0.6, 0.5, 0.45]),
    ("tweedie 1.2", "tweedie", (1.2, 3.0, 2.0), [0.6, 0.5, 0.45]),
    ("tweedie 1.8 envelope gamma", "tweedie", (1.8, 1.0, 1.0), [0.1, 0.2, 0.5, 0.3]),
    ("table 2", "table", ((0.2, 0.3, 0.4),), [0.3]),
    ("table beyond", "table", ((0.2, 0.3, 0.4),), [0.95]),
    ("table first", "table", ((0.2, 0.3, 0.4),), [0.2]),
    ("table empty", "table", ((),), [0.5]),
    ("uniform", "uniform", (), [0.123]),
]

GENS = {
    "normal": normal,
    "gamma": gamma,
    "beta": beta,
    "binomial": binomial,
    "poisson": poisson,
    "cauchy": cauchy,
    "igauss": igauss,
    "tweedie": tweedie,
    "table": table,
    "uniform": lambda st: st.draw(),
}


def cdouble(v):
    if v != v:
        return "MISSING_VALUE"
    if math.isinf(v):
        return "INFINITY" if v > 0 else "-INFINITY"
    return repr(v)


def main():
    out = ["// Generated by tools/oracles/variate_reference.py (an independent Python implementation"
           " fed the same uniforms); do not edit.",
           "// name, generator, parameters, uniforms, value, draws, spare valid, spare, exact"]
    for name, gen, params, uniforms in CASES:
        st = Stream(uniforms)
        v = GENS[gen](st, *params)
        if st.i != len(uniforms):
            raise SystemExit(f"{name}: drew {st.i} of {len(uniforms)} uniforms")
        if gen == "table":
            probs = ", ".join(repr(p) for p in params[0])
            args = f"{len(params[0])}, 0, 0, {{{probs}}}"
        else:
            ps = list(params) + [0] * (3 - len(params))
            args = ", ".join(repr(float(p)) for p in ps) + ", {}"
        us = ", ".join(repr(u) for u in uniforms)
        out.append(f'  {{"{name}", Gen::{gen.upper()}, {args}, {{{us}}}, {cdouble(v)}, {st.i}, '
                   f'{1 if st.spare_valid else 0}, {cdouble(st.spare)}, {0 if st.inexact else 1}}},')
    write_lines(beside(__file__, "variate_reference.inc"), out)


if __name__ == "__main__":
    main()
