/*
 * Looks a name up in the host's invocation option text and returns a value for the last matching
 * word. The text comes either into a stack buffer or as a pointer that the host supplies. Words
 * are split on characters of the separator class and compared through the host's case-fold table.
 * On a nonzero result, a signal call runs with the log mode set to -1, and mode 0 is restored
 * afterwards.
 */
#include "host/options.h"

#include <cstring>

#include "host/host_abi.h"
#include "host/host_access.h"
#include "host/kernel_op.h"

namespace {

constexpr uint8_t CLASS_SEPARATOR = 0x08;
constexpr uint8_t CLASS_NAME = 0x07;

}  // namespace

uint32_t startup_option_value(const char* name) {
  // One byte beyond the host's 1024 characters for the terminator.
  char buffer[OPTION_TEXT_CAPACITY + 1];
  char* text = buffer;
  int64_t length = OPTION_TEXT_CAPACITY;
  const uint32_t status = kernel_op<GetOptionTextOp>(K_GET_OPTION_TEXT)(
      nullptr, OPTION_INVOCATION_TEXT, 0, 0, 0, &text, &length, nullptr, host_current_tool());
  // A failed read or an empty text counts as absent.
  if (status != 0 || length <= 0) return 0;
  // Only text that the host wrote into the local buffer is terminated here, at the clamped length.
  if (text == buffer) {
    buffer[length < OPTION_TEXT_CAPACITY ? length : OPTION_TEXT_CAPACITY] = 0;
  } else if (text == nullptr) {
    return 0;
  }

  const uint8_t* fold = g_hostCore->caseFoldTable;
  const uint8_t* cls = g_hostCore->charClassTable;
  auto* key = reinterpret_cast<const unsigned char*>(name);
  // A leading dash and then spaces are skipped, so "-NAME" and "NAME" look up the same word.
  if (*key == '-') ++key;
  while (*key == ' ') ++key;

  auto* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t r = 0;
  while (*p != 0) {
    while (*p != 0 && (cls[*p] & CLASS_SEPARATOR)) ++p;
    if (*p == 0) break;
    const unsigned char* q = key;
    // Matching stops at the end of the key (fold value 0), at the end of the text, or at the first
    // folded mismatch.
    while (*p != 0 && fold[*q] != 0 && fold[*q] == fold[*p]) {
      ++q;
      ++p;
    }
    // A '*' reached in the text accepts a shortened key: the word "DEB*" matches the name "DEBUG".
    bool nameEnded = fold[*q] == 0 || fold[*q] == ' ';
    if (*p != 0 && fold[*p] == '*') {
      ++p;
      nameEnded = true;
    }
    const unsigned char c = *p;
    // The next text character must not be a name character or '_', so the word "DEBUGX" does not
    // match "DEBUG".
    const bool match = nameEnded && (cls[c] & CLASS_NAME) == 0 && c != '_';
    if (match) {
      r = 1;
      // Each '=' in the word parses a number that replaces r, so the last one wins; a word without
      // '=' leaves r at 1.
      while (*p != 0 && *p != ' ') {
        if (*p != '=') {
          ++p;
          continue;
        }
        const char* number = reinterpret_cast<const char*>(p + 1);
        const int64_t rest = static_cast<int64_t>(std::strlen(number));
        int32_t consumed = 0;
        int32_t value = 0;
        kernel_op<ParseNumberOp>(K_PARSE_NUMBER)(number, rest, 0, &consumed, &value);
        r = static_cast<uint32_t>(value);
        // The step past '=' plus the consumed count is clamped to the remaining length; with
        // nothing consumed, only the '=' is passed.
        p += 1 + (consumed > 0 ? (consumed < rest ? consumed : rest) : 0);
      }
    } else {
      while (*p != 0 && *p != ' ') ++p;
    }
  }
  // A zero result, whether from absence or from "=0", sends no signal.
  if (r == 0) return 0;
  kernel_op<SetLogModeOp>(K_SET_LOG_MODE)(nullptr, -1);
  kernel_op<SignalOptionMatchOp>(K_SIGNAL_OPTION_MATCH)(nullptr, 28, 1);
  kernel_op<SetLogModeOp>(K_SET_LOG_MODE)(nullptr, 0);
  return r;
}
