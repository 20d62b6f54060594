// RAND handlers that scale or combine the normal, gamma, beta and inverse
// Gaussian generators. Their checks mark where the generators lose accuracy;
// every draw happens after every check, so a failed check leaves the stream
// untouched.
#include <cfloat>
#include <cmath>

#include "numeric/power.h"
#include "numeric/constants.h"
#include "rand/handlers_common.h"
#include "rand/variates.h"


// NORMAL with parameters; apart from the bare keyword, so that the bare
// draw needs no stack frame for the parameter checks.
[[gnu::noinline]] static RAND_HANDLER(normal_with_parameters) {
  double v[2] = {0.0, 1.0};
  READ_PARAM(2, v[0]);
  double mu = v[0];
  if (argCount < 3) {
    if (std::fabs(mu) > tolerant_high(1e14)) {
      ParamReport report{call, result, keywordIndex, v, 1};
      int32_t status = report.warning(2, 0x8C7FE9B1, "ABS(mu) <= 1e14");
      if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
    }
    return deliver(result, mu + rv_normal(stream));
  }
  READ_PARAM(3, v[1]);
  double sigma = v[1];
  ParamReport report{call, result, keywordIndex, v, 2};
  const char* text = "(ABS(mu) <= 1e14*sigma) or (sigma = 0)";
  if (sigma < 0) return static_cast<uint32_t>(report.error(3, 0x8C7FE9A6, text, 0.0));
  if (sigma == 0) {
    return deliver(result, mu);
  }
  if (1e-14 * std::fabs(mu) > tolerant_high(1.0) * sigma) {
    int32_t status = report.warning(0, 0x8C7FE9BB, text);
    if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  }
  return deliver(result, mu + sigma * rv_normal(stream));
}

RAND_HANDLER(rand_normal) {
  if (argCount < 2) {
    return deliver(result, rv_normal(stream));
  }
  return normal_with_parameters(argCount, keywordIndex, call, result, stream);
}

// e^z for the normal exponent z; an exponent beyond ln DBL_MAX has no finite
// value and fails without a message.
static uint32_t lognormal_value(double z, double* result) {
  if (z > LN_DBL_MAX) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  return deliver_within(result, exp_trap(z), DELIVERED_NON_NEGATIVE);
}

RAND_HANDLER(rand_lognormal) {
  if (argCount < 2) {
    return deliver_within(result, exp_trap(rv_normal(stream)), DELIVERED_NON_NEGATIVE);
  }
  double v[2] = {0.0, 1.0};
  READ_PARAM(2, v[0]);
  double mu = v[0], amu = std::fabs(mu);
  if (argCount < 3) {
    if (amu > tolerant_high(702)) {
      ParamReport report{call, result, keywordIndex, v, 1};
      int32_t status = report.warning(2, 0x8C7FE9AE, "ABS(mu) <= 702");
      if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
    }
    return lognormal_value(mu + rv_normal(stream), result);
  }
  READ_PARAM(3, v[1]);
  double sigma = v[1];
  ParamReport report{call, result, keywordIndex, v, 2};
  const char* text =
      "(ABS(mu) + 7*sigma <= 709) and ((sigma >= max(1, ABS(mu)) * 1e-13) or (sigma = 0))";
  int32_t status = REPORT_SKIPPED;
  if (amu > tolerant_high(702)) status = report.warning(2, 0x8C7FE9B8, "ABS(mu) <= 702");
  if (sigma < 0) {
    status = report_merge(status, report.error(3, 0x8C7FE9A7, text, 0.0));
  } else if (sigma == 0) {
    if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
    return deliver_within(result, exp_trap(mu), DELIVERED_NON_NEGATIVE);
  } else if (tolerant_high(1.0) * sigma < 1e-13 * (amu > 1.0 ? amu : 1.0)) {
    // Too narrow to matter beside mu; blame the parameter that makes it so.
    int32_t argno = amu >= 0.01 ? 3 : amu < 1e-6 * sigma ? 2 : 0;
    status = report_merge(status, report.warning(argno, 0x8C7FE9BB, text));
  } else if (7 * sigma + amu > LN_DBL_MAX) {
    // The upper tail overflows; blame mu or sigma when one of them clearly
    // carries it.
    int32_t argno = 0;
    if (amu > tolerant_high(709) || (amu > tolerant_high(70) && sigma < tolerant_low(10))) {
      argno = 2;
    } else if (sigma > tolerant_high(70) && amu < tolerant_low(10)) {
      argno = 3;
    }
    status = report_merge(status, report.warning(argno, 0x8C7FE9B8, text));
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  return lognormal_value(mu + sigma * rv_normal(stream), result);
}

// GAMMA's checks and the draws they let through; rand_gamma takes a shape
// alone inside its range itself.
[[gnu::noinline]] static RAND_HANDLER(gamma_checked) {
  double v[2] = {0.0, 1.0};
  READ_PARAM(2, v[0]);
  double alpha = v[0];
  const char* alphaText = "0.015 <= alpha <= 2e9";
  if (argCount < 3) {
    ParamReport report{call, result, keywordIndex, v, 1};
    int32_t status = REPORT_SKIPPED;
    if (alpha <= 0) {
      status = report.error(2, 0x8C7FE99D, alphaText, 0.0);
    } else if (alpha < tolerant_low(0.015)) {
      status = report.warning(2, 0x8C7FE9AF, alphaText);
    } else if (alpha > tolerant_high(2e9)) {
      status = report.warning(2, 0x8C7FE9B0, alphaText);
    }
    if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
    return deliver_within(result, rv_gamma(alpha, stream), DELIVERED_NON_NEGATIVE);
  }
  READ_PARAM(3, v[1]);
  double sigma = v[1];
  ParamReport report{call, result, keywordIndex, v, 2};
  int32_t status = REPORT_SKIPPED;
  if (alpha <= 0) {
    status = report.error(2, 0x8C7FE9A7, alphaText, 0.0);
  } else if (alpha < tolerant_low(0.015)) {
    status = report.warning(2, 0x8C7FE9B9, alphaText);
  } else if (alpha > tolerant_high(2e9)) {
    status = report.warning(2, 0x8C7FE9BA, alphaText);
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  const char* sigmaText = "(1e-80 <= sigma <= 1e295) or (sigma = 0)";
  if (sigma < 0) {
    status = report.error(3, 0x8C7FE9A6, sigmaText, 0.0);
  } else if (sigma > 0 && sigma < tolerant_low(1e-80)) {
    status = report.warning(3, 0x8C7FE9B9, sigmaText);
  } else if (sigma > tolerant_high(1e295)) {
    status = report.warning(3, 0x8C7FE9BA, sigmaText);
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  double g = rv_gamma(alpha, stream);
  return deliver_within(result, sigma * g, DELIVERED_NON_NEGATIVE);
}

RAND_HANDLER(rand_gamma) {
  if (argCount == 2) {
    const auto* p = static_cast<const double*>(call_argument(call, 2)->value);
    // A number inside the range: no message is due, only the draw.
    if (p != nullptr && *p >= tolerant_low(0.015) && *p <= tolerant_high(2e9)) {
      return deliver_within(result, rv_gamma(*p, stream), DELIVERED_NON_NEGATIVE);
    }
  }
  return gamma_checked(argCount, keywordIndex, call, result, stream);
}

// The Erlang distribution: a gamma of whole shape. Its bounds are exact.
RAND_HANDLER(rand_erlang) {
  (void)argCount;
  double alpha;
  READ_PARAM(2, alpha);
  ParamReport report{call, result, keywordIndex, &alpha, 1};
  const char* text = "1 <= alpha <= 2e9";
  int32_t status = REPORT_SKIPPED;
  if (alpha < 1) {
    status = report.error(2, 0x8C7FE99C, text, 1.0);
  } else if (alpha > 2e9) {
    status = report.warning(2, 0x8C7FE9B1, text);
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  if (std::floor(alpha + 2.2737367544323216e-13) != alpha) return param_reject(call, 2, result);
  return deliver_within(result, rv_gamma(alpha, stream), DELIVERED_NON_NEGATIVE);
}

// Chi-square with df degrees of freedom: twice a gamma variate of shape df/2.
RAND_HANDLER(rand_chisquare) {
  (void)argCount;
  double df;
  READ_PARAM(2, df);
  ParamReport report{call, result, keywordIndex, &df, 1};
  const char* text = "0.03 <= df <= 4e9";
  int32_t status = REPORT_SKIPPED;
  if (df <= 0) {
    status = report.error(2, 0x8C7FE99D, text, 0.0);
  } else if (df < tolerant_low(0.03)) {
    status = report.warning(2, 0x8C7FE9AF, text);
  } else if (df > tolerant_high(4e9)) {
    status = report.warning(2, 0x8C7FE9B1, text);
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  double g = rv_gamma(df * 0.5, stream);
  return deliver_within(result, g + g, DELIVERED_NON_NEGATIVE);
}

// The range text quotes 1.5e6 as the upper bound of alpha; the check lets
// alpha go to 1e8 and warns above 1.5e6 only when beta is that large too.
RAND_HANDLER(rand_beta) {
  (void)argCount;
  double v[2];
  READ_PARAM(2, v[0]);
  READ_PARAM(3, v[1]);
  double a = v[0], b = v[1];
  ParamReport report{call, result, keywordIndex, v, 2};
  const char* text = "(0.01 <= alpha <= 1.5e6) and (0.20 <= beta <= 1.5e6)";
  int32_t status = REPORT_SKIPPED;
  if (a <= 0) {
    status = report.error(2, 0x8C7FE9A7, text, 0.0);
  } else if (a < tolerant_low(0.01)) {
    status = report.warning(2, 0x8C7FE9B9, text);
  } else if (a > tolerant_high(1e8)) {
    status = report.warning(2, 0x8C7FE9B8, text);
  }
  int32_t r = REPORT_SKIPPED;
  bool fired = true;
  if (b <= 0) {
    r = report.error(3, 0x8C7FE9A7, text, 0.0);
  } else if (b < tolerant_low(0.15)) {
    r = report.warning(3, 0x8C7FE9BB, text);
  } else if ((b < tolerant_low(0.2) && a > tolerant_high(2)) ||
             (b < tolerant_low(0.25) && a > tolerant_high(1e4)) ||
             (b < tolerant_low(0.3) && a > tolerant_high(1e6))) {
    r = report.warning(0, 0x8C7FE9BB, text);
  } else if (b > tolerant_high(1e8)) {
    r = report.warning(3, 0x8C7FE9BB, text);
  } else if (b > tolerant_high(1.5e6) && a > tolerant_high(1.5e6)) {
    r = report.warning(0, 0x8C7FE9BB, text);
  } else {
    fired = false;
  }
  if (fired) status = report_merge(status, r);
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  return deliver(result, rv_beta(a, b, stream));
}

// Below this distance of a beta variate from 1, 1 - b has lost more than 10
// of its 53 bits (b carries an absolute rounding of up to 2^-54).
constexpr double F_CANCELLING_REST = 0x1p-10;

// F with numdf and dendf degrees of freedom. The range text of numdf quotes
// 1e7 as its upper bound; the check warns only above 2e9.
RAND_HANDLER(rand_f) {
  (void)argCount;
  double v[2];
  READ_PARAM(2, v[0]);
  READ_PARAM(3, v[1]);
  double n = v[0], d = v[1];
  ParamReport report{call, result, keywordIndex, v, 2};
  const char* numText = "0.025 <= numdf <= 1e7";
  const char* denText = "0.1 <= dendf <= 2e9";
  int32_t status = REPORT_SKIPPED;
  if (n <= 0) {
    status = report.error(2, 0x8C7FE9A7, numText, 0.0);
  } else if (n < tolerant_low(0.025)) {
    status = report.warning(2, 0x8C7FE9B9, numText);
  } else if (n > tolerant_high(2e9)) {
    status = report.warning(2, 0x8C7FE9B8, numText);
  }
  if (d >= tolerant_low(0.1) && d < tolerant_low(1.0)) {
    // A small dendf: the ratio of two gamma variates, since the beta
    // generator loses accuracy for such a shape.
    if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
    double g1 = rv_gamma(n * 0.5, stream);
    double g2 = rv_gamma(d * 0.5, stream);
    if (!(g2 > 0)) {
      *result = MISSING_VALUE;
      return RC_INVALID_ARGUMENT;
    }
    return deliver_within(result, g1 * d / (g2 * n), DELIVERED_NON_NEGATIVE);
  }
  int32_t r = REPORT_SKIPPED;
  bool fired = true;
  if (d <= 0) {
    r = report.error(3, 0x8C7FE9A7, denText, 0.0);
  } else if (d < tolerant_low(0.1)) {
    r = report.warning(0, 0x8C7FE9B9, denText);
  } else if (d > tolerant_high(2e9)) {
    r = report.warning(3, 0x8C7FE9BB, denText);
  } else if (d > tolerant_high(5e6) && n > tolerant_high(1e7)) {
    r = report.warning(0, 0x8C7FE9BB, "(0.025 <= numdf <= 1e7) and (0.1 <= dendf <= 2e9)");
  } else {
    fired = false;
  }
  if (fired) status = report_merge(status, r);
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  double exactRest = 0.0;
  double b = rv_beta_rest(n * 0.5, d * 0.5, stream, &exactRest);
  // 1 - b is exact, but from F_CANCELLING_REST down it is the difference of
  // b's rounding and so keeps fewer digits than the generator's own
  // complement. A complement of 0 (b rounded to 1) stands for the largest
  // double below 1, 2^-53 from 1: the quotient stays finite.
  double rest = 1 - b;
  if (rest < F_CANCELLING_REST) rest = exactRest > 0 ? exactRest : 0x1p-53;
  return deliver_within(result, d * b / n / rest, DELIVERED_NON_NEGATIVE);
}

// Student's t: a normal variate over the root of a chi-square variate divided
// by df; beyond 1e9 degrees of freedom the normal variate alone.
RAND_HANDLER(rand_t) {
  (void)argCount;
  double df;
  READ_PARAM(2, df);
  ParamReport report{call, result, keywordIndex, &df, 1};
  const char* text = "df >= 0.05";
  int32_t status = REPORT_SKIPPED;
  if (df <= 0) {
    status = report.error(2, 0x8C7FE99D, text, 0.0);
  } else if (df < tolerant_low(0.05)) {
    status = report.warning(2, 0x8C7FE9AF, text);
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  double z = rv_normal(stream);
  if (df > tolerant_high(1e9)) {
    return deliver(result, z);
  }
  double g = rv_gamma(0.5 * df, stream);
  double t = z / std::sqrt((g + g) / df);
  // A tiny df can give a gamma variate that underflows to 0: no finite t.
  if (!(std::fabs(t) <= DBL_MAX)) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  return deliver(result, t);
}

// The inverse Gaussian with shape lambda (1) and mean mu (1).
RAND_HANDLER(rand_igauss) {
  if (argCount < 2) {
    return deliver_within(result, rv_igauss(1.0, 1.0, stream), DELIVERED_NON_NEGATIVE);
  }
  double v[2] = {0.0, 1.0};
  READ_PARAM(2, v[0]);
  double lambda = v[0];
  const char* shortText = "1e-18 <= lambda <= 1e17";
  const char* longText = "(lambda >= 1e-18) and (mu >= 1e-10) and (1e-21 <= lambda/mu <= 1e17)";
  if (argCount < 3) {
    ParamReport report{call, result, keywordIndex, v, 1};
    int32_t status = REPORT_SKIPPED;
    if (lambda <= 0) {
      status = report.error(2, 0x8C7FE99D, shortText, 0.0);
    } else if (lambda < tolerant_low(1e-18)) {
      status = report.warning(2, 0x8C7FE9AF, shortText);
    } else if (lambda > tolerant_high(1e17)) {
      status = report.warning(2, 0x8C7FE9B0, shortText);
    }
    if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
    return deliver_within(result, rv_igauss(lambda, 1.0, stream), DELIVERED_NON_NEGATIVE);
  }
  READ_PARAM(3, v[1]);
  double mu = v[1];
  ParamReport report{call, result, keywordIndex, v, 2};
  int32_t status = REPORT_SKIPPED;
  if (lambda <= 0) {
    status = report.error(2, 0x8C7FE9A7, shortText, 0.0);
  } else if (lambda < tolerant_low(1e-18)) {
    status = report.warning(2, 0x8C7FE9B9, longText);
  } else if (lambda > tolerant_high(1e17)) {
    status = report.warning(2, 0x8C7FE9BA, shortText);
  }
  if (mu <= 0) {
    status = report_merge(status, report.error(3, 0x8C7FE9A7, longText, 0.0));
  } else if (mu < tolerant_low(1e-10)) {
    status = report_merge(status, report.warning(3, 0x8C7FE9B9, longText));
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  double ratio = lambda / mu;
  if (ratio < tolerant_low(1e-21) || ratio > tolerant_high(1e17)) {
    status = report.warning(0, 0x8C7FE9B8, longText);
    if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  }
  return deliver_within(result, rv_igauss(lambda, mu, stream), DELIVERED_NON_NEGATIVE);
}
