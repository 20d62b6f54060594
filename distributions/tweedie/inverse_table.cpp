#include "distributions/tweedie/inverse_table.h"

#include <algorithm>
#include <cmath>

#include "distributions/tweedie/record.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/quantile_refinement.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "numeric/quadrature.h"

namespace {

constexpr int32_t N = TWEEDIE_TABLE_ORDER;
// The draws' tolerance: |F(x) - u| <= PROB_TOL min(u, 1 - u, PROB_TOL_CAP).
constexpr double PROB_TOL = TWEEDIE_PROB_TOL;
constexpr double PROB_TOL_CAP = TWEEDIE_PROB_TOL_CAP;
// An interval is accepted when its test points are within this fraction of
// the tolerance, and its integral agrees with the whole-interval rule within
// QUADRATURE_SHARE of it.
constexpr double ACCEPT_SHARE = 0.2;
constexpr double QUADRATURE_SHARE = 0.02;
// The two sums of the distribution function must meet at the centre, and
// agree with the evaluator there, within this fraction of the tolerance
// (each sum's error grows toward the centre, where the tables meet; with
// the interpolation's share the draws stay within the tolerance).
constexpr double CONSISTENCY_SHARE = 0.5;
// Gauss-Legendre points between neighbouring nodes and over a whole interval.
constexpr int32_t PIECE_POINTS = 3;
constexpr int32_t WHOLE_POINTS = 10;
// The power of the width the error of the pieces' three-point rules goes as.
constexpr double QUADRATURE_ORDER = 7;
// Besides the midpoints of the two end pieces, this many inner midpoints
// (those whose estimated error is nearest its allowance) are checked against
// the density's integral; at the others the estimate must hold.
constexpr int32_t CHECKED_INNER = 2;
// The evaluator's work units (integrand points, series terms, quadrature
// nodes) all evaluations of a set-up may spend together: about 0.1-0.3 s on
// this machine; the goals' laws take 40,000 to 710,000. Evaluations past it
// fail, which ends a walk (the range covered so far serves) or the set-up.
constexpr int64_t UNIT_BUDGET = 1500000;
// Density evaluations the set-up may spend, half of them on the walk down.
constexpr int64_t WORK_BUDGET = 12000;
// The walk from the centre stops once its tail is below this.
constexpr double TAIL_TARGET = 1e-7;
// Each interval is tried at most this many times, halving or shrinking its
// width; widths grow by at most GROW_MAX from one interval to the next.
constexpr int32_t TRIES = 40;
constexpr double GROW_MAX = 2.0;
constexpr double SHRINK_MIN = 0.25;
// After an accepted interval the next width is chosen for this fraction of
// its margin, times the factor by which the tail fell across it: the
// tolerance, relative to the tail, falls from one interval to the next.
constexpr double ANTICIPATE = 0.25;
// The first interval's width in ln x: this fraction of the coefficient of
// variation, at most FIRST_WIDTH_MAX; the walk up starts from the width the
// walk down's first interval took where that is smaller (both start at the
// mean, on the same local scale of the density).
constexpr double FIRST_WIDTH_SHARE = 0.1;
constexpr double FIRST_WIDTH_MAX = 0.1;
// ... and at most the width that holds about this much probability at the
// density of ln Y at the mean (at large powers the law is a sharp peak
// there, and each rejected first try costs the most expensive densities).
constexpr double FIRST_MASS = 0.03;
// A law whose coefficient of variation times p is below this is too
// narrow for its distribution function to be resolved in doubles: the
// direct inversion gives its Cornish-Fisher quantiles at little cost.
constexpr double NARROW_LIMIT = 1e-3;
// Below this tail probability every interval start takes the evaluator's
// own probability (the integrals of the density sum to the starts above it).
constexpr double TAIL_ANCHOR = 1e-3;
// Where the evaluator's distribution function moves from the lower sums to
// the upper ones, the place is found within an interval by halving it until
// the piece left holds at most SWITCH_GAP of the probability, at most
// SWITCH_HALVINGS times.
constexpr int32_t SWITCH_HALVINGS = 12;
constexpr double SWITCH_GAP = 1e-6;
// The most the two sums may differ by at the mean (1 - F from the upper
// tail against 1 - F from the lower) for a set-up that changes between them.
constexpr double SWITCH_STEP_MAX = 1e-10;
// Less covered probability than this is no set-up.
constexpr double MIN_COVERED = 0.5;

struct Law {
  double p, mu, phi;
  int64_t work;   // density evaluations spent
  int64_t limit;  // ... and the most the walk in progress may reach
  int64_t unitsLeft;  // the evaluator's work budget, shared by every evaluation of the set-up
};

// The density of ln Y at t, e^t f(e^t); false when the evaluator fails or
// the budget is spent.
bool density_of_log(Law* law, double t, double* g) {
  if (law->work >= law->limit) return false;
  ++law->work;
  TweedieDist d{};
  d.power = law->p;
  d.mu = law->mu;
  d.phi = law->phi;
  d.flags = TWEEDIE_DENSITY;
  d.workLeft = &law->unitsLeft;
  d.y = exp_trap(t);
  if (!(d.y > 0.0) || !(d.y <= DBL_MAX_VALUE)) return false;
  if (tweedie_dist_eval(&d) != 0) return false;
  *g = d.logDensity <= LOG_ZERO ? 0.0 : exp_trap(d.logDensity + t);
  return *g == *g;
}

// The Gauss-Legendre rule of the given points over [a, b] (b < a gives the
// negative integral).
bool legendre(Law* law, double a, double b, int32_t points, double* out) {
  GaussQuadrature q{};
  q.points = points;
  gauss_legendre_rule(&q);
  const double c = (a + b) / 2, f = (b - a) / 2;
  double s = 0.0;
  for (int32_t i = 0; i < (points + 1) / 2; ++i) {
    const double u = q.nodes[i];
    double g = 0.0;
    if (!density_of_log(law, c + f * u, &g)) return false;
    double term = g;
    if (u != 0.0) {
      double h = 0.0;
      if (!density_of_log(law, c - f * u, &h)) return false;
      term += h;
    }
    s += q.weights[i] * term;
  }
  *out = s * f;
  return true;
}

// The Newton form through (w[k], t[k] - t[0]), k = 0..N.
void newton_form(const double* z, const double* t, TweedieTableInterval* iv) {
  double c[N + 1];
  for (int32_t k = 0; k <= N; ++k) c[k] = t[k] - t[0];
  for (int32_t j = 1; j <= N; ++j)
    for (int32_t k = N; k >= j; --k) c[k] = (c[k] - c[k - 1]) / (z[k] - z[k - j]);
  for (int32_t j = 0; j < N; ++j) {
    iv->nodes[j] = z[j];
    iv->coefs[j] = c[j + 1];
  }
}

inline double newton_value(const TweedieTableInterval& iv, double z) {
  double r = iv.coefs[N - 1];
  for (int32_t j = N - 2; j >= 0; --j) r = iv.coefs[j] + (z - iv.nodes[j + 1]) * r;
  return (z - iv.nodes[0]) * r;
}

double tolerance(double lower, double upper) {
  return PROB_TOL * std::min(std::min(lower, upper), PROB_TOL_CAP);
}

// Chebyshev-Lobatto points of [0, 1].
struct Fractions {
  double f[N + 1];
};
Fractions chebyshev_fractions() {
  Fractions r{};
  for (int32_t k = 1; k < N; ++k) r.f[k] = (1.0 - cosine(k * PI / N)) / 2;
  r.f[N] = 1.0;
  return r;
}

enum class Trial { ACCEPTED, REJECTED, STOP };

// One try of the interval [a, b], with the estimates of F and 1 - F at the
// edge the walk comes from (a upward, b downward), which set the tolerance.
// ratio: the smallest margin (allowed error / error) over the tests;
// quadRatio: the margin of the whole-interval rule alone, interpRatio: the
// smallest over the midpoints.
struct Try {
  TweedieTableInterval iv;
  double mass;
  double ratio;
  double quadRatio;
  double interpRatio;
};

Trial try_interval(Law* law, const Fractions& fr, double a, double b, bool downward, double cdfEdge, double sfEdge,
                   Try* out) {
  double t[N + 1], z[N + 1];
  const double h = b - a;
  for (int32_t k = 0; k < N; ++k) t[k] = a + h * fr.f[k];
  t[N] = b;
  z[0] = 0.0;
  for (int32_t k = 1; k <= N; ++k) {
    double piece = 0.0;
    if (!legendre(law, t[k - 1], t[k], PIECE_POINTS, &piece)) return Trial::STOP;
    z[k] = z[k - 1] + piece;
    if (!(z[k] > z[k - 1])) return Trial::STOP;  // no mass left to resolve
  }
  out->mass = z[N];
  // F and 1 - F at a.
  const double cdfA = downward ? cdfEdge - out->mass : cdfEdge;
  const double sfA = downward ? sfEdge + out->mass : sfEdge;
  double whole = 0.0;
  if (!legendre(law, a, b, WHOLE_POINTS, &whole)) return Trial::STOP;
  double ratio = QUADRATURE_SHARE * tolerance(std::max(cdfA, 0.0), std::max(sfA - out->mass, 0.0)) /
                 std::max(std::fabs(whole - out->mass), 1e-300);
  out->quadRatio = ratio;
  out->interpRatio = INFINITY;
  // The variable of the polynomial: w = ln(1 + z / F(a)) below the centre,
  // -ln(1 - z / (1 - F(a))) above it, the log of the nearer tail relative to
  // its value at a, in which the tails' quantiles are smooth (in z they have
  // a pole just beyond the interval, at the tail's end). The estimate of the
  // tail only shapes the variable: the tests below judge the result.
  const double tailA = std::max(downward ? cdfA : sfA, 2 * out->mass);
  out->iv.scale = (downward ? 1.0 : -1.0) / tailA;
  double w[N + 1];
  for (int32_t k = 0; k <= N; ++k) w[k] = log_one_plus(out->iv.scale * z[k]);
  newton_form(w, t, &out->iv);
  out->iv.t0 = a;
  // The error of the polynomial at each midpoint, estimated by its last
  // Newton term (the error of the polynomial of one degree less) and taken
  // to probability by the piece's mean density: the midpoints where that
  // estimate is nearest its allowance, and those of the two end pieces, are
  // checked against the density's integral; the estimate must hold at the
  // others.
  double tt[N + 1], allowed[N + 1], estRatio[N + 1];
  for (int32_t k = 1; k <= N; ++k) {
    const double zt = (z[k - 1] + z[k]) / 2;
    const double wt = log_one_plus(out->iv.scale * zt);
    tt[k] = a + newton_value(out->iv, wt);
    double last = out->iv.coefs[N - 1];
    for (int32_t j = 0; j < N; ++j) last *= wt - out->iv.nodes[j];
    const double est = std::fabs(last) * (z[k] - z[k - 1]) / (t[k] - t[k - 1]);
    allowed[k] = ACCEPT_SHARE * tolerance(std::max(cdfA + zt, 0.0), std::max(sfA - zt, 0.0));
    estRatio[k] = allowed[k] / std::max(est, 1e-300);
  }
  bool checked[N + 1] = {};
  checked[1] = checked[N] = true;
  for (int32_t m = 0; m < CHECKED_INNER; ++m) {
    int32_t worst = 0;
    for (int32_t k = 2; k < N; ++k)
      if (!checked[k] && (worst == 0 || estRatio[k] < estRatio[worst])) worst = k;
    checked[worst] = true;
  }
  for (int32_t k = 1; k <= N && ratio >= 1.0; ++k) {
    if (!checked[k]) {
      out->interpRatio = std::min(out->interpRatio, estRatio[k]);
      ratio = std::min(ratio, estRatio[k]);
      continue;
    }
    const double zt = (z[k - 1] + z[k]) / 2;
    double piece = 0.0;
    if (!legendre(law, t[k - 1], tt[k], PIECE_POINTS, &piece)) return Trial::STOP;
    const double err = std::fabs(z[k - 1] + piece - zt);
    out->interpRatio = std::min(out->interpRatio, allowed[k] / std::max(err, 1e-300));
    ratio = std::min(ratio, out->interpRatio);
  }
  out->ratio = ratio;
  return ratio >= 1.0 ? Trial::ACCEPTED : Trial::REJECTED;
}

// The next width from the margins of a try, each times the given factor:
// the interpolation's errors go as the width to the power N + 1, the
// composite rule's as its power QUADRATURE_ORDER.
double next_width(double h, const Try& tr, double factor) {
  const double q = power(std::max(factor * tr.quadRatio, 1e-300), 1.0 / QUADRATURE_ORDER);
  const double i = power(std::max(factor * tr.interpRatio, 1e-300), 1.0 / (N + 1));
  return h * std::clamp(0.9 * std::min(q, i), SHRINK_MIN, GROW_MAX);
}

// F and 1 - F of the evaluator at e^t (flags TWEEDIE_CDF and/or TWEEDIE_SF).
bool evaluate(Law* law, double t, uint32_t flags, double* cdf, double* sf) {
  TweedieDist d{};
  d.workLeft = &law->unitsLeft;
  d.power = law->p;
  d.mu = law->mu;
  d.phi = law->phi;
  d.flags = flags;
  d.y = exp_trap(t);
  if (tweedie_dist_eval(&d) != 0) return false;
  *cdf = d.cdf;
  *sf = d.sf;
  return true;
}

// Intervals from the centre outward (downward: toward 0) into out[], in the
// order they are made, with their masses; returns their number and leaves
// the far edge reached in *end and the first interval's width in *firstWidth.
int32_t walk(Law* law, const Fractions& fr, double centre, double width, bool downward, double cdfC, double sfC,
             int32_t cap, TweedieTableInterval* out, double* masses, double* end, double* firstWidth) {
  int32_t n = 0;
  double edge = centre, cdfE = cdfC, sfE = sfC, h = width;
  while (n < cap && (downward ? cdfE : sfE) >= TAIL_TARGET) {
    Try tr{};
    Trial r = Trial::REJECTED;
    double far = edge;
    for (int32_t k = 0; k < TRIES && r == Trial::REJECTED; ++k) {
      far = downward ? edge - h : edge + h;
      r = downward ? try_interval(law, fr, far, edge, true, cdfE, sfE, &tr)
                   : try_interval(law, fr, edge, far, false, cdfE, sfE, &tr);
      if (r == Trial::REJECTED) h = next_width(h, tr, 1.0);
    }
    if (r != Trial::ACCEPTED) break;
    if (n == 0) *firstWidth = std::fabs(far - edge);
    out[n] = tr.iv;
    masses[n] = tr.mass;
    ++n;
    edge = far;
    cdfE += downward ? -tr.mass : tr.mass;
    sfE += downward ? tr.mass : -tr.mass;
    const double tailFar = std::max(downward ? cdfE : sfE, 0.0);
    h = next_width(h, tr, ANTICIPATE * std::min(1.0, tailFar / (tailFar + tr.mass)));
  }
  *end = edge;
  return n;
}

}  // namespace

int tweedie_table_build(TweedieInverseTable* t, double p, double mu, double phi) {
  // Until the set-up succeeds, no uniform is covered.
  t->count = 0;
  t->first = 0;
  t->lowLast = 0;
  t->upFirst = 0;
  t->lowEnd = 0.0;
  t->gapEnd = 0.0;
  t->lowest = 1.0;
  t->highest = 2.0;
  t->power = p;
  t->mu = mu;
  t->phi = phi;
  if (!(p > 2.0 && p <= DBL_MAX_VALUE && mu > 0.0 && mu <= DBL_MAX_VALUE && phi > 0.0 && phi <= DBL_MAX_VALUE)) return TWEEDIE_TABLE_BAD_LAW;
  const double m = pow_trap(mu, p / 2 - 1);
  const double cv = m == m ? std::sqrt(phi) * m : INFINITY;
  if (!(cv * p >= NARROW_LIMIT)) return TWEEDIE_TABLE_NARROW;
  Law law{p, mu, phi, 0, WORK_BUDGET / 2, UNIT_BUDGET};
  const Fractions fr = chebyshev_fractions();
  const double centre = ln(mu);
  double cdfC = 0.0, sfC = 0.0;
  if (!evaluate(&law, centre, TWEEDIE_CDF | TWEEDIE_SF, &cdfC, &sfC)) return TWEEDIE_TABLE_EVAL_FAILED;
  double gCentre = 0.0;
  // A density that fails leaves the other bounds (the walks then end alike).
  if (!density_of_log(&law, centre, &gCentre)) gCentre = 0.0;
  const double width = std::min(std::min(FIRST_WIDTH_MAX, FIRST_WIDTH_SHARE * cv),
                                gCentre > 0.0 ? FIRST_MASS / gCentre : FIRST_WIDTH_MAX);

  // Downward into a scratch area at the table's end, then reversed to the front.
  static_assert(TWEEDIE_TABLE_INTERVALS % 2 == 0);
  constexpr int32_t HALF = TWEEDIE_TABLE_INTERVALS / 2;
  double massDown[HALF], massUp[TWEEDIE_TABLE_INTERVALS];
  TweedieTableInterval* iv = t->intervals;
  double tBegin = centre, tEnd = centre;
  double widthDown = width;
  const int32_t down = walk(&law, fr, centre, width, true, cdfC, sfC, HALF, iv + HALF, massDown, &tBegin, &widthDown);
  std::reverse(iv + HALF, iv + HALF + down);
  std::reverse(massDown, massDown + down);
  std::copy(iv + HALF, iv + HALF + down, iv);
  law.limit = WORK_BUDGET;
  double widthUp = width;
  const int32_t up = walk(&law, fr, centre, std::min(width, widthDown), false, cdfC, sfC, TWEEDIE_TABLE_INTERVALS - down,
                          iv + down, massUp + down, &tEnd, &widthUp);
  std::copy(massDown, massDown + down, massUp);
  const int32_t count = down + up;
  t->workSpent = law.work;
  t->unitsSpent = UNIT_BUDGET - law.unitsLeft;
  if (down == 0 || up == 0) return TWEEDIE_TABLE_NOT_COVERED;

  // The estimates at the starts from the walks: F from the centre down.
  // The first start from the centre down with F below TAIL_ANCHOR (the
  // lowest start when the walk ended above it).
  double est = cdfC;
  int32_t lowTail = 0;
  for (int32_t i = down - 1; i >= 0; --i) {
    est -= massUp[i];
    if (est < TAIL_ANCHOR) {
      lowTail = i;
      break;
    }
  }
  est = sfC;
  // The last boundary from the centre up with 1 - F at least TAIL_ANCHOR.
  int32_t highTail = down;
  for (int32_t i = down; i < count && est >= TAIL_ANCHOR; ++i) {
    est -= massUp[i];
    if (est >= TAIL_ANCHOR) highTail = i + 1;
  }

  // The tails: the starts' probabilities are the evaluator's, every second
  // one, and an interval serves only while the evaluator's tail moves across
  // it (or across it and its neighbour) by their integral (within the share
  // of the tolerance at the far start); the start between two such anchors
  // is the far anchor's probability plus its interval's integral. Where a
  // pair parts, its first interval alone is tried; the first interval from
  // the centre out where the evaluator and the integral part ends the
  // covered range.
  double base = 0.0, unused = 0.0;
  int32_t first = lowTail;
  if (!evaluate(&law, iv[lowTail].t0, TWEEDIE_CDF, &base, &unused)) return TWEEDIE_TABLE_EVAL_FAILED;
  iv[lowTail].cdf = base;
  for (int32_t i = lowTail - 1; i >= 0;) {
    double f = 0.0;
    if (i >= 1 && evaluate(&law, iv[i - 1].t0, TWEEDIE_CDF, &f, &unused) &&
        std::fabs(iv[i + 1].cdf - f - (massUp[i] + massUp[i - 1])) <= CONSISTENCY_SHARE * tolerance(f, 1.0)) {
      iv[i - 1].cdf = f;
      iv[i].cdf = f + massUp[i - 1];
      first = i - 1;
      i -= 2;
      continue;
    }
    if (!evaluate(&law, iv[i].t0, TWEEDIE_CDF, &f, &unused)) break;
    if (!(std::fabs(iv[i + 1].cdf - f - massUp[i]) <= CONSISTENCY_SHARE * tolerance(f, 1.0))) break;
    iv[i].cdf = f;
    first = i;
    --i;
  }
  int32_t end = highTail;
  double sfEnd = 0.0;
  const auto start_of = [&](int32_t i) { return i < count ? iv[i].t0 : tEnd; };
  if (!evaluate(&law, start_of(highTail), TWEEDIE_SF, &unused, &sfEnd)) return TWEEDIE_TABLE_EVAL_FAILED;
  const double sfAnchor = sfEnd;
  if (highTail < count) iv[highTail].sf = sfEnd;
  for (int32_t i = highTail; i < count;) {
    double sf = 0.0;
    if (i + 2 <= count && evaluate(&law, start_of(i + 2), TWEEDIE_SF, &unused, &sf) &&
        std::fabs(iv[i].sf - sf - (massUp[i] + massUp[i + 1])) <= CONSISTENCY_SHARE * tolerance(1.0, sf)) {
      iv[i + 1].sf = sf + massUp[i + 1];
      if (i + 2 < count) iv[i + 2].sf = sf;
      sfEnd = sf;
      end = i + 2;
      i += 2;
      continue;
    }
    if (!evaluate(&law, start_of(i + 1), TWEEDIE_SF, &unused, &sf)) break;
    if (!(std::fabs(iv[i].sf - sf - massUp[i]) <= CONSISTENCY_SHARE * tolerance(1.0, sf))) break;
    if (i + 1 < count) iv[i + 1].sf = sf;
    sfEnd = sf;
    end = i + 1;
    ++i;
  }

  // The bulk: F upward from the lowest anchored start and 1 - F downward
  // from the highest, by compensated sums, across the whole bulk.
  double lowerSum[TWEEDIE_TABLE_INTERVALS + 1], upperSum[TWEEDIE_TABLE_INTERVALS + 1];
  double sum = iv[lowTail].cdf, c = 0.0;
  lowerSum[lowTail] = sum;
  for (int32_t i = lowTail; i < highTail; ++i) {
    const double y = massUp[i] - c, u = sum + y;
    c = (u - sum) - y;
    sum = u;
    lowerSum[i + 1] = sum - c;
  }
  sum = sfAnchor;
  c = 0.0;
  upperSum[highTail] = sum;
  for (int32_t i = highTail - 1; i >= lowTail; --i) {
    const double y = massUp[i] - c, u = sum + y;
    c = (u - sum) - y;
    sum = u;
    upperSum[i] = sum - c;
  }
  // Whether the evaluator's F (or 1 - F) at a point of the bulk is the lower
  // (upper) sum there, z above boundary i.
  const auto agrees = [&](int32_t i, double z, double cdf, double sf, bool lower) {
    const double f = lowerSum[i] + z, s = upperSum[i] - z;
    const double allowed = CONSISTENCY_SHARE * tolerance(std::min(cdf, f), std::min(sf, s));
    return lower ? std::fabs(cdf - f) <= allowed : std::fabs(sf - s) <= allowed;
  };
  // Both sums hold at the mean: the lower one below it, the upper one from
  // it on. Otherwise the evaluator's own distribution function moves from
  // one to the other somewhere (it integrates the lower tail on one side, the
  // upper on the other, and its density's integral over the line is not 1
  // to the tolerance): the interval where it does is found by bisection over
  // the starts, and the place within it by halving; the uniforms of the
  // piece left are left to the direct inversion.
  int32_t lowLast = down - 1, upFirst = down;
  double lowEnd = lowerSum[down], gapEnd = 2.0;
  const bool lowerAtMean = agrees(down, 0.0, cdfC, sfC, true), upperAtMean = agrees(down, 0.0, cdfC, sfC, false);
  if (!(lowerAtMean && upperAtMean)) {
    // A larger step is no rounding of two integrals: no set-up.
    if (!(std::fabs(lowerSum[down] + upperSum[down] - 1.0) <= SWITCH_STEP_MAX)) return TWEEDIE_TABLE_INCONSISTENT;
    int32_t lo = lowTail, hi = down;
    if (lowerAtMean) {
      lo = down;
      hi = highTail;
    } else if (!upperAtMean) {
      return TWEEDIE_TABLE_INCONSISTENT;
    }
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      double f = 0.0, sf = 0.0;
      if (!evaluate(&law, iv[mid].t0, TWEEDIE_CDF | TWEEDIE_SF, &f, &sf)) return TWEEDIE_TABLE_EVAL_FAILED;
      if (agrees(mid, 0.0, f, sf, true)) lo = mid;
      else if (agrees(mid, 0.0, f, sf, false)) hi = mid;
      else return TWEEDIE_TABLE_INCONSISTENT;
    }
    if (hi == lo) return TWEEDIE_TABLE_INCONSISTENT;
    double tl = iv[lo].t0, th = start_of(hi), zl = 0.0, zh = massUp[lo];
    for (int32_t j = 0; j < SWITCH_HALVINGS && zh - zl > SWITCH_GAP; ++j) {
      const double tm = (tl + th) / 2;
      double zm = 0.0, f = 0.0, sf = 0.0;
      if (!legendre(&law, iv[lo].t0, tm, WHOLE_POINTS, &zm)) return TWEEDIE_TABLE_EVAL_FAILED;
      if (!evaluate(&law, tm, TWEEDIE_CDF | TWEEDIE_SF, &f, &sf)) return TWEEDIE_TABLE_EVAL_FAILED;
      if (agrees(lo, zm, f, sf, true)) {
        tl = tm;
        zl = zm;
      } else if (agrees(lo, zm, f, sf, false)) {
        th = tm;
        zh = zm;
      } else {
        return TWEEDIE_TABLE_INCONSISTENT;
      }
    }
    lowLast = upFirst = lo;
    lowEnd = lowerSum[lo] + zl;
    gapEnd = upperSum[lo] - zh;
  }
  for (int32_t i = lowTail + 1; i <= lowLast; ++i) iv[i].cdf = lowerSum[i];
  for (int32_t i = upFirst; i < highTail; ++i) iv[i].sf = upperSum[i];
  const double gap = gapEnd < 1.0 ? 1.0 - lowEnd - gapEnd : 0.0;
  if (!(1.0 - iv[first].cdf - sfEnd - gap >= MIN_COVERED)) return TWEEDIE_TABLE_NOT_COVERED;
  t->first = first;
  t->lowLast = lowLast;
  t->upFirst = upFirst;
  t->lowEnd = lowEnd;
  t->gapEnd = gapEnd;
  t->lowest = iv[first].cdf;
  t->highest = sfEnd;
  t->count = end;
  return TWEEDIE_TABLE_OK;
}

bool tweedie_table_quantile(const TweedieInverseTable* t, double u, double* x) {
  const TweedieTableInterval* iv = t->intervals;
  int32_t i;
  double z;
  if (u < t->lowEnd) {
    if (!(u >= t->lowest)) return false;
    // The last interval of the lower side whose start is at most u.
    int32_t lo = t->first, hi = t->lowLast;
    while (lo < hi) {
      const int32_t mid = (lo + hi + 1) / 2;
      if (iv[mid].cdf <= u) lo = mid;
      else hi = mid - 1;
    }
    i = lo;
    z = u - iv[i].cdf;
  } else {
    const double s = 1.0 - u;
    if (!(s >= t->highest && s <= t->gapEnd)) return false;
    // The last interval of the upper side whose start has 1 - F at least s.
    int32_t lo = t->upFirst, hi = t->count - 1;
    while (lo < hi) {
      const int32_t mid = (lo + hi + 1) / 2;
      if (iv[mid].sf >= s) lo = mid;
      else hi = mid - 1;
    }
    i = lo;
    z = iv[i].sf - s;
  }
  *x = exp_trap(iv[i].t0 + newton_value(iv[i], log_one_plus(iv[i].scale * z)));
  return true;
}
