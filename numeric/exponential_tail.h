// The far end of a tail integral, the integral over s in [0, S] of f(s) where
// ln f falls about like -C (e^(r s) - 1), as in the log-scale tails of laws
// with exponential or stretched-exponential ends: in v = e^(r s) - 1 the log
// of f is about linear, -a v with a = C, and in w = 1 - e^(-b v) (b < a)
// the integrand, f ds/dw = f / (r (1 + v) b (1 - w)), is about
// (1 - w)^(a / b - 1) / (r b) over the finite interval [0, 1 - e^(-b V)):
// a low polynomial for b a fair fraction of a, which a 15-point rule
// settles where the integrand in s would need pieces of their own for each
// few of its tens of e-folds.
#pragma once
#include "numeric/log_gamma.h"

struct ExponentialTailMap {
  double r;  // the rate of the exponent in s (> 0)
  double b;  // the rate in v of the second map (> 0)
};

// The w of s (s >= 0): 1 - e^(-b (e^(r s) - 1)).
inline double exponential_tail_w(const ExponentialTailMap& m, double s) {
  return -exp_minus_one(-m.b * exp_minus_one(m.r * s));
}

// A node callback in w (as the Gauss-Kronrod rules take) from one in s:
// node(s, &value, &tolerance) is called at s(w), and its value times ds/dw
// returned, its tolerance as given.
template <class Node>
auto exponential_tail_node(const ExponentialTailMap& m, const Node& node) {
  return [m, &node](double w, double* value, double* tolerance) {
    const double v = -log_one_plus(-w) / m.b;
    const double s = log_one_plus(v) / m.r;
    double f;
    if (!node(s, &f, tolerance)) return false;
    *value = f / (m.r * (1.0 + v) * m.b * (1.0 - w));
    return true;
  };
}
