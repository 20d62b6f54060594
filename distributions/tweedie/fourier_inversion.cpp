#include "distributions/tweedie/fourier_inversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/power.h"
#include "numeric/sidi_w.h"

namespace {

constexpr double SMALL = 1.053671212772351e-8;  // 2^-26.5: slope, width and origin floors
constexpr int NEWTON_STEPS = 10;
constexpr int WIDENINGS = 50;
constexpr int HALVINGS = 30;
constexpr int MAX_ESTIMATES = SidiW::CAPACITY;
constexpr int PIECES = 10;  // Gauss-Legendre pieces per zero-to-zero interval
constexpr double NEGLIGIBLE_INTERVAL = 1e-15;

// Evaluates z = (1 - p) t phiPrime, theta = atan z, rho = 1 / sqrt(1 + z^2)
// and rho^alpha at t into the scratch fields; returns b = 1 / ((2 - p) phiPrime).
double fourier_polar(TweediePoint* d, double t) {
  const double p = d->power;
  const double z = (1.0 - p) * t * d->phiPrime;
  d->fourierAngle = arctan(z);
  d->fourierRho = 1.0 / std::sqrt(1.0 + z * z);
  d->fourierRhoPower = pow_trap(d->fourierRho, d->alpha);
  return 1.0 / ((2.0 - p) * d->phiPrime);
}

// The phase K(t) = b sin(alpha theta) / rho^alpha - t of the integrand's cosine.
double fourier_phase(TweediePoint* d, double t) {
  const double b = fourier_polar(d, t);
  return b * sine(d->alpha * d->fourierAngle) / d->fourierRhoPower - t;
}

// K'(t) = cos(theta / (1 - p)) / rho^(1 / (1 - p)) - 1 at the angle o = atan z and rho of z.
double phase_slope(double p, double angle, double rho) {
  const double c = 1.0 / (1.0 - p);
  return cosine(angle * c) / pow_trap(rho, c) - 1.0;
}

// Integral of k over [a, b] as ten consecutive 100-point Gauss-Legendre pieces.
double interval_integral(TweediePoint* d, double a, double b) {
  double out = 0.0, value = 0.0;
  GaussQuadrature q{};
  q.rule = QUAD_LEGENDRE;
  q.points = 100;
  q.integrand = tweedie_fourier_quad_cb;
  q.outputCount = 1;
  q.outputs = &out;
  q.values = &value;
  q.user = d;
  tweedie_spend(d, PIECES * q.points);
  const double width = (b - a) / PIECES;
  double sum = 0.0;
  for (int i = 0; i < PIECES; ++i) {
    q.lower = a + i * width;
    q.upper = a + (i + 1) * width;
    if (gauss_quadrature(&q) != 0) return NAN;  // unreachable: the rule and slots are fixed
    sum += out;
  }
  return sum;
}

// The next zero of the integrand after x; records the width of the interval.
double next_zero(TweediePoint* d, double x) {
  const double z = d->power > 2.0 ? tweedie_next_zero_high(d, x)
                                  : tweedie_next_zero_low(d, x, tweedie_fourier_integrand_cb);
  d->zeroSpacing = z - x;
  return z;
}

}  // namespace

double tweedie_fourier_integrand_cb(double t, TweediePoint* d) {
  const double b = fourier_polar(d, t);
  const double angle = d->alpha * d->fourierAngle, rhoPower = d->fourierRhoPower;
  double k = exp_trap(b * (cosine(angle) / rhoPower - 1.0)) * cosine(b * sine(angle) / rhoPower - t);
  if (d->power < 2.0) k -= cosine(t) * d->zeroProb;
  return k;
}

int tweedie_fourier_quad_cb(GaussQuadrature* q) {
  q->values[0] = tweedie_fourier_integrand_cb(q->x, static_cast<TweediePoint*>(q->user));
  return 0;
}

double tweedie_next_zero_high(TweediePoint* d, double x) {
  const double p = d->power;
  double target;
  if (x == 0.0) {
    // The first zero lies where the phase reaches -pi/2. When the phase is
    // still flat at pi/2 (small phiPrime) it falls like -p phiPrime^2 t^3 / 6,
    // which gives the first guess.
    target = -PI / 2.0;
    const double o = (1.0 - p) * (PI / 2.0) * d->phiPrime;
    const bool flat = std::fabs(phase_slope(p, arctan(o), 1.0 / std::sqrt(1.0 + o * o))) < SMALL;
    x = flat ? std::cbrt(2.0 * PI / (p * d->phiPrime * d->phiPrime)) : PI / 2.0;
  } else {
    target = fourier_phase(d, x) - PI;
  }
  for (int i = 0; i < NEWTON_STEPS; ++i) {
    const double r = target - fourier_phase(d, x);
    const double w = phase_slope(p, d->fourierAngle, d->fourierRho);
    x += std::fabs(w) < SMALL ? 1.0 : r / w;
    if (std::fabs(r) <= 1e-12) break;
  }
  return x;
}

double tweedie_next_zero_low(TweediePoint* d, double x, TweedieIntegrandFn integrand) {
  const double a = d->zeroSpacing;
  double left, right, step;
  if (a != 0.0) {
    right = x + a;
    left = x + 0.1 * a;
    step = 0.2 * a;
  } else {
    right = x + std::min(1.0, 1.0 / d->phiPrime);
    left = x;
    step = right;
  }
  double kLeft = integrand(left, d), kRight = integrand(right, d);
  for (int i = 0; i < WIDENINGS && kLeft * kRight > 0.0; ++i) {
    right += step;
    step *= 1.1;
    kRight = integrand(right, d);
  }
  double mid = (left + right) / 2.0;
  double kMid = integrand(mid, d);
  double smallest = std::min({std::fabs(kLeft), std::fabs(kMid), std::fabs(kRight)});
  for (int i = 0; i < HALVINGS && (right - left) / 2.0 > SMALL && smallest > 1e-10; ++i) {
    if (kLeft * kMid < 0.0) {
      right = mid;
      kRight = kMid;
    } else {
      left = mid;
      kLeft = kMid;
    }
    mid = (left + right) / 2.0;
    kMid = integrand(mid, d);
    smallest = std::min(smallest, std::fabs(kMid));
  }
  return mid;
}

int tweedie_fourier_density(TweediePoint* d) {
  const double tol = d->accuracy > 0.0 ? d->accuracy : TWEEDIE_FOURIER_ACCURACY;
  // For p < 2 the first three intervals are summed plainly; the acceleration
  // starts at the third zero, which becomes its origin.
  double head = 0.0, origin = 0.0;
  if (d->power < 2.0) {
    for (int i = 0; i < 3; ++i) {
      const double from = origin;
      origin = next_zero(d, from);
      head += interval_integral(d, from, origin);
    }
  }
  // Sidi's W-transformation of the intervals from the origin on.
  SidiW w = sidi_w_start(origin);
  double estimate[MAX_ESTIMATES];
  double result = 0.0, from = origin;
  for (int i = 0; i < MAX_ESTIMATES; ++i) {
    const double to = next_zero(d, from);
    const double u = interval_integral(d, from, to);
    from = to;
    if (std::fabs(u) < NEGLIGIBLE_INTERVAL) break;
    if (!sidi_w_add(&w, to, u, &estimate[i])) break;
    result = estimate[i];
    if (i >= 2 &&
        (std::fabs(result - estimate[i - 2]) + std::fabs(result - estimate[i - 1])) / std::fabs(result) < tol)
      break;
  }
  d->methodDensity = (head + result) / PI;
  d->methodLogDensity = ln(d->methodDensity);
  return 0;
}

