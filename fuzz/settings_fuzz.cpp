// The name-value settings readers and writers over any stored text, type and
// host status: a script of host changes and module calls drawn from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "host/settings.h"
#include "fuzz_host.h"
#include "minihost/minihost.h"

namespace {

struct Name {
  const char* ascii;
  const char16_t* wide;
  int32_t length;
};

// Only three names, one picked per step, so host changes and module calls often land on the same
// name.
constexpr Name kNames[] = {
    {"FZ.ONE", u"FZ.ONE", 6},
    {"OSENV.ZOV_QZNR_DEBUG", u"OSENV.ZOV_QZNR_DEBUG", 20},
    {"OSENV.ZOV_RNG_SEVERITY", u"OSENV.ZOV_RNG_SEVERITY", 22},
};

// Statuses injected into reads, stores and services, among them 0, the not-found code and both
// wrong-type codes the environment defines.
constexpr uint32_t kStatuses[] = {0,
                                  NV_NOT_FOUND,
                                  NV_WRONG_TYPE,
                                  NV_WRONG_TYPE_2,
                                  minihost::MH_INJECTED,
                                  minihost::MH_TEXT_TRUNCATED,
                                  minihost::MH_BAD_FORMAT};
// Sizes a failing service reports back, chosen around and beyond real lengths: negative, zero,
// near 24 and the largest int64.
constexpr int64_t kReportedLengths[] = {-1, 0, 5, 23, 24, 25, 1000, -3, INT64_MAX};
constexpr int kMaxSteps = 48;
// -2^53; case 15 requires every parsed integer to lie in [-2^53, 2^53].
constexpr int64_t kInvalidInteger = -9007199254740992;

std::u16string wide_text(FuzzedDataProvider& in, size_t maxUnits) {
  // Draws up to maxUnits units and stops early once the input runs out.
  const size_t units = in.ConsumeIntegralInRange<size_t>(0, maxUnits);
  std::u16string text;
  for (size_t i = 0; i < units && in.remaining_bytes() > 0; ++i) {
    // Mostly ASCII so that digits, blanks, signs and words come up often.
    const uint8_t b = in.ConsumeIntegral<uint8_t>();
    // A byte below 0xF0 keeps only its low 7 bits, so 0xB1 becomes '1'; any other byte is followed
    // by a whole 16-bit unit from the next bytes.
    text.push_back(b < 0xF0 ? static_cast<char16_t>(b & 0x7F) : in.ConsumeIntegral<char16_t>());
  }
  return text;
}

// The length a caller passes with a name: measured (0 or below), whole, or a prefix.
int32_t name_length(FuzzedDataProvider& in, const Name& n) {
  // Cases 0 and 1 both ask the callee to measure the name; case 2 passes a prefix from 1 unit up
  // to the whole name.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return in.ConsumeIntegralInRange<int32_t>(1, n.length);
    default: return n.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  minihost::MiniHost& host = fuzz::host_for_input();
  // At most 48 steps; each picks a name and one of 18 actions, 0 to 9 changing the host and 10 to
  // 17 calling the module.
  for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
    const Name& n = in.PickValueInArray(kNames);
    switch (in.ConsumeIntegralInRange(0, 17)) {
      case 0: host.setText(n.ascii, wide_text(in, 300)); break;
      case 1: host.setLong(n.ascii, in.ConsumeIntegral<int64_t>()); break;
      case 2: host.setDouble(n.ascii, in.ConsumeFloatingPoint<double>()); break;
      case 3: host.eraseSetting(n.ascii); break;
      case 4: host.failSettingRead(n.ascii, in.PickValueInArray(kStatuses), in.ConsumeIntegralInRange(-1, 3)); break;
      case 5: host.failSettingStore(n.ascii, in.PickValueInArray(kStatuses), in.ConsumeIntegralInRange(-1, 3)); break;
      case 6: host.setWrongTypeStatus(in.PickValueInArray(kStatuses)); break;
      case 7: host.reportFullTextSize(in.ConsumeBool()); break;
      case 8: host.setMessageService(in.ConsumeBool()); break;
      case 9:
        host.failService(in.PickValueInArray(fuzz::kServiceOps), in.PickValueInArray(kStatuses),
                         in.ConsumeIntegralInRange(1, 4), in.PickValueInArray(kReportedLengths));
        break;
      case 10: {
        // Capacities from -2 to 120 cover no room, room for one unit, and room for text plus
        // terminator.
        const int32_t capacity = in.ConsumeIntegralInRange(-2, 120);
        // Exactly capacity units, so that a write past them is seen.
        std::vector<char16_t> buffer(capacity > 0 ? static_cast<size_t>(capacity) : 1, u'#');
        const int32_t got = qznrtget(n.wide, name_length(in, n), buffer.data(), capacity);
        // Below 2 the reader must return capacity itself; from 2 up it must return a length that
        // leaves room for the terminator and put 0 there, so capacity 10 allows 0 to 9 with
        // buffer[got] == 0.
        if (capacity < 2) {
          if (got != capacity) __builtin_trap();
        } else if (got < 0 || got >= capacity || buffer[static_cast<size_t>(got)] != 0) {
          __builtin_trap();
        }
        break;
      }
      case 11: qznrlget(n.wide, name_length(in, n), in.ConsumeIntegral<int64_t>()); break;
      case 12: qznrdget(n.wide, name_length(in, n), in.ConsumeFloatingPoint<double>()); break;
      case 13: {
        const int32_t start = in.ConsumeIntegral<int32_t>();
        const int32_t left = qznrlimit(n.wide, name_length(in, n), start);
        // The count left must be -1 or above, or else the start passed in, so start -5 may come
        // back as -5.
        if (left < -1 && left != start) __builtin_trap();
        break;
      }
      case 14: {
        const int32_t dflt = in.ConsumeIntegral<int32_t>();
        // Pairs of text and value end at a null pointer; the answer must be the default or one of
        // the values 0 to 6.
        const int32_t r = qznrlook(n.wide, name_length(in, n), dflt, u"ALL", 0, u"INFO", 1, u"NOTE", 2, u"WARNING",
                                   3, u"ERROR", 4, u"ERRORS", 5, u"", 6, static_cast<const char16_t*>(nullptr));
        if (r != dflt && (r < 0 || r > 6)) __builtin_trap();
        break;
      }
      case 15: {
        const std::u16string text = wide_text(in, 64);
        // c_str() hands the parser a terminated text; any text, signs and long digit runs
        // included, must parse into [-2^53, 2^53].
        const int64_t v = parse_setting_integer(text.c_str());
        if (v < kInvalidInteger || v > -kInvalidInteger) __builtin_trap();
        break;
      }
      case 16: qznrlset(n.wide, name_length(in, n), in.ConsumeIntegral<int64_t>()); break;
      case 17: {
        const std::u16string text = wide_text(in, 120);
        // The length runs from -1 to the text's size, so both prefixes and a negative length reach
        // the writer.
        qznrtset(n.wide, name_length(in, n), text.data(),
                 in.ConsumeIntegralInRange<int64_t>(-1, static_cast<int64_t>(text.size())));
        break;
      }
    }
  }
  // A call into a service slot that no service fills stops the run, even when every check above
  // held.
  if (!host.trapCalls().empty()) __builtin_trap();
  return 0;
}
