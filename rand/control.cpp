// The control keywords: identifiers, seed and key of the tool's stream,
// restarts, and the tool's message limits.
#include <cmath>

#include "host/double_convert.h"
#include "host/emit.h"
#include "host/host_abi.h"
#include "host/host_access.h"
#include "rand/handlers.h"
#include "rand/keyword_table.h"
#include "rand/params.h"
#include "rand/rand_call.h"
#include "rng/stream.h"

namespace {

// The largest limit, INT32_MAX, so set_limit's cast to int32_t cannot overflow.
constexpr double LIMIT_MAX = 2147483647.0;
// The smallest seed accepted, a trifle under 1; the whole-number test in rand_resetseed then
// decides what passes.
constexpr double SEED_MIN = 0.999999999999;
constexpr double TWO_63 = 9223372036854775808.0;
constexpr double TWO_64 = 18446744073709551616.0;
constexpr double KEY32_MAX = 4294967295.0;
constexpr uint32_t ERR_VALUE_RANGE = 0x8C7FE99B;
constexpr uint32_t ERR_SEED_RANGE = 0x8C7FE99A;
constexpr uint32_t ERR_KEY_RANGE = 0x8C7FE9A4;

// Null when the call has fewer than argno arguments, that is, when the parameter was not given;
// argument 2 is the first parameter, since the keyword is argument 1.
const double* value_of(FunctionCall* call, int32_t argno) {
  if (argno > call->argCount) return nullptr;
  return static_cast<const double*>(call_argument(call, argno)->value);
}

// A null method takes no key.
bool takes_key(const RngMethod* d) {
  return d != nullptr &&
         (static_cast<uint32_t>(d->flags) & (RNG_STREAM32 | RNG_STREAM64 | RNG_KEY32 | RNG_KEY64)) != 0;
}

bool takes_seed(const RngMethod* d) {
  return d != nullptr && (static_cast<uint32_t>(d->flags) & (RNG_SEED32 | RNG_SEED64)) != 0;
}

// For wider words the bound is 2^64, which read_key admits as a range but refuses as a whole
// number.
double key_upper_bound(const RngMethod* d) { return static_cast<int32_t>(d->wordBits) <= 32 ? KEY32_MAX : TWO_64; }

// A key or id: in [0, bound] and whole by the integer test. For the 64-bit
// range the whole number is taken modulo 2^64, so 2^64 itself is refused;
// the test comes before any conversion.
bool read_key(double x, double bound, uint64_t* key) {
  if (!(x >= 0.0) || x > bound) return false;
  double t;
  if (!param_integer(x, &t) || t >= TWO_64) return false;
  *key = double_to_u64_trunc(t);
  return true;
}

// Sets a message limit from parameter 1, a whole number in [0, 2^31 - 1], and answers 1. An absent
// or non-whole value such as 3.5 is flagged, a missing value is not, and all three answer the
// missing value. A message is logged only when the argument is present, its flags are set and
// spend_error allows one.
uint32_t set_limit(FunctionCall* call, int32_t keywordIndex, double* result, int32_t* limit) {
  const double* p = value_of(call, 2);
  double t = 0.0;
  bool valid = false;
  if (p == nullptr) {
    param_flag(call, 2);
  } else if (!is_missing(*p)) {
    valid = *p >= 0.0 && *p <= LIMIT_MAX && param_integer(*p, &t);
    if (!valid) param_flag(call, 2);
  }
  if (valid) {
    *limit = static_cast<int32_t>(t);
    *result = 1.0;
    return RC_OK;
  }
  if (p != nullptr && call_argument(call, 2)->argFlags != 0 && spend_error(call)) {
    log_error_code(nullptr, ERR_VALUE_RANGE, keyword_table[keywordIndex].name, *p, 0.0, LIMIT_MAX);
  }
  *result = MISSING_VALUE;
  return invalid_status(call);
}

}  // namespace

uint32_t rand_getid(int32_t, int32_t, FunctionCall* call, double* result, RngStream*) {
  *result = static_cast<double>(host_tool_id(call->tool));
  return RC_OK;
}

// Seeds at or above 2^53 may round in the conversion to double.
uint32_t rand_getseed(int32_t, int32_t, FunctionCall*, double* result, RngStream* stream) {
  *result = static_cast<double>(stream->seed);
  return RC_OK;
}

uint32_t rand_getthread(int32_t, int32_t, FunctionCall*, double* result, RngStream* stream) {
  *result = static_cast<double>(stream->key);
  return RC_OK;
}

// The limit is written into the limits record reached through the call's call-site cache.
uint32_t rand_seterrors(int32_t, int32_t keywordIndex, FunctionCall* call, double* result, RngStream*) {
  return set_limit(call, keywordIndex, result, &call->callSiteCache->limits->errorsLeft);
}

uint32_t rand_setwarnings(int32_t, int32_t keywordIndex, FunctionCall* call, double* result, RngStream*) {
  return set_limit(call, keywordIndex, result, &call->callSiteCache->limits->warningsLeft);
}

// With a key parameter the key is read and stored first, and the stream is then reseeded whatever
// the status. Without one, it is reseeded from its current key. The answer is the key in force.
uint32_t rand_rewind(int32_t argCount, int32_t keywordIndex, FunctionCall* call, double* result,
                     RngStream* stream) {
  uint32_t status = RC_OK;
  if (argCount >= 2) {
    const RngMethod* d = stream->method;
    uint64_t key = 0;
    if (!takes_key(d)) {
      param_flag(call, 2);
      status = RC_INVALID_ARGUMENT;
    } else {
      const double* p = value_of(call, 2);
      const double bound = key_upper_bound(d);
      // A missing value gets its own status with no flag or message; like an invalid value, it
      // leaves the key at 0.
      if (p != nullptr && is_missing(*p)) {
        status = RC_MISSING_ARGUMENT;
      } else if (p == nullptr || !read_key(*p, bound, &key)) {
        key = 0;
        param_flag(call, 2);
        status = RC_INVALID_ARGUMENT;
        if (p != nullptr && spend_error(call)) {
          log_error_code(nullptr, ERR_VALUE_RANGE, keyword_table[keywordIndex].name, *p, 0.0, bound);
        }
      }
    }
    stream->key = key;
  }
  rng_stream_reseed(stream);
  *result = static_cast<double>(stream->key);
  return status;
}

// Parameter 1 is the seed, in [SEED_MIN, 2^63], and an optional parameter 2 is the key. The stream
// is reseeded only when both succeed, and the answer is then the seed; every earlier return leaves
// the missing value.
uint32_t rand_resetseed(int32_t argCount, int32_t keywordIndex, FunctionCall* call, double* result,
                        RngStream* stream) {
  *result = MISSING_VALUE;
  const RngMethod* d = stream->method;
  // Methods without a seed flag are refused with no flag or message.
  if (!takes_seed(d)) return RC_INVALID_ARGUMENT;

  const double* ps = value_of(call, 2);
  uint32_t seedStatus = RC_INVALID_ARGUMENT;
  if (ps == nullptr) {
    param_flag(call, 2);
  } else if (is_missing(*ps)) {
    seedStatus = RC_MISSING_ARGUMENT;
    param_flag(call, 2);
  } else if (*ps < SEED_MIN || *ps > TWO_63) {
    param_flag(call, 2);
    if (spend_error(call)) log_error_code(nullptr, ERR_SEED_RANGE, keyword_table[keywordIndex].name, *ps, 1.0, TWO_63);
  } else {
    // Seeds are whole when within 2e-12 relative of trunc(seed + 1e-12); a
    // sum of 2^63 or more has no signed 64-bit value and is refused before
    // any conversion (2^63 itself among them). A NaN, neither below nor
    // above the range, fails this test without a message.
    const double shifted = std::trunc(*ps + 1e-12);
    // For example, 12.9999999999999 shifts to 13 and differs from it by 1e-13, within 2.6e-11, so
    // the seed is 13; 12.5 truncates to 12 and is flagged.
    if (shifted < TWO_63 && std::fabs(*ps - shifted) <= 2e-12 * std::fabs(*ps)) {
      // The seed is stored here even when a bad key below keeps the stream from being reseeded.
      stream->seed = static_cast<uint64_t>(double_to_i64_trunc(shifted));
      seedStatus = RC_OK;
    } else {
      param_flag(call, 2);
    }
  }

  if (argCount < 3) {
    if (seedStatus != RC_OK) return seedStatus;
  } else {
    // A key given to a method that takes none zeroes the key and fails whatever the seed's status.
    if (!takes_key(d)) {
      stream->key = 0;
      param_flag(call, 3);
      return RC_INVALID_ARGUMENT;
    }
    const double* pk = value_of(call, 3);
    const double bound = key_upper_bound(d);
    uint64_t key = 0;
    uint32_t keyStatus = RC_OK;
    bool keyInvalid = false;
    if (pk != nullptr && is_missing(*pk)) {
      keyStatus = RC_MISSING_ARGUMENT;
    } else if (pk == nullptr || !read_key(*pk, bound, &key)) {
      key = 0;
      keyInvalid = true;
      keyStatus = RC_INVALID_ARGUMENT;
      param_flag(call, 3);
    }
    stream->key = key;
    // A key problem outranks a seed problem in the status.
    const uint32_t status = keyStatus != RC_OK ? keyStatus : seedStatus;
    if (keyInvalid && ps != nullptr && pk != nullptr && spend_error(call)) {
      log_error_code(nullptr, ERR_KEY_RANGE, keyword_table[keywordIndex].name, *ps, *pk, static_cast<int64_t>(3),
                     0.0, bound);
    }
    if (status != RC_OK) return status;
  }
  rng_stream_reseed(stream);
  *result = static_cast<double>(stream->seed);
  return RC_OK;
}
