// The Poisson lower quantile through the real library: GENPOISSON with eta 0
// is the Poisson law, drawn by inverting its distribution function at the
// stream's uniform.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_minihost.h"

namespace {

// P(X <= k) for mean lambda by summing the masses (a small mean: no cancellation).
double poisson_cdf(double lambda, int k) {
  double sum = 0;
  for (int j = 0; j <= k; ++j) sum += std::exp(j * std::log(lambda) - lambda - std::lgamma(j + 1.0));
  return sum;
}

std::vector<std::string> draws(const std::vector<std::string>& args) {
  const MinihostRun run = run_minihost(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.lines();
}

}  // namespace

// Each draw is the smallest count whose distribution function reaches the
// uniform that the same seed gives UNIFORM.
TEST(PoissonQuantileE2E, DrawsAreExactQuantilesOfTheUniforms) {
  for (double lambda : {0.3, 7.5, 60.0}) {
    const std::string mean = std::to_string(lambda);
    const std::vector<std::string> u = draws({"--rngseed", "2026", "--count", "300", "UNIFORM"});
    const std::vector<std::string> k = draws({"--rngseed", "2026", "--count", "300", "GENPOISSON", mean, "0"});
    ASSERT_EQ(u.size(), 300u);
    ASSERT_EQ(k.size(), 300u);
    for (size_t i = 0; i < u.size(); ++i) {
      const double p = std::stod(u[i]);
      const int count = std::stoi(k[i]);
      const double below = count > 0 ? poisson_cdf(lambda, count - 1) : 0.0, at = poisson_cdf(lambda, count);
      // The sums are good to about 1e-15; a uniform closer than that to a step decides nothing here.
      if (std::fabs(p - below) < 1e-13 || std::fabs(p - at) < 1e-13) continue;
      EXPECT_LT(below, p) << lambda << ": u " << u[i] << " drew " << count;
      EXPECT_GE(at, p) << lambda << ": u " << u[i] << " drew " << count;
    }
  }
}

// A mean beyond 1.07e9, allowed by the keyword's "?": the draws lie near the
// mean with status 0.
TEST(PoissonQuantileE2E, HugeMeanDraws) {
  const MinihostRun run = run_minihost({"--rngseed", "5", "--count", "20", "--status", "GENPOISSON?", "1.2e9", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> rows = run.lines();
  ASSERT_EQ(rows.size(), 20u);
  for (const std::string& row : rows) {
    const size_t tab = row.find('\t');
    ASSERT_NE(tab, std::string::npos) << row;
    EXPECT_EQ(row.substr(tab + 1), "0") << row;
    const double k = std::stod(row.substr(0, tab));
    EXPECT_LT(std::fabs(k - 1.2e9), 10 * std::sqrt(1.2e9)) << row;
    EXPECT_EQ(k, std::floor(k)) << row;
  }
}
