// The invocation option reader.
#include <gtest/gtest.h>

#include <string>

#include "host/options.h"
#include "minihost/minihost.h"

namespace {

TEST(StartupOption, Cases) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  // Names match without regard to case and only as whole words. A trailing "*" allows a prefix
  // ("RNG*", "R*"). A bare name gives 1, and a value that is not a number gives 0. The last
  // occurrence wins, and after repeated "=" the final number counts ("5=6" gives 6). Leading
  // blanks and tabs are skipped.
  const Case cases[] = {
      {"RNGSEED=12345 OTHER", 12345},
      {"rngseed=12345", 12345},
      {"RNGSEED", 1},
      {"OTHER RNGSEED", 1},
      {"RNGSEEDX=5", 0},
      {"RNGSEED_X=5", 0},
      {"RNG*=7", 7},
      {"R*", 1},
      {"RNGSEED=0", 0},
      {"RNGSEED=5 RNGSEED=9", 9},
      {"RNGSEED=5 RNGSEED", 1},
      {"RNGSEED=5=6", 6},
      {"RNGSEED=x", 0},
      {"RNG", 0},
      {"", 0},
      {"   \t RNGSEED=3   ", 3},
      {"NORNGSEED=3", 0},
  };
  // Each case uses a fresh host, so the match-signal count starts at zero. A signal is expected
  // exactly when the result is nonzero.
  for (const Case& c : cases) {
    minihost::MiniHost host;
    host.setOptionText(c.text);
    EXPECT_EQ(startup_option_value("-rngseed"), c.expected) << c.text;
    EXPECT_EQ(host.optionMatchSignals(), c.expected ? 1u : 0u) << c.text;
    EXPECT_TRUE(host.trapCalls().empty());
    EXPECT_EQ(host.serviceUsedMissing(), 0u);
  }
}

// The leading "-" of the requested name, and any blanks after it, are ignored.
TEST(StartupOption, NameForms) {
  minihost::MiniHost host;
  host.setOptionText("RNGSEED=4");
  EXPECT_EQ(startup_option_value("rngseed"), 4u);
  EXPECT_EQ(startup_option_value("-  rngseed"), 4u);
}

TEST(StartupOption, HostFailuresAndLongTexts) {
  minihost::MiniHost host;
  host.setOptionText("RNGSEED=4");
  host.failOptionText(0x803FC0AAu);
  const uint64_t before = host.hostCalls();
  // When the host fails to supply the text, the reader returns 0 after that single host call.
  EXPECT_EQ(startup_option_value("-rngseed"), 0u);
  EXPECT_EQ(host.hostCalls(), before + 1);  // no call after the text
  host.failOptionText(0);

  // A text of exactly the buffer's 1024 characters, and a host that claims more.
  std::string text(1024 - 9, ' ');
  // 1015 blanks plus "RNGSEED=8" fill the 1024-character buffer exactly, so " RNGSEED=9" past it
  // is never read and 8 stands.
  text += "RNGSEED=8";
  host.setOptionText(text + " RNGSEED=9");
  EXPECT_EQ(startup_option_value("-rngseed"), 8u);
  // A claimed length of 5000 is held to the buffer and still gives 8, while a claimed length of 0
  // reads as empty text and gives 0.
  host.setReportedOptionLength(5000);
  EXPECT_EQ(startup_option_value("-rngseed"), 8u);
  host.setReportedOptionLength(0);
  EXPECT_EQ(startup_option_value("-rngseed"), 0u);
  host.setReportedOptionLength(-1);

  // A host that answers with a text of its own.
  host.setOptionTextOwnBuffer(true);
  host.setOptionText("X RNGSEED=77");
  EXPECT_EQ(startup_option_value("-rngseed"), 77u);
}

}  // namespace
