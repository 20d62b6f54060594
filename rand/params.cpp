/*
 * Reads handler parameters, marks the argument that failed, and issues the domain and accuracy
 * messages of RAND calls. A report needs the call-site cache filled first: report_values and
 * report_bound store the parameter values and the violated bound. report_domain_violation then
 * compares the keyword and kept values with the last report, to skip a repeat, and spends the
 * tool's error or warning budget. The context byte of the call decides which invalid status comes
 * back, and report_merge combines the outcomes of two checks.
 */
#include "rand/params.h"

#include <cmath>

#include "host/emit.h"
#include "host/host_abi.h"
#include "rand/keyword_table.h"
#include "rand/rand_call.h"

namespace {

constexpr double INTEGER_TOLERANCE = 2.2737367544323216e-13;  // 0x3D50000000000002
constexpr uint8_t CONTEXT_QUIET = 0x88;
constexpr uint8_t CONTEXT_QUIET_WHEN_SILENT = 0x58;
constexpr uint32_t NOTE_ERRORS_SPENT = 0x8C7FE998;
constexpr uint32_t NOTE_WARNINGS_SPENT = 0x8C7FE999;

// The record keeps arguments 2 to 4 only.
constexpr int32_t FIRST_KEPT_ARG = 2;
constexpr int32_t LAST_KEPT_ARG = 4;

CallArgument* argument(FunctionCall* call, int32_t argno) {
  // Argument numbers outside 1..argCount give nullptr, which param_flag ignores and param_read
  // treats as an argument with no value.
  if (argno < 1 || argno > call->argCount) return nullptr;
  return call_argument(call, argno);
}

// Lowers the counter by one; c = 0 gives the note first. False when the
// budget was already spent and no message is due.
bool spend(int32_t* counter, uint32_t note) {
  // The counter keeps falling below zero, so the note comes once, at exactly 0. Example: with
  // warningsLeft 1, c = 0 gives the note and true (this message is still due); the next call gives
  // c = -1 and false.
  const int32_t c = --*counter;
  if (c == 0) log_note_code(nullptr, note);
  return c >= 0;
}

}  // namespace

void param_flag(FunctionCall* call, int32_t argno) {
  if (CallArgument* a = argument(call, argno)) a->argFlags |= 1;
}

uint32_t param_read(FunctionCall* call, int32_t argno, double* result, double* x) {
  const CallArgument* a = argument(call, argno);
  const double* p = a ? static_cast<const double*>(a->value) : nullptr;
  if (p == nullptr) {
    *result = MISSING_VALUE;
    param_flag(call, argno);
    return RC_INVALID_ARGUMENT;
  }
  if (is_missing(*p)) {
    *result = MISSING_VALUE;
    param_flag(call, argno);
    return RC_MISSING_ARGUMENT;
  }
  *x = *p;
  return RC_OK;
}

uint32_t param_reject(FunctionCall* call, int32_t argno, double* result) {
  *result = MISSING_VALUE;
  param_flag(call, argno);
  return RC_INVALID_ARGUMENT;
}

bool param_integer(double x, double* t) {
  *t = std::floor(x + INTEGER_TOLERANCE);
  return std::fabs(x - *t) <= 2 * INTEGER_TOLERANCE * std::fabs(x);
}

uint32_t invalid_status(const FunctionCall* call) {
  return call->context == CONTEXT_QUIET ? RC_INVALID_QUIET : RC_INVALID_ARGUMENT;
}

uint32_t silent_invalid_status(const FunctionCall* call) {
  // Context 0x58 is quiet only here, where no message is due; invalid_status treats it as loud.
  const bool quiet = call->context == CONTEXT_QUIET || call->context == CONTEXT_QUIET_WHEN_SILENT;
  return quiet ? RC_INVALID_QUIET : RC_INVALID_ARGUMENT;
}

bool call_lenient(const FunctionCall* call) { return call->callSiteCache->lenient != 0; }

void report_values(FunctionCall* call, const double* values, int32_t count) {
  CallSiteCache* site = call->callSiteCache;
  // values[i] holds argument i + 2, matching the indexing in report_domain_violation.
  for (int32_t i = 0; i < count && i < 3; ++i) site->values[i] = values[i];
}

void report_bound(FunctionCall* call, double bound) { call->callSiteCache->bound = bound; }

int32_t report_domain_violation(int32_t kind, FunctionCall* call, double* result, const KeywordEntry* table,
                                int32_t keywordIndex, int32_t argno, uint32_t code, const char* condition) {
  CallSiteCache* site = call->callSiteCache;
  // A skipped warning leaves the result and the repeat state untouched, so the handler can still
  // draw.
  if (kind == REPORT_WARNING && site->lenient) return REPORT_SKIPPED;
  *result = MISSING_VALUE;

  // Repeat test over the keyword and the arguments concerned; only arguments
  // 2 to 4 are kept, so the others take no part in it.
  const double k = keywordIndex;
  // lastReported[0] holds the keyword index and lastReported[m - 1] argument m; any change clears
  // reported so that a message is due again.
  if (!(site->lastReported[0] == k)) {
    site->lastReported[0] = k;
    site->reported = 0;
  }
  // With argno 0 all parameters take part. Example: argCount 3 compares arguments 2 and 3, that is
  // values[0] and values[1].
  const int32_t first = argno != 0 ? argno : FIRST_KEPT_ARG;
  const int32_t last = argno != 0 ? argno : call->argCount;
  for (int32_t m = first < FIRST_KEPT_ARG ? FIRST_KEPT_ARG : first; m <= last && m <= LAST_KEPT_ARG; ++m) {
    const double v = site->values[m - FIRST_KEPT_ARG];
    if (!(site->lastReported[m - 1] == v)) {
      site->lastReported[m - 1] = v;
      site->reported = 0;
    }
  }
  // A repeat of the last report gives no message and no new flag; the result already holds the
  // missing value.
  if (site->reported) return static_cast<int32_t>(RC_INVALID_QUIET);

  site->reported = 1;
  if (argno != 0) param_flag(call, argno);

  MessageLimits* limits = site->limits;
  const bool due = kind == REPORT_WARNING ? spend(&limits->warningsLeft, NOTE_WARNINGS_SPENT)
                                          : spend(&limits->errorsLeft, NOTE_ERRORS_SPENT);
  // With the budget spent, the argument is still flagged and the repeat state recorded, but the
  // status is the silent one.
  if (!due) return static_cast<int32_t>(silent_invalid_status(call));

  const KeywordEntry& e = table[keywordIndex];
  const double a2 = site->values[0];
  const double a3 = site->values[1];
  const int32_t n = call->argCount;
  // Only calls of 2 or 3 arguments write a message; other counts still return the invalid status.
  if (kind == REPORT_ERROR) {
    if (n == 2) {
      log_error_code(nullptr, code, e.name, a2, site->bound, e.name, e.paramNames[0], condition);
    } else if (n == 3 && argno != 0) {
      log_error_code(nullptr, code, e.name, a2, a3, static_cast<int64_t>(argno), site->bound, e.name,
                     e.paramNames[0], e.paramNames[1], condition);
    } else if (n == 3) {
      log_error_code(nullptr, code, e.name, a2, a3, e.name, e.paramNames[0], e.paramNames[1], condition);
    }
  } else {
    if (n == 2) {
      log_warning_code(nullptr, code, e.name, a2, e.name, e.paramNames[0], condition);
    } else if (n == 3) {
      log_warning_code(nullptr, code, e.name, a2, a3, e.name, e.paramNames[0], e.paramNames[1], condition);
    }
  }
  return static_cast<int32_t>(invalid_status(call));
}

int32_t report_merge(int32_t status, int32_t r) {
  if (status == REPORT_SKIPPED) return r;
  // Example: a repeat (quiet) first check gives way to a fresh report of the second check; a loud
  // first status is kept.
  if (status == static_cast<int32_t>(RC_INVALID_QUIET) && r != REPORT_SKIPPED) return r;
  return status;
}

bool spend_error(FunctionCall* call) { return spend(&call->callSiteCache->limits->errorsLeft, NOTE_ERRORS_SPENT); }
