// RAND handlers of the discrete distributions: counts and category numbers
// delivered as doubles. Whole-number parameters pass the integer test with
// its relative tolerance; BERNOULLI, BINOMIAL and INTEGER issue some range
// errors themselves, spending the tool's error budget without the call
// site's repeat suppression.
#include <cfloat>
#include <cmath>

#include "host/double_convert.h"
#include "host/emit.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "rand/handlers_common.h"
#include "rand/rand_call.h"
#include "rand/variates.h"

constexpr double TWO_POW_64 = 18446744073709551616.0;

// Counts a draw can return: below 2^53 every whole number is a double, and a
// count computed there is the count itself. From 2^53 on doubles skip whole
// numbers, and a count drawn there would come back rounded: it fails with
// the missing value instead.
constexpr double LARGEST_EXACT_COUNT = 9007199254740991.0;  // 2^53 - 1
constexpr VariateSupport EXACT_COUNT{0.0, LARGEST_EXACT_COUNT, true, true};
constexpr VariateSupport EXACT_CATEGORY{1.0, LARGEST_EXACT_COUNT, true, true};

// The integer test for a count held as an unsigned 64-bit number. 2^64 itself
// passes the test but does not fit, so it fails here.
static bool whole_count(double x, uint64_t* k) {
  double t;
  if (!(x >= 0) || !param_integer(x, &t) || !(t < TWO_POW_64)) return false;
  *k = double_to_u64_trunc(t);
  return true;
}

// The value of argument argno for a message: 0.0 when it has none.
static double message_value(FunctionCall* call, int32_t argno) {
  const void* p = argno <= call->argCount ? call_argument(call, argno)->value : nullptr;
  return p ? *static_cast<const double*>(p) : 0.0;
}

RAND_HANDLER(rand_bernoulli) {
  *result = MISSING_VALUE;
  if (argCount < 2) return RC_INVALID_ARGUMENT;
  CallArgument* arg = call_argument(call, 2);
  if (arg->value == nullptr) {
    arg->argFlags |= 1;
    return RC_INVALID_ARGUMENT;
  }
  double p = *static_cast<const double*>(arg->value);
  if (is_missing(p)) {
    // This keyword marks a missing p with bit 1, not bit 0.
    arg->argFlags |= 2;
    return RC_MISSING_ARGUMENT;
  }
  if (p != p) {
    arg->argFlags |= 1;
    return RC_INVALID_ARGUMENT;
  }
  if (p < 0 || p > 1) {
    arg->argFlags |= 1;
    if (spend_error(call)) log_error_code(nullptr, 0x8C7FE99A, keyword_table[keywordIndex].name, p, 0.0, 1.0);
    return RC_INVALID_ARGUMENT;
  }
  *result = draw_uniform(stream) <= p ? 1.0 : 0.0;
  return RC_OK;
}

// BINOMIAL's checks and the draws they let through; rand_binomial takes a
// probability strictly inside (0, 1) with a whole number of trials itself.
[[gnu::noinline]] static RAND_HANDLER(binomial_checked) {
  (void)argCount;
  double v[2];
  READ_PARAM(2, v[0]);
  // A NaN trial count is read as it is: it fails the integral test below,
  // with that test's message.
  if (uint32_t rc = param_read(call, 3, result, &v[1]); rc != RC_OK) return rc;
  double prob = v[0], trials = v[1];
  ParamReport report{call, result, keywordIndex, v, 2};
  const char* text = "(0 <= prob <= 1) and (0 <= trials)";
  int32_t status = REPORT_SKIPPED;
  if (prob < 0) {
    status = report.error(2, 0x8C7FE9A6, text, 0.0);
  } else if (prob > tolerant_high(1.0)) {
    status = report.error(2, 0x8C7FE9A8, text, 1.0);
  }
  uint64_t k = 0;
  if (trials < 0) {
    status = report_merge(status, report.error(3, 0x8C7FE9A6, text, 0.0));
  } else if (trials > TWO_POW_64) {
    status = report_merge(status, report.error(3, 0x8C7FE9A8, text, TWO_POW_64));
  } else if (!whole_count(trials, &k)) {
    *result = MISSING_VALUE;
    param_flag(call, 3);
    if (!spend_error(call)) return RC_INVALID_QUIET;
    log_error_code(nullptr, 0x8C7FE9A5, keyword_table[keywordIndex].name, prob, trials, int64_t{3}, 0.0,
                   TWO_POW_64);
    return invalid_status(call);
  }
  if (status != REPORT_SKIPPED) return static_cast<uint32_t>(status);
  if (k == 0 || prob == 0) {
    *result = 0;
    return RC_OK;
  }
  if (prob == 1) {
    // Every trial succeeds: the whole trial count, also for a count that
    // passed the integer test from just beside a whole number.
    *result = static_cast<double>(k);
    return RC_OK;
  }
  return deliver_within(result, rv_binomial(k, prob, stream), EXACT_COUNT);
}

RAND_HANDLER(rand_binomial) {
  if (argCount == 3) {
    const auto* prob = static_cast<const double*>(call_argument(call, 2)->value);
    const auto* trials = static_cast<const double*>(call_argument(call, 3)->value);
    // No message is due and the integer test keeps a whole trial count below
    // 2^53 as it is.
    if (prob != nullptr && trials != nullptr && *prob > 0 && *prob < 1 && *trials >= 1 &&
        *trials < 9007199254740992.0 && *trials == std::floor(*trials)) {
      return deliver_within(result, rv_binomial(double_to_u64_trunc(*trials), *prob, stream), EXACT_COUNT);
    }
  }
  return binomial_checked(argCount, keywordIndex, call, result, stream);
}

// Draws of the counting loop of GEOMETRIC before it hands over to inversion;
// with p >= 0.001 a sound engine passes this bound with probability below
// e^-1000.
constexpr uint32_t GEOMETRIC_DRAW_LIMIT = 1u << 20;

// The number of trials up to and including the first success.
RAND_HANDLER(rand_geometric) {
  (void)argCount;
  (void)keywordIndex;
  double p;
  READ_PARAM(2, p);
  if (p <= 0 || p > 1) return param_reject(call, 2, result);
  if (p == 1) {
    *result = 1;
    return RC_OK;
  }
  if (p < 0.001) {
    return deliver_within(result, std::ceil(ln(draw_uniform(stream)) / log_one_plus(-p)), EXACT_CATEGORY);
  }
  uint32_t n = 1;
  while (draw_uniform(stream) > p) {
    if (n == GEOMETRIC_DRAW_LIMIT) {
      // The count is memoryless: past n failures the rest is again
      // geometric, drawn by inversion.
      return deliver_within(result, n + std::ceil(ln(draw_uniform(stream)) / log_one_plus(-p)),
                            EXACT_CATEGORY);
    }
    ++n;
  }
  *result = n;
  return RC_OK;
}

// The sample size above which HYPERGEOMETRIC refuses to run: it draws one
// uniform per member of the sample.
constexpr uint64_t HYPERGEOMETRIC_SAMPLE_LIMIT = 100000000;

RAND_HANDLER(rand_hypergeometric) {
  (void)keywordIndex;
  uint64_t count[3] = {0, 0, 0};  // popsize N, subsize K, sampsize n
  uint32_t status = RC_OK;
  bool missing = false;
  for (int32_t i = 0; i < 3; ++i) {
    int32_t argno = i + 2;
    uint32_t own = RC_OK;
    const void* p = argno <= argCount ? call_argument(call, argno)->value : nullptr;
    if (p == nullptr) {
      own = RC_INVALID_ARGUMENT;
    } else {
      double x = *static_cast<const double*>(p);
      if (is_missing(x)) {
        own = RC_MISSING_ARGUMENT;
        missing = true;
      } else if (!whole_count(x, &count[i])) {
        own = RC_INVALID_ARGUMENT;
      }
    }
    // Once a parameter was invalid, those read after it are marked too.
    if (own == RC_INVALID_ARGUMENT || status == RC_INVALID_ARGUMENT) param_flag(call, argno);
    if (own != RC_OK) status = own;
  }
  uint64_t popsize = count[0], subsize = count[1], sampsize = count[2];
  auto flagged = [call](int32_t argno) { return (call_argument(call, argno)->argFlags & 1) != 0; };
  if (!missing && argCount >= 4) {
    int32_t bad = 0;
    if (!flagged(2) && popsize == 0) {
      bad = 2;
    } else if (!flagged(3) && (subsize == 0 || subsize > popsize)) {
      bad = 3;
    } else if (!flagged(4) && (sampsize == 0 || sampsize > popsize || sampsize > HYPERGEOMETRIC_SAMPLE_LIMIT)) {
      bad = 4;
    }
    if (bad != 0) return param_reject(call, bad, result);
  }
  if (status != RC_OK) {
    *result = MISSING_VALUE;
    return status;
  }
  // Sampling without replacement, one draw per member of the sample.
  uint64_t x = 0, remaining = popsize, successes = subsize;
  for (uint64_t i = 0; i < sampsize; ++i) {
    if (draw_uniform(stream) <= static_cast<double>(successes) / static_cast<double>(remaining)) {
      ++x;
      --successes;
    }
    --remaining;
  }
  *result = static_cast<double>(x);
  return RC_OK;
}

// Reads a bound of INTEGER: a whole number within +/-2147483647. Returns the
// reading's status; a NaN fails the range test like any value that is not
// a whole number in range.
static uint32_t read_integer_bound(FunctionCall* call, int32_t argno, int64_t* k) {
  const void* p = call_argument(call, argno)->value;
  if (p == nullptr) return RC_INVALID_ARGUMENT;
  double x = *static_cast<const double*>(p);
  if (is_missing(x)) return RC_MISSING_ARGUMENT;
  double t;
  if (!(x >= -2147483647.0 && x <= 2147483647.0) || !param_integer(std::fabs(x), &t)) return RC_INVALID_ARGUMENT;
  *k = double_to_i64_trunc(x < 0 ? -t : t);
  return RC_OK;
}

// lo + trunc(span U) for the set-up's lo < hi and span = hi - lo + 1, all
// whole numbers within +/-2^32 and so exact as doubles, as is their sum:
// every engine's uniform lies in [0, 1], so the truncation lies in [0, span]
// and fits; an engine that can deliver 1.0 would give hi + 1, which is held
// at hi. The set-up is read after the draw, so nothing is kept across it.
[[gnu::always_inline]] static inline double integer_between(const IntegerSetup& s, RngStream* stream) {
  const double u = draw_uniform(stream);
  const double k = s.low + static_cast<double>(static_cast<int64_t>(s.span * u));
  return k < s.high ? k : s.high;
}

[[gnu::noinline]] static RAND_HANDLER(integer_checked);

// A uniform integer between m and n (1) inclusive. A call site whose bounds
// keep the bits they had at its last set-up draws at once.
RAND_HANDLER(rand_integer) {
  const IntegerSetup& s = call->callSiteCache->integer;
  if (same_setup(call, argCount, s.key)) {
    *result = integer_between(s, stream);
    return RC_OK;
  }
  return integer_checked(argCount, keywordIndex, call, result, stream);
}

// INTEGER's reading and checks, and its set-up stored for the call site. The
// 2-argument message quotes -2147483648 as the lower bound; the check holds at
// -2147483647.
[[gnu::noinline]] static RAND_HANDLER(integer_checked) {
  *result = MISSING_VALUE;
  if (argCount < 2) return RC_INVALID_ARGUMENT;
  int64_t m = 0, n = 1;
  uint32_t status = read_integer_bound(call, 2, &m);
  if (status == RC_INVALID_ARGUMENT) param_flag(call, 2);
  if (argCount >= 3) {
    uint32_t own = read_integer_bound(call, 3, &n);
    if (own == RC_INVALID_ARGUMENT || status == RC_INVALID_ARGUMENT) param_flag(call, 3);
    if (own != RC_OK) status = own;
  }
  const char* name = keyword_table[keywordIndex].name;
  auto flagged = [call](int32_t argno) { return (call_argument(call, argno)->argFlags & 1) != 0; };
  if (argCount < 3) {
    if (flagged(2) && spend_error(call)) {
      log_error_code(nullptr, 0x8C7FE99B, name, message_value(call, 2), -2147483648.0, 2147483647.0);
      status = invalid_status(call);
    }
  } else {
    for (int32_t argno = 2; argno <= 3; ++argno) {
      if (flagged(argno) && spend_error(call)) {
        log_error_code(nullptr, 0x8C7FE9A5, name, message_value(call, 2), message_value(call, 3),
                       int64_t{argno}, -2147483647.0, 2147483647.0);
        status = invalid_status(call);
      }
    }
  }
  if (status != RC_OK) return status;
  // Equal bounds need no draw and keep no set-up: the site's set-up is always
  // one with lo < hi.
  if (m == n) {
    *result = static_cast<double>(m);
    return RC_OK;
  }
  const int64_t lo = m < n ? m : n, hi = m < n ? n : m;
  IntegerSetup& s = call->callSiteCache->integer;
  s.low = static_cast<double>(lo);
  s.high = static_cast<double>(hi);
  s.span = static_cast<double>(hi - lo + 1);
  s.key = setup_key(call, argCount);
  *result = integer_between(s, stream);
  return RC_OK;
}

// A Poisson count whose mean is a gamma variate: the number of failures
// before the count-th success, returned as drawn.
RAND_HANDLER(rand_negbinomial) {
  (void)argCount;
  (void)keywordIndex;
  double prob, count;
  READ_PARAM(2, prob);
  if (prob <= 0 || prob > 1) return param_reject(call, 2, result);
  READ_PARAM(3, count);
  if (count <= 0) return param_reject(call, 3, result);
  if (prob == 1) {
    *result = 0;
    return RC_OK;
  }
  double g = rv_gamma(count, stream);
  double mean = g * (1 - prob) / prob;
  // A mean beyond the double range (or a failed gamma draw) has no count.
  if (!(mean <= DBL_MAX)) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  return deliver_within(result, rv_poisson(mean, stream), EXACT_COUNT);
}

RAND_HANDLER(rand_poisson) {
  (void)argCount;
  (void)keywordIndex;
  double mu;
  READ_PARAM(2, mu);
  // An infinite mean is no Poisson distribution.
  if (!(mu >= 0 && mu <= DBL_MAX)) return param_reject(call, 2, result);
  // A count beyond the exact doubles (or NaN) is no variate.
  return deliver_within(result, rv_poisson(mu, stream), EXACT_COUNT);
}

// A category 1, 2, ... from the probabilities p1, p2, ...: the first whose
// running sum reaches U, or one past the last. Draws first; probabilities
// after the chosen one are neither read nor tested, and need not sum to 1.
RAND_HANDLER(rand_table) {
  (void)keywordIndex;
  double u = draw_uniform(stream);
  double sum = 0;
  for (int32_t argno = 2; argno <= argCount; ++argno) {
    double p;
    READ_PARAM(argno, p);
    if (p < 0 || p > 1) return param_reject(call, argno, result);
    sum += p;
    if (sum >= u) {
      *result = argno - 1;
      return RC_OK;
    }
  }
  // At a cached site the count is not tested again: it may be below 2.
  return deliver_within(result, argCount, DELIVERED_CATEGORY);
}
