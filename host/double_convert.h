// The module's one way from a double to an integer type. A bare cast of a
// double outside the target's range is undefined in C++; these helpers give
// every input, NaN and infinities included, one defined result, and that
// result is what the x86-64 truncating conversions produce, so the module
// computes the same integers it always has on that processor.
#pragma once
#include <cmath>
#include <cstdint>

// Truncation toward zero to a signed 64-bit integer. NaN and values outside
// [-2^63, 2^63) give INT64_MIN (the processor's "integer indefinite").
inline int64_t double_to_i64_trunc(double x) {
  if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
  return INT64_MIN;
}

// Truncation toward zero to a signed 32-bit integer. NaN and values whose
// truncation lies outside [-2^31, 2^31) give INT32_MIN.
inline int32_t double_to_i32_trunc(double x) {
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  return INT32_MIN;
}

// Truncation to an unsigned 64-bit integer: values of 2^63 or more have 2^63
// subtracted before the signed conversion and added back after, negative
// values wrap modulo 2^64. So 2^64 and more give 0, NaN and values below
// -2^63 give 2^63.
inline uint64_t double_to_u64_trunc(double x) {
  if (x >= 9223372036854775808.0)
    return static_cast<uint64_t>(double_to_i64_trunc(x - 9223372036854775808.0)) + 0x8000000000000000ULL;
  return static_cast<uint64_t>(double_to_i64_trunc(x));
}

// The truncation of x reduced modulo 2^64, exactly, for every finite x (so
// -1.0 gives 2^64-1 and 2^64+4096 gives 4096); NaN and infinities give 0.
// Its low 32 bits are the truncation modulo 2^32. This differs from
// double_to_u64_trunc(fmod(x, 2^64)), the conversion of the 64-bit seeds,
// only where that remainder is -2^63 or below (the seed form gives 2^63
// there) and for NaN and infinities (2^63 there, fmod giving NaN): a setter
// whose value is "fmod, truncated, negative values wrapping" as a residue
// uses this, one whose value is converted "as the seed is" uses the other.
inline uint64_t double_to_u64_modular(double x) {
  if (!std::isfinite(x)) return 0;
  double r = std::fmod(std::trunc(x), 18446744073709551616.0);  // exact, |r| < 2^64
  if (r >= 0) return double_to_u64_trunc(r);
  return 0 - double_to_u64_trunc(-r);
}
