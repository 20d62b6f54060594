// The quantile set-up of one Tweedie law above p = 2: its draws against the
// evaluator's distribution function over the bulk and both tails up to the
// ends of the covered range, what lies beyond them, its bits from build to
// build, and the laws it refuses.
#include "distributions/tweedie/inverse_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "distributions/tweedie/record.h"
#include "distributions/tweedie/driver.h"

namespace {

struct Law {
  double p, mu, phi;
  double reach = 1e-5;  // both ends of the covered range at least this far out
};

// |F(x) - u| (|1 - F(x) - (1 - u)| above the median, where the upper tail
// is known to its own relative accuracy) in units of the draws' tolerance
// 1e-9 min(u, 1 - u, 1e-3).
double error_in_tolerances(const Law& law, double u, double x) {
  TweedieDist d{};
  d.power = law.p;
  d.mu = law.mu;
  d.phi = law.phi;
  d.flags = TWEEDIE_CDF | TWEEDIE_SF;
  d.y = x;
  EXPECT_EQ(tweedie_dist_eval(&d), 0) << "at x = " << x;
  const double err = u < 0.5 ? std::fabs(d.cdf - u) : std::fabs(d.sf - (1.0 - u));
  return err / (1e-9 * std::min({u, 1.0 - u, 1e-3}));
}

std::unique_ptr<TweedieInverseTable> built(const Law& law) {
  auto t = std::make_unique<TweedieInverseTable>();
  EXPECT_EQ(tweedie_table_build(t.get(), law.p, law.mu, law.phi), TWEEDIE_TABLE_OK);
  return t;
}

class TweedieInverseTableLaw : public ::testing::TestWithParam<Law> {};

// Uniforms over the bulk, each tail from 1e-3 down to the covered range's
// end (geometrically), and just inside both ends; just outside them the set-up
// gives way.
TEST_P(TweedieInverseTableLaw, DrawsMeetTheToleranceOfTheDistributionFunction) {
  const Law law = GetParam();
  const auto t = built(law);
  ASSERT_GT(t->count, 0);
  EXPECT_LE(t->lowest, law.reach);
  EXPECT_LE(t->highest, law.reach);
  std::vector<double> us;
  for (int i = 1; i < 24; ++i) us.push_back(i / 24.0 + 0.0123);
  for (int i = 0; i <= 8; ++i) {
    const double tail = t->lowest * std::pow(1e-3 / t->lowest, i / 8.0) * (1 + 1e-12);
    us.push_back(tail);
    us.push_back(1.0 - t->highest * std::pow(1e-3 / t->highest, i / 8.0) * (1 + 1e-6));
  }
  // Both sides of the change from F to 1 - F, and of the piece between them
  // left to the direct inversion where the evaluator's distribution
  // function moves from one sum to the other.
  us.push_back(t->lowEnd);
  us.push_back(std::nextafter(t->lowEnd, 0.0));
  double x = -1.0;
  if (t->gapEnd < 1.0) {
    us.push_back(1.0 - t->gapEnd * (1 - 1e-12));
    EXPECT_FALSE(tweedie_table_quantile(t.get(), (t->lowEnd + (1.0 - t->gapEnd)) / 2, &x));
  }
  double worst = 0.0;
  const auto in_gap = [&](double u) { return u >= t->lowEnd && !(1.0 - u <= t->gapEnd); };
  for (double u : us) {
    x = 0.0;
    if (in_gap(u)) {
      EXPECT_FALSE(tweedie_table_quantile(t.get(), u, &x)) << "u = " << u;
      continue;
    }
    ASSERT_TRUE(tweedie_table_quantile(t.get(), u, &x)) << "u = " << u;
    ASSERT_TRUE(x > 0.0 && x < INFINITY) << "u = " << u;
    const double e = error_in_tolerances(law, u, x);
    EXPECT_LE(e, 1.0) << "u = " << u << ", x = " << x;
    worst = std::max(worst, e);
  }
  RecordProperty("worst_error_in_tolerances", std::to_string(worst));
  x = -1.0;
  EXPECT_FALSE(tweedie_table_quantile(t.get(), t->lowest * (1 - 1e-9), &x));
  EXPECT_FALSE(tweedie_table_quantile(t.get(), 1.0 - t->highest * (1 - 1e-6), &x));
  EXPECT_FALSE(tweedie_table_quantile(t.get(), std::nan(""), &x));
  EXPECT_EQ(x, -1.0);
}

// Typical and skewed laws at the goals' powers, one just above 2, large and
// small means with large dispersions, a narrow law, laws at which the
// evaluator's distribution function moves from the integral of one tail to
// the other's by more than the tolerance allows (a small mean at p = 4, a
// large one at p = 100), and a law whose bulk lies far below its mean
// (whose far upper tail the evaluator's survival function leaves to the
// direct inversion: above 1e5 it no longer moves by the integral of the
// density, by up to 3e-7 of itself).
INSTANTIATE_TEST_SUITE_P(Laws, TweedieInverseTableLaw,
                         ::testing::Values(Law{2.5, 1, 1}, Law{4, 2, 0.5}, Law{10, 1, 1}, Law{100, 1, 1},
                                           Law{2.05, 1, 1}, Law{3.5, 10, 5}, Law{2.5, 1, 30}, Law{2.5, 100, 1e-4},
                                           Law{4, 1e4, 1e4}, Law{2.5, 1e-3, 1e4}, Law{4, 0.1, 0.5},
                                           Law{100, 100, 5, 1e-4}, Law{20, 5, 0.2, 1e-3}));

// Intervals in use and the header: a table is a function of its law alone,
// also when built over another law's table.
void expect_same_table(const TweedieInverseTable& a, const TweedieInverseTable& b) {
  ASSERT_EQ(a.count, b.count);
  EXPECT_EQ(0, std::memcmp(&a, &b, offsetof(TweedieInverseTable, intervals)));
  EXPECT_EQ(0, std::memcmp(a.intervals, b.intervals, sizeof(TweedieTableInterval) * a.count));
}

TEST(TweedieInverseTable, IsTheSameBitsFromBuildToBuild) {
  const auto a = built({4, 2, 0.5});
  auto b = built({10, 1, 1});
  ASSERT_EQ(tweedie_table_build(b.get(), 4, 2, 0.5), TWEEDIE_TABLE_OK);
  expect_same_table(*a, *b);
}

// Laws without a set-up cover no uniform, also in a table that held one.
TEST(TweedieInverseTable, RefusesLawsItCannotServe) {
  struct Case {
    Law law;
    int status;
  };
  const Case cases[] = {
      {{2.0, 1, 1}, TWEEDIE_TABLE_BAD_LAW},
      {{1.5, 1, 1}, TWEEDIE_TABLE_BAD_LAW},
      {{2.5, -1, 1}, TWEEDIE_TABLE_BAD_LAW},
      {{2.5, 1, 0}, TWEEDIE_TABLE_BAD_LAW},
      {{2.5, 1, INFINITY}, TWEEDIE_TABLE_BAD_LAW},
      {{std::nan(""), 1, 1}, TWEEDIE_TABLE_BAD_LAW},
      // The Cornish-Fisher quantiles of the direct inversion serve it.
      {{10, 1e-3, 1e-3}, TWEEDIE_TABLE_NARROW},
  };
  auto t = built({2.5, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.law.p);
    EXPECT_EQ(tweedie_table_build(t.get(), c.law.p, c.law.mu, c.law.phi), c.status);
    EXPECT_EQ(t->count, 0);
    double x = -1.0;
    for (double u : {1e-300, 0.25, 0.5, 0.75, 1.0 - 0x1p-53}) EXPECT_FALSE(tweedie_table_quantile(t.get(), u, &x));
    EXPECT_EQ(x, -1.0);
  }
}

// Just above 2 with a large dispersion the law's mass reaches far below the
// double range, the evaluator's two tails differ by 3%, and its
// evaluations are costly: no set-up, within the set-up's work budget.
// Just above 2 with a large dispersion most of the law's mass lies near 0,
// where the set-up's lower tail ends early: it serves the uniforms above
// its covered range's lower end within the tolerance and leaves the rest
// to the direct inversion.
TEST(TweedieInverseTable, ServesAWideLawNearTwoWhereItIsCovered) {
  const Law law{2.00003, 300, 200};
  const auto t = built(law);
  ASSERT_GT(t->count, 0);
  EXPECT_LT(t->lowest, 0.1);
  double x = -1.0;
  EXPECT_FALSE(tweedie_table_quantile(t.get(), t->lowest * (1 - 1e-9), &x));
  for (const double u : {t->lowest * (1 + 1e-9), 0.2, 0.5, 0.9, 0.999, 1 - 1e-6}) {
    if (u >= t->lowEnd && !(1.0 - u <= t->gapEnd)) continue;
    ASSERT_TRUE(tweedie_table_quantile(t.get(), u, &x)) << "u = " << u;
    EXPECT_LE(error_in_tolerances(law, u, x), 1.0) << "u = " << u << ", x = " << x;
  }
}

}  // namespace
