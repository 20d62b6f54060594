// UTF-16 transcoding, case tables and comparisons.
#include <gtest/gtest.h>

#include <string>

#include "host/utf16.h"
#include "minihost/minihost.h"

namespace {

char16_t upper(char16_t u) {
  utf16_upper(&u, 1);
  return u;
}
char16_t lower(char16_t u) {
  utf16_lower(&u, 1);
  return u;
}
char16_t smallest(char16_t u) {
  utf16_upper_full(&u, 1);
  return u;
}
char16_t largest(char16_t u) {
  utf16_lower_full(&u, 1);
  return u;
}

// With NLS off, upper and lower use only the compact tables. The rows checked here pair case
// variants at a fixed offset: 32 for ASCII, Latin-1 and fullwidth letters, and 26 for circled
// letters.
TEST(CompactCaseTables, TellingRows) {
  minihost::MiniHost host;
  host.setNls(false);
  for (char16_t c = u'a'; c <= u'z'; ++c) {
    EXPECT_EQ(upper(c), c - 32);
    EXPECT_EQ(lower(c - 32), c);
  }
  // 0xF7 and 0xD7 are the division and multiplication signs, so they sit inside the Latin-1 letter
  // row but have no case partner.
  for (char16_t c = 0xE0; c <= 0xFE; ++c) {
    if (c == 0xF7) continue;
    EXPECT_EQ(upper(c), c - 32) << std::hex << int(c);
    EXPECT_EQ(lower(c - 32), c) << std::hex << int(c);
  }
  EXPECT_EQ(upper(0xF7), 0xF7);
  EXPECT_EQ(lower(0xD7), 0xD7);
  EXPECT_EQ(upper(0xFF), 0x178);
  EXPECT_EQ(lower(0x178), 0xFF);
  // This row maps only one way. Lowering adds 0x30, but upper leaves the result unchanged instead
  // of mapping it back.
  for (char16_t c = 0x10A0; c <= 0x10C5; ++c) {
    EXPECT_EQ(lower(c), c + 0x30) << std::hex << int(c);
    EXPECT_EQ(upper(c + 0x30), c + 0x30) << std::hex << int(c);
  }
  for (char16_t c = 0x24B6; c <= 0x24CF; ++c) {
    EXPECT_EQ(lower(c), c + 26);
    EXPECT_EQ(upper(c + 26), c);
  }
  for (char16_t c = 0xFF21; c <= 0xFF3A; ++c) {
    EXPECT_EQ(lower(c), c + 32);
    EXPECT_EQ(upper(c + 32), c);
  }
  // The compact tables give these units no partner in either direction, so both calls must return
  // the unit unchanged.
  for (char16_t c : {0x00B5, 0x0131, 0x0218, 0x0219, 0x0180, 0x0243}) {
    EXPECT_EQ(upper(c), c) << std::hex << int(c);
    EXPECT_EQ(lower(c), c) << std::hex << int(c);
  }
  EXPECT_EQ(upper(0x0345), 0x0345);  // outside the covered pages
}

TEST(CompactCaseTables, ExceptionPairs) {
  minihost::MiniHost host;
  host.setNls(false);
  const char16_t pairs[][2] = {{0x017F, 0x0053}, {0x0253, 0x0181}, {0x0254, 0x0186}, {0x0257, 0x018A},
                               {0x0258, 0x018E}, {0x0259, 0x018F}, {0x025B, 0x0190}, {0x0260, 0x0193},
                               {0x0263, 0x0194}, {0x0268, 0x0197}, {0x0269, 0x0196}, {0x026F, 0x019C},
                               {0x0272, 0x019D}, {0x0283, 0x01A9}, {0x0288, 0x01AE}, {0x028A, 0x01B1},
                               {0x028B, 0x01B2}, {0x0292, 0x01B7}, {0x1F78, 0x1FF8}, {0x1F79, 0x1FF9}};
  for (const auto& p : pairs) {
    EXPECT_EQ(upper(p[0]), p[1]) << std::hex << int(p[0]);
    if (p[0] != 0x017F) {
      EXPECT_EQ(lower(p[1]), p[0]) << std::hex << int(p[1]);
    }
  }
  EXPECT_EQ(lower(0x0053), 0x0073);
}

TEST(FullCaseTables, TellingRows) {
  // The full tables fold several variants onto one unit. smallest sends both 0x0130 and 0x0131 to
  // 'I', while largest picks the highest member of a class: 'i' and 'I' go to 0x0131, and 'k' goes
  // to the Kelvin sign 0x212A.
  EXPECT_EQ(smallest(0x0130), 0x0049);
  EXPECT_EQ(smallest(0x0131), 0x0049);
  EXPECT_EQ(smallest(0x017F), 0x0053);
  EXPECT_EQ(smallest(0x0178), 0x00FF);
  EXPECT_EQ(smallest(0x0049), 0x0049);
  EXPECT_EQ(largest(0x0049), 0x0131);
  EXPECT_EQ(largest(0x0069), 0x0131);
  EXPECT_EQ(largest(0x004B), 0x212A);
  EXPECT_EQ(largest(0x006B), 0x212A);
  EXPECT_EQ(largest(0x0053), 0x017F);
  EXPECT_EQ(largest(0x00C5), 0x212B);
  EXPECT_EQ(largest(0x00FF), 0x0178);
  EXPECT_EQ(largest(0x212A), 0x212A);
  // Cherokee and Glagolitic are covered.
  EXPECT_EQ(smallest(0xAB70), 0x13A0);
  EXPECT_EQ(largest(0x2C00), 0x2C30);
  // Mapped units are not mapped again.
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const char16_t s = smallest(static_cast<char16_t>(u));
    const char16_t l = largest(static_cast<char16_t>(u));
    ASSERT_LE(s, u);
    ASSERT_GE(l, u);
    ASSERT_EQ(smallest(s), s);
    ASSERT_EQ(largest(l), l);
  }
}

// With NLS on, only units above 127 go to the service. The forced answer 0x0059 for 0x00FF shows
// that the result comes from the service and not from the table. Once NLS is off, the compact
// table's 0x0178 is used instead.
TEST(Utf16Upper, DefersToTheServiceAbove127) {
  minihost::MiniHost host;
  host.setNlsUpcase(0x00FF, 0x0059);  // whatever the service answers
  char16_t text[] = u"ab\u00ff\u00e9";
  utf16_upper(text, 4);
  EXPECT_EQ(std::u16string(text), u"AB\u0059\u00c9");
  EXPECT_EQ(host.nlsUnitsAsked(), (std::vector<char16_t>{0x00FF, 0x00E9}));  // never units up to 127
  host.setNls(false);
  char16_t plain[] = u"\u00ff";
  utf16_upper(plain, 1);
  EXPECT_EQ(plain[0], 0x0178);
}

// utf16_equal_nocase returns 1 or 0 and does not pad, so a trailing blank makes two strings
// differ. utf16_compare_padded pads the shorter string with blanks and returns ±1 when the strings
// differ only in case and ±2 otherwise. For example, "AB" against "ab" gives -1 because 'A' < 'a',
// while "ab" against "abc" gives -2 because the padding blank is less than 'c'.
TEST(Utf16Compare, EqualNocaseAndPadded) {
  minihost::MiniHost host;
  EXPECT_EQ(utf16_equal_nocase(u"mthybrid", 8, u"MTHYBRID", 8), 1);
  EXPECT_EQ(utf16_equal_nocase(u"MT64", 4, u"MT64 ", 5), 0);
  EXPECT_EQ(utf16_equal_nocase(u"MT64", 4, u"MT32", 4), 0);
  EXPECT_EQ(utf16_equal_nocase(u"\u00ff", 1, u"\u0178", 1), 1);
  struct Case {
    const char16_t* a;
    int64_t m;
    const char16_t* b;
    int64_t n;
    int expected;
  };
  const Case cases[] = {
      {u"ab", 2, u"AB ", 3, 1},  {u"ab", 2, u"ac", 2, -2}, {u"ab", 2, u"abc", 3, -2}, {u"abc", 3, u"ab", 2, 2},
      {u"ab", 2, u"ab", 2, 0},   {u"AB", 2, u"ab", 2, -1}, {u"ab  ", 4, u"ab", 2, 0},  {u"aB", 2, u"Ab", 2, 1},
      {u"", 0, u"   ", 3, 0},    {u"b", 1, u"A", 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_compare_padded(c.a, c.m, c.b, c.n), c.expected)
        << minihost::describe(minihost::wide_arg(c.a)) << " vs " << minihost::describe(minihost::wide_arg(c.b));
  }
  // Only trailing blanks are dropped, so " a  " keeps its leading blank and has length 2.
  EXPECT_EQ(utf16_trimmed_length(u"   ", 3), 0u);
  EXPECT_EQ(utf16_trimmed_length(u" a  ", 4), 2u);
}

// Precedence is an active override first, then the session encoding, then the default. An encoding
// the service cannot supply falls back to UTF-8. The return value is the number of UTF-16 units
// written.
TEST(SessionText, TranscoderChoice) {
  minihost::MiniHost host;
  char16_t out[8] = {};
  // Encoding 0: the default transcoder (UTF-8 here).
  EXPECT_EQ(session_text_to_utf16("\xc3\xa9x", out, 3), 2u);
  EXPECT_EQ(out[0], u'\u00e9');
  // Another encoding: asked of the service once, then cached.
  host.setSessionEncoding(minihost::ENCODING_LATIN1);
  EXPECT_EQ(session_text_to_utf16("\xe9x", out, 2), 2u);
  EXPECT_EQ(out[0], u'\u00e9');
  EXPECT_NE(host.cachedTranscoder(), nullptr);
  // An encoding the service does not know falls back to the default.
  host.setSessionEncoding(77);
  EXPECT_EQ(session_text_to_utf16("ab", out, 2), 2u);
  EXPECT_EQ(out[1], u'b');
  // An active override wins.
  host.setEncodingOverride(true, true, minihost::ENCODING_LATIN1);
  EXPECT_EQ(session_text_to_utf16("\xc3\xa9", out, 2), 2u);
  EXPECT_EQ(out[0], u'\u00c3');
  host.setEncodingOverride(true, false);
  EXPECT_EQ(session_text_to_utf16("\xc3\xa9", out, 2), 1u);
}

// The service fails the conversion while claiming 100 bytes. The call still returns 2, issues the
// service's code once, and leaves out[2] as '#', so nothing is written beyond the two units asked
// for.
TEST(SessionText, ConversionFailureIsIssuedAndKeptInTheTarget) {
  minihost::MiniHost host;
  char16_t out[3] = {u'#', u'#', u'#'};
  host.failService(minihost::ServiceOp::Convert, 0x803FC0ABu, 1, 100);
  EXPECT_EQ(session_text_to_utf16("ab", out, 2), 2u);  // the host's 100 bytes are not believed
  EXPECT_EQ(host.issuedCodes(), std::vector<uint32_t>{0x803FC0ABu});
  EXPECT_EQ(out[2], u'#');
}

}  // namespace
