// One RAND call site with a constant keyword on the stand-in host's tool,
// for the benchmarks that call rand_call: the record is reused and the site's
// cache kept, as the host keeps it between evaluations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "minihost/minihost.h"

namespace bench_site {

inline minihost::MiniHost& host() {
  static minihost::MiniHost h;
  return h;
}

struct Site {
  std::string keyword;
  std::vector<double> values;
  std::vector<uint8_t> record;
  HostString text{};

  Site(const char* kw, const std::vector<double>& params) : keyword(kw), values(params) {
    const int32_t argCount = static_cast<int32_t>(params.size()) + 1;
    record.assign(function_call_size(argCount), 0);
    text.length = static_cast<int32_t>(keyword.size());
    text.text = keyword.data();
    FunctionCall* fc = call();
    fc->tool = host().tool();
    fc->argCount = argCount;
    call_argument(fc, 1)->info = ARG_CONSTANT;
    call_argument(fc, 1)->value = &text;
    for (size_t i = 0; i < values.size(); ++i) call_argument(fc, static_cast<int32_t>(i) + 2)->value = &values[i];
  }
  FunctionCall* call() { return reinterpret_cast<FunctionCall*>(record.data()); }
};

}  // namespace bench_site
