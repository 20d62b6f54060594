#include "rng/rng_message.h"

#include "host/host_access.h"
#include "host/settings.h"

namespace {

template <int32_t N>
constexpr int32_t units(const char16_t (&)[N]) {
  return N - 1;
}

constexpr char16_t kSeverityName[] = u"OSENV.ZOV_RNG_SEVERITY";
constexpr char16_t kMessagesName[] = u"OSENV.ZOV_RNG_MESSAGES";
constexpr char16_t kNoteLimitName[] = u"OSENV.ZOV_RNG_NOTE_LIMIT";
constexpr char16_t kErrorLimitName[] = u"OSENV.ZOV_RNG_ERROR_LIMIT";
constexpr int32_t kBudgetStart = 100;
constexpr int32_t kNote = 2;

}  // namespace

// Only severities below note (0 and 1) are replaced through the severity setting; 2 and above keep
// their posted value.
MessageService* rng_message_admit(int32_t* severity) {
  MessageService* ms = host_messages();
  if (ms == nullptr) return nullptr;
  int32_t sev = *severity;
  if (sev < kNote) {
    const char16_t* none = nullptr;
    sev = qznrlook(kSeverityName, units(kSeverityName), sev,
                   u"ERROR", 4, u"ERRORS", 4, u"WARN", 3, u"WARNING", 3, u"WARNINGS", 3,
                   u"NOTE", 2, u"NOTES", 2, u"YES", 2, u"INFO", 1, u"ALL", 0, none);
  }
  const char16_t* none = nullptr;
  // NO and NONE map to 9, above every severity from 0 to 4, so with either value no message passes
  // the test below.
  const int32_t threshold = qznrlook(kMessagesName, units(kMessagesName), 4,
                                     u"NO", 9, u"NONE", 9,
                                     u"ERROR", 4, u"ERRORS", 4, u"WARN", 3, u"WARNING", 3, u"WARNINGS", 3,
                                     u"NOTE", 2, u"NOTES", 2, u"YES", 2, u"INFO", 1, u"ALL", 0, none);
  if (sev < threshold) return nullptr;
  // Info and note messages draw on the note budget and are issued as notes. Higher severities draw
  // on the error budget and keep their value. A negative budget result drops the message.
  if (sev <= kNote) {
    if (qznrlimit(kNoteLimitName, units(kNoteLimitName), kBudgetStart) < 0) return nullptr;
    sev = kNote;
  } else if (qznrlimit(kErrorLimitName, units(kErrorLimitName), kBudgetStart) < 0) {
    return nullptr;
  }
  *severity = sev;
  return ms;
}

// Issues the failing status as the message code at severity 4, going straight to the message
// service without the filter or the budgets.
uint32_t rng_message_failed(MessageService* ms, uint32_t rc) {
  msg_issue_code(ms, 4, rc);
  return rc;
}
