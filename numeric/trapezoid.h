// Trapezoid integration of a callback over the real line, a half line [a, inf)
// or an interval [a, b]. The half line and the interval are first mapped by an
// exponential change of variable; sums run from a centre outward until the
// terms are negligible, then the step is halved until two estimates agree.
// In log mode the integrand scales its values by B^-K with a common exponent K
// that it raises as it meets larger values, so integrands beyond the double
// range can be integrated; the integral is then the result times B^K.
#pragma once
#include <cstdint>

constexpr uint32_t INTEGRAL_REAL_LINE = 1;
constexpr uint32_t INTEGRAL_HALF_LINE = 2;
constexpr uint32_t INTEGRAL_INTERVAL = 3;
// tolVariant selecting eps^(3/4) instead of sqrt(eps) as the convergence tolerance.
constexpr uint32_t INTEGRAL_TOL_THREE_QUARTERS = 1234567;
// The exponent before the integrand has set one (sumExponent and exponent on entry).
constexpr int32_t INTEGRAL_NO_EXPONENT = static_cast<int32_t>(0x80000001u);

// Returns 0 with f(x) in *value, nonzero to make the integration fail.
using IntegrandFn = int (*)(double x, void* user, double* value);

// The caller zero-fills the record, sets the inputs and keeps it while the
// integration runs; the integrator allocates nothing. (in) inputs, (out)
// results, the rest is the integrator's work space.
struct TrapezoidIntegral {
  double sum;           // running sum of the current sweep
  double relTol;        // (in) relative tolerance eps
  double termTol;       // eps / 3
  double lastTerm;      // last weighted integrand value
  double currentTotal;  // judges a skipped point (log mode: the sum plus the exponent)
  double lower;         // (in) a, half line and interval
  double upper;         // (in) b, interval
  double width;         // b - a
  double estimate;      // the current estimate; first the centre value
  int32_t backTerms;    // backward point limit, then the running count of backward points
  int32_t fwdTerms;     // the same forward
  int32_t overflow;     // 1 once a sum exceeded 1.3407807929943e154
  uint32_t failOnBadPoint;  // (in) a skipped point that matters fails instead of counting as 0
  double start;         // (in) centre as an x; replaced by the centre in the transformed variable
  double initialStep;   // (in) h0 in the transformed variable
  double step;
  double halfStep;
  int32_t maxHalvings;  // (in)
  int32_t halvings;     // (out) halvings done
  uint32_t mode;        // (in) INTEGRAL_REAL_LINE, INTEGRAL_HALF_LINE, INTEGRAL_INTERVAL
  uint32_t convergenceTest;  // (in) 0 or 1
  double relChange;     // (out) relative change of the estimate at the last halving
  double logBase;       // (in) base B of the log scaling
  double invLnBase;
  int32_t sumExponent;  // exponent at which the running sums are scaled (INTEGRAL_NO_EXPONENT on entry)
  int32_t exponent;     // (in/out) K, raised by the integrand (INTEGRAL_NO_EXPONENT on entry)
  uint32_t logScale;    // (in) nonzero: values and sums are scaled by B^-K
  void* user;           // (in) passed to the integrand
  IntegrandFn integrand;  // (in)
  double lnBase;
  int32_t termCap;      // (in) cap on the running point counts, at least 32767
  uint32_t acceptTinyLog;  // (in) log mode, test 1: also converged when the log estimate is below eps in size
  uint32_t tolVariant;  // (in) INTEGRAL_TOL_THREE_QUARTERS or anything else
  int32_t badPoint;     // (out) 1 when a point was skipped
  double badX;          // (out) abscissa of the skipped point
  double badValue;      // (out) the term before the skipped point
};

// 0 with the estimate in *result (log mode: the integral is *result times
// B^exponent); 1 on failure, *result untouched. Nothing is logged.
int trapezoid_integrate(TrapezoidIntegral* t, double* result);

// One trapezoid sum at the stored halfStep, into t->estimate; 0, or 1 on
// failure. fresh nonzero: the centre is derived from start and the sweeps stop
// by the term rule; fresh 0: start holds the centre and the sweeps take exactly
// fwdTerms + 1 and backTerms + 1 points.
int trapezoid_integrate_continue(int fresh, TrapezoidIntegral* t);
