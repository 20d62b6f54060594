// Normal mixture distribution functions. The quantile brackets the target
// between component means and refines it by Newton steps on the log tails, or
// between two means by Newton's method on a cubic Hermite interpolant of ln F,
// with a regula falsi fallback; every loop has a fixed bound.
#include "numeric/normal_mixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/normal.h"
#include "numeric/power.h"

namespace {

constexpr double SD_FLOOR = 1.053671212772351e-8;
constexpr double TOL = 1e-5;
constexpr int MAIN_STEPS = 40;
constexpr int FALLBACK_STEPS = 40;
constexpr int HERMITE_STEPS = 30;

int input_code(int64_t code) { return static_cast<int>(std::min<int64_t>(code, INT32_MAX)); }

// A point of the search: abscissa, value and slope in the current mode.
struct Point {
  double x, v, g;
};

// Evaluates the mixture at x and reads value and slope as searchMode says:
// 1 ln F and ln f, 2 ln F and f/F, 3 ln S and ln f.
int evaluate(NormalMixtureDist* m, double x, Point* pt) {
  m->x = x;
  if (normal_mixture_eval(m) != 0) return 1;
  switch (m->searchMode) {
    case MIX_SEARCH_LOWER_TAIL:
      *pt = {x, m->logCdf, m->logPdf};
      return 0;
    case MIX_SEARCH_CENTRAL:
      *pt = {x, m->logCdf, exp_trap(m->logPdf - m->logCdf)};
      return 0;
    case MIX_SEARCH_UPPER_TAIL:
      *pt = {x, m->logSdf, m->logPdf};
      return 0;
    default:
      return 1000;
  }
}

// The component's own quantile at the record's tail probability.
double component_quantile(const NormalMixtureDist* m, int i) {
  return m->operation == MIX_LOWER_QUANTILE ? m->means[i] + m->sds[i] * normal_quantile(m->p)
                                            : m->means[i] - m->sds[i] * normal_quantile(m->q);
}

// Cubic Hermite interpolant of ln F on [a.x, b.x] as c0 + c1 t + c2 t^2 + c3 t^3, t = (x - a.x) / L.
struct Cubic {
  double x0, length, c0, c1, c2, c3;
  double value(double x) const {
    const double t = (x - x0) / length;
    return c0 + t * (c1 + t * (c2 + t * c3));
  }
  double slope(double x) const {
    const double t = (x - x0) / length;
    return (c1 + t * (2 * c2 + t * 3 * c3)) / length;
  }
};

Cubic hermite(const Point& a, const Point& b) {
  const double l = b.x - a.x;
  return {a.x, l, a.v, l * a.g, -3 * a.v - 2 * l * a.g + 3 * b.v - l * b.g, 2 * a.v + l * a.g - 2 * b.v + l * b.g};
}

// Newton's method on H(x) = target within [a.x, b.x]; false when the iterate
// leaves the bracket from both ends.
bool solve_hermite(const Point& a, const Point& b, double target, double* result) {
  const Cubic h = hermite(a, b);
  bool fromUpper = false;
  // Two stationary points: start at the upper end when H at the smaller one is at or below the target.
  const double qa = 3 * h.c3, qb = 2 * h.c2, qc = h.c1;
  const double disc = qb * qb - 4 * qa * qc;
  if (qa != 0 && disc > 0) {
    const double r = std::sqrt(disc);
    const double t = std::min((-qb - r) / (2 * qa), (-qb + r) / (2 * qa));
    fromUpper = h.value(a.x + t * h.length) <= target;
  }
  for (int attempt = 0; attempt < 2; ++attempt, fromUpper = !fromUpper) {
    double x = fromUpper ? b.x : a.x;
    bool inside = true;
    for (int step = 0; step < HERMITE_STEPS; ++step) {
      const double dx = (h.value(x) - target) / h.slope(x);
      const double next = x - dx;
      if (!(next >= a.x && next <= b.x)) {
        inside = false;
        break;
      }
      x = next;
      if (std::fabs(dx) < 1e-7 * std::max(std::fabs(x), 0.001)) break;
    }
    if (inside) {
      *result = std::clamp(x, a.x, b.x);
      return true;
    }
  }
  return false;
}

bool same_side(double d1, double d2) { return (d1 >= 0) == (d2 >= 0); }

}  // namespace

int normal_mixture_eval(NormalMixtureDist* m) {
  m->logCdf = m->logSdf = m->logPdf = MIX_LOG_ZERO;
  for (int32_t i = 0; i < m->count; ++i) {
    const double w = m->weights[i];
    if (!(w > 0)) continue;
    const double s = std::max(m->sds[i], SD_FLOOR);
    const double z = (m->x - m->means[i]) / s;
    double lower, upper, density;
    if (normal_log_tails(z, &lower, &upper, &density) != 0) {
      m->logCdf = m->logSdf = m->logPdf = MISSING_VALUE;
      return 1;
    }
    const double lw = ln(w);
    m->logCdf = std::min(log_add_exp(m->logCdf, lower + lw), 0.0);
    m->logSdf = std::min(log_add_exp(m->logSdf, upper + lw), 0.0);
    m->logPdf = log_add_exp(m->logPdf, lw + density - ln(s));
  }
  return 0;
}

int normal_mixture_quantile(NormalMixtureDist* m) {
  double lowerTarget, upperTarget;
  if (m->operation == MIX_LOWER_QUANTILE) {
    lowerTarget = ln(m->p);
    upperTarget = log_one_plus(-m->p);
  } else if (m->operation == MIX_UPPER_QUANTILE) {
    lowerTarget = log_one_plus(-m->q);
    upperTarget = ln(m->q);
  } else {
    return 1;
  }
  const int32_t n = m->count;
  if (n < 1) return 1;

  // Scan the means in ascending order for the first whose ln F exceeds the lower target.
  m->searchMode = MIX_SEARCH_LOWER_TAIL;
  Point a{}, b{}, at{};
  int32_t found = -1;
  double previousCdf = 0, previousPdf = 0;
  int status;
  for (int32_t i = 0; i < n; ++i) {
    previousCdf = m->logCdf;
    previousPdf = m->logPdf;
    if ((status = evaluate(m, m->means[i], &at)) != 0) return status;
    if (at.v > lowerTarget) {
      found = i;
      break;
    }
  }
  if (found == 0) {
    m->target = lowerTarget;
    b = at;
    if ((status = evaluate(m, component_quantile(m, 0), &a)) != 0) return status;
  } else if (found > 0) {
    m->searchMode = MIX_SEARCH_CENTRAL;
    m->target = lowerTarget;
    a = {m->means[found - 1], previousCdf, exp_trap(previousPdf - previousCdf)};
    b = {at.x, at.v, exp_trap(at.g - at.v)};
    Point probe{};
    const double first = m->means[found - 1] + 5 * m->sds[found - 1];
    if (first < b.x) {
      if ((status = evaluate(m, first, &probe)) != 0) return status;
      (probe.v <= m->target ? a : b) = probe;
    }
    const double second = b.x - 5 * m->sds[found];
    if (a.x < second) {
      if ((status = evaluate(m, second, &probe)) != 0) return status;
      (probe.v <= m->target ? a : b) = probe;
    }
  } else {
    m->searchMode = MIX_SEARCH_UPPER_TAIL;
    m->target = upperTarget;
    a = {at.x, m->logSdf, m->logPdf};
    if ((status = evaluate(m, component_quantile(m, n - 1), &b)) != 0) return status;
  }
  const double target = m->target;

  // Main phase: Newton on the log tail from the near end, or on the Hermite interpolant.
  double previousX = DBL_MAX_VALUE;
  Point last = m->searchMode == MIX_SEARCH_UPPER_TAIL ? b : a;
  for (int step = 0; step < MAIN_STEPS; ++step) {
    double x;
    if (m->searchMode == MIX_SEARCH_LOWER_TAIL) {
      x = std::min(a.x + exp_trap(a.v - a.g) * (target - a.v), b.x);
    } else if (m->searchMode == MIX_SEARCH_UPPER_TAIL) {
      x = std::max(b.x - exp_trap(b.v - b.g) * (target - b.v), a.x);
    } else if (!solve_hermite(a, b, target, &x)) {
      break;  // on to the fallback from the last point evaluated
    }
    if ((status = evaluate(m, x, &last)) != 0) return status;
    if (std::fabs(last.v - target) < TOL && std::fabs(x - previousX) < TOL) {
      m->x = x;
      return 0;
    }
    if (m->searchMode == MIX_SEARCH_LOWER_TAIL) {
      a = last;
    } else if (m->searchMode == MIX_SEARCH_UPPER_TAIL) {
      b = last;
    } else {
      (same_side(target - a.v, target - last.v) ? a : b) = last;
    }
    previousX = x;
  }
  m->x = last.x;

  // Fallback: regula falsi on the bracket.
  if (std::fabs(last.v - target) < TOL) return 0;
  // ln S falls as x grows: in the upper-tail mode a point at or above the target lies below the quantile.
  const bool decreasing = m->searchMode == MIX_SEARCH_UPPER_TAIL;
  int steps = 0;
  while (steps < FALLBACK_STEPS && std::fabs(a.x - b.x) >= TOL) {
    ++steps;
    const double xf = std::fabs(b.v - a.v) <= SD_FLOOR ? (a.x + b.x) / 2
                                                        : a.x + (b.x - a.x) * (target - a.v) / (b.v - a.v);
    if ((status = evaluate(m, xf, &last)) != 0) return status;
    ((last.v >= target) != decreasing ? b : a) = last;
    if (std::fabs(last.v - target) < TOL) break;
  }
  return std::fabs(last.v - target) < TOL && steps < FALLBACK_STEPS ? 0 : 1;
}

int normal_mixture_prepare(NormalMixtureDist* m) {
  if ((m->prepared & 1) == 0) {
    const int32_t n = m->count;
    double wmax = -1.0;
    for (int32_t i = 0; i < n; ++i) {
      if (m->weights[i] < 0) return input_code(int64_t{n} + i);
      wmax = std::max(wmax, m->weights[i]);
    }
    const bool skip = !(wmax > 0) && n == 0;
    if (!(wmax > 0) && !skip) return input_code(int64_t{10} * n);
    if (!skip) {
      // Divide by the largest weight only where the sum could overflow.
      const double divisor = wmax >= DBL_MAX_VALUE / n ? wmax : 1.0;
      double sum = 0;
      for (int32_t i = 0; i < n; ++i) {
        if (m->sds[i] < 0) return input_code(int64_t{2} * n + i);
        m->weights[i] /= divisor;
        sum += m->weights[i];
      }
      if (!(sum > 0)) return input_code(int64_t{10} * n);
      for (int32_t i = 0; i < n; ++i) m->weights[i] /= sum;
      if ((m->operation & (MIX_LOWER_QUANTILE | MIX_UPPER_QUANTILE)) != 0 && n > 1) {
        // Shell sort by mean, moving the three arrays together; equal means are swapped.
        for (int32_t gap = n / 2; gap > 0; gap /= 2) {
          for (int32_t i = gap; i < n; ++i) {
            for (int32_t j = i - gap; j >= 0 && !(m->means[j + gap] > m->means[j]); j -= gap) {
              std::swap(m->means[j], m->means[j + gap]);
              std::swap(m->weights[j], m->weights[j + gap]);
              std::swap(m->sds[j], m->sds[j + gap]);
            }
          }
        }
      }
      m->prepared |= 1;
    }
  }
  return (m->operation & (MIX_LOWER_QUANTILE | MIX_UPPER_QUANTILE)) != 0 ? normal_mixture_quantile(m)
                                                                         : normal_mixture_eval(m);
}
