// Automatic seeds (override setting, scripted RDRAND, scripted clock), the
// mapping of seeds given as doubles, and the RDRAND availability test.
#include "rng/seed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/missing.h"
#include "minihost/minihost.h"
#include "rng/rng_message.h"
#include "tests/rng/rdrand_script.h"

namespace {

const std::string kOverride = "qzbug.RNGSEED";
constexpr double k2p32 = 4294967296.0;
constexpr double k2p40 = 1099511627776.0;
constexpr double k2p64 = 18446744073709551616.0;
constexpr uint64_t kMax32 = UINT32_MAX;
constexpr uint64_t kMax64 = UINT64_MAX;

TEST(AutoSeed, Override) {
  minihost::MiniHost host;
  host.setDouble(kOverride, 12345);
  EXPECT_EQ(rng_auto_seed64(), 12345u);
  EXPECT_EQ(rng_auto_seed32(), 12345u);
  host.setDouble(kOverride, 3000000000.0);  // bit 31 set: no mask on an override
  EXPECT_EQ(rng_auto_seed32(), 3000000000u);
  host.setDouble(kOverride, -5);  // negative values wrap
  EXPECT_EQ(rng_auto_seed64(), UINT64_MAX - 4);
  EXPECT_EQ(rng_auto_seed32(), 0xFFFFFFFBu);
  host.setDouble(kOverride, 1e19);  // 2^63 or more taken as unsigned
  EXPECT_EQ(rng_auto_seed64(), 10000000000000000000ull);
}

// An override of 2^32 serves the 64-bit seed only; the 32-bit seed sees zero
// low bits and goes on to the clock (RDRAND hidden).
TEST(AutoSeed, OverrideWithZeroLowHalf) {
  minihost::MiniHost host;
  host.hideRdrand(true);
  host.setDouble(kOverride, k2p32);
  EXPECT_EQ(rng_auto_seed64(), 4294967296ull);
  host.scriptClock({1000.0, 1000.5});
  EXPECT_EQ(rng_auto_seed32(), 2001u);
}

// Clock seeds, RDRAND hidden. The clock answers 1000.0, 1000.0 (no tick yet),
// then 1000.5; process word 5 is 77 and the thread word 3.
TEST(AutoSeed, Clock) {
  minihost::MiniHost host;
  host.hideRdrand(true);
  host.setProcessWord(5, 77);
  host.setThreadWord(3);
  host.scriptClock({1000.0, 1000.0, 1000.5});
  // fmix64(1000500000000 + 77 + 2*3 + 1), computed with Python integers.
  EXPECT_EQ(rng_clock_seed64(), 0xF05A5A92F3652D81ull);
  host.scriptClock({1000.0, 1000.0, 1000.5});
  EXPECT_EQ(rng_auto_seed64(), 0xF05A5A92F3652D81ull >> 11);
  // 1.0000000000000009 * 1000.5 / 0.5 = 2001.0000000000018, truncated.
  host.scriptClock({1000.0, 1000.0, 1000.5});
  EXPECT_EQ(rng_clock_seed32(), 2001u);
  host.scriptClock({1000.0, 1000.0, 1000.5});
  EXPECT_EQ(rng_auto_seed32(), 2001u);
  // A small clock value: c = 1.0000000000000009 * 2 / 1 truncates to 2.
  host.scriptClock({1.0, 2.0});
  EXPECT_EQ(rng_clock_seed32(), 2u);
  // A NaN ends the wait; its seed is 0, which becomes 1.
  host.scriptClock({1.0, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(rng_clock_seed32(), 1u);
}

// A clock that never changes ends the wait after 10,000,000 further reads.
TEST(AutoSeed, StoppedClockIsBounded) {
  minihost::MiniHost host;
  host.hideRdrand(true);
  // The stand-in clock always advances after its script: script the stop.
  host.scriptClock(std::vector<double>(10000001, 5.0));
  const uint64_t before = host.clockQueries();
  EXPECT_EQ(rng_clock_seed32(), 5u);  // c = c2 = 5 when the clock never ticked
  EXPECT_EQ(host.clockQueries() - before, 10000001u);
}

struct RdrandCase {
  uint64_t value;
  uint32_t seed32;
  uint64_t seed64;
};

TEST(AutoSeed, Rdrand) {
  minihost::MiniHost host;
  if (!host.processorHasRdrand()) GTEST_SKIP() << "the processor has no RDRAND";
  const RdrandCase cases[] = {
      {0x80000000u, 1, 0x80000000u >> 11},  // masked to 0
      {0xFFFFFFFFu, 1, 0xFFFFFFFFu >> 11},  // masked to 0x7FFFFFFF
      {0x80000005u, 5, 0x80000005u >> 11},
      {1000, 1000, 1000},                   // 64-bit values up to 2048 as they are
      {2048, 2048, 2048},
      {2049, 2049, 1},
      {1ull << 63, 0, 1ull << 52},          // 32-bit: low half 0, clock used
  };
  for (const RdrandCase& c : cases) {
    SCOPED_TRACE(c.value);
    {
      rdrand_script::Scope script({{true, c.value}});
      EXPECT_EQ(rng_auto_seed64(), c.seed64);
    }
    if (c.seed32 != 0) {
      rdrand_script::Scope script({{true, c.value}});
      EXPECT_EQ(rng_auto_seed32(), c.seed32);
    }
  }
}

// A zero value, and an instruction that keeps failing (bounded retries),
// fall back to the clock.
TEST(AutoSeed, RdrandFallsBackToTheClock) {
  minihost::MiniHost host;
  if (!host.processorHasRdrand()) GTEST_SKIP() << "the processor has no RDRAND";
  host.setProcessWord(5, 77);
  host.setThreadWord(3);
  {
    rdrand_script::Scope script({{true, 0}});
    host.scriptClock({1000.0, 1000.5});
    EXPECT_EQ(rng_auto_seed32(), 2001u);
  }
  {
    rdrand_script::Scope script({});  // every step fails
    host.scriptClock({1000.0, 1000.0, 1000.5});
    EXPECT_EQ(rng_auto_seed64(), 0xF05A5A92F3652D81ull >> 11);
    EXPECT_EQ(rdrand_script::stepsTaken(), 10);
    EXPECT_EQ(rdrand32(), 0u);
    EXPECT_EQ(rdrand64(), 0u);
  }
  {
    rdrand_script::Scope script({{false, 0}, {false, 0}, {true, 99}});
    EXPECT_EQ(rdrand64(), 99u);
    EXPECT_EQ(rdrand_script::stepsTaken(), 3);
  }
  {
    rdrand_script::Scope script({{true, 1ull << 63}});
    EXPECT_EQ(rdrand_unit(), 0.5);
  }
}

TEST(Rdrand, Availability) {
  minihost::MiniHost host;
  EXPECT_EQ(rdrand_available(), host.processorHasRdrand() ? 1 : 0);
  host.hideRdrand(true);
  EXPECT_EQ(rdrand_available(), 0);
  host.hideRdrand(false);
  host.setCpuDescriptionFirstWord(1);  // bit 30 may be set; the first word rules it out
  EXPECT_EQ(rdrand_available(), 0);
  host.setCpuDescriptionFirstWord(0);
  host.setCpuDescriptionMissing(true);
  EXPECT_EQ(rdrand_available(), 0);
}

TEST(Rdrand, RealInstructionDelivers) {
  minihost::MiniHost host;
  if (!host.processorHasRdrand()) GTEST_SKIP() << "the processor has no RDRAND";
  // Two 64-bit values agree by chance once in 2^64.
  EXPECT_NE(rdrand64(), rdrand64());
  const double u = rdrand_unit();
  EXPECT_GE(u, 0.0);
  EXPECT_LE(u, 1.0);
}

struct FromDoubleCase {
  double x;
  uint64_t max;
  double expected;
  bool message;  // 0x8C7FE819: result outside [1, c]
};

TEST(SeedFromDouble, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FromDoubleCase cases[] = {
      {5, kMax32, 5, false},
      {5.5, kMax32, 1610612735, false},  // mantissa 0.6875
      {3.5, kMax32, 3221225470, false},  // mantissa 0.875
      {kMax32, kMax32, kMax32, false},
      {k2p32, kMax32, 1, false},         // integral but too large: mantissa 0.5
      {k2p40, kMax32, 1, false},
      {k2p40, kMax64, k2p40, false},
      {0.75, kMax64, 4503599627370496.0, false},  // c = 2^53: 2^52
      {k2p64, kMax64, 1, false},
      {1e300, kMax32, 2118371455, false},  // Python: floor((frexp(1e300)[0] - 0.5) * 2 * 4294967293 + 1)
      {-3, kMax32, 0, false},
      {0, kMax64, 0, false},
      {-0.0, kMax64, 0, false},
      {MISSING_VALUE, kMax32, 0, false},
      {nan, kMax32, nan, false},        // neither below 1 nor above c
      {inf, kMax32, inf, true},
      {5, 0, 4611686018427387904.0, true},  // c = 0: c - 2 wraps to 2^64 - 2
  };
  for (const FromDoubleCase& c : cases) {
    SCOPED_TRACE(c.x);
    minihost::MiniHost host;
    const double r = rng_seed_from_double(c.x, c.max);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(r, c.expected);
    }
    EXPECT_EQ(host.issuedCodes().size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(host.issuedCodes()[0], RNG_MSG_SEED_OUT_OF_RANGE);
    }
  }
}

TEST(SeedFromDouble, MessageArguments) {
  minihost::MiniHost host;
  const double inf = std::numeric_limits<double>::infinity();
  rng_seed_from_double(inf, kMax32);
  ASSERT_EQ(host.messages().size(), 1u);
  const minihost::Message& m = host.messages()[0];
  EXPECT_EQ(m.severity, 4);
  ASSERT_EQ(m.args.size(), 3u);
  EXPECT_EQ(m.args[0], minihost::double_arg(inf));
  EXPECT_EQ(m.args[1], minihost::int_arg(static_cast<int64_t>(kMax32)));
  EXPECT_EQ(m.args[2], minihost::double_arg(inf));
}

}  // namespace
