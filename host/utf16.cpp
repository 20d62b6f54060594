/*
 * Converts session-encoded text to UTF-16, and maps, compares and trims UTF-16 text. Case mapping
 * has two sources. Compact page tables give a signed delta per unit, found through a page index of
 * 128-unit pages, with an exception list for deltas that don't fit. The host NLS service handles
 * units above 127 whenever it exists. The session transcoder comes from an active encoding
 * override first, then from the session encoding, whose looked-up transcoder is cached on the
 * shared EncodingState.
 */
#include "host/utf16.h"

#include "host/case_tables.h"
#include "host/emit.h"
#include "host/host_abi.h"
#include "host/host_access.h"
#include "host/util.h"

namespace {

// Units on a page whose index entry is negative stay as they are. A delta of -128 sends the lookup
// to the exception pairs, which end at a pair whose first unit is 0. A marked unit that isn't
// listed also comes back unchanged.
char16_t compact_map(char16_t u, const int8_t* deltas, const char16_t (*exceptions)[2]) {
  const int16_t page = CASE_PAGE_INDEX[u >> 7];
  if (page < 0) return u;
  const int8_t d = deltas[page + (u & 127)];
  if (d != -128) return static_cast<char16_t>(u + d);
  for (int i = 0; exceptions[i][0] != 0; ++i) {
    if (exceptions[i][0] == u) return exceptions[i][1];
  }
  return u;
}

char16_t compact_upper(char16_t u) { return compact_map(u, CASE_UPPER_DELTAS, CASE_UPPER_EXCEPTIONS); }
char16_t compact_lower(char16_t u) { return compact_map(u, CASE_LOWER_DELTAS, CASE_LOWER_EXCEPTIONS); }

// Same page scheme as compact_map, but with 32-bit deltas and no exception list; the sum is cut to
// 16 bits when stored.
void map_full(char16_t* text, uint64_t count, const int32_t* index, const int32_t* deltas) {
  for (uint64_t i = 0; i < count; ++i) {
    const char16_t u = text[i];
    const int32_t page = index[u >> 7];
    if (page >= 0) text[i] = static_cast<char16_t>(u + deltas[page + (u & 127)]);
  }
}

// Only the first call for a nonzero encoding asks NLS; a failed lookup or a missing service caches
// the default transcoder, so the lookup is never retried.
Transcoder* session_transcoder() {
  EncodingOverride* o = g_hostEnv->encodingOverride;
  if (o != nullptr && o->active != 0) return o->transcoder;
  EncodingState* e = g_hostEnv->sessionEncoding;
  if (e->encodingId == 0) return e->defaultTranscoder;
  if (e->cachedTranscoder == nullptr) {
    NlsService* nls = g_hostEnv->nls;
    Transcoder* t = nls ? nls->transcoderFor(nls, e->encodingId, 0, 0) : nullptr;
    e->cachedTranscoder = t ? t : e->defaultTranscoder;
  }
  return e->cachedTranscoder;
}

}  // namespace

uint64_t session_text_to_utf16(const char* text, char16_t* target, uint64_t byteCount) {
  Transcoder* t = session_transcoder();
  const int64_t n = static_cast<int64_t>(byteCount);
  int64_t written = 0;
  // The output capacity is in bytes, two per unit, which equals the byteCount units the target
  // holds; a nonzero status is issued as an error, but the units written are still returned.
  const uint32_t status = t->convert(t, text, n, target, 2 * n, &written, nullptr);
  MessageService* ms = host_messages();
  if (status != 0 && ms != nullptr) msg_issue_code(ms, SEV_ERROR, status);
  // The target holds byteCount units; a transcoder may report more than it wrote.
  if (written < 0) return 0;
  const uint64_t units = static_cast<uint64_t>(written) / 2;
  return units > byteCount ? byteCount : units;
}

void utf16_upper(char16_t* text, uint64_t count) {
  NlsService* nls = g_hostEnv ? g_hostEnv->nls : nullptr;
  for (uint64_t i = 0; i < count; ++i) {
    const char16_t u = text[i];
    text[i] = nls != nullptr && u > 127 ? nls->upcaseUnit(nls, u, 1) : compact_upper(u);
  }
}

void utf16_lower(char16_t* text, uint64_t count) {
  NlsService* nls = g_hostEnv ? g_hostEnv->nls : nullptr;
  for (uint64_t i = 0; i < count; ++i) {
    const char16_t u = text[i];
    text[i] = nls != nullptr && u > 127 ? nls->lowcaseUnit(nls, u, 1) : compact_lower(u);
  }
}

int utf16_equal_nocase(const char16_t* a, uint64_t aLength, const char16_t* b, uint64_t bLength) {
  if (aLength != bLength) return 0;
  for (uint64_t i = 0; i < aLength; ++i) {
    if (compact_lower(a[i]) != compact_lower(b[i])) return 0;
  }
  return 1;
}

// Returns ±2 when the texts differ ignoring case, else ±1 from the exact order of the first
// differing unit, else 0. The shorter text is treated as padded with spaces, and a negative length
// counts as 0. Example: a = "ab", b = "AB  ": at unit 0, 'a' > 'A' sets c = 1, the lowercase forms
// match, and b's tail is all blanks, so the result is 1.
int utf16_compare_padded(const char16_t* a, int64_t aLength, const char16_t* b, int64_t bLength) {
  const uint64_t m = aLength > 0 ? static_cast<uint64_t>(aLength) : 0;
  const uint64_t n = bLength > 0 ? static_cast<uint64_t>(bLength) : 0;
  const uint64_t common = m < n ? m : n;
  int c = 0;
  for (uint64_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    if (c == 0) c = a[i] < b[i] ? -1 : 1;
    const char16_t la = compact_lower(a[i]);
    const char16_t lb = compact_lower(b[i]);
    if (la < lb) return -2;
    if (la > lb) return 2;
  }
  if (m == n) return c;
  if (m < n) return u16_all_equal(u' ', b + m, n - m) ? c : -2;
  return u16_all_equal(u' ', a + n, m - n) ? c : 2;
}

void utf16_upper_full(char16_t* text, uint64_t count) {
  map_full(text, count, CASE_SMALLEST_INDEX, CASE_SMALLEST_DELTAS);
}

void utf16_lower_full(char16_t* text, uint64_t count) {
  map_full(text, count, CASE_LARGEST_INDEX, CASE_LARGEST_DELTAS);
}

uint64_t utf16_trimmed_length(const char16_t* text, uint64_t count) {
  while (count > 0 && text[count - 1] == u' ') --count;
  return count;
}
