// One RAND call site as the host keeps it: a keyword, its cache slot, and a
// fresh FunctionCall record for every evaluation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "host/missing.h"
#include "rand/rand_call.h"

struct RandSite {
  ToolContext* tool = nullptr;  // null: the call record names no tool
  std::string keyword;
  bool constant = true;
  uint8_t context = 0;
  CallSiteCache* cache = nullptr;

  // The flag bytes of the arguments of the last call.
  std::vector<uint8_t> argFlags;

  // Parameters; nullopt passes a null value pointer.
  uint32_t call(const std::vector<std::optional<double>>& params, double* result) {
    const int32_t argCount = static_cast<int32_t>(params.size() + 1);
    std::vector<uint8_t> record(function_call_size(argCount), 0);
    auto* fc = reinterpret_cast<FunctionCall*>(record.data());
    HostString hs{};
    hs.length = static_cast<int32_t>(keyword.size());
    hs.text = keyword.data();
    std::vector<double> values(params.size());
    fc->tool = tool;
    fc->callSiteCache = cache;
    fc->context = context;
    fc->argCount = argCount;
    call_argument(fc, 1)->info = constant ? ARG_CONSTANT : 0;
    call_argument(fc, 1)->value = &hs;
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i]) {
        values[i] = *params[i];
        call_argument(fc, static_cast<int32_t>(i + 2))->value = &values[i];
      }
    }
    const uint32_t status = rand_call(fc, result);
    cache = fc->callSiteCache;
    argFlags.clear();
    for (int32_t n = 1; n <= argCount; ++n) argFlags.push_back(call_argument(fc, n)->argFlags);
    return status;
  }

  double value(const std::vector<std::optional<double>>& params = {}, uint32_t* status = nullptr) {
    double result = 0.0;
    const uint32_t s = call(params, &result);
    if (status) *status = s;
    return result;
  }
};
