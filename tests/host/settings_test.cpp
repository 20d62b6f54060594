// Name-value settings access over the stand-in host's settings store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/settings.h"
#include "minihost/minihost.h"

using minihost::LineKind;

namespace {

// The module's message codes these tests expect to see issued, and the host's injected-failure
// status.
constexpr uint32_t NOT_AN_INTEGER = 0x8C7FE8C8;
constexpr uint32_t UNKNOWN_WORD = 0x8C7FE8C9;
constexpr uint32_t LIMIT_REACHED = 0x8C7FE8CA;
constexpr uint32_t HOST_FAILURE = minihost::MH_INJECTED;

// Collects, in order, the codes of messages sent through the issue path, leaving out printed
// lines.
std::vector<uint32_t> issued(const minihost::MiniHost& host) {
  std::vector<uint32_t> codes;
  for (const auto& m : host.messages()) {
    if (m.via == minihost::Message::Via::Issue) codes.push_back(m.code);
  }
  return codes;
}

// The texts of every log line, in order.
std::vector<std::string> lines(const minihost::MiniHost& host) {
  std::vector<std::string> out;
  for (const auto& l : host.log()) out.push_back(l.text);
  return out;
}

TEST(ParseSettingInteger, Cases) {
  struct Case {
    const char16_t* text;
    int64_t expected;
  };
  // -9007199254740992 (-2^53) is the invalid mark. Blanks around the number, a sign and an
  // all-zero fraction are accepted. A nonzero fraction, an exponent, inner blanks, doubled signs
  // and empty text are refused. Oversized positive text saturates to 2^53, while oversized
  // negative text, and -2^53 itself, come back as the mark.
  const int64_t invalid = -9007199254740992;
  const Case cases[] = {
      {u" 42 ", 42},
      {u"42.000", 42},
      {u"42.", 42},
      {u"42.5", invalid},
      {u"1e3", invalid},
      {u"99999999999999999999", 9007199254740992},
      {u"-99999999999999999999", invalid},
      {u"9007199254740992", 9007199254740992},
      {u"-9007199254740992", invalid},  // reads as the invalid mark itself
      {u"-9007199254740991", -9007199254740991},
      {u"+17", 17},
      {u"-17", -17},
      {u"- 17", invalid},
      {u"+-1", invalid},
      {u"", invalid},
      {u"   ", invalid},
      {u"12 3", invalid},
      {u"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_setting_integer(c.text), c.expected) << minihost::describe(minihost::wide_arg(c.text));
}

TEST(Qznrtget, ReadsTextsAndReportsFailures) {
  minihost::MiniHost host;
  char16_t buffer[8] = {u'#'};
  // An absent name returns 0 and leaves an empty string, with no log line.
  EXPECT_EQ(qznrtget(u"OSENV.ABSENT", 0, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(host.log().empty());

  host.setText("OSENV.T", "MT64");
  // The return value is the text's length in units, here 4.
  EXPECT_EQ(qznrtget(u"OSENV.T", 7, buffer, 8), 4);
  EXPECT_EQ(std::u16string(buffer), u"MT64");
  // A text longer than the buffer is cut with its terminator inside it, also
  // when the host reports the whole size.
  host.setText("OSENV.T", "ABCDEFGHIJKL");
  host.reportFullTextSize(true);
  char16_t small[5] = {u'#', u'#', u'#', u'#', u'#'};
  // With a capacity of 4, three units fit with the terminator at index 3, and index 4 is left
  // alone. A capacity of 0 or a null name returns 0.
  EXPECT_EQ(qznrtget(u"OSENV.T", -1, small, 4), 3);
  EXPECT_EQ(small[3], 0);
  EXPECT_EQ(small[4], u'#');
  EXPECT_EQ(qznrtget(u"OSENV.T", 0, small, 1), 1);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(qznrtget(u"OSENV.T", 0, small, 0), 0);
  EXPECT_EQ(qznrtget(nullptr, 0, small, 4), 0);

  // A failed read returns 0. It logs an error line naming the service, the setting and the
  // function, then the host's text for the status, and it issues the status once.
  host.failSettingRead("OSENV.T", HOST_FAILURE);
  EXPECT_EQ(qznrtget(u"OSENV.T", 7, buffer, 8), 0);
  EXPECT_EQ(lines(host), (std::vector<std::string>{"qzNameValueGet failed for OSENV.T in qznrtget",
                                                   "A host service failed."}));
  EXPECT_EQ(issued(host), std::vector<uint32_t>{HOST_FAILURE});
  EXPECT_EQ(host.log()[0].kind, LineKind::Error);
}

TEST(Qznrlget, IntegersAndTheirTextFallback) {
  minihost::MiniHost host;
  // An absent setting gives the default 7, and a stored integer is returned as it is.
  EXPECT_EQ(qznrlget(u"OSENV.N", 0, 7), 7);
  host.setLong("OSENV.N", 12);
  EXPECT_EQ(qznrlget(u"OSENV.N", 0, 7), 12);
  EXPECT_TRUE(host.log().empty());

  struct Case {
    const char* text;
    int64_t expected;
    std::vector<uint32_t> codes;
  };
  // Text values are parsed as parse_setting_integer does. Text that is not an integer yields the
  // default and issues NOT_AN_INTEGER, while empty text instead issues the wrong-type status of
  // the first read.
  const std::vector<Case> cases = {
      {" 42 ", 42, {}},
      {"42.000", 42, {}},
      {"42.5", 7, {NOT_AN_INTEGER}},
      {"1e3", 7, {NOT_AN_INTEGER}},
      {"99999999999999999999", 9007199254740992, {}},
      {"-99999999999999999999", 7, {NOT_AN_INTEGER}},
      {"", 7, {NV_WRONG_TYPE}},  // the failure report of the first read
  };
  for (const Case& c : cases) {
    host.clearLog();
    host.setText("OSENV.N", c.text);
    EXPECT_EQ(qznrlget(u"OSENV.N", 0, 7), c.expected) << c.text;
    EXPECT_EQ(issued(host), c.codes) << c.text;
  }
  host.clearLog();
  // The not-an-integer message carries 2, the text, the default, the name and the two bounds -2^53
  // and 2^53 as its arguments.
  host.setText("OSENV.N", "4x");
  qznrlget(u"OSENV.N", 0, 7);
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args,
            (std::vector<minihost::Arg>{minihost::int_arg(2), minihost::wide_arg(u"4x"), minihost::int_arg(7),
                                        minihost::wide_arg(u"OSENV.N"), minihost::int_arg(-9007199254740992),
                                        minihost::int_arg(9007199254740992)}));
  host.clearLog();
  // With NV_WRONG_TYPE_2 as the host's wrong-type status, the text fallback still runs, so "5"
  // reads as 5.
  host.setWrongTypeStatus(NV_WRONG_TYPE_2);
  host.setText("OSENV.N", "5");
  EXPECT_EQ(qznrlget(u"OSENV.N", 0, 7), 5);
}

TEST(Qznrdget, DoublesWithDefault) {
  minihost::MiniHost host;
  EXPECT_EQ(qznrdget(u"qzbug.RNGSEED", 0, 0.0), 0.0);
  host.setDouble("qzbug.RNGSEED", 12345.0);
  EXPECT_EQ(qznrdget(u"qzbug.RNGSEED", 0, 0.0), 12345.0);
  // qznrdget has no text fallback. A text value issues NV_WRONG_TYPE, logs the failed read and
  // returns the default 1.5.
  host.setText("qzbug.RNGSEED", "12345");
  EXPECT_EQ(qznrdget(u"qzbug.RNGSEED", 0, 1.5), 1.5);
  EXPECT_EQ(issued(host), std::vector<uint32_t>{NV_WRONG_TYPE});
  EXPECT_EQ(host.log()[0].text, "qzNameValueGet failed for qzbug.RNGSEED in qznrdget");
}

TEST(Qznrlimit, CountsDownThroughZero) {
  minihost::MiniHost host;
  std::vector<int32_t> seen;
  // An absent counter begins at the given start. Each call returns the current value and stores it
  // less one. The call returning 0 issues LIMIT_REACHED once at NOTE, after which the counter sits
  // at -1 and stays there.
  for (int i = 0; i < 6; ++i) seen.push_back(qznrlimit(u"OSENV.ZOV_RNG_NOTE_LIMIT", 0, 3));
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 1, 0, -1, -1}));
  EXPECT_EQ(issued(host), std::vector<uint32_t>{LIMIT_REACHED});
  EXPECT_EQ(host.messages()[0].severity, SEV_NOTE);
  EXPECT_EQ(host.longSetting("OSENV.ZOV_RNG_NOTE_LIMIT"), -1);

  // From the default start of 100: 100 ... 1, then 0 with the note.
  host.clearLog();
  int32_t v = 0;
  // From 100, the 101st call is the one that returns 0.
  for (int i = 0; i <= 100; ++i) v = qznrlimit(u"OSENV.ZOV_RNG_ERROR_LIMIT", 0, 100);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(issued(host), std::vector<uint32_t>{LIMIT_REACHED});
}

TEST(Qznrlimit, UnreadableCounterRestartsFrom100) {
  minihost::MiniHost host;
  host.setText("OSENV.L", "letters");
  // An unreadable text counter restarts at 100 and returns 99 after issuing NOT_AN_INTEGER. Later
  // calls count down from the stored 99.
  EXPECT_EQ(qznrlimit(u"OSENV.L", 0, 5), 99);
  EXPECT_EQ(issued(host), std::vector<uint32_t>{NOT_AN_INTEGER});
  EXPECT_EQ(host.textSetting("OSENV.L"), u"99");  // stored as text, the setting's type
  EXPECT_EQ(qznrlimit(u"OSENV.L", 0, 5), 98);
  // A counter that holds -666 reads as unreadable too.
  host.setLong("OSENV.M", -666);
  EXPECT_EQ(qznrlimit(u"OSENV.M", 0, 5), 99);
  // A stored value past the 32-bit range stays within it.
  host.setLong("OSENV.BIG", int64_t{1} << 40);
  EXPECT_EQ(qznrlimit(u"OSENV.BIG", 0, 5), INT32_MAX);
  // INT64_MIN comes out as -1 rather than as INT32_MIN.
  host.setLong("OSENV.LOW", INT64_MIN);
  EXPECT_EQ(qznrlimit(u"OSENV.LOW", 0, 5), -1);
}

TEST(Qznrlimit, StoreFailureIsReportedTwice) {
  minihost::MiniHost host;
  host.failSettingStore("OSENV.L", HOST_FAILURE);
  // When the store fails, the start value 5 is still returned and the host status is issued twice.
  // The first log line names qznrlset as the function that failed.
  EXPECT_EQ(qznrlimit(u"OSENV.L", 0, 5), 5);
  EXPECT_EQ(issued(host), (std::vector<uint32_t>{HOST_FAILURE, HOST_FAILURE}));
  EXPECT_EQ(host.log()[0].text, "qzNameValueSet failed for OSENV.L in qznrlset");
}

// Calls qznrlook with default -5 and three word-value pairs, the list closed by a typed null
// pointer.
int32_t look(const char16_t* name) {
  return qznrlook(name, 0, -5, u"ERROR", 4, u"ERRORS", 44, u"WARN", 3, static_cast<const char16_t*>(nullptr));
}

TEST(Qznrlook, WordLists) {
  minihost::MiniHost host;
  struct Case {
    const char* text;
    int32_t expected;
    bool message;
  };
  // Words match without regard to case and with trailing blanks ignored, but a leading blank or a
  // prefix ("ERR") does not match, and "Errors" matches its own entry rather than "ERROR". Empty
  // or blank text yields the default silently, and an unknown word yields it with UNKNOWN_WORD.
  const Case cases[] = {
      {"error", 4, false},   {"error   ", 4, false}, {"Errors", 44, false}, {" error", -5, true},
      {"ERR", -5, true},     {"", -5, false},        {"   ", -5, false},    {"warn", 3, false},
  };
  for (const Case& c : cases) {
    host.clearLog();
    host.setText("OSENV.ZOV_RNG_SEVERITY", c.text);
    EXPECT_EQ(look(u"OSENV.ZOV_RNG_SEVERITY"), c.expected) << c.text;
    EXPECT_EQ(issued(host), c.message ? std::vector<uint32_t>{UNKNOWN_WORD} : std::vector<uint32_t>{}) << c.text;
  }
  // After an unknown word the setting is empty, so the next call is silent.
  host.setText("OSENV.ZOV_RNG_SEVERITY", "ERR");
  host.clearLog();
  EXPECT_EQ(look(u"OSENV.ZOV_RNG_SEVERITY"), -5);
  // The message's second argument is the unrecognised text.
  EXPECT_EQ(host.messages()[0].args[1], minihost::wide_arg(u"ERR"));
  EXPECT_EQ(host.textSetting("OSENV.ZOV_RNG_SEVERITY"), u"");
  host.clearLog();
  EXPECT_EQ(look(u"OSENV.ZOV_RNG_SEVERITY"), -5);
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(look(u"OSENV.ABSENT"), -5);
}

// Without a message service the unknown word is left in place, while the unreadable counter still
// restarts and stores "99". No line and no message appears.
TEST(Settings, WithoutMessageServiceNothingIsIssued) {
  minihost::MiniHost host;
  host.setMessageService(false);
  host.setText("OSENV.W", "nonsense");
  EXPECT_EQ(look(u"OSENV.W"), -5);
  EXPECT_EQ(host.textSetting("OSENV.W"), u"nonsense");  // not reset without a message service
  host.setText("OSENV.L", "letters");
  EXPECT_EQ(qznrlimit(u"OSENV.L", 0, 5), 99);
  EXPECT_EQ(host.textSetting("OSENV.L"), u"99");
  EXPECT_TRUE(host.log().empty());
  EXPECT_TRUE(host.messages().empty());
}

// With ZOV_QZNR_DEBUG at 1, each call writes Info trace lines. qznrdget right-aligns its double in
// 20 characters, and an absent integer traces its default. qznrlimit traces its store as qznrlset
// before its own result. qznrlook reads through qznrtget and then traces each comparison with the
// word's value, and finally its choice.
TEST(Settings, DebugTraces) {
  minihost::MiniHost host;
  host.setLong("OSENV.ZOV_QZNR_DEBUG", 1);
  host.setText("OSENV.T", "mt64");
  host.setDouble("OSENV.D", 0.5);
  char16_t buffer[16];
  qznrtget(u"OSENV.T", 0, buffer, 16);
  qznrdget(u"OSENV.D", 0, 0.0);
  qznrlget(u"OSENV.N", 0, 3);
  qznrlimit(u"OSENV.C", 0, 2);
  qznrlook(u"OSENV.T", 0, 9, u"XOR64", 1, u"MT64", 2, static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(lines(host), (std::vector<std::string>{
                             "qznrtget(OSENV.T)='mt64'",
                             "qznrdget(OSENV.D)=                 0.5",
                             "qznrlget(OSENV.N)=3",
                             "qznrlset(OSENV.C)=2",
                             "qznrlimit(OSENV.C)=2",
                             "qznrtget(OSENV.T)='mt64'",
                             "qznrlook(OSENV.T) 'MT64' != 'XOR64' 1",
                             "qznrlook(OSENV.T) 'MT64' == 'MT64' 2",
                             "qznrlook(OSENV.T)=2 'MT64'",
                         }));
  for (const auto& l : host.log()) EXPECT_EQ(l.kind, LineKind::Info) << l.text;

  // A counter kept as text: the wrong-type status, the text store and the
  // unreadable-counter line when it cannot be read.
  host.clearLog();
  host.setText("OSENV.C2", "x");
  qznrlimit(u"OSENV.C2", 0, 2);
  const std::vector<std::string> got = lines(host);
  EXPECT_NE(std::find(got.begin(), got.end(),
                      "qzNameValueGet failed for OSENV.C2 in qznrlimit. The existing value may not be a QZChar "
                      "string or ZOVLONG."),
            got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "qznrlset(OSENV.C2)='99'"), got.end());
}

}  // namespace
