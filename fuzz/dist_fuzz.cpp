// The distribution evaluators the inversion keywords call, driven directly:
// a run of requests of any mode with parameters and probabilities that are
// edge values or ordinary numbers of any scale. No request may crash, hang
// (the per-input time bound), give a status the evaluator does not know, or
// answer a quantile with success but no number. The Tweedie density pieces
// (deviance, series, Fourier inversion and its fit) run on prepared records.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distributions/cmp.h"
#include "distributions/gamma_dist.h"
#include "distributions/genpois.h"
#include "distributions/poisson_dist.h"
#include "distributions/tweedie/record.h"
#include "distributions/tweedie/fourier_inversion.h"
#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/deviance.h"
#include "distributions/tweedie/series_below_two.h"
#include "distributions/tweedie/series_above_two.h"
#include "edge_values.h"
#include "host/missing.h"

namespace {

// One request may cost up to about 1.5 s by design (a Conway-Maxwell-Poisson
// tail sum spends its whole term budget when the spread is huge): two per
// input stay well inside the per-input time bound.
constexpr int kMaxRequests = 2;

// FUZZ_TRACE=1 in the environment prints every request, for reading a finding.
const bool kTrace = std::getenv("FUZZ_TRACE") != nullptr;

// An edge value, or a number m * 10^k with m in [0, 10) and k in [-6, 6], of either sign now and then.
double parameter(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return fuzz::edge_double(in);
  const double m = 10.0 * in.ConsumeProbability<double>();
  const int k = in.ConsumeIntegralInRange(-6, 6);
  const double v = m * std::pow(10.0, k);
  return in.ConsumeIntegral<uint8_t>() < 16 ? -v : v;
}

// A probability: mostly a uniform draw, else an edge value.
double probability(FuzzedDataProvider& in) {
  if (in.ConsumeIntegral<uint8_t>() < 0xC0) return in.ConsumeProbability<double>();
  return fuzz::edge_double(in);
}

[[noreturn]] void fail(const char* what, const char* rule, double a, double b, double c) {
  std::fprintf(stderr, "%s broke a rule: %s (%.17g, %.17g, %.17g)\n", what, rule, a, b, c);
  std::abort();
}

// A whole number of at least 0: what a discrete quantile must be.
bool count_value(double v) { return !is_missing(v) && v >= 0.0 && v == std::floor(v) && std::isfinite(v); }

void cmp_request(FuzzedDataProvider& in) {
  CmpDist d;
  std::memset(&d, 0, sizeof d);
  d.mode = in.ConsumeIntegralInRange<uint32_t>(0, 4);
  d.lambda = parameter(in);
  d.nu = parameter(in);
  d.x = d.mode < CMP_LOWER_QUANTILE && in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 1000) : parameter(in);
  d.p = probability(in);
  d.q = probability(in);
  // The handler's tolerance mostly, else one between 1e-16 and 1e-3 (a tolerance
  // of 0 or less sums every term up to the term limit: no caller asks that).
  d.relTol = in.ConsumeBool() ? 1e-15 : std::pow(10.0, -in.ConsumeFloatingPointInRange(3.0, 16.0));
  const double lambda = d.lambda, nu = d.nu, p = d.p, q = d.q;
  const uint32_t mode = d.mode;
  const double x = d.x, relTol = d.relTol;
  const int status = cmp_dist_eval(&d);
  if (kTrace) {
    std::fprintf(stderr, "cmp mode %u lambda %.17g nu %.17g x %.17g p %.17g q %.17g relTol %.17g -> %d\n", mode,
                 lambda, nu, x, p, q, relTol, status);
  }
  if (status < 0 || status > 2) fail("cmp_dist_eval", "unknown status", lambda, nu, p);
  if (status != 0) return;
  if (d.mode == CMP_LOWER_QUANTILE && p > 0.0 && p < 1.0 && !count_value(d.lowerQuantile)) {
    fail("cmp_dist_eval", "lower quantile of success not a count", lambda, nu, p);
  }
  if (d.mode == CMP_UPPER_QUANTILE && q > 0.0 && q < 1.0 && !count_value(d.upperQuantile)) {
    fail("cmp_dist_eval", "upper quantile of success not a count", lambda, nu, q);
  }
}

void gamma_request(FuzzedDataProvider& in) {
  GammaDist g{};
  g.flags = in.ConsumeIntegralInRange<uint32_t>(0, 16);
  g.shape = parameter(in);
  g.x = parameter(in);
  g.p = probability(in);
  g.q = probability(in);
  if (in.ConsumeBool()) g.relTol = std::pow(10.0, -in.ConsumeFloatingPointInRange(3.0, 16.0));
  const double a = g.shape, x = g.x, p = g.p, q = g.q;
  const uint32_t flags = g.flags;
  const int status = gamma_dist_eval(&g);
  if (kTrace) {
    std::fprintf(stderr, "gamma flags %u shape %.17g x %.17g p %.17g q %.17g -> %d\n", flags, a, x, p, q, status);
  }
  if (status != 0 && status != 1) fail("gamma_dist_eval", "unknown status", a, x, p);
  if (status != 0) return;
  if ((flags & (GAMMA_LOWER_QUANTILE | GAMMA_UPPER_QUANTILE)) != 0) {
    if (!(g.x >= 0.0 && g.x < INFINITY)) fail("gamma_dist_eval", "quantile of success not a number", a, p, q);
  } else if ((flags & GAMMA_LOG_CDF_SF) != 0 && !(g.logCdf <= 0.0 && g.logSdf <= 0.0)) {
    fail("gamma_dist_eval", "log tail of success above 0 or NaN", a, x, g.logCdf);
  }
}

void poisson_request(FuzzedDataProvider& in) {
  PoissonDist d{};
  d.operation = 1u << in.ConsumeIntegralInRange(0, 5);
  d.lambda = parameter(in);
  d.k = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 1000) : in.ConsumeIntegral<int32_t>();
  d.p = probability(in);
  d.q = probability(in);
  const double lambda = d.lambda, p = d.p, q = d.q;
  const uint32_t op = d.operation;
  const int32_t k = d.k;
  const int status = poisson_dist_eval(&d);
  if (kTrace) {
    std::fprintf(stderr, "poisson op %u lambda %.17g k %d p %.17g q %.17g -> %d\n", op, lambda, k, p, q, status);
  }
  if (status != 0) return;  // a failing gamma status passes through: any nonzero value
  if (op == POISSON_LOWER_QUANTILE && d.k < 0) fail("poisson_dist_eval", "negative lower quantile", lambda, p, 0);
  if (op == POISSON_UPPER_QUANTILE && d.upperQuantile < 0) {
    fail("poisson_dist_eval", "negative upper quantile", lambda, q, 0);
  }
  if (op == POISSON_LOG_CDF_SF && !(d.logCdf <= 0.0 && d.logSdf <= 0.0)) {
    fail("poisson_dist_eval", "log tail of success above 0 or NaN", lambda, k, d.logCdf);
  }
}

void genpois_request(FuzzedDataProvider& in) {
  GenPoisDist d{};
  d.flags = in.ConsumeIntegral<uint8_t>();
  d.theta = parameter(in);
  // eta mostly in [0, 1), where the law lives, else anything.
  d.eta = in.ConsumeBool() ? in.ConsumeProbability<double>() : parameter(in);
  d.x = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 1000) : parameter(in);
  d.p = probability(in);
  const double theta = d.theta, eta = d.eta, x = d.x, p = d.p;
  const uint32_t flags = d.flags;
  const int status = genpois_dist_eval(&d);
  if (kTrace) {
    std::fprintf(stderr, "genpois flags 0x%02x theta %.17g eta %.17g x %.17g p %.17g -> %d\n", flags, theta, eta, x, p,
                 status);
  }
  if (status < 0 || status > 2) fail("genpois_dist_eval", "unknown status", theta, eta, p);
  if (status != 0) return;
  if ((flags & GENPOIS_LOWER_QUANTILE) != 0 && !count_value(d.lowerQuantile)) {
    fail("genpois_dist_eval", "lower quantile of success not a count", theta, eta, p);
  }
  if ((flags & GENPOIS_UPPER_QUANTILE) != 0 && !count_value(d.upperQuantile)) {
    fail("genpois_dist_eval", "upper quantile of success not a count", theta, eta, p);
  }
  if ((flags & GENPOIS_CDF_MASK) != 0 && !(d.cdf >= 0 && d.cdf <= 1 && d.sf >= 0 && d.sf <= 1)) {
    fail("genpois_dist_eval", "tail of success not a probability", theta, eta, x);
  }
  if ((flags & GENPOIS_PMF_MASK) != 0 && !(d.pmf >= 0 && d.pmf <= 1)) {
    fail("genpois_dist_eval", "mass of success not a probability", theta, eta, x);
  }
}

// A power: mostly one the Tweedie methods serve (1 to 10, near 2 often), else any value.
double tweedie_power(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return fuzz::edge_double(in);
    case 1: return 2.0 + in.ConsumeFloatingPointInRange(-0.1, 0.1);
    default: return in.ConsumeFloatingPointInRange(1.0, 10.0);
  }
}

void tweedie_request(FuzzedDataProvider& in) {
  TweedieDist d{};
  d.power = tweedie_power(in);
  d.mu = parameter(in);
  d.phi = parameter(in);
  d.y = parameter(in);
  d.flags = in.ConsumeIntegral<uint32_t>() & 0x7ff;
  d.accuracy = in.ConsumeBool() ? 0.0 : parameter(in);
  d.forceFourier = in.ConsumeBool();
  tweedie_prepare(&d);
  d.method = tweedie_choose_method(&d);
  const uint8_t what = in.ConsumeIntegralInRange(0, 4);
  if (kTrace) {
    std::fprintf(stderr, "tweedie %u p %.17g mu %.17g phi %.17g y %.17g flags 0x%x accuracy %.17g force %d\n", what,
                 d.power, d.mu, d.phi, d.y, d.flags, d.accuracy, d.forceFourier);
  }
  int status = 0;
  TweediePoint t = tweedie_point_of(&d);
  switch (what) {
    case 0: status = tweedie_deviance(&d); break;
    case 1: status = tweedie_series_low(&t); break;
    case 2: {
      double logSum;
      int sign;
      status = tweedie_series_high(&t, tweedie_series_term_cb, tweedie_series_bound_cb,
                                   in.ConsumeIntegralInRange(-10, 100000), &logSum, &sign);
      break;
    }
    case 3: status = tweedie_fourier_density(&t); break;
    case 4: status = tweedie_kanter_density(&t); break;
  }
  if (status != 0 && status != 1) fail("tweedie density", "unknown status", d.power, d.phi, d.y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  for (int i = 0; i < kMaxRequests && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: cmp_request(in); break;
      case 1: gamma_request(in); break;
      case 2: poisson_request(in); break;
      case 3: genpois_request(in); break;
      case 4: tweedie_request(in); break;
    }
  }
  return 0;
}
