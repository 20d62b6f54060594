// Log-line and message emitters over the stand-in host.
#include <gtest/gtest.h>

#include <string>

#include "host/emit.h"
#include "host/host_abi.h"
#include "host/host_access.h"
#include "minihost/minihost.h"

using minihost::LineKind;
using minihost::ServiceOp;

namespace {

// Each emitter writes one log line whose kind follows the function called, whether it is given a
// null handle or host_messages(). The error line's text is the host's rendering of the code with
// its integer and keyword arguments. It is marked as coming from the module and tagged with the
// current tool, and no trap or use of an absent service occurs.
TEST(Emitters, CodeLinesHaveTheirTypes) {
  minihost::MiniHost host;
  log_error_code(nullptr, 0x8C7FE990u, int64_t{3}, "FOO");
  log_warning_code(nullptr, 0x8C7FE999u);
  log_note_code(host_messages(), 0x8C7FE998u);
  ASSERT_EQ(host.log().size(), 3u);
  EXPECT_EQ(host.log()[0].kind, LineKind::Error);
  EXPECT_EQ(host.log()[0].text, "RAND('FOO'): the keyword is not recognised.");
  EXPECT_TRUE(host.log()[0].fromModule);
  EXPECT_EQ(host.log()[0].tool, host.tool());
  EXPECT_EQ(host.log()[1].kind, LineKind::Warning);
  EXPECT_EQ(host.log()[2].kind, LineKind::Note);
  EXPECT_TRUE(host.trapCalls().empty());
  EXPECT_EQ(host.serviceUsedMissing(), 0u);
}

// A zero code, or a null format with a zero code, is dropped before any host call, so the host's
// call counter is unchanged and nothing is logged.
TEST(Emitters, NullCodeOrFormatMakesNoHostCall) {
  minihost::MiniHost host;
  const uint64_t before = host.hostCalls();
  log_note_code(nullptr, 0);
  log_error_code(nullptr, 0);
  log_warning_code(nullptr, 0);
  log_error_text(nullptr, 0, nullptr);
  EXPECT_EQ(host.hostCalls(), before);
  EXPECT_TRUE(host.log().empty());
}

// With the message service switched off, both the code emitter and the text emitter return without
// writing a line.
TEST(Emitters, NoMessageServiceWritesNothing) {
  minihost::MiniHost host;
  host.setMessageService(false);
  log_error_code(nullptr, 0x8C7FE998u);
  log_error_text(nullptr, 0, u"text");
  EXPECT_TRUE(host.log().empty());
}

// "%hs" takes a narrow string and "%lli" a 64-bit integer. The code argument 12345 does not show
// in the text, which is only the formatted module string.
TEST(Emitters, ErrorTextFormatsModuleText) {
  minihost::MiniHost host;
  log_error_text(nullptr, 12345, u"%hs=%lli", "x", int64_t{-3});
  ASSERT_EQ(host.log().size(), 1u);
  EXPECT_EQ(host.log()[0].kind, LineKind::Error);
  EXPECT_EQ(host.log()[0].text, "x=-3");
}

// 1500 units exceed the 1000-unit line limit. The host's truncation status is issued at ERROR as a
// line not from the module, and then the message follows, cut to its first 1000 units.
TEST(Emitters, LongMessageIsCutAfterItsStatusIsIssued) {
  minihost::MiniHost host;
  const std::u16string longText(1500, u'w');
  log_error_text(nullptr, 0, u"%s", longText.c_str());
  // The formatting status goes out at ERROR first, then the line of 1000 units.
  ASSERT_EQ(host.log().size(), 2u);
  EXPECT_EQ(host.messages().back().via, minihost::Message::Via::Issue);
  EXPECT_EQ(host.messages().back().code, minihost::MH_TEXT_TRUNCATED);
  EXPECT_EQ(host.messages().back().severity, SEV_ERROR);
  EXPECT_EQ(host.log()[0].kind, LineKind::Error);
  EXPECT_FALSE(host.log()[0].fromModule);
  EXPECT_EQ(host.log()[1].text, std::string(1000, 'w'));
}

// The injected formatting failure is issued at ERROR as the first line, and the warning line still
// follows. That line starts with the text of the first recorded message and is held to at most
// 2000 bytes.
TEST(Emitters, FailingFormatStillWritesTheLine) {
  minihost::MiniHost host;
  // The host claims a length far past the buffer; the line keeps to 1000 units.
  host.failService(ServiceOp::FormatMessage, 0x803FC0AAu, 1, 5000);
  log_warning_code(nullptr, 0x8C7FE998u);
  ASSERT_EQ(host.log().size(), 2u);
  EXPECT_EQ(host.messages().back().code, 0x803FC0AAu);
  EXPECT_EQ(host.messages().back().severity, SEV_ERROR);
  EXPECT_EQ(host.log()[1].kind, LineKind::Warning);
  const std::string text = host.messages()[0].text;
  EXPECT_EQ(host.log()[1].text.substr(0, text.size()), text);
  EXPECT_LE(host.log()[1].text.size(), 2000u);
}

// The conversion failure reports a length of 7, and the written line holds exactly those 7 bytes.
TEST(Emitters, FailingConversionWritesTheReportedLengthWithinTheBuffer) {
  minihost::MiniHost host;
  host.failService(ServiceOp::Convert, 0x803FC0BBu, 1, 7);
  log_note_code(nullptr, 0x8C7FE998u);
  ASSERT_EQ(host.log().size(), 2u);
  EXPECT_EQ(host.messages().back().code, 0x803FC0BBu);
  EXPECT_EQ(host.log()[1].text.size(), 7u);

  // Units that take three bytes each overflow the 2000-byte line; the host
  // reports the whole length and the line stops at the buffer.
  host.clearLog();
  const std::u16string euros(900, u'\u20ac');
  log_error_text(nullptr, 0, u"%s", euros.c_str());
  ASSERT_EQ(host.log().size(), 2u);
  // The overflow status is issued, and the line stops at exactly 2000 bytes rather than at the
  // 2700 that 900 three-byte units would need.
  EXPECT_EQ(host.messages().back().code, minihost::MH_CONVERT_OVERFLOW);
  EXPECT_EQ(host.log()[1].text.size(), 2000u);
}

// Both wrappers return 0 on success and pass the host's status through unchanged when its service
// is made to fail. The integer and wide-string arguments reach the issued message as given. In the
// print format, "%.*S" takes a length and then a wide string, so length 1 of u"N" prints "N".
TEST(Emitters, WrappersPassArgumentsThrough) {
  minihost::MiniHost host;
  EXPECT_EQ(msg_issue_code(host_messages(), SEV_NOTE, 0x8C7FE8CAu, int64_t{4}, u"NAME"), 0u);
  EXPECT_EQ(host.messages().back().severity, SEV_NOTE);
  EXPECT_EQ(host.messages().back().args, (std::vector<minihost::Arg>{minihost::int_arg(4), minihost::wide_arg(u"NAME")}));
  EXPECT_EQ(host.log().back().kind, LineKind::Note);
  EXPECT_EQ(msg_print_line(host_messages(), SEV_INFO, u"%hs(%.*S)=%lli", 0, "qznrlget", int64_t{1}, u"N",
                           int64_t{5}, 0),
            0u);
  EXPECT_EQ(host.log().back().text, "qznrlget(N)=5");
  EXPECT_EQ(host.log().back().kind, LineKind::Info);
  host.failService(ServiceOp::IssueMessage, 0x803FC0CCu);
  EXPECT_EQ(msg_issue_code(host_messages(), SEV_ERROR, 0x8C7FE998u), 0x803FC0CCu);
  host.failService(ServiceOp::PrintLine, 0x803FC0DDu);
  EXPECT_EQ(msg_print_line(host_messages(), SEV_ERROR, u"x", 0), 0x803FC0DDu);
}

}  // namespace
