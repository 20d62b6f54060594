/*
 * Builds the FunctionCall record a host would pass for one RAND call site, and reuses it. Argument
 * 1 points at keywordString_ over keyword_, and later arguments point into values_, so these must
 * stay unchanged while the record is in use. Storage only grows. Each with() carries the module's
 * callSiteCache across the rebuild.
 */
#include "minihost/call_site.h"

#include <cstring>
#include <utility>

namespace minihost {

CallSite::CallSite(ToolContext* tool, std::string keyword, bool constant, uint8_t context)
    : keyword_(std::move(keyword)), constant_(constant), context_(context), tool_(tool) {
  with({});
}

// Reallocates only when more arguments are needed than ever before, rounding up to whole 8-byte
// words; every call zeroes the size in use, which clears argument flags and value pointers.
void CallSite::layout(int32_t argCount) {
  if (argCount > capacity_) {
    // Room for the record; the module's cache pointer is carried over.
    const size_t words = (function_call_size(argCount) + 7) / 8;
    storage_ = std::make_unique<uint64_t[]>(words);
    capacity_ = argCount;
  }
  std::memset(storage_.get(), 0, function_call_size(argCount));
}

FunctionCall* CallSite::with(const std::vector<std::optional<double>>& params) {
  // The module may have hung its cache on the record since the last evaluation.
  if (storage_) cache_ = call()->callSiteCache;
  const int32_t argCount = static_cast<int32_t>(params.size()) + 1;
  layout(argCount);
  FunctionCall* c = call();
  c->tool = tool_;
  c->callSiteCache = cache_;
  c->context = context_;
  c->argCount = argCount;
  keywordString_.length = static_cast<int32_t>(keyword_.size());
  keywordString_.text = keyword_.data();
  CallArgument* kw = call_argument(c, 1);
  kw->info = constant_ ? ARG_CONSTANT : 0;
  kw->value = &keywordString_;
  // values_ is sized before any pointer into it is taken, so the pointers stay valid until the
  // next with(); a nullopt parameter keeps the zeroed null value pointer.
  values_.assign(params.size(), 0.0);
  for (size_t i = 0; i < params.size(); ++i) {
    CallArgument* a = call_argument(c, static_cast<int32_t>(i) + 2);
    if (params[i]) {
      values_[i] = *params[i];
      a->value = &values_[i];
    }
  }
  return c;
}

void CallSite::setKeyword(std::string keyword) { keyword_ = std::move(keyword); }
void CallSite::setConstant(bool constant) { constant_ = constant; }
void CallSite::setContext(uint8_t context) { context_ = context; }
void CallSite::setTool(ToolContext* tool) { tool_ = tool; }

FunctionCall* CallSite::call() { return reinterpret_cast<FunctionCall*>(storage_.get()); }

uint8_t CallSite::argFlags(int32_t n) const {
  auto* c = reinterpret_cast<FunctionCall*>(storage_.get());
  if (n < 1 || n > c->argCount) return 0;
  return call_argument(c, n)->argFlags;
}

CallSiteCache* CallSite::cache() const { return reinterpret_cast<FunctionCall*>(storage_.get())->callSiteCache; }

}  // namespace minihost
