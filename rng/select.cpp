/*
 * Binds an engine descriptor by name. A requested name is trimmed of spaces and copied into the
 * descriptor's 16-unit wide-name buffer, and a request that trims to nothing is replaced by the
 * setting OSENV.ZOV_RNG_METHOD. The name is then looked up case-insensitively in a fixed table
 * whose rows call an engine's initialiser, and several names share one initialiser as aliases.
 * Every failure, and an empty setting, ends in bind_default, which initialises MTHYBRID and passes
 * the status through, so the caller always gets a filled descriptor.
 */
#include "rng/select.h"

#include "host/settings.h"
#include "host/utf16.h"
#include "host/util.h"
#include "rng/engines/mh3.h"
#include "rng/engines/mt32.h"
#include "rng/engines/mt64.h"
#include "rng/engines/pcg.h"
#include "rng/engines/ranuni.h"
#include "rng/engines/rdrand.h"
#include "rng/engines/subkey.h"
#include "rng/engines/threefry.h"
#include "rng/engines/xorgens.h"
#include "rng/engines/xorshift.h"
#include "rng/seed.h"
#include "rng/stream.h"

namespace {

using MethodInit = void (*)(RngMethod*);

// One table row: the UTF-16 name, its length in units without the terminator, and the initialiser
// that fills a descriptor for it.
struct MethodName {
  const char16_t* name;
  uint64_t length;
  MethodInit init;
};

// Prefixing u"" turns the ASCII literal into a UTF-16 one, and sizeof(text) - 1 counts its
// characters, which equal its units because every name is ASCII.
#define METHOD(text, init) {u"" text, sizeof(text) - 1, init}

// Grouped by first letter; within a group the order only decides speed.
constexpr MethodName kMethodNames[] = {
    METHOD("XOR64", xor64_method_init),
    METHOD("XOR128", xor128_method_init),
    METHOD("XOR1024", xor1024_method_init),
    METHOD("XOR4096", xor4096_method_init),
    METHOD("XORGENS", xorgens_method_init),
    METHOD("TF", fry4x64_method_init),
    METHOD("TF2", fry2x64_method_init),
    METHOD("TF4", fry4x64_method_init),
    METHOD("THREEFRY", fry4x64_method_init),
    METHOD("THREEFRY2X32", fry2x32_method_init),
    METHOD("THREEFRY2X64", fry2x64_method_init),
    METHOD("THREEFRY4X64", fry4x64_method_init),
    METHOD("TRNG", rdrand_method_init),
    METHOD("SUBKEY32", subkey32_method_init),
    METHOD("SUBKEY64", subkey64_method_init),
    METHOD("RANUNI", ranuni_method_init),
    METHOD("RDRAND", rdrand_method_init),
    METHOD("PCG", pcg64i_method_init),
    METHOD("PCG32I", pcg32i_method_init),
    METHOD("PCG64I", pcg64i_method_init),
    METHOD("MH3", mh3_method_init),
    METHOD("MT", mt64_method_init),
    METHOD("MT1998", mt1998_method_init),
    METHOD("MT2002", mt32_method_init),
    METHOD("MT32", mt32_method_init),
    METHOD("MT64", mt64_method_init),
    METHOD("MTHYBRID", mthybrid_method_init),
    METHOD("HARD", rdrand_method_init),
    METHOD("HARDWARE", rdrand_method_init),
    METHOD("FRY2X32", fry2x32_method_init),
    METHOD("FRY2X64", fry2x64_method_init),
    METHOD("FRY4X64", fry4x64_method_init),
};

#undef METHOD

constexpr char16_t kSettingName[] = u"OSENV.ZOV_RNG_METHOD";
constexpr uint64_t kNameCapacity = 16;  // RngMethod.wideName, terminator included

// Only ASCII a-z are raised; every table name starts with an uppercase letter, so the first-letter
// filter ignores case.
char16_t upper_ascii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The status goes through unchanged: 0 for an empty setting, an error code otherwise.
uint32_t bind_default(RngMethod* d, uint32_t status) {
  mthybrid_method_init(d);
  return status;
}

// Copies the trimmed requested name into the descriptor's wide-name buffer.
// Returns false when the name is too long to be accepted.
bool take_name(const void* name, int len, RngMethod* d, uint64_t flags, uint64_t* length) {
  char16_t* buffer = d->wideName;
  buffer[0] = 0;
  *length = 0;
  // A null name leaves length 0, so the caller falls back to the setting.
  if (name == nullptr) return true;
  if (flags & STREAM_WIDE_NAME) {
    const auto* text = static_cast<const char16_t*>(name);
    int64_t n = len < 0 ? wstr_length(text) : len;
    while (n > 0 && text[n - 1] == u' ') --n;
    int64_t first = 0;
    while (first < n && text[first] == u' ') ++first;
    n -= first;
    // Trimmed names of 16 units or more are refused rather than cut, and the caller then binds the
    // default with RNG_STATUS_METHOD_NOT_FOUND.
    if (n >= static_cast<int64_t>(kNameCapacity)) return false;
    for (int64_t i = 0; i < n; ++i) buffer[i] = text[first + i];
    buffer[n] = 0;
    *length = static_cast<uint64_t>(n);
    return true;
  }
  const auto* text = static_cast<const char*>(name);
  int64_t n = len < 0 ? str_length(text) : len;
  while (n > 0 && text[n - 1] == ' ') --n;
  int64_t first = 0;
  while (first < n && text[first] == ' ') ++first;
  n -= first;
  if (n >= static_cast<int64_t>(kNameCapacity)) return false;
  // An empty or all-space text stops here with length 0, before the conversion.
  if (n == 0) return true;
  // A text of fewer than 16 bytes converts to fewer than 16 units; the spare
  // room only guards the buffer against an encoding that would not.
  char16_t converted[2 * kNameCapacity + 2];
  uint64_t units = session_text_to_utf16(text + first, converted, static_cast<uint64_t>(n));
  // Should the conversion return 16 or more units, the name is cut to 15 so that the terminator
  // still fits.
  if (units >= kNameCapacity) units = kNameCapacity - 1;
  for (uint64_t i = 0; i < units; ++i) buffer[i] = converted[i];
  buffer[units] = 0;
  *length = units;
  return true;
}

}  // namespace

uint32_t rng_select_method(const void* name, int len, RngMethod* d, uint64_t flags) {
  if (d == nullptr) return 0;
  uint64_t length = 0;
  if (!take_name(name, len, d, flags, &length)) return bind_default(d, RNG_STATUS_METHOD_NOT_FOUND);
  if (length == 0) {
    // The setting is read into the same buffer with a limit of 15 units and then measured from its
    // terminator.
    qznrtget(kSettingName, static_cast<int32_t>(sizeof kSettingName / 2 - 1), d->wideName, 15);
    length = static_cast<uint64_t>(wstr_length(d->wideName));
    if (length == 0) return bind_default(d, 0);
  }

  // The first-letter test skips most rows cheaply, and only rows with the same first letter get
  // the full case-insensitive comparison, which takes both lengths.
  const char16_t first = upper_ascii(d->wideName[0]);
  const MethodName* match = nullptr;
  for (const MethodName& entry : kMethodNames) {
    if (entry.name[0] != first) continue;
    if (utf16_equal_nocase(d->wideName, length, entry.name, entry.length)) {
      match = &entry;
      break;
    }
  }
  if (match == nullptr) return bind_default(d, RNG_STATUS_METHOD_NOT_FOUND);
  match->init(d);
  // An engine that reports no state bytes is kept only when the CPU announces RDRAND; otherwise
  // the default replaces it with RNG_STATUS_METHOD_UNAVAILABLE.
  if (d->stateBytes == 0 && !rdrand_available()) return bind_default(d, RNG_STATUS_METHOD_UNAVAILABLE);
  return 0;
}
