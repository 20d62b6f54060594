/*
 * Reads and writes host name-value settings through the environment's qzNameValueGet and
 * qzNameValueSet. Names are UTF-16 pointers with a length, where a length below 1 means a
 * terminated string. Getters return the caller's default on any failure and report failures other
 * than NV_NOT_FOUND through the message service when there is one. Every call also prints a trace
 * line while the debug setting exists. Integer settings kept as text are accepted both ways:
 * qznrlget parses them with parse_setting_integer, and qznrlset stores decimal text. qznrlimit
 * builds a countdown on qznrlget and qznrlset, and qznrlook maps a text setting onto the caller's
 * word list.
 */
#include "host/settings.h"

#include <cstdarg>

#include "host/emit.h"
#include "host/host_abi.h"
#include "host/host_access.h"
#include "host/utf16.h"
#include "host/util.h"

namespace {

// parse_setting_integer returns this for text it cannot read and for negative overflow, and
// returns its negation, 2^53, for positive overflow.
constexpr int64_t INVALID_INTEGER = -9007199254740992;  // -2^53
constexpr double TWO_POW_53 = 9007199254740992.0;
constexpr uint32_t MSG_NOT_AN_INTEGER = 0x8C7FE8C8;
constexpr uint32_t MSG_UNKNOWN_WORD = 0x8C7FE8C9;
constexpr uint32_t MSG_LIMIT_REACHED = 0x8C7FE8CA;
constexpr int32_t TEXT_CAPACITY = 100;
// This default marks a failed read in qznrlimit, so a stored -666 is taken as unreadable too.
constexpr int64_t UNREADABLE_COUNTER = -666;
// The most word/value pairs that qznrlook reads from its variadic list.
constexpr int WORD_LIST_BOUND = 256;

int64_t name_length(const char16_t* name, int32_t n) { return n < 1 ? wstr_length(name) : n; }

bool debug_on() {
  static const char16_t debugName[] = u"OSENV.ZOV_QZNR_DEBUG";
  // Existence is checked on each call, so tracing can be turned on or off while running; 20 is the
  // name's length in units.
  return g_hostEnv->nameValueExists(g_hostEnv, debugName, 20) != 0;
}

bool wrong_type(uint32_t status) { return status == NV_WRONG_TYPE || status == NV_WRONG_TYPE_2; }

// A failing host read or store: the line, the status itself, and the line's
// own failure. NV_NOT_FOUND is not a failure.
void failure_report(MessageService* ms, const char16_t* operation, int64_t n, const char16_t* name,
                    const char* function, uint32_t status) {
  // With no service, a zero status or a missing setting, nothing is printed.
  if (ms == nullptr || status == 0 || status == NV_NOT_FOUND) return;
  const uint32_t printed = msg_print_line(ms, SEV_ERROR, u"%s failed for %.*S in %hs", 0, operation, n, name, function);
  msg_issue_code(ms, SEV_ERROR, status);
  // A nonzero printed value means the line itself failed, and that status is issued as well.
  if (printed != 0) msg_issue_code(ms, SEV_ERROR, printed);
}

uint32_t name_value_get(const char16_t* name, int64_t n, int32_t type, void* buffer, int64_t* size) {
  return g_hostEnv->qzNameValueGet(g_hostEnv, name, n, type, buffer, size);
}

uint32_t name_value_set(const char16_t* name, int64_t n, int32_t type, const void* buffer, int64_t size) {
  return g_hostEnv->qzNameValueSet(g_hostEnv, name, n, 1, type, buffer, size, 0, 0);
}

// Decimal digits of v, for a text store when no message service can format it.
int64_t decimal_text(int64_t v, char16_t* out) {
  char16_t digits[24];
  int64_t k = 0;
  // Negating in unsigned arithmetic keeps INT64_MIN exact: its magnitude, 9223372036854775808,
  // fits in uint64, and its 19 digits fit in digits. For example, v = -45 gives digits "54",
  // output "-45" and a return of 3.
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[k++] = static_cast<char16_t>(u'0' + m % 10);
    m /= 10;
  } while (m != 0);
  int64_t n = 0;
  if (v < 0) out[n++] = u'-';
  while (k > 0) out[n++] = digits[--k];
  return n;
}

}  // namespace

int32_t qznrtget(const char16_t* name, int32_t nameLength, char16_t* buffer, int32_t capacity) {
  // A capacity below 1 writes nothing and is returned unchanged; a capacity of 1 leaves an empty
  // string and returns 1.
  if (capacity < 1) return capacity;
  buffer[0] = 0;
  if (capacity == 1) return 1;
  if (name == nullptr) return 0;
  const int64_t n = name_length(name, nameLength);
  const bool debug = debug_on();
  MessageService* ms = host_messages();
  // The size is in bytes, with one unit kept back for the terminator: a capacity of 100 allows 198
  // bytes.
  int64_t size = 2 * static_cast<int64_t>(capacity) - 2;
  const uint32_t status = name_value_get(name, n, NV_TEXT, buffer, &size);
  int32_t length = 0;
  if (status == 0) {
    // The host may report more than the buffer holds; the terminator stays inside.
    int64_t units = size / 2;
    if (units < 0) units = 0;
    if (units > capacity - 1) units = capacity - 1;
    buffer[units] = 0;
    length = static_cast<int32_t>(wstr_length(buffer));
  } else {
    buffer[0] = 0;
    failure_report(ms, u"qzNameValueGet", n, name, "qznrtget", status);
  }
  if (debug && ms) msg_print_line(ms, SEV_INFO, u"%hs(%.*S)='%s'", 0, "qznrtget", n, name, buffer, 0);
  return length;
}

int64_t qznrlget(const char16_t* name, int32_t nameLength, int64_t defaultValue) {
  if (name == nullptr) return defaultValue;
  const int64_t n = name_length(name, nameLength);
  const bool debug = debug_on();
  MessageService* ms = host_messages();
  int64_t value = defaultValue;
  int64_t size = 8;
  // This is the byte size of the int64 value.
  const uint32_t status = name_value_get(name, n, NV_LONG, &value, &size);
  // A wrong-type status means the setting holds text, which is read into a 100-unit buffer and
  // parsed.
  if (wrong_type(status)) {
    value = defaultValue;
    char16_t text[TEXT_CAPACITY];
    const int32_t k = qznrtget(name, static_cast<int32_t>(n), text, TEXT_CAPACITY);
    if (debug && ms) msg_issue_code(ms, SEV_ERROR, status);
    // Empty or unreadable text is reported with the original wrong-type status.
    if (k == 0) {
      failure_report(ms, u"qzNameValueGet", n, name, "qznrlget", status);
    } else {
      const int64_t parsed = parse_setting_integer(text);
      if (parsed == INVALID_INTEGER) {
        if (ms) {
          // The message carries the text, the name and the accepted range of -2^53 to 2^53.
          msg_issue_code(ms, SEV_ERROR, MSG_NOT_AN_INTEGER, static_cast<int64_t>(k), text, n, name, INVALID_INTEGER,
                         -INVALID_INTEGER);
        }
      } else {
        value = parsed;
      }
    }
  } else if (status != 0) {
    value = defaultValue;
    failure_report(ms, u"qzNameValueGet", n, name, "qznrlget", status);
  }
  if (debug && ms) msg_print_line(ms, SEV_INFO, u"%hs(%.*S)=%lli", 0, "qznrlget", n, name, value, 0);
  return value;
}

// Accepts optional spaces, a sign, digits, then an optional '.' followed only by zeros, then
// trailing spaces. " +12.00 " gives 12, while "12.5", "" and "1e3" give INVALID_INTEGER.
int64_t parse_setting_integer(const char16_t* text) {
  if (text == nullptr) return INVALID_INTEGER;
  const char16_t* p = text;
  while (*p == u' ') ++p;
  bool negative = false;
  if (*p == u'-') {
    negative = true;
    ++p;
  } else if (*p == u'+') {
    ++p;
  }
  if (*p < u'0' || *p > u'9') return INVALID_INTEGER;
  double s = 0.0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    s = 10.0 * s + (*p - u'0');
    // Digits add up in a double, and the loop stops as soon as the sum passes 2^53:
    // "9007199254740993" gives 2^53.
    if (s > TWO_POW_53) return negative ? INVALID_INTEGER : -INVALID_INTEGER;
  }
  if (*p == u'.') {
    ++p;
    while (*p == u'0') ++p;
  }
  while (*p == u' ') ++p;
  if (*p != 0) return INVALID_INTEGER;
  const int64_t v = static_cast<int64_t>(s);  // s <= 2^53 here
  return negative ? -v : v;
}

double qznrdget(const char16_t* name, int32_t nameLength, double defaultValue) {
  if (name == nullptr) return defaultValue;
  const int64_t n = name_length(name, nameLength);
  const bool debug = debug_on();
  MessageService* ms = host_messages();
  double value = defaultValue;
  int64_t size = 8;
  const uint32_t status = name_value_get(name, n, NV_DOUBLE, &value, &size);
  if (status != 0) {
    value = defaultValue;
    failure_report(ms, u"qzNameValueGet", n, name, "qznrdget", status);
  }
  if (debug && ms) msg_print_line(ms, SEV_INFO, u"%hs(%.*S)=%20g", 0, "qznrdget", n, name, value, 0);
  return value;
}

// Only an existing setting is counted down; a missing one is stored as start. Stored 3 becomes 2,
// stored 1 becomes 0 with MSG_LIMIT_REACHED, and 0 or below becomes -1. An unreadable value is
// taken as 100 and becomes 99.
int32_t qznrlimit(const char16_t* name, int32_t nameLength, int32_t start) {
  if (name == nullptr) return start;
  const int64_t n = name_length(name, nameLength);
  const bool debug = debug_on();
  MessageService* ms = host_messages();
  int64_t v = start;
  if (g_hostEnv->nameValueExists(g_hostEnv, name, n) != 0) {
    v = qznrlget(name, static_cast<int32_t>(n), UNREADABLE_COUNTER);
    if (v == UNREADABLE_COUNTER) {
      if (debug && ms) {
        msg_print_line(ms, SEV_ERROR,
                       u"qzNameValueGet failed for %.*S in %hs. The existing value may not be a QZChar string or "
                       u"ZOVLONG.",
                       0, n, name, "qznrlimit", 0);
      }
      v = 100;
    }
    // Counting down stops at -1; a stored value beyond the 32-bit result is taken as its largest.
    v = v <= 0 ? -1 : v - 1;
    if (v == 0 && ms) msg_issue_code(ms, SEV_NOTE, MSG_LIMIT_REACHED, n, name);
    // This clamp keeps the 32-bit return equal to the value stored.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  // The value is stored on every path, so the first call on a missing name creates it with start.
  const uint32_t status = qznrlset(name, static_cast<int32_t>(n), v);
  if (status != 0 && ms) msg_issue_code(ms, SEV_ERROR, status);
  if (debug && ms) msg_print_line(ms, SEV_INFO, u"%hs(%.*S)=%lli", 0, "qznrlimit", n, name, v, 0);
  return static_cast<int32_t>(v);
}

uint32_t qznrlset(const char16_t* name, int32_t nameLength, int64_t value) {
  if (name == nullptr) return 0;
  const int64_t n = name_length(name, nameLength);
  const bool debug = debug_on();
  MessageService* ms = host_messages();
  if (debug && ms) msg_print_line(ms, SEV_INFO, u"%hs(%.*S)=%lli", 0, "qznrlset", n, name, value, 0);
  // The store is tried as a long first.
  uint32_t status = name_value_set(name, n, NV_LONG, &value, 8);
  if (wrong_type(status)) {
    // The setting holds a text: store the number as one.
    char16_t text[24];
    int64_t k = 0;
    if (ms) {
      // The formatter returns the unit count in k, which is clamped to the 24 units of text.
      msg_format_text(ms, u"%lli", 0, text, 24, &k, value);
      if (k < 0) k = 0;
      if (k > 24) k = 24;
      if (debug) {
        msg_issue_code(ms, SEV_ERROR, status);
        msg_print_line(ms, SEV_INFO, u"%hs(%.*S)='%.*S'", 0, "qznrlset", n, name, k, text, 0);
      }
    } else {
      k = decimal_text(value, text);
    }
    // The store size is in bytes, two per unit.
    status = name_value_set(name, n, NV_TEXT, text, 2 * k);
  }
  // When the text fallback ran, its status is the one reported and returned.
  failure_report(ms, u"qzNameValueSet", n, name, "qznrlset", status);
  return status;
}

uint32_t qznrtset(const char16_t* name, int32_t nameLength, const char16_t* text, int64_t textLength) {
  if (name == nullptr) return 0;
  const int64_t n = name_length(name, nameLength);
  // A length of zero or less stores zero bytes.
  const uint32_t status = name_value_set(name, n, NV_TEXT, text, textLength > 0 ? 2 * textLength : 0);
  failure_report(host_messages(), u"qzNameValueSet", n, name, "qznrtset", status);
  return status;
}

// The variadic arguments are (const char16_t* word, int32_t value) pairs ended by a null word,
// with at most WORD_LIST_BOUND pairs read. The setting's text is trimmed and upper-cased, then
// compared with each word as given, so only upper-case words can match.
int32_t qznrlook(const char16_t* name, int32_t nameLength, int32_t defaultValue, ...) {
  if (name == nullptr) return defaultValue;
  const int64_t n = name_length(name, nameLength);
  const bool debug = debug_on();
  MessageService* ms = host_messages();
  int32_t result = defaultValue;
  char16_t text[TEXT_CAPACITY];
  const int32_t k = qznrtget(name, static_cast<int32_t>(n), text, TEXT_CAPACITY);
  // A read of zero units gives t = 0, which returns the default with no message.
  const uint64_t t = utf16_trimmed_length(text, k > 0 ? static_cast<uint64_t>(k) : 0);
  const int64_t textLength = static_cast<int64_t>(t);
  if (t > 0) {
    utf16_upper(text, t);
    bool matched = false;
    va_list words;
    va_start(words, defaultValue);
    for (int i = 0; i < WORD_LIST_BOUND; ++i) {
      const char16_t* word = va_arg(words, const char16_t*);
      if (word == nullptr) break;
      const int32_t value = va_arg(words, int32_t);
      const int64_t wordLength = wstr_length(word);
      // A word matches only when both its length and its content are equal.
      const bool equal = wordLength == textLength && u16_compare(word, text, t) == 0;
      if (debug && ms) {
        msg_print_line(ms, SEV_INFO,
                       equal ? u"%hs(%.*S) '%.*S' == '%.*S' %i" : u"%hs(%.*S) '%.*S' != '%.*S' %i", 0,
                       "qznrlook", n, name, textLength, text, wordLength, word, value, 0);
      }
      if (equal) {
        result = value;
        matched = true;
        break;
      }
    }
    va_end(words);
    // An unmatched word issues MSG_UNKNOWN_WORD. The setting is then cleared to empty text, so
    // later calls return the default silently.
    if (!matched && ms) {
      const uint32_t issued = msg_issue_code(ms, SEV_ERROR, MSG_UNKNOWN_WORD, textLength, text, n, name);
      // Reset the setting so that the message is given once.
      const uint32_t stored = qznrtset(name, static_cast<int32_t>(n), u"", 0);
      if (stored != 0) msg_issue_code(ms, SEV_ERROR, stored);
      if (issued != 0) msg_issue_code(ms, SEV_ERROR, issued);
    }
  }
  if (debug && ms) {
    msg_print_line(ms, SEV_INFO, u"%hs(%.*S)=%i '%.*S'", 0, "qznrlook", n, name, result, textLength, text, 0);
  }
  return result;
}
