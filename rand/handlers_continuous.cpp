// RAND handlers of the distributions drawn by a closed formula, mostly the
// inverse of the distribution function applied to uniform draws.
#include <cfloat>
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "rand/handlers_common.h"
#include "rand/variates.h"

// UNIFORM with parameters, a + (b - a) U; apart from the bare keyword, so
// that the bare draw needs no stack frame for the parameter reading.
[[gnu::noinline]] static uint32_t uniform_between(int32_t argCount, FunctionCall* call, double* result,
                                                  RngStream* stream) {
  double a, b = 0.0;
  READ_PARAM(2, a);
  if (argCount >= 3) READ_PARAM(3, b);
  double u = draw_uniform(stream);
  const double width = b - a;
  // Ends far apart (width beyond the double range) weigh each end instead:
  // the same point of the segment without the overflow. Infinite ends still
  // give no value.
  if (!(std::fabs(width) <= DBL_MAX)) return deliver(result, a * (1 - u) + b * u);
  return deliver(result, a + width * u);
}

RAND_HANDLER(rand_uniform) {
  (void)keywordIndex;
  if (argCount < 2) {
    // Every engine's uniform is an integer draw times a constant, so a finite
    // number: it needs no test on its way out.
    *result = draw_uniform(stream);
    return RC_OK;
  }
  return uniform_between(argCount, call, result, stream);
}

// Draws first, so that a failed call still advances the stream. A negative
// sigma gives negative variates.
RAND_HANDLER(rand_exponential) {
  (void)keywordIndex;
  double e = -ln(draw_uniform(stream));
  if (argCount < 2) {
    return deliver(result, e);
  }
  double sigma;
  READ_PARAM(2, sigma);
  return deliver(result, e * sigma);
}

RAND_HANDLER(rand_cauchy) {
  (void)argCount;
  (void)keywordIndex;
  (void)call;
  return deliver(result, rv_cauchy(stream));
}

// Below this |xi ln(-ln U)| the difference (-ln U)^-xi - 1 would lose more
// than 8 of its bits to cancellation.
constexpr double EXTREME_NEAR_GUMBEL = 0x1p-8;

// The generalized extreme value distribution (mu, sigma, shape xi). Unlike
// the Gumbel form it draws only after its checks, and rejects sigma 0.
static uint32_t extreme_value(FunctionCall* call, double* result, RngStream* stream) {
  double mu, sigma, xi;
  READ_PARAM(2, mu);
  READ_PARAM(3, sigma);
  if (sigma <= 0) return param_reject(call, 3, result);
  READ_PARAM(4, xi);
  if ((xi < -0.5 || xi > 5) && !call_lenient(call)) {
    *result = MISSING_VALUE;
    param_flag(call, 4);
    return invalid_status(call);
  }
  double e = -ln(draw_uniform(stream));
  if (xi == 0) {
    return deliver(result, mu - sigma * ln(e));
  }
  // y - 1 = e^t - 1 with t = -xi ln e: where |t| is small, y lies next to 1
  // and the difference keeps only the digits of |t|, a lattice of spacing
  // 2^-52 / |xi| for the smallest shapes. There (y - 1) / xi is
  // -ln(e) (e^t - 1) / t, which goes smoothly into the Gumbel form as xi
  // goes to 0.
  const double le = ln(e);
  const double t = -xi * le;
  if (std::fabs(t) < EXTREME_NEAR_GUMBEL) {
    const double ratio = t == 0 ? 1.0 : exp_minus_one(t) / t;
    return deliver(result, mu - sigma * (le * ratio));
  }
  int status;
  double y = pow_checked(e, -xi, &status);
  if (status != POW_OK) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  return deliver(result, mu + sigma * (y - 1) / xi);
}

// The Gumbel (type I extreme value) form shared by EXTREME and GUMBEL:
// location, scale (1) and mu - scale ln(-ln U); draws first.
static uint32_t gumbel(int32_t argCount, FunctionCall* call, double* result, RngStream* stream) {
  double g = ln(-ln(draw_uniform(stream)));
  if (argCount < 2) {
    return deliver(result, -g);
  }
  double mu, scale = 1.0;
  READ_PARAM(2, mu);
  if (argCount >= 3) {
    READ_PARAM(3, scale);
    if (scale < 0) return param_reject(call, 3, result);
  }
  return deliver(result, mu - scale * g);
}

RAND_HANDLER(rand_extreme) {
  (void)keywordIndex;
  if (argCount >= 4) return extreme_value(call, result, stream);
  return gumbel(argCount, call, result, stream);
}

RAND_HANDLER(rand_gumbel) {
  (void)keywordIndex;
  return gumbel(argCount, call, result, stream);
}

RAND_HANDLER(rand_laplace) {
  (void)keywordIndex;
  double u1 = draw_uniform(stream);
  double u2 = draw_uniform(stream);
  double d = u1 < 0.5 ? ln(u2) : -ln(u2);
  if (argCount < 2) {
    return deliver(result, d);
  }
  double mu, sigma = 1.0;
  READ_PARAM(2, mu);
  if (argCount >= 3) {
    READ_PARAM(3, sigma);
    if (sigma < 0) return param_reject(call, 3, result);
  }
  return deliver(result, mu + sigma * d);
}

// Above this uniform, 1/U - 1 is taken as (1 - U) / U: 1 - U is exact there,
// while 1/U - 1 keeps only the digits of 1 - U beyond the rounding of 1/U
// (the far upper tail would fall on a lattice).
constexpr double NEAR_ONE = 1.0 - 0x1p-10;

RAND_HANDLER(rand_logistic) {
  (void)keywordIndex;
  const double u = draw_uniform(stream);
  double l = ln(u > NEAR_ONE ? (1 - u) / u : 1 / u - 1);
  if (argCount < 2) {
    return deliver(result, -l);
  }
  double mu, sigma = 1.0;
  READ_PARAM(2, mu);
  if (argCount >= 3) {
    READ_PARAM(3, sigma);
    if (sigma < 0) return param_reject(call, 3, result);
  }
  return deliver(result, mu - sigma * l);
}

// The bound 1e-300 on the shapes is exact, not tolerant.
constexpr double GOMPERTZ_SHAPE_MIN = 1e-300;

RAND_HANDLER(rand_gompertz) {
  (void)keywordIndex;
  double e = -ln(draw_uniform(stream));
  if (argCount < 2) {
    return deliver_within(result, log_one_plus(e), DELIVERED_NON_NEGATIVE);
  }
  double shape, sigma = 1.0;
  READ_PARAM(2, shape);
  if (shape < GOMPERTZ_SHAPE_MIN) return param_reject(call, 2, result);
  if (argCount >= 3) {
    READ_PARAM(3, sigma);
    if (sigma < 0) return param_reject(call, 3, result);
  }
  return deliver_within(result, sigma * log_one_plus(e / shape), DELIVERED_NON_NEGATIVE);
}

// The shifted Gompertz distribution: the larger of a Gumbel-type and an
// exponential variate of the same scale 1/tau.
RAND_HANDLER(rand_shgompertz) {
  (void)keywordIndex;
  double e1 = -ln(draw_uniform(stream));
  double e2 = -ln(draw_uniform(stream));
  if (argCount < 2) {
    return deliver_within(result, std::fmax(-ln(e1), e2), DELIVERED_NON_NEGATIVE);
  }
  double eta, tau = 1.0;
  READ_PARAM(2, eta);
  if (eta < GOMPERTZ_SHAPE_MIN) return param_reject(call, 2, result);
  if (argCount >= 3) {
    READ_PARAM(3, tau);
    if (tau < GOMPERTZ_SHAPE_MIN) return param_reject(call, 3, result);
  }
  return deliver_within(result, std::fmax(-ln(e1 / eta) / tau, e2 / tau), DELIVERED_NON_NEGATIVE);
}

// The triangular distribution on [0, 1] with mode c.
RAND_HANDLER(rand_triangle) {
  (void)argCount;
  (void)keywordIndex;
  double c;
  READ_PARAM(2, c);
  if (c < 0 || c > 1) return param_reject(call, 2, result);
  double u = draw_uniform(stream);
  if (u <= c) return deliver(result, std::sqrt(u * c));
  // Next to 1 the difference (1 - c) - U (1 - c) cancels; (1 - c)(1 - U) is
  // the same with 1 - U exact.
  const double rest = u > NEAR_ONE ? (1 - c) * (1 - u) : (1 - c) - u * (1 - c);
  return deliver(result, 1 - std::sqrt(rest));
}

// Draws first. A xi of 0 or below draws only an accuracy warning; under "?"
// the formula is applied to it as it stands.
RAND_HANDLER(rand_pareto) {
  double u = draw_uniform(stream);
  double v[2] = {0.0, 1.0};
  READ_PARAM(2, v[0]);
  if (argCount >= 3) READ_PARAM(3, v[1]);
  double xi = v[0], sigma = v[1];
  ParamReport report{call, result, keywordIndex, v, argCount >= 3 ? 2 : 1};
  int32_t status = REPORT_SKIPPED;
  if (argCount < 3) {
    const char* text = "0.04 <= xi <= 1e10";
    if (xi < tolerant_low(0.04)) {
      status = report.warning(2, 0x8C7FE9B0, text);
    } else if (xi > tolerant_high(1e10)) {
      status = report.warning(2, 0x8C7FE9AE, text);
    }
  } else {
    const char* text = "0.04 <= xi <= 1e10 and 1e-280 <= sigma <= 1e100";
    if (xi < tolerant_low(0.04)) {
      status = report.warning(2, 0x8C7FE9BA, text);
    } else if (xi > tolerant_high(1e10)) {
      status = report.warning(2, 0x8C7FE9B8, text);
    }
    if (sigma < 0) {
      status = report_merge(status, report.error(3, 0x8C7FE9A6, text, 0.0));
    } else if (sigma < tolerant_low(1e-280) || sigma > tolerant_high(1e100)) {
      status = report_merge(status, report.warning(3, 0x8C7FE9B8, text));
    }
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  return deliver_within(result, exp_trap(-ln(u) / xi) * sigma, DELIVERED_NON_NEGATIVE);
}

// -ln U to the power 1/shape, times sigma, for the parameters of a set-up.
// On pow_trap's inline path the power is taken as it stands: a power beyond
// the double range is +inf there where pow_trap answers the missing value,
// and deliver_within refuses either, times any sigma. A U in [2^-1022, 1)
// makes -ln U a base of that path.
[[gnu::always_inline]] static inline uint32_t weibull_draw(const WeibullSetup& s, double* result,
                                                           RngStream* stream) {
  const double u = draw_uniform(stream);
  const bool unitBase = std::bit_cast<uint64_t>(u) - 0x0010000000000000ull < 0x3FF0000000000000ull - 0x0010000000000000ull;
  double r;
  if (s.inlineExponent && unitBase) [[likely]] {
    r = power_of_neg_ln(u, s.exponent);
  } else {
    r = pow_trap(-ln(u), s.exponent.y);
  }
  return deliver_within(result, r * s.sigma, DELIVERED_NON_NEGATIVE);
}

[[gnu::noinline]] static RAND_HANDLER(weibull_checked);

// A call site whose parameters keep the bits they had at its last set-up
// draws at once: no checks, no division. The power is inlined there, with
// no call between the logarithm and it.
[[gnu::flatten]] RAND_HANDLER(rand_weibull) {
  const WeibullSetup& s = call->callSiteCache->weibull;
  if (same_setup(call, argCount, s.key)) return weibull_draw(s, result, stream);
  return weibull_checked(argCount, keywordIndex, call, result, stream);
}

// WEIBULL's reading and checks; it draws only once every check has passed.
// Parameters that no check applies to are
// stored as the site's set-up; any others, those that give a message and
// those whose warning "?" skips, go through the checks on every call.
[[gnu::noinline]] static RAND_HANDLER(weibull_checked) {
  double v[2] = {0.0, 1.0};
  READ_PARAM(2, v[0]);
  if (argCount >= 3) READ_PARAM(3, v[1]);
  double shape = v[0], sigma = v[1];
  ParamReport report{call, result, keywordIndex, v, argCount >= 3 ? 2 : 1};
  int32_t status = REPORT_SKIPPED;
  if (argCount < 3) {
    const char* text = "0.02 <= shape <= 1e13";
    if (shape <= 0) {
      status = report.error(2, 0x8C7FE99D, text, 0.0);
    } else if (shape < tolerant_low(0.02)) {
      status = report.warning(2, 0x8C7FE9AF, text);
    } else if (shape > tolerant_high(1e13)) {
      status = report.warning(2, 0x8C7FE9B1, text);
    }
  } else {
    const char* text = "(0.02 <= shape <= 1e13) and (1e-100 <= sigma <= 1e20)";
    if (shape <= 0) {
      status = report.error(2, 0x8C7FE9A7, text, 0.0);
    } else if (shape < tolerant_low(0.02)) {
      status = report.warning(2, 0x8C7FE9B9, text);
    } else if (shape > tolerant_high(1e13)) {
      status = report.warning(2, 0x8C7FE9BB, text);
    }
    if (sigma < 0) {
      status = report_merge(status, report.error(3, 0x8C7FE9A6, text, 0.0));
    } else if (sigma < tolerant_low(1e-100) || sigma > tolerant_high(1e20)) {
      status = report_merge(status, report.warning(3, 0x8C7FE9B8, text));
    }
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  WeibullSetup setup{{}, power_exponent(1 / shape), sigma, false};
  setup.inlineExponent = pow_trap_inline_exponent(setup.exponent.y);
  const bool inRange = shape >= tolerant_low(0.02) && shape <= tolerant_high(1e13) &&
                       (argCount < 3 || (sigma >= tolerant_low(1e-100) && sigma <= tolerant_high(1e20)));
  if (inRange) {
    setup.key = setup_key(call, argCount);
    call->callSiteCache->weibull = setup;
  }
  return weibull_draw(setup, result, stream);
}
