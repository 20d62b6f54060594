// The handlers on the normal, gamma, beta and inverse Gaussian generators:
// parameters to status, result, flags, messages and uniforms drawn. Results
// are compared with the generators run on the same scripted uniforms.
#include <cmath>

#include "handler_fixture.h"
#include "numeric/power.h"
#include "rand/variates.h"

using namespace handler_test;

namespace {

constexpr uint32_t OK = RC_OK, INV = RC_INVALID_ARGUMENT, MIS = RC_MISSING_ARGUMENT, QUIET = RC_INVALID_QUIET;
const double M = MISSING_VALUE;
const double NAN_P = NAN_ARG;

// Uniforms that make the polar method accept at once with a positive first
// variate of about 0.85.
const std::vector<double> U_NORMAL = {0.9, 0.6, 0.3, 0.7, 0.2, 0.4, 0.55, 0.45, 0.35, 0.65};

const std::vector<Case> CASES = {
    // NORMAL and GAUSSIAN.
    {"NORMAL", {}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_normal(s); }},
    {"NORMAL", {5}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 5 + rv_normal(s); }},
    {"NORMAL", {5, 2}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 5 + 2 * rv_normal(s); }},
    {"NORMAL", {5, 0}, U_NORMAL, OK, 5, {}, {}, 0},
    {"NORMAL", {5, -1}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A6}, 0},
    {"NORMAL", {1e15}, U_NORMAL, INV, M, {1}, {0x8C7FE9B1}, 0},
    {"NORMAL", {1e14}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 1e14 + rv_normal(s); }},
    {"NORMAL?", {1e15}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 1e15 + rv_normal(s); }},
    {"NORMAL", {1e15, 1}, U_NORMAL, INV, M, {}, {0x8C7FE9BB}, 0},
    {"NORMAL", {1e14, 1}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 1e14 + 1 * rv_normal(s); }},
    {"NORMAL", {1e15, 0}, U_NORMAL, OK, 1e15, {}, {}, 0},
    {"NORMAL", {NAN_P, 1}, U_NORMAL, INV, M, {1}, {}, 0},
    {"GAUSSIAN", {5, -1}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A6}, 0},
    {"GAUSSIAN", {5, 2}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 5 + 2 * rv_normal(s); }},
    // LOGNORMAL.
    {"LOGNORMAL", {}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return exp_trap(rv_normal(s)); }},
    {"LOGNORMAL", {1}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return exp_trap(1 + rv_normal(s)); }},
    {"LOGNORMAL", {1, 2}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return exp_trap(1 + 2 * rv_normal(s)); }},
    {"LOGNORMAL", {1, 0}, U_NORMAL, OK, exp_trap(1), {}, {}, 0},
    {"LOGNORMAL", {0, -1}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A7}, 0},
    {"LOGNORMAL", {703}, U_NORMAL, INV, M, {1}, {0x8C7FE9AE}, 0},
    {"LOGNORMAL", {703, 0}, U_NORMAL, INV, M, {1}, {0x8C7FE9B8}, 0},
    // Both groups blame argument 2 with the same values: one message.
    {"LOGNORMAL", {703, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9B8}, 0},
    {"LOGNORMAL", {700, 2}, U_NORMAL, INV, M, {1}, {0x8C7FE9B8}, 0},
    {"LOGNORMAL", {5, 110}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9B8}, 0},
    {"LOGNORMAL", {50, 100}, U_NORMAL, INV, M, {}, {0x8C7FE9B8}, 0},
    {"LOGNORMAL", {1, 1e-14}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9BB}, 0},
    {"LOGNORMAL", {0, 1e-14}, U_NORMAL, INV, M, {1}, {0x8C7FE9BB}, 0},
    {"LOGNORMAL", {0.001, 1e-14}, U_NORMAL, INV, M, {}, {0x8C7FE9BB}, 0},
    // The exponent beyond ln DBL_MAX fails after the draw, without a message.
    {"LOGNORMAL?", {709}, U_NORMAL, INV, M, {}, {}, 2},
    {"LOGNORMAL?", {709, 1}, U_NORMAL, INV, M, {}, {}, 2},
    // GAMMA.
    {"GAMMA", {2}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_gamma(2, s); }},
    {"GAMMA", {0.5}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_gamma(0.5, s); }},
    {"GAMMA", {2, 3}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 3 * rv_gamma(2, s); }},
    {"GAMMA", {2, 0}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return 0 * rv_gamma(2, s); }},
    {"GAMMA", {0}, U_NORMAL, INV, M, {1}, {0x8C7FE99D}, 0},
    {"GAMMA", {0.01}, U_NORMAL, INV, M, {1}, {0x8C7FE9AF}, 0},
    {"GAMMA", {3e9}, U_NORMAL, INV, M, {1}, {0x8C7FE9B0}, 0},
    {"GAMMA", {0, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9A7}, 0},
    {"GAMMA", {0.01, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9B9}, 0},
    {"GAMMA", {3e9, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9BA}, 0},
    {"GAMMA", {2, -1}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A6}, 0},
    {"GAMMA", {2, 1e-90}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9B9}, 0},
    {"GAMMA", {2, 1e296}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9BA}, 0},
    // The alpha group returns at once: the sigma error is not reached.
    {"GAMMA", {0, -1}, U_NORMAL, INV, M, {1}, {0x8C7FE9A7}, 0},
    {"GAMMA", {2, M}, U_NORMAL, MIS, M, {0, 1}, {}, 0},
    {"GAMMA", {NAN_P}, U_NORMAL, INV, M, {1}, {}, 0},
    // ERLANG: exact bounds, then a silent whole-number check.
    {"ERLANG", {2}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_gamma(2, s); }},
    {"ERLANG", {1}, U_NORMAL, OK, -std::log(0.9), {}, {}, 1},
    {"ERLANG", {2.5}, U_NORMAL, INV, M, {1}, {}, 0},
    {"ERLANG", {0.5}, U_NORMAL, INV, M, {1}, {0x8C7FE99C}, 0},
    {"ERLANG", {3e9}, U_NORMAL, INV, M, {1}, {0x8C7FE9B1}, 0},
    // CHISQUARE (2) is -2 ln U.
    {"CHISQUARE", {2}, U_NORMAL, OK, -std::log(0.9) + -std::log(0.9), {}, {}, 1},
    {"CHISQUARE", {5}, U_NORMAL, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       double g = rv_gamma(2.5, s);
       return g + g;
     }},
    {"CHISQUARE", {0}, U_NORMAL, INV, M, {1}, {0x8C7FE99D}, 0},
    {"CHISQUARE", {0.01}, U_NORMAL, INV, M, {1}, {0x8C7FE9AF}, 0},
    {"CHISQUARE", {5e9}, U_NORMAL, INV, M, {1}, {0x8C7FE9B1}, 0},
    // BETA: two groups merged.
    {"BETA", {2, 3}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_beta(2, 3, s); }},
    {"BETA", {0.5, 0.5}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_beta(0.5, 0.5, s); }},
    {"BETA", {0, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9A7}, 0},
    {"BETA", {1, 0}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A7}, 0},
    {"BETA", {0, -1}, U_NORMAL, INV, M, {1, 1}, {0x8C7FE9A7, 0x8C7FE9A7}, 0},
    // The site's report memory starts at zero: a second report in the same
    // call about a 0 counts as a repeat.
    {"BETA", {0, 0}, U_NORMAL, INV, M, {1}, {0x8C7FE9A7}, 0},
    {"BETA", {0.005, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9B9}, 0},
    {"BETA", {2e8, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9B8}, 0},
    {"BETA", {1, 0.1}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9BB}, 0},
    {"BETA", {3, 0.18}, U_NORMAL, INV, M, {}, {0x8C7FE9BB}, 0},
    {"BETA", {2, 0.18}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_beta(2, 0.18, s); }},
    {"BETA", {2e4, 0.22}, U_NORMAL, INV, M, {}, {0x8C7FE9BB}, 0},
    {"BETA", {2e6, 0.28}, U_NORMAL, INV, M, {}, {0x8C7FE9BB}, 0},
    {"BETA", {1, 2e8}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9BB}, 0},
    {"BETA", {2e6, 2e6}, U_NORMAL, INV, M, {}, {0x8C7FE9BB}, 0},
    // The range text says alpha <= 1.5e6; the check allows up to 1e8.
    {"BETA", {2e6, 1}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_beta(2e6, 1, s); }},
    {"BETA", {0.005, 0.1}, U_NORMAL, INV, M, {1, 1}, {0x8C7FE9B9, 0x8C7FE9BB}, 0},
    {"BETA?", {0.005, 0}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A7}, 0},
    // F: the beta path, the gamma path for 0.1 <= dendf < 1.
    {"F", {5, 10}, U_NORMAL, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       double b = rv_beta(2.5, 5, s);
       return 10 * b / 5 / (1 - b);
     }},
    {"F", {5, 0.5}, U_NORMAL, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       double g1 = rv_gamma(2.5, s);
       double g2 = rv_gamma(0.25, s);
       return g1 * 0.5 / (g2 * 5);
     }},
    // A beta variate of exactly 1 counts as the double below 1.
    {"F", {2, 2}, {1.0}, OK, 9007199254740992.0, {}, {}, 1},
    {"F", {0, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9A7}, 0},
    {"F", {5, 0}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A7}, 0},
    {"F", {0.01, 5}, U_NORMAL, INV, M, {1}, {0x8C7FE9B9}, 0},
    {"F", {3e9, 5}, U_NORMAL, INV, M, {1}, {0x8C7FE9B8}, 0},
    {"F", {5, 0.05}, U_NORMAL, INV, M, {}, {0x8C7FE9B9}, 0},
    {"F", {5, 3e9}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9BB}, 0},
    {"F", {2e7, 6e6}, U_NORMAL, INV, M, {}, {0x8C7FE9BB}, 0},
    // The range text of numdf says 1e7; the check warns above 2e9 only. The
    // beta variate lies within 1e-5 of 1: its complement is the generator's.
    {"F", {2e7, 10}, U_NORMAL, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       double rest = 0;
       double b = rv_beta_rest(1e7, 5, s, &rest);
       return 10 * b / 2e7 / rest;
     }},
    {"F", {0.01, 0.5}, U_NORMAL, INV, M, {1}, {0x8C7FE9B9}, 0},
    {"F", {0, -1}, U_NORMAL, INV, M, {1, 1}, {0x8C7FE9A7, 0x8C7FE9A7}, 0},
    // T.
    {"T", {5}, U_NORMAL, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       double z = rv_normal(s);
       double g = rv_gamma(2.5, s);
       return z / std::sqrt((g + g) / 5);
     }},
    {"T", {2e9}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_normal(s); }},
    {"T", {0}, U_NORMAL, INV, M, {1}, {0x8C7FE99D}, 0},
    {"T", {0.01}, U_NORMAL, INV, M, {1}, {0x8C7FE9AF}, 0},
    // A gamma variate that underflows to 0 gives no finite t.
    {"T?", {0.001}, {0.9, 0.6, 0.5, 0.5, 0.5}, INV, M, {}, {}, 5},
    // IGAUSS and WALD.
    {"IGAUSS", {}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_igauss(1, 1, s); }},
    {"IGAUSS", {2}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_igauss(2, 1, s); }},
    {"IGAUSS", {2, 3}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_igauss(2, 3, s); }},
    {"IGAUSS", {0}, U_NORMAL, INV, M, {1}, {0x8C7FE99D}, 0},
    {"IGAUSS", {1e-19}, U_NORMAL, INV, M, {1}, {0x8C7FE9AF}, 0},
    {"IGAUSS", {1e18}, U_NORMAL, INV, M, {1}, {0x8C7FE9B0}, 0},
    {"IGAUSS", {0, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9A7}, 0},
    {"IGAUSS", {1e-19, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9B9}, 0},
    {"IGAUSS", {1e18, 1}, U_NORMAL, INV, M, {1}, {0x8C7FE9BA}, 0},
    {"IGAUSS", {1, 0}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A7}, 0},
    {"IGAUSS", {1, 1e-11}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9B9}, 0},
    {"IGAUSS", {1e10, 1e-9}, U_NORMAL, INV, M, {}, {0x8C7FE9B8}, 0},
    {"IGAUSS?", {1e10, 1e-9}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_igauss(1e10, 1e-9, s); }},
    {"WALD", {2, 3}, U_NORMAL, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_igauss(2, 3, s); }},
    {"WALD", {1, 0}, U_NORMAL, INV, M, {0, 1}, {0x8C7FE9A7}, 0},
};

class GeneratorHandlers : public ::testing::Test {
 protected:
  minihost::MiniHost host;
};

TEST_F(GeneratorHandlers, CaseTable) {
  for (const Case& c : CASES) run_case(host, c);
}

// GAUSSIAN's entry has no parameter names; LOGNORMAL quotes the long text.
TEST_F(GeneratorHandlers, ReportTexts) {
  using minihost::double_arg;
  using minihost::int_arg;
  using minihost::text_arg;
  ScriptedStream s(U_NORMAL);
  double r;
  int32_t g = keyword_index("GAUSSIAN");
  Call gauss({5, -1});
  keyword_table[g].handler(3, g, gauss.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args,
            (std::vector<minihost::Arg>{text_arg("GAUSSIAN"), double_arg(5), double_arg(-1), int_arg(3), double_arg(0),
                                        text_arg("GAUSSIAN"), text_arg(""), text_arg(""),
                                        text_arg("(ABS(mu) <= 1e14*sigma) or (sigma = 0)")}));
  host.clearLog();
  int32_t l = keyword_index("LOGNORMAL");
  Call logn({50, 100});
  keyword_table[l].handler(3, l, logn.call(), &r, s.stream.get());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args,
            (std::vector<minihost::Arg>{
                text_arg("LOGNORMAL"), double_arg(50), double_arg(100), text_arg("LOGNORMAL"), text_arg("mu"),
                text_arg("sigma"),
                text_arg("(ABS(mu) + 7*sigma <= 709) and ((sigma >= max(1, ABS(mu)) * 1e-13) or (sigma = 0))")}));
  EXPECT_EQ(s.script.drawn, 0u);
}

}  // namespace

// IGAUSS where the smaller root of Michael, Schucany and Haas cancels or is
// approximated: the variate against its exact value (mpmath, 40 digits,
// from the polar pair of the first two uniforms and a third of 0, which
// keeps that root). Far below the mean (y = mu z^2 some 7e4 times lambda)
// mu + (mu / (2 lambda)) (y - root) would keep only 11 digits; at
// lambda / mu = 1e-7 with a small z (y = 5e-5 lambda) the root lies next to
// mu, where lambda / z^2 would give 19709.
TEST_F(GeneratorHandlers, InverseGaussianRootsKeepTheirDigits) {
  struct Row {
    std::vector<double> params;
    std::vector<double> u;
    double exact;
  };
  const Row rows[] = {
      {{1e-5, 1}, {0.9, 0.6, 0.0}, 0.000013774618766385640171},
      {{1e-7, 1}, {0.5 + 0x1p-20, 0.9, 0.0}, 0.99290233451224433375},
  };
  for (const Row& r : rows) {
    Call call(r.params);
    ScriptedStream s(r.u);
    double result = 0;
    int32_t k = keyword_index("IGAUSS");
    ASSERT_EQ(keyword_table[k].handler(call.call()->argCount, k, call.call(), &result, s.stream.get()), RC_OK);
    EXPECT_NEAR(result, r.exact, 1e-15 * r.exact);
  }
}
