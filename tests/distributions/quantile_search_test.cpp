// The continuous quantile search on distributions with closed-form quantiles,
// driven through its callbacks.
#include "distributions/quantile_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/missing.h"

namespace {

// A distribution given by its lower-tail probability; the callbacks count and
// record the points they are asked about.
struct Model {
  explicit Model(double (*f)(double)) : cdf(f) {}
  double (*cdf)(double);
  double (*logSf)(double) = nullptr;  // ln P(X > x) where 1 - cdf would round away
  double start = 1.0;
  double grow = 2.0;
  double shrink = 0.5;
  int starts = 0;
  std::vector<double> points;
  bool failEvaluation = false;
  bool fixed = false;  // the cell gets fixedCell at every point
  double fixedCell = 0;
};

double exponential_cdf(double x) { return x <= 0 ? 0.0 : -std::expm1(-x); }
double logistic_cdf(double x) { return 1.0 / (1.0 + std::exp(-x)); }

int start_cb(QuantileSearch* s) {
  Model* m = static_cast<Model*>(s->user);
  ++m->starts;
  s->start = m->start;
  s->grow = m->grow;
  s->shrink = m->shrink;
  return 0;
}

int evaluate_cb(QuantileSearch* s) {
  Model* m = static_cast<Model*>(s->user);
  m->points.push_back(s->x);
  if (m->failEvaluation) return 1;
  if (m->fixed) {
    *s->cell = m->fixedCell;
    return 0;
  }
  const double p = m->cdf(s->x);
  switch (s->targetScale) {
    case QS_PROB:
      *s->cell = p;
      break;
    case QS_LOG_PROB:
      *s->cell = std::log(p);
      break;
    default:
      *s->cell = m->logSf != nullptr ? m->logSf(s->x) : std::log1p(-p);
      break;
  }
  return 0;
}

QuantileSearch make_search(Model* m, uint32_t scale, uint32_t interpolation, double* cell) {
  QuantileSearch s{};
  s.targetScale = scale;
  s.interpolation = interpolation;
  s.cell = cell;
  s.user = m;
  s.startCb = start_cb;
  s.evaluateCb = evaluate_cb;
  return s;
}

double cell_of(uint32_t scale, double p) {
  return scale == QS_PROB ? p : scale == QS_LOG_PROB ? std::log(p) : std::log1p(-p);
}

// Exponential quantiles -ln(1 - p) on every scale and interpolation, with and
// without the midpoint safeguard; the log scales reach far into both tails.
TEST(QuantileSearch, ExponentialQuantilesOnEveryScale) {
  struct Case {
    uint32_t scale;
    uint32_t interpolation;
    uint8_t safeguard;
    double p;
  };
  std::vector<Case> cases;
  for (uint32_t scale : {QS_PROB, QS_LOG_PROB, QS_LOG_UPPER}) {
    for (uint32_t interp : {QS_LINEAR, QS_GEOMETRIC}) {
      for (uint8_t guard : {0, 1}) {
        for (double p : {1e-6, 0.01, 0.3, 0.5, 0.9, 0.999}) cases.push_back({scale, interp, guard, p});
      }
    }
  }
  // 0.5^40 from the start 1 reaches the far lower tail within the 70 bracket steps.
  for (double p : {1e-12, 1e-10}) cases.push_back({QS_LOG_PROB, QS_GEOMETRIC, 0, p});
  for (const Case& c : cases) {
    Model m{exponential_cdf};
    double cell = cell_of(c.scale, c.p);
    QuantileSearch s = make_search(&m, c.scale, c.interpolation, &cell);
    s.safeguard = c.safeguard;
    s.absTol = 1e-13;
    const double want = -std::log1p(-c.p);
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " interp " << c.interpolation << " guard "
                                    << int(c.safeguard) << " p " << c.p);
    ASSERT_EQ(quantile_search(&s), 0);
    EXPECT_NEAR(s.x, want, 1e-6 * want);
    EXPECT_EQ(s.relTol, QS_REL_TOL_FLOOR);
    EXPECT_LT(m.points.size(), 150u);
  }
  // Far upper tail on the log-upper scale: q = 1e-200 gives x = 200 ln 10.
  Model m{exponential_cdf};
  m.logSf = [](double x) { return -x; };
  double cell = -200 * std::log(10.0);
  QuantileSearch s = make_search(&m, QS_LOG_UPPER, QS_GEOMETRIC, &cell);
  ASSERT_EQ(quantile_search(&s), 0);
  EXPECT_NEAR(s.x, 200 * std::log(10.0), 1e-6);
}

// Geometric steps are relative (ln of the ratio of two points), so they are
// accepted against relTol itself, not relTol times x: far from 1 the quantile
// of a narrow distribution keeps its digits.
TEST(QuantileSearch, GeometricStepsAcceptedAsRelativeSteps) {
  for (double location : {1e5, 1e9}) {
    for (double q : {0.05, 0.3, 0.5, 0.9}) {
      static double loc, scale;
      loc = location;
      scale = std::sqrt(location);
      Model m{[](double x) { return 1.0 / (1.0 + std::exp(-(x - loc) / scale)); }};
      m.logSf = [](double x) {
        const double z = (x - loc) / scale;
        return z > 0 ? -z - std::log1p(std::exp(-z)) : -std::log1p(std::exp(z));
      };
      m.start = location - 2 * scale;
      m.grow = 1.5;
      m.shrink = 0.9;
      double cell = std::log(q);
      QuantileSearch s = make_search(&m, QS_LOG_UPPER, QS_GEOMETRIC, &cell);
      s.absTol = 1e-13;
      ASSERT_EQ(quantile_search(&s), 0) << location << ", " << q;
      const double want = location + scale * std::log((1 - q) / q);
      EXPECT_NEAR(s.x, want, 1e-5 * scale) << location << ", " << q;
    }
  }
}

// A linear search evaluates at 0 first and turns to negative x when the value
// there lies above the target; the logistic logit is linear, so the secant is exact.
TEST(QuantileSearch, LinearSearchOrientsToNegativeAnswers) {
  for (double p : {0.001, 0.2, 0.45, 0.55, 0.8, 0.999}) {
    Model m{logistic_cdf};
    double cell = p;
    QuantileSearch s = make_search(&m, QS_PROB, QS_LINEAR, &cell);
    s.minX = -1e300;  // negative starts are admissible here
    ASSERT_EQ(quantile_search(&s), 0) << p;
    EXPECT_EQ(m.points.front(), 0.0);
    EXPECT_NEAR(s.x, std::log(p / (1 - p)), 1e-7) << p;
  }
}

TEST(QuantileSearch, StartAtTheTargetAnswersAfterOneEvaluation) {
  Model m{exponential_cdf};
  m.start = 2.0;
  double cell = std::log(exponential_cdf(2.0));
  QuantileSearch s = make_search(&m, QS_LOG_PROB, QS_GEOMETRIC, &cell);
  EXPECT_EQ(quantile_search(&s), 0);
  EXPECT_EQ(s.x, 2.0);
  EXPECT_EQ(s.converged, 1);
  EXPECT_EQ(m.points, std::vector<double>{2.0});
}

TEST(QuantileSearch, GivenBracketTakesTheTargetFromValue) {
  Model m{exponential_cdf};
  double cell = 0;
  QuantileSearch s = make_search(&m, QS_LOG_UPPER, QS_GEOMETRIC, &cell);
  s.startCb = nullptr;
  s.bracketGiven = 1;
  s.value = std::log(0.25);
  s.xLo = 3.0;  // value below the target: right of the answer ln 4
  s.xHi = 0.5;
  ASSERT_EQ(quantile_search(&s), 0);
  EXPECT_NEAR(s.x, std::log(4.0), 1e-7);
  EXPECT_EQ(m.points[0], 3.0);
  EXPECT_EQ(m.points[1], 0.5);
}

// Cell values at the ends of the scales are clamped before the logit.
TEST(QuantileSearch, CellValuesAreClamped) {
  struct Case {
    uint32_t scale;
    double cellValue;
    double read;
  };
  const Case cases[] = {{QS_PROB, 0.0, 1.110223024625157e-16},
                        {QS_PROB, 1.0, 0.999999999},
                        {QS_PROB, 1.5, 0.999999999},
                        {QS_LOG_PROB, 0.0, -2.220446049250314e-16},
                        {QS_LOG_UPPER, 0.5, -2.220446049250314e-16}};
  for (const Case& c : cases) {
    Model m{exponential_cdf};
    m.fixed = true;
    m.fixedCell = c.cellValue;
    double cell = cell_of(c.scale, 0.5);
    QuantileSearch s = make_search(&m, c.scale, QS_GEOMETRIC, &cell);
    EXPECT_EQ(quantile_search(&s), 1);  // a constant value never brackets
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(s.value, c.read) << c.scale << " " << c.cellValue;
    EXPECT_EQ(m.points.size(), 71u);  // the start and 70 multiplications
  }
}

TEST(QuantileSearch, FailuresAndTheirCodes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    uint32_t scale;
    double target;
    double minX;
    bool failEvaluation;
    double grow;
    int status;
    int32_t code;
    size_t evaluations;
  };
  const Case cases[] = {
      {"missing target", QS_LOG_PROB, MISSING_VALUE, 0, false, 2, 1, QUANTILE_BAD_INPUT, 0},
      {"NaN target", QS_PROB, nan, 0, false, 2, 1, QUANTILE_BAD_INPUT, 0},
      {"start below minX", QS_PROB, 0.5, 1.5, false, 2, 1, QUANTILE_BAD_INPUT, 0},
      {"scale out of range", 3, 0.5, 0, false, 2, 1, -7, 0},
      {"evaluation fails", QS_PROB, 0.5, 0, true, 2, 1, -7, 1},
      // 1.0001^70 does not reach the exponential median from 1e-3.
      {"no bracket in 70 steps", QS_PROB, 0.5, 0, false, 1.0001, 1, 1, 71},
      // 1 + 1e-17 rounds to 1: every step would be the start again.
      {"no move: the factor rounds to 1", QS_PROB, 0.5, 0, false, 1 + 1e-17, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Model m{exponential_cdf};
    m.start = c.what[0] == 'n' && c.what[1] == 'o' ? 1e-3 : 1.0;
    m.grow = c.grow;
    m.failEvaluation = c.failEvaluation;
    double cell = c.target;
    QuantileSearch s = make_search(&m, c.scale, QS_GEOMETRIC, &cell);
    s.minX = c.minX;
    s.code = -7;
    EXPECT_EQ(quantile_search(&s), c.status) << c.what;
    EXPECT_EQ(s.code, c.code) << c.what;
    EXPECT_EQ(m.points.size(), c.evaluations) << c.what;
    EXPECT_EQ(m.starts, c.scale > QS_LOG_UPPER ? 0 : 1) << c.what;
  }
  QuantileSearch s{};
  EXPECT_EQ(quantile_search(&s), 1);  // no cell
}

// Values that are NaN at every point end the search with a failure, not a hang.
TEST(QuantileSearch, NanValuesFailWithinTheStepLimits) {
  for (uint32_t scale : {QS_PROB, QS_LOG_PROB, QS_LOG_UPPER}) {
    for (uint8_t guard : {0, 1}) {
      Model m{exponential_cdf};
      m.fixed = true;
      m.fixedCell = std::numeric_limits<double>::quiet_NaN();
      double cell = cell_of(scale, 0.5);
      QuantileSearch s = make_search(&m, scale, QS_LINEAR, &cell);
      s.safeguard = guard;
      EXPECT_NE(quantile_search(&s), 0);
      EXPECT_LE(m.points.size(), 72u);
    }
  }
}

}  // namespace
