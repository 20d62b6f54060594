// The discrete quantile solver on the geometric distribution, whose quantiles
// have a closed form, and on step functions that exercise its limits.
#include "distributions/discrete_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <iomanip>

#include "distributions/poisson_dist.h"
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

// The answer is exact: the smallest point whose probability reaches the
// target, however close the one below it comes. lower and upper are the tails
// at want - 1, for the message.
void expect_quantile(double got, double want, double lower, double upper, double p, bool = false) {
  EXPECT_EQ(got, want) << std::setprecision(17) << lower << " / " << upper << " target " << p;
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

// The direct path: a bracket search on probabilities at truncated points,
// then the integer bisection (answer xHi) or the logit secant (answer between
// xLo = trunc(result) and xHi = xLo + 1).
TEST(DiscreteSolver, DirectPathLowerQuantiles) {
  for (uint32_t method : {DQ_BISECTION, DQ_SECANT}) {
    for (const QuantileCase& c : quantile_cases()) {
      Geometric g{1 - c.theta};
      DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
      s.transformed = 0;
      s.method = method;
      s.prob = c.p;
      s.relTol = 1e-11;
      s.start = c.start;
      SCOPED_TRACE(testing::Message() << "method " << method << " theta " << c.theta << " p " << c.p << " start "
                                      << c.start);
      const int status = dq_solve(&s);
      const double want = geometric_lower(g.r, c.p);
      if (s.xLo == s.xHi) {
        // Collapsed at the lower limit: the quantile is 0.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(s.xHi, want);
      } else if (method == DQ_BISECTION) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(s.xHi, want);
      } else if (status == 0) {
        EXPECT_EQ(s.xHi, s.xLo + 1);
        EXPECT_TRUE(want == s.xLo || want == s.xHi) << s.xLo;
      } else {
        // Two points within one integer have equal logits, which ends the
        // secant as failed unless the logit is already at the target; the
        // bracket still holds the answer.
        EXPECT_EQ(status, 1);
        EXPECT_EQ(s.code, 1);
        EXPECT_LE(std::floor(s.xLo), want);
        EXPECT_GE(std::ceil(s.xHi), want);
      }
      for (double x : g.points) EXPECT_EQ(x, std::trunc(x));
      EXPECT_LT(g.points.size(), 80u);
    }
  }
}

TEST(DiscreteSolver, DirectPathTruncatesAndRoundsTheBracketEnds) {
  // The start 3.7 is evaluated at 3 and stays the bracket's first end.
  Geometric g{0.5};
  DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
  s.transformed = 0;
  s.method = DQ_BISECTION;
  s.prob = 0.999;
  s.start = 3.7;
  ASSERT_EQ(dq_solve(&s), 0);
  EXPECT_EQ(g.points[0], 3.0);
  EXPECT_EQ(s.xHi, geometric_lower(0.5, 0.999));
  // A given bracket [2.5, 9.2] becomes [2, 10] before the first midpoint, 6.
  Geometric h{0.5};
  DiscreteQuantileSolver b = make_solver(&h, geometric_cdf_cb);
  b.transformed = 0;
  b.method = DQ_BISECTION;
  b.haveBracket = 1;
  b.xLo = 2.5;
  b.xHi = 9.2;
  b.start = 2.5;
  b.prob = 0.99;
  ASSERT_EQ(dq_solve(&b), 0);
  ASSERT_GE(h.points.size(), 3u);
  EXPECT_EQ(h.points[0], 2.0);  // the given ends, truncated
  EXPECT_EQ(h.points[1], 9.0);
  EXPECT_EQ(h.points[2], 6.0);
  EXPECT_EQ(b.xHi, geometric_lower(0.5, 0.99));
}

// A callback with a smooth logit of the unrounded point result, for the
// secants' iteration rules: logit = scale (result - root), or scale times the
// cube root of (result - root).
struct SmoothLogit {
  double root;
  double scale;
  bool cubeRoot;
  std::vector<double> points;
};

int smooth_cb(DiscreteQuantileSolver* s) {
  SmoothLogit* f = static_cast<SmoothLogit*>(s->owner);
  f->points.push_back(s->result);
  const double d = s->result - f->root;
  const double l = f->scale * (f->cubeRoot ? std::cbrt(d) : d);
  s->prob = 1 / (1 + std::exp(-l));
  return 0;
}

DiscreteQuantileSolver direct_secant(SmoothLogit* f, double lo, double hi, double p) {
  DiscreteQuantileSolver s{};
  s.method = DQ_SECANT;
  s.haveBracket = 1;
  s.xLo = lo;
  s.xHi = hi;
  s.start = lo;
  s.prob = p;
  s.upperLimit = 2147483647;
  s.owner = f;
  s.probCb = smooth_cb;
  return s;
}

TEST(DiscreteSolver, DirectSecantIterationRule) {
  // A linear logit: the target 0.7 (logit ln(7/3)) is met at 1084.73, and the
  // answer lies between trunc(result) and the next integer.
  SmoothLogit line{1000.0, 0.01, false, {}};
  DiscreteQuantileSolver s = direct_secant(&line, 600, 1500, 0.7);
  ASSERT_EQ(dq_solve(&s), 0);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.xLo, 1084);
  EXPECT_EQ(s.xHi, 1085);
  EXPECT_LE(line.points.size(), 6u);
  // A cube-root logit through the target 0.5: the secant falls into a cycle of
  // four points and stops in its 33rd iteration, which counts as failure.
  SmoothLogit cycle{1e6, 0.01, true, {}};
  DiscreteQuantileSolver c = direct_secant(&cycle, 0, 2.1e6, 0.5);
  EXPECT_EQ(dq_solve(&c), 1);
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(cycle.points.size(), 2u + 33u);  // the two given ends, then 33 iterations
}

TEST(DiscreteSolver, DirectSecantStallTestUsesTheSignedTarget) {
  // Two ends whose logits differ by less than relTol times the target logit.
  for (double p : {0.8, 0.2}) {
    SmoothLogit flat{0, 1e-12, false, {}};
    DiscreteQuantileSolver s = direct_secant(&flat, 10, 20, p);
    const int status = dq_solve(&s);
    if (p > 0.5) {
      // Positive target logit: a stall, finished at the current point.
      EXPECT_EQ(status, 0);
      EXPECT_EQ(s.result, 20);
      EXPECT_EQ(flat.points.size(), 2u);
    } else {
      // Negative target logit: never a stall; the secant steps on.
      EXPECT_GT(flat.points.size(), 2u);
    }
  }
}

// Probability 0.5 + (x - 100) / 1000 at the truncated point: exactly 0.5 at 100.
int linear_prob_cb(DiscreteQuantileSolver* s) {
  static_cast<std::vector<double>*>(s->owner)->push_back(s->x);
  s->prob = 0.5 + (s->x - 100) / 1000;
  return 0;
}

TEST(DiscreteSolver, DirectSecantExactHit) {
  std::vector<double> points;
  DiscreteQuantileSolver s{};
  s.method = DQ_SECANT;
  s.haveBracket = 1;
  s.xLo = 50.5;
  s.xHi = 150;
  s.start = 50.5;
  s.prob = 0.5;
  s.upperLimit = 1000;
  s.owner = &points;
  s.probCb = linear_prob_cb;
  s.code = -7;
  ASSERT_EQ(dq_solve(&s), 0);
  // The secant point 100.25 hits the target at trunc 100: the untruncated
  // point becomes every bracket field, and code is left alone.
  EXPECT_EQ(points.back(), 100);
  EXPECT_NEAR(s.x, 100.25, 1e-9);
  EXPECT_NE(s.x, 100);
  EXPECT_EQ(s.xLo, s.x);
  EXPECT_EQ(s.xHi, s.x);
  EXPECT_EQ(s.code, -7);
}

TEST(DiscreteSolver, DirectPathEdges) {
  struct Case {
    const char* what;
    double prob;
    double start;
    double lowerLimit;
    int status;
    int32_t code;
  };
  const Case cases[] = {
      {"missing target", MISSING_VALUE, 3, 0, 1, QUANTILE_BAD_INPUT},
      {"NaN target", std::numeric_limits<double>::quiet_NaN(), 3, 0, 1, QUANTILE_BAD_INPUT},
      {"start below the lower limit", 0.5, 2, 3, 1, -7},
      {"start above the upper limit", 0.5, 2147483648.0, 0, QUANTILE_ABOVE_LIMIT, -7},
      // start 0: ceil(0 * grow) stays 0 and the search spends its iterations.
      {"start 0 below the target", 0.9, 0, 0, 1, 1},
      {"target below the lower limit", 0.1, 20, 0.9, 0, -7},
  };
  for (const Case& c : cases) {
    Geometric g{0.5};
    DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
    s.transformed = 0;
    s.prob = c.prob;
    s.start = c.start;
    s.lowerLimit = c.lowerLimit;
    s.code = -7;
    EXPECT_EQ(dq_solve(&s), c.status) << c.what;
    EXPECT_EQ(s.code, c.code) << c.what;
    EXPECT_LE(g.points.size(), 33u) << c.what;
    if (c.status == QUANTILE_ABOVE_LIMIT) {
      EXPECT_EQ(s.result, 2147483647.0);
    }
  }
  // A given bracket beyond the limits is evaluated inside them.
  Geometric g{0.5};
  DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
  s.transformed = 0;
  s.method = DQ_BISECTION;
  s.haveBracket = 1;
  s.xLo = -5;
  s.xHi = 3000;
  s.upperLimit = 1000;
  s.prob = 0.9;
  EXPECT_EQ(dq_solve(&s), 0);
  for (double x : g.points) {
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 1000.0);
  }
}

// The transformed path without transforms: a secant on the logits kept inside
// the bracket, then (polish) the direct secant.
TEST(DiscreteSolver, BracketedSecantLowerQuantiles) {
  for (uint8_t polish : {0, 1}) {
    for (const QuantileCase& c : quantile_cases()) {
      Geometric g{1 - c.theta};
      DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
      s.useTransforms = 0;
      s.polish = polish;
      s.prob = c.p;
      s.relTol = 1e-11;
      s.start = c.start;
      SCOPED_TRACE(testing::Message() << "polish " << int(polish) << " theta " << c.theta << " p " << c.p
                                      << " start " << c.start);
      const int status = dq_solve(&s);
      const double want = geometric_lower(g.r, c.p);
      if (polish == 0) {
        ASSERT_EQ(status, 0);
        // The quantile is the evaluated point or lies within one of it.
        EXPECT_LE(std::fabs(std::floor(s.x) - want), 1) << s.x;
        EXPECT_TRUE(want == s.xLo || want == s.xHi || want == s.x) << s.xLo << " " << s.xHi << " " << s.x;
      } else if (status != 0) {
        // The polish is the direct secant, which fails once two of its points
        // share an integer; the bracket still holds the answer.
        EXPECT_EQ(s.code, 1);
        EXPECT_LE(std::floor(s.xLo), want);
        EXPECT_GE(std::ceil(s.xHi), want);
      } else {
        EXPECT_TRUE(want == s.xLo || want == s.xHi) << s.xLo << " " << s.xHi;
      }
      EXPECT_LT(g.points.size(), 80u);
    }
  }
}

// A callback that answers from a table by point, 0.9 beyond it.
struct TableCdf {
  std::vector<double> prob;
  std::vector<double> points;
};

int table_cb(DiscreteQuantileSolver* s) {
  TableCdf* t = static_cast<TableCdf*>(s->owner);
  t->points.push_back(s->x);
  const size_t i = static_cast<size_t>(s->x);
  s->prob = i < t->prob.size() ? t->prob[i] : 0.9;
  return 0;
}

TEST(DiscreteSolver, BracketedSecantStopsWhenAnEndDoesNotMove) {
  // Given [0, 10] with target 0.5: the secant lands on 0 again (still below the
  // target), the lower end does not move, and the answer fields come from x.
  TableCdf t{{0.1, 0.12, 0.14, 0.16, 0.18, 0.2, 0.3, 0.7, 0.8, 0.85, 0.9}, {}};
  for (uint8_t polish : {0, 1}) {
    TableCdf f = t;
    DiscreteQuantileSolver s{};
    s.method = DQ_SECANT;
    s.transformed = 1;
    s.haveBracket = 1;
    s.polish = polish;
    s.xLo = 0;
    s.xHi = 10;
    s.start = 0;
    s.prob = 0.5;
    s.upperLimit = 100;
    s.owner = &f;
    s.probCb = table_cb;
    const int status = dq_solve(&s);
    SCOPED_TRACE(testing::Message() << "polish " << int(polish));
    // 0.1 and 0.9 at the ends; secant points 5 (0.2), 6 (0.3), 7 (0.7), then 6 again.
    const std::vector<double> secant = {0, 10, 5, 6, 7, 6};
    ASSERT_GE(f.points.size(), secant.size());
    EXPECT_EQ(std::vector<double>(f.points.begin(), f.points.begin() + 6), secant);
    if (polish == 0) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(f.points.size(), secant.size());
      EXPECT_EQ(s.x, 6);
      EXPECT_EQ(s.xLo, 6);
      EXPECT_EQ(s.xHi, 7);
    } else {
      // The polish starts from the bracket [6, 7]; its points 6.5 and 6.75 both
      // evaluate at 6, and equal logits away from the target end it as failed.
      EXPECT_GT(f.points.size(), secant.size());
      EXPECT_EQ(status, 1);
      EXPECT_EQ(s.code, 1);
    }
  }
}

// Targets outside (0, 1), infinite or NaN, end every path after a bounded
// number of evaluations (some with an answer at a limit, as for -inf).
TEST(DiscreteSolver, NonFiniteTargetsEndEveryPath) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Path {
    const char* what;
    uint8_t transformed, useTransforms, logitSupplied;
    uint32_t method;
  };
  const Path paths[] = {
      {"transformed secant", 1, 1, 0, DQ_SECANT},     {"logit secant", 1, 1, 1, DQ_SECANT},
      {"bracketed secant", 1, 0, 0, DQ_SECANT},       {"transformed bisection", 1, 0, 0, DQ_BISECTION},
      {"direct secant", 0, 0, 0, DQ_SECANT},          {"direct bisection", 0, 0, 0, DQ_BISECTION},
  };
  for (const Path& path : paths) {
    for (double target : {inf, -inf, std::numeric_limits<double>::quiet_NaN(), 2.0, 0.0}) {
      for (uint32_t given : {0u, 1u}) {
        Geometric g{0.9};
        DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
        s.transformed = path.transformed;
        s.useTransforms = path.useTransforms;
        s.logitSupplied = path.logitSupplied;
        s.method = path.method;
        s.prob = target;
        s.start = 5;
        s.haveBracket = given;
        s.xLo = 2;
        s.xHi = 400;
        SCOPED_TRACE(testing::Message() << path.what << " target " << target << " bracket " << given);
        const int status = dq_solve(&s);
        EXPECT_LE(g.points.size(), 100u) << "status " << status;
      }
    }
  }
  // An infinite target passes the entry test of the transformed secant's
  // convergence walk, where no probability crosses it: the walk fails at once.
  Geometric g{0.9};
  DiscreteQuantileSolver s = make_solver(&g, geometric_cdf_cb);
  s.prob = std::numeric_limits<double>::infinity();
  s.haveBracket = 1;
  s.xLo = 2;
  s.xHi = 400;
  EXPECT_EQ(dq_solve(&s), 1);
  EXPECT_EQ(s.code, 1);
  EXPECT_LE(g.points.size(), 4u);
}

}  // namespace

namespace {

// The three secant configurations the module's callers use.
enum class Config { LogitSecant, LogUpperTarget, TransformedSecant };

// A solver on the geometric law set up for the lower quantile of p (the
// upper quantile of q = 1 - p under the log-upper-tail target).
DiscreteQuantileSolver configured(Geometric* g, Config config, double p, double start) {
  DiscreteQuantileSolver s = make_solver(g, config == Config::LogUpperTarget ? geometric_sf_cb : geometric_cdf_cb);
  s.start = start;
  s.relTol = 1e-11;
  if (config == Config::LogUpperTarget) {
    s.targetMode = DQ_TARGET_LOG_UPPER;
    s.logitSupplied = 1;
    g->logSf = std::log1p(-p);
    s.probCell = &g->logSf;
  } else {
    s.targetMode = DQ_TARGET_PROB;
    s.prob = p;
    s.logitSupplied = config == Config::LogitSecant ? 1 : 0;
    if (config == Config::TransformedSecant) s.lowerLimit = 0.9;
  }
  return s;
}

// Where each configuration's caller reads the answer.
double answer(const DiscreteQuantileSolver& s, Config config) {
  return config == Config::TransformedSecant ? std::floor(s.x) : s.xHi;
}

// The smallest k whose value in the callback's own terms reaches the target:
// the lower tail against p, or the log upper tail against ln q.
double brute_force_answer(const Geometric& g, Config config, double p) {
  for (double k = 0;; ++k) {
    if (config == Config::LogUpperTarget ? g.logSfAt(k) <= std::log1p(-p) : -std::expm1(g.logSfAt(k)) >= p) return k;
  }
}

}  // namespace

// Targets a hair beside a step, where a tolerance would accept the point
// below, and beyond the probability clamps (1e-15, 0.999999999): every
// configuration gives the exact answer, from starts on both sides of it.
TEST(DiscreteSolver, ExactAnswersBesideTheSteps) {
  const Config configs[] = {Config::LogitSecant, Config::LogUpperTarget, Config::TransformedSecant};
  for (double ratio : {0.5, 0.9, 0.999}) {
    Geometric law{ratio};
    std::vector<double> targets;
    for (double k : {3.0, 17.0, 60.0}) {
      const double f = -std::expm1(law.logSfAt(k));
      if (f > 0.99999999999) continue;
      for (double rel : {-1e-9, -3e-12, 3e-12, 1e-9}) targets.push_back(f * (1 + rel));
    }
    targets.push_back(1 - 1e-11);
    for (double p : targets) {
      for (Config config : configs) {
        for (double start : {2.0, 500.0}) {
          Geometric g{ratio};
          DiscreteQuantileSolver s = configured(&g, config, p, start);
          SCOPED_TRACE(testing::Message() << std::setprecision(17) << "ratio " << ratio << " p " << p << " config "
                                          << int(config) << " start " << start);
          ASSERT_EQ(dq_solve(&s), 0);
          EXPECT_EQ(answer(s, config), brute_force_answer(g, config, p));
          EXPECT_LT(g.points.size(), 200u);
        }
      }
    }
  }
}

// A secant shortcut that picks the bracket end not evaluated last settles from
// that end's own probability: the Poisson lower quantile of p = 0.6472318887809841
// at mean 3 is 3, since P(X <= 3) = 0.64723188878223 >= p.
TEST(DiscreteSolver, ShortcutToTheOtherBracketEnd) {
  PoissonDist d{};
  d.lambda = 3;
  DiscreteQuantileSolver s{};
  s.targetMode = DQ_TARGET_PROB;
  s.method = DQ_SECANT;
  s.prob = 0.6472318887809841;
  s.relTol = 1e-11;
  s.grow = 1.5;
  s.shrink = 0.5;
  s.upperLimit = 2147483647;
  s.owner = &d;
  s.probCb = poisson_cdf_cb;
  s.useTransforms = s.logitSupplied = s.transformed = 1;
  // 0.5 (2 sqrt(3) - z(1 - p))^2 + 0.5: about twice the quantile.
  s.start = 0.5 * std::pow(2 * std::sqrt(3.0) + 0.3779, 2) + 0.5;
  ASSERT_EQ(dq_solve(&s), 0);
  EXPECT_EQ(s.xHi, 3);
}

// A distribution function flat over thousands of points: the unit steps give
// way to doubling steps and a bisection, which find the step exactly.
struct Plateau {
  double at;  // the first point past the flat stretch
  std::vector<double> points;
};

int plateau_cb(DiscreteQuantileSolver* s) {
  Plateau* f = static_cast<Plateau*>(s->owner);
  f->points.push_back(s->x);
  const double x = s->x;
  s->prob = x < 10 ? 0.03 * (x + 1) : x < f->at ? 0.3 : 0.8;
  s->logit = std::log(s->prob / (1 - s->prob));
  return 0;
}

TEST(DiscreteSolver, LongPlateauIsCrossed) {
  for (double at : {40.0, 5000.0, 3e6}) {
    for (uint8_t logits : {0, 1}) {
      for (double target : {0.5, 0.3000001}) {
        Plateau f{at, {}};
        DiscreteQuantileSolver s{};
        s.targetMode = DQ_TARGET_PROB;
        s.method = DQ_SECANT;
        s.prob = target;
        s.relTol = 1e-11;
        s.grow = 1.5;
        s.shrink = 0.5;
        s.lowerLimit = logits ? 0 : 0.9;
        s.upperLimit = 2147483647;
        s.start = 20;
        s.owner = &f;
        s.probCb = plateau_cb;
        s.useTransforms = s.transformed = 1;
        s.logitSupplied = logits;
        SCOPED_TRACE(testing::Message() << "at " << at << " logits " << int(logits) << " target " << target);
        ASSERT_EQ(dq_solve(&s), 0);
        EXPECT_EQ(logits ? s.xHi : std::floor(s.x), at);
        EXPECT_LT(f.points.size(), 150u);
      }
    }
  }
}

// The complementary log-log map and its inverse stay finite and ordered up to
// the last point of the range, so a bracket ending there leaves the secant
// a number to work with.
TEST(DiscreteSolver, LogLogAtTheTopOfTheRange) {
  for (double lower : {0.0, 0.9}) {
    DiscreteQuantileSolver s{};
    s.lowerLimit = lower;
    s.upperLimit = 2147483647;
    double previous = -INFINITY;
    for (double x : {2147483640.0, 2147483645.0, 2147483646.0, 2147483647.0}) {
      const double y = dq_loglog(x, &s);
      EXPECT_TRUE(std::isfinite(y)) << lower << ", " << x;
      EXPECT_GE(y, previous) << x;
      previous = y;
      const double back = dq_loglog_inverse(y, &s);
      EXPECT_TRUE(std::isfinite(back));
      EXPECT_NEAR(back, x, 2.0) << x;
    }
  }
}
