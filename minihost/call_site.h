// One RAND call site as the host lays it out: a FunctionCall whose argument 1
// is the keyword (a HostString) and whose further arguments point at doubles.
// The record lives as long as the CallSite, as the host keeps it between the
// evaluations of one site, so the module's CallSiteCache stays hung on it.
//
//   minihost::CallSite site(host.tool(), "NORMAL");
//   double r;
//   uint32_t rc = rand_call(site.with({0.0, 1.0}), &r);
//   EXPECT_EQ(site.argFlags(3), 0);
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_abi.h"

namespace minihost {

class CallSite {
 public:
  // constant sets ARG_CONSTANT on the keyword; context is FunctionCall.context.
  explicit CallSite(ToolContext* tool, std::string keyword = "", bool constant = true, uint8_t context = 0);

  // The record for one evaluation with these parameters (arguments 2 and up;
  // std::nullopt gives a null value pointer). Flags set by the module in an
  // earlier evaluation are cleared; the call-site cache is kept.
  FunctionCall* with(const std::vector<std::optional<double>>& params);

  void setKeyword(std::string keyword);
  void setConstant(bool constant);
  void setContext(uint8_t context);
  void setTool(ToolContext* tool);  // null: the module takes the current tool

  FunctionCall* call();               // the record as it stands
  uint8_t argFlags(int32_t n) const;  // argument n (1 = the keyword)
  CallSiteCache* cache() const;

 private:
  void layout(int32_t argCount);

  std::string keyword_;
  HostString keywordString_{};
  std::vector<double> values_;
  std::unique_ptr<uint64_t[]> storage_;
  int32_t capacity_ = 0;
  bool constant_;
  uint8_t context_;
  ToolContext* tool_;
  CallSiteCache* cache_ = nullptr;
};

}  // namespace minihost
