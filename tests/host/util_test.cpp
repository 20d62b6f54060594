/*
 * Checks the numeric, text and memory helpers of host/util.h against fixed expected values.
 * scale_pow2 results are compared as raw bit patterns through bits(), so signed zeros, infinities
 * and subnormals are told apart. The generic and AVX2 upcase builds are checked against one
 * reference, including the bytes around the range they were given. Other tests cover how null
 * pointers and zero lengths are handled, copying versus moving over overlapping bytes, and the one
 * bit pattern that any_missing treats as missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/util.h"

namespace {

// memcpy reads the bits without breaking aliasing rules, and it lets -0.0 and +0.0 compare as
// different.
uint64_t bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Unlike ldexp, a result whose exponent field would fall below 1 with a zero fraction becomes
// +0.0, with no subnormal rounding. For example, 1.0 with n = -1074 gives field 1023 - 1074 < 0,
// which yields 0.0. Overflow gives +inf whatever the sign of x.
TEST(ScalePow2, EdgeCases) {
  struct Case {
    double x;
    int32_t n;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.5, 3, 12.0},
      {1.0, -1074, 0.0},                     // exponent below 0
      {1.0, -1022, 2.2250738585072014e-308},  // smallest normal
      {1.0, -1023, 0.0},                     // exponent 0 with a zero fraction
      {-1.0, 2000, inf},                     // sign not kept on overflow
      {0.0, 5000, 0.0},                      // +0.0 ignores n
      {-2.5, 4, -40.0},
      {1.0, 1023, 8.98846567431158e307},
      {1.0, 1024, inf},
      {3.0, -1, 1.5},
  };
  for (const Case& c : cases) {
    const double r = scale_pow2(c.x, c.n);
    EXPECT_EQ(bits(r), bits(c.expected)) << c.x << " * 2^" << c.n << " gave " << r;
  }
}

TEST(ScalePow2, FieldRules) {
  // Exponent field 0: the fraction is kept as a subnormal, not x * 2^n.
  EXPECT_EQ(bits(scale_pow2(1.5, -1023)), 0x0008000000000000ull);
  // -0.0 is not taken as zero: its exponent moves.
  EXPECT_EQ(bits(scale_pow2(-0.0, 3)), 0x8030000000000000ull);
  // A subnormal keeps its fraction and takes exponent field n.
  EXPECT_EQ(bits(scale_pow2(5e-324, 1)), 0x0010000000000001ull);
  // Extreme n does not wrap.
  EXPECT_EQ(bits(scale_pow2(1.0, INT32_MAX)), bits(std::numeric_limits<double>::infinity()));
  // INT32_MIN must not wrap around to a large positive exponent, and the result is +0.0.
  EXPECT_EQ(bits(scale_pow2(1.0, INT32_MIN)), 0u);
}

TEST(TrimmedLength, Cases) {
  struct Case {
    std::string text;
    uint64_t expected;
  };
  const Case cases[] = {
      {"        ", 0},
      {"abc         ", 3},  // nine blanks
      {"abc", 3},
      {" a", 2},
      {"a b  ", 3},
      {"0123456789abcdef        ", 16},
      {"x                         ", 1},
      {"", 0},
  };
  // A null pointer gives 0 even when the length given is nonzero.
  for (const Case& c : cases) EXPECT_EQ(trimmed_length(c.text.data(), c.text.size()), c.expected) << c.text;
  EXPECT_EQ(trimmed_length(nullptr, 5), 0u);
}

// Because 37 is odd, the pattern i * 37 + 11 passes through all 256 byte values. Lengths step by 1
// up to 40 and then by 61, and starts 0 to 2 give unaligned heads and tails. Whole vectors are
// compared, so any byte written outside [start, start + len) also fails the test.
TEST(AsciiUpcase, BothBuildsAgree) {
  std::vector<char> all(256 * 3 + 7);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i * 37 + 11);
  for (size_t len = 0; len <= all.size(); len += (len < 40 ? 1 : 61)) {
    for (size_t start = 0; start < 3; ++start) {
      if (start + len > all.size()) continue;
      std::vector<char> a(all), b(all), expected(all);
      ascii_upcase_generic(a.data() + start, len);
      ascii_upcase_avx2(b.data() + start, len);
      for (size_t i = start; i < start + len; ++i) {
        if (expected[i] >= 'a' && expected[i] <= 'z') expected[i] = static_cast<char>(expected[i] - 32);
      }
      ASSERT_EQ(a, expected) << "generic, length " << len;
      ASSERT_EQ(b, expected) << "16-byte steps, length " << len;
    }
  }
  // '@', '`' and '{' sit right next to the letter ranges, and they must stay unchanged.
  char text[] = "Normal? xyz{}`@";
  ascii_upcase(text, sizeof text - 1);
  EXPECT_STREQ(text, "NORMAL? XYZ{}`@");
  ascii_lowcase(text, sizeof text - 1);
  EXPECT_STREQ(text, "normal? xyz{}`@");
}

TEST(Lengths, NullAndText) {
  EXPECT_EQ(str_length(nullptr), 0);
  EXPECT_EQ(str_length("MT64"), 4);
  EXPECT_EQ(wstr_length(nullptr), 0);
  EXPECT_EQ(wstr_length(u"MTHYBRID"), 8);
  char dst[8] = "xxxxxxx";
  // A null source empties the destination, and a null destination is accepted as a no-op call.
  str_copy_safe(nullptr, dst);
  EXPECT_STREQ(dst, "");
  str_copy_safe("ab", dst);
  EXPECT_STREQ(dst, "ab");
  str_copy_safe("ab", nullptr);
  char16_t wdst[8] = u"xxxxxxx";
  wstr_copy_safe(nullptr, wdst);
  EXPECT_EQ(wdst[0], 0);
  wstr_copy_safe(u"ab", wdst);
  EXPECT_EQ(std::u16string(wdst), u"ab");
}

// With length 0, u16_all_equal and bytes_all_equal both report 1. bytes_all_equal and byte_fill
// use only the low byte of the value (0x107 is treated as 7), and u16_fill uses only the low 16
// bits. Both fills stop after exactly n elements.
TEST(Memory, AllEqualFillCompare) {
  EXPECT_EQ(u16_all_equal(u' ', u"x", 0), 1);
  EXPECT_EQ(u16_all_equal(u' ', u"   ", 3), 1);
  EXPECT_EQ(u16_all_equal(u' ', u"  x", 3), 0);
  const uint8_t bytes[] = {7, 7, 7, 8};
  EXPECT_EQ(bytes_all_equal(0x107, bytes, 3), 1);  // low byte only
  EXPECT_EQ(bytes_all_equal(7, bytes, 4), 0);
  EXPECT_EQ(bytes_all_equal(7, bytes, 0), 1);

  uint8_t buf[40] = {};
  byte_fill(buf, 0x1AB, 33);
  EXPECT_EQ(buf[32], 0xAB);
  EXPECT_EQ(buf[33], 0);
  char16_t units[20] = {};
  u16_fill(units, 0x10041, 19);
  EXPECT_EQ(units[18], u'A');
  EXPECT_EQ(units[19], 0);

  const uint8_t a[] = {1, 2, 200};
  const uint8_t b[] = {1, 2, 3};
  // Bytes and units compare as unsigned values, so 200 > 3 and 0xFFFF > 0x0001.
  EXPECT_EQ(bytes_compare(a, b, 3), 1);
  EXPECT_EQ(bytes_compare(b, a, 3), -1);
  EXPECT_EQ(bytes_compare(a, b, 2), 0);
  EXPECT_EQ(u16_compare(u"ab\xFFFF", u"ab\x0001", 3), 1);
  EXPECT_EQ(u16_compare(u"ab", u"ab", 2), 0);
}

TEST(Memory, CopyAndMove) {
  for (uint64_t n : {5u, 96u, 97u, 200u}) {
    std::vector<uint8_t> src(n), dst(n, 0xEE);
    for (uint64_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>(i * 3);
    bytes_copy(src.data(), dst.data(), n);
    EXPECT_EQ(src, dst) << n;
  }
  // Overlapping forward copy repeats the pattern, as a byte-by-byte copy does.
  std::vector<uint8_t> v = {1, 2, 3, 4, 5, 6, 7, 8};
  // The destination starts 2 bytes after the source, so each forward step reads a byte that was
  // just written, and 1,2 repeats. bytes_move reads the original values instead, like memmove.
  bytes_copy(v.data(), v.data() + 2, 6);
  EXPECT_EQ(v, (std::vector<uint8_t>{1, 2, 1, 2, 1, 2, 1, 2}));
  std::vector<uint8_t> m = {1, 2, 3, 4, 5, 6, 7, 8};
  bytes_move(m.data(), m.data() + 2, 6);
  EXPECT_EQ(m, (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6}));
}

// The arguments are (pointer, length, value). byte_find returns the index of the first match, and
// byte_find_other the index of the first byte that differs. Either returns -1 when there is no
// such byte, when the pointer is null or when the length is 0.
TEST(Memory, Find) {
  const uint8_t p[] = {0, 0, 0, 5, 0};
  EXPECT_EQ(byte_find(p, 5, 5), 3);
  EXPECT_EQ(byte_find(p, 3, 5), -1);
  EXPECT_EQ(byte_find(nullptr, 3, 5), -1);
  EXPECT_EQ(byte_find(p, 0, 0), -1);
  EXPECT_EQ(byte_find_other(p, 5, 0), 3);
  EXPECT_EQ(byte_find_other(p, 3, 0), -1);
  std::u16string blanks(37, u' ');
  // The positions cover both ends of a 37-unit string and several points between them. The fast
  // routine and the plain routine must agree at each one.
  for (size_t at : {size_t{0}, size_t{3}, size_t{4}, size_t{17}, size_t{36}}) {
    std::u16string t = blanks;
    t[at] = u'x';
    EXPECT_EQ(u16_find_other(t.data(), t.size(), u' '), static_cast<int64_t>(at));
    EXPECT_EQ(u16_find_other_plain(t.data(), t.size(), u' '), static_cast<int64_t>(at));
  }
  EXPECT_EQ(u16_find_other(blanks.data(), blanks.size(), u' '), -1);
  EXPECT_EQ(u16_find_other_plain(blanks.data(), blanks.size(), u' '), -1);
  EXPECT_EQ(u16_find_other(nullptr, 4, u' '), -1);
}

// Only the exact pattern 0xFFFFD10000000000 counts as missing, and an ordinary NaN does not. The
// length limits the scan, so any_missing(v, 2) never looks at v[2].
TEST(Memory, AnyMissing) {
  double v[3] = {1.0, 2.0, 3.0};
  EXPECT_EQ(any_missing(v, 3), 0);
  uint64_t missing = 0xFFFFD10000000000ull;
  std::memcpy(&v[2], &missing, 8);
  EXPECT_EQ(any_missing(v, 3), 1);
  EXPECT_EQ(any_missing(v, 2), 0);
  v[1] = std::nan("");  // an ordinary NaN is not the missing value
  EXPECT_EQ(any_missing(v, 2), 0);
}

}  // namespace
