// A keyword handler run in isolation: a stream whose engine hands out a
// scripted list of uniforms and counts them, a FunctionCall with one call
// site and the tool's message limits, and the stand-in host that records the
// messages. One table of cases per handler group drives it.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "minihost/minihost.h"
#include "rand/handlers.h"
#include "rand/keyword_table.h"
#include "rand/rand_call.h"
#include "rng/stream.h"

namespace handler_test {

// A parameter whose value pointer is null.
inline const double NULL_ARG = std::bit_cast<double>(0x7FF4DEADBEEF0001ull);
inline const double NAN_ARG = std::bit_cast<double>(0x7FF8000000000000ull);
inline const double ANY = std::bit_cast<double>(0x7FF4000000000ABCull);  // result not compared

// The engine: the scripted uniforms, then a fixed pseudo-random sequence so
// that rejection loops end. Every draw is counted.
struct Script {
  std::vector<double> u;
  size_t drawn = 0;
  uint64_t fallback = 0x9E3779B97F4A7C15ull;
};

inline double scripted_uniform(void* state) {
  Script* s = static_cast<Script*>(state);
  size_t i = s->drawn++;
  if (i < s->u.size()) return s->u[i];
  s->fallback = s->fallback * 6364136223846793005ull + 1442695040888963407ull;
  return (static_cast<double>(s->fallback >> 11) + 0.5) * 0x1p-53;
}

struct ScriptedStream {
  Script script;
  std::unique_ptr<RngStream> stream{new RngStream()};
  explicit ScriptedStream(std::vector<double> u) {
    script.u = std::move(u);
    stream->fillCount = 1;
    stream->engineState = &script;
    stream->drawUniform = scripted_uniform;
    rng_stream_reseed(stream.get());  // no engine bound: resets the generator caches only
  }
};

// One call site of one tool, with arguments 2 up holding the parameters.
struct Call {
  std::vector<uint8_t> bytes;
  std::vector<double> values;
  CallSiteCache site{};
  MessageLimits limits{};

  Call(const std::vector<double>& params, uint8_t context = 0, bool lenient = false) : values(params) {
    int32_t argCount = static_cast<int32_t>(params.size()) + 1;
    bytes.assign(function_call_size(argCount), 0);
    limits.warningsLeft = LIMIT_DEFAULT;
    limits.errorsLeft = LIMIT_DEFAULT;
    site.limits = &limits;
    site.lenient = lenient ? 1 : 0;
    FunctionCall* c = call();
    c->callSiteCache = &site;
    c->context = context;
    c->argCount = argCount;
    set(params);
  }
  FunctionCall* call() { return reinterpret_cast<FunctionCall*>(bytes.data()); }
  // New parameter values for the same site (the flags are cleared).
  void set(const std::vector<double>& params) {
    values = params;
    for (size_t i = 0; i < params.size(); ++i) {
      CallArgument* a = call_argument(call(), static_cast<int32_t>(i) + 2);
      a->argFlags = 0;
      a->value = std::bit_cast<uint64_t>(params[i]) == std::bit_cast<uint64_t>(NULL_ARG) ? nullptr : &values[i];
    }
  }
  std::vector<uint8_t> flags() {
    std::vector<uint8_t> f;
    for (int32_t n = 2; n <= call()->argCount; ++n) f.push_back(call_argument(call(), n)->argFlags);
    return f;
  }
};

inline int32_t keyword_index(const std::string& name) {
  for (int32_t k = 1; k <= RAND_KEYWORD_COUNT; ++k) {
    if (name == keyword_table[k].name) return k;
  }
  ADD_FAILURE() << "no keyword " << name;
  return 0;
}

// The expected value and draws, computed on a second scripted stream with the
// same uniforms (the generators themselves are tested elsewhere).
using Reference = std::function<double(RngStream*)>;

struct Case {
  const char* keyword;  // a trailing "?" marks the call lenient
  std::vector<double> params;
  std::vector<double> u;
  uint32_t status;
  double result;                // MISSING_VALUE, ANY or the value (bit for bit)
  std::vector<uint8_t> flags;   // argFlags of arguments 2 up; empty: all clear
  std::vector<uint32_t> codes;  // catalogue codes issued, notes included
  int draws;                    // uniforms consumed; ignored when ref is set
  Reference ref = nullptr;      // when set, gives result and draws
  uint8_t context = 0;
};

inline std::string bits(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g (0x%016llx)", x, static_cast<unsigned long long>(std::bit_cast<uint64_t>(x)));
  return b;
}

inline void run_case(minihost::MiniHost& host, const Case& c) {
  std::string kw = c.keyword;
  bool lenient = !kw.empty() && kw.back() == '?';
  if (lenient) kw.pop_back();
  SCOPED_TRACE(std::string(c.keyword) + " case with " + std::to_string(c.params.size()) + " parameters");
  int32_t k = keyword_index(kw);
  Call call(c.params, c.context, lenient);
  ScriptedStream s(c.u);
  host.clearLog();
  double result = std::bit_cast<double>(0x1234567812345678ull);
  // The handler's answer as rand_call hands it on: held to the support, but
  // for a closed one, whose handler must hold to it itself.
  const KeywordEntry& e = keyword_table[k];
  uint32_t status = e.handler(call.call()->argCount, k, call.call(), &result, s.stream.get());
  if (!e.support.closed) status = checked_result(e.support, status, &result);
  EXPECT_EQ(status, c.status) << std::hex << "status 0x" << status;
  double expected = c.result;
  int draws = c.draws;
  if (c.ref) {
    ScriptedStream r(c.u);
    expected = c.ref(r.stream.get());
    draws = static_cast<int>(r.script.drawn);
  }
  if (std::bit_cast<uint64_t>(expected) != std::bit_cast<uint64_t>(ANY)) {
    EXPECT_EQ(std::bit_cast<uint64_t>(result), std::bit_cast<uint64_t>(expected))
        << "result " << bits(result) << ", expected " << bits(expected);
  }
  std::vector<uint8_t> flags = c.flags;
  flags.resize(c.params.size(), 0);
  EXPECT_EQ(call.flags(), flags);
  EXPECT_EQ(host.issuedCodes(), c.codes);
  EXPECT_EQ(static_cast<int>(s.script.drawn), draws);
}

// One call of a sequence at one call site.
struct SiteStep {
  std::vector<double> params;
  bool keepFlags = false;  // the record keeps the flags of the call before
  int32_t argCount = 3;
  bool lenient = false;  // the keyword ended in "?"
};

// Runs the steps at one site of the keyword, and each step also at a twin
// site that holds the same report memory and message limits as the one site
// before the step but no set-up: every call at the one site must answer as
// the twin's does, in status, result bits, flags, messages, draws and the
// report memory it leaves. Returns the draws made at the one site.
inline size_t answer_as_without_setup(minihost::MiniHost& host, const std::string& keyword,
                                      const std::vector<SiteStep>& steps) {
  const int32_t k = keyword_index(keyword);
  Call site(steps.at(0).params);
  site.limits.errorsLeft = 1000;
  site.limits.warningsLeft = 1000;
  ScriptedStream siteStream({});
  ScriptedStream twinStream({});
  for (size_t i = 0; i < steps.size(); ++i) {
    const SiteStep& st = steps[i];
    SCOPED_TRACE(keyword + " step " + std::to_string(i));
    const std::vector<uint8_t> before = site.flags();
    site.set(st.params);
    site.site.lenient = st.lenient ? 1 : 0;
    Call twin(st.params, 0, st.lenient);
    twin.site = site.site;
    twin.site.limits = &twin.limits;
    twin.site.integer = {};
    twin.site.weibull = {};
    twin.limits = site.limits;
    if (st.keepFlags) {
      for (int32_t n = 2; n <= 3; ++n) {
        call_argument(site.call(), n)->argFlags = before[n - 2];
        call_argument(twin.call(), n)->argFlags = before[n - 2];
      }
    }
    site.call()->argCount = st.argCount;
    twin.call()->argCount = st.argCount;
    host.clearLog();
    double r1 = 0, r2 = 0;
    const uint32_t s1 = keyword_table[k].handler(st.argCount, k, site.call(), &r1, siteStream.stream.get());
    const std::vector<uint32_t> codes1 = host.issuedCodes();
    host.clearLog();
    const uint32_t s2 = keyword_table[k].handler(st.argCount, k, twin.call(), &r2, twinStream.stream.get());
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(bits(r1), bits(r2));
    EXPECT_EQ(site.flags(), twin.flags());
    EXPECT_EQ(codes1, host.issuedCodes());
    EXPECT_EQ(siteStream.script.drawn, twinStream.script.drawn);
    EXPECT_EQ(site.site.reported, twin.site.reported);
    EXPECT_EQ(std::memcmp(site.site.lastReported, twin.site.lastReported, sizeof site.site.lastReported), 0);
    EXPECT_EQ(site.limits.warningsLeft, twin.limits.warningsLeft);
    EXPECT_EQ(site.limits.errorsLeft, twin.limits.errorsLeft);
  }
  return siteStream.script.drawn;
}

}  // namespace handler_test
