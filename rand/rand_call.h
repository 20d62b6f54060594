// The RAND call entry and the two records it keeps: one per call site and
// one per tool.
#pragma once
#include <cstdint>

#include "numeric/elementary.h"
#include "rand/handlers.h"
#include "rand/tweedie_site.h"

struct FunctionCall;
struct RandToolState;
struct RngStream;
struct VariateSupport;

constexpr int32_t LIMIT_DEFAULT = 5;
constexpr int64_t KEYWORD_CAP = 100;

// Per tool: message budgets, shared by all its call sites.
struct MessageLimits {
  int32_t warningsLeft;
  int32_t errorsLeft;
  uint64_t flags;              // bit 1: the unrecognised-keyword note was given
  uint64_t countErrorSeen[5];  // per argument count 1..4, 5-or-more: bit k = keyword k reported
};

constexpr uint64_t LIMITS_KEYWORD_NOTE_GIVEN = 0x2;

// The parameters a handler last set up at a call site from: the argument
// count and the bits of arguments 2 and 3 (with 3 arguments) that passed its
// checks. A later call whose parameters have the same bits skips the checks.
struct SetupKey {
  uint64_t bits[2];
  int32_t argCount;  // 0 until a set-up is stored
};

// INTEGER's bounds as last set up at a call site, low < high.
struct IntegerSetup {
  SetupKey key;
  double low;  // whole numbers within +/-2147483647
  double high;
  double span;  // high - low + 1
};

// WEIBULL's parameters as last set up at a call site, both within their
// accuracy ranges: the exponent 1/shape split for the power, sigma (1 with 2
// arguments), and whether pow_trap takes the exponent on its inline path.
struct WeibullSetup {
  SetupKey key;
  PowerExponent exponent;
  double sigma;
  bool inlineExponent;
};

// Per call site: the resolved handler and the parameter-report memory.
struct CallSiteCache {
  MessageLimits* limits;  // never null once the cache is stored in the call
  KeywordHandler handler;
  int32_t keywordIndex;
  uint8_t lenient;   // the keyword ended in "?": accuracy warnings are skipped
  uint8_t reported;  // lastReported holds values that were reported here
  double bound;
  double values[3];        // arguments 2, 3 and 4
  double lastReported[4];  // keyword index, arguments 2, 3 and 4
  // The tool state and stream the handler was last called with; rand_call
  // answers from them alone while the tool's module slot holds that state
  // (a state keeps its stream and its published seed for ever). Null until
  // then.
  const RandToolState* state;
  RngStream* stream;
  const VariateSupport* support;  // the cached keyword's, null for a closed one; set with state
  IntegerSetup integer;
  WeibullSetup weibull;
  TweedieSite tweedie;  // TWEEDIE above p = 2: the last law and its quantile set-up
};

// The registered entry; the host may pass further arguments, which are unused.
uint32_t rand_call(FunctionCall* call, double* result);
