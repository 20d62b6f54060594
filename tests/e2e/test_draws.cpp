// Draws through the real library: reproducible from the seed, restarted by
// RESETSEED and REWIND.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "run_minihost.h"

TEST(Minihost, DrawsAreReproducibleFromTheSeed) {
  const std::vector<std::string> args = {"--rngseed", "12345", "--count", "5", "NORMAL"};
  const MinihostRun a = run_minihost(args);
  const MinihostRun b = run_minihost(args);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(a.lines().size(), 5u);
  EXPECT_EQ(a.out, b.out);
  for (const std::string& line : a.lines()) {
    EXPECT_NE(line, ".");
    EXPECT_NO_THROW(std::stod(line)) << line;
  }
  EXPECT_TRUE(a.err.empty()) << a.err;
  const MinihostRun other = run_minihost({"--rngseed", "54321", "--count", "5", "NORMAL"});
  EXPECT_NE(other.out, a.out);
  // Every tool seeded from the option draws the same sequence.
  const MinihostRun tools = run_minihost({"--rngseed", "12345", "--count", "5", "--tools", "2", "NORMAL"});
  const std::vector<std::string> rows = tools.lines();
  ASSERT_EQ(rows.size(), 10u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i], "1\t" + a.lines()[i]);
    EXPECT_EQ(rows[i + 5], "2\t" + a.lines()[i]);
  }
}

TEST(Minihost, ResetSeedAndRewindRestartTheStream) {
  const MinihostRun fresh = run_minihost({"--rngseed", "777", "--count", "2", "UNIFORM"});
  ASSERT_EQ(fresh.lines().size(), 2u);
  const MinihostRun reset = run_minihost({"--count", "2", "--script", "-"}, "RESETSEED, 777\nUNIFORM\n");
  ASSERT_EQ(reset.lines().size(), 2u);
  EXPECT_EQ(reset.lines()[0], "777\t" + fresh.lines()[0]);
  EXPECT_EQ(reset.lines()[1], "777\t" + fresh.lines()[0]);
  const MinihostRun rewind = run_minihost({"--rngseed", "777", "--count", "3", "--script", "-"}, "UNIFORM\nREWIND\n");
  for (const std::string& row : rewind.lines()) EXPECT_EQ(row, fresh.lines()[0] + "\t0");
}

// INTEGER at cached call sites, each evaluated many times: every value is
// lo + trunc((hi - lo + 1) U) for the uniform the stream gives at that place,
// which UNIFORM from the same seed shows (a site whose bounds are equal draws
// nothing).
TEST(Minihost, IntegerAtCachedSitesFollowsTheUniforms) {
  const int count = 400;
  const MinihostRun u = run_minihost({"--rngseed", "4242", "--count", std::to_string(3 * count), "UNIFORM"});
  const MinihostRun r = run_minihost({"--rngseed", "4242", "--count", std::to_string(count), "--script", "-"},
                                     "INTEGER, 1, 6\nINTEGER, 3, 3\nINTEGER, 6, -2\nINTEGER, -5\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> us = u.lines(), rows = r.lines();
  ASSERT_EQ(us.size(), static_cast<size_t>(3 * count));
  ASSERT_EQ(rows.size(), static_cast<size_t>(count));
  auto between = [](double lo, double hi, const std::string& uniform) {
    const double k = lo + std::trunc((hi - lo + 1) * std::stod(uniform));
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", k < hi ? k : hi);
    return std::string(b);
  };
  for (int i = 0; i < count; ++i) {
    const std::string want = between(1, 6, us[3 * i]) + "\t3\t" + between(-2, 6, us[3 * i + 1]) + "\t" +
                             between(-5, 1, us[3 * i + 2]);
    ASSERT_EQ(rows[i], want) << "row " << i;
  }
}

// The inversion keywords draw at the hard ends of their domains: heavy tails
// next to lambda = 1, centres far above the mean's leading term, and the
// widest generalized Poisson laws the keyword accepts. Every draw is a whole,
// finite count with status 0.
TEST(Minihost, InversionKeywordsDrawAcrossTheirDomains) {
  const std::vector<std::vector<std::string>> laws = {
      {"CONMAXPOI", "0.9998", "0.000001"}, {"CONMAXPOI", "0.99991", "0.0012"}, {"CONMAXPOI", "1.062", "0.02"},
      {"CONMAXPOI", "1e6", "1"},           {"GENPOISSON", "1e5", "0.95"},     {"GENPOISSON", "1e4", "0.95"},
      {"GENPOISSON", "1e5", "0.85"},       {"GENPOISSON", "3000", "0.6"},
  };
  for (const std::vector<std::string>& law : laws) {
    std::vector<std::string> args = {"--rngseed", "99", "--count", "4", "--status"};
    args.insert(args.end(), law.begin(), law.end());
    const MinihostRun run = run_minihost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines().size(), 4u) << law[0] << " " << law[1];
    for (const std::string& line : run.lines()) {
      const size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      EXPECT_EQ(line.substr(tab + 1), "0") << law[0] << " " << law[1] << ": " << line;
      const double x = std::stod(line.substr(0, tab));
      EXPECT_TRUE(x >= 0 && x == static_cast<double>(static_cast<int64_t>(x))) << line;
    }
  }
}
