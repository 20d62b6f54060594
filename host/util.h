// String, memory and scaling utilities shared by the whole module.
#pragma once
#include <bit>
#include <cstdint>

int64_t str_length(const char* s);
int64_t wstr_length(const char16_t* s);
void str_copy_safe(const char* src, char* dst);
void str_copy(const char* src, char* dst);
void wstr_copy_safe(const char16_t* src, char16_t* dst);
void wstr_copy(const char16_t* src, char16_t* dst);
void ascii_upcase(char* text, uint64_t count);
void ascii_lowcase(char* text, uint64_t count);
int bytes_all_equal(int32_t value, const uint8_t* p, uint64_t count);
int u16_all_equal(uint32_t value, const char16_t* p, uint64_t count);
void byte_fill(uint8_t* p, int32_t value, uint64_t count);
void u16_fill(char16_t* p, uint32_t value, uint64_t count);
int bytes_compare(const uint8_t* a, const uint8_t* b, uint64_t count);
int u16_compare(const char16_t* a, const char16_t* b, uint64_t count);
void bytes_copy(const uint8_t* src, uint8_t* dst, uint64_t count);
void bytes_move(const uint8_t* src, uint8_t* dst, uint64_t count);
int64_t byte_find(const uint8_t* p, uint64_t count, int32_t value);
int64_t byte_find_other(const uint8_t* p, uint64_t count, int32_t value);
int64_t u16_find_other(const char16_t* p, uint64_t count, uint32_t value);
int64_t u16_find_other_plain(const char16_t* p, uint64_t count, uint32_t value);
int any_missing(const double* v, uint64_t count);
uint64_t trimmed_length(const char* p, uint64_t count);

// The two builds behind ascii_upcase, chosen once from the processor's
// features; both give the same result.
void ascii_upcase_generic(char* text, uint64_t count);
void ascii_upcase_avx2(char* text, uint64_t count);

// x times 2^n by adding n to the exponent field (the sign and the mantissa
// bits stay); 0 stays 0, an exponent past the top raises the processor's
// overflow flag on the way to +infinity, one below 0 gives 0. Inline: the
// exponential finishes with it.
inline double scale_pow2(double x, int32_t n) {
  uint64_t b = std::bit_cast<uint64_t>(x);
  if (b == 0) n = 0;
  const int64_t e = static_cast<int64_t>((b >> 52) & 0x7FF) + n;
  if (e >= 2047) [[unlikely]] {
    volatile double largest = 1.7976931348623157e308;
    return largest * largest;
  }
  if (e < 0) return 0.0;
  b = (b & 0x800FFFFFFFFFFFFFull) | (static_cast<uint64_t>(e) << 52);
  return std::bit_cast<double>(b);
}
