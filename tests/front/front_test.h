// Shared fixture of the front-end tests: a stand-in host with the module
// linked in, and helpers to read what the module logged.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "rand_site.h"

class FrontTest : public ::testing::Test {
 protected:
  minihost::MiniHost host;

  FrontTest() { host.setSystemOption("YEARCUTOFF", "1940"); }

  RandSite site(const std::string& keyword, ToolContext* tool = nullptr) {
    RandSite s;
    s.tool = tool ? tool : host.tool();
    s.keyword = keyword;
    return s;
  }

  // The catalogue messages that the module formatted for its own log lines.
  std::vector<minihost::Message> logged() const {
    std::vector<minihost::Message> result;
    for (const minihost::Message& m : host.messages()) {
      if (m.via == minihost::Message::Via::FormatMessage) result.push_back(m);
    }
    return result;
  }
  std::vector<uint32_t> loggedCodes() const {
    std::vector<uint32_t> codes;
    for (const minihost::Message& m : logged()) codes.push_back(m.code);
    return codes;
  }
};

inline minihost::Arg I(int64_t v) { return minihost::int_arg(v); }
inline minihost::Arg D(double v) { return minihost::double_arg(v); }
inline minihost::Arg T(const std::string& v) { return minihost::text_arg(v); }

#include "rand/tool_state.h"
#include "rng/stream.h"

// The tool's stream once its state exists (after its first RAND call).
inline RngStream* stream_of(minihost::MiniHost& host, ToolContext* tool) {
  auto* state = static_cast<RandToolState*>(host.moduleSlot(tool));
  return state ? state->stream : nullptr;
}
inline double draw(RngStream* s) { return s->drawUniform(s->engineState); }
