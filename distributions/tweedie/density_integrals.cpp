#include "distributions/tweedie/density_integrals.h"

#include <algorithm>
#include <cmath>

#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/law.h"
#include "distributions/tweedie/law_parts.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/deviance.h"
#include "distributions/tweedie/series_above_two.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/exponential_tail.h"
#include "numeric/gauss_kronrod.h"
#include "numeric/power.h"

namespace {

// A piece is halved at most this deep.
constexpr int32_t PIECE_DEPTH = 16;
// The tails: at most this many pieces; a piece adding less than this
// fraction of the sum, where the density falls, ends the tail (as does a rest
// of the tail bounded below that fraction; at the end of the range an upper
// tail's rest below END_SHARE of the tolerance).
constexpr int32_t TAIL_PIECES = 200;
constexpr double TAIL_END = 1e-16;
constexpr double END_SHARE = 0.01;
// A piece that the 15-point rule settled grows the next by this factor (one
// that needed the extension hands on its width: it was at the edge of what
// the rule serves).
constexpr int32_t KRONROD_CALLS = 15;
constexpr double FAST_GROWTH = 4.0;
// The first piece (at the law's spread about y) grows the second by this
// only: across the bulk the density changes the most.
constexpr double FIRST_GROWTH = 3.0;
// A piece after which the rest of the tail is bounded below this fraction of
// the sum needs only about TAIL_TOL / SHORT_REST of itself: it tries the
// 7-point rule first.
constexpr double SHORT_REST = 1e-8;
// Where the log density falls ever faster and the rest of the tail is
// bounded below this fraction of the sum, the rest up to where the density
// has vanished is tried as one piece in the variable where its log is about
// linear (exponential_tail_node), the second map's rate this fraction of
// the log density's rate in that variable (the integrand in w is then about
// (1 - w)^7, which the 15-point rule or its extension settles), halved at
// most LINEAR_DEPTH times before the rest goes to the ordinary pieces.
constexpr double LINEAR_REST = 1.0;
constexpr double LINEAR_MAP_RATE = 0.125;
constexpr int32_t LINEAR_DEPTH = 0;
// Each tail piece is held to this fraction of the sum so far (and of itself),
// or for a narrow law or a steep density to the rounding of its arguments:
// a double argument y is y (1 + e) with |e| up to about 2.2e-16 of it, which
// moves the density of a law of coefficient of variation k by about |e| / k
// relatively, and one whose log has the slope s in ln y by |e| s.
constexpr double TAIL_TOL = 1e-13;
constexpr double ARGUMENT_ROUNDING = 2e-14;
// No tolerance is looser than this.
constexpr double LOOSEST_TOL = 1e-7;
// The lower tail ends at this argument (for p > 2 the density vanishes
// faster than any power towards 0; below 2 the point mass is outside).
constexpr double LN_SMALLEST_ARGUMENT = -690.0;
constexpr double LN_SMALLEST_PHI_PRIME = -667.0;  // ln 1e-290

// tweedie_log_slope at ln y = lnY from slopeMu = (1 - p) ln mu and
// lnScale = ln((p - 1) phi).
double log_slope_of(double p, double lnY, double slopeMu, double lnScale) {
  const double a = (1.0 - p) * lnY, b = slopeMu;
  return lnY + std::max(a, b) + log_one_plus(-exp_trap(-std::fabs(a - b))) - lnScale;
}

// The tolerance that the rounding of a steep density's argument calls for,
// where ln of its slope is logSlope.
double slope_tolerance(double logSlope) {
  return std::min(ARGUMENT_ROUNDING * exp_trap(std::min(logSlope, LN_DBL_MAX)), LOOSEST_TOL);
}

// The relative tolerance of the density at y = e^lnY: relTol (at least the
// law's own, tweedie_integral_tolerance), or that of its slope there.
double node_tolerance(const TweedieLaw* d, const TweedieLawParts& k, double lnY, double relTol) {
  return std::max(relTol, slope_tolerance(log_slope_of(d->power, lnY, k.slopeMu, k.lnSlopeScale)));
}


// ln(x f(x)) at x = y0 e^t as tweedie_log_density_at for the law d whose
// parts are k, and ln x in *lnX.
bool log_density_node(const TweedieLaw* d, const TweedieLawParts& k, double y0, double t, double* out, double* lnX) {
  if (!tweedie_take_point(d)) return false;
  // y0 e^t rounds to within an ulp or two of y whatever the size of ln y0.
  const double p = d->power, y = y0 * exp_trap(t), lnY = ln(y);
  *lnX = lnY;
  double l;
  const double lnPhiPrime = p > 2.0 && y > DBL_MIN_NORMAL ? k.lnPhi + (p - 2.0) * lnY : 0.0;
  if (lnPhiPrime > LN_DBL_MAX) {
    // Beyond the evaluator's range (phiPrime = phi y^(p-2) past the double
    // range) the series from ln phiPrime, or Kanter's integral where the
    // series cannot settle, times the deviance factor.
    TweediePoint c{*d};
    c.y = y;
    double m, exponent;
    if (!tweedie_deviance_exponent_at(k.deviance, p, d->mu, d->phi, y, lnY, &exponent) ||
        (tweedie_series_high_log_density(&c, lnPhiPrime, &m) != 0 && tweedie_kanter_log_density(&c, lnPhiPrime, &m) != 0))
      return false;
    l = std::max(m - lnY + exponent, LOG_ZERO);
  } else {
    if (!tweedie_law_log_density_kept(d, k, y, lnY, &l)) return false;
  }
  *out = l <= LOG_ZERO ? LOG_ZERO : lnY + l;
  return *out == *out;
}

// The point shift + (y0 - shift) e^t (y0 e^t where shift is 0).
double node_point(double y0, double shift, double t) { return shift + (y0 - shift) * exp_trap(t); }

// Whether relTol is the tolerance of every node of [a, b] about y0 (in t
// with node_point(y0, shift, t)): the slope of the deviance term falls in y
// below the mean and rises above it, so its largest value on the interval
// is at an end, where that leaves relTol as the tolerance of both ends.
bool flat_tolerance(const TweedieLaw* d, const TweedieLawParts& k, double y0, double shift, double a, double b,
                    double relTol) {
  return node_tolerance(d, k, ln(node_point(y0, shift, a)), relTol) == relTol &&
         node_tolerance(d, k, ln(node_point(y0, shift, b)), relTol) == relTol;
}

// ln of the density of ln(Y - shift) at x = node_point(y0, shift, t) (that
// of ln Y where shift is 0) for the law d whose parts are k, as
// tweedie_log_density_at, and ln x in *lnX.
bool shifted_log_density(const TweedieLaw* d, const TweedieLawParts& k, double y0, double shift, double t,
                         double* out, double* lnX) {
  if (shift == 0.0) return log_density_node(d, k, y0, t, out, lnX);
  const double z = (y0 - shift) * exp_trap(t), x = shift + z;
  double l;
  if (!log_density_node(d, k, x, 0.0, &l, lnX)) return false;
  *out = l <= LOG_ZERO ? LOG_ZERO : l + ln(z / x);
  return true;
}

// The three nodes of a tail's piece furthest out in the tail's direction
// (dir, 1 or -1), the furthest first (a piece has at least 7): the log
// density at the piece's far end and its slope there, without a density of
// their own.
struct FarNodes {
  double dir = 1.0;
  int32_t count = 0;
  double t[3] = {}, l[3] = {};
  void add(double tn, double ln) {
    if (count == 3 && !(dir * tn > dir * t[2])) return;
    int32_t i = count < 3 ? count++ : 2;
    for (; i > 0 && dir * tn > dir * t[i - 1]; --i) {
      t[i] = t[i - 1];
      l[i] = l[i - 1];
    }
    t[i] = tn;
    l[i] = ln;
  }
};

// The integral over [a, b] of the density of ln(Y - shift) at
// node_point(y0, shift, t), scaled by e^-logScale, each node held to its own
// tolerance (node_tolerance); short tries the 7-point rule on the whole
// interval first; far (when given) gets the nodes furthest out.
bool piece_integral(const TweedieLaw* d, double y0, double shift, double a, double b, double logScale, double relTol,
                    double absTol, int32_t depth, int32_t* splits, double* out, GaussKronrodEnds* ends = nullptr,
                    int32_t* calls = nullptr, FarNodes* far = nullptr, bool shortFirst = false) {
  const TweedieLawParts& k = tweedie_law_parts(*d);
  const bool flat = flat_tolerance(d, k, y0, shift, a, b, relTol);
  const auto node = [&](double t, double* value, double* tolerance) {
    double l, lnX;
    if (calls != nullptr) ++*calls;
    if (!shifted_log_density(d, k, y0, shift, t, &l, &lnX)) return false;
    if (far != nullptr) far->add(t, l);
    *value = exp_trap(l - logScale);
    *tolerance = flat ? relTol : node_tolerance(d, k, lnX, relTol);
    return true;
  };
  if (shortFirst) {
    bool nodeFailed = false;
    if (gauss_kronrod7(node, a, b, absTol, out, &nodeFailed)) return true;
    if (nodeFailed) return false;
  }
  return gauss_kronrod_patterson_adaptive(node, a, b, absTol, depth, splits, out, ends);
}

// The integral over t = a + dir s, s in [0, length], of the density of ln(Y -
// shift) at node_point(y0, shift, t) scaled by e^-logScale, in the
// variable of map (exponential_tail_node), as piece_integral's.
bool mapped_piece_integral(const TweedieLaw* d, double y0, double shift, double a, double dir, double length,
                           const ExponentialTailMap& map, double logScale, double relTol, double absTol,
                           int32_t* splits, double* out, FarNodes* far, bool* nodeFailed) {
  *nodeFailed = false;
  const TweedieLawParts& k = tweedie_law_parts(*d);
  const auto node = [&](double s, double* value, double* tolerance) {
    const double t = a + dir * s;
    double l, lnX;
    if (!shifted_log_density(d, k, y0, shift, t, &l, &lnX)) {
      *nodeFailed = true;
      return false;
    }
    far->add(t, l);
    *value = exp_trap(l - logScale);
    *tolerance = node_tolerance(d, k, lnX, relTol);
    return true;
  };
  return gauss_kronrod_patterson_adaptive(exponential_tail_node(map, node), 0.0, exponential_tail_w(map, length),
                                          absTol, LINEAR_DEPTH, splits, out);
}

}  // namespace

double tweedie_log_slope(const TweedieLaw* d, double y) {
  const double p = d->power;
  return log_slope_of(p, ln(y), (1.0 - p) * ln(d->mu), ln((p - 1.0) * d->phi));
}

double tweedie_integral_tolerance(const TweedieLaw* d, double y) {
  const double spread = tweedie_cv(d->power, d->mu, d->phi);
  return std::max(std::min(std::max(TAIL_TOL, ARGUMENT_ROUNDING * (1.0 / spread)), LOOSEST_TOL),
                  slope_tolerance(tweedie_log_slope(d, y)));
}

bool tweedie_log_density_at(const TweedieLaw* d, double y0, double t, double* out) {
  double lnX;
  return log_density_node(d, tweedie_law_parts(*d), y0, t, out, &lnX);
}

bool tweedie_shifted_density_integral(const TweedieLaw* d, double y0, double shift, double a, double b,
                                      double logScale, double relTol, double absTol, double* out,
                                      const double* middleLogDensity) {
  // An interval short on the density's scale (a step of the quantiles'
  // refinement near its answer) may settle with the 7-point rule, whose
  // centre is the middle given.
  if (middleLogDensity != nullptr) {
    const double centre = 0.5 * (a + b);
    const TweedieLawParts& k = tweedie_law_parts(*d);
    const bool flat = flat_tolerance(d, k, y0, shift, a, b, relTol);
    const auto node = [&](double t, double* value, double* tolerance) {
      double l = *middleLogDensity, lnX = 0.0;
      if (t != centre) {
        if (!shifted_log_density(d, k, y0, shift, t, &l, &lnX)) return false;
      } else if (!flat) {
        lnX = ln(node_point(y0, shift, t));
      }
      *value = exp_trap(l - logScale);
      *tolerance = flat ? relTol : node_tolerance(d, k, lnX, relTol);
      return true;
    };
    bool nodeFailed = false;
    if (gauss_kronrod7(node, a, b, absTol, out, &nodeFailed)) return true;
    if (nodeFailed) return false;
  }
  int32_t splits = 0;
  return piece_integral(d, y0, shift, a, b, logScale, relTol, absTol, PIECE_DEPTH, &splits, out);
}

bool tweedie_density_integral(const TweedieLaw* d, double y0, double a, double b, double logScale, double relTol,
                              double absTol, double* out, const double* middleLogDensity) {
  return tweedie_shifted_density_integral(d, y0, 0.0, a, b, logScale, relTol, absTol, out, middleLogDensity);
}

bool tweedie_shifted_log_density_at(const TweedieLaw* d, double y0, double shift, double t, double* out) {
  double lnX;
  return shifted_log_density(d, tweedie_law_parts(*d), y0, shift, t, out, &lnX);
}

namespace {

// The tail below (lower) or above y, its integral ending at the latest at ln
// y = bottom or top (where restAtTop, an upper tail may end there with the
// rest bounded); as tweedie_density_tail. The integral runs in ln(x -
// shift), its pieces and width in that variable (an upper tail, shift
// below y; shift 0 for ln x).
bool tail_within(const TweedieLaw* d, double y, double shift, bool lower, double width, double bottom, double top,
                 bool restAtTop, double* logTail, double* logAtY) {
  const double u0 = shift == 0.0 ? ln(y) : ln(y - shift);
  double lAtY;
  if (!(width > 0.0) || !tweedie_log_density_at(d, y, 0.0, &lAtY) || !(lAtY > LOG_ZERO)) return false;
  *logAtY = lAtY;
  const double l0 = shift == 0.0 ? lAtY : lAtY + ln((y - shift) / y);
  const double dir = lower ? -1.0 : 1.0;
  const double tol = tweedie_integral_tolerance(d, y);
  const double widest = lower && d->power > 2.0 ? TWEEDIE_BULK_EDGE_STEPS / (d->power - 2.0) : INFINITY;
  // The pieces in t = ln(x / y), the range's ends as offsets from ln y.
  const double tTop = top - u0, tBottom = bottom - u0;
  // last, tLast: the log density at the previous piece's furthest node and where it lies.
  double sum = 0.0, from = 0.0, last = l0, tLast = 0.0, lastFall = 0.0;
  bool shortFirst = false;
  // mapRest: the next piece is the rest in the variable of map.
  bool mapRest = false;
  ExponentialTailMap map{1.0, 1.0};
  for (int32_t n = 0; n < TAIL_PIECES; ++n) {
    double to = from + dir * width;
    const bool end = lower ? to <= tBottom : to >= tTop;
    if (end) to = lower ? tBottom : tTop;
    double piece;
    int32_t splits = 0;
    GaussKronrodEnds ends;
    int32_t calls = 0;
    FarNodes far;
    far.dir = dir;
    if (!(lower ? to < from : to > from)) return false;
    bool mapped = false;
    if (mapRest && !end) {
      bool nodeFailed;
      mapped = mapped_piece_integral(d, y, shift, from, dir, width, map, l0, tol, tol * sum, &splits, &piece, &far,
                                     &nodeFailed);
      if (nodeFailed) return false;
      if (!mapped) {
        far = FarNodes();
        far.dir = dir;
        splits = 0;
      }
    }
    if (!mapped) {
      if (!piece_integral(d, y, shift, std::min(from, to), std::max(from, to), l0, tol, tol * sum, PIECE_DEPTH, &splits,
                          &piece, &ends, &calls, &far, shortFirst))
        return false;
      // A piece that the 15-point rule settled grows the width, one that the
      // extension (or the 7-point rule) settled keeps it, and one that had to
      // be halved hands on the width of its part at the far end, where the
      // density was the hardest (the tails grow steeper away from the bulk).
      const double grow = calls == KRONROD_CALLS ? (n == 0 ? FIRST_GROWTH : FAST_GROWTH) : 1.0;
      width = splits == 0 ? std::min(grow * width, widest) : (lower ? ends.left : ends.right);
    }
    mapRest = false;
    sum += piece;
    // The piece's furthest node (within half a percent of its width from
    // its end) stands for its end.
    const double lTo = far.l[0], tTo = far.t[0];
    const bool falling = lTo < last;
    if (piece <= TAIL_END * sum && falling) break;
    // Where the log density fell over this piece faster (per unit of ln x)
    // than over the one before, it is taken to be concave from here on, as
    // it is in the far tails above p = 2 (below the bulk it falls like
    // -c x^(2-p), above it like -theta x): its slope beyond the furthest
    // node is then at least its fall between the two furthest nodes (and
    // the fall since the last piece), and the rest of the tail at most the
    // density there over that slope, which ends the tail where it is below
    // TAIL_END of the sum.
    const double fall = (last - lTo) / std::fabs(tTo - tLast);
    const bool concave = falling && n > 0 && fall >= lastFall;
    const double slope = std::max(fall, (far.l[1] - lTo) / std::fabs(tTo - far.t[1]));
    const double rest = concave ? exp_trap(lTo - l0) / slope : INFINITY;
    if (rest <= TAIL_END * sum) break;
    shortFirst = rest <= SHORT_REST * sum;
    // Far in a tail the log density falls like -C e^(r s) at a distance s
    // from the furthest node (r = p - 2 below the bulk for p > 2, 1 above
    // it), at least as fast as that slope: it has dropped by the remaining
    // ln(density / (TAIL_END sum)) within ln(1 + drop r / slope) / r, where
    // the next piece ends rather than growing past the tail's end (it
    // ends the tail by the bound above when it is as concave as it seemed).
    if (concave && (!lower || d->power > 2.0)) {
      const double r = lower ? d->power - 2.0 : 1.0;
      const double drop = lTo - l0 - ln(TAIL_END * sum);
      const double reach = drop > 0.0 ? log_one_plus(drop * r / slope) / r - std::fabs(to - tTo) : 0.0;
      if (reach > 0.0 && reach < width) width = reach;
      // The rest bounded below LINEAR_REST of the sum: in v = e^(r s) - 1 from
      // this piece's end the deviance term falls linearly, at the rate a of
      // its slope there over r (the law's other factors, powers of x, add
      // terms in ln(1 + v)); where that term alone spends at least half the
      // drop within the reach, the rest is one piece in w = 1 - e^(-b v),
      // b = LINEAR_MAP_RATE a, up to where the deviance term alone has
      // spent the drop (at least the reach, at most twice its length in v).
      if (shift == 0.0 && rest <= LINEAR_REST * sum && reach > 0.0) {
        const double a = exp_trap(tweedie_log_slope(d, y * exp_trap(to))) / r;
        const double vReach = exp_minus_one(r * reach);
        const double v = std::max(vReach, std::min(drop / a, 2.0 * vReach));
        const double length = log_one_plus(v) / r;
        const double reachEnd = to + dir * length;
        if (a * vReach >= 0.5 * drop && (lower ? reachEnd > tBottom : reachEnd < tTop)) {
          width = length;
          mapRest = true;
          map.r = r;
          map.b = LINEAR_MAP_RATE * a;
        }
      }
    }
    // An end of the range with the tail not yet spent: no value, unless
    // the rest of an upper tail beyond the evaluator's range (restAtTop) is
    // below END_SHARE of the tolerance. Towards 0 the range ends below the bulk of every law but
    // those just above p = 2
    // with a large phi (their index (p - 2) / (p - 1) of stability is tiny,
    // and most of their mass can lie below the double range); where the
    // density there still counts, the lower tail is not had (the upper one,
    // whose complement it then is, keeps its digits).
    if (end) {
      if (lower && !(d->power > 2.0 && !(exp_trap(lTo - l0) <= TAIL_END * sum))) break;
      if (!lower && restAtTop && rest <= END_SHARE * tol * sum) break;
      return false;
    }
    from = to;
    last = lTo;
    tLast = tTo;
    lastFall = fall;
  }
  if (!(sum > 0.0)) return false;
  *logTail = l0 + ln(sum);
  return true;
}

}  // namespace

bool tweedie_density_tail(const TweedieLaw* d, double y, bool lower, double width, double* logTail, double* logAtY) {
  // The range of the evaluator, where phi / y^(2-p) stays within the double
  // range; for p > 2 the density has vanished long before its lower end.
  const double p = d->power;
  const double top = (p > 2.0 ? (LN_DBL_MAX - ln(d->phi)) / (p - 2.0) : LN_DBL_MAX) - 1e-9;
  const double bottom = p > 2.0 ? std::max(LN_SMALLEST_ARGUMENT, (LN_SMALLEST_PHI_PRIME - ln(d->phi)) / (p - 2.0))
                                : LN_SMALLEST_ARGUMENT;
  return tail_within(d, y, 0.0, lower, width, bottom, top, true, logTail, logAtY);
}

bool tweedie_far_upper_tail(const TweedieLaw* d, double y, double width, double* logTail, double* logAtY) {
  return tail_within(d, y, 0.0, false, width, LN_SMALLEST_ARGUMENT, LN_DBL_MAX - 1e-9, false, logTail, logAtY);
}

bool tweedie_far_upper_tail_above(const TweedieLaw* d, double y, double shift, double width, double* logTail,
                                  double* logAtY) {
  if (!(shift >= 0.0 && shift < y)) return false;
  return tail_within(d, y, shift, false, width, LN_SMALLEST_ARGUMENT, LN_DBL_MAX - 1e-9, false, logTail, logAtY);
}
