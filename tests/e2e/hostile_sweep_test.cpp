// A sweep of hostile calls through minihost: every keyword, parameters from
// the ends of the double range (0, -0, subnormals, +/-1e308, +/-inf, powers
// of two at the integer limits, the missing value, NaN) mixed with typical
// values, on every engine, with odd seeds. The program must end normally,
// and a call that reports success must hold a value of its keyword's law:
// finite, within the law's support (for the parameters given, where the
// support depends on them), and whole for a count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_minihost.h"

namespace {

const char* const ENGINES[] = {"MTHYBRID", "MT1998", "MT32",    "MT64",    "XOR64",   "XOR128", "XOR1024",
                               "XOR4096",  "XORGENS", "FRY2X32", "FRY2X64", "FRY4X64", "PCG32I", "PCG64I",
                               "SUBKEY32", "SUBKEY64", "MH3",     "RANUNI",  "RDRAND"};

const char* const VALUES[] = {"0",     "-0",      "5e-324",   "2.2250738585072014e-308", "-5e-324", "1e308",
                              "-1e308", "1.7976931348623157e308", "inf", "-inf", "nan", ".",
                              "2147483648", "4294967296", "9007199254740992", "9223372036854775808",
                              "18446744073709551616", "0.5", "1", "2", "3", "-1", "0.3", "10", "100", "1e-300"};

// Typical values, so that the checks let some of the hostile values through
// to the draws.
const char* const TYPICAL[] = {"0.5", "1", "2", "3", "0.3", "10", "100", "0.05", "7"};

struct Keyword {
  const char* name;
  int minParams;
  int maxParams;
};

const Keyword KEYWORDS[] = {
    {"UNIFORM", 0, 2},   {"NORMAL", 0, 2},      {"BERNOULLI", 1, 1}, {"BETA", 2, 2},       {"BINOMIAL", 2, 2},
    {"CAUCHY", 0, 0},    {"CHISQUARE", 1, 1},   {"CONMAXPOI", 2, 2}, {"ERLANG", 1, 1},     {"EXPONENTIAL", 0, 1},
    {"EXTREME", 0, 3},   {"F", 2, 2},           {"GAMMA", 1, 2},     {"GAUSSIAN", 0, 2},   {"GENPOISSON", 2, 2},
    {"GEOMETRIC", 1, 1}, {"GOMPERTZ", 0, 2},    {"GUMBEL", 0, 2},    {"HYPERGEOMETRIC", 3, 3},
    {"IGAUSS", 0, 2},    {"INTEGER", 1, 2},     {"LAPLACE", 0, 2},   {"LOGISTIC", 0, 2},   {"LOGNORMAL", 0, 2},
    {"NEGBINOMIAL", 2, 2}, {"PARETO", 1, 2},    {"POISSON", 1, 1},   {"RESETSEED", 1, 2},  {"REWIND", 0, 1},
    {"SETERRORS", 1, 1}, {"SETWARNINGS", 1, 1}, {"SHGOMPERTZ", 0, 2}, {"T", 1, 1},         {"TABLE", 1, 5},
    {"TRIANGLE", 1, 1},  {"TWEEDIE", 1, 3},     {"WALD", 0, 2},      {"WEIBULL", 1, 2},    {"GETID", 0, 0},
    {"GETSEED", 0, 0},   {"GETTHREAD", 0, 0},   {"GETTHRID", 0, 0},
};

// Seeds for RESETSEED lines between the draws: multiples of 2^31 - 1, words
// with equal halves, the ends of the seed range.
const char* const ODD_SEEDS[] = {"2147483647", "4294967294", "6442450943", "4294967295", "1",
                                 "30064771079", "9007199254740993", "9223372036854774784"};

struct Site {
  std::string keyword;  // as the law is named, without "?"
  std::vector<double> params;
  std::string line;
};

double value_of(const std::string& text) { return text == "." ? NAN : std::strtod(text.c_str(), nullptr); }

bool whole(double v) { return v == std::floor(v); }

// TWEEDIE powers the module draws by inversion can spend a work budget of
// about half a second a call; the sweep makes few of them.
bool tweedie_by_inversion(const std::vector<double>& params) {
  const double p = params[0];
  return !(p == 1 || p == 2 || p == 3 || (p > 1 && p <= 2));
}

// The law's support as the parameters fix it, or the empty string when v lies
// in it. Only successful calls come here, so the parameters passed the
// keyword's own checks.
std::string outside_support(const Site& s, double v) {
  if (!std::isfinite(v)) return "not finite";
  const std::string& k = s.keyword;
  const std::vector<double>& p = s.params;
  auto param = [&](size_t i, double fallback) { return i < p.size() ? p[i] : fallback; };
  auto between = [&](double lo, double hi) { return v >= std::fmin(lo, hi) && v <= std::fmax(lo, hi); };
  if (k == "UNIFORM") {
    if (p.empty()) return between(0, 1) ? "" : "outside [0, 1]";
    return between(p[0], param(1, 0)) ? "" : "outside [a, b]";
  }
  if (k == "BERNOULLI") return v == 0 || v == 1 ? "" : "not 0 or 1";
  if (k == "BETA" || k == "TRIANGLE") return between(0, 1) ? "" : "outside [0, 1]";
  // Whole-number parameters passed the integer test: they lie within 2^-42
  // (relative) of the whole number they stand for.
  if (k == "BINOMIAL") return v >= 0 && whole(v) && v <= std::round(p[1]) ? "" : "no count of 0 to n";
  if (k == "HYPERGEOMETRIC") {
    return v >= 0 && whole(v) && v <= std::fmin(std::round(p[1]), std::round(p[2])) ? "" : "no count of 0 to min(K, n)";
  }
  if (k == "INTEGER") {
    return whole(v) && between(std::round(p[0]), std::round(param(1, 1))) ? "" : "no whole number from m to n";
  }
  if (k == "TABLE") return whole(v) && v >= 1 && v <= static_cast<double>(p.size()) + 1 ? "" : "no category";
  if (k == "GEOMETRIC") return whole(v) && v >= 1 ? "" : "no count of at least 1";
  if (k == "CONMAXPOI" || k == "GENPOISSON" || k == "POISSON" || k == "NEGBINOMIAL") {
    return whole(v) && v >= 0 ? "" : "no count";
  }
  if (k == "CHISQUARE" || k == "ERLANG" || k == "F" || k == "GAMMA" || k == "GOMPERTZ" || k == "IGAUSS" ||
      k == "WALD" || k == "LOGNORMAL" || k == "PARETO" || k == "SHGOMPERTZ" || k == "WEIBULL") {
    return v >= 0 ? "" : "negative";
  }
  if (k == "EXPONENTIAL") return (param(0, 1) >= 0 ? v >= 0 : v <= 0) ? "" : "on the wrong side of 0";
  if (k == "TWEEDIE") {
    // A dispersion of 0 is the point mass at mu.
    if (p.size() >= 3 && p[2] == 0) return v == p[1] ? "" : "not mu";
    return v >= 0 ? "" : "negative";
  }
  if (k == "RESETSEED" || k == "REWIND" || k == "SETERRORS" || k == "SETWARNINGS" || k.rfind("GET", 0) == 0) {
    return whole(v) && v >= 0 ? "" : "no whole number of at least 0";
  }
  return "";  // the real line: NORMAL, GAUSSIAN, CAUCHY, EXTREME, GUMBEL, LAPLACE, LOGISTIC, T
}

std::vector<Site> make_sites(std::mt19937& pick, int count) {
  std::vector<Site> sites;
  int byInversion = 0;
  auto value = [&]() {
    return pick() % 3 == 0 ? TYPICAL[pick() % std::size(TYPICAL)] : VALUES[pick() % std::size(VALUES)];
  };
  for (int i = 0; i < count; ++i) {
    Site s;
    if (i % 97 == 96) {
      const char* seed = ODD_SEEDS[pick() % std::size(ODD_SEEDS)];
      s.keyword = "RESETSEED";
      s.params = {value_of(seed)};
      s.line = std::string("RESETSEED, ") + seed;
      sites.push_back(s);
      continue;
    }
    const Keyword& k = KEYWORDS[static_cast<size_t>(i) % std::size(KEYWORDS)];
    const int n = k.minParams + static_cast<int>(pick() % static_cast<unsigned>(k.maxParams - k.minParams + 1));
    s.keyword = k.name;
    // Now and then "?", which lets the accuracy ranges pass.
    s.line = std::string(k.name) + (pick() % 3 == 0 ? "?" : "");
    for (int j = 0; j < n; ++j) {
      const std::string text = value();
      s.params.push_back(value_of(text));
      s.line += ", " + text;
    }
    if (s.keyword == "TWEEDIE" && tweedie_by_inversion(s.params) && ++byInversion > 2) continue;
    sites.push_back(s);
  }
  return sites;
}

std::vector<std::string> split_tabs(const std::string& row) {
  std::vector<std::string> fields;
  std::stringstream in(row);
  std::string f;
  while (std::getline(in, f, '\t')) fields.push_back(f);
  return fields;
}

TEST(HostileSweep, SuccessesAreValuesOfTheirLaws) {
  std::mt19937 pick(20261216);
  int calls = 0, successes = 0;
  for (size_t e = 0; e < std::size(ENGINES); ++e) {
    const char* engine = ENGINES[e];
    const std::vector<Site> sites = make_sites(pick, 1080);
    std::string script;
    for (const Site& s : sites) script += s.line + "\n";
    // Odd start seeds: the automatic seed, multiples of 2^31 - 1 given as the
    // option or through the seed override.
    std::vector<std::string> args = {"--method", engine, "--status", "--script", "-"};
    switch (e % 3) {
      case 0: args.insert(args.begin(), {"--rngseed", "2147483647"}); break;
      case 1: args.insert(args.begin(), {"--set", "qzbug.RNGSEED=12884901886"}); break;
      default: break;
    }
    SCOPED_TRACE(engine);
    const MinihostRun r = run_minihost(args, script);
    ASSERT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    const std::vector<std::string> rows = r.lines();
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> fields = split_tabs(rows[0]);
    ASSERT_EQ(fields.size(), 2 * sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
      const std::string& value = fields[2 * i];
      const std::string& status = fields[2 * i + 1];
      ++calls;
      if (status != "0") {
        // A failure gives the missing value; REWIND gives the key it leaves.
        if (sites[i].keyword != "REWIND") {
          EXPECT_EQ(value, ".") << sites[i].line << " -> " << status;
        }
        continue;
      }
      ++successes;
      ASSERT_NE(value, ".") << sites[i].line;
      const std::string why = outside_support(sites[i], std::strtod(value.c_str(), nullptr));
      EXPECT_EQ(why, "") << sites[i].line << " -> " << value;
    }
  }
  EXPECT_GE(calls, 20000);
  // The typical values let a good share through to the draws.
  EXPECT_GE(successes, calls / 5);
  std::printf("%d calls, %d successes\n", calls, successes);
}

}  // namespace

namespace {

// RANUNI seeded at a multiple of 2^31 - 1 would sit at its fixed point 0;
// through each way a seed arrives (the option, the seed override, RESETSEED)
// its stream must run: distinct uniforms strictly inside (0, 1).
TEST(HostileSweep, RanuniFixedPointSeedsRun) {
  const std::vector<std::vector<std::string>> runs = {
      {"--rngseed", "2147483647", "--count", "6", "UNIFORM"},
      {"--set", "qzbug.RNGSEED=12884901886", "--count", "6", "UNIFORM"},
      {"--set", "qzbug.RNGSEED=2147483647", "--count", "6", "UNIFORM"},
      {"--count", "6", "--script", "-"},
  };
  for (const auto& tail : runs) {
    std::vector<std::string> args = {"--method", "RANUNI", "--status"};
    args.insert(args.end(), tail.begin(), tail.end());
    const bool script = tail.back() == "-";
    const MinihostRun r = run_minihost(args, script ? "RESETSEED, 6442450943\nUNIFORM\n" : "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> draws;
    for (const std::string& row : r.lines()) {
      const std::vector<std::string> f = split_tabs(row);
      ASSERT_EQ(f.size(), script ? 4u : 2u) << row;
      EXPECT_EQ(f.back(), "0") << row;
      draws.push_back(std::strtod(f[f.size() - 2].c_str(), nullptr));
    }
    ASSERT_EQ(draws.size(), 6u) << tail[1];
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_GT(draws[i], 0.0) << tail[1];
      EXPECT_LT(draws[i], 1.0) << tail[1];
      // With the RESETSEED line the stream restarts on every row.
      if (!script && i > 0) {
        EXPECT_NE(draws[i], draws[i - 1]) << tail[1];
      }
    }
  }
}

}  // namespace

namespace {

// Finite parameters whose variate overflows, infinite parameters, and means
// whose normal approximation overflows: 300 draws each. A success must be
// finite and in the law's support; where only an intermediate step overflows
// (UNIFORM's b - a) every draw succeeds.
TEST(HostileSweep, OverflowsAreNoValues) {
  const struct {
    std::vector<std::string> call;
    bool allSucceed;
  } cases[] = {
      {{"UNIFORM", "-1.5e308", "1.6e308"}, true},
      {{"UNIFORM", "1.7976931348623157e308", "-1.7976931348623157e308"}, true},
      {{"UNIFORM", "3", "1e999"}, false},
      {{"EXPONENTIAL", "1.2e308"}, false},
      {{"EXPONENTIAL", "-1e999"}, false},
      {{"LOGISTIC", "0", "1.6e308"}, false},
      {{"NORMAL", "0", "1.5e308"}, false},
      {{"GEOMETRIC", "3e-309"}, false},
      {{"PARETO?", "2e-9"}, false},
      {{"GAMMA?", "3", "1.6e308"}, false},
      {{"EXTREME", "0", "1.2e308", "0.3"}, false},
      {{"EXTREME", "1e999"}, false},
      {{"LOGNORMAL?", "800", "0"}, false},
      {{"POISSON", "1.5e308"}, false},
      {{"POISSON", "5e307"}, false},
      {{"TWEEDIE", "1", "1e308", "1"}, false},
      {{"NEGBINOMIAL", "5e-324", "3"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--rngseed", "99", "--status", "--count", "300"};
    args.insert(args.end(), c.call.begin(), c.call.end());
    const MinihostRun r = run_minihost(args);
    ASSERT_EQ(r.exitCode, 0) << c.call[0] << r.err;
    Site site{c.call[0].substr(0, c.call[0].find('?')), {}, ""};
    for (size_t i = 1; i < c.call.size(); ++i) site.params.push_back(value_of(c.call[i]));
    int successes = 0;
    for (const std::string& row : r.lines()) {
      const std::vector<std::string> f = split_tabs(row);
      ASSERT_EQ(f.size(), 2u);
      if (f[1] != "0") {
        EXPECT_EQ(f, (std::vector<std::string>{".", "0x1D804"})) << c.call[0] << " " << c.call[1];
        continue;
      }
      ++successes;
      EXPECT_EQ(outside_support(site, std::strtod(f[0].c_str(), nullptr)), "") << c.call[0] << " " << f[0];
    }
    if (c.allSucceed) {
      EXPECT_EQ(successes, 300) << c.call[0] << " " << c.call[1];
    }
  }
}

}  // namespace
