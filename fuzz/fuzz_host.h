// The stand-in host for one fuzz input. Building a host touches fresh pages
// for its service tables and log block, which costs more than most inputs, so
// one host serves a run of inputs and everything an input may change is put
// back before the next: each input still meets a host in its first state.
#pragma once
#include <memory>

#include "minihost/minihost.h"

namespace fuzz {

// Settings the harnesses or the module write; erased before every input.
inline const char* const kWrittenSettings[] = {
    "FZ.ONE",
    "OSENV.ZOV_QZNR_DEBUG",
    "OSENV.ZOV_RNG_SEVERITY",
    "OSENV.ZOV_RNG_MESSAGES",
    "OSENV.ZOV_RNG_NOTE_LIMIT",
    "OSENV.ZOV_RNG_ERROR_LIMIT",
    "OSENV.ZOV_RNG_METHOD",
    "qzbug.RNGSEED",
};

inline constexpr minihost::ServiceOp kServiceOps[] = {
    minihost::ServiceOp::FormatText, minihost::ServiceOp::PrintLine, minihost::ServiceOp::FormatMessage,
    minihost::ServiceOp::IssueMessage, minihost::ServiceOp::Convert};

// Inputs one host serves; its records (log, accesses, the module's blocks)
// grow meanwhile, so the host is built anew after so many.
inline constexpr int kInputsPerHost = 256;

// built: set when the host was built for this input (tools added then last).
inline minihost::MiniHost& host_for_input(bool* built = nullptr) {
  static std::unique_ptr<minihost::MiniHost> host;
  static int uses = 0;
  if (!host || ++uses > kInputsPerHost) {
    host.reset();
    host = std::make_unique<minihost::MiniHost>();
    uses = 1;
    if (built) *built = true;
  }
  minihost::MiniHost& h = *host;
  h.clearLog();
  for (const char* name : kWrittenSettings) {
    h.eraseSetting(name);
    h.failSettingRead(name, 0, 0);
    h.failSettingStore(name, 0, 0);
  }
  h.setWrongTypeStatus(NV_WRONG_TYPE);
  h.reportFullTextSize(false);
  h.setMessageService(true);
  for (minihost::ServiceOp op : kServiceOps) h.failService(op, 0, 0);
  // Automatic seeds come from the clock when RDRAND is hidden: the same
  // clock readings every input keep a run reproducible.
  h.hideRdrand(true);
  h.scriptClock({1000.0}, 0.001);
  h.setOptionText("");
  h.failOptionText(0);
  h.setReportedOptionLength(-1);
  h.setOptionTextOwnBuffer(false);
  return h;
}

}  // namespace fuzz
