// Integrals of the Tweedie density on the log scale of its argument: the
// density of ln Y, e^u f(e^u), over an interval of u by the adaptive
// Gauss-Kronrod rule (nested with Patterson's extension), and over a whole
// tail by pieces that double in width away from the argument. Every density
// is the law's at e^u (tweedie_law_log_density), spending from its work
// budget.
#pragma once
#include "distributions/tweedie/law.h"

// The integral of x f(x) / e^logScale over x = y0 e^t, t in [a, b] (a <= b):
// where the log density at the middle is given (an interval short on the
// density's scale), the 7-point Kronrod rule if it settles the whole
// interval; else each piece extended to Patterson's rule, then halved,
// until the error estimate of its nested sums is below relTol of its value
// or its share of absTol; false when a density fails or a piece does not
// settle.
bool tweedie_density_integral(const TweedieLaw* d, double y0, double a, double b, double logScale, double relTol,
                              double absTol, double* out, const double* middleLogDensity = nullptr);

// The same integral of the density of ln(Y - shift) (0 <= shift < y0) over
// x = shift + (y0 - shift) e^t: shift 0 is tweedie_density_integral's.
bool tweedie_shifted_density_integral(const TweedieLaw* d, double y0, double shift, double a, double b,
                                      double logScale, double relTol, double absTol, double* out,
                                      const double* middleLogDensity = nullptr);

// ln of the density of ln(Y - shift) at x = shift + (y0 - shift) e^t, as
// tweedie_log_density_at (which it is where shift is 0).
bool tweedie_shifted_log_density_at(const TweedieLaw* d, double y0, double shift, double t, double* out);

// Above p = 2 no piece of a tail integral is wider than this many times
// 1 / (p - 2) in ln y at its start, nor a lower tail's pieces at any point:
// below the bulk y^(2-p) grows by a factor e in each such step, an edge that
// the rule of a wider piece fails to see while its two sums agree; so would
// a lower tail's pieces that doubled past the bulk into a steep far end.
constexpr double TWEEDIE_BULK_EDGE_STEPS = 16.0;

// ln of the slope in ln y of the deviance term of the log density at y,
// |y (y^(1-p) - mu^(1-p))| / ((p - 1) phi), which dominates it far in the
// tails (and below the mean for large p).
double tweedie_log_slope(const TweedieLaw* d, double y);

// The relative accuracy that integrals of the density about y can be held
// to: 1e-13, or more for narrow laws and steep densities, which move with the
// rounding of their double arguments.
double tweedie_integral_tolerance(const TweedieLaw* d, double y);

// ln of the tail of the law below (lower) or above y > 0, by pieces that
// start at width in ln y and grow (by 4 after a piece that the 15-point
// rule settled, 3 after the first; after one that had to be halved, at the
// width of its far end; no further than where the density, falling ever
// faster, has vanished), until a piece adds less than 1e-16 of the sum
// while the density falls, or the rest is bounded below that where the log
// density falls ever faster (its value and slope taken at each piece's
// furthest nodes); a piece after which that rest is below 1e-8 of the sum
// tries the 7-point rule first. Once the tail falls ever faster with its
// rest bounded, the rest up to its end is tried as one piece in the
// variable where the law's log density falls about linearly (p > 2, an
// unshifted tail). ln(y f(y)) goes to *logAtY. false when a
// density fails, the tail leaves the evaluator's range, or 200 pieces do not
// reach its end.
bool tweedie_density_tail(const TweedieLaw* d, double y, bool lower, double width, double* logTail, double* logAtY);

// The upper tail above y for p > 2 as tweedie_density_tail's, its integral
// running on past the evaluator's range (up to the double range), where
// tweedie_log_density_at gives the density still.
bool tweedie_far_upper_tail(const TweedieLaw* d, double y, double width, double* logTail, double* logAtY);

// The same tail integrated in ln(x - shift) (0 <= shift < y), width in that
// variable: just above the bulk of a large power, with shift its median,
// the density falls like that of the largest jump, (x - shift)^(-1-a), whose
// density in ln(x - shift) is nearly e^(-a ln(x - shift)) over orders of
// magnitude of x - shift, where in ln x it changes over (x - shift) / x.
bool tweedie_far_upper_tail_above(const TweedieLaw* d, double y, double shift, double width, double* logTail,
                                  double* logAtY);

// ln(x f(x)) of the law at x = y0 e^t (LOG_ZERO where f is 0),
// also beyond the evaluator's range for p > 2 (phi x^(p-2) past the double
// range, where the alternating series from ln phiPrime serves up to p of
// about 1e5); false when the evaluation fails or the work budget is spent.
bool tweedie_log_density_at(const TweedieLaw* d, double y0, double t, double* out);
