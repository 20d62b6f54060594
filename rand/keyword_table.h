// The RAND keywords: names, abbreviation lengths, argument counts, handlers
// and the parameter names that messages quote.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "host/missing.h"
#include "rand/handlers.h"

// The values a keyword's law can take. rand_call holds every result that a
// handler reports with RC_OK to it: finite, within [low, high], and a whole
// number where whole is set; any other result is no variate (an overflow,
// an infinite parameter) and ends the call as invalid. A closed support
// belongs to a handler that never reports a success outside it: BERNOULLI's
// choice of 0 or 1, INTEGER's whole bounds and a truncation held between
// them, and the values of the handlers whose every success is a uniform
// draw or comes through deliver's test of finiteness (DELIVERED_REAL) or
// deliver_within's test of the support (DELIVERED_NON_NEGATIVE,
// DELIVERED_COUNT, DELIVERED_CATEGORY), where it is not a value of the
// support by construction (0, a trial count, a tally). No result of such a
// handler can fail the test, and rand_call does not make it.
struct VariateSupport {
  double low;
  double high;
  bool whole;
  bool closed;
};

constexpr VariateSupport ANY_REAL{-DBL_MAX, DBL_MAX, false, false};
constexpr VariateSupport DELIVERED_REAL{-DBL_MAX, DBL_MAX, false, true};
constexpr VariateSupport DELIVERED_NON_NEGATIVE{0.0, DBL_MAX, false, true};
constexpr VariateSupport UNIT_INTERVAL{0.0, 1.0, false, false};
constexpr VariateSupport COUNT{0.0, DBL_MAX, true, false};
constexpr VariateSupport DELIVERED_COUNT{0.0, DBL_MAX, true, true};
constexpr VariateSupport DELIVERED_CATEGORY{1.0, DBL_MAX, true, true};
constexpr VariateSupport BERNOULLI_VALUES{0.0, 1.0, true, true};
constexpr VariateSupport INTEGER_VALUES{-2147483647.0, 2147483647.0, true, true};

struct KeywordEntry {
  uint32_t minAbbrev;       // leading characters compared when matching
  uint32_t nameLength;
  const char* name;         // upper case
  KeywordHandler handler;
  int32_t minArgs;          // keyword included
  int32_t maxArgs;          // keyword included; 0 = no limit
  const char* paramNames[3];
  VariateSupport support;   // the results a success may carry
};

// Index 0 is the invalid-call entry, never matched; 1..42 are searched in order.
constexpr int32_t RAND_KEYWORD_COUNT = 42;
extern const KeywordEntry keyword_table[RAND_KEYWORD_COUNT + 1];

// Whether v, already within a law's support, is a whole number. Every
// support of whole numbers starts at -2147483647 or above, so below 2^52 the
// truncation to 64 bits is in range and leaves v unchanged only when it is
// whole; from 2^52 on every double is whole.
inline bool whole_in_support(double v) { return v >= 0x1p52 || static_cast<double>(static_cast<int64_t>(v)) == v; }

// Whether v is a value of the support: finite, within [low, high], and whole
// where the support is of whole numbers (NaN is none).
inline bool in_support(const VariateSupport& support, double v) {
  return v >= support.low && v <= support.high && (!support.whole || whole_in_support(v));
}

// A success status is a promise that the result is a value of the keyword's
// law. rand_call passes every handler's status and result through here
// (but those of a closed support, which cannot fail it): a
// value that is not finite, lies outside the law's support or is not whole
// for a count (an overflow, an infinite parameter, a failed draw's missing
// value) becomes the missing value with RC_INVALID_ARGUMENT, without a
// message and without a flagged argument. The common case costs two
// compares.
inline uint32_t checked_result(const VariateSupport& support, uint32_t status, double* result) {
  if (status != RC_OK) return status;
  if (!in_support(support, *result)) [[unlikely]] {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  return RC_OK;
}
