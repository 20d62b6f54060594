// The host's UTF-16 format engine, driven through the module's wrapper of
// MessageService.formatText, and the catalogue's argument decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/emit.h"
#include "host/host_access.h"
#include "minihost/format.h"
#include "minihost/minihost.h"

using minihost::Arg;
using minihost::double_arg;
using minihost::int_arg;
using minihost::text_arg;
using minihost::wide_arg;

namespace {

template <typename... A>
std::string format(const char16_t* f, A... args) {
  char16_t buffer[256];
  int64_t n = -1;
  const uint32_t status = msg_format_text(host_messages(), f, 0, buffer, 256, &n, args...);
  EXPECT_EQ(status, 0u) << minihost::to_utf8(f);
  return minihost::to_utf8(std::u16string_view(buffer, static_cast<size_t>(n)));
}

// In this engine %s and %S both take UTF-16 text, while %hs takes narrow text. %.*S takes an int64
// count and reads only that many units, so the unterminated name stops after 20.
TEST(FormatEngine, Conversions) {
  minihost::MiniHost host;
  const char16_t name[] = u"OSENV.ZOV_RNG_METHODxyz";  // not ended after 20 units
  EXPECT_EQ(format(u"%s failed for %.*S in %hs", u"qzNameValueGet", int64_t{20}, name, "qznrtget"),
            "qzNameValueGet failed for OSENV.ZOV_RNG_METHOD in qznrtget");
  EXPECT_EQ(format(u"%hs(%.*S)='%s'", "qznrtget", int64_t{4}, u"NAME", u"MT64", 0), "qznrtget(NAME)='MT64'");
  EXPECT_EQ(format(u"%hs(%.*S)=%lli", "qznrlget", int64_t{1}, u"N", int64_t{-9007199254740992}, 0),
            "qznrlget(N)=-9007199254740992");
  EXPECT_EQ(format(u"%hs(%.*S)=%20g", "qznrdget", int64_t{1}, u"D", 0.25, 0), "qznrdget(D)=                0.25");
  EXPECT_EQ(format(u"%hs(%.*S)=%i '%.*S'", "qznrlook", int64_t{1}, u"W", 4, int64_t{5}, u"ERROR", 0),
            "qznrlook(W)=4 'ERROR'");
  EXPECT_EQ(format(u"   %3i: %16llx", 7, uint64_t{0xDEADBEEFCAFEull}), "     7:     deadbeefcafe");
  EXPECT_EQ(format(u"   %3i: %8x  %3i: %8x", 0, 0xFFFFFFFFu, 123, 0x1Au), "     0: ffffffff  123:       1a");
  EXPECT_EQ(format(u"%20lld", int64_t{12345}), "               12345");
  // INT64_MIN already takes 20 characters, so the width adds no padding.
  EXPECT_EQ(format(u"%20lld", int64_t{INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(format(u"%lli", int64_t{42}), "42");
  EXPECT_EQ(format(u"100%% %S", u"\u00e9t\u00e9"), "100% \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(format(u"[%-6hs][%6s]", "ab", u"cd"), "[ab    ][    cd]");
  // A precision of 0 reads none of the string's units.
  EXPECT_EQ(format(u"%.*S|", int64_t{0}, u"never read"), "|");
  EXPECT_EQ(format(u"%hs", static_cast<const char*>(nullptr)), "(null)");
}

// Star precisions are recorded as int arguments in their own place in the list, and each argument
// is recorded at the type its conversion asks for.
TEST(FormatEngine, RecordsArgumentsAtTheirTypes) {
  minihost::MiniHost host;
  format(u"%hs(%.*S)=%i '%.*S' %20g %lld", "f", int64_t{2}, u"ab", -3, int64_t{1}, u"x", 1.5, int64_t{-7});
  ASSERT_EQ(host.messages().size(), 1u);
  const std::vector<Arg> expected = {text_arg("f"),        int_arg(2),        wide_arg(u"ab"), int_arg(-3),
                                     int_arg(1),           wide_arg(u"x"),    double_arg(1.5), int_arg(-7)};
  EXPECT_EQ(host.messages()[0].args, expected);
  EXPECT_EQ(host.messages()[0].via, minihost::Message::Via::FormatText);
}

TEST(FormatEngine, TruncationAndBadFormats) {
  minihost::MiniHost host;
  char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
  int64_t n = 0;
  // The capacity is 3 units. The call returns MH_TEXT_TRUNCATED, sets n to the full length 6,
  // writes "123", and leaves buffer[3] unchanged.
  EXPECT_EQ(msg_format_text(host_messages(), u"%lli", 0, buffer, 3, &n, int64_t{123456}), minihost::MH_TEXT_TRUNCATED);
  EXPECT_EQ(n, 6);  // the whole length is reported
  EXPECT_EQ(buffer[2], u'3');
  EXPECT_EQ(buffer[3], u'#');  // nothing written past the capacity
  EXPECT_EQ(msg_format_text(host_messages(), u"%q", 0, buffer, 3, &n), minihost::MH_BAD_FORMAT);
  // A format length stops the format early.
  EXPECT_EQ(msg_format_text(host_messages(), u"ab%lli", 2, buffer, 3, &n), 0u);
  EXPECT_EQ(n, 2);
}

// Returns the index of the message just recorded, so each case can refer back to it.
template <typename... A>
size_t issue(minihost::MiniHost& host, uint32_t code, A... args) {
  msg_issue_code(host_messages(), SEV_ERROR, code, args...);
  return host.messages().size() - 1;
}

TEST(Catalogue, DecodesEachFormAtItsTypes) {
  minihost::MiniHost host;
  struct Case {
    size_t m;
    std::vector<Arg> args;
  };
  const char16_t* name = u"MT64";
  const Case cases[] = {
      {issue(host, 0x8C7FE8C8u, int64_t{3}, u"abc", int64_t{4}, u"NAME", int64_t{-9007199254740992},
              int64_t{9007199254740992}),
       {int_arg(3), wide_arg(u"abc"), int_arg(4), wide_arg(u"NAME"), int_arg(-9007199254740992),
        int_arg(9007199254740992)}},
      {issue(host, 0x8C7FE818u, 3.5, uint64_t{4294967295u}, name, uint64_t{7}, uint64_t{7}),
       {double_arg(3.5), int_arg(4294967295), wide_arg(u"MT64"), int_arg(7), int_arg(7)}},
      {issue(host, 0x8C7FE852u, "MT64", int64_t{2504}), {text_arg("MT64"), int_arg(2504)}},
      {issue(host, 0x8C7FE937u, int64_t{6}, "CAUCHYxx", 1.0, int64_t{0}),
       {int_arg(6), text_arg("CAUCHY"), double_arg(1.0), int_arg(0)}},
      {issue(host, 0x8C7FE998u), {}},
      {issue(host, 0x8C7FE9A6u, "NORMAL", 5.0, -1.0, int64_t{3}, 0.0, "NORMAL", "mu", "sigma", "sigma >= 0"),
       {text_arg("NORMAL"), double_arg(5.0), double_arg(-1.0), int_arg(3), double_arg(0.0), text_arg("NORMAL"),
        text_arg("mu"), text_arg("sigma"), text_arg("sigma >= 0")}},
      {issue(host, 0x8C7FE9A6u, "BETA", 5.0, -1.0, "BETA", "alpha", "beta", "alpha > 0"),
       {text_arg("BETA"), double_arg(5.0), double_arg(-1.0), text_arg("BETA"), text_arg("alpha"),
        text_arg("beta"), text_arg("alpha > 0")}},
  };
  for (const Case& c : cases) {
    const minihost::Message& m = host.messages()[c.m];
    EXPECT_TRUE(m.known);
    EXPECT_EQ(m.args, c.args) << m.text;
  }
  EXPECT_EQ(host.messages()[cases[3].m].text, "RAND('CAUCHY', 1) needs 0 parameters; one was given.");
  // An issued error also goes into the log as an Error line, and the last such line is the text of
  // the last message issued.
  EXPECT_EQ(host.log().back().kind, minihost::LineKind::Error);
  EXPECT_EQ(host.log().back().text, host.messages()[cases[6].m].text);
}

TEST(Catalogue, UnknownCodeIsShownAsSuch) {
  minihost::MiniHost host;
  const minihost::Message& m = host.messages()[issue(host, 0x12345678u)];
  EXPECT_FALSE(m.known);
  EXPECT_EQ(m.text, "Message 0x12345678 is not in the catalogue.");
  EXPECT_TRUE(m.args.empty());
}

TEST(Catalogue, EveryTextRendersFromItsOwnArguments) {
  // Each text's conversions must be ones the engine knows.
  for (uint32_t code = 0x8C7FE800u; code <= 0x8C7FE9FFu; ++code) {
    const std::u16string text = minihost::MiniHost::catalogueFormat(code);
    if (text.empty()) continue;
    std::vector<Arg> args;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != u'%') continue;
      size_t j = i + 1;
      if (text[j] == u'%') {
        i = j;
        continue;
      }
      bool narrow = false, star = false;
      for (; j < text.size(); ++j) {
        const char16_t c = text[j];
        if (c == u'*') star = true;
        if (c == u'h') narrow = true;
        if (std::u16string_view(u"dixXugGeEfsSc").find(c) != std::u16string_view::npos) break;
      }
      if (star) args.push_back(int_arg(1));
      const char16_t conv = text[j];
      if (conv == u's' || conv == u'S') {
        args.push_back(narrow ? text_arg("t") : wide_arg(u"t"));
      } else if (conv == u'g' || conv == u'e' || conv == u'f') {
        args.push_back(double_arg(1.0));
      } else {
        args.push_back(int_arg(1));
      }
      i = j;
    }
    EXPECT_TRUE(minihost::format_args(text, args).ok) << std::hex << code;
  }
}

}  // namespace
