// The adaptive 15-point Gauss-Kronrod rule with its embedded 7-point Gauss
// rule. A piece whose two sums disagree by more than its tolerance is halved,
// each half taking half of the tolerance, down to a given depth. Its nested
// form first extends such a piece to Patterson's 31-point rule, which keeps
// the 15 values and adds 16 (its estimate is the difference from the
// Kronrod sum), and halves it only where that too disagrees. For intervals
// short on the integrand's scale the 7-point Kronrod rule with its embedded
// 3-point Gauss rule may serve alone (gauss_kronrod7).
//
// The integrand is a node callback node(x, &value, &tolerance) -> bool: the
// value at x and the relative tolerance that value may be held to. A
// piece's tolerance is the Kronrod-weighted integral of its nodes' own
// (value times tolerance), or absTol when that is larger: a piece whose far
// end is steep and small is not held to that end's tolerance over its bulk.
// A callback that returns false ends the integration with false.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/kronrod7_nodes.h"
#include "numeric/patterson_nodes.h"
#include "numeric/power.h"

// The nodes x_i > 0 of the Kronrod rule on [-1, 1] (the Gauss nodes at odd
// i) and the centre, with their weights.
inline constexpr double KRONROD_NODES[7] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851, 0.864864423359769072789712788640926,
    0.741531185599394439863864773280788, 0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245};
inline constexpr double KRONROD_WEIGHTS[7] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204, 0.104790010322250183839876322541518,
    0.140653259715525918745189590510238, 0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649};
inline constexpr double KRONROD_CENTRE_WEIGHT = 0.209482141084727828012999174891714;
inline constexpr double GAUSS7_WEIGHTS[3] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                                             0.381830050505118944950369775488975};
inline constexpr double GAUSS7_CENTRE_WEIGHT = 0.417959183673469387755102040816327;

// The error estimate of a Kronrod sum k against its Gauss sum g (the
// Gauss-Kronrod estimate 200 |k - g|^1.5, in units of the piece's own scale s).
inline double kronrod_error(double k, double g, double s) {
  const double e = std::fabs(k - g);
  if (!(s > 0.0)) return e;
  return std::min(e, s * 200.0 * pow_trap(e / s, 1.5));
}

// The widths of the first and the last piece that settled (those at the
// two ends of the interval), for a caller that goes on past an end with
// pieces of the width the integrand allowed there; left is 0 until a piece
// has settled.
struct GaussKronrodEnds {
  double left = 0.0, right = 0.0;
};

// One piece's 15 nodes: the Kronrod and Gauss sums, the piece's tolerance,
// the largest value, and the values and tolerances at the 14 nodes off the
// centre (pair i at centre -+ half KRONROD_NODES[i]) for a rule that reuses them.
struct GaussKronrodPiece {
  double centre, half;
  double fc, tc;
  double f1[7], t1[7], f2[7], t2[7];
  double kronrod, gauss, tolerance, scale;
};

// Evaluates the piece over [a, b]; false when a node fails or the Kronrod
// sum is not finite.
template <class Node>
bool gauss_kronrod_piece(const Node& node, double a, double b, GaussKronrodPiece* g) {
  g->centre = 0.5 * (a + b);
  g->half = 0.5 * (b - a);
  if (!node(g->centre, &g->fc, &g->tc)) return false;
  double kronrod = KRONROD_CENTRE_WEIGHT * g->fc, gauss = GAUSS7_CENTRE_WEIGHT * g->fc, scale = g->fc;
  double tolerance = KRONROD_CENTRE_WEIGHT * g->fc * g->tc;
  for (int32_t i = 0; i < 7; ++i) {
    const double dx = g->half * KRONROD_NODES[i];
    double &f1 = g->f1[i], &t1 = g->t1[i], &f2 = g->f2[i], &t2 = g->t2[i];
    if (!node(g->centre - dx, &f1, &t1) || !node(g->centre + dx, &f2, &t2)) return false;
    kronrod += KRONROD_WEIGHTS[i] * (f1 + f2);
    if (i % 2 == 1) gauss += GAUSS7_WEIGHTS[i / 2] * (f1 + f2);
    tolerance += KRONROD_WEIGHTS[i] * (f1 * t1 + f2 * t2);
    scale = std::max({scale, f1, f2});
  }
  g->kronrod = kronrod * g->half;
  g->gauss = gauss * g->half;
  g->tolerance = tolerance * g->half;
  g->scale = scale;
  return g->kronrod < INFINITY;
}

// Whether the piece's Kronrod and Gauss sums agree within absTol or the
// piece's own tolerance.
inline bool gauss_kronrod_settled(const GaussKronrodPiece& g, double absTol) {
  return kronrod_error(g.kronrod, g.gauss, 2.0 * g.half * g.scale) <= std::max(absTol, g.tolerance);
}

// The integral over [a, b]; *splits counts the halvings made. False when a
// node fails, the sum is not finite, or a piece does not settle within depth.
template <class Node>
bool gauss_kronrod_adaptive(const Node& node, double a, double b, double absTol, int32_t depth, int32_t* splits,
                            double* out) {
  GaussKronrodPiece g;
  if (!gauss_kronrod_piece(node, a, b, &g)) return false;
  if (gauss_kronrod_settled(g, absTol)) {
    *out = g.kronrod;
    return true;
  }
  if (depth == 0) return false;
  const double share = 0.5 * std::max(absTol, g.tolerance);
  double left, right;
  ++*splits;
  if (!gauss_kronrod_adaptive(node, a, g.centre, share, depth - 1, splits, &left) ||
      !gauss_kronrod_adaptive(node, g.centre, b, share, depth - 1, splits, &right))
    return false;
  *out = left + right;
  return true;
}

// A piece whose Kronrod estimate exceeds its tolerance by more than this
// factor is halved at once, without the extension: that estimate is about
// the Gauss sum's error to the power 1.5, the extension's the Kronrod sum's,
// and the Kronrod sum is seldom so much nearer than the Gauss sum (on
// e^(-x/w) over [0, 1] the extension settles up to an estimate of about
// 4e9 times the tolerance, none beyond 2e10).
inline constexpr double PATTERSON_FUTILE = 1e9;

// The adaptive rule of gauss_kronrod_adaptive in its nested form: a piece
// whose Kronrod and Gauss sums disagree is extended to Patterson's 31-point
// rule on the same nodes and 16 more, and taken when the two agree (the
// estimate is kronrod_error of the Patterson sum against the Kronrod sum);
// only a piece where they disagree, or whose Kronrod estimate is beyond
// PATTERSON_FUTILE times its tolerance, is halved. ends (when given) gets
// the widths of the end pieces.
template <class Node>
bool gauss_kronrod_patterson_adaptive(const Node& node, double a, double b, double absTol, int32_t depth,
                                      int32_t* splits, double* out, GaussKronrodEnds* ends = nullptr) {
  const auto settled = [&](double value) {
    *out = value;
    if (ends != nullptr) {
      if (ends->left == 0.0) ends->left = b - a;
      ends->right = b - a;
    }
    return true;
  };
  GaussKronrodPiece g;
  if (!gauss_kronrod_piece(node, a, b, &g)) return false;
  if (gauss_kronrod_settled(g, absTol)) return settled(g.kronrod);
  const auto halve = [&](double tolerance) {
    if (depth == 0) return false;
    const double share = 0.5 * std::max(absTol, tolerance);
    double left, right;
    ++*splits;
    if (!gauss_kronrod_patterson_adaptive(node, a, g.centre, share, depth - 1, splits, &left, ends) ||
        !gauss_kronrod_patterson_adaptive(node, g.centre, b, share, depth - 1, splits, &right, ends))
      return false;
    *out = left + right;
    return true;
  };
  if (kronrod_error(g.kronrod, g.gauss, 2.0 * g.half * g.scale) > PATTERSON_FUTILE * std::max(absTol, g.tolerance))
    return halve(g.tolerance);
  double patterson = PATTERSON_CENTRE_WEIGHT * g.fc, pattersonTolerance = PATTERSON_CENTRE_WEIGHT * g.fc * g.tc;
  for (int32_t i = 0; i < 7; ++i) {
    patterson += PATTERSON_KRONROD_WEIGHTS[i] * (g.f1[i] + g.f2[i]);
    pattersonTolerance += PATTERSON_KRONROD_WEIGHTS[i] * (g.f1[i] * g.t1[i] + g.f2[i] * g.t2[i]);
  }
  double scale = g.scale;
  for (int32_t i = 0; i < 8; ++i) {
    const double dx = g.half * PATTERSON_NODES[i];
    double f1, t1, f2, t2;
    if (!node(g.centre - dx, &f1, &t1) || !node(g.centre + dx, &f2, &t2)) return false;
    patterson += PATTERSON_WEIGHTS[i] * (f1 + f2);
    pattersonTolerance += PATTERSON_WEIGHTS[i] * (f1 * t1 + f2 * t2);
    scale = std::max({scale, f1, f2});
  }
  patterson *= g.half;
  pattersonTolerance *= g.half;
  if (!(patterson < INFINITY)) return false;
  if (kronrod_error(patterson, g.kronrod, 2.0 * g.half * scale) <= std::max(absTol, pattersonTolerance))
    return settled(patterson);
  return halve(pattersonTolerance);
}

// The 7-point Kronrod rule with its embedded 3-point Gauss rule over [a, b],
// for an interval short on the integrand's scale: true with the Kronrod sum
// in *out where the two agree within the tolerance (as for the 15-point
// rule: absTol, or the nodes' own); false where they do not, or a node
// fails (then *nodeFailed is set).
template <class Node>
bool gauss_kronrod7(const Node& node, double a, double b, double absTol, double* out, bool* nodeFailed) {
  const double centre = 0.5 * (a + b), half = 0.5 * (b - a);
  *nodeFailed = false;
  double fc, tc;
  if (!node(centre, &fc, &tc)) {
    *nodeFailed = true;
    return false;
  }
  double kronrod = KRONROD7_CENTRE_WEIGHT * fc, gauss = GAUSS3_CENTRE_WEIGHT * fc, scale = fc;
  double tolerance = KRONROD7_CENTRE_WEIGHT * fc * tc;
  for (int32_t i = 0; i < 3; ++i) {
    const double dx = half * KRONROD7_NODES[i];
    double f1, t1, f2, t2;
    if (!node(centre - dx, &f1, &t1) || !node(centre + dx, &f2, &t2)) {
      *nodeFailed = true;
      return false;
    }
    kronrod += KRONROD7_WEIGHTS[i] * (f1 + f2);
    if (i == 1) gauss += GAUSS3_WEIGHT * (f1 + f2);
    tolerance += KRONROD7_WEIGHTS[i] * (f1 * t1 + f2 * t2);
    scale = std::max({scale, f1, f2});
  }
  kronrod *= half;
  gauss *= half;
  tolerance *= half;
  if (!(kronrod < INFINITY)) return false;
  if (!(kronrod_error(kronrod, gauss, 2.0 * half * scale) <= std::max(absTol, tolerance))) return false;
  *out = kronrod;
  return true;
}
