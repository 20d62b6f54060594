#include "rand/rand_call.h"

#include <cstring>

#include "host/emit.h"
#include "host/host_abi.h"
#include "host/host_access.h"
#include "host/util.h"
#include "rand/keyword_table.h"
#include "rand/params.h"
#include "rand/tool_state.h"

namespace {

constexpr uint32_t NOTE_ERRORS_SPENT = 0x8C7FE998;
constexpr uint32_t NOTE_UNRECOGNISED_KEYWORD = 0x8C7FE995;
constexpr int64_t NO_LIMIT = 2147483647;

struct Keyword {
  char text[KEYWORD_CAP];
  int64_t length;
};

// Trims, caps at KEYWORD_CAP characters, upper-cases, and strips a trailing
// "?" (which makes the site lenient).
Keyword parse_keyword(FunctionCall* call, CallSiteCache* site) {
  Keyword kw{};
  const HostString* hs = call->argCount >= 1 ? static_cast<const HostString*>(call_argument(call, 1)->value) : nullptr;
  int64_t n = (hs != nullptr && hs->text != nullptr) ? hs->length : 0;
  const char* text = n > 0 ? hs->text : nullptr;
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n > KEYWORD_CAP) n = KEYWORD_CAP;
  if (n > 0) {
    const int64_t window = n;
    int64_t first = 0;
    while (first < window && text[first] == ' ') ++first;
    n = window - first;
    std::memcpy(kw.text, text + first, static_cast<size_t>(n));
    ascii_upcase(kw.text, static_cast<uint64_t>(n));
  }
  site->lenient = 0;
  if (n > 0 && kw.text[n - 1] == '?') {
    site->lenient = 1;
    --n;
    while (n > 0 && kw.text[n - 1] == ' ') --n;
  }
  kw.length = n;
  return kw;
}

int32_t match_keyword(const Keyword& kw) {
  const int64_t n = kw.length;
  for (int32_t k = 1; k <= RAND_KEYWORD_COUNT; ++k) {
    const KeywordEntry& e = keyword_table[k];
    const int64_t a = e.minAbbrev;
    if (a == 1 && n > 1) {
      // One-letter keywords match only when characters 2..4 are blanks.
      bool blanks = true;
      for (int64_t i = 1; i < n && i < 4; ++i) blanks = blanks && kw.text[i] == ' ';
      if (!blanks) continue;
    }
    if (a <= n && std::memcmp(kw.text, e.name, static_cast<size_t>(a)) == 0) return k;
  }
  return 0;
}

double arg_double(FunctionCall* call, int32_t argno) {
  if (argno > call->argCount) return 0.0;
  const auto* p = static_cast<const double*>(call_argument(call, argno)->value);
  return p != nullptr ? *p : 0.0;
}

// Argument-count classes 1, 2, 3, 4 and 5-or-more; a count below 1 (which no
// matched keyword can have) is kept inside the array as class 1.
int32_t count_class(int32_t n) { return n < 1 ? 0 : (n > 5 ? 4 : n - 1); }

uint32_t count_error(FunctionCall* call, double* result, CallSiteCache* site, int32_t k, const Keyword& kw) {
  const KeywordEntry& e = keyword_table[k];
  const int32_t n = call->argCount;
  *result = MISSING_VALUE;
  site->handler = rand_invalid_call;

  uint64_t& seen = site->limits->countErrorSeen[count_class(n)];
  const uint64_t bit = uint64_t{1} << k;
  if (seen & bit) return RC_INVALID_QUIET;
  seen |= bit;

  const int64_t lo = e.minArgs - 1;
  const int64_t hi = (e.maxArgs > 0 ? e.maxArgs : NO_LIMIT) - 1;
  const int64_t given = n - 1;
  const char* t = kw.text;
  const int64_t L = kw.length;
  if (e.minArgs == e.maxArgs) {
    switch (n) {
      case 1: log_error_code(nullptr, 0x8C7FE936, L, t, lo); break;
      case 2: log_error_code(nullptr, 0x8C7FE937, L, t, arg_double(call, 2), lo); break;
      case 3: log_error_code(nullptr, 0x8C7FE938, L, t, arg_double(call, 2), arg_double(call, 3), lo); break;
      case 4:
        log_error_code(nullptr, 0x8C7FE939, L, t, arg_double(call, 2), arg_double(call, 3), arg_double(call, 4), lo);
        break;
      default: log_error_code(nullptr, 0x8C7FE93F, L, t, lo, given); break;
    }
  } else {
    switch (n) {
      case 1: log_error_code(nullptr, 0x8C7FE940, L, t, lo, hi); break;
      case 2: log_error_code(nullptr, 0x8C7FE941, L, t, arg_double(call, 2), lo, hi); break;
      case 3: log_error_code(nullptr, 0x8C7FE942, L, t, arg_double(call, 2), arg_double(call, 3), lo, hi); break;
      case 4:
        log_error_code(nullptr, 0x8C7FE943, L, t, arg_double(call, 2), arg_double(call, 3), arg_double(call, 4), lo,
                       hi);
        break;
      default: log_error_code(nullptr, 0x8C7FE949, L, t, lo, hi, given); break;
    }
  }
  return invalid_status(call);
}

uint32_t unrecognised(FunctionCall* call, double* result, CallSiteCache* site, const Keyword& kw) {
  const int32_t n = call->argCount;
  *result = MISSING_VALUE;
  site->handler = rand_invalid_call;
  if (n >= 1) call_argument(call, 1)->argFlags |= 1;

  MessageLimits* limits = site->limits;
  const int32_t left = --limits->errorsLeft;
  if (left == 0) log_note_code(nullptr, NOTE_ERRORS_SPENT);
  uint32_t status = RC_INVALID_QUIET;
  if (left >= 0) {
    status = silent_invalid_status(call);
    const char* t = kw.text;
    const int64_t L = kw.length;
    switch (n) {
      case 1: log_error_code(nullptr, 0x8C7FE990, L, t); break;
      case 2: log_error_code(nullptr, 0x8C7FE991, L, t, arg_double(call, 2)); break;
      case 3: log_error_code(nullptr, 0x8C7FE992, L, t, arg_double(call, 2), arg_double(call, 3)); break;
      case 4:
        log_error_code(nullptr, 0x8C7FE993, L, t, arg_double(call, 2), arg_double(call, 3), arg_double(call, 4));
        break;
      default: break;  // no message form for other counts
    }
  }
  if (!(limits->flags & LIMITS_KEYWORD_NOTE_GIVEN)) {
    limits->flags |= LIMITS_KEYWORD_NOTE_GIVEN;
    log_note_code(nullptr, NOTE_UNRECOGNISED_KEYWORD);
  }
  return status;
}

// The handler's status and result, as checked_result lets them through; a
// closed support's handler is called on its own.
[[gnu::always_inline]] inline uint32_t call_handler(KeywordHandler handler, int32_t argCount, int32_t k,
                                                    FunctionCall* call, double* result, RngStream* stream) {
  const VariateSupport& support = keyword_table[k].support;
  if (support.closed) return handler(argCount, k, call, result, stream);
  return checked_result(support, handler(argCount, k, call, result, stream), result);
}

// Makes the site's cache, and the tool's limits when they do not exist yet.
// The cache is stored in the call only once both records exist, so no site
// ever holds a cache without limits; a failed attempt is retried on the next
// call.
CallSiteCache* make_site(FunctionCall* call, ToolContext* tool, RandToolState* state) {
  if (state->limits == nullptr) {
    auto* limits = static_cast<MessageLimits*>(host_allocate(tool, sizeof(MessageLimits), ALLOC_RECORD));
    if (limits == nullptr) return nullptr;
    limits->warningsLeft = LIMIT_DEFAULT;
    limits->errorsLeft = LIMIT_DEFAULT;
    state->limits = limits;
  }
  auto* site = static_cast<CallSiteCache*>(host_allocate(tool, sizeof(CallSiteCache), ALLOC_RECORD));
  if (site == nullptr) return nullptr;
  site->limits = state->limits;
  call->callSiteCache = site;
  return site;
}

// The state, stream and support the fast path of rand_call checks and uses
// (no support for a closed one); the state is stored last, so that a site
// never pairs a state with another's stream or a handler with another
// keyword's support.
void remember_state(CallSiteCache* site, const RandToolState* state, RngStream* stream) {
  site->stream = stream;
  const VariateSupport& support = keyword_table[site->keywordIndex].support;
  site->support = support.closed ? nullptr : &support;
  site->state = state;
}

// Every step of a call in order: the tool, its state (made on the tool's
// first call), the seed publication, the site's records, and the keyword's
// parse, match and count check when the site has no handler yet. rand_call
// takes the cached handler itself and comes here for everything else.
[[gnu::noinline]] uint32_t rand_call_steps(FunctionCall* call, double* result) {
  ToolContext* tool = call->tool;
  if (tool == nullptr) {
    tool = host_current_tool();
    // Without a tool there is no state, stream or allocator to serve the call.
    if (tool == nullptr) {
      *result = MISSING_VALUE;
      return RC_STATE_FAILED;
    }
    call->tool = tool;
  }

  auto* state = static_cast<RandToolState*>(host_tool_module_slot(tool));
  if (state == nullptr) {
    rand_state_init(tool);
    state = static_cast<RandToolState*>(host_tool_module_slot(tool));
    if (state == nullptr) host_fatal_error(FATAL_NO_MEMORY);
  }
  if (!state->macrosPublished) {
    state->macrosPublished = 1;
    publish_seed_macros('S', state->stream);
  }
  // A state whose stream could not be made answers every call as failed:
  // no handler ever runs without a stream.
  RngStream* stream = state->stream;
  if (stream == nullptr) {
    *result = MISSING_VALUE;
    return RC_STATE_FAILED;
  }

  CallSiteCache* site = call->callSiteCache;
  if (site == nullptr) {
    site = make_site(call, tool, state);
    if (site == nullptr) return RC_NO_MEMORY;
  }
  if (site->handler != nullptr) {
    remember_state(site, state, stream);
    return call_handler(site->handler, call->argCount, site->keywordIndex, call, result, stream);
  }

  const Keyword kw = parse_keyword(call, site);
  const int32_t k = match_keyword(kw);
  if (k == 0) return unrecognised(call, result, site, kw);

  const KeywordEntry& e = keyword_table[k];
  const int32_t n = call->argCount;
  if (n < e.minArgs || (e.maxArgs > 0 && n > e.maxArgs)) return count_error(call, result, site, k, kw);

  if (call_argument(call, 1)->info & ARG_CONSTANT) {
    site->keywordIndex = k;
    site->handler = e.handler;
    remember_state(site, state, stream);
  }
  return call_handler(e.handler, n, k, call, result, stream);
}

// The cached handler of a site whose support is not closed, its result
// checked. Apart from rand_call, so that a closed support's handler is
// reached by a jump, with no frame of rand_call's around it.
[[gnu::noinline]] uint32_t call_cached_checked(const CallSiteCache* site, FunctionCall* call, double* result) {
  return checked_result(*site->support,
                        site->handler(call->argCount, site->keywordIndex, call, result, site->stream), result);
}

}  // namespace

uint32_t rand_invalid_call(int32_t, int32_t, FunctionCall*, double* result, RngStream*) {
  *result = MISSING_VALUE;
  return RC_INVALID_QUIET;
}

// The path of nearly every call: a site of a known tool whose handler is
// cached. The site remembers the state it was served with, whose stream
// exists and whose seed is published; while the tool's module slot holds that
// state, the handler is called at once and its result checked. Everything
// else goes through the steps, which check each record on the way.
uint32_t rand_call(FunctionCall* call, double* result) {
  const ToolContext* tool = call->tool;
  const CallSiteCache* site = call->callSiteCache;
  if (tool != nullptr && site != nullptr) [[likely]] {
    const RandToolState* state = site->state;
    if (state != nullptr && host_tool_module_slot(tool) == state) [[likely]] {
      if (site->support == nullptr)
        return site->handler(call->argCount, site->keywordIndex, call, result, site->stream);
      return call_cached_checked(site, call, result);
    }
  }
  return rand_call_steps(call, result);
}
