// The gamma distribution with shape a and scale 1 on the log scale: log lower
// and upper tails, log density, and the quantile from a lower or an upper tail
// probability. gamma_dist_eval works on a GammaDist request record. The tails
// come from a series, a continued fraction, the asymptotic expansion far above
// the shape or Temme's uniform asymptotic expansion about the mean of a large
// shape, and from numerical integration of the density when those fail. The
// quantiles are steps in ln x on the smaller log tail, each solving the tail's
// local Taylor model. incomplete_gamma gives the tails in linear scale.
#pragma once
#include <cstdint>

struct TrapezoidIntegral;

// Operation bits of GammaDist.flags (any combination of 1..15).
constexpr uint32_t GAMMA_LOG_CDF_SF = 1;      // logCdf, logSdf (and logPdf) at x
constexpr uint32_t GAMMA_LOG_PDF = 2;         // logPdf at x
constexpr uint32_t GAMMA_LOWER_QUANTILE = 4;  // x from p; nothing else is done
constexpr uint32_t GAMMA_UPPER_QUANTILE = 8;  // x from q; nothing else is done

// The smallest relative tolerance of the tail engines, 4 eps.
constexpr double GAMMA_REL_TOL_FLOOR = 8.881784197001256e-16;

// The caller zero-fills the record, then sets flags, the inputs of the
// operation and relTol. The quantile operations leave the last point
// evaluated in x with its log tails and log density.
struct GammaDist {
  uint32_t flags;
  double p;        // lower-tail probability (lower quantile)
  double x;        // argument; the quantile on return from a quantile operation
  double shape;    // a, scale 1
  double logCdf;   // ln P(X <= x)
  double logSdf;   // ln P(X > x); the upper quantile's target cell
  double logPdf;   // ln density at x
  double relTol;   // raised to GAMMA_REL_TOL_FLOOR and written back
  double q;        // upper-tail probability (upper quantile)
  double shapeM1;  // exponent s - 1 of the integrand t^(s-1) e^-t
  uint32_t method;  // last approximation of gamma_tail_by_series: 0 series, 2 the
                    // expansion about the mean, 3 upper and 4 lower continued fraction
  double grow;     // bracket factors of a quantile search (the callbacks below)
  double shrink;
  TrapezoidIntegral* integral;  // the integration in use, read by its integrand
  double minX;     // raised to 2.225073858507202e-305 / relTol (no operation reads it)
};

// 0 on success, 1 on failure. GAMMA_LOWER_QUANTILE alone if set, else
// GAMMA_UPPER_QUANTILE alone if set, else GAMMA_LOG_CDF_SF then GAMMA_LOG_PDF.
int gamma_dist_eval(GammaDist* g);

// ln of the gamma(a) density at x into *out and 0; 1 for x < 0, a <= 0 or an
// input that is not a finite number (out untouched). At x = 0: 0 for a = 1,
// otherwise the missing value.
int gamma_log_density(double x, double a, double* out);

// P(a, x), Q(a, x) and the density at x in linear scale; 0, or 1 with -2, -2, 0.
int incomplete_gamma(double x, double a, double* lower, double* upper, double* density);

// The tail engines: read x, shape and relTol, write logCdf, logSdf and logPdf; 0 or 1.
int gamma_tail_by_series(GammaDist* g);
int gamma_tail_by_integration(GammaDist* g);

// Integrand t^shapeM1 e^-t of gamma_tail_by_integration, scaled by e^-K with
// the exponent K of g->integral, and by the fraction of ln(x^shapeM1 e^-x)
// (lower end x) for accuracy; user is the GammaDist.
int gamma_log_integrand_cb(double t, void* user, double* value);

