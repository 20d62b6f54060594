// The discrete quantile solver on the geometric distribution, whose quantiles
// have a closed form, and on step functions that exercise its limits.
#include "distributions/discrete_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <iomanip>

#include "host/missing.h"

namespace {

// Geometric distribution on 0, 1, 2, ...: P(X > k) = r^(k + 1) with r = 1 - theta.
struct Geometric {
  explicit Geometric(double ratio) : r(ratio) {}
  double r;
  std::vector<double> points;
  bool fail = false;
  double logSf = 0;  // the solver's cell under the log-upper-tail target
  double logSfAt(double k) const { return (k + 1) * std::log(r); }
};

int geometric_cdf_cb(DiscreteQuantileSolver* s) {
  Geometric* g = static_cast<Geometric*>(s->owner);
  g->points.push_back(s->x);
  if (g->fail) return 1;
  const double ls = g->logSfAt(s->x);
  const double lc = std::log1p(-std::exp(ls));
  s->prob = std::exp(lc);
  s->logit = lc - ls;
  return 0;
}

int geometric_sf_cb(DiscreteQuantileSolver* s) {
  Geometric* g = static_cast<Geometric*>(s->owner);
  g->points.push_back(s->x);
  if (g->fail) return 1;
  const double ls = g->logSfAt(s->x);
  g->logSf = ls;
  s->prob = std::exp(ls);
  s->logit = std::log1p(-std::exp(ls)) - ls;
  return 0;
}

// The smallest k with P(X <= k) >= p, and the smallest k with P(X > k) <= q.
double geometric_lower(double r, double p) { return std::ceil(std::log1p(-p) / std::log(r) - 1); }
double geometric_upper(double r, double q) { return std::ceil(std::log(q) / std::log(r) - 1); }

DiscreteQuantileSolver make_solver(Geometric* g, DqCallback cb) {
  DiscreteQuantileSolver s{};
  s.method = DQ_SECANT;
  s.grow = 1.5;
  s.shrink = 0.5;
  s.lowerLimit = 0;
  s.upperLimit = 2147483647;
  s.owner = g;
  s.probCb = cb;
  s.useTransforms = 1;
  s.transformed = 1;
  return s;
}

struct QuantileCase {
  double theta;
  double p;
  double start;
};

std::vector<QuantileCase> quantile_cases() {
  std::vector<QuantileCase> cases;
  for (double theta : {0.5, 0.1, 1e-3, 1e-6}) {
    for (double p : {0.01, 0.2, 0.51, 0.77, 0.95, 0.999}) {
      const double mean = (1 - theta) / theta;
      // Starts on either side of the answer; 1.5^31 limits how far the bracket may grow.
      for (double start : {std::max(1.0, 0.3 * mean), std::max(1.0, 3 * mean)}) cases.push_back({theta, p, start});
    }
  }
  return cases;
}

// The solver lets a point below the target count as reaching it when its
// probability lies within relTol of the target's on the smaller tail; there
// either integer is a fair answer. lower and upper are the tails at want - 1.
// The transformed secant judges "within" on the lower tail alone (lowerOnly).
void expect_quantile(double got, double want, double lower, double upper, double p, bool lowerOnly = false) {
  const bool close = p > 0.5 && !lowerOnly ? std::fabs(upper - (1 - p)) <= QS_REL_TOL_FLOOR * (1 - p)
                             : std::fabs(lower - p) <= QS_REL_TOL_FLOOR * p;
  if (got == want - 1 && close) return;
  EXPECT_EQ(got, want) << std::setprecision(17) << lower << " target " << p;
}

// The configuration of the Poisson lower quantile: target probability, logits
// from the callback, the logit secant and its unit-step walk; answer in xHi.
TEST(DiscreteSolver, LogitSecantLowerQuantiles) {
  for (const QuantileCase& c : quantile_cases()) {
    Geometric g{1 - c.theta};
    DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
    s.targetMode = DQ_TARGET_PROB;
    s.logitSupplied = 1;
    s.prob = c.p;
    s.relTol = 1e-11;
    s.start = c.start;
    SCOPED_TRACE(testing::Message() << "theta " << c.theta << " p " << c.p << " start " << c.start);
    ASSERT_EQ(dq_solve(&s), 0);
    const double want = geometric_lower(g.r, c.p);
    expect_quantile(s.xHi, want, -std::expm1(g.logSfAt(want - 1)), std::exp(g.logSfAt(want - 1)), c.p);
    EXPECT_LT(g.points.size(), 120u);
  }
}

// The configuration of the Poisson upper quantile: the target ln q in the cell.
TEST(DiscreteSolver, LogUpperTargetUpperQuantiles) {
  for (const QuantileCase& c : quantile_cases()) {
    Geometric g{1 - c.theta};
    DiscreteQuantileSolver s = make_solver(&g, geometric_sf_cb);
    s.targetMode = DQ_TARGET_LOG_UPPER;
    s.logitSupplied = 1;
    const double q = 1 - c.p;
    g.logSf = std::log(q);
    s.probCell = &g.logSf;
    s.start = c.start;
    SCOPED_TRACE(testing::Message() << "theta " << c.theta << " q " << q << " start " << c.start);
    ASSERT_EQ(dq_solve(&s), 0);
    EXPECT_EQ(s.relTol, QS_REL_TOL_FLOOR);  // 0 is raised to the floor
    const double want = geometric_upper(g.r, q);
    expect_quantile(s.xHi, want, -std::expm1(g.logSfAt(want - 1)), std::exp(g.logSfAt(want - 1)), c.p);
  }
  // A far tail, q = 1e-250: the lower tail is 1 in doubles at every point near
  // the answer, yet 829 (P(X > 829) = 1.4e-250) is not an answer.
  Geometric g{0.5};
  DiscreteQuantileSolver s = make_solver(&g, geometric_sf_cb);
  s.targetMode = DQ_TARGET_LOG_UPPER;
  s.logitSupplied = 1;
  g.logSf = std::log(1e-250);
  s.probCell = &g.logSf;
  s.start = 10;
  ASSERT_EQ(dq_solve(&s), 0);
  EXPECT_EQ(s.xHi, geometric_upper(0.5, 1e-250));
}

// The configuration of the generalized Poisson lower quantile: the solver's
// own logits through the default transforms, lower limit 0.9; answer floor(x).
TEST(DiscreteSolver, TransformedSecantLowerQuantiles) {
  for (const QuantileCase& c : quantile_cases()) {
    Geometric g{1 - c.theta};
    DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
    s.targetMode = DQ_TARGET_PROB;
    s.prob = c.p;
    s.relTol = 1e-11;
    s.lowerLimit = 0.9;
    s.start = std::max(2.0, c.start);
    SCOPED_TRACE(testing::Message() << "theta " << c.theta << " p " << c.p << " start " << c.start);
    ASSERT_EQ(dq_solve(&s), 0);
    const double want = geometric_lower(g.r, c.p);
    expect_quantile(std::floor(s.x), want, -std::expm1(g.logSfAt(want - 1)), std::exp(g.logSfAt(want - 1)), c.p, true);
    for (double x : g.points) EXPECT_GE(x, 0.0);
  }
}

TEST(DiscreteSolver, TransformedBisectionLowerQuantiles) {
  for (const QuantileCase& c : quantile_cases()) {
    Geometric g{1 - c.theta};
    DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
    s.method = DQ_BISECTION;
    s.prob = c.p;
    // The transformed bisection halves between the bracket ends as they are; a
    // fractional start can leave it stuck one step short (as the secant is not).
    s.start = std::floor(c.start);
    SCOPED_TRACE(testing::Message() << "theta " << c.theta << " p " << c.p << " start " << c.start);
    ASSERT_EQ(dq_solve(&s), 0);
    const double want = geometric_lower(g.r, c.p);
    // The bisection stops early on a probability within 1e-12 of the target (the point is in x).
    if (s.xHi - s.xLo <= 1) {
      EXPECT_EQ(s.xHi, want);
    } else {
      EXPECT_NEAR(s.prob, c.p, 1e-12 * c.p);
    }
  }
}

// A step of the distribution function at `step`: below it the probability is
// 0.1, from it on 0.9; the geometric bracket from 1 reaches it in log2(step) steps.
struct StepFunction {
  explicit StepFunction(double at) : step(at) {}
  double step;
  std::vector<double> points;
};

int step_cb(DiscreteQuantileSolver* s) {
  StepFunction* f = static_cast<StepFunction*>(s->owner);
  f->points.push_back(s->x);
  s->prob = s->x >= f->step ? 0.9 : 0.1;
  return 0;
}

// 31 bracket steps may succeed, the 32nd may not.
TEST(DiscreteSolver, IterationLimitCountsTheLastIterationAsFailure) {
  for (double exponent : {31.0, 32.0}) {
    StepFunction f{std::ldexp(1.0, int(exponent))};
    DiscreteQuantileSolver s{};
    s.method = DQ_BISECTION;
    s.prob = 0.5;
    s.start = 1;
    s.grow = 2;
    s.shrink = 0.5;
    s.upperLimit = 1e12;
    s.owner = &f;
    s.probCb = step_cb;
    s.transformed = 1;
    const int status = dq_solve(&s);
    if (exponent == 31) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(s.code, 0);
      EXPECT_EQ(s.xHi, f.step);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(s.code, 1);
      EXPECT_EQ(f.points.size(), 33u);  // the start and 32 bracket steps
    }
  }
}

TEST(DiscreteSolver, StartAndLimitEdges) {
  struct Case {
    const char* what;
    double start;
    double lowerLimit;
    double p;
    int status;
    double x;
    size_t evaluations;
  };
  Geometric probe{0.5};
  const double atStart = -std::expm1(probe.logSfAt(5));
  const Case cases[] = {
      // ceil(0 * grow) stays 0: the bracket never grows.
      {"start 0 below the target", 0, 0, 0.9, 1, 0, 33},
      // The downward search meets the lower limit; x is its truncation.
      {"target below the lower limit", 20, 0.9, 0.1, 0, 0, 7},
      {"target below the lower limit 0", 20, 0, 0.1, 0, 0, 7},
      {"start at the target", 5, 0, atStart, 0, 5, 1},
  };
  for (const Case& c : cases) {
    Geometric g{0.5};
    DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
    s.logitSupplied = 1;
    s.prob = c.p;
    s.start = c.start;
    s.lowerLimit = c.lowerLimit;
    EXPECT_EQ(dq_solve(&s), c.status) << c.what;
    EXPECT_EQ(s.x, c.x) << c.what;
    EXPECT_EQ(g.points.size(), c.evaluations) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(s.xLo, s.xHi) << c.what;
    } else {
      EXPECT_EQ(s.code, 1) << c.what;
    }
  }
  Geometric g{0.5};
  DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
  s.prob = 0.5;
  s.start = 2147483648.0;
  EXPECT_EQ(dq_solve(&s), QUANTILE_ABOVE_LIMIT);
  EXPECT_EQ(s.result, 2147483647.0);
  EXPECT_TRUE(g.points.empty());
}

TEST(DiscreteSolver, BadInputAndCallbackFailures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    uint32_t mode;
    double prob;
    double start;
    bool fail;
    int status;
    int32_t code;
  };
  const Case cases[] = {
      {"missing target", DQ_TARGET_PROB, MISSING_VALUE, 3, false, 1, QUANTILE_BAD_INPUT},
      {"NaN target", DQ_TARGET_PROB, nan, 3, false, 1, QUANTILE_BAD_INPUT},
      {"missing target, log upper", DQ_TARGET_LOG_UPPER, MISSING_VALUE, 3, false, 1, QUANTILE_BAD_INPUT},
      {"start below the lower limit", DQ_TARGET_PROB, 0.5, -1, false, 1, QUANTILE_BAD_INPUT},
      {"NaN start", DQ_TARGET_PROB, 0.5, nan, false, 1, QUANTILE_BAD_INPUT},
      {"callback fails", DQ_TARGET_PROB, 0.5, 3, true, 1, -7},
      {"log lower without a bracket", DQ_TARGET_LOG_LOWER, 0.5, 3, false, 1, -7},
  };
  for (const Case& c : cases) {
    Geometric g{0.5};
    g.fail = c.fail;
    g.logSf = c.prob;
    DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
    s.targetMode = c.mode;
    s.probCell = &g.logSf;
    s.prob = c.prob;
    s.start = c.start;
    s.code = -7;
    EXPECT_EQ(dq_solve(&s), c.status) << c.what;
    EXPECT_EQ(s.code, c.code) << c.what;
  }
  Geometric g{0.5};
  DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
  s.prob = 0.5;
  s.start = 3;
  s.method = 7;
  EXPECT_EQ(dq_solve(&s), 1);
}

// Survival 1 below 100, then a geometric tail: the cell reads ln 1 = 0 and the
// logit -LOGIT_BIG at the lower bracket end, which the finite-logit bisection
// moves up before the secant.
struct FlatThenGeometric {
  double logSf = 0;
  std::vector<double> points;
};

int flat_sf_cb(DiscreteQuantileSolver* s) {
  FlatThenGeometric* f = static_cast<FlatThenGeometric*>(s->owner);
  f->points.push_back(s->x);
  f->logSf = s->x < 100 ? 0.0 : (s->x - 99) * std::log(0.9);
  s->prob = std::exp(f->logSf);
  s->logit = 0;  // replaced by the solver from the cell
  return 0;
}

TEST(DiscreteSolver, InfiniteLogitAtABracketEndIsBisectedAway) {
  FlatThenGeometric f;
  DiscreteQuantileSolver s{};
  s.targetMode = DQ_TARGET_LOG_UPPER;
  s.method = DQ_SECANT;
  f.logSf = std::log(0.5);
  s.probCell = &f.logSf;
  s.start = 1;
  s.grow = 2;
  s.shrink = 0.5;
  s.upperLimit = 2147483647;
  s.owner = &f;
  s.probCb = flat_sf_cb;
  s.useTransforms = 1;
  s.logitSupplied = 1;
  s.transformed = 1;
  ASSERT_EQ(dq_solve(&s), 0);
  EXPECT_EQ(s.xHi, 106);  // 0.9^6 > 0.5 >= 0.9^7
  // The bisection visited 96 (still flat) and 112 before the secant.
  EXPECT_NE(std::find(f.points.begin(), f.points.end(), 96.0), f.points.end());
}

TEST(DiscreteSolver, TransformsAndTheirEnds) {
  DiscreteQuantileSolver s{};
  s.lowerLimit = 0;
  s.upperLimit = 2147483647;
  EXPECT_EQ(dq_loglog_inverse(-709.8, &s), -1.0);  // lowerLimit - 1
  for (double x : {0.0, 1.0, 17.0, 1e4, 1e8}) {
    EXPECT_NEAR(dq_loglog_inverse(dq_loglog(x, &s), &s), x, 1e-6 * (x + 1)) << x;
  }
  EXPECT_NEAR(dq_logit(0.25, &s), std::log(1.0 / 3.0), 1e-15);
}

// NaN probabilities from the callback end every method with a status, never a hang.
int nan_cb(DiscreteQuantileSolver* s) {
  ++*static_cast<int*>(s->owner);
  s->prob = std::numeric_limits<double>::quiet_NaN();
  s->logit = s->prob;
  return 0;
}

TEST(DiscreteSolver, NanProbabilitiesEndTheSolve) {
  for (uint32_t method : {DQ_BISECTION, DQ_SECANT}) {
    for (uint8_t logits : {0, 1}) {
      int calls = 0;
      DiscreteQuantileSolver s{};
      s.method = method;
      s.prob = 0.5;
      s.start = 4;
      s.grow = 1.5;
      s.shrink = 0.5;
      s.upperLimit = 1000;
      s.owner = &calls;
      s.probCb = nan_cb;
      s.useTransforms = 1;
      s.logitSupplied = logits;
      s.transformed = 1;
      EXPECT_NE(dq_solve(&s), 0);
      EXPECT_LE(calls, 40);
    }
  }
}

}  // namespace
