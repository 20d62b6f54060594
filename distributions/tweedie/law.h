// The Tweedie law as the evaluator's internals take it: the parameters of a
// validated record, the constants derived from them, the options that steer
// the methods and the work budget, in a few dozen bytes. The driver builds it
// once from a record (tweedie_law); the density at y of a law
// (tweedie_law_log_density) needs no record, so the integrals of the
// distribution function and the quantiles' trial points evaluate their
// densities without copying or re-entering the whole request.
//
// A TweediePoint is the law at one argument: y, phiPrime and zeroProb, and
// what a density method writes there (the method density and its log, the
// series' sums and range, the Fourier inversion's scratch). Its fields carry
// the record's names.
#pragma once
#include <cstdint>

#include "distributions/tweedie/record.h"
#include "numeric/elementary.h"
#include "numeric/power.h"

struct TweedieLaw {
  double power;         // p
  double mu;            // mean
  double phi;           // dispersion
  double alpha;         // (2 - p) / (1 - p)
  double accuracy;      // relative accuracy of the series and the Fourier inversion; <= 0: defaults
  double p2Window;      // half-width of the band around p = 2 (never 0)
  uint8_t noTable;      // never take the tables
  uint8_t forceFourier;  // Kanter's region runs the Fourier inversion instead
  int64_t* workLeft;    // the budget of the evaluation in progress, or null for none
};

struct TweediePoint : TweedieLaw {
  double y = 0.0;                 // argument
  double phiPrime = 0.0;          // phi / y^(2-p) (phi when y = 0)
  double zeroProb = 0.0;          // p < 2: exp(-1 / ((2 - p) phiPrime))
  double methodDensity = 0.0;     // out: y a(y, phi)
  double methodLogDensity = 0.0;  // out: its log
  double seriesLogSums[2] = {};   // out, 1 < p < 2: ln W (the derivatives add ln of the sum of j W_j)
  int32_t seriesRange[2] = {};    // out, 1 < p < 2: first and last term index summed
  double fourierAngle = 0.0, fourierRho = 0.0, fourierRhoPower = 0.0;  // Fourier integrand scratch
  double zeroSpacing = 0.0;       // width of the last zero-to-zero interval of the Fourier density
};

// Work spent from the law's budget, as tweedie_spend and tweedie_take_point
// spend a record's.
inline void tweedie_spend(const TweedieLaw* l, int64_t units) {
  if (l->workLeft != nullptr) *l->workLeft -= units;
}
inline bool tweedie_take_point(const TweedieLaw* l) {
  if (l->workLeft == nullptr) return true;
  if (*l->workLeft <= 0) return false;
  --*l->workLeft;
  return true;
}

// The law of a validated record: its p, mu, phi, options and work budget
// (the window defaulted as the driver defaults it).
TweedieLaw tweedie_law(const TweedieDist* d);

// The law with its power set to p (alpha follows).
inline TweedieLaw tweedie_law_at_power(TweedieLaw law, double p) {
  law.power = p;
  law.alpha = (2.0 - p) / (1.0 - p);
  return law;
}

// phi / y^(2-p) of the law at y (phi at y = 0), as tweedie_prepare derives a record's.
inline double tweedie_phi_prime(const TweedieLaw& law, double y) {
  return y != 0.0 ? law.phi / pow_trap(y, 2.0 - law.power) : law.phi;
}

// The prepared point of the law at y with phiPrime f = tweedie_phi_prime(law, y).
inline TweediePoint tweedie_point_at(const TweedieLaw& law, double y, double f) {
  TweediePoint t{law};
  const double p = law.power;
  t.y = y;
  t.phiPrime = f;
  if (p < 2.0) t.zeroProb = exp_trap(-1.0 / ((2.0 - p) * t.phiPrime));
  return t;
}

// The prepared point of the law at y, as tweedie_prepare derives a record's.
inline TweediePoint tweedie_point(const TweedieLaw& law, double y) {
  return tweedie_point_at(law, y, tweedie_phi_prime(law, y));
}

// A point of the law with power p at phiPrime f, for a density method alone
// (no argument y: the method density depends on p and f only).
inline TweediePoint tweedie_method_point(const TweedieLaw& law, double p, double f) {
  TweediePoint t{tweedie_law_at_power(law, p)};
  t.phiPrime = f;
  return t;
}

// The point of a prepared record, its method results as the record holds
// them; and those results written back.
TweediePoint tweedie_point_of(const TweedieDist* d);
void tweedie_store_point(const TweediePoint& t, TweedieDist* d);
// The record's method results into a point (what a method leaves that
// does not write them all).
void tweedie_load_results(const TweedieDist* d, TweediePoint* t);

// ln f(y) of the law at y (LOG_ZERO for a zero density), as the density
// part of tweedie_dist_eval gives it for a record of the law at y: the same
// checks of y, method and bits. False where that evaluation fails (a y
// outside the evaluator's range, a failed method, or p = 1, whose scaled
// Poisson law the driver alone evaluates).
bool tweedie_law_log_density(const TweedieLaw* law, double y, double* logDensity);
