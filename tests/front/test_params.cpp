// Parameter reading, the integer test and report_domain_violation, driven
// directly on a call record with its own call-site cache and limits.
#include <gtest/gtest.h>

#include <cmath>

#include "front_test.h"
#include "rand/handlers.h"
#include "rand/keyword_table.h"
#include "rand/params.h"

namespace {

// A table of its own: the reports take their texts from whichever table
// the handler passes.
const KeywordEntry kTable[] = {
    {0, 0, "", nullptr, 1, 1, {"", "", ""}, ANY_REAL},
    {4, 7, "WEIBULL", nullptr, 2, 3, {"shape", "sigma", ""}, DELIVERED_NON_NEGATIVE},
    {4, 6, "PARETO", nullptr, 2, 3, {"xi", "sigma", ""}, DELIVERED_NON_NEGATIVE},
};
// These are indices into kTable, not into the shared keyword table; entry 0 is an empty
// placeholder.
constexpr int32_t K_WEIBULL = 1;
constexpr int32_t K_PARETO = 2;

// The fixture calls the report functions on a hand-built call record whose cache and limits belong
// to the fixture, so tests can read and set budgets and remembered values directly.
class Reports : public FrontTest {
 protected:
  // Both budgets start at the default. The tests below show that one report spends one unit, e.g.
  // 5 to 4.
  MessageLimits limits{LIMIT_DEFAULT, LIMIT_DEFAULT, 0, {}};
  CallSiteCache cache{};
  std::vector<uint8_t> record;
  std::vector<double> values;
  double result = 0.0;

  // Builds one argument per value plus the keyword slot: values {a, b} give argCount 3, with
  // arguments 2 and 3 pointing into values. Both values and record are reassigned on every call,
  // so a FunctionCall pointer from an earlier make must not be used after the next one.
  FunctionCall* make(std::vector<double> params, uint8_t context = 0) {
    values = std::move(params);
    const int32_t argCount = static_cast<int32_t>(values.size() + 1);
    record.assign(function_call_size(argCount), 0);
    auto* fc = reinterpret_cast<FunctionCall*>(record.data());
    fc->tool = host.tool();
    fc->callSiteCache = &cache;
    fc->context = context;
    fc->argCount = argCount;
    for (int32_t n = 2; n <= argCount; ++n) call_argument(fc, n)->value = &values[static_cast<size_t>(n - 2)];
    // Every record shares the one cache, which is what lets a later report be recognised as a
    // repeat.
    cache.limits = &limits;
    return fc;
  }

  // Feeds the values and the bound to the record before reporting, always with the same range
  // text. The bound defaults to 0.0 and appears as D(0.0) in messages that carry it.
  int32_t report(FunctionCall* fc, int32_t kind, int32_t k, int32_t argno, uint32_t code, double bound = 0.0) {
    report_values(fc, values.data(), static_cast<int32_t>(values.size()));
    report_bound(fc, bound);
    return report_domain_violation(kind, fc, &result, kTable, k, argno, code, "0.02 <= shape <= 1e13");
  }
};

// A missing value gives RC_MISSING_ARGUMENT and a null value pointer gives RC_INVALID_ARGUMENT.
// Both set the result missing and flag bit 0 on that argument, and none of the reads logs a
// message.
TEST_F(Reports, ReadingNullMissingAndPresentValues) {
  FunctionCall* fc = make({2.5, MISSING_VALUE, 3.0});
  call_argument(fc, 4)->value = nullptr;
  double x = 0.0;
  EXPECT_EQ(param_read(fc, 2, &result, &x), RC_OK);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(param_read(fc, 3, &result, &x), RC_MISSING_ARGUMENT);
  EXPECT_TRUE(is_missing(result));
  EXPECT_EQ(call_argument(fc, 3)->argFlags, 1);
  result = 0.0;
  EXPECT_EQ(param_read(fc, 4, &result, &x), RC_INVALID_ARGUMENT);
  EXPECT_TRUE(is_missing(result));
  EXPECT_EQ(call_argument(fc, 4)->argFlags, 1);
  // An argument the call does not have reads as absent, and is not touched.
  EXPECT_EQ(param_read(fc, 9, &result, &x), RC_INVALID_ARGUMENT);
  EXPECT_TRUE(host.messages().empty());
}

// Nearly whole values count as whole: 5.0000000000001 and 4.9999999999999 both give 5. Yet 1e-14
// is not taken as 0, so the tolerance is not a fixed absolute distance. t receives the expected
// value even when the answer is false, e.g. 2.0 for 2.0000001. 2^64 is still accepted.
TEST(IntegerTest, Table) {
  struct Case {
    double x;
    bool whole;
    double t;
  };
  const Case cases[] = {
      {5.0, true, 5.0},        {5.0000000000001, true, 5.0}, {4.9999999999999, true, 5.0},
      {5.5, false, 5.0},       {0.0, true, 0.0},             {-3.0, true, -3.0},
      {1e-14, false, 0.0},     {1e19, true, 1e19},           {2.0000001, false, 2.0},
      {18446744073709551616.0, true, 18446744073709551616.0},
  };
  for (const Case& c : cases) {
    // Preset to -1 so that every case must write t.
    double t = -1.0;
    EXPECT_EQ(param_integer(c.x, &t), c.whole) << c.x;
    EXPECT_EQ(t, c.t) << c.x;
  }
  double t;
  // NaN, infinity and the missing value are never whole; t is not checked for them.
  EXPECT_FALSE(param_integer(std::nan(""), &t));
  EXPECT_FALSE(param_integer(INFINITY, &t));
  EXPECT_FALSE(param_integer(MISSING_VALUE, &t));
}

TEST_F(Reports, ErrorWithOneParameterThenRepeatIsQuiet) {
  FunctionCall* fc = make({-1.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_TRUE(is_missing(result));
  EXPECT_EQ(call_argument(fc, 2)->argFlags, 1);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].code, 0x8C7FE99Du);
  // The arguments are keyword, parameter value, bound, keyword again, the name of the parameter at
  // argno (argument 2 is shape), and the range text.
  EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{T("WEIBULL"), D(-1.0), D(0.0), T("WEIBULL"), T("shape"),
                                                           T("0.02 <= shape <= 1e13")}));
  EXPECT_EQ(limits.errorsLeft, 4);

  // The same values at the same site: quiet, nothing spent.
  fc = make({-1.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_QUIET));
  EXPECT_EQ(call_argument(fc, 2)->argFlags, 0);
  EXPECT_EQ(limits.errorsLeft, 4);
  EXPECT_EQ(logged().size(), 1u);
  // A new value reports again.
  fc = make({-2.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_EQ(logged().size(), 2u);
}

// With argno 3, only argument 3 (-1.0) is compared with the remembered values. Changing argument 2
// from 1.0 to 2.0 therefore still counts as a repeat.
TEST_F(Reports, WithArgnoOnlyThatArgumentIsCompared) {
  FunctionCall* fc = make({1.0, -1.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 3, 0x8C7FE9A6), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{T("WEIBULL"), D(1.0), D(-1.0), I(3), D(0.0), T("WEIBULL"),
                                                           T("shape"), T("sigma"), T("0.02 <= shape <= 1e13")}));
  fc = make({2.0, -1.0});  // only argument 2 changed
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 3, 0x8C7FE9A6), static_cast<int32_t>(RC_INVALID_QUIET));
  // argno 0 compares all parameters, and a different keyword index differs too.
  fc = make({2.0, -1.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 0, 0x8C7FE9A8), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  // This all-parameter message carries 7 arguments.
  EXPECT_EQ(logged().back().args.size(), 7u);
  fc = make({2.0, -1.0});
  // The keyword index is part of what is remembered, so PARETO reports the very values WEIBULL
  // just reported.
  EXPECT_EQ(report(fc, REPORT_ERROR, K_PARETO, 0, 0x8C7FE9A8), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_EQ(logged().size(), 3u);
}

// A warning spends the warning budget, leaves the error budget alone and still answers
// RC_INVALID_ARGUMENT.
TEST_F(Reports, WarningsAndTheQuestionMark) {
  FunctionCall* fc = make({0.01});
  EXPECT_EQ(report(fc, REPORT_WARNING, K_PARETO, 2, 0x8C7FE9B0), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_EQ(host.log().back().kind, minihost::LineKind::Warning);
  EXPECT_EQ(logged()[0].args,
            (std::vector<minihost::Arg>{T("PARETO"), D(0.01), T("PARETO"), T("xi"), T("0.02 <= shape <= 1e13")}));
  EXPECT_EQ(limits.warningsLeft, 4);
  EXPECT_EQ(limits.errorsLeft, 5);

  // With lenient set, a warning is skipped entirely: REPORT_SKIPPED, result left at 7.0 and no
  // budget spent.
  cache.lenient = 1;
  fc = make({0.02});
  result = 7.0;
  EXPECT_EQ(report(fc, REPORT_WARNING, K_PARETO, 2, 0x8C7FE9B0), REPORT_SKIPPED);
  EXPECT_EQ(result, 7.0);
  EXPECT_EQ(limits.warningsLeft, 4);
  // "?" does not touch errors.
  EXPECT_EQ(report(fc, REPORT_ERROR, K_PARETO, 2, 0x8C7FE99C), static_cast<int32_t>(RC_INVALID_ARGUMENT));
}

// Once the error budget is gone, each report still spends a unit (1, 0, -1, -2, -3) but logs
// nothing. Without a context the status stays invalid, while 0x58 and 0x88 make it quiet.
TEST_F(Reports, BudgetNoteThenSilenceAndContexts) {
  limits.errorsLeft = 1;
  FunctionCall* fc = make({-1.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  // This report takes the single remaining unit, so the budget note is logged before its message.
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE998, 0x8C7FE99D}));
  fc = make({-2.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  fc = make({-3.0}, 0x58);
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_QUIET));
  fc = make({-4.0}, 0x88);
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_QUIET));
  EXPECT_EQ(logged().size(), 2u);
  EXPECT_EQ(limits.errorsLeft, -3);

  // Within the budget 0x58 still reports as invalid, 0x88 quietly.
  limits.errorsLeft = 5;
  fc = make({-5.0}, 0x58);
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  fc = make({-6.0}, 0x88);
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_QUIET));
  EXPECT_EQ(logged().size(), 4u);
}

// With no warnings left, not even the budget note is logged, yet the status is still invalid.
TEST_F(Reports, ZeroWarningLimitGivesNeitherNoteNorWarning) {
  limits.warningsLeft = 0;
  FunctionCall* fc = make({0.01});
  EXPECT_EQ(report(fc, REPORT_WARNING, K_PARETO, 2, 0x8C7FE9B0), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_TRUE(logged().empty());
}

TEST_F(Reports, FourArgumentsSpendButIssueNothingAndStayInsideTheRecords) {
  // Arguments 5 and beyond are neither stored nor compared nor flagged
  // outside the call.
  FunctionCall* fc = make({1.0, 2.0, 3.0, 4.0});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 0, 0x8C7FE9A8), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_EQ(limits.errorsLeft, 4);
  EXPECT_TRUE(logged().empty());
  // lastReported is indexed by argument number; argument 4 held 3.0.
  EXPECT_EQ(cache.lastReported[3], 3.0);
  // An argno past what is stored (5) or past the call (9) is answered quietly, and argument 5 gets
  // no flag.
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 5, 0x8C7FE9A8), static_cast<int32_t>(RC_INVALID_QUIET));
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 9, 0x8C7FE9A8), static_cast<int32_t>(RC_INVALID_QUIET));
  EXPECT_EQ(call_argument(fc, 5)->argFlags, 0);
}

// NaN never equals the remembered NaN, so the same NaN is reported every time.
TEST_F(Reports, NaNValuesAlwaysReportAgain) {
  FunctionCall* fc = make({std::nan("")});
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_EQ(report(fc, REPORT_ERROR, K_WEIBULL, 2, 0x8C7FE99D), static_cast<int32_t>(RC_INVALID_ARGUMENT));
  EXPECT_EQ(logged().size(), 2u);
}

// Merging keeps the stronger result: invalid over quiet, quiet over skipped, and skipped only when
// both inputs are skipped.
TEST(ReportMerge, Rule) {
  const int32_t quiet = static_cast<int32_t>(RC_INVALID_QUIET);
  const int32_t invalid = static_cast<int32_t>(RC_INVALID_ARGUMENT);
  EXPECT_EQ(report_merge(REPORT_SKIPPED, REPORT_SKIPPED), REPORT_SKIPPED);
  EXPECT_EQ(report_merge(REPORT_SKIPPED, invalid), invalid);
  EXPECT_EQ(report_merge(quiet, invalid), invalid);
  EXPECT_EQ(report_merge(quiet, REPORT_SKIPPED), quiet);
  EXPECT_EQ(report_merge(invalid, quiet), invalid);
}

// spend_error logs only the budget note, when it takes the last unit. From 2 it returns true with
// no log, then true with the note, then false while still decrementing to -1.
TEST_F(Reports, SpendErrorForSelfIssuedMessages) {
  FunctionCall* fc = make({1.5});
  limits.errorsLeft = 2;
  EXPECT_TRUE(spend_error(fc));
  EXPECT_TRUE(loggedCodes().empty());
  EXPECT_TRUE(spend_error(fc));
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE998}));
  EXPECT_FALSE(spend_error(fc));
  EXPECT_EQ(limits.errorsLeft, -1);
}

}  // namespace
