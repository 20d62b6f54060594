// Where the Tweedie evaluator decides what runs. Every choice between
// methods is made here, each on one named threshold:
// - the record's density method for (y, p, phiPrime) (tweedie_choose_method,
//   the numbering the record carries) and what runs for it
//   (tweedie_density_route);
// - the method of the exact evaluation at p itself across p = 2
//   (tweedie_exact_route), and where it is a polynomial in p through such
//   values instead (tweedie_near_two_interpolates);
// - where the alternating series above p = 2 converges fast and where it
//   settles within its terms;
// - the order in which the distribution function tries its methods
//   (tweedie_cdf_plan);
// - the quantiles' shortcuts.
// The README beside this file maps the routes.
#pragma once
#include <cstdint>

#include "distributions/tweedie/law.h"
#include "distributions/tweedie/record.h"
#include "numeric/constants.h"

// |p - 2| below this is p = 2, the gamma law.
inline constexpr double TWEEDIE_P_IS_TWO = 1.110223024625157e-15;
// The band around 2 where phiPrime above TWEEDIE_NEAR_TWO_PHI_PRIME (beyond
// the tables' reach) has the method density evaluated at p itself.
inline constexpr double TWEEDIE_NEAR_TWO_LOW = 1.9;
inline constexpr double TWEEDIE_NEAR_TWO_HIGH = 2.1;
inline constexpr double TWEEDIE_NEAR_TWO_PHI_PRIME = 0.9;
// Within this distance of 2 the exact evaluation is the cubic in p through
// exact values at nodes across the band (near_two.cpp): below 2 always,
// above 2 only where its node 2 + TWEEDIE_NEAR_TWO_BAND takes the
// alternating series (phiPrime above 0.6 / TWEEDIE_NEAR_TWO_BAND, where
// Kanter's integral at p spends 55 to 80 points on the fall of its
// integrand near pi, four times the cubic's cost). Elsewhere above 2
// Kanter's integral at p itself, which keeps its digits as p nears 2 (within
// 1e-14 of the cubic from 2 + 2e-15 on); from the band's edge on, the
// evaluation at p itself.
inline constexpr double TWEEDIE_NEAR_TWO_BAND = 2e-4;
// Above p = 2 the alternating series is the density method for phiPrime >
// TWEEDIE_SERIES_SCALE / (p - 2) where, too, Kanter's scale B = 1 / ((p - 1)
// (p - 2) phiPrime) is below TWEEDIE_SERIES_MAX_KANTER_SCALE. The terms'
// magnitudes add up to about e^(2.1 B) times their sum, whatever p, and the
// sum loses 1e-16 to 4e-16 of itself per unit of that ratio (measured against
// mpmath from p = 2.1 to 200, tools/oracles/tweedie_series_edge_reference.py):
// at B = 2 some 70, within 3e-14; at B = 6.5 (the first bound alone at p =
// 2.1) 7.6e5 and 2.6e-10. The second bound acts below p = 1 + 1 / (2 *
// 0.14), about 4.6, and beyond the tables' phiPrime only up to p = 2.4.
inline constexpr double TWEEDIE_SERIES_SCALE = 0.14;
inline constexpr double TWEEDIE_SERIES_MAX_KANTER_SCALE = 2.0;
// Where the series converges fast, Kanter's integral is still the density
// method where (p - 2) B^TWEEDIE_KANTER_OVER_SERIES_EXPONENT is at least
// TWEEDIE_KANTER_OVER_SERIES_LEVEL, B = 1 / ((p - 1) (p - 2) phiPrime)
// Kanter's scale: the series' terms fall slowly there (their count grows
// about as p), while the integral's cost depends on B alone (measured in
// instructions from p = 10 to 200, B = 0.5 to 1e-3: the two cost the same
// on this curve, within a fifth).
inline constexpr double TWEEDIE_KANTER_OVER_SERIES_EXPONENT = 0.4;
inline constexpr double TWEEDIE_KANTER_OVER_SERIES_LEVEL = 6.5;
// Below this power that level is out of reach where the series converges
// fast (there B < 1 / (TWEEDIE_SERIES_SCALE (p - 1)), and (p - 2) B^0.4 <
// 6.5 up to p = 8.7), and the choice takes no logarithms.
inline constexpr double TWEEDIE_KANTER_OVER_SERIES_FROM = 8.5;
// The exact evaluation near 2 takes the series only for phiPrime >
// TWEEDIE_EXACT_SERIES_SCALE / (p - 2): from there on its terms (some 25)
// keep 5e-15 of the sum (measured against mpmath from p = 2.0002 to 2.1;
// 7e-15 at 0.5, 1e-13 at 0.3, 5e-12 at 0.2), and cost a third of Kanter's
// integral, whose flat top near B = 1 takes the most points.
inline constexpr double TWEEDIE_EXACT_SERIES_SCALE = 0.6;
// Above this power the series' terms fall too slowly for its 5000 terms,
// and it serves only where Kanter's scale 1 / ((p - 1) (p - 2) phiPrime) is
// below the double range (the terms then fall by about that scale^(1/(p-1))).
inline constexpr double TWEEDIE_SERIES_MAX_POWER = 200.0;
// The compound Poisson-gamma sums give the distribution function below 2
// while the largest term of the density series lies below this count.
inline constexpr double TWEEDIE_POISSON_GAMMA_JMAX = 1e5;
// Above this power the distribution function tries the Fourier form and
// Kanter's tails before the trapezoid integrals of the density (slow there),
// and up to it after them.
inline constexpr double TWEEDIE_FOURIER_FIRST_POWER = 10.0;
// The lower quantile of p < TWEEDIE_LARGE_PHI_POWER with phi >
// TWEEDIE_LARGE_PHI_FACTOR sqrt(p - 1) goes through the Poisson count.
inline constexpr double TWEEDIE_LARGE_PHI_POWER = 1.1;
inline constexpr double TWEEDIE_LARGE_PHI_FACTOR = 50.0;

// What runs for a density.
enum class TweedieRoute : uint8_t {
  POINT_MASS,          // y = 0
  SERIES_BELOW_TWO,    // the positive series, 1 < p < 2
  ALTERNATING_SERIES,  // the alternating series, p > 2
  KANTER_INTEGRAL,     // Kanter's integral, p > 2
  FOURIER_INVERSION,   // inversion of the characteristic function (forceFourier)
  EXACT_ACROSS_TWO,    // the band across 2 evaluated at p itself
  GAMMA_LAW,           // p = 2
  TABLE,               // the Chebyshev tables
  EXACT_NEAR_TWO,      // near 2 with phiPrime beyond the tables, at p itself
  NONE,                // a method number outside 0..6
};

// After y, p or phi changed: phiPrime = phi / y^(2-p) (phi when y = 0),
// alpha = (2 - p) / (1 - p), and for p < 2 zeroProb = exp(-1 / ((2 - p) phiPrime)).
void tweedie_prepare(TweedieDist* d);

bool tweedie_is_two(double p);

// The density method (TWEEDIE_METHOD_*) for y, power, phiPrime, p2Window and noTable.
uint32_t tweedie_choose_method(const TweedieDist* d);

// What runs for the record's method at its power and phiPrime (the record
// must be prepared); NONE for a method outside 0..6.
TweedieRoute tweedie_density_route(const TweedieDist* d);

// What runs for the density of the law at y with phiPrime f: the route of
// the method tweedie_choose_method gives a record of the law at y.
TweedieRoute tweedie_route(const TweedieLaw& law, double y, double f);

// The parts of the choices above that depend on the power alone, which
// the many points of one law share: p, whether it is 2, the largest
// phiPrime of its table region (NaN for none), whether it lies in the band
// near 2, the phiPrime above which the series converges fast, (p - 1) (p -
// 2) (the inverse of Kanter's scale over phiPrime), and from
// TWEEDIE_KANTER_OVER_SERIES_FROM on ln(p - 2), ln(p - 1) + ln(p - 2) and
// ln TWEEDIE_KANTER_OVER_SERIES_LEVEL.
struct TweedieRoutePlan {
  double power, tableMax, seriesFrom, seriesScale, lnExcess, lnScaleBase, lnLevel;
  bool isTwo, nearTwo, kanterMayServe;
};
TweedieRoutePlan tweedie_route_plan(double p);

// tweedie_route from the plan of the law's power.
TweedieRoute tweedie_route_at(const TweedieRoutePlan& plan, const TweedieLaw& law, double y, double f);

// Above p = 2 where the alternating series is the method: the series, or
// Kanter's integral where above TWEEDIE_SERIES_MAX_POWER it cannot settle.
TweedieRoute tweedie_series_route(double p, double f);

// The method of the exact evaluation at power p != 2 and phiPrime f:
// SERIES_BELOW_TWO, ALTERNATING_SERIES or KANTER_INTEGRAL.
TweedieRoute tweedie_exact_route(double p, double f);

// Whether the exact evaluation near 2 at (p, f) is the polynomial in p
// through the band's nodes: within TWEEDIE_NEAR_TWO_BAND of 2, except at 2
// itself and where the alternating series at p converges fast; above 2
// only where the node above 2 takes the series.
bool tweedie_near_two_interpolates(double p, double f);

// p > 2: whether the alternating series converges fast at phiPrime f and
// its terms cancel little (TWEEDIE_SERIES_SCALE, TWEEDIE_SERIES_MAX_KANTER_SCALE).
bool tweedie_series_converges_fast(double p, double f);

// p > 2: whether the alternating series is the density method at phiPrime
// f: where it converges fast, except where Kanter's integral is cheaper
// (TWEEDIE_KANTER_OVER_SERIES_LEVEL).
bool tweedie_series_is_density_method(double p, double f);

// Whether the alternating series settles within its terms above p = 2 at
// phiPrime e^lnF.
bool tweedie_series_serves(double p, double lnF);

// The methods of the distribution function of the standardized record, in
// the order they are tried until one succeeds.
enum class TweedieCdfStep : uint8_t {
  POISSON_GAMMA,       // the compound Poisson-gamma sums (p < 2)
  LOG_DENSITY_TAILS,   // the Gauss-Kronrod tails of the density of ln Y (p > 2)
  TAILS_AS_GIVEN,      // the same on the record as given, where standardizing changed it
  FOURIER_OR_KANTER,   // the Fourier form, then Kanter's tails
  BELOW_SMALLEST,      // y below the smallest normal double: the point mass (or 0), final
  TRAPEZOID_TAILS,     // the trapezoid integrals of the density, smaller-looking tail first
  KANTER,              // Kanter's tails (2 < p <= TWEEDIE_FOURIER_FIRST_POWER)
  FOURIER,             // the Fourier form; its failure is the retry on the record as given
};
// Writes the steps for power p and phiPrime f into steps (room for 8); returns their count.
int tweedie_cdf_plan(double p, double f, TweedieCdfStep* steps);

// Whether the lower quantile goes through the Poisson count and a
// conditional gamma quantile.
bool tweedie_quantile_large_phi_applies(double p, double phi);

// Just above 2 a law of large coefficient of variation k is close to the
// gamma law of the same mean and variance (its index (p - 2) / (p - 1) is
// tiny and most of its mass lies far below the mean), where the saddlepoint
// start lies many orders of magnitude above the quantile: for p below
// TWEEDIE_GAMMA_START_POWER and k above TWEEDIE_GAMMA_START_CV the searches
// start at the gamma law's quantile instead, and keep it however far from
// the mean it lies. (At k just below 10 the saddlepoint start of the
// quantile of 0.999 lies a factor 1e6 below it; over mu and phi from 1e-3 to
// 1e4 the gamma start from k = 3 on costs less in all than from 5 or 10.)
inline constexpr double TWEEDIE_GAMMA_START_POWER = 2.01;
inline constexpr double TWEEDIE_GAMMA_START_CV = 3.0;
bool tweedie_quantile_gamma_start(double p, double cv);

// Up to TWEEDIE_ABOVE_START_POWER a law of coefficient of variation above
// TWEEDIE_ABOVE_START_CV has most of its mass in a spike far below the mean,
// through which the lower tail of a start below the mean runs for tens of
// units of ln y: the start of a quantile in the upper half takes its upper
// tail from the integral above it instead.
inline constexpr double TWEEDIE_ABOVE_START_POWER = 2.1;
inline constexpr double TWEEDIE_ABOVE_START_CV = 12.0;

// Just above 2 (p up to TWEEDIE_UNTILTED_POWER) the distribution function
// at a y with theta y below TWEEDIE_UNTILTED_TILT, theta = mu^(1-p) / (phi
// (p - 1)) the law's tilt, is that of the untilted stable law
// (tweedie_kanter_untilted_log_cdf), within that fraction of itself; the
// quantiles below that y are searched on it in ln y.
inline constexpr double TWEEDIE_UNTILTED_POWER = 2.01;
inline constexpr double TWEEDIE_UNTILTED_TILT = 1e-17;
// ln of the largest such y, or -infinity where the rule does not apply.
double tweedie_untilted_log_limit(double p, double mu, double phi);
