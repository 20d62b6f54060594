// End to end: the minihost program loads the real libvantrel.so with dlopen,
// registers it and evaluates RAND as the host does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "rng/murmur3.h"
#include "run_minihost.h"

namespace {

// rfind from position 0 can only match at the start, so this counts the lines that begin with
// prefix.
size_t count_lines(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Right-aligns v in 20 characters, so 12345 becomes 15 spaces then "12345", the form the macro
// lines are compared in.
std::string field20(long long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%20lld", v);
  return text;
}

// Each malformed command line must exit with 2, name minihost on standard error and print nothing
// on standard output. --help is the contrast: it exits 0 and prints its usage to standard output.
TEST(Minihost, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--count"},
      {"--count", "-1", "GETID"},
      {"--count", "x", "GETID"},
      {"--nosuch", "GETID"},
      {"--context", "300", "GETID"},
      {"--tools", "0", "GETID"},
      {"UNIFORM", "1", "two"},
      {"--set", "=5", "GETID"},
      {"--script", "/nonexistent/file"},
      {"--script", "-", "GETID"},
  };
  for (const auto& args : cases) {
    const MinihostRun r = run_minihost(args);
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(contains(r.err, "minihost: ")) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  const MinihostRun help = run_minihost({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(contains(help.out, "usage: minihost"));
}

TEST(Minihost, SeedOptionMacrosAndControlKeywords) {
  const MinihostRun r = run_minihost({"--rngseed", "12345", "--macros", "GETSEED"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With the default engine, SYSRANEND is fmix32 of the seed; with MT64 it becomes the low 32 bits
  // of fmix64.
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"12345", "SYSRANDOM=" + field20(12345),
                                                 "SYSRANEND=" + field20(fmix32(12345))}));
  EXPECT_TRUE(r.err.empty()) << r.err;

  // Each line of a script is one call site; each iteration prints one row.
  const MinihostRun s = run_minihost({"--count", "2", "--script", "-", "--macros"},
                                     "GETSEED\nRESETSEED, 777\nGETSEED\nREWIND, 7\nGETTHREAD\ngetid\nGETTHRID\n");
  ASSERT_EQ(s.exitCode, 0) << s.err;
  // The macros keep the seed of the first call.
  EXPECT_EQ(s.lines().size(), 4u);
  const std::vector<std::string> rows = s.lines();
  EXPECT_EQ(rows[1], "777\t777\t777\t7\t7\t1\t1");
  // The first iteration runs before any RESETSEED, so its GETSEED value is not known ahead and
  // only the columns after it are compared.
  EXPECT_EQ(rows[0].substr(rows[0].find('\t')), "\t777\t777\t7\t7\t1\t1");
  // SYSRANDOM repeats that first seed, not the 777 set later.
  EXPECT_EQ(rows[2], "SYSRANDOM=" + field20(std::stoll(rows[0].substr(0, rows[0].find('\t')))));
}

TEST(Minihost, SeedHashFollowsTheEngineWidth) {
  const MinihostRun r = run_minihost({"--method", "MT64", "--rngseed", "12345", "--macros", "GETSEED"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"12345", "SYSRANDOM=" + field20(12345),
                                                 "SYSRANEND=" + field20(static_cast<uint32_t>(fmix64(12345)))}));
}

TEST(Minihost, ScriptFromAFile) {
  const std::string path = ::testing::TempDir() + "minihost_script.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // CRLF endings, a space before the comma, an empty line and a blank-only line: the expected rows
  // have two columns, so the two empty lines make no sites.
  std::fputs("RESETSEED , 31\r\n\n   \nGETSEED\r\n", f);
  std::fclose(f);
  const MinihostRun r = run_minihost({"--count", "2", "--script", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"31\t31", "31\t31"}));
  std::remove(path.c_str());
}

TEST(Minihost, NegativeNumbersAreValuesAndDotIsMissing) {
  // -1 here is a value for the keyword, not an option. It fails with a missing result, a status
  // and one ERROR line, while "." gives the same row and logs nothing.
  const MinihostRun r = run_minihost({"--status", "SETERRORS", "-1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.lines(), (std::vector<std::string>{".\t0x1D804"}));
  EXPECT_EQ(count_lines(r.errLines(), "ERROR: "), 1u) << r.err;
  const MinihostRun m = run_minihost({"--status", "SETERRORS", "."});
  EXPECT_EQ(m.lines(), (std::vector<std::string>{".\t0x1D804"}));
  EXPECT_TRUE(m.err.empty()) << m.err;
  const MinihostRun ok = run_minihost({"--status", "SETERRORS", "3"});
  EXPECT_EQ(ok.lines(), (std::vector<std::string>{"1\t0"}));
}

struct KeywordCase {
  std::vector<std::string> args;
  bool recognised;
};

// Keywords as the host passes them; a recognised keyword with a right count
// logs no error.
TEST(Minihost, KeywordTable) {
  // The table expects keywords to match whatever their case and surrounding blanks, and with a
  // trailing "?" with or without a space. Prefixes such as "gett" and "NOR" are rejected, F and T
  // are accepted when followed by text after blanks (but not as FX), 95 leading blanks are
  // accepted but 100 are not, and a long tail after GETSEED is accepted.
  const std::vector<KeywordCase> cases = {
      {{"getid"}, true},         {{"  GetSeed  "}, true},      {{"GETSEED?"}, true},
      {{"GETSEED ?"}, true},     {{"GETTHREADS"}, true},       {{"GETTHRID"}, true},
      {{"gett"}, false},         {{"NOR"}, false},             {{"FOO"}, false},
      {{"?"}, false},            {{""}, false},                {{"NORMALIZE"}, true},
      {{"F", "3", "4"}, true},   {{"FX", "3", "4"}, false},    {{"T", "5"}, true},
      {{"F   xyz", "3", "4"}, true},
      {{std::string(100, ' ') + "GETID"}, false},
      {{std::string(95, ' ') + "GETID"}, true},
      {{"GETSEED" + std::string(120, 'X')}, true},
  };
  for (const KeywordCase& c : cases) {
    std::vector<std::string> args = {"--status"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const MinihostRun r = run_minihost(args);
    ASSERT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(contains(r.err, "not recognised"), !c.recognised) << "[" << c.args[0] << "] " << r.err;
    // An unrecognised keyword still exits 0; it answers a missing value with a status and logs one
    // NOTE instead of an ERROR.
    if (!c.recognised) {
      EXPECT_EQ(r.lines(), (std::vector<std::string>{".\t0x1D804"})) << c.args[0];
      EXPECT_EQ(count_lines(r.errLines(), "NOTE: "), 1u) << r.err;
    }
  }
}

TEST(Minihost, CountErrorsOncePerToolAndSite) {
  // Two sites with the same wrong count: one error per tool.
  const MinihostRun r = run_minihost({"--status", "--tools", "2", "--script", "-"}, "CAUCHY, 1\nCAUCHY, 2\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Each tool's row holds both sites, and only two ERROR lines appear in all, although both sites
  // fail for each tool.
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"1\t.\t0x1D804\t.\t0x8001D84A", "2\t.\t0x1D804\t.\t0x8001D84A"}));
  EXPECT_EQ(count_lines(r.errLines(), "ERROR: "), 2u) << r.err;
  EXPECT_TRUE(contains(r.err, "CAUCHY")) << r.err;
}

TEST(Minihost, ErrorBudgetAndNotes) {
  std::string script;
  // Seven distinct unknown keywords, one per site: FOO0 to FOO6.
  for (int i = 0; i < 7; ++i) script += "FOO" + std::to_string(i) + "\n";
  const MinihostRun r = run_minihost({"--status", "--script", "-"}, script);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first five sites log ERROR lines, naming FOO0 to FOO4. The sixth and seventh get the other
  // status and account for the two NOTE lines: 7 = 5 + 2.
  EXPECT_EQ(r.lines(), (std::vector<std::string>{".\t0x1D804\t.\t0x1D804\t.\t0x1D804\t.\t0x1D804\t.\t0x1D804\t.\t"
                                                 "0x8001D84A\t.\t0x8001D84A"}));
  EXPECT_EQ(count_lines(r.errLines(), "ERROR: "), 5u) << r.err;
  EXPECT_EQ(count_lines(r.errLines(), "NOTE: "), 2u) << r.err;
  EXPECT_TRUE(contains(r.err, "FOO4")) << r.err;
  EXPECT_FALSE(contains(r.err, "FOO5")) << r.err;
}

TEST(Minihost, Contexts) {
  struct Case {
    std::string context;
    std::vector<std::string> call;
    std::string row;
  };
  // For the same failing call, the --context value decides which status comes back; every case
  // still logs exactly one ERROR.
  const std::vector<Case> cases = {
      {"0x88", {"CAUCHY", "1"}, ".\t0x8001D84A"},  {"0x58", {"CAUCHY", "1"}, ".\t0x1D804"},
      {"0x88", {"FOO"}, ".\t0x8001D84A"},          {"0x58", {"FOO"}, ".\t0x8001D84A"},
      {"0x88", {"SETERRORS", "-1"}, ".\t0x8001D84A"}, {"0x58", {"SETERRORS", "-1"}, ".\t0x1D804"},
      {"0x88", {"REWIND", "-1"}, "0\t0x1D804"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--status", "--context", c.context};
    args.insert(args.end(), c.call.begin(), c.call.end());
    const MinihostRun r = run_minihost(args);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{c.row})) << c.context << " " << c.call[0];
    EXPECT_EQ(count_lines(r.errLines(), "ERROR: "), 1u) << r.err;
  }
}

TEST(Minihost, FailedSiteAnswersQuietlyForEver) {
  const MinihostRun r = run_minihost({"--status", "--count", "4", "FOO"});
  // The same site evaluated four times logs once; its later calls return the other status without
  // logging again.
  EXPECT_EQ(r.lines(), (std::vector<std::string>{".\t0x1D804", ".\t0x8001D84A", ".\t0x8001D84A", ".\t0x8001D84A"}));
  EXPECT_EQ(count_lines(r.errLines(), "ERROR: "), 1u) << r.err;
}

TEST(Minihost, ToolsHaveTheirOwnStreamsOnThreadsToo) {
  for (bool threads : {false, true}) {
    std::vector<std::string> args = {"--rngseed", "5", "--tools", "3", "--script", "-"};
    if (threads) args.insert(args.begin(), "--threads");
    const MinihostRun r = run_minihost(args, "GETSEED\nRESETSEED, 40\nGETID\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // On threads the tools' rows interleave as they are made.
    std::vector<std::string> rows = r.lines();
    // Sorting makes the comparison independent of order. Each row holds the tool number, the seed
    // 5, 40 after the reset, and an id equal to the tool number.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"1\t5\t40\t1", "2\t5\t40\t2", "3\t5\t40\t3"}));
  }
}

// Rows are written as they are made: a reader that stops after a few of them
// (a pipe into head) gets them at once, and the run, however long, then ends
// quietly with status 0. Were the rows kept until the end, this would never
// return.
TEST(Minihost, RowsStreamAndAClosedPipeEndsTheRun) {
  for (const char* threads : {"", "--threads"}) {
    // A count of 10^12 cannot finish here; only the reader's close after 4096 bytes ends the run,
    // and the exit code 0 with empty standard error show that the closed pipe is handled quietly.
    std::vector<std::string> args = {"--rngseed", "7", "--count", "1000000000000", "--status", "UNIFORM"};
    if (*threads) args.insert(args.begin(), {threads, "--tools", "2"});
    const MinihostRun r = run_minihost(args, "", 4096);
    EXPECT_EQ(r.exitCode, 0) << threads;
    EXPECT_EQ(r.err, "") << threads;
    ASSERT_GE(r.lines().size(), 10u);
    // The first row carries status 0 after its uniform.
    EXPECT_TRUE(r.lines()[0].find("\t0") != std::string::npos) << r.lines()[0];
  }
}

TEST(Minihost, EngineSelectionBySetting) {
  struct Case {
    std::string name;
    std::string description;
  };
  // Names are matched without regard to case or leading blanks. NOSUCH is expected to give the
  // same description as mthybrid.
  const std::vector<Case> cases = {
      {"MT", "64-bit Mersenne Twister"},
      {"mt2002", "2002 32-bit Mersenne Twister"},
      {"MT1998", "1998 32-bit Mersenne Twister"},
      {"  mthybrid", "Hybrid 1998/2002 32-bit Mersenne Twister"},
      {"NOSUCH", "Hybrid 1998/2002 32-bit Mersenne Twister"},
      {"xor64", "64-bit XORSHIFT64*"},
      {"Xor4096", "64-bit XORSHIFT4096*"},
      {"PCG", "64-bit PCG64i"},
      {"pcg32i", "32-bit PCG32i"},
      {"MH3", "64-bit Murmur Hash 3"},
      {"SubKey32", "32-bit Subtract Key"},
      {"tf", "64-bit Random123 4x64-bit Threefry"},
      {"THREEFRY2X32", "32-bit Random123 2x32-bit Threefry"},
      {"fry2x64", "64-bit Random123 2x64-bit Threefry"},
  };
  for (const Case& c : cases) {
    // The OSENV.ZOV_RNG_MESSAGES=ALL setting makes the engine description appear on standard
    // error, where it is checked.
    const MinihostRun r = run_minihost({"--method", c.name, "--set", "OSENV.ZOV_RNG_MESSAGES=ALL", "GETSEED"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, c.description)) << c.name << ": " << r.err;
  }
}

}  // namespace
