// The Tweedie density dispatcher and the tabulated density method.
//
// tweedie_method_density runs a route of router.h at a point of the law: the
// two series, Kanter's integral or the Fourier inversion, the evaluation at p
// itself across and near p = 2 (near_two.h), the gamma law at p = 2 and the
// Chebyshev tables. Each writes the method density y a(y, phi) and its log
// (methodDensity, methodLogDensity), which the driver composes with the
// deviance factor. tweedie_density runs the method a record names, the
// point mass at y = 0 with its derivatives among them.
#pragma once
#include <cstdint>

#include "distributions/tweedie/law.h"
#include "distributions/tweedie/record.h"
#include "distributions/tweedie/router.h"

// Runs the record's method on a prepared record (for every method but 0 and
// 5 after tweedie_deviance). Returns 0, or 1 for a method outside 0..6, a
// tabulated point outside every region, or a failed series, gamma density or
// Kanter integral.
int tweedie_density(TweedieDist* d);

// Runs the route at the prepared point; 0, or 1 for the point mass, NONE, a
// tabulated point outside every region, or a failed series, gamma density or
// Kanter integral.
int tweedie_method_density(TweediePoint* d, TweedieRoute route);

// ln P(Y = 0) of the law (p < 2; LOG_ZERO where the mass is below the double range).
double tweedie_log_zero_mass(double p, double mu, double phi);

// Whether the density changes from Kanter's integral to the series between
// y = a and b (p > 200): their last digits differ there by more than an
// integral across the change can be held to, which would halve its pieces
// in vain.
bool tweedie_series_limit_between(const TweedieLaw* d, double a, double b);

// Whether the method density of the law at y with phiPrime f, and at every
// larger y (p > 2), is the alternating series itself: integrals of the
// density from y upward, also beyond the evaluator's range, cross no change
// of method (whose digits would differ by the last ones of the methods).
bool tweedie_series_above(const TweedieLaw* d, double y, double f);

// The alternating series for p > 2 at the point's phiPrime and alpha,
// started at its largest term; above TWEEDIE_SERIES_MAX_POWER from ln
// phiPrime, and Kanter's integral where it does not settle within its
// terms. Writes methodDensity and methodLogDensity; returns 0, or 1 when the
// series fails.
int tweedie_alternating_series_density(TweediePoint* d);

// The tables by two-dimensional Lagrange interpolation at the region's
// coordinates mp (for p) and mf (for phiPrime), both in [-1, 1]: region r
// (0..11) of the twelve regions, and the region around p = 2 with
// phiPrime > 0.9. The interpolant goes to *out. Return 1 when out is null or
// r lies outside 0..11, else 0. The record is not read.
int tweedie_table_eval(TweedieDist* d, double mp, double mf, int r, double* out);
int tweedie_table_p2(TweedieDist* d, double mp, double mf, double* out);

// A Chebyshev grid and its table: rows (phiPrime nodes) of 16 doubles each,
// pCount (16 or 15) p nodes, the columns beyond pCount zero.
struct TweedieTableGrid {
  const double* pNodes;
  const double* pWeights;
  int pCount;
  const double* phiNodes;
  const double* phiWeights;
  int phiCount;
  const double* table;
};

// The two builds of the interpolation behind the table functions, chosen once
// from the processor's features. Both take the same operations in the same
// order and give the same bits.
double tweedie_table_interpolate_generic(const TweedieTableGrid* g, double mp, double mf);
double tweedie_table_interpolate_avx2(const TweedieTableGrid* g, double mp, double mf);
// The same in two steps: the basis in p at mp (16 values, the last zero
// for 15 nodes), which the points of one law share, then the rest at mf.
void tweedie_table_p_basis_generic(const TweedieTableGrid* g, double mp, double* basis);
void tweedie_table_p_basis_avx2(const TweedieTableGrid* g, double mp, double* basis);
double tweedie_table_interpolate_basis_generic(const TweedieTableGrid* g, const double* basis, double mf);
double tweedie_table_interpolate_basis_avx2(const TweedieTableGrid* g, const double* basis, double mf);

// The tables at one power: the first region whose p interval holds it (-1
// for none) and the basis in p there, for the many points of one law.
struct TweedieTablePower {
  int32_t region;
  alignas(32) double basis[16];
};
void tweedie_table_power(double p, TweedieTablePower* out);

// The tabulated method density (y a(y, phi)) and its log at phiPrime f for
// the power of t; 0, or 1 (nothing written) for an f that is not positive
// or a power in no region.
int tweedie_table_density(const TweedieTablePower& t, double f, double* methodDensity, double* methodLogDensity);
