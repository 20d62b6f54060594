// Records the continuable floating-point exceptions raised during a test.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/fp_exception.h"

class FpRecorder {
 public:
  // Clears the shared list before installing the handler, so codes left by an earlier recorder do
  // not appear here.
  FpRecorder() {
    codes().clear();
    previous_ = fp_exception_set_handler(&record);
  }
  ~FpRecorder() { fp_exception_set_handler(previous_); }
  FpRecorder(const FpRecorder&) = delete;
  FpRecorder& operator=(const FpRecorder&) = delete;

  // A single static list for every instance, because the installed handler is a plain function
  // with no object to write to.
  static std::vector<uint32_t>& codes() {
    static std::vector<uint32_t> c;
    return c;
  }

 private:
  static void record(uint32_t code) { codes().push_back(code); }
  FpExceptionHandler previous_;
};
