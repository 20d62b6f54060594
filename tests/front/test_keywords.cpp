// Keyword parsing and matching, argument-count errors, unrecognised keywords
// and the error budget, contexts, and cached sites.
#include <cstring>

#include "front_test.h"
#include "rand/handlers.h"
#include "rand/keyword_table.h"

namespace {

struct KeywordCase {
  std::string text;
  int32_t index;  // 0: not recognised
  uint8_t lenient;
};

// Index of the entry a keyword selects, read back from the site's cache,
// called with the smallest argument count of that entry.
class KeywordMatch : public FrontTest, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(KeywordMatch, SelectsEntry) {
  const KeywordCase& c = GetParam();
  RandSite s = site(c.text);
  const int32_t args = c.index > 0 ? keyword_table[c.index].minArgs : 1;
  // Argument 1 is the keyword itself, so args - 1 values of 1.0 fill the remaining positions.
  std::vector<std::optional<double>> params(static_cast<size_t>(args - 1), 1.0);
  double result;
  const uint32_t status = s.call(params, &result);
  ASSERT_NE(s.cache, nullptr);
  EXPECT_EQ(s.cache->lenient, c.lenient) << c.text;
  if (c.index == 0) {
    EXPECT_EQ(s.cache->handler, &rand_invalid_call) << c.text;
    EXPECT_TRUE(is_missing(result));
    EXPECT_EQ(status, RC_INVALID_ARGUMENT);
    // Bit 0 of the first argument's flags marks the keyword argument as the faulty one.
    EXPECT_EQ(s.argFlags[0] & 1, 1);
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged()[0].code, 0x8C7FE990u + static_cast<uint32_t>(args - 1));
  } else {
    EXPECT_EQ(s.cache->keywordIndex, c.index) << c.text;
    EXPECT_EQ(s.cache->handler, keyword_table[c.index].handler) << c.text;
  }
}

// 120 characters beginning with NORMAL: a keyword longer than any table name still selects the
// entry whose name it starts with.
const std::string kLong120 = "NORMAL" + std::string(114, 'X');

// The rows fix the matching rules. Case and surrounding blanks are ignored. NORM, NORMALIZE and
// NORMXYZ reach NORMAL while NOR does not. One-letter F and T match only before a blank or the
// end, so FX and F X fail. A trailing question mark, with or without a blank before it, sets
// lenient without changing the match, and a lone ? sets it while matching nothing. F after 99
// blanks (100 characters) matches, but NORMAL after 100 blanks does not.
INSTANTIATE_TEST_SUITE_P(
    Table, KeywordMatch,
    ::testing::Values(
        KeywordCase{"normal", 2, 0}, KeywordCase{"NORM", 2, 0}, KeywordCase{"NORMALIZE", 2, 0},
        KeywordCase{"  Normal  ", 2, 0}, KeywordCase{"NORMXYZ", 2, 0}, KeywordCase{"NOR", 0, 0},
        KeywordCase{"F", 12, 0}, KeywordCase{"f", 12, 0}, KeywordCase{"T", 33, 0}, KeywordCase{"F   more", 12, 0},
        KeywordCase{"FX", 0, 0}, KeywordCase{"F X", 0, 0}, KeywordCase{"TABLE", 34, 0},
        KeywordCase{"TRIANGLE", 35, 0}, KeywordCase{"TWEEDIE", 36, 0}, KeywordCase{"FOO", 0, 0},
        KeywordCase{"GETTHRID", 42, 0}, KeywordCase{"GETTHREAD", 41, 0}, KeywordCase{"GETTHREADS", 41, 0},
        KeywordCase{"GETT", 0, 0}, KeywordCase{"GETI", 39, 0}, KeywordCase{"gets", 40, 0},
        KeywordCase{"NORMAL?", 2, 1}, KeywordCase{"NORMAL ?", 2, 1}, KeywordCase{"  unif ?  ", 1, 1},
        KeywordCase{"?", 0, 1}, KeywordCase{"", 0, 0}, KeywordCase{"     ", 0, 0},
        KeywordCase{kLong120, 2, 0}, KeywordCase{std::string(100, ' ') + "NORMAL", 0, 0},
        KeywordCase{std::string(99, ' ') + "F", 12, 0}, KeywordCase{"GAUSSIAN", 14, 0},
        KeywordCase{"WALD", 37, 0}, KeywordCase{"RESETSEED", 28, 0}, KeywordCase{"HYPER", 19, 0},
        KeywordCase{"EXPO", 10, 0}, KeywordCase{"EXTR", 11, 0}));

// Each entry's stored length must equal strlen of its name. Its own full name must map back to its
// own index, so no earlier entry's prefix may capture a later entry's name.
TEST_F(FrontTest, EveryNamedEntryMatchesItsOwnName) {
  for (int32_t k = 1; k <= RAND_KEYWORD_COUNT; ++k) {
    const KeywordEntry& e = keyword_table[k];
    EXPECT_EQ(std::strlen(e.name), e.nameLength) << e.name;
    RandSite s = site(e.name);
    std::vector<std::optional<double>> params(static_cast<size_t>(e.minArgs - 1), 1.0);
    double result;
    s.call(params, &result);
    ASSERT_NE(s.cache, nullptr);
    EXPECT_EQ(s.cache->keywordIndex, k) << e.name;
  }
}

// Count errors are remembered per tool and per count class: CAUCHY with one parameter and CAUCHY
// with two are separate classes.
TEST_F(FrontTest, CountErrorIsGivenOncePerToolAndCountClass) {
  RandSite a = site("CAUCHY");
  double result;
  EXPECT_EQ(a.call({1.0}, &result), RC_INVALID_ARGUMENT);
  EXPECT_TRUE(is_missing(result));
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].code, 0x8C7FE937u);
  // The leading integer is the keyword's length (6 for CAUCHY). It is followed by the keyword,
  // each passed parameter and a trailing integer.
  EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{I(6), T("CAUCHY"), D(1.0), I(0)}));
  EXPECT_EQ(host.log().back().kind, minihost::LineKind::Error);

  // The same keyword and count class at another site of the tool: quiet.
  RandSite b = site("CAUCHY");
  // A different site with the same keyword and class is answered quietly and logs nothing new.
  EXPECT_EQ(b.call({2.0}, &result), RC_INVALID_QUIET);
  EXPECT_EQ(logged().size(), 1u);
  // Another count class is reported.
  RandSite c = site("CAUCHY");
  EXPECT_EQ(c.call({1.0, 2.0}, &result), RC_INVALID_ARGUMENT);
  EXPECT_EQ(logged().back().code, 0x8C7FE938u);
  // Another tool has its own record of reported errors.
  RandSite d = site("CAUCHY", host.addTool(2));
  EXPECT_EQ(d.call({1.0}, &result), RC_INVALID_ARGUMENT);
  EXPECT_EQ(logged().size(), 3u);
  // The errors spend no budget.
  EXPECT_EQ(a.cache->limits->errorsLeft, LIMIT_DEFAULT);
}

// One count-error row holds the keyword, the parameters passed (nullopt stands for a null value
// pointer), the expected code and the full argument list of the logged message. Across the rows,
// both code and list change with the number of parameters passed.
struct CountCase {
  std::string keyword;
  std::vector<std::optional<double>> params;
  uint32_t code;
  std::vector<minihost::Arg> args;
};

class CountErrors : public FrontTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountErrors, CodeAndArguments) {
  const CountCase& c = GetParam();
  RandSite s = site(c.keyword);
  double result;
  EXPECT_EQ(s.call(c.params, &result), RC_INVALID_ARGUMENT);
  EXPECT_TRUE(is_missing(result));
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].code, c.code);
  EXPECT_EQ(logged()[0].args, c.args);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountErrors,
    ::testing::Values(
        CountCase{"BETA", {}, 0x8C7FE936, {I(4), T("BETA"), I(2)}},
        CountCase{"BETA", {1.5}, 0x8C7FE937, {I(4), T("BETA"), D(1.5), I(2)}},
        CountCase{"GETID", {1, 2}, 0x8C7FE938, {I(5), T("GETID"), D(1), D(2), I(0)}},
        CountCase{"GETSEED", {1, 2, 3}, 0x8C7FE939, {I(7), T("GETSEED"), D(1), D(2), D(3), I(0)}},
        CountCase{"BETA", {1, 2, 3, 4, 5}, 0x8C7FE93F, {I(4), T("BETA"), I(2), I(5)}},
        CountCase{"TABLE", {}, 0x8C7FE940, {I(5), T("TABLE"), I(1), I(2147483646)}},
        CountCase{"GAMMA", {}, 0x8C7FE940, {I(5), T("GAMMA"), I(1), I(2)}},
        CountCase{"GAMMA", {1, 2, 3}, 0x8C7FE943, {I(5), T("GAMMA"), D(1), D(2), D(3), I(1), I(2)}},
        CountCase{"UNIFORM", {1, 2, 3}, 0x8C7FE943, {I(7), T("UNIFORM"), D(1), D(2), D(3), I(0), I(2)}},
        CountCase{"BERNOULLI", {1, 2}, 0x8C7FE938, {I(9), T("BERNOULLI"), D(1), D(2), I(1)}},
        CountCase{"HYPER", {1, 2}, 0x8C7FE938, {I(5), T("HYPER"), D(1), D(2), I(3)}},
        CountCase{"NORMAL", {1, 2, 3, 4}, 0x8C7FE949, {I(6), T("NORMAL"), I(0), I(2), I(4)}},
        CountCase{"REWIND", {1, 2, 3}, 0x8C7FE943, {I(6), T("REWIND"), D(1), D(2), D(3), I(0), I(1)}},
        // A null value pointer is passed as 0.
        CountCase{"CAUCHY", {std::nullopt}, 0x8C7FE937, {I(6), T("CAUCHY"), D(0.0), I(0)}},
        CountCase{"PARETO", {}, 0x8C7FE940, {I(6), T("PARETO"), I(1), I(2)}}));

// Context 0x88 makes a count error's status quiet while still logging its message; 0x58 leaves the
// status invalid.
TEST_F(FrontTest, ContextsTurnCountErrorsQuietOnlyUnder0x88) {
  double result;
  RandSite a = site("CAUCHY");
  a.context = 0x88;
  EXPECT_EQ(a.call({1.0}, &result), RC_INVALID_QUIET);
  EXPECT_EQ(logged().size(), 1u);  // the message is still given
  RandSite b = site("BETA");
  b.context = 0x58;
  EXPECT_EQ(b.call({1.0}, &result), RC_INVALID_ARGUMENT);
}

// Both contexts make an unrecognised keyword quiet. The three codes are the first keyword message,
// a note that follows only that first message, and the second keyword message, which gets no note.
TEST_F(FrontTest, UnrecognisedKeywordsUnderContextsAreQuiet) {
  double result;
  for (uint8_t context : {uint8_t{0x88}, uint8_t{0x58}}) {
    RandSite s = site("FOO");
    s.context = context;
    EXPECT_EQ(s.call({}, &result), RC_INVALID_QUIET);
  }
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE990, 0x8C7FE995, 0x8C7FE990}));
}

// The default budget is five. Calls 1 to 5 are invalid, and calls 6 and 7 are quiet and log
// nothing. Call 1 logs its message plus the note. Call 5 spends the last unit, so the budget note
// 0x8C7FE998 comes before its message. Each keyword message code is the base plus the parameter
// count, 2 here.
TEST_F(FrontTest, UnrecognisedKeywordsSpendTheErrorBudget) {
  double result;
  std::vector<uint32_t> statuses;
  for (int i = 0; i < 7; ++i) {
    RandSite s = site("FOO");
    statuses.push_back(s.call({1.0, 2.0}, &result));
    EXPECT_TRUE(is_missing(result));
  }
  EXPECT_EQ(statuses, (std::vector<uint32_t>{RC_INVALID_ARGUMENT, RC_INVALID_ARGUMENT, RC_INVALID_ARGUMENT,
                                             RC_INVALID_ARGUMENT, RC_INVALID_ARGUMENT, RC_INVALID_QUIET,
                                             RC_INVALID_QUIET}));
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE992, 0x8C7FE995, 0x8C7FE992, 0x8C7FE992, 0x8C7FE992,
                                                  0x8C7FE998, 0x8C7FE992}));
  EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{I(3), T("FOO"), D(1.0), D(2.0)}));
}

// Four parameters produce no keyword message at all, yet the call still spends one unit and the
// once-only note is still logged.
TEST_F(FrontTest, UnrecognisedKeywordWithManyArgumentsSpendsButLogsOnlyTheNote) {
  RandSite s = site("nothing");
  double result;
  EXPECT_EQ(s.call({1, 2, 3, 4}, &result), RC_INVALID_ARGUMENT);
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE995}));
  EXPECT_EQ(s.cache->limits->errorsLeft, LIMIT_DEFAULT - 1);
}

// Once a site has failed, it answers quietly with a missing result and ignores its new keyword.
// result is cleared before each call to show the call itself writes the missing value, and the log
// does not grow.
TEST_F(FrontTest, FailedSiteAnswersQuietlyForEver) {
  RandSite s = site("FOO");
  double result;
  EXPECT_EQ(s.call({}, &result), RC_INVALID_ARGUMENT);
  const size_t lines = host.log().size();
  s.keyword = "GETSEED";
  for (int i = 0; i < 3; ++i) {
    result = 0.0;
    EXPECT_EQ(s.call({}, &result), RC_INVALID_QUIET);
    EXPECT_TRUE(is_missing(result));
  }
  EXPECT_EQ(host.log().size(), lines);

  // A count error fails the site the same way.
  RandSite c = site("GETSEED");
  EXPECT_EQ(c.call({1.0}, &result), RC_INVALID_ARGUMENT);
  EXPECT_EQ(c.call({}, &result), RC_INVALID_QUIET);
}

// A constant site parses its keyword on the first call only, so the later switch to GETID is
// ignored. A non-constant site keeps no handler in its cache and parses on every call.
TEST_F(FrontTest, ConstantKeywordIsParsedOnceVariableKeywordEveryTime) {
  double result;
  RandSite constant = site("GETSEED");
  constant.call({}, &result);
  constant.keyword = "GETID";  // no longer looked at
  EXPECT_EQ(constant.value(), result);

  RandSite variable = site("GETSEED");
  variable.constant = false;
  const double seed = variable.value();
  EXPECT_EQ(variable.cache->handler, nullptr);
  variable.keyword = "GETID";
  EXPECT_EQ(variable.value(), 1.0);
  // Without this, a seed that happened to be 1.0 could not be told apart from the GETID answer.
  EXPECT_NE(seed, 1.0);
}

TEST_F(FrontTest, CallWithoutAnyArgumentIsAnUnrecognisedKeyword) {
  // A record with no argument at all: nothing is read past it.
  std::vector<uint8_t> record(function_call_size(0), 0);
  auto* fc = reinterpret_cast<FunctionCall*>(record.data());
  fc->tool = host.tool();
  fc->argCount = 0;
  double result = 0.0;
  EXPECT_EQ(rand_call(fc, &result), RC_INVALID_ARGUMENT);
  EXPECT_TRUE(is_missing(result));
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE995}));
  // A negative argument count is answered quietly.
  fc->argCount = -3;
  EXPECT_EQ(rand_call(fc, &result), RC_INVALID_QUIET);
}

// The zero-filled record leaves the keyword pointer null. It is handled as an empty keyword and
// logged with length 0 as its first argument.
TEST_F(FrontTest, NullKeywordStringIsEmpty) {
  std::vector<uint8_t> record(function_call_size(1), 0);
  auto* fc = reinterpret_cast<FunctionCall*>(record.data());
  fc->tool = host.tool();
  fc->argCount = 1;
  double result = 0.0;
  EXPECT_EQ(rand_call(fc, &result), RC_INVALID_ARGUMENT);
  ASSERT_FALSE(logged().empty());
  EXPECT_EQ(logged()[0].code, 0x8C7FE990u);
  EXPECT_EQ(logged()[0].args[0], I(0));
}

// A null tool in the record falls back to the host's current tool, here the one with id 7. When
// the host reports no current task, the call fails with RC_STATE_FAILED and a missing value.
TEST_F(FrontTest, CallRecordWithoutToolUsesTheCurrentTool) {
  ToolContext* second = host.addTool(7);
  host.setCurrentTool(second);
  RandSite s = site("GETID");
  s.tool = nullptr;
  EXPECT_EQ(s.value(), 7.0);
  host.setNoCurrentTask(true);
  RandSite none = site("GETID");
  none.tool = nullptr;
  uint32_t status;
  EXPECT_TRUE(is_missing(none.value({}, &status)));
  EXPECT_EQ(status, RC_STATE_FAILED);
}

}  // namespace
