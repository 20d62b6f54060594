// The closed-form continuous handlers: parameters to status, result, flags,
// messages and uniforms drawn, with scripted uniforms.
#include <cmath>

#include "handler_fixture.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "rand/variates.h"

using namespace handler_test;

namespace {

constexpr uint32_t OK = RC_OK, INV = RC_INVALID_ARGUMENT, MIS = RC_MISSING_ARGUMENT, QUIET = RC_INVALID_QUIET;
const double M = MISSING_VALUE;
const double NAN_P = NAN_ARG;
const double NUL = NULL_ARG;

// 0.04 and 1e10 as the range texts' tolerance compares them.
const double XI_LOW = 0.039999999999995456;
const double XI_HIGH = 10000000000.002274;

const std::vector<Case> CASES = {
    // UNIFORM: the draw follows the parameters.
    {"UNIFORM", {}, {0.25}, OK, 0.25, {}, {}, 1},
    {"UNIFORM", {3, 1}, {0.25}, OK, 3 + (1 - 3) * 0.25, {}, {}, 1},
    {"UNIFORM", {2}, {0.25}, OK, 2 + (0 - 2) * 0.25, {}, {}, 1},
    {"UNIFORM", {M}, {0.25}, MIS, M, {1}, {}, 0},
    {"UNIFORM", {NUL}, {0.25}, INV, M, {1}, {}, 0},
    {"UNIFORM", {1, M}, {0.25}, MIS, M, {0, 1}, {}, 0},
    {"UNIFORM", {NAN_P, 1}, {0.25}, INV, M, {1}, {}, 0},
    // Infinite parameters that give a NaN (inf - inf, 0 inf): no variate.
    {"UNIFORM", {-INFINITY, 0}, {0.25}, INV, M, {}, {}, 1},
    {"EXPONENTIAL", {INFINITY}, {1.0}, INV, M, {}, {}, 1},
    {"EXPONENTIAL", {INFINITY}, {0.5}, INV, M, {}, {}, 1},
    // EXPONENTIAL draws first: a failed call still advances the stream.
    {"EXPONENTIAL", {}, {0.5}, OK, -std::log(0.5), {}, {}, 1},
    {"EXPONENTIAL", {2}, {0.5}, OK, -std::log(0.5) * 2, {}, {}, 1},
    {"EXPONENTIAL", {-2}, {0.5}, OK, -std::log(0.5) * -2, {}, {}, 1},
    {"EXPONENTIAL", {M}, {0.5}, MIS, M, {1}, {}, 1},
    {"EXPONENTIAL", {NAN_P}, {0.5}, INV, M, {1}, {}, 1},
    // CAUCHY: the generator's rejection pair.
    {"CAUCHY", {}, {0.3, 0.4}, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_cauchy(s); }},
    // EXTREME with up to 3 arguments is the Gumbel form, drawn first.
    {"EXTREME", {}, {0.3}, OK, -std::log(-std::log(0.3)), {}, {}, 1},
    {"EXTREME", {1}, {0.3}, OK, 1 - std::log(-std::log(0.3)), {}, {}, 1},
    {"EXTREME", {1, 2}, {0.3}, OK, 1 - 2 * std::log(-std::log(0.3)), {}, {}, 1},
    {"EXTREME", {1, 0}, {0.3}, OK, 1, {}, {}, 1},
    {"EXTREME", {1, -1}, {0.3}, INV, M, {0, 1}, {}, 1},
    // EXTREME with 4 arguments: checks first, then one draw.
    {"EXTREME", {0, 1, 0}, {0.3}, OK, 0 - 1 * std::log(-std::log(0.3)), {}, {}, 1},
    {"EXTREME", {2, 3, 0.5}, {0.3}, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       int st;
       double y = pow_checked(-std::log(s->drawUniform(s->engineState)), -0.5, &st);
       return 2 + 3 * (y - 1) / 0.5;
     }},
    {"EXTREME", {0, 0, 1}, {0.3}, INV, M, {0, 1}, {}, 0},
    {"EXTREME", {0, 1, 6}, {0.3}, INV, M, {0, 0, 1}, {}, 0},
    {"EXTREME", {0, 1, -0.6}, {0.3}, QUIET, M, {0, 0, 1}, {}, 0, nullptr, 0x88},
    {"EXTREME?", {0, 1, 6}, {0.3}, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       int st;
       double y = pow_checked(-std::log(s->drawUniform(s->engineState)), -6.0, &st);
       return 0 + 1 * (y - 1) / 6;
     }},
    // -ln 1 is 0, and 0 to a negative power fails: no flag, no message.
    {"EXTREME", {0, 1, 2}, {1.0}, INV, M, {}, {}, 1},
    {"GUMBEL", {}, {0.3}, OK, -std::log(-std::log(0.3)), {}, {}, 1},
    {"GUMBEL", {1, 2}, {0.3}, OK, 1 - 2 * std::log(-std::log(0.3)), {}, {}, 1},
    {"GUMBEL", {1, -1}, {0.3}, INV, M, {0, 1}, {}, 1},
    {"GUMBEL", {M, 1}, {0.3}, MIS, M, {1}, {}, 1},
    // LAPLACE: the first draw picks the side, the second the distance.
    {"LAPLACE", {}, {0.3, 0.6}, OK, std::log(0.6), {}, {}, 2},
    {"LAPLACE", {}, {0.5, 0.6}, OK, -std::log(0.6), {}, {}, 2},
    {"LAPLACE", {1, 2}, {0.3, 0.6}, OK, 1 + 2 * std::log(0.6), {}, {}, 2},
    {"LAPLACE", {1, -1}, {0.3, 0.6}, INV, M, {0, 1}, {}, 2},
    {"LOGISTIC", {}, {0.3}, OK, -std::log(1 / 0.3 - 1), {}, {}, 1},
    {"LOGISTIC", {1, 2}, {0.3}, OK, 1 - 2 * std::log(1 / 0.3 - 1), {}, {}, 1},
    {"LOGISTIC", {1, -1}, {0.3}, INV, M, {0, 1}, {}, 1},
    // GOMPERTZ and SHGOMPERTZ: the bound 1e-300 is exact.
    {"GOMPERTZ", {}, {0.3}, OK, log_one_plus(-std::log(0.3)), {}, {}, 1},
    {"GOMPERTZ", {2, 3}, {0.3}, OK, 3 * log_one_plus(-std::log(0.3) / 2), {}, {}, 1},
    {"GOMPERTZ", {1e-300}, {0.3}, OK, 1 * log_one_plus(-std::log(0.3) / 1e-300), {}, {}, 1},
    {"GOMPERTZ", {9.9e-301}, {0.3}, INV, M, {1}, {}, 1},
    {"GOMPERTZ", {1, -1}, {0.3}, INV, M, {0, 1}, {}, 1},
    {"SHGOMPERTZ", {}, {0.3, 0.6}, OK, std::fmax(-std::log(-std::log(0.3)), -std::log(0.6)), {}, {}, 2},
    {"SHGOMPERTZ", {2, 3}, {0.3, 0.6}, OK, std::fmax(-std::log(-std::log(0.3) / 2) / 3, -std::log(0.6) / 3), {}, {},
     2},
    {"SHGOMPERTZ", {0, 1}, {0.3, 0.6}, INV, M, {1}, {}, 2},
    {"SHGOMPERTZ", {1, 0}, {0.3, 0.6}, INV, M, {0, 1}, {}, 2},
    // TRIANGLE: the draw follows the check.
    {"TRIANGLE", {1}, {0.25}, OK, 0.5, {}, {}, 1},
    {"TRIANGLE", {0.5}, {0.75}, OK, 1 - std::sqrt((1 - 0.5) - 0.75 * (1 - 0.5)), {}, {}, 1},
    {"TRIANGLE", {0}, {0.75}, OK, 1 - std::sqrt(1.0 - 0.75), {}, {}, 1},
    {"TRIANGLE", {1.5}, {0.25}, INV, M, {1}, {}, 0},
    {"TRIANGLE", {-0.1}, {0.25}, INV, M, {1}, {}, 0},
    // PARETO draws first; its xi checks are accuracy warnings only.
    {"PARETO", {2}, {0.5}, OK, exp_trap(-std::log(0.5) / 2) * 1, {}, {}, 1},
    {"PARETO", {2, 3}, {0.5}, OK, exp_trap(-std::log(0.5) / 2) * 3, {}, {}, 1},
    {"PARETO", {XI_LOW}, {0.5}, OK, exp_trap(-std::log(0.5) / XI_LOW) * 1, {}, {}, 1},
    {"PARETO", {XI_HIGH}, {0.5}, OK, exp_trap(-std::log(0.5) / XI_HIGH) * 1, {}, {}, 1},
    {"PARETO", {std::nextafter(XI_LOW, 0.0)}, {0.5}, INV, M, {1}, {0x8C7FE9B0}, 1},
    {"PARETO", {std::nextafter(XI_HIGH, 1e11)}, {0.5}, INV, M, {1}, {0x8C7FE9AE}, 1},
    {"PARETO", {0.01}, {0.5}, INV, M, {1}, {0x8C7FE9B0}, 1},
    {"PARETO?", {0.01}, {0.5}, OK, exp_trap(-std::log(0.5) / 0.01) * 1, {}, {}, 1},
    {"PARETO", {0.01, 1}, {0.5}, INV, M, {1}, {0x8C7FE9BA}, 1},
    {"PARETO", {2e10, 1}, {0.5}, INV, M, {1}, {0x8C7FE9B8}, 1},
    {"PARETO", {2, -1}, {0.5}, INV, M, {0, 1}, {0x8C7FE9A6}, 1},
    {"PARETO", {2, 0}, {0.5}, INV, M, {0, 1}, {0x8C7FE9B8}, 1},
    {"PARETO", {2, 1e101}, {0.5}, INV, M, {0, 1}, {0x8C7FE9B8}, 1},
    {"PARETO?", {2, -1}, {0.5}, INV, M, {0, 1}, {0x8C7FE9A6}, 1},
    {"PARETO", {0.01, -1}, {0.5}, INV, M, {1, 1}, {0x8C7FE9BA, 0x8C7FE9A6}, 1},
    {"PARETO", {0.01, -1}, {0.5}, QUIET, M, {1, 1}, {0x8C7FE9BA, 0x8C7FE9A6}, 1, nullptr, 0x88},
    {"PARETO", {NAN_P, -1}, {0.5}, INV, M, {1}, {}, 1},
    // WEIBULL draws only once every check has passed.
    {"WEIBULL", {2}, {0.5}, OK, pow_trap(-std::log(0.5), 1 / 2.0) * 1, {}, {}, 1},
    {"WEIBULL", {2, 3}, {0.5}, OK, pow_trap(-std::log(0.5), 1 / 2.0) * 3, {}, {}, 1},
    {"WEIBULL", {0}, {0.5}, INV, M, {1}, {0x8C7FE99D}, 0},
    {"WEIBULL", {0.01}, {0.5}, INV, M, {1}, {0x8C7FE9AF}, 0},
    {"WEIBULL", {2e13}, {0.5}, INV, M, {1}, {0x8C7FE9B1}, 0},
    {"WEIBULL?", {0.01}, {0.5}, OK, pow_trap(-std::log(0.5), 1 / 0.01) * 1, {}, {}, 1},
    {"WEIBULL?", {0}, {0.5}, INV, M, {1}, {0x8C7FE99D}, 0},
    {"WEIBULL", {0, 1}, {0.5}, INV, M, {1}, {0x8C7FE9A7}, 0},
    {"WEIBULL", {0.01, 1}, {0.5}, INV, M, {1}, {0x8C7FE9B9}, 0},
    {"WEIBULL", {2e13, 1}, {0.5}, INV, M, {1}, {0x8C7FE9BB}, 0},
    {"WEIBULL", {1, -1}, {0.5}, INV, M, {0, 1}, {0x8C7FE9A6}, 0},
    {"WEIBULL", {1, 1e-101}, {0.5}, INV, M, {0, 1}, {0x8C7FE9B8}, 0},
    {"WEIBULL", {1, 1e21}, {0.5}, INV, M, {0, 1}, {0x8C7FE9B8}, 0},
    {"WEIBULL", {1, M}, {0.5}, MIS, M, {0, 1}, {}, 0},
};

class ContinuousHandlers : public ::testing::Test {
 protected:
  minihost::MiniHost host;
};

TEST_F(ContinuousHandlers, CaseTable) {
  for (const Case& c : CASES) run_case(host, c);
}

// The messages quote the keyword, the parameter values, the bound and the
// range text in the form of the call's argument count.
TEST_F(ContinuousHandlers, ReportArguments) {
  using minihost::double_arg;
  using minihost::int_arg;
  using minihost::text_arg;
  ScriptedStream s({0.5});
  int32_t k = keyword_index("WEIBULL");
  double r;

  Call one({0});
  keyword_table[k].handler(2, k, one.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args,
            (std::vector<minihost::Arg>{text_arg("WEIBULL"), double_arg(0), double_arg(0), text_arg("WEIBULL"),
                                        text_arg("shape"), text_arg("0.02 <= shape <= 1e13")}));
  ASSERT_EQ(host.log().size(), 1u);
  EXPECT_EQ(host.log()[0].kind, minihost::LineKind::Error);

  host.clearLog();
  Call two({1, -1});
  keyword_table[k].handler(3, k, two.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args,
            (std::vector<minihost::Arg>{text_arg("WEIBULL"), double_arg(1), double_arg(-1), int_arg(3),
                                        double_arg(0), text_arg("WEIBULL"), text_arg("shape"), text_arg("sigma"),
                                        text_arg("(0.02 <= shape <= 1e13) and (1e-100 <= sigma <= 1e20)")}));

  host.clearLog();
  int32_t p = keyword_index("PARETO");
  Call warn({0.01});
  keyword_table[p].handler(2, p, warn.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args,
            (std::vector<minihost::Arg>{text_arg("PARETO"), double_arg(0.01), text_arg("PARETO"), text_arg("xi"),
                                        text_arg("0.04 <= xi <= 1e10")}));
  ASSERT_EQ(host.log().size(), 1u);
  EXPECT_EQ(host.log()[0].kind, minihost::LineKind::Warning);
}

// The same values at one call site are reported once; a changed value is
// reported again.
TEST_F(ContinuousHandlers, RepeatAtOneSiteIsQuiet) {
  ScriptedStream s({});
  int32_t k = keyword_index("WEIBULL");
  double r;
  Call call({1, -1});
  EXPECT_EQ(keyword_table[k].handler(3, k, call.call(), &r, s.stream.get()), INV);
  call.set({1, -1});
  EXPECT_EQ(keyword_table[k].handler(3, k, call.call(), &r, s.stream.get()), QUIET);
  EXPECT_EQ(host.issuedCodes().size(), 1u);
  call.set({1, -2});
  EXPECT_EQ(keyword_table[k].handler(3, k, call.call(), &r, s.stream.get()), INV);
  EXPECT_EQ(host.issuedCodes().size(), 2u);
  EXPECT_EQ(s.script.drawn, 0u);
}

// WEIBULL at one call site keeps its parameters' set-up while their bits stay
// the same: every call answers as at a site without it, whether the
// parameters change, keep their value under other bits, fail, give a message
// again or quietly, are let through by "?", or keep flags an earlier failure
// left in the record; exponents of the power's edges (1/shape integral or
// one half) included.
TEST_F(ContinuousHandlers, WeibullAtOneSiteAnswersAsWithoutItsSetup) {
  const std::vector<SiteStep> steps = {
      {{1.5, 2}},
      {{1.5, 2}},
      {{1.5, 2.0000000000000004}},  // another sigma by one ulp
      {{1.5, 2}},
      {{0.01, 2}},  // a warning
      {{0.01, 2}},  // the same values again: quiet
      {{1.5, 2}},
      {{0.01, 2}},  // reported again after other values
      {{0.01, 2}, false, 3, true},  // "?" skips the warning and draws
      {{0.01, 2}, false, 3, true},
      {{0.01, 2}},
      {{1.5, -1}},  // an error
      {{1.5, 2}, true},  // the flags of the failure stay
      {{1.5, 2}},
      {{M, 2}},
      {{1.5, 2}},
      {{NUL, 2}},
      {{1.5, 2}},
      {{1.5, NAN_P}},
      {{1.5, 2}},
      {{1.5, 2}, false, 2},  // sigma defaults to 1
      {{1.5, 3}, false, 2},  // argument 3 not read
      {{1.5, 3}},
      {{1, 2}},  // exponent 1
      {{1, 2}},
      {{2, 2}},  // exponent 1/2
      {{2, 2}},
      {{0.25, 2}, false, 2},  // exponent 4
      {{0.25, 2}, false, 2},
      {{0.02, 1e20}},  // the ranges' ends
      {{0.02, 1e20}},
      {{1e13, 1e-100}},
      {{1e13, 1e-100}},
      {{0.019999999999999, 1}},  // below the tolerant bound
      {{1.5, 0}},
      {{1.5, 0}},
      {{1.5, -0.0}},
      {{0, 2}},
      {{-0.0, 2}},
      {{3e13, 2}},
      {{1.5, 1e21}},
      {{1.5, 2}},
  };
  EXPECT_GT(answer_as_without_setup(host, "WEIBULL", steps), 20u);
}

}  // namespace

// Values whose closed forms cancel at these uniforms or shapes, against their
// exact values (mpmath, 40 digits): the far upper tails of LOGISTIC and
// TRIANGLE, where 1/U - 1 and (1 - c) - U (1 - c) keep only the digits of
// 1 - U, and EXTREME with shapes so small that (-ln U)^-xi - 1 keeps none.
TEST_F(ContinuousHandlers, CancellingFormsKeepTheirDigits) {
  const double nearOne = 1.0 - 3 * 0x1p-53;
  struct Row {
    const char* keyword;
    std::vector<double> params;
    double u;
    double exact;
  };
  const Row rows[] = {
      {"LOGISTIC", {}, nearOne, 35.638188281008991375},
      {"LOGISTIC", {0, 1}, nearOne, 35.638188281008991375},
      {"TRIANGLE", {0.3}, nearOne, 0.9999999847308534891},
      {"EXTREME", {0, 1, 1e-15}, 0.3, -0.18562675886236565729},
      {"EXTREME", {0, 1, -1e-300}, 0.7, 1.0309304331587229042},
      {"EXTREME", {2, 3, -1e-6}, 0.999, 22.721693646477005802},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keyword);
    Call call(r.params);
    ScriptedStream s({r.u});
    double result = 0;
    int32_t k = keyword_index(r.keyword);
    ASSERT_EQ(keyword_table[k].handler(call.call()->argCount, k, call.call(), &result, s.stream.get()), RC_OK);
    EXPECT_NEAR(result, r.exact, 4e-16 * std::fabs(r.exact));
  }
}
