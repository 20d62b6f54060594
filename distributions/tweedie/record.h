// The Tweedie request-and-result record: the distribution with power p >= 1,
// mean mu > 0 and dispersion phi > 0 (variance phi mu^p) at an argument y.
// The caller zero-fills a record, sets the inputs and operation bits, runs the
// evaluation and reads the results back from the same record. A record is
// plain data that copies by value; the evaluator's sub-evaluations work on
// its law (law.h), not on copies of it.
//
// Densities are assembled as f(y) = a(y, phi) exp(-d(y, mu) / (2 phi)) with d
// the unit deviance; every density method delivers the method density
// y a(y, phi), which depends on y and phi only through phiPrime = phi / y^(2-p).
#pragma once
#include <bit>
#include <cstdint>

#include "numeric/log_gamma.h"  // LOG_ZERO, ln 0 throughout the Tweedie code
#include "numeric/trapezoid.h"

struct HostPool;

// Operation bits of TweedieDist.flags (any combination).
constexpr uint32_t TWEEDIE_DENSITY = 0x1;                // density and log density
constexpr uint32_t TWEEDIE_DENSITY_DERIV_PHI = 0x2;      // density derivatives by phi
constexpr uint32_t TWEEDIE_DENSITY_DERIV_MU = 0x4;       // ... by mu
constexpr uint32_t TWEEDIE_DENSITY_DERIV_P = 0x8;        // ... by p
constexpr uint32_t TWEEDIE_DENSITY_DERIVS = 0xe;
constexpr uint32_t TWEEDIE_CDF = 0x10;                   // CDF and log CDF
constexpr uint32_t TWEEDIE_CDF_DERIV_PHI = 0x20;         // CDF derivative by phi
constexpr uint32_t TWEEDIE_CDF_DERIV_MU = 0x40;          // ... by mu
constexpr uint32_t TWEEDIE_CDF_DERIV_P = 0x80;           // ... by p
constexpr uint32_t TWEEDIE_CDF_DERIVS = 0xe0;
constexpr uint32_t TWEEDIE_SF = 0x100;                   // SF and log SF
constexpr uint32_t TWEEDIE_LOWER_QUANTILE = 0x200;       // lower quantile of the probability in density
constexpr uint32_t TWEEDIE_UPPER_QUANTILE = 0x400;       // upper quantile of the probability in density
// Any of these bits runs the density part of the evaluation (the
// distribution function reads the density it leaves), any of the second the
// distribution-function part.
constexpr uint32_t TWEEDIE_DENSITY_PART = 0x1ff;
constexpr uint32_t TWEEDIE_CDF_PART = 0x1f0;

// Density methods: the values of TweedieDist.method, as the record carries
// them (router.h decides them and maps them to what runs).
constexpr uint32_t TWEEDIE_METHOD_POINT_MASS = 0;          // y = 0: the point mass P(Y = 0)
constexpr uint32_t TWEEDIE_METHOD_SERIES_BELOW_TWO = 1;    // series for 1 < p < 2
constexpr uint32_t TWEEDIE_METHOD_ALTERNATING_SERIES = 2;  // p > 2: the alternating series (Kanter's
                                                           // integral where it cannot settle)
constexpr uint32_t TWEEDIE_METHOD_KANTER = 3;              // p > 2: Kanter's integral (forceFourier:
                                                           // the Fourier inversion)
constexpr uint32_t TWEEDIE_METHOD_EXACT_ACROSS_TWO = 4;    // the band across p = 2, evaluated at p itself
constexpr uint32_t TWEEDIE_METHOD_GAMMA = 5;               // p = 2: the gamma law
constexpr uint32_t TWEEDIE_METHOD_TABLE = 6;               // Chebyshev tables (near 2 with phiPrime
                                                           // above 0.9: evaluated at p itself)

// Defaults chosen by accuracy <= 0 and p2Window == 0.
constexpr double TWEEDIE_SERIES_LOG_CUTOFF = -36.7368005696771;  // ln 2^-53
constexpr double TWEEDIE_FOURIER_ACCURACY = 1e-10;
constexpr double TWEEDIE_P2_WINDOW = 0.08;

struct TweedieDist {
  double y;                      // argument (>= 0)
  int32_t index;                 // vector mode: element of xArray to evaluate
  double power;                  // p
  double mu;                     // mean
  double phi;                    // dispersion
  uint32_t flags;                // operation bits
  double accuracy;               // relative accuracy of series and Fourier; <= 0: defaults
  uint32_t method;               // density method 0..6
  const double* xArray;          // vector mode: the arguments
  int32_t count;                 // vector mode: number of arguments
  uint32_t vectorMode;           // nonzero: y and method density from the vector arrays
  uint8_t forceFourier;          // method 3 runs the Fourier inversion, with numeric derivatives
  uint8_t keepPhiFit;            // read by nothing: Kanter's integral needs no fit in phiPrime
  double density;                // out; in: probability of the quantile operations
  double logDensity;             // out (LOG_ZERO for a zero density); quantile target cell
  double cdf, logCdf;            // out
  double cdfDerivs[3];           // out: by p, by phi, by mu
  double sf, logSf;              // out
  double lowerQuantile;          // out
  double upperQuantile;          // out
  double densityDerivs[3];       // out: by p, by mu, by phi
  double logDensityDerivs[3];    // out: by p, by phi, by mu
  double deviance[3];            // unit deviance d, d by p, d by mu
  double methodDensity, methodLogDensity;  // y a(y, phi) and its log
  double methodDensityDerivs[2];     // method density by p, by phi
  double methodLogDensityDerivs[2];  // method log density by p, by phi
  double* densityArray;          // vector mode: method density per argument
  double* logDensityArray;       // vector mode: its log per argument
  double devianceFactor;         // exp(-d / (2 phi))
  double devianceExponent;       // -d / (2 phi)
  double devianceFactorDerivs[3];  // devianceFactor by p, by mu, by phi
  double seriesLogSums[2];       // 1 < p < 2: ln W and ln of the sum of j W_j
  double alpha;                  // (2 - p) / (1 - p)
  double fourierAngle, fourierRho;  // Fourier integrand scratch
  double phiPrime;               // phi / y^(2-p) (phi when y = 0)
  double zeroProb;               // p < 2: exp(-1 / ((2 - p) phiPrime))
  double fourierRhoPower;        // Fourier integrand scratch
  double zeroSpacing;            // width of the last zero-to-zero interval of the Fourier density
  HostPool* pool;                // vector mode: the work pool
  double p2Window;               // half-width of the band around p = 2 (method 4); 0: 0.08
  double phiFit[4];              // kept in the layout, read and written by nothing (no fit in
  double phiFit2[4];             // phiPrime is made: Kanter's integral is exact and cheap)
  int32_t seriesRange[2];        // first and last term index summed by the series for 1 < p < 2
  uint8_t noTable;               // never choose the tabulated method
  TrapezoidIntegral integral;    // out: the last trapezoid integral of the distribution function
  // The work the evaluation in progress may still spend, shared by all its
  // sub-evaluations (through the law). A record handed to tweedie_dist_eval
  // with null gets the evaluator's own budget for the time of the call; one
  // with a counter of the caller's spends from that.
  int64_t* workLeft;
};

// Work of an evaluation, counted in integrand points of the distribution
// function's integrals, series terms and quadrature nodes of the densities.
inline void tweedie_spend(TweedieDist* d, int64_t units) {
  if (d->workLeft != nullptr) *d->workLeft -= units;
}
// One integrand point: false, with nothing spent, once the budget is gone.
inline bool tweedie_take_point(TweedieDist* d) {
  if (d->workLeft == nullptr) return true;
  if (*d->workLeft <= 0) return false;
  --*d->workLeft;
  return true;
}
