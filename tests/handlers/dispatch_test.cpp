// Every distribution keyword of these handlers answers through rand_call and
// the keyword table, at a call site that caches its handler.
#include <cmath>

#include "handler_fixture.h"

using namespace handler_test;

namespace {

// One call site with a constant keyword, kept between evaluations.
struct Site {
  // The record's argument 1 points at text and text points into keyword, while arguments 2 up
  // point into values, so a Site must stay where it was built: a copy would still point at the
  // first Site's members.
  std::string keyword;
  std::vector<double> values;
  std::vector<uint8_t> record;
  HostString text{};

  // The count includes the keyword as argument 1, so UNIFORM with {2, 5} gets argCount 3, with
  // arguments 2 and 3 pointing at 2 and 5. The record starts zeroed and is kept between calls, so
  // rand_call can fill and reuse the site's cache.
  Site(ToolContext* tool, const std::string& kw, const std::vector<double>& params) : keyword(kw), values(params) {
    const int32_t argCount = static_cast<int32_t>(params.size()) + 1;
    record.assign(function_call_size(argCount), 0);
    text.length = static_cast<int32_t>(keyword.size());
    text.text = keyword.data();
    FunctionCall* fc = call();
    fc->tool = tool;
    fc->argCount = argCount;
    // The keyword is flagged constant, which marks a call site whose keyword never changes.
    call_argument(fc, 1)->info = ARG_CONSTANT;
    call_argument(fc, 1)->value = &text;
    for (size_t i = 0; i < values.size(); ++i) call_argument(fc, static_cast<int32_t>(i) + 2)->value = &values[i];
  }
  FunctionCall* call() { return reinterpret_cast<FunctionCall*>(record.data()); }
};

struct Dispatch {
  const char* keyword;
  std::vector<double> params;
  // The bounds are the support each keyword's variates must fall in, not tight limits. For
  // example, INTEGER {-3, 3} must give -3 to 3, and TABLE {0.2, 0.3} must give categories 1 to 3.
  double low, high;  // every value lies in [low, high]
  bool whole = false;  // every value is a whole number
};

const Dispatch DISPATCH[] = {
    {"UNIFORM", {2, 5}, 2, 5},
    {"EXPONENTIAL", {2}, 0, INFINITY},
    {"CAUCHY", {}, -INFINITY, INFINITY},
    {"EXTREME", {1, 2, 0.1}, -INFINITY, INFINITY},
    {"GUMBEL", {1, 2}, -INFINITY, INFINITY},
    {"LAPLACE", {1, 2}, -INFINITY, INFINITY},
    {"LOGISTIC", {1, 2}, -INFINITY, INFINITY},
    {"PARETO", {2, 3}, 3, INFINITY},
    {"WEIBULL", {2, 3}, 0, INFINITY},
    {"GOMPERTZ", {2, 3}, 0, INFINITY},
    {"SHGOMPERTZ", {2, 3}, 0, INFINITY},
    {"TRIANGLE", {0.4}, 0, 1},
    {"NORMAL", {5, 2}, -INFINITY, INFINITY},
    {"GAUSSIAN", {5, 2}, -INFINITY, INFINITY},
    {"LOGNORMAL", {0, 1}, 0, INFINITY},
    {"GAMMA", {2.5, 2}, 0, INFINITY},
    {"ERLANG", {3}, 0, INFINITY},
    {"CHISQUARE", {4}, 0, INFINITY},
    {"BETA", {2, 3}, 0, 1},
    {"F", {5, 10}, 0, INFINITY},
    {"T", {5}, -INFINITY, INFINITY},
    {"IGAUSS", {2, 3}, 0, INFINITY},
    {"WALD", {2, 3}, 0, INFINITY},
    {"BERNOULLI", {0.5}, 0, 1, true},
    {"BINOMIAL", {0.5, 10}, 0, 10, true},
    {"GEOMETRIC", {0.3}, 1, INFINITY, true},
    {"HYPERGEOMETRIC", {20, 5, 8}, 0, 5, true},
    {"INTEGER", {-3, 3}, -3, 3, true},
    {"NEGBINOMIAL", {0.5, 3}, 0, 4294967295.0, true},
    {"POISSON", {4}, 0, INFINITY, true},
    {"TABLE", {0.2, 0.3}, 1, 3, true},
    {"CONMAXPOI", {3, 1.5}, 0, INFINITY, true},
    {"GENPOISSON", {2, 0.5}, 0, INFINITY, true},
    {"TWEEDIE", {1.5, 2, 0.7}, 0, INFINITY},
};

TEST(HandlerDispatch, EveryKeywordAnswersThroughTheTable) {
  minihost::MiniHost host;
  for (const Dispatch& d : DISPATCH) {
    SCOPED_TRACE(d.keyword);
    Site site(host.tool(), d.keyword, d.params);
    for (int i = 0; i < 50; ++i) {
      // Resetting r before each draw means a result left from the previous draw cannot be counted
      // again.
      double r = MISSING_VALUE;
      ASSERT_EQ(rand_call(site.call(), &r), RC_OK);
      EXPECT_TRUE(r >= d.low && r <= d.high) << r;
      if (d.whole) {
        EXPECT_EQ(r, std::floor(r));
      }
    }
    // After the first draw, rand_call must have stored a handler in the site's cache.
    EXPECT_NE(site.call()->callSiteCache->handler, nullptr);
  }
  // Any message issued by any keyword, even a warning, fails the test.
  EXPECT_TRUE(host.issuedCodes().empty());
}

// GAUSSIAN and NORMAL, WALD and IGAUSS share their handlers: the same seed
// gives the same values.
TEST(HandlerDispatch, SharedHandlersDrawAlike) {
  // Each keyword gets a fresh host with the same seed, so both members of a pair draw from the
  // same stream state with the same parameters {1, 2}.
  auto values = [](const char* keyword) {
    minihost::MiniHost host;
    host.setOptionText("RNGSEED=987");
    Site site(host.tool(), keyword, {1, 2});
    std::vector<double> v(8);
    for (double& x : v) rand_call(site.call(), &x);
    return v;
  };
  EXPECT_EQ(values("GAUSSIAN"), values("NORMAL"));
  EXPECT_EQ(values("WALD"), values("IGAUSS"));
}

}  // namespace
