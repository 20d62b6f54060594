// Small pieces shared by the distribution handlers: the uniform draw, the
// tolerant bounds of the range texts, parameter reading that refuses NaN, and
// the reported checks with the values they quote.
#pragma once
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "host/host_abi.h"
#include "rand/handlers.h"
#include "rand/keyword_table.h"
#include "rand/params.h"
#include "rand/rand_call.h"
#include "rng/stream.h"

// One uniform draw through the stream's cached operation.
inline double draw_uniform(RngStream* stream) { return stream->drawUniform(stream->engineState); }

// Bounds of the range texts are applied with a relative tolerance: a lower
// bound L as L (1 - 2^-43), an upper bound H as H (1 + 2^-42).
constexpr double tolerant_low(double bound) { return bound * (1.0 - 0x1p-43); }
constexpr double tolerant_high(double bound) { return bound * (1.0 + 0x1p-42); }

// Reads argument argno as param_read does. A NaN that is not the missing
// value lies outside every domain: it would pass checks written as x < L or
// x > H and could make a generator loop, so it is refused silently. An
// argument beyond the call's count reads as one without a value (a cached
// call site is not counted again).
inline uint32_t read_number(FunctionCall* call, int32_t argno, double* result, double* x) {
  if (argno > call->argCount) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  // The usual case inline: a value that is a number (the missing value is a NaN).
  const auto* p = static_cast<const double*>(call_argument(call, argno)->value);
  if (p != nullptr && *p == *p) [[likely]] {
    *x = *p;
    return RC_OK;
  }
  uint32_t rc = param_read(call, argno, result, x);
  if (rc == RC_OK && *x != *x) return param_reject(call, argno, result);
  return rc;
}

// Whether a call's parameters are those its site's set-up was made from:
// the same argument count, and arguments 2 and 3 (with 3 arguments) values
// with the bits of the key that no earlier call marked, so that the
// handler's checks would find what they found then.
inline bool same_setup(FunctionCall* call, int32_t argCount, const SetupKey& key) {
  auto same = [call](int32_t argno, uint64_t bits) {
    const CallArgument* a = call_argument(call, argno);
    return a->value != nullptr && (a->argFlags & 1) == 0 &&
           std::bit_cast<uint64_t>(*static_cast<const double*>(a->value)) == bits;
  };
  return argCount == key.argCount && same(2, key.bits[0]) && (argCount < 3 || same(3, key.bits[1]));
}

// The key of a set-up made from a call whose arguments 2 and 3 (with 3
// arguments) hold values.
inline SetupKey setup_key(FunctionCall* call, int32_t argCount) {
  auto bits = [call](int32_t argno) {
    return std::bit_cast<uint64_t>(*static_cast<const double*>(call_argument(call, argno)->value));
  };
  return {{bits(2), argCount >= 3 ? bits(3) : 0}, argCount};
}

// The reported checks of one call: the values of its parameters (arguments 2
// up) are stored in the call site before each report.
struct ParamReport {
  FunctionCall* call;
  double* result;
  int32_t keywordIndex;
  const double* values;
  int32_t count;

  int32_t warning(int32_t argno, uint32_t code, const char* text) const {
    report_values(call, values, count);
    return report_domain_violation(REPORT_WARNING, call, result, keyword_table, keywordIndex, argno, code, text);
  }
  int32_t error(int32_t argno, uint32_t code, const char* text, double bound) const {
    report_values(call, values, count);
    report_bound(call, bound);
    return report_domain_violation(REPORT_ERROR, call, result, keyword_table, keywordIndex, argno, code, text);
  }
};

// Writes a handler's value. A NaN or an infinity is no variate: infinite
// parameters can give one (inf - inf), so can an overflow, and a generator
// that fails answers the missing value, itself a NaN. Any of them ends the
// call as invalid, without a message, as rand_call's check of the result
// would end it, so that a handler whose every success comes through here
// gives only finite values.
inline uint32_t deliver(double* result, double value) {
  if (!(std::fabs(value) <= DBL_MAX)) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  *result = value;
  return RC_OK;
}

// deliver for a handler that holds its results to its law's support itself
// (a closed support): a value outside it is no variate either, as rand_call's
// check of the result would find.
inline uint32_t deliver_within(double* result, double value, const VariateSupport& support) {
  if (!in_support(support, value)) {
    *result = MISSING_VALUE;
    return RC_INVALID_ARGUMENT;
  }
  *result = value;
  return RC_OK;
}

// Reads argument argno of a handler into x, or returns from the handler with
// the reading's status.
#define READ_PARAM(argno, x)                                                   \
  do {                                                                         \
    uint32_t read_status_ = read_number(call, (argno), result, &(x));          \
    if (read_status_ != RC_OK) return read_status_;                            \
  } while (0)
