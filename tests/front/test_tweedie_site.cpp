// TWEEDIE above p = 2 at one call site: the first draw of a law is the direct
// inversion of its uniform, a law that comes again is set up once and drawn
// from the set-up within the inversion's tolerance, a new law goes direct
// again, a site whose laws keep changing builds nothing, and the stream gives
// one uniform per draw whichever way the draw is made.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "distributions/tweedie/record.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/inverse_table.h"
#include "front_test.h"

namespace {

struct Law {
  double p, mu, phi;
};
const Law A{2.5, 1, 1};
const Law B{4, 2, 0.5};

double direct(const Law& law, double u) {
  TweedieDist d{};
  d.power = law.p;
  d.mu = law.mu;
  d.phi = law.phi;
  d.flags = TWEEDIE_LOWER_QUANTILE;
  d.density = u;
  EXPECT_EQ(tweedie_dist_eval(&d), 0);
  return d.lowerQuantile;
}

// |F(x) - u| (of 1 - F above the median) over 1e-9 min(u, 1 - u, 1e-3).
double error_in_tolerances(const Law& law, double u, double x) {
  TweedieDist d{};
  d.power = law.p;
  d.mu = law.mu;
  d.phi = law.phi;
  d.flags = TWEEDIE_CDF | TWEEDIE_SF;
  d.y = x;
  EXPECT_EQ(tweedie_dist_eval(&d), 0);
  const double err = u < 0.5 ? std::fabs(d.cdf - u) : std::fabs(d.sf - (1.0 - u));
  return err / (1e-9 * std::min({u, 1.0 - u, 1e-3}));
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

class TweedieSite : public FrontTest {
 protected:
  // The first n uniforms after RESETSEED(777); the stream is then reseeded
  // again, so that the next n draws invert them.
  std::vector<double> uniforms(int n) {
    reseed();
    RandSite u = site("UNIFORM");
    std::vector<double> us;
    for (int i = 0; i < n; ++i) us.push_back(u.value());
    reseed();
    return us;
  }
  void reseed() {
    RandSite r = site("RESETSEED");
    EXPECT_EQ(r.value({777.0}), 777.0);
  }
  double draw(RandSite& s, const Law& law) {
    uint32_t status = 1;
    const double x = s.value({law.p, law.mu, law.phi}, &status);
    EXPECT_EQ(status, RC_OK);
    return x;
  }
  // Blocks of the size of a set-up the tool has handed out.
  size_t allocations() {
    const auto& blocks = host.allocations(host.tool());
    return std::count_if(blocks.begin(), blocks.end(),
                         [](const minihost::AllocatedBlock& b) { return b.size == sizeof(TweedieInverseTable); });
  }
  double next_uniform() {
    RandSite u = site("UNIFORM");
    return u.value();
  }
};

TEST_F(TweedieSite, SetsUpALawThatComesAgainAndDrawsFromIt) {
  const int n = 40;
  const std::vector<double> u = uniforms(n + 1);
  RandSite s = site("TWEEDIE");
  const double first = draw(s, A);
  EXPECT_EQ(bits(first), bits(direct(A, u[0])));
  ASSERT_NE(s.cache, nullptr);
  EXPECT_EQ(s.cache->tweedie.table, nullptr);
  const size_t before = allocations();
  for (int i = 1; i < n; ++i) {
    const double x = draw(s, A);
    EXPECT_LE(error_in_tolerances(A, u[i], x), 1.0) << "draw " << i << ", u = " << u[i];
  }
  EXPECT_EQ(s.cache->tweedie.state, TWEEDIE_SITE_READY);
  ASSERT_NE(s.cache->tweedie.table, nullptr);
  // One block for the set-up, from the tool's allocator, on the second draw.
  ASSERT_EQ(allocations(), before + 1);
  EXPECT_EQ(host.allocations(host.tool()).back().block, s.cache->tweedie.table);
  EXPECT_EQ(s.cache->tweedie.served, static_cast<uint64_t>(n - 1));
  // One uniform per draw.
  EXPECT_EQ(bits(next_uniform()), bits(u[n]));
}

// A new law's first draws are direct; the set-up it replaced answered one
// draw only, so the site waits for a run of 16 before it builds again, in
// the same block.
TEST_F(TweedieSite, RebuildsForANewLawOnlyOnceItRuns) {
  const int n = 20;
  const std::vector<double> u = uniforms(n + 3);
  RandSite s = site("TWEEDIE");
  draw(s, A);
  draw(s, A);
  ASSERT_EQ(s.cache->tweedie.state, TWEEDIE_SITE_READY);
  const TweedieInverseTable* table = s.cache->tweedie.table;
  const size_t before = allocations();
  for (int i = 0; i < n; ++i) {
    const double x = draw(s, B);
    const double ui = u[i + 2];
    const bool setUp = i + 1 >= static_cast<int>(SETUP_FIRST_RUN * SETUP_RUN_GROWTH);
    EXPECT_EQ(s.cache->tweedie.state, setUp ? TWEEDIE_SITE_READY : TWEEDIE_SITE_DIRECT) << "draw " << i;
    if (setUp) {
      EXPECT_LE(error_in_tolerances(B, ui, x), 1.0) << "draw " << i << ", u = " << ui;
    } else {
      EXPECT_EQ(bits(x), bits(direct(B, ui))) << "draw " << i;
    }
  }
  EXPECT_EQ(s.cache->tweedie.table, table);
  EXPECT_EQ(table->power, B.p);
  EXPECT_EQ(allocations(), before);
  EXPECT_EQ(bits(next_uniform()), bits(u[n + 2]));
}

// Laws that change from call to call, and a law the evaluator refuses, are
// never set up: every draw is the direct inversion, and nothing is allocated.
TEST_F(TweedieSite, ChangingOrRefusedLawsAreNeverSetUp) {
  const int n = 12;
  const std::vector<double> u = uniforms(n + 1);
  RandSite s = site("TWEEDIE");
  const size_t before = allocations();
  for (int i = 0; i < n; ++i) {
    const Law& law = i % 2 ? B : A;
    EXPECT_EQ(bits(draw(s, law)), bits(direct(law, u[i]))) << "draw " << i;
  }
  EXPECT_EQ(s.cache->tweedie.table, nullptr);
  EXPECT_EQ(bits(next_uniform()), bits(u[n]));
  RandSite refused = site("TWEEDIE");
  for (int i = 0; i < 3; ++i) {
    uint32_t status = 0;
    EXPECT_EQ(bits(refused.value({2.5, -1.0, 1.0}, &status)), bits(MISSING_VALUE));
    EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  }
  EXPECT_EQ(refused.cache->tweedie.table, nullptr);
  EXPECT_EQ(allocations(), before);
}

// The set-up belongs to the site, not to the stream: after RESETSEED the
// site's draws are the set-up's quantiles of the same uniforms again.
TEST_F(TweedieSite, ReseedingReplaysTheSetUpsDraws) {
  const int n = 10;
  const std::vector<double> u = uniforms(n);
  RandSite s = site("TWEEDIE");
  std::vector<double> first;
  for (int i = 0; i < n; ++i) first.push_back(draw(s, A));
  reseed();
  for (int i = 0; i < n; ++i) {
    const double x = draw(s, A);
    if (i > 0) {
      EXPECT_EQ(bits(x), bits(first[i])) << "draw " << i;
    } else {
      EXPECT_LE(error_in_tolerances(A, u[0], x), 1.0);
    }
  }
  EXPECT_EQ(s.cache->tweedie.served, static_cast<uint64_t>(2 * n - 1));
}

}  // namespace
