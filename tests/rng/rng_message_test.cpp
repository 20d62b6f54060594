// The engine-layer message filter: severity remapping, threshold, the two
// count-down budgets and the report of a failing issue.
#include "rng/rng_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minihost/minihost.h"

namespace {

using minihost::Message;

constexpr uint32_t kCode = 0x8C7FE852;  // any code of the layer will do
// A remapped severity applies only to messages posted below 2. The threshold word picks which
// severities pass, and the two limits are count-down budgets for notes and for warnings and
// errors.
const std::string kSeverity = "OSENV.ZOV_RNG_SEVERITY";
const std::string kThreshold = "OSENV.ZOV_RNG_MESSAGES";
const std::string kNoteLimit = "OSENV.ZOV_RNG_NOTE_LIMIT";
const std::string kErrorLimit = "OSENV.ZOV_RNG_ERROR_LIMIT";

// Severities at which code was issued.
std::vector<int32_t> issued(const minihost::MiniHost& host, uint32_t code = kCode) {
  std::vector<int32_t> out;
  for (const Message& m : host.messages())
    if (m.via == Message::Via::Issue && m.code == code) out.push_back(m.severity);
  return out;
}

struct Case {
  const char* name;
  const char* severitySetting;   // null: absent
  const char* thresholdSetting;  // null: absent
  int32_t posted;
  std::vector<int32_t> issuedAt;  // empty: dropped
  bool noteBudget;                // the note budget was counted down
  bool errorBudget;               // the error budget was counted down
};

// By default only severity 4 passes. Threshold words are matched without regard to case. An issued
// note counts down the note budget, and an issued warning or error counts down the error budget.
// After one such message, that budget's setting reads 100.
const Case kCases[] = {
    {"defaults: error issued", nullptr, nullptr, 4, {4}, false, true},
    {"defaults: warning dropped", nullptr, nullptr, 3, {}, false, false},
    {"defaults: note dropped", nullptr, nullptr, 2, {}, false, false},
    {"defaults: info dropped", nullptr, nullptr, 1, {}, false, false},
    {"ALL: info issued as note", nullptr, "ALL", 1, {2}, true, false},
    {"ALL: severity 0 issued as note", nullptr, "all", 0, {2}, true, false},
    {"INFO: warning keeps its severity", nullptr, "INFO", 3, {3}, false, true},
    {"NOTES: note issued", nullptr, "NOTES", 2, {2}, true, false},
    {"WARN: note dropped", nullptr, "WARN", 2, {}, false, false},
    {"NONE: error dropped", nullptr, "NONE", 4, {}, false, false},
    {"NO: error dropped", nullptr, "no", 4, {}, false, false},
    {"SEVERITY=ERROR raises info", "ERROR", nullptr, 1, {4}, false, true},
    {"SEVERITY=WARNING raises info below threshold", "WARNING", nullptr, 1, {}, false, false},
    {"SEVERITY applies only below 2", "INFO", "ALL", 2, {2}, true, false},
    {"SEVERITY=ALL lowers info", "ALL", "INFO", 1, {}, false, false},
    {"unknown threshold word: default 4", nullptr, "LOUD", 4, {4}, false, true},
};

// A fresh host for each case means that no setting or budget carries over from the case before.
TEST(RngMessage, FilterTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    minihost::MiniHost host;
    if (c.severitySetting) host.setText(kSeverity, c.severitySetting);
    if (c.thresholdSetting) host.setText(kThreshold, c.thresholdSetting);
    // The call returns 0 whether the message was issued or dropped.
    EXPECT_EQ(rng_message(c.posted, kCode, "XOR64", int64_t{8}), 0u);
    EXPECT_EQ(issued(host), c.issuedAt);
    EXPECT_EQ(host.hasSetting(kNoteLimit), c.noteBudget);
    EXPECT_EQ(host.hasSetting(kErrorLimit), c.errorBudget);
    if (c.noteBudget) {
      EXPECT_EQ(host.longSetting(kNoteLimit), 100);
    }
    if (c.errorBudget) {
      EXPECT_EQ(host.longSetting(kErrorLimit), 100);
    }
  }
}

// The engine name arrives as a text argument and the number as an integer argument, in the order
// given.
TEST(RngMessage, ArgumentsPassedOn) {
  minihost::MiniHost host;
  host.setText(kThreshold, "ALL");
  rng_message(1, kCode, "XOR1024", int64_t{136});
  ASSERT_EQ(issued(host).size(), 1u);
  const Message& m = host.messages().back();
  ASSERT_EQ(m.args.size(), 2u);
  EXPECT_EQ(m.args[0], minihost::text_arg("XOR1024"));
  EXPECT_EQ(m.args[1], minihost::int_arg(136));
}

// Each budget answers 100, 99, ..., 0 and then -1: 101 messages pass.
TEST(RngMessage, BudgetsLetOneHundredAndOneThrough) {
  minihost::MiniHost host;
  for (int i = 0; i < 105; ++i) rng_message(4, kCode, "X", int64_t{0});
  EXPECT_EQ(issued(host).size(), 101u);
  EXPECT_EQ(host.longSetting(kErrorLimit), -1);
}

// A budget set to 0 blocks only its own class. First the error and the warning are dropped while
// the note passes. Then, with the budgets swapped, the note is dropped and the error passes.
TEST(RngMessage, SpentErrorBudgetLeavesNotes) {
  minihost::MiniHost host;
  host.setText(kThreshold, "NOTE");
  host.setLong(kErrorLimit, 0);
  rng_message(4, kCode, "X", int64_t{0});
  rng_message(3, kCode, "X", int64_t{0});
  rng_message(2, kCode, "X", int64_t{0});
  EXPECT_EQ(issued(host), std::vector<int32_t>{2});

  host.setLong(kNoteLimit, 0);
  host.setLong(kErrorLimit, 50);
  rng_message(2, kCode, "X", int64_t{0});
  rng_message(4, kCode, "X", int64_t{0});
  EXPECT_EQ(issued(host), (std::vector<int32_t>{2, 4}));
}

// Without a message service the call returns 0 before reading any setting.
TEST(RngMessage, NoMessageServiceReadsNoSetting) {
  minihost::MiniHost host;
  host.setMessageService(false);
  const size_t before = host.settingAccesses().size();
  EXPECT_EQ(rng_message(4, kCode, "X", int64_t{0}), 0u);
  EXPECT_EQ(host.settingAccesses().size(), before);
}

// The failure code from issuing is returned to the caller. It is also issued itself as a message
// at severity 4.
TEST(RngMessage, FailingIssueIsReportedAndReturned) {
  minihost::MiniHost host;
  host.failService(minihost::ServiceOp::IssueMessage, minihost::MH_INJECTED);
  EXPECT_EQ(rng_message(4, kCode, "X", int64_t{0}), minihost::MH_INJECTED);
  EXPECT_EQ(issued(host, minihost::MH_INJECTED), std::vector<int32_t>{4});
}

}  // namespace
