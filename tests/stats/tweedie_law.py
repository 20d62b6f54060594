"""Densities of the Tweedie law for p > 2, for the reference tables of
tweedie_stats_reference.py (not needed by the tests that read the tables).

Each gives ln g(u), g the density of ln Y at u = ln y (g(u) = y f(y));
log_density chooses between the two:
- series_log_density: the alternating series of the method density (mpmath,
  the digits raised until the sum keeps 20 of them, summed until a term is
  below 1e-25 of the sum) times the deviance factor;
- kanter_log_density: Kanter's integral of the positive stable law (scipy's
  adaptive quadrature in double precision, relative tolerance 1e-12), tilted
  by the exponential of the deviance.
"""
import numpy as np


def deviance(p, mu, y):
    return 2 * (y * (y ** (1 - p) - mu ** (1 - p)) / (1 - p) + (mu ** (2 - p) - y ** (2 - p)) / (2 - p))


def series_log_density(p, mu, phi, y, digits=40):
    import mpmath
    alpha = (p - 2) / (p - 1)

    def series(digits):
        with mpmath.workdps(digits):
            f = mpmath.mpf(phi) * mpmath.mpf(y) ** (p - 2)
            a = mpmath.mpf(alpha)
            total, big, k = mpmath.mpf(0), mpmath.mpf(0), 1
            while True:
                m = mpmath.exp(mpmath.loggamma(1 + a * k) + k * (a - 1) * mpmath.log(f) + a * k * mpmath.log(p - 1)
                               - mpmath.loggamma(1 + k) - k * mpmath.log(p - 2))
                total += m * (-1) ** k * mpmath.sin(-k * mpmath.pi * a)
                big = max(big, m)
                # Terms past the largest, and small against the sum (far
                # below the largest where the sum cancels).
                if k > 10 and m < min(big, abs(total)) * mpmath.mpf(10) ** -25:
                    break
                k += 1
            return total, big, f

    while True:
        total, big, f = series(digits)
        if total > big * mpmath.mpf(10) ** (20 - digits) or digits > 300:
            break
        digits *= 2
    if not total > big * mpmath.mpf(10) ** (20 - digits):
        raise ArithmeticError(f"series lost its digits at y = {y!r}")
    with mpmath.workdps(digits):
        return float(mpmath.log(total / mpmath.pi) + 1 / (f * (1 - p) * (2 - p)) - deviance(p, mu, y) / (2 * phi))


def series_ratio(p, phi, y):
    # The terms of the series fall at least as fast as r^k, r = f^(a-1)
    # (p - 1)^a / (p - 2), f = phi y^(p-2), a = (p - 2) / (p - 1): for r below
    # 0.1 the series converges at once and hardly cancels.
    a = (p - 2) / (p - 1)
    return np.exp((a - 1) * (np.log(phi) + (p - 2) * np.log(y)) + a * np.log(p - 1) - np.log(p - 2))


def log_density(p, mu, phi, y):
    # The series where it falls fast (the far upper tail of a large power,
    # where B is so small that the quadrature of Kanter's integrand loses its
    # digits: 1e-9 at p = 100, y = 1000, ln B = -686), else Kanter's integral.
    if series_ratio(p, phi, y) < 0.1:
        return series_log_density(p, mu, phi, y)
    return kanter_log_density(p, mu, phi, y)


def kanter_log_density(p, mu, phi, y):
    # The method density y a(y, phi) is ((p - 2) B / pi) times the integral
    # over [0, pi] of exp(D(u) - B (e^D(u) - 1)), B = 1 / ((p - 1) (p - 2) phi
    # y^(p-2)), D(u) = (p - 2) S(a u) + S((1 - a) u) - (p - 1) S(u),
    # S(v) = ln(sin v / v), a = (p - 2) / (p - 1); the integrand has one peak
    # (at 0 for B >= 1, else where e^D = 1 / B).
    from scipy import integrate, optimize
    a = (p - 2) / (p - 1)

    def log_sinc(v):
        return -v * v / 6 - v ** 4 / 180 if v < 1e-4 else np.log(np.sin(v) / v)

    def D(u):
        return (p - 2) * log_sinc(a * u) + log_sinc((1 - a) * u) - (p - 1) * log_sinc(u)

    lb = -(np.log(p - 1) + np.log(p - 2) + np.log(phi) + (p - 2) * np.log(y))
    b = np.exp(lb)

    # D - b (e^D - 1); for the smallest b as D - e^(D + ln b), where e^D
    # overflows within the integrand's reach (past its peak at e^D = 1 / b).
    def exponent(d):
        return d - np.exp(d + lb) if lb < -700 else d - b * np.expm1(d)
    top, ltop = 0.0, 0.0
    if b < 1:
        top = optimize.brentq(lambda u: D(u) + lb, 1e-300, np.pi * (1 - 1e-15), xtol=1e-300, rtol=1e-15)
        ltop = exponent(D(top))
    w = 1 / np.sqrt(max(b, 1e-300) * (p - 2) / (p - 1))
    pts = {top, np.pi} | {min(top + k * w, np.pi) for k in (1, 3, 10, 30)}
    pts |= {top + (np.pi - top) * t for t in (1e-6, 1e-3, 0.03, 0.3)}
    if top > 0:
        pts |= {top * t for t in (0.5, 0.9, 0.99)}
    pts = [0.0] + sorted(pts)
    with np.errstate(over="ignore"):
        total = sum(integrate.quad(lambda u: np.exp(exponent(D(u)) - ltop), x0, x1,
                                   epsabs=0, epsrel=1e-12, limit=200)[0]
                    for x0, x1 in zip(pts[:-1], pts[1:]) if x1 > x0)
    return float(np.log(p - 2) + lb - np.log(np.pi) + ltop + np.log(total) - deviance(p, mu, y) / (2 * phi))
