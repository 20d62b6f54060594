// The discrete handlers: parameters to status, result, flags, messages and
// uniforms drawn, with scripted uniforms.
#include <cmath>

#include "handler_fixture.h"
#include "numeric/log_gamma.h"
#include "rand/variates.h"

using namespace handler_test;

namespace {

constexpr uint32_t OK = RC_OK, INV = RC_INVALID_ARGUMENT, MIS = RC_MISSING_ARGUMENT, QUIET = RC_INVALID_QUIET;
const double M = MISSING_VALUE;
const double NAN_P = NAN_ARG;
const double NUL = NULL_ARG;
const double TWO64 = 18446744073709551616.0;

const std::vector<double> U = {0.4, 0.9, 0.1, 0.7, 0.3, 0.6, 0.2, 0.8, 0.5, 0.35};

const std::vector<Case> CASES = {
    // BERNOULLI: a missing p is marked with bit 1; its range error is issued
    // by the handler itself and is not turned quiet by context 0x88.
    {"BERNOULLI", {0.3}, {0.2}, OK, 1, {}, {}, 1},
    {"BERNOULLI", {0.3}, {0.3}, OK, 1, {}, {}, 1},
    {"BERNOULLI", {0.3}, {0.4}, OK, 0, {}, {}, 1},
    {"BERNOULLI", {0}, {0.4}, OK, 0, {}, {}, 1},
    {"BERNOULLI", {1.5}, U, INV, M, {1}, {0x8C7FE99A}, 0},
    {"BERNOULLI", {-0.5}, U, INV, M, {1}, {0x8C7FE99A}, 0, nullptr, 0x88},
    {"BERNOULLI", {M}, U, MIS, M, {2}, {}, 0},
    {"BERNOULLI", {NUL}, U, INV, M, {1}, {}, 0},
    {"BERNOULLI", {NAN_P}, U, INV, M, {1}, {}, 0},
    // BINOMIAL.
    {"BINOMIAL", {0.5, 10}, U, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_binomial(10, 0.5, s); }},
    {"BINOMIAL", {0.5, 10.000000000001}, U, OK, ANY, {}, {}, 0,
     [](RngStream* s) { return rv_binomial(10, 0.5, s); }},
    // Counts from 2^53 on would come back rounded: they fail, after the draw.
    {"BINOMIAL", {0.25, 1e19}, U, INV, M, {}, {}, 0,
     [](RngStream* s) {
       rv_binomial(10000000000000000000ull, 0.25, s);
       return M;
     }},
    {"BINOMIAL", {1, 1e19}, U, OK, 1e19, {}, {}, 0},
    {"BINOMIAL", {1, 7}, U, OK, 7, {}, {}, 0},
    {"BINOMIAL", {1, 7.000000000001}, U, OK, 7, {}, {}, 0},
    {"BINOMIAL", {0, 7}, U, OK, 0, {}, {}, 0},
    {"BINOMIAL", {0.5, 0}, U, OK, 0, {}, {}, 0},
    {"BINOMIAL", {0.5, 10.5}, U, INV, M, {0, 1}, {0x8C7FE9A5}, 0},
    {"BINOMIAL", {0.5, 10.5}, U, QUIET, M, {0, 1}, {0x8C7FE9A5}, 0, nullptr, 0x88},
    {"BINOMIAL", {0.5, 9.999999999999}, U, INV, M, {0, 1}, {0x8C7FE9A5}, 0},
    // 2^64 trials do not fit an unsigned 64-bit count.
    {"BINOMIAL", {0.5, TWO64}, U, INV, M, {0, 1}, {0x8C7FE9A5}, 0},
    {"BINOMIAL", {0.5, 2e19}, U, INV, M, {0, 1}, {0x8C7FE9A8}, 0},
    {"BINOMIAL", {-0.1, -1}, U, INV, M, {1, 1}, {0x8C7FE9A6, 0x8C7FE9A6}, 0},
    {"BINOMIAL", {1.5, 5}, U, INV, M, {1}, {0x8C7FE9A8}, 0},
    // The whole-number error replaces the status of the prob report.
    {"BINOMIAL", {-0.1, 10.5}, U, QUIET, M, {1, 1}, {0x8C7FE9A6, 0x8C7FE9A5}, 0, nullptr, 0x88},
    {"BINOMIAL", {0.5, M}, U, MIS, M, {0, 1}, {}, 0},
    {"BINOMIAL", {NAN_P, 5}, U, INV, M, {1}, {}, 0},
    {"BINOMIAL", {0.5, NAN_P}, U, INV, M, {0, 1}, {0x8C7FE9A5}, 0},
    // GEOMETRIC: trials up to the first success.
    {"GEOMETRIC", {1}, U, OK, 1, {}, {}, 0},
    {"GEOMETRIC", {0.5}, {0.7, 0.6, 0.4}, OK, 3, {}, {}, 3},
    {"GEOMETRIC", {0.5}, {0.5}, OK, 1, {}, {}, 1},
    {"GEOMETRIC", {0.0005}, {0.3}, OK, std::ceil(std::log(0.3) / log_one_plus(-0.0005)), {}, {}, 1},
    {"GEOMETRIC", {1e-300}, {0.3}, INV, M, {}, {}, 1},
    {"GEOMETRIC", {0}, U, INV, M, {1}, {}, 0},
    {"GEOMETRIC", {1.5}, U, INV, M, {1}, {}, 0},
    {"GEOMETRIC", {NAN_P}, U, INV, M, {1}, {}, 0},
    // HYPERGEOMETRIC: no messages at all.
    {"HYPERGEOMETRIC", {10, 5, 3}, {0.4, 0.9, 0.1}, OK, 2, {}, {}, 3},
    {"HYPERGEOMETRIC", {10, 10, 3}, {0.4, 0.9, 0.1}, OK, 3, {}, {}, 3},
    {"HYPERGEOMETRIC", {10, 11, 3}, U, INV, M, {0, 1}, {}, 0},
    {"HYPERGEOMETRIC", {10, 0, 3}, U, INV, M, {0, 1}, {}, 0},
    {"HYPERGEOMETRIC", {10, 5, 0}, U, INV, M, {0, 0, 1}, {}, 0},
    {"HYPERGEOMETRIC", {10, 5, 11}, U, INV, M, {0, 0, 1}, {}, 0},
    {"HYPERGEOMETRIC", {0, 0, 0}, U, INV, M, {1}, {}, 0},
    {"HYPERGEOMETRIC", {10, 5, M}, U, MIS, M, {}, {}, 0},
    {"HYPERGEOMETRIC", {M, 11, 3}, U, MIS, M, {}, {}, 0},
    {"HYPERGEOMETRIC", {-1, 5, 3}, U, INV, M, {1, 1, 1}, {}, 0},
    {"HYPERGEOMETRIC", {10, 2.5, 3}, U, INV, M, {0, 1, 1}, {}, 0},
    {"HYPERGEOMETRIC", {10, 2.5, M}, U, MIS, M, {0, 1, 1}, {}, 0},
    {"HYPERGEOMETRIC", {NUL, 5, 3}, U, INV, M, {1, 1, 1}, {}, 0},
    {"HYPERGEOMETRIC", {NAN_P, 5, 3}, U, INV, M, {1, 1, 1}, {}, 0},
    {"HYPERGEOMETRIC", {TWO64, 1, 1}, U, INV, M, {1, 1, 1}, {}, 0},
    {"HYPERGEOMETRIC", {1e19, 1, 1}, {0.4}, OK, 0, {}, {}, 1},
    // One draw per member of the sample: very large samples are refused.
    {"HYPERGEOMETRIC", {1e12, 5, 2e8}, U, INV, M, {0, 0, 1}, {}, 0},
    // INTEGER: between m and n (1) inclusive.
    {"INTEGER", {5}, {0.5}, OK, 1 + 2, {}, {}, 1},
    {"INTEGER", {1, 4}, {0.999}, OK, 4, {}, {}, 1},
    {"INTEGER", {1, 4}, {1.0}, OK, 4, {}, {}, 1},
    {"INTEGER", {-3, 2}, {0.5}, OK, 0, {}, {}, 1},
    {"INTEGER", {-3.0000000000001, 2}, {0.0}, OK, -3, {}, {}, 1},
    {"INTEGER", {3, 3}, U, OK, 3, {}, {}, 0},
    {"INTEGER", {-2147483647, 2147483647}, {0.5}, OK, 0, {}, {}, 1},
    {"INTEGER", {2.5}, U, INV, M, {1}, {0x8C7FE99B}, 0},
    // The message quotes -2147483648; the check holds at -2147483647.
    {"INTEGER", {-2147483648.0}, U, INV, M, {1}, {0x8C7FE99B}, 0},
    {"INTEGER", {2.5, 4}, U, INV, M, {1, 1}, {0x8C7FE9A5, 0x8C7FE9A5}, 0},
    {"INTEGER", {2.5, 4}, U, QUIET, M, {1, 1}, {0x8C7FE9A5, 0x8C7FE9A5}, 0, nullptr, 0x88},
    {"INTEGER", {4, 2.5}, U, INV, M, {0, 1}, {0x8C7FE9A5}, 0},
    {"INTEGER", {M}, U, MIS, M, {}, {}, 0},
    {"INTEGER", {M, 2.5}, U, INV, M, {0, 1}, {0x8C7FE9A5}, 0},
    {"INTEGER", {NUL, 4}, U, INV, M, {1, 1}, {0x8C7FE9A5, 0x8C7FE9A5}, 0},
    {"INTEGER", {NAN_P, 4}, U, INV, M, {1, 1}, {0x8C7FE9A5, 0x8C7FE9A5}, 0},
    {"INTEGER", {2, NAN_P}, U, INV, M, {0, 1}, {0x8C7FE9A5}, 0},
    {"INTEGER", {NAN_P}, U, INV, M, {1}, {0x8C7FE99B}, 0},
    // NEGBINOMIAL: a gamma-mixed Poisson count, as drawn (here beyond 2^32).
    {"NEGBINOMIAL", {1, 5}, U, OK, 0, {}, {}, 0},
    {"NEGBINOMIAL", {0.5, 2.5}, U, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       double g = rv_gamma(2.5, s);
       return rv_poisson(g * (1 - 0.5) / 0.5, s);
     }},
    {"NEGBINOMIAL", {1e-12, 3}, U, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       double g = rv_gamma(3, s);
       return rv_poisson(g * (1 - 1e-12) / 1e-12, s);
     }},
    {"NEGBINOMIAL", {1e-300, 1}, U, INV, M, {}, {}, 0,
     [](RngStream* s) {
       double g = rv_gamma(1, s);
       rv_poisson(g * (1 - 1e-300) / 1e-300, s);
       return M;
     }},
    {"NEGBINOMIAL", {0, 1}, U, INV, M, {1}, {}, 0},
    {"NEGBINOMIAL", {1.5, 1}, U, INV, M, {1}, {}, 0},
    {"NEGBINOMIAL", {0.5, 0}, U, INV, M, {0, 1}, {}, 0},
    {"NEGBINOMIAL", {0, M}, U, INV, M, {1}, {}, 0},
    // POISSON.
    {"POISSON", {3.5}, U, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_poisson(3.5, s); }},
    {"POISSON", {0}, {0.5}, OK, 0, {}, {}, 1},
    {"POISSON", {1e16}, {0.4, 0.9}, INV, M, {}, {}, 2},
    {"POISSON", {-1}, U, INV, M, {1}, {}, 0},
    {"POISSON", {NAN_P}, U, INV, M, {1}, {}, 0},
    {"POISSON", {INFINITY}, U, INV, M, {1}, {}, 0},
    // TABLE draws first and reads only as far as the chosen category.
    {"TABLE", {0.2, 0.3}, {0.1}, OK, 1, {}, {}, 1},
    {"TABLE", {0.2, 0.3}, {0.4}, OK, 2, {}, {}, 1},
    {"TABLE", {0.2, 0.3}, {0.6}, OK, 3, {}, {}, 1},
    {"TABLE", {0.9, -1}, {0.5}, OK, 1, {}, {}, 1},
    {"TABLE", {0.9, -1}, {0.95}, INV, M, {0, 1}, {}, 1},
    {"TABLE", {0.9, M}, {0.95}, MIS, M, {0, 1}, {}, 1},
    {"TABLE", {0.9, M}, {0.5}, OK, 1, {}, {}, 1},
    {"TABLE", {1.5}, {0.5}, INV, M, {1}, {}, 1},
};

class DiscreteHandlers : public ::testing::Test {
 protected:
  minihost::MiniHost host;
};

TEST_F(DiscreteHandlers, CaseTable) {
  for (const Case& c : CASES) run_case(host, c);
}

// The self-issued range errors quote their own argument lists and report
// again at the same call site until the error budget is spent.
TEST_F(DiscreteHandlers, SelfIssuedErrors) {
  using minihost::double_arg;
  using minihost::int_arg;
  using minihost::text_arg;
  ScriptedStream s(U);
  double r;
  int32_t b = keyword_index("BINOMIAL");
  Call binomial({0.5, 10.5});
  keyword_table[b].handler(3, b, binomial.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args,
            (std::vector<minihost::Arg>{text_arg("BINOMIAL"), double_arg(0.5), double_arg(10.5), int_arg(3),
                                        double_arg(0), double_arg(1.8446744073709552e19)}));
  host.clearLog();
  int32_t i = keyword_index("INTEGER");
  Call integer({2.5});
  keyword_table[i].handler(2, i, integer.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args, (std::vector<minihost::Arg>{text_arg("INTEGER"), double_arg(2.5),
                                                                  double_arg(-2147483648.0), double_arg(2147483647.0)}));
  host.clearLog();
  Call integer2({NUL, 4});
  keyword_table[i].handler(3, i, integer2.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[1].args,
            (std::vector<minihost::Arg>{text_arg("INTEGER"), double_arg(0), double_arg(4), int_arg(3),
                                        double_arg(-2147483647.0), double_arg(2147483647.0)}));

  // Bernoulli at one site: five errors in all (the last after the note),
  // then silence with the same status.
  host.clearLog();
  int32_t k = keyword_index("BERNOULLI");
  Call bern({1.5});
  bern.limits.errorsLeft = 3;
  std::vector<uint32_t> statuses;
  for (int n = 0; n < 5; ++n) {
    bern.set({1.5});
    statuses.push_back(keyword_table[k].handler(2, k, bern.call(), &r, s.stream.get()));
  }
  EXPECT_EQ(statuses, std::vector<uint32_t>(5, INV));
  EXPECT_EQ(host.issuedCodes(), (std::vector<uint32_t>{0x8C7FE99A, 0x8C7FE99A, 0x8C7FE998, 0x8C7FE99A}));
  EXPECT_EQ(bern.limits.errorsLeft, -2);
}

// The BINOMIAL whole-number error with the budget spent is quiet.
TEST_F(DiscreteHandlers, SpentBudgetIsQuiet) {
  ScriptedStream s(U);
  double r;
  int32_t b = keyword_index("BINOMIAL");
  Call call({0.5, 10.5});
  call.limits.errorsLeft = 0;
  EXPECT_EQ(keyword_table[b].handler(3, b, call.call(), &r, s.stream.get()), QUIET);
  EXPECT_TRUE(host.issuedCodes().empty());
  int32_t i = keyword_index("INTEGER");
  Call integer({2.5});
  integer.limits.errorsLeft = 0;
  EXPECT_EQ(keyword_table[i].handler(2, i, integer.call(), &r, s.stream.get()), INV);
  EXPECT_TRUE(host.issuedCodes().empty());
}

// INTEGER at one call site keeps its bounds' set-up while their bits stay the
// same: every call of a sequence answers as at a site without it, whether the
// bounds change, keep their value under other bits, fail, or keep flags an
// earlier failure left in the record.
TEST_F(DiscreteHandlers, IntegerAtOneSiteAnswersAsWithoutItsSetup) {
  const std::vector<SiteStep> steps = {
      {{1, 6}},
      {{1, 6}},
      {{1, 6.0000000000001}},  // the same bounds from other bits
      {{1, 6}},
      {{2.5, 6}},
      {{1, 6}, true},  // the flags of the failure stay
      {{1, 6}},
      {{6, 1}},
      {{1, 6}},
      {{M, 6}},
      {{1, 6}},
      {{NUL, 6}},
      {{1, 6}},
      {{1, 6}, false, 2},  // INTEGER(1): n defaults to 1
      {{5, 6}, false, 2},
      {{5, 6}, false, 2},
      {{5, 6}},
      {{3, 3}},
      {{3, 3}},
      {{0.0, 2}},
      {{-0.0, 2}},
      {{-0.0, 2}},
      {{-2147483647, 2147483647}},
      {{-2147483647, 2147483647}},
      {{-2147483648.0, 2}},
      {{NAN_P, 4}},
      {{1, 6}},
      {{1, NAN_P}},
      {{1, 6}},
  };
  EXPECT_GT(answer_as_without_setup(host, "INTEGER", steps), 15u);
}

}  // namespace
