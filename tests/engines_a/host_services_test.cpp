// What the engines ask of the host: the automatic seed for a seed of 0, the
// engine-bound and state-size messages, and the state dumps.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <utility>

#include "engine_fixture.h"
#include "minihost/minihost.h"

namespace {

using HostServices = HostedTest;

// A seed of 0 through either integer seed slot takes the automatic seed of
// the engine's width, here fixed through qzbug.RNGSEED.
TEST_F(HostServices, ZeroSeedTakesAutomaticSeed) {
  host.setDouble("qzbug.RNGSEED", 12345.0);
  for (const NamedInit& n : ENGINES_A) {
    SCOPED_TRACE(n.name);
    BoundEngine zero32(n.init), zero64(n.init), given(n.init);
    zero32.m.seed32(zero32.state(), 0);
    zero64.m.seed64(zero64.state(), 0);
    given.m.seed32(given.state(), 12345);
    for (int i = 0; i < 4; ++i) {
      const uint64_t want = given.m.next64(given.state());
      EXPECT_EQ(zero32.m.next64(zero32.state()), want);
      EXPECT_EQ(zero64.m.next64(zero64.state()), want);
    }
  }
}

// A double seed of 0, a negative one or the missing value also take it.
TEST_F(HostServices, DoubleSeedWithoutValueTakesAutomaticSeed) {
  host.setDouble("qzbug.RNGSEED", 777.0);
  for (const NamedInit& n : ENGINES_A) {
    SCOPED_TRACE(n.name);
    for (double d : {0.0, -3.0, std::bit_cast<double>(0xFFFFD10000000000ull)}) {
      BoundEngine e(n.init), given(n.init);
      EXPECT_EQ(e.m.seedDouble(e.state(), d), 1);
      given.m.seed32(given.state(), 777);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(e.m.next64(e.state()), given.m.next64(given.state()));
    }
  }
}

// With every engine-layer message let through, binding posts the description
// (RANUNI, which has none, its name) and the state-size query name and size.
TEST_F(HostServices, BindingAndStateSizeMessages) {
  host.setText("OSENV.ZOV_RNG_MESSAGES", "ALL");
  const struct {
    MethodInit init;
    const char* shown;
    int64_t size;
  } cases[] = {{xor1024_method_init, "64-bit XORSHIFT1024*", 136},
               {ranuni_method_init, "RANUNI", 4},
               {pcg32i_method_init, "32-bit PCG32i", 8}};
  for (const auto& c : cases) {
    host.clearLog();
    BoundEngine e(c.init);
    EXPECT_EQ(e.m.stateSize(), c.size);
    ASSERT_EQ(host.issuedCodes(), (std::vector<uint32_t>{0x8C7FE851, 0x8C7FE852}));
    EXPECT_EQ(host.messages()[0].args.at(0), minihost::text_arg(c.shown));
    EXPECT_EQ(host.messages()[1].args.at(0), minihost::text_arg(e.m.name));
    EXPECT_EQ(host.messages()[1].args.at(1), minihost::int_arg(c.size));
  }
}

std::vector<std::string> printed_lines(const minihost::MiniHost& host) {
  std::vector<std::string> lines;
  for (const minihost::Message& m : host.messages())
    if (m.via == minihost::Message::Via::Print) lines.push_back(m.text);
  return lines;
}

// A dump line of 64-bit entries (index, word), as the dump formats lay them out.
std::string line64(std::initializer_list<std::pair<int, uint64_t>> entries) {
  std::string line;
  for (const auto& [i, a] : entries) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%3i: %16llx", line.empty() ? "   " : "  ", i, static_cast<unsigned long long>(a));
    line += buf;
  }
  return line;
}

// The dumps print the whole state record, index and filler words included.
TEST_F(HostServices, StateDumps) {
  BoundEngine x(xor1024_method_init);
  x.m.seed64(x.state(), 5);
  x.m.next64(x.state());
  x.m.dumpState64(x.state(), 20);
  std::vector<std::string> lines = printed_lines(host);
  ASSERT_EQ(lines.size(), 5u);  // 17 words: 4, 4, 4, 4, 1
  const auto& w = x.as<Xor1024State>().s;
  EXPECT_EQ(lines[0], line64({{0, w[0]}, {1, w[1]}, {2, w[2]}, {3, w[3]}}));
  EXPECT_EQ(lines[4], line64({{16, 1}}));  // the index, 1 after one draw, and the zero filler

  host.clearLog();
  BoundEngine g(xorgens_method_init);
  g.m.seed64(g.state(), 5);
  g.m.dumpState64(g.state(), 100);
  lines = printed_lines(host);
  ASSERT_EQ(lines.size(), 17u);  // 66 words, no closing line
  EXPECT_EQ(lines[16], line64({{64, g.as<XorgensState>().weyl}, {65, 63}}));

  host.clearLog();
  BoundEngine s(subkey32_method_init);
  s.m.seed32(s.state(), 5);
  s.m.setStream32(s.state(), 3);
  s.m.dumpState32(s.state(), 2);
  lines = printed_lines(host);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "     0:        5    1:        3");

  host.clearLog();
  BoundEngine r(ranuni_method_init);
  r.m.dumpState64(r.state(), -1);  // a 4-byte record has no 64-bit word
  lines = printed_lines(host);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "        Further elements omitted.");
}

}  // namespace
