// TWEEDIE above p = 2 drawn over and over at one call site of the real
// library: the first draw is the direct inversion of the seed's first
// uniform, bit for bit; every later one (from the site's quantile set-up)
// is within the inversion's tolerance of the seed's uniform at its place,
// by the module's own distribution function; the run is reproducible, and
// the site takes one uniform per draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "distributions/tweedie/record.h"
#include "distributions/tweedie/driver.h"
#include "run_minihost.h"

namespace {

// A script's rows: one value per site, separated by tabs.
std::vector<std::vector<double>> rows(const MinihostRun& r) {
  std::vector<std::vector<double>> v;
  for (const std::string& line : r.lines()) {
    std::vector<double> row;
    size_t at = 0;
    while (at <= line.size()) {
      const size_t tab = std::min(line.find('\t', at), line.size());
      row.push_back(std::stod(line.substr(at, tab - at)));
      at = tab + 1;
    }
    v.push_back(row);
  }
  return v;
}

// A site draws the law, a second site the stream's next uniform, in turn:
// the law's i-th draw inverts the seed's uniform 2i, the other site shows
// uniform 2i + 1.
TEST(TweedieSite, RepeatingLawMeetsTheToleranceEndToEnd) {
  struct Law {
    double p, mu, phi;
  };
  const int count = 200;
  const std::string seed = "20261217";
  const MinihostRun u = run_minihost({"--rngseed", seed, "--count", std::to_string(2 * count), "UNIFORM"});
  ASSERT_EQ(u.exitCode, 0) << u.err;
  std::vector<double> us;
  for (const auto& row : rows(u)) us.push_back(row.at(0));
  ASSERT_EQ(us.size(), static_cast<size_t>(2 * count));
  for (const Law law : {Law{2.5, 1, 1}, Law{10, 2, 0.5}}) {
    SCOPED_TRACE(law.p);
    char script[128];
    std::snprintf(script, sizeof script, "TWEEDIE, %.17g, %.17g, %.17g\nUNIFORM\n", law.p, law.mu, law.phi);
    const std::vector<std::string> args = {"--rngseed", seed, "--count", std::to_string(count), "--script", "-"};
    const MinihostRun a = run_minihost(args, script);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(run_minihost(args, script).out, a.out);
    const std::vector<std::vector<double>> r = rows(a);
    ASSERT_EQ(r.size(), static_cast<size_t>(count));
    TweedieDist q{};
    q.power = law.p;
    q.mu = law.mu;
    q.phi = law.phi;
    q.flags = TWEEDIE_LOWER_QUANTILE;
    q.density = us[0];
    ASSERT_EQ(tweedie_dist_eval(&q), 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(r[0].at(0)), std::bit_cast<uint64_t>(q.lowerQuantile));
    double worst = 0.0;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(r[i].size(), 2u);
      EXPECT_EQ(std::bit_cast<uint64_t>(r[i][1]), std::bit_cast<uint64_t>(us[2 * i + 1])) << "row " << i;
      TweedieDist d{};
      d.power = law.p;
      d.mu = law.mu;
      d.phi = law.phi;
      d.flags = TWEEDIE_CDF | TWEEDIE_SF;
      d.y = r[i][0];
      ASSERT_EQ(tweedie_dist_eval(&d), 0) << r[i][0];
      const double ui = us[2 * i];
      const double err = ui < 0.5 ? std::fabs(d.cdf - ui) : std::fabs(d.sf - (1.0 - ui));
      worst = std::max(worst, err / (1e-9 * std::min({ui, 1.0 - ui, 1e-3})));
    }
    EXPECT_LE(worst, 1.0);
  }
}

}  // namespace
