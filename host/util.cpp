/*
 * Null-tolerant string length and copy helpers, ASCII case changes, and fill, compare, copy and
 * search loops over byte and 16-bit buffers. Each fast path gives the same result as the plain
 * loop beside it: AVX2 upcasing, whole-word scans of four units or eight blanks, and memcpy for
 * long disjoint copies.
 */
#include "host/util.h"

#include <cstring>

#include "platform/cpu_features.h"

namespace {

uint64_t double_bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

using Bytes16 = uint8_t __attribute__((vector_size(16)));

}  // namespace

int64_t str_length(const char* s) {
  if (s == nullptr) return 0;
  return static_cast<int64_t>(std::strlen(s));
}

int64_t wstr_length(const char16_t* s) {
  if (s == nullptr) return 0;
  int64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

void str_copy_safe(const char* src, char* dst) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = 0;
    return;
  }
  str_copy(src, dst);
}

void str_copy(const char* src, char* dst) { std::memcpy(dst, src, std::strlen(src) + 1); }

void wstr_copy_safe(const char16_t* src, char16_t* dst) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = 0;
    return;
  }
  wstr_copy(src, dst);
}

void wstr_copy(const char16_t* src, char16_t* dst) {
  std::memcpy(dst, src, (static_cast<size_t>(wstr_length(src)) + 1) * sizeof(char16_t));
}

void ascii_upcase_generic(char* text, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - ('a' - 'A'));
  }
}

// Each comparison lane is all ones for a byte from 'a' to 'z' and zero otherwise, so masking with
// 0x20 subtracts 32 only from lowercase letters; the tail of fewer than 16 bytes goes through the
// generic loop.
__attribute__((target("avx2"))) void ascii_upcase_avx2(char* text, uint64_t count) {
  uint64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    Bytes16 v;
    std::memcpy(&v, text + i, 16);
    Bytes16 lower = reinterpret_cast<Bytes16>((v >= 'a') & (v <= 'z'));
    v -= lower & 0x20;
    std::memcpy(text + i, &v, 16);
  }
  ascii_upcase_generic(text + i, count - i);
}

void ascii_upcase(char* text, uint64_t count) {
  // The function-local static is initialised on the first call only, so the processor check runs
  // once and every later call reuses that build.
  static void (*const impl)(char*, uint64_t) = cpu_has_avx2() ? ascii_upcase_avx2 : ascii_upcase_generic;
  impl(text, count);
}

void ascii_lowcase(char* text, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c + ('a' - 'A'));
  }
}

int bytes_all_equal(int32_t value, const uint8_t* p, uint64_t count) {
  const uint8_t v = static_cast<uint8_t>(value);
  for (uint64_t i = 0; i < count; ++i) {
    if (p[i] != v) return 0;
  }
  return 1;
}

int u16_all_equal(uint32_t value, const char16_t* p, uint64_t count) {
  const char16_t v = static_cast<char16_t>(value);
  for (uint64_t i = 0; i < count; ++i) {
    if (p[i] != v) return 0;
  }
  return 1;
}

void byte_fill(uint8_t* p, int32_t value, uint64_t count) {
  if (count != 0) std::memset(p, static_cast<uint8_t>(value), count);
}

void u16_fill(char16_t* p, uint32_t value, uint64_t count) {
  const char16_t v = static_cast<char16_t>(value);
  for (uint64_t i = 0; i < count; ++i) p[i] = v;
}

// Bytes compare as unsigned; the first difference decides -1 or 1.
int bytes_compare(const uint8_t* a, const uint8_t* b, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

int u16_compare(const char16_t* a, const char16_t* b, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void bytes_copy(const uint8_t* src, uint8_t* dst, uint64_t count) {
  // Copies of 96 bytes or fewer always take the loop. Example of overlap: src = p, dst = p + 1,
  // count 4 makes the forward loop write p[0] into p[1] through p[4].
  const uint64_t distance = src > dst ? static_cast<uint64_t>(src - dst) : static_cast<uint64_t>(dst - src);
  if (count > 96 && distance > count) {
    std::memcpy(dst, src, count);
    return;
  }
  // Forward, one byte at a time: overlapping regions repeat the source pattern.
  for (uint64_t i = 0; i < count; ++i) dst[i] = src[i];
}

void bytes_move(const uint8_t* src, uint8_t* dst, uint64_t count) {
  if (count != 0) std::memmove(dst, src, count);
}

int64_t byte_find(const uint8_t* p, uint64_t count, int32_t value) {
  if (p == nullptr || count == 0) return -1;
  const void* hit = std::memchr(p, static_cast<uint8_t>(value), count);
  return hit ? static_cast<const uint8_t*>(hit) - p : -1;
}

int64_t byte_find_other(const uint8_t* p, uint64_t count, int32_t value) {
  if (p == nullptr || count == 0) return -1;
  const uint8_t v = static_cast<uint8_t>(value);
  for (uint64_t i = 0; i < count; ++i) {
    if (p[i] != v) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t u16_find_other(const char16_t* p, uint64_t count, uint32_t value) {
  if (p == nullptr || count == 0) return -1;
  const uint16_t v = static_cast<uint16_t>(value);
  // The multiplication copies the unit into all four 16-bit lanes, e.g. 0x0020 becomes
  // 0x0020002000200020, so one 64-bit compare checks four units; the first mismatching word is
  // rescanned unit by unit for the exact index.
  const uint64_t pattern = v * 0x0001000100010001ull;
  uint64_t i = 0;
  // Four units a step while they all equal the value.
  for (; i + 4 <= count; i += 4) {
    uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    if (w != pattern) break;
  }
  for (; i < count; ++i) {
    if (p[i] != v) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t u16_find_other_plain(const char16_t* p, uint64_t count, uint32_t value) {
  if (p == nullptr || count == 0) return -1;
  const char16_t v = static_cast<char16_t>(value);
  for (uint64_t i = 0; i < count; ++i) {
    if (p[i] != v) return static_cast<int64_t>(i);
  }
  return -1;
}

int any_missing(const double* v, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    // A value counts as missing when its top 16 bits are all ones, meaning the sign is set, the
    // exponent is all ones and the top four fraction bits are set; any such value is a NaN.
    if ((double_bits(v[i]) >> 48) == 0xFFFF) return 1;
  }
  return 0;
}

uint64_t trimmed_length(const char* p, uint64_t count) {
  if (p == nullptr || count == 0) return 0;
  // Eight space bytes. Whole trailing words of blanks go first, then single spaces. Example: "ab"
  // followed by ten spaces drops one word to leave 4 bytes, then two spaces, giving 2.
  constexpr uint64_t blanks = 0x2020202020202020ull;
  uint64_t n = count;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p + n - 8, sizeof w);
    if (w != blanks) break;
    n -= 8;
  }
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

