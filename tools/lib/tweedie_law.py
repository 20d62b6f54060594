"""The Tweedie law in mpmath, shared by the Tweedie oracles of tools/oracles.

The unit deviance in closed form, and the method density ln(y a(y, phi)) (the
log density at y of the law whose mean is y) three ways: for 1 < p < 2 the
Poisson sum of gamma densities, for p > 2 the alternating series and Kanter's
integral of the positive stable law. log_density puts a method density and
the deviance together into the log density of the law of mean mu.

Nothing here sets mpmath's precision: every caller works at its own.
"""
import mpmath
from mpmath import mpf


def deviance(p, y, mu):
    if p == 1:
        return 2 * (y * mpmath.log(y / mu) - (y - mu))
    if p == 2:
        return 2 * (mpmath.log(mu / y) + y / mu - 1)
    return 2 * (y * (y ** (1 - p) - mu ** (1 - p)) / (1 - p) + (mu ** (2 - p) - y ** (2 - p)) / (2 - p))


def log_method_density_low(p, phi, y):
    """ln(y f(y)) for mean y, 1 < p < 2: Poisson number of gamma summands."""
    mu = y
    lam = mu ** (2 - p) / (phi * (2 - p))
    shape = (2 - p) / (p - 1)
    scale = phi * (p - 1) * mu ** (p - 1)
    total = mpf(0)
    n_hi = int(lam + 60 * mpmath.sqrt(lam) + 200)
    for n in range(1, n_hi):
        k = n * shape
        total += mpmath.exp(-lam + n * mpmath.log(lam) - mpmath.loggamma(n + 1) + (k - 1) * mpmath.log(y)
                            - y / scale - mpmath.loggamma(k) - k * mpmath.log(scale))
    return mpmath.log(y * total)


def log_method_density_high(p, phi, y):
    """ln(y a(y, phi)) for p > 2 times the deviance factor at mu = y, by the alternating series."""
    alpha = (p - 2) / (p - 1)
    phi_prime = phi / y ** (2 - p)
    total = mpf(0)
    big = mpf(0)
    k = 1
    while True:
        m = mpmath.exp(mpmath.loggamma(1 + alpha * k) + k * (alpha - 1) * mpmath.log(phi_prime)
                       + alpha * k * mpmath.log(p - 1) - mpmath.loggamma(1 + k) - k * mpmath.log(p - 2))
        total += m * (-1) ** k * mpmath.sin(-k * mpmath.pi * alpha)
        big = max(big, m)
        if k > 20 and m < big * mpf(10) ** -45:
            break
        k += 1
    return mpmath.log(total / mpmath.pi) + 1 / (phi_prime * (1 - p) * (2 - p))


def log_sinc(v):
    return mpmath.log(mpmath.sin(v) / v)


def log_method_density_kanter(p, f):
    """ln(y a) for p > 2 at phiPrime f by Kanter's integral over [0, pi]."""
    a = (p - 2) / (p - 1)
    b = 1 / ((p - 1) * (p - 2) * f)

    def delta(u):
        return (p - 2) * log_sinc(a * u) + log_sinc((1 - a) * u) - (p - 1) * log_sinc(u)

    def g(u):
        e = delta(u)
        return mpmath.exp(e - b * mpmath.expm1(e))

    if b < 1:
        top = mpmath.findroot(lambda u: delta(u) + mpmath.log(b), (mpf('1e-30'), mpmath.pi - mpf('1e-30')),
                              solver='bisect', verify=False)
    else:
        top = mpf(0)
    width = 1 / mpmath.sqrt(b * (p - 2) / (p - 1))
    pts = {mpf(0), top, mpmath.pi}
    for k in (1, 3, 10, 30):
        pts.add(min(top + k * width, mpmath.pi))
    for t in ('1e-6', '1e-3', '0.03', '0.3'):
        pts.add(top + (mpmath.pi - top) * mpf(t))
    if top > 0:
        for t in ('0.5', '0.9', '0.99'):
            pts.add(top * mpf(t))
    return mpmath.log((p - 2) * b / mpmath.pi * mpmath.quad(g, sorted(pts)))


def log_density(method, p, mu, phi, y):
    """ln f(y) of the law with mean mu and dispersion phi, from method(p, phiPrime),
    the method density at phiPrime = phi y^(p - 2)."""
    f = phi * y ** (p - 2)
    return method(p, f) - mpmath.log(y) - deviance(p, y, mu) / (2 * phi)
