#include "distributions/tweedie/kanter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

#include "distributions/tweedie/router.h"
#include "distributions/tweedie/deviance.h"
#include "numeric/bracketing.h"
#include "numeric/constants.h"
#include "numeric/gauss_kronrod.h"
#include "numeric/log_gamma.h"
#include "numeric/tanh_sinh.h"
#include "numeric/tanh_trapezoid.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

namespace {

// ln B below which Kanter's integrand is taken in logs: past its peak at
// e^D = 1 / B it stays above e^-45 of the peak up to e^D of about 50 / B,
// which must be a double for B (e^D - 1); with ln B near the smallest
// normal double it would be cut there, well before it has fallen.
constexpr double LOG_FORM_SCALE = -(LN_DBL_MAX - 5.0);
// From this power on D is taken from the ratio sin(a u) / sin u (below).
// Its three terms, each of order p ln p near pi, cancel down to D itself and
// leave errors of up to 7e-11 at p = 1e5 and 2e-10 at p = 1e6 (against the
// alternating series); the ratio's form keeps 1e-12. Below it, where the
// series serves near the top of the double range, the terms lose no more
// than 3e-11.
constexpr double KANTER_SINE_RATIO_POWER = 1e5;
// ln B above which a tail of Kanter's double integral leaves the double range.
constexpr double KANTER_NORMAL_LIMIT = 700.0;
// f p^2 below which the density is its normal limit with the first correction.
constexpr double NARROW_LAW = 1e-9;

// p > 2 by Kanter's integral of the positive stable law. The law is the
// stable law of index a = (p - 2) / (p - 1) tilted by an exponential, and
// Kanter's representation gives its method density as an integral over
// [0, pi] of a positive function,
//   y a(y, phi) = ((p - 2) B / pi) int_0^pi exp(D(u) - B (e^D(u) - 1)) du,
// with B = 1 / ((p - 1) (p - 2) phiPrime) and D(u) = ln(A(u) / A(0)) for
// Kanter's function A(u) = sin(a u)^(a/(1-a)) sin((1-a) u) / sin(u)^(1/(1-a)),
//   D(u) = (p - 2) S(a u) + S(u / (p - 1)) - (p - 1) S(u),  S(v) = ln(sin v / v).
// D rises from 0 to infinity, so the integrand has one peak (at 0 when
// B >= 1, else where e^D = 1 / B); the integral is taken by the
// double-exponential rule on both sides of it, over the range where the
// integrand is within e^-45 (3e-20) of its peak, beyond which it only falls.

// A point of [0, pi] held both as u and as pi - u, each exact where it is small.
struct Angle {
  double u, c;
};

// ln(sin v / v) = sum of c_n v^(2n) for n >= 1, 17 terms (tools/generators/log_sinc_series.py),
// highest power first; the lowest 8, 11 and 17 of them reach v = 1/4, 1/2
// and 1 to below 1e-18 of the sum.
constexpr double LOG_SINC_SERIES[17] = {
    -7.352844932712002e-19,
    -7.710527514116273e-18,
    -8.117318009727789e-17,
    -8.5837197618956095e-16,
    -9.123468230859098e-15,
    -9.754877841593701e-14,
    -1.0502923908637557e-12,
    -1.1402575602296091e-11,
    -1.2504359176004997e-10,
    -1.3884130493737299e-09,
    -1.5661391322766983e-08,
    -1.803670234005331e-07,
    -2.1377799155576935e-06,
    -2.6455026455026456e-05,
    -0.0003527336860670194,
    -0.005555555555555556,
    -0.16666666666666666,
};

// ln(sin v / v) - ln(1 - v^2 / pi^2) - ln(1 - v^2 / (4 pi^2)) = sum of r_n
// v^(2n) for n >= 1, 19 terms (tools/generators/log_sinc_series.py),
// highest power first: the sine's product without its first two factors,
// which converges with ratio 1/9 at v = pi.
constexpr double LOG_SINC_REMAINDER[19] = {
    -4.999784931787793e-39,
    -4.6879256563043235e-37,
    -4.409174610286837e-35,
    -4.1614779565647266e-33,
    -3.943234139979263e-31,
    -3.753345318639372e-29,
    -3.591311960415329e-27,
    -3.457397607669302e-25,
    -3.352913366060593e-23,
    -3.2807170347136566e-21,
    -3.2461184689820303e-19,
    -3.2586036882308484e-17,
    -3.335340183217054e-15,
    -3.508949461456371e-13,
    -3.846877389020977e-11,
    -4.508237303923535e-09,
    -5.956872949860709e-07,
    -0.00010175248275450248,
    -0.04001518711374445,
};

// ln(sin v / v) for 0 < v < pi, given v and pi - v: the series below 1, else
// from the sine of the smaller of v and pi - v.
double log_sinc(double v, double comp) {
  if (v < 1.0) {
    const double x = v * v;
    const size_t first = std::size(LOG_SINC_SERIES) - (v < 0.25 ? 8 : v < 0.5 ? 11 : 17);
    double s = LOG_SINC_SERIES[first];
    for (size_t i = first + 1; i < std::size(LOG_SINC_SERIES); ++i) s = s * x + LOG_SINC_SERIES[i];
    return s * x;
  }
  return ln(sine(v <= comp ? v : comp) / v);
}

// Up to this power D is taken from u = 1 on without sines (kanter_exponent):
// a = (p - 2) / (p - 1) is below 1/11 there, the series in (a u)^2 falls by
// a^2 per term at u = pi, faster than the remainder's 1/9.
constexpr double KANTER_PRODUCT_POWER = 2.1;

struct Kanter {
  double p, a, b;  // power, a = (p - 2) / (p - 1), 1 - a = 1 / (p - 1)
  double scale;    // B
  double logScale;  // ln B
  double logA, logB;  // ln a, ln b
  // D(u) = sum of e_n u^(2n) below u = 1, highest power first (as LOG_SINC_SERIES).
  double series[std::size(LOG_SINC_SERIES)];
  // Up to KANTER_PRODUCT_POWER the series of the remainder of D beside its
  // first two sine factors (kanter_exponent), divided by p - 2, highest
  // power first (as LOG_SINC_REMAINDER).
  double product[std::size(LOG_SINC_REMAINDER)];
};

// The three series of D combine into one: the coefficient of u^(2n) is
// c_n ((p - 2) a^(2n) + b^(2n) - (p - 1)) = -c_n (1 - a^m - b^m) / b with
// m = 2n + 1, and as a + b = 1, 1 - a^m - b^m = a b (P_0 + ... + P_(m-2)),
// P_j = a^j + b^j: a sum of positive terms, where the three series'
// own terms cancel to 1 / (p - 1) of their size at large p and to p - 2 of
// it near 2.
Kanter kanter_of_power(double p) {
  Kanter k{p, (p - 2.0) / (p - 1.0), 1.0 / (p - 1.0), 0.0, 0.0, log_one_plus(-1.0 / (p - 1.0)), -ln(p - 1.0), {}, {}};
  const size_t terms = std::size(LOG_SINC_SERIES);
  double aj = 1.0, bj = 1.0, sum = 0.0;
  for (size_t n = 1; n <= terms; ++n) {
    for (int j = 0; j < 2; ++j) {
      sum += aj + bj;
      aj *= k.a;
      bj *= k.b;
    }
    k.series[terms - n] = -LOG_SINC_SERIES[terms - n] * k.a * sum;
  }
  if (p <= KANTER_PRODUCT_POWER) {
    // h_n = a^(2n) s_n - r_n (1 + b + ... + b^(2n)): with S(v) = L(v) + R(v),
    // L the log of the first two factors and R the remainder, the terms of
    // (p - 2) S(a u) + R(b u) - (p - 1) R(u) have the coefficients
    // (p - 2) a^(2n) s_n + r_n (b^(2n) - (p - 1)), and b^(2n) - (p - 1) =
    // -(p - 2) (1 + b + ... + b^(2n)) as a + b = 1: (p - 2) h_n, no
    // cancellation near 2.
    const size_t rest = std::size(LOG_SINC_REMAINDER);
    double a2 = 1.0, bj = 1.0, powers = 1.0;
    for (size_t n = 1; n <= rest; ++n) {
      a2 *= k.a * k.a;
      bj *= k.b;
      powers += bj;
      bj *= k.b;
      powers += bj;
      const double sinc = n <= terms ? LOG_SINC_SERIES[terms - n] : 0.0;
      k.product[rest - n] = a2 * sinc - LOG_SINC_REMAINDER[rest - n] * powers;
    }
  }
  return k;
}

// The parts of Kanter's integrand that depend on p alone, kept for the last
// p the thread took: the many densities of one law, and of new means at one
// p, share them. They are computed on first use by the same code, so that
// the integrals do not depend on what was kept before.
struct KeptKanter {
  uint64_t powerBits = 0;  // p = +0, never Kanter's: nothing kept
  Kanter k;
};
thread_local KeptKanter keptKanter;

Kanter make_kanter(double p, double logScale) {
  KeptKanter& kept = keptKanter;
  if (kept.powerBits != std::bit_cast<uint64_t>(p)) {
    kept.k = kanter_of_power(p);
    kept.powerBits = std::bit_cast<uint64_t>(p);
  }
  Kanter k = kept.k;
  k.scale = exp_trap(logScale);
  k.logScale = logScale;
  return k;
}

double kanter_exponent(const Kanter& k, Angle t) {
  if (t.c <= 0.0) return INFINITY;
  if (t.u <= 0.0) return 0.0;
  if (t.u < 1.0) {
    const double x = t.u * t.u;
    const size_t first = std::size(k.series) - (t.u < 0.25 ? 8 : t.u < 0.5 ? 11 : 17);
    double s = k.series[first];
    for (size_t i = first + 1; i < std::size(k.series); ++i) s = s * x + k.series[i];
    return s * x;
  }
  if (k.p <= KANTER_PRODUCT_POWER) {
    // D = L(b u) - (p - 1) L(u) + (p - 2) S(a u) + R(b u) - (p - 1) R(u) =
    // ln(Q(b u) / Q(u)) + (p - 2) (sum of h_n u^(2n) - L(u)), L = ln Q for
    // Q(v) = (pi - v) (pi + v) (2 pi - v) (2 pi + v) / (4 pi^4). With
    // c = pi - u and b u = u - a u the ratio's two pairs of factors are
    // 1 + a (2 - a) u^2 / (c (2 pi - c)) and 1 + a (2 - a) u^2 / ((pi + c)
    // (3 pi - c)); every part of D is positive, so that D keeps its relative
    // accuracy however small it is (B times its error counts).
    const double c = t.c, x = t.u * t.u;
    const double inner = c * (2.0 * PI - c), outer = (PI + c) * (3.0 * PI - c);
    const double lift = k.a * (2.0 - k.a) * x;
    const double e1 = lift / inner, e2 = lift / outer;
    double sum = k.product[0];
    for (size_t i = 1; i < std::size(k.product); ++i) sum = sum * x + k.product[i];
    return log_one_plus(e1 + e2 + e1 * e2) + (k.p - 2.0) * (sum * x - ln(inner * outer * (0.25 / (PI * PI * PI * PI))));
  }
  if (k.p >= KANTER_SINE_RATIO_POWER) {
    // With sin(a u) = sin(c + b u) and sin u = sin c the powers of u cancel:
    // D = (p - 2) (ln(sin(c + b u) / sin c) - ln a) - ln sin c + ln sin(b u) - ln b,
    // the ratio's log as log1p(2 cos(c + b u / 2) sin(b u / 2) / sin c).
    const double bu = k.b * t.u, sc = sine(t.c);
    const double ratio = 2.0 * cosine(t.c + 0.5 * bu) * sine(0.5 * bu) / sc;
    return (k.p - 2.0) * (log_one_plus(ratio) - k.logA) - ln(sc) + ln(sine(bu)) - k.logB;
  }
  const double s1 = log_sinc(k.a * t.u, PI * k.b + k.a * t.c);
  const double s2 = log_sinc(k.b * t.u, PI * k.a + k.b * t.c);
  return (k.p - 2.0) * s1 + s2 - (k.p - 1.0) * log_sinc(t.u, t.c);
}

// The log integrand D - B (e^D - 1); for the smallest B (phiPrime near and
// beyond the top of the double range at large p) D - e^(D + ln B), B itself
// being negligible beside D, which is at least -ln B at the peak.
double kanter_log_integrand(const Kanter& k, Angle t) {
  const double e = kanter_exponent(k, t);
  if (e == INFINITY) return -INFINITY;
  if (k.logScale < LOG_FORM_SCALE) return e - exp_trap(e + k.logScale);
  return e - k.scale * exp_minus_one(e);
}

// Bisections of the log distance to a range's cut, over this many e-folds
// (the cut need not be sharp, only below the peak by far); the tails' outer
// integrand takes more of both.
constexpr int REACH_STEPS = 16;
constexpr double REACH_SPAN = 40.0;
constexpr int TAIL_REACH_STEPS = 24;
constexpr double TAIL_REACH_SPAN = 50.0;
constexpr int PEAK_WIDENINGS = 64;   // doublings of the step to an end of the peak's bracket
// Regula falsi steps for the peak, and the width in the log of the distance
// at which they end: far below the peak's relative width 1 / (p - 1) at
// every power up to 1e4 and beyond.
constexpr int PEAK_STEPS = 60;
constexpr double PEAK_TOLERANCE = 1e-9;
constexpr int TRAPEZOID_LEVELS = 12;
constexpr int32_t TRAPEZOID_NODES = 1 << 14;  // per sum; h is never below pi 2^-14
constexpr double TRAPEZOID_CONVERGED = 1e-10;
constexpr double TRAPEZOID_STEP = 0.5;  // the trapezoid rule's widest first step
constexpr double UPPER_PEAK = 0.05;     // c = pi - u below which a peak is integrated in ln c
// A change this small between levels ends the rule: the change is about the
// coarser level's error, and the finer level's is about 20 times its square
// on these integrands (measured from level 2 to 5), some 5e-14 here.
constexpr double DE_CONVERGED = 5e-8;
// Nor does a small change right after one above this: the errors of two
// coarse levels then happened to agree (a level with a change of 0.027
// before a small one can still be 1.5e-9 off in the log).
constexpr double LEVELS_APART = 1e-2;

// The integral of e^f over an interval of the given width by the
// double-exponential rule; point(fromLo, fromHi) makes the argument at those
// distances from the two ends.
template <class P, class F>
double de_rule(double width, const P& point, const F& f, int* calls) {
  return tanh_sinh_exp_integral(width, point, f, DE_CONVERGED, LEVELS_APART, calls);
}

// The same over [lo, hi] of [0, pi].
template <class F>
double tanh_sinh(Angle lo, Angle hi, const F& f, int* calls) {
  const double width = hi.c < hi.u ? lo.c - hi.c : hi.u - lo.u;
  auto point = [&](double fromLo, double fromHi) {
    return fromLo <= fromHi ? Angle{lo.u + fromLo, lo.c - fromLo} : Angle{hi.u - fromHi, hi.c + fromHi};
  };
  return de_rule(width, point, f, calls);
}

// The point where D(u) = level for B < 1, by regula falsi (Illinois) in the
// log of the distance from the nearer end, where D is nearly linear: ln D
// against ln u towards 0 (D grows like a u^2 / 2 there) and D against ln c
// towards pi (it grows like -(p - 1) ln c). The split point must lie far
// closer to the peak than the peak's own width, which near pi is c / (p - 1):
// a bisection of u alone cannot reach that at large phiPrime, where c is
// 1e-14 and below. Each evaluation of D is one unit of work.
Angle kanter_peak(const Kanter& k, double level, int* calls) {
  const double half = PI / 2.0;
  auto at = [&](bool nearPi, double x) {
    const double e = exp_trap(x);
    return nearPi ? Angle{PI - e, e} : Angle{e, PI - e};
  };
  ++*calls;
  const bool nearPi = kanter_exponent(k, {half, half}) < level;
  const double logLevel = ln(level);
  // x = ln c near pi, ln u near 0; F falls with x on both sides and is
  // positive where the distance is small.
  auto value = [&](double x) {
    ++*calls;
    if (nearPi) return kanter_exponent(k, at(true, x)) - level;
    return logLevel - ln(kanter_exponent(k, at(false, x)));
  };
  // An end where F <= 0: pi/2, or towards 0 the u where a u^2 / 2 = level
  // when that is nearer (D >= a u^2 / 2, its series in u having positive
  // terms). One where F > 0 by steps of doubling length down from a guess:
  // near pi D ~ (p - 2) S(a pi) + S(b pi) - (p - 1) ln(c / pi).
  double xNeg = ln(half);
  double guess;
  if (nearPi) {
    const double rest = (k.p - 2.0) * log_sinc(k.a * PI, PI * k.b) + log_sinc(k.b * PI, PI * k.a);
    guess = std::min(ln(PI) - (level - rest) / (k.p - 1.0), xNeg - 1e-3);
  } else {
    xNeg = std::min(xNeg, 0.5 * ln(2.0 * level / k.a));
    guess = xNeg - 1.0;
  }
  double fNeg = nearPi ? value(xNeg) : std::min(value(xNeg), 0.0), xPos = guess, fPos = value(xPos);
  for (int i = 0; i < PEAK_WIDENINGS && !(fPos > 0.0); ++i) {
    xNeg = xPos;
    fNeg = fPos;
    xPos = guess - std::ldexp(1.0, i);
    fPos = value(xPos);
  }
  const double x = regula_falsi_illinois(xNeg, fNeg, xPos, fPos, PEAK_STEPS, PEAK_TOLERANCE, value);
  return at(nearPi, x);
}

// The integral over [0, pi] of e^f for an f with its peak f = 0 at u = 0 and
// falling beyond (B >= 1), by the trapezoid rule in tau with u = pi tanh tau.
// The integrand is an even function of u and so of tau, and in tau it falls
// faster than exponentially towards u = pi (there f ~ -K / c, c = pi - u =
// 2 pi / (1 + e^(2 tau))), so the rule on the nodes k h, half weight at 0,
// converges geometrically in 1 / h, limited by the strip |Im tau| < pi/4
// beyond which e^f grows. Each level halves h and adds the midpoints, each
// sum running outward until a term falls below 1e-17 of it; a change below
// TRAPEZOID_CONVERGED between levels is about the coarser level's error,
// which bounds the finer one's. That error need not square from one level to
// the next: for B just above 1 (1.06 to 1.2) the level after a change of
// 5e-9 kept 1e-9 to 3e-9 of error (p = 38 to 1e4), and only the next one
// came down to 1e-14. The first step is the peak's width (tau and u agree
// near 0), at most TRAPEZOID_STEP.
template <class F>
double even_trapezoid(double first, const F& f, int* calls, bool* settled = nullptr) {
  const auto g = [&](double u, double c) { return f(Angle{u, c}); };
  return tanh_trapezoid_exp_integral(PI, first, g, TRAPEZOID_CONVERGED, TRAPEZOID_LEVELS, TRAPEZOID_NODES,
                                     TRAPEZOID_STEP, calls, settled);
}

// The same rule for a peak inside (0, pi) (B < 1), where it lies at most
// this many of its widths in tau from 0: the rule's nodes from 0 to the
// peak then cost about 20 + 10 per width, fewer than the two
// double-exponential rules on both sides of the peak with their cuts
// (about 235 evaluations); beyond it those serve.
constexpr double TRAPEZOID_PEAK_WIDTHS = 15.0;
// The first step in units of the peak's width in tau (measured: 1 to 3
// take the fewest nodes at p = 2.5 to 1e4).
constexpr double TRAPEZOID_PEAK_STEP = 1.5;

// The integral over [0, pi] of e^f, f = D - B (e^D - 1) with its peak at
// top, by the even trapezoid rule when the peak lies few of its widths from
// 0; false (nothing written) where it lies further out or the rule does not
// settle. The integrand is even in u, so the rule in tau = atanh(u / pi)
// covers both sides of the peak at once; f'' = -D'^2 at the peak (B e^D = 1
// there) gives its width 1 / D' in u, D' from a central difference.
template <class F>
bool trapezoid_across_peak(const Kanter& k, const F& f, Angle top, int* calls, double* integral) {
  const double du = 1e-6 * std::min(top.u, top.c);
  *calls += 2;
  const double slope =
      (kanter_exponent(k, Angle{top.u + du, top.c - du}) - kanter_exponent(k, Angle{top.u - du, top.c + du})) /
      (2.0 * du);
  // du / dtau = pi (1 - tanh(tau)^2) = c (2 pi - c) / pi.
  const double width = PI / (slope * top.c * (2.0 * PI - top.c));
  const double tauTop = 0.5 * ln((PI + top.u) / top.c);
  if (!(width > 0.0 && tauTop <= TRAPEZOID_PEAK_WIDTHS * width)) return false;
  bool settled = false;
  const double v = even_trapezoid(TRAPEZOID_PEAK_STEP * width, f, calls, &settled);
  if (!(settled && v > 0.0 && v < INFINITY)) return false;
  *integral = v;
  return true;
}

// ln of the integral of e^f over [0, pi] for an f with one peak (at 0 when
// peakAtZero, else at the crossing of D with peakLevel); the peak value goes to *peak.
// With the peak inside, the range is cut where f falls 45 below its peak and
// each side of the peak is taken by the double-exponential rule.
template <class F>
double single_peak_integral(const Kanter& k, const F& f, bool peakAtZero, double peakLevel, int* calls) {
  const Angle zero{0.0, PI};
  if (peakAtZero) {
    // The peak's width: f = (1 - B) D - B D^2 / 2 - ... with D = a u^2 / 2 + ...,
    // Gaussian of variance 1 / (a (B - 1)) away from B = 1, quartic there.
    const double b = k.scale;
    const double width = std::min(1.0 / std::sqrt(k.a * (b - 1.0)), std::sqrt(std::sqrt(8.0 / b) / k.a));
    return ln(even_trapezoid(width, f, calls));
  }
  const Angle top = kanter_peak(k, peakLevel, calls);
  double whole = 0.0;
  if (top.c >= UPPER_PEAK && trapezoid_across_peak(k, f, top, calls, &whole)) return ln(whole);
  const double fTop = f(top);
  const double cut = fTop - 45.0;
  // The point at which f has fallen below the cut, between top and the end
  // at distance limit in direction dir: bisection on the log of the distance
  // over 40 e-folds (the cut need not be sharp, only below the peak by far).
  auto reach = [&](double dir, double limit) {
    auto at = [&](double dist) { return dir > 0.0 ? Angle{top.u + dist, top.c - dist} : Angle{top.u - dist, top.c + dist}; };
    const double far = log_distance_bisection(limit, REACH_SPAN, REACH_STEPS, [&](double dist) {
      ++*calls;
      return f(at(dist)) > cut;
    });
    return at(exp_trap(far));
  };
  const Angle right = reach(1.0, top.c);
  if (top.c >= UPPER_PEAK) {
    auto shifted = [&](Angle t) { return f(t) - fTop; };
    double sum = tanh_sinh(top, right, shifted, calls);
    if (top.u > 0.0) sum += tanh_sinh(f(zero) >= cut ? zero : reach(-1.0, top.u), top, shifted, calls);
    return fTop + ln(sum);
  }
  // A peak near pi lies at c = pi - u down to 1e-20 and below, with
  // a width of c / (p - 1), and the integrand below it falls only like a
  // power of c, so that its integral down to u = 0 may exceed the peak's own
  // by far (near p = 2): it is cut only where it has fallen so far that the
  // rest of [0, pi] at that height is below e^-45 of the peak's own
  // integral. Both sides are taken in s = ln c, with the factor c of du = -c ds.
  const double sTop = ln(top.c);
  const double deep = cut - ln(PI * (k.p - 1.0) / top.c);
  Angle left = zero;
  if (f(zero) < deep) {
    const double far = log_distance_bisection(top.u, REACH_SPAN, REACH_STEPS, [&](double dist) {
      ++*calls;
      return f(Angle{top.u - dist, top.c + dist}) > deep;
    });
    const double dist = exp_trap(far);
    left = Angle{top.u - dist, top.c + dist};
  }
  auto side = [&](double from, double to) {
    const double width = std::fabs(to - from), dir = to > from ? 1.0 : -1.0;
    auto point = [&](double fromLo, double fromHi) { return fromLo <= fromHi ? from + dir * fromLo : to - dir * fromHi; };
    auto shifted = [&](double s) {
      const double c = exp_trap(s);
      return f(Angle{PI - c, c}) + s - fTop;
    };
    return de_rule(width, point, shifted, calls);
  };
  return fTop + ln(side(sTop, ln(left.c)) + side(ln(right.c), sTop));
}

// The tails of the law for p > 2 from the same representation. Kanter's
// variables are U uniform on (0, pi) and E exponential; the stable variable
// lies below y exactly when E exceeds B A(U) / A(0), so with E = B e^D(U) s
// and v = ln s each tail is a double integral over u in [0, pi] and v,
//   tail = e^(-d/(2 phi)) (B / pi) int int exp(D(u) + psi_u(v)) dv du,
//   psi_u(v) = v - B (e^(D(u) + v) - 1) - T (e^(-v / (p - 2)) - 1),
// where T = (p - 2) B (y / mu)^(p - 1) carries the tilt and d is the unit
// deviance; v >= 0 is the lower tail, v <= 0 the upper one. psi_u is
// concave, and the whole integrand peaks near u = 0, v = 0.
struct KanterTail {
  Kanter k;
  double tilt;   // T
  double gamma;  // 1 / (p - 2)
  bool lower;
};

double tail_exponent(const KanterTail& t, double delta, double v) {
  return v - t.k.scale * exp_minus_one(delta + v) - t.tilt * exp_minus_one(-t.gamma * v);
}

// ln of the integral of e^psi over the tail's half of the v line, for
// D(u) = delta; the peak's v goes to *peak.
double tail_inner(const KanterTail& t, double delta, double* peak, int* calls) {
  const double b = t.k.scale, bt = t.tilt * t.gamma;
  auto slope = [&](double v) { return 1.0 - b * exp_trap(delta + v) + bt * exp_trap(-t.gamma * v); };
  auto psi = [&](double v) { return tail_exponent(t, delta, v); };
  // The peak: where the decreasing slope vanishes, or the end v = 0.
  double top = 0.0;
  const double s0 = slope(0.0);
  if (t.lower ? s0 > 0.0 : s0 < 0.0) {
    double inside = 0.0, outside = t.lower ? 1.0 : -1.0;
    for (int i = 0; i < 1100 && (slope(outside) > 0.0) == t.lower; ++i) {
      inside = outside;
      outside *= 2.0;
    }
    // Bisection and Newton steps kept inside the bracket.
    double v = (inside + outside) / 2.0;
    for (int i = 0; i < 200; ++i) {
      const double g = slope(v);
      if ((g > 0.0) == t.lower) {
        inside = v;
      } else {
        outside = v;
      }
      const double curve = -b * exp_trap(delta + v) - bt * t.gamma * exp_trap(-t.gamma * v);
      double next = v - g / curve;
      if (!((next - inside) * (next - outside) < 0.0)) next = (inside + outside) / 2.0;
      const bool done = std::fabs(next - v) <= 1e-15 * (1.0 + std::fabs(v));
      v = next;
      if (done || inside == outside) break;
    }
    top = v;
  }
  *peak = top;
  *calls += 8;
  const double pTop = psi(top);
  const double curve = b * exp_trap(delta + top) + bt * t.gamma * exp_trap(-t.gamma * top);
  const double width = 1.0 / std::sqrt(curve);
  const double cut = pTop - 60.0;
  // The distance from the peak at which psi has fallen below the cut, at most limit.
  auto reach = [&](double dir, double limit) {
    double dist = std::min(width, limit);
    for (int i = 0; i < 1100 && dist < limit && psi(top + dir * dist) > cut; ++i) dist = std::min(2.0 * dist, limit);
    return dist;
  };
  auto shifted = [&](double v) { return psi(v) - pTop; };
  const double away = t.lower ? 1.0 : -1.0;
  const double outward = reach(away, INFINITY);
  double sum = de_rule(
      outward, [&](double fromLo, double fromHi) { return fromLo <= fromHi ? top + away * fromLo : top + away * (outward - fromHi); },
      shifted, calls);
  if (top != 0.0) {
    const double inward = reach(-away, std::fabs(top));
    sum += de_rule(
        inward, [&](double fromLo, double fromHi) { return fromLo <= fromHi ? top - away * fromLo : top - away * (inward - fromHi); },
        shifted, calls);
  }
  return pTop + ln(sum);
}

// ln of one tail of the law at the point's y, mu, phi (p > 2); false when B
// or the tilt leave the double range, or B is so small that B e^(D + v)
// would leave it within the integrand's reach (see LOG_FORM_SCALE).
bool kanter_tail(const TweediePoint* d, bool lower, double* logTail) {
  const double p = d->power, f = d->phiPrime;
  const double logScale = -(ln(p - 1.0) + ln(p - 2.0) + ln(f));
  const double logTilt = ln(p - 2.0) + logScale + (p - 1.0) * log_one_plus((d->y - d->mu) / d->mu);
  if (!(logScale >= LOG_FORM_SCALE && logScale < KANTER_NORMAL_LIMIT && logTilt < KANTER_NORMAL_LIMIT)) return false;
  double devianceExponent;
  if (!tweedie_deviance_exponent(p, d->mu, d->phi, d->y, &devianceExponent)) return false;
  const KanterTail t{make_kanter(p, logScale), exp_trap(logTilt), 1.0 / (p - 2.0), lower};
  int calls = 0;
  double peak = 0.0;
  // Past the evaluation's work budget every point is 0 and the tail fails.
  const int64_t budget = d->workLeft != nullptr ? *d->workLeft : INT64_MAX;
  auto outer = [&](Angle a) -> double {
    if (calls >= budget) return -INFINITY;
    const double delta = kanter_exponent(t.k, a);
    if (delta == INFINITY) return -INFINITY;
    return delta + tail_inner(t, delta, &peak, &calls);
  };
  // The peak in u. Where the inner peak lies inside the half line, the
  // outer integrand falls with u (its slope is D'(u) (1 - B e^(D + v)), and
  // the inner peak has B e^(D + v) = 1 + the tilt's term > 1); so the lower
  // tail peaks at u = 0, and the upper one where the inner peak sits at
  // v = 0 and B e^D = 1, the peak of the density integrand.
  const Angle zero{0.0, PI};
  const double lZero = outer(zero);
  Angle top = zero;
  if (!lower && logScale < 0.0) {
    top = kanter_peak(t.k, -logScale, &calls);
  }
  const double lTop = top.u > 0.0 ? std::max(outer(top), lZero) : lZero;
  const double cut = lTop - 60.0;
  // The point between top and the end at distance at most limit where the
  // outer integrand falls below the cut, by bisection on the log of the distance.
  auto reach = [&](double dir, double limit) {
    auto at = [&](double dist) { return dir > 0.0 ? Angle{top.u + dist, top.c - dist} : Angle{top.u - dist, top.c + dist}; };
    const double far = log_distance_bisection(limit, TAIL_REACH_SPAN, TAIL_REACH_STEPS,
                                              [&](double dist) { return outer(at(dist)) > cut; });
    return at(far >= ln(limit) ? limit : exp_trap(far));
  };
  auto shifted = [&](Angle a) { return outer(a) - lTop; };
  double sum = 0.0;
  if (top.u > 0.0) sum += tanh_sinh(lZero >= cut ? zero : reach(-1.0, top.u), top, shifted, &calls);
  sum += tanh_sinh(top, reach(1.0, top.c), shifted, &calls);
  tweedie_spend(d, calls);
  // A sum that overflows (a peak of the outer integrand missed by lTop) is no tail.
  if (calls >= budget || !(sum > 0.0 && sum < INFINITY)) return false;
  *logTail = devianceExponent + logScale - ln(PI) + lTop + ln(sum);
  return *logTail == *logTail;
}

// ln of Kanter's integral for the scale e^logScale.
double kanter_log_integral(double p, double logScale, int* calls) {
  const Kanter k = make_kanter(p, logScale);
  return single_peak_integral(
      k, [&](Angle t) { return kanter_log_integrand(k, t); }, k.scale >= 1.0, -logScale, calls);
}

}  // namespace

int tweedie_kanter_tail(const TweediePoint* d, bool lowerTail, double* logTail) {
  if (!(d->power > 2.0 && d->phiPrime > 0.0 && d->y > 0.0)) return 1;
  return kanter_tail(d, lowerTail, logTail) ? 0 : 1;
}

int tweedie_kanter_density(TweediePoint* d) {
  const double p = d->power, f = d->phiPrime;
  if (!(p > 2.0 && f > 0.0)) return 1;
  const double logScale = -(ln(p - 1.0) + ln(p - 2.0) + ln(f));
  if (f * p * p <= NARROW_LAW) {
    // A narrow law: the density at its mean, 1 / sqrt(2 pi f) times
    // 1 + (kurtosis / 8 - 5 skewness^2 / 24) = 1 + f p (p - 3) / 24, whose
    // next term is of order (f p^2)^2, below 1e-18.
    d->methodLogDensity = -(ln(f) + LN_2PI) / 2.0 + f * p * (p - 3.0) / 24.0;
  } else if (logScale < LOG_FORM_SCALE) {
    // The smallest B, with pi (p - 1) phiPrime near or past the top of the double range: all in logs.
    if (tweedie_kanter_log_density(d, ln(f), &d->methodLogDensity) != 0) return 1;
  } else {
    int calls = 0;
    const double l = kanter_log_integral(p, logScale, &calls);
    tweedie_spend(d, calls);
    d->methodLogDensity = l - ln(PI * (p - 1.0) * f);
  }
  d->methodDensity = exp_trap(d->methodLogDensity);
  return 0;
}

int tweedie_kanter_log_density(const TweedieLaw* d, double logPhiPrime, double* l) {
  const double p = d->power;
  if (!(p > 2.0)) return 1;
  int calls = 0;
  const double logScale = -(ln(p - 1.0) + ln(p - 2.0) + logPhiPrime);
  *l = kanter_log_integral(p, logScale, &calls) - ln(PI * (p - 1.0)) - logPhiPrime;
  tweedie_spend(d, calls);
  return *l == *l ? 0 : 1;
}

// The untilted law's distribution function: the relative tolerance of its
// integral's pieces and how deep they are halved.
constexpr double UNTILTED_TOL = 1e-15;
constexpr int32_t UNTILTED_DEPTH = 24;
// The e-folds below g(pi/2) at which the upper half is cut, and the
// smallest cut (tweedie_kanter_untilted_log_cdf).
constexpr double UNTILTED_CUT = 40.0;
constexpr double UNTILTED_SMALLEST_CUT = 1e-18;

int tweedie_kanter_untilted_log_cdf(const TweedieLaw* d, double y, double* logCdf) {
  const double p = d->power, mu = d->mu, phi = d->phi;
  if (!(p > 2.0 && y > 0.0 && mu > 0.0 && phi > 0.0)) return 1;
  // F(y) = e^E (1 / pi) int_0^pi exp(-B (e^D(u) - 1)) du, with B =
  // 1 / ((p - 1) (p - 2) phi y^(p-2)) and the exponent
  // E = (mu^(2-p) - y^(2-p) / (p - 1)) / (phi (p - 2)), its parts taken
  // relative to 1 so that near 2 nothing cancels.
  const double q = p - 2.0, lnY = ln(y);
  const double e = (exp_minus_one(-q * ln(mu)) / q - exp_minus_one(-q * lnY) / ((p - 1.0) * q) + 1.0 / (p - 1.0)) / phi;
  const double logScale = -(ln(p - 1.0) + ln(q) + ln(phi) + q * lnY);
  if (!(e == e && logScale == logScale) || logScale > LN_DBL_MAX) return 1;
  const Kanter k = make_kanter(p, logScale);
  // The integrand g falls from 1 at u = 0 to 0 at pi, each half of [0, pi]
  // by the adaptive Gauss-Kronrod rule nested with Patterson's extension:
  // the lower one in u, the upper one in s = ln c, c = pi - u, where g is
  // about exp(-B a pi / c) and falls from near 1 to 0 over a few units of s
  // about ln(B a) however small B a is (in c every power of 2 closer to
  // the fall took a halving of the piece).
  int32_t calls = 0;
  const auto g = [&](Angle t) {
    ++calls;
    const double x = kanter_exponent(k, t);
    return x == INFINITY ? 0.0 : exp_trap(-k.scale * exp_minus_one(x));
  };
  int32_t splits = 0;
  double lower = NAN, upper = 0.0;
  const auto lowerNode = [&](double u, double* value, double* tolerance) {
    *value = g(Angle{u, PI - u});
    *tolerance = UNTILTED_TOL;
    return *value == *value;
  };
  if (!gauss_kronrod_patterson_adaptive(lowerNode, 0.0, 0.5 * PI, 0.0, UNTILTED_DEPTH, &splits, &lower)) lower = NAN;
  // The upper half's cut: for c <= pi/2 (u >= pi/2), e^D - 1 is at least
  // a (2 - a) u^2 / (c (2 pi - c)) >= K / c, K = a (2 - a) pi / 8 (D's
  // parts beside the log1p of that are positive up to KANTER_PRODUCT_POWER,
  // above TWEEDIE_UNTILTED_POWER), so below c = B K / (40 - ln g(pi/2)) g is
  // below e^-40 g(pi/2); and g rises with c. Either way the part below the
  // cut, or below 1e-18, is under 1e-17 of the lower half, at least
  // (pi/2) g(pi/2). Where g(pi/2) is 0 so is the upper half.
  const double half = g(Angle{0.5 * PI, 0.5 * PI});
  const double reach = k.scale * (k.a * (2.0 - k.a) * PI / 8.0) / (UNTILTED_CUT - ln(half));
  const double cut = std::max(reach, UNTILTED_SMALLEST_CUT);
  if (half > 0.0 && cut < 0.5 * PI) {
    const auto upperNode = [&](double s, double* value, double* tolerance) {
      const double c = exp_trap(s);
      *value = g(Angle{PI - c, c}) * c;
      *tolerance = UNTILTED_TOL;
      return *value == *value;
    };
    if (!gauss_kronrod_patterson_adaptive(upperNode, ln(cut), ln(0.5 * PI), 0.0, UNTILTED_DEPTH, &splits, &upper)) upper = NAN;
  }
  const double sum = lower + upper;
  tweedie_spend(d, calls);
  if (!(sum > 0.0 && sum < INFINITY)) return 1;
  *logCdf = std::min(e + ln(sum / PI), 0.0);
  return *logCdf == *logCdf ? 0 : 1;
}
