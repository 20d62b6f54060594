// The invocation option reader over any option text and any option name, with
// the host answering through its own buffer or the module's, reporting any
// length, or failing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "host/options.h"
#include "fuzz_host.h"
#include "minihost/minihost.h"

namespace {

constexpr int64_t kReportedLengths[] = {-1, 0, 1, 1023, 1024, 1025, 4096, -7, INT64_MAX};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  minihost::MiniHost& host = fuzz::host_for_input();
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  if ((mode & 0x0F) == 0x0F) host.failOptionText(minihost::MH_INJECTED);
  host.setOptionTextOwnBuffer(mode & 0x10);
  // Mostly the length copied; sometimes another one the host claims.
  if (mode & 0x20) host.setReportedOptionLength(in.PickValueInArray(kReportedLengths));
  const std::string name = in.ConsumeRandomLengthString(64);
  host.setOptionText(in.ConsumeRemainingBytesAsString());

  const uint64_t signalsBefore = host.optionMatchSignals();
  const uint32_t value = startup_option_value(name.c_str());
  // The host hears of a match exactly when a nonzero value is returned.
  if (host.optionMatchSignals() - signalsBefore != (value != 0 ? 1u : 0u)) __builtin_trap();
  if (!host.trapCalls().empty()) __builtin_trap();
  return 0;
}
