#include "platform/fp_exception.h"

#include <atomic>

namespace {
// Written by the host (or a test) while tools may be computing on other
// threads, hence atomic.
std::atomic<FpExceptionHandler> g_fpExceptionHandler{nullptr};
}  // namespace

FpExceptionHandler fp_exception_set_handler(FpExceptionHandler handler) {
  return g_fpExceptionHandler.exchange(handler, std::memory_order_acq_rel);
}

void fp_exception_raise(uint32_t code) {
  FpExceptionHandler handler = g_fpExceptionHandler.load(std::memory_order_acquire);
  if (handler != nullptr) handler(code);
}
