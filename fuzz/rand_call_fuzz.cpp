// rand_call as the host calls it: a few call sites, each with its own tool,
// keyword, argument count and whether the keyword is a constant, evaluated in
// any order; every evaluation gets a FunctionCall of its own carrying the
// site's cache. Keywords are names of the table (abbreviated, in any case,
// with blanks and "?"), control keywords among them, or any bytes of any
// length; parameters are edge values; the context byte is any. A success
// must be a value of the matched keyword's law: finite, inside the law's
// support, and a whole number for a count.
//
// The records are built here rather than with minihost::CallSite so that each
// lies in a heap block of exactly its size (the keyword text without a
// terminator, the FunctionCall with argCount slots, one when it is 0): any
// read beyond what the host hands over is seen.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "edge_values.h"
#include "fuzz_host.h"
#include "host/host_abi.h"
#include "host/missing.h"
#include "minihost/minihost.h"
#include "rand/handlers.h"
#include "rand/keyword_table.h"
#include "rand/rand_call.h"

namespace {

// Control keywords again, so that reseeding and limits come up often between draws.
constexpr const char* kControl[] = {"RESETSEED", "REWIND", "SETERRORS", "SETWARNINGS",
                                    "GETID",     "GETSEED", "GETTHREAD", "GETTHRID"};
constexpr const char* kEngines[] = {"MTHYBRID", "MT1998", "MT32", "MT64", "MT", "XOR64", "XOR128", "XOR1024",
                                    "XOR4096", "XORGENS", "FRY2X32", "FRY2X64", "FRY4X64", "TF", "SUBKEY32",
                                    "SUBKEY64", "RANUNI", "RDRAND", "PCG", "PCG32I", "PCG64I", "MH3", "xor128 ",
                                    "NOSUCH"};
constexpr uint8_t kContexts[] = {0, 0x88, 0x58};
constexpr uint32_t kStatuses[] = {RC_OK, RC_MISSING_ARGUMENT, RC_INVALID_ARGUMENT, RC_INVALID_QUIET, RC_NO_MEMORY,
                                  RC_STATE_FAILED};
constexpr int kMaxSites = 6;
constexpr int kMaxCalls = 64;
// A TWEEDIE draw may spend a work budget of its own (its quantile search runs
// integrals of the distribution function), about half a second here and a few
// seconds under the sanitizers; an input makes at most this many, so that its
// time stays well under the hang bound and a timeout still means a call that
// does not end.
constexpr int kMaxTweedieCalls = 2;
// What the module leaves in the result when it writes none.
constexpr uint64_t kUnwritten = 0x7FF4DEADBEEF0001ull;

// Keyword text and the table entry it was made from (0: any bytes).
std::string keyword_text(FuzzedDataProvider& in, int32_t* entry) {
  const uint8_t how = in.ConsumeIntegral<uint8_t>();
  *entry = 0;
  if (how >= 0xE0) return in.ConsumeRandomLengthString(300);
  std::string name;
  if ((how & 0x81) == 0x81) {
    name = in.PickValueInArray(kControl);
  } else {
    *entry = in.ConsumeIntegralInRange<int32_t>(1, RAND_KEYWORD_COUNT);
    name = keyword_table[*entry].name;
  }
  if (how & 0x02) name.resize(in.ConsumeIntegralInRange<size_t>(0, name.size()));  // abbreviated
  if (how & 0x04) {
    for (char& c : name) c = static_cast<char>(c | 0x20);
  }
  if (how & 0x08) name.insert(0, in.PickValueInArray({1, 3, 99, 100, 120}), ' ');
  if (how & 0x10) name += in.ConsumeBool() ? " ?" : "?";
  if (how & 0x20) name.append(in.ConsumeIntegralInRange(1, 130), ' ');
  if (how & 0x40) name += in.ConsumeRandomLengthString(8);
  return name;
}

// The text a host hands over: exactly its characters, no terminator.
struct KeywordArg {
  HostString string{};
  std::unique_ptr<char[]> text;

  std::string copy;  // the characters, for the harness's own checks

  void set(const std::string& s, int32_t length) {
    copy = s;
    text = std::make_unique<char[]>(s.size() ? s.size() : 1);
    std::memcpy(text.get(), s.data(), s.size());
    string.text = s.empty() ? nullptr : text.get();
    string.length = length;
  }
};

struct Site {
  ToolContext* tool;  // null: the module takes the current tool
  int32_t argCount;
  bool constant;
  KeywordArg keyword;
  CallSiteCache* cache = nullptr;
};

void set_keyword(FuzzedDataProvider& in, KeywordArg& k, int32_t* entry) {
  const std::string text = keyword_text(in, entry);
  // Mostly the true length; a negative one with no text now and then.
  if (in.ConsumeIntegral<uint8_t>() < 8) {
    k.set("", in.PickValueInArray({-1, INT32_MIN, 0}));
  } else {
    k.set(text, static_cast<int32_t>(text.size()));
  }
}

// REWIND answers a rejected or missing id with the key it leaves, 0.0, not
// with the missing value.
bool rewind_keyword(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (text.size() - i < 4) return false;
  for (size_t k = 0; k < 4; ++k) {
    if ((text[i + k] & ~0x20) != "REWI"[k]) return false;
  }
  return true;
}

// The keyword the module matches in a keyword argument, by the rules of the
// keyword's parse (trailing blanks dropped, the first 100 characters, leading
// blanks skipped, any case, a "?" suffix) and of the table's abbreviations;
// null when none matches.
const char* matched_keyword(const KeywordArg& k) {
  if (k.string.length <= 0 || k.string.text == nullptr) return nullptr;
  std::string t = k.copy.substr(0, static_cast<size_t>(k.string.length));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.size() > static_cast<size_t>(KEYWORD_CAP)) t.resize(static_cast<size_t>(KEYWORD_CAP));
  t.erase(0, std::min(t.find_first_not_of(' '), t.size()));
  for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  if (!t.empty() && t.back() == '?') {
    t.pop_back();
    while (!t.empty() && t.back() == ' ') t.pop_back();
  }
  for (int32_t i = 1; i <= RAND_KEYWORD_COUNT; ++i) {
    const KeywordEntry& e = keyword_table[i];
    if (e.minAbbrev == 1 && t.size() > 1 && t.find_first_not_of(' ', 1) < std::min<size_t>(t.size(), 4)) continue;
    if (e.minAbbrev <= t.size() && t.compare(0, e.minAbbrev, e.name, e.minAbbrev) == 0) return e.name;
  }
  return nullptr;
}

bool named(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (std::strcmp(name, n) == 0) return true;
  }
  return false;
}

// Why a successful result is no value of the keyword's law (null when it is
// one). params[n] is argument n's value, null when not given.
const char* outside_law(const char* name, double v, const double* const* params) {
  if (!(std::fabs(v) <= DBL_MAX)) return "a success that is not finite";
  const bool whole = v == std::floor(v);
  if (named(name, {"BERNOULLI"})) return v == 0 || v == 1 ? nullptr : "BERNOULLI gave neither 0 nor 1";
  if (named(name, {"BETA", "TRIANGLE"})) return v >= 0 && v <= 1 ? nullptr : "a variate outside [0, 1]";
  if (named(name, {"BINOMIAL", "CONMAXPOI", "GENPOISSON", "HYPERGEOMETRIC", "NEGBINOMIAL", "POISSON"}))
    return whole && v >= 0 ? nullptr : "a count law gave no whole number of at least 0";
  if (named(name, {"GEOMETRIC", "TABLE"})) return whole && v >= 1 ? nullptr : "no whole number of at least 1";
  if (named(name, {"INTEGER"})) return whole && std::fabs(v) <= 2147483647.0 ? nullptr : "no 32-bit whole number";
  if (named(name, {"CHISQUARE", "ERLANG", "F", "GAMMA", "GOMPERTZ", "IGAUSS", "WALD", "LOGNORMAL", "PARETO",
                   "SHGOMPERTZ", "WEIBULL"}))
    return v >= 0 ? nullptr : "a negative variate of a law on [0, inf)";
  if (named(name, {"TWEEDIE"})) {
    // A dispersion of 0 is the point mass at mu, whatever mu is.
    if (v >= 0 || (params[4] != nullptr && *params[4] == 0.0 && params[3] != nullptr && v == *params[3]))
      return nullptr;
    return "TWEEDIE gave a negative variate";
  }
  if (named(name, {"RESETSEED", "REWIND", "SETERRORS", "SETWARNINGS", "GETID", "GETSEED", "GETTHREAD",
                   "GETTHRID"}))
    return whole && v >= 0 ? nullptr : "a control keyword gave no whole number of at least 0";
  return nullptr;  // laws on the whole real line
}

// FUZZ_TRACE=1 in the environment prints every evaluation, for reading a finding.
const bool kTrace = std::getenv("FUZZ_TRACE") != nullptr;

void trace(FunctionCall* call, uint32_t status, double result) {
  const auto* kw = call->argCount >= 1 ? static_cast<const HostString*>(call_argument(call, 1)->value) : nullptr;
  std::fprintf(stderr, "tool %p context 0x%02x args %d keyword [", static_cast<void*>(call->tool), call->context,
               call->argCount);
  if (kw != nullptr && kw->text != nullptr) std::fwrite(kw->text, 1, kw->length > 0 ? kw->length : 0, stderr);
  std::fprintf(stderr, "] (length %d)", kw ? kw->length : 0);
  for (int32_t n = 2; n <= call->argCount; ++n) {
    const auto* v = static_cast<const double*>(call_argument(call, n)->value);
    if (v) {
      std::fprintf(stderr, " %.17g", *v);
    } else {
      std::fprintf(stderr, " null");
    }
  }
  std::fprintf(stderr, " -> status 0x%x result %.17g (0x%016llx)\n", status, result,
               static_cast<unsigned long long>(std::bit_cast<uint64_t>(result)));
}

// A broken rule: says which, with the evaluation, and stops the run.
[[noreturn]] void fail(const char* rule, FunctionCall* call, uint32_t status, double result) {
  std::fprintf(stderr, "rand_call broke a rule: %s\n", rule);
  if (call != nullptr) trace(call, status, result);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  bool built = false;
  minihost::MiniHost& host = fuzz::host_for_input(&built);
  static ToolContext* tools[3];
  if (built) {
    tools[0] = host.tool();
    tools[1] = host.addTool(2);
    tools[2] = host.addTool(0xFFFFFFFF);
  }
  // Every tool starts without a state; the current task is tool 1's.
  for (ToolContext* t : tools) {
    t->moduleSlots[RAND_MODULE_SLOT] = nullptr;
    host.failAllocation(t, 0);
  }
  host.setCurrentTool(tools[0]);
  host.setNoCurrentTask(false);

  // The host around the calls.
  const uint8_t setup = in.ConsumeIntegral<uint8_t>();
  if (setup & 0x01) host.setText("OSENV.ZOV_RNG_METHOD", in.PickValueInArray(kEngines));
  if (setup & 0x02) host.setOptionText("RNGSEED=" + std::to_string(in.ConsumeIntegral<int32_t>()));
  if (setup & 0x04) host.setMessageService(false);
  if (setup & 0x08) host.setText("OSENV.ZOV_RNG_SEVERITY", in.ConsumeBool() ? "ALL" : "NOTE");
  if (setup & 0x10) host.setNoCurrentTask(true);
  // An allocation that fails: a tool state, a stream, a site's cache, the limits.
  const bool allocationFails = (setup & 0xE0) == 0xE0;
  if (allocationFails) host.failAllocation(in.PickValueInArray(tools), in.ConsumeIntegralInRange(1, 8));

  std::vector<Site> sites(in.ConsumeIntegralInRange(1, kMaxSites));
  for (Site& s : sites) {
    const uint8_t t = in.ConsumeIntegralInRange(0, 3);
    s.tool = t == 0 ? nullptr : tools[t - 1];
    s.constant = in.ConsumeBool();
    int32_t entry;
    set_keyword(in, s.keyword, &entry);
    // Mostly a count the keyword takes, so that the handlers run; any count else.
    if (entry > 0 && in.ConsumeIntegral<uint8_t>() >= 0x30) {
      const KeywordEntry& e = keyword_table[entry];
      s.argCount = in.ConsumeIntegralInRange(e.minArgs, e.maxArgs > 0 ? e.maxArgs : 10);
    } else {
      s.argCount = in.ConsumeIntegralInRange(0, 10);
    }
  }

  int tweedieCalls = 0;
  for (int i = 0; i < kMaxCalls && in.remaining_bytes() > 0; ++i) {
    Site& s = sites[in.ConsumeIntegralInRange<size_t>(0, sites.size() - 1)];
    // A keyword that is no constant may differ at every evaluation.
    int32_t entry;
    if (!s.constant && in.ConsumeBool()) set_keyword(in, s.keyword, &entry);
    const char* keyword = matched_keyword(s.keyword);
    if (keyword != nullptr && std::strcmp(keyword, "TWEEDIE") == 0 && ++tweedieCalls > kMaxTweedieCalls) continue;

    const size_t bytes = function_call_size(s.argCount);
    auto block = std::make_unique<uint8_t[]>(bytes);
    std::memset(block.get(), 0, bytes);
    auto* call = reinterpret_cast<FunctionCall*>(block.get());
    call->tool = s.tool;
    call->callSiteCache = s.cache;
    call->context = in.ConsumeBool() ? in.PickValueInArray(kContexts) : in.ConsumeIntegral<uint8_t>();
    call->argCount = s.argCount;
    std::vector<std::unique_ptr<double>> values;
    const double* params[11] = {};  // arguments 2 up, null when not given
    if (s.argCount >= 1) {
      CallArgument* kw = call_argument(call, 1);
      kw->info = s.constant ? ARG_CONSTANT : 0;
      kw->value = &s.keyword.string;
    }
    for (int32_t n = 2; n <= s.argCount; ++n) {
      // Now and then a null value pointer.
      if (in.ConsumeIntegral<uint8_t>() < 4) continue;
      values.push_back(std::make_unique<double>(fuzz::edge_double(in)));
      call_argument(call, n)->value = values.back().get();
      params[n] = values.back().get();
    }

    double result = fuzz::bits(kUnwritten);
    uint32_t status;
    try {
      status = rand_call(call, &result);
    } catch (const minihost::FatalError&) {
      // The host's answer to a tool state that could not be made.
      if (!allocationFails) fail("host fatal error without a failed allocation", call, 0, result);
      break;
    }
    s.cache = call->callSiteCache;
    if (kTrace) trace(call, status, result);

    bool known = false;
    for (uint32_t k : kStatuses) known = known || status == k;
    if (!known) fail("unknown status", call, status, result);
    // A failure yields the missing value, a success a number (RC_NO_MEMORY writes no result).
    if (status != RC_OK && status != RC_NO_MEMORY && !is_missing(result) &&
        !(result == 0.0 && rewind_keyword(s.keyword.copy))) {
      fail("a failed call must give the missing value", call, status, result);
    }
    if (status == RC_OK && (is_missing(result) || std::isnan(result))) {
      fail("RC_OK with the missing value or NaN", call, status, result);
    }
    if (status == RC_OK) {
      // A site that failed once answers invalid for ever, so a success comes
      // from the keyword the site's text matches.
      if (keyword == nullptr) fail("a success without a matched keyword", call, status, result);
      if (const char* why = outside_law(keyword, result, params)) fail(why, call, status, result);
    }
  }
  if (!host.trapCalls().empty()) fail("a host service slot that no service fills was called", nullptr, 0, 0.0);
  return 0;
}
