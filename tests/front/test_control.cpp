// The control keywords: identifiers, seed and key, restarts and limits.
#include <cmath>

#include "front_test.h"
#include "rand/handlers.h"

namespace {

constexpr double TWO_63 = 9223372036854775808.0;
constexpr double TWO_64 = 18446744073709551616.0;

class Control : public FrontTest {
 protected:
  // Binds the first tool's stream to an engine and returns it.
  RngStream* start(const std::string& method) {
    // An empty method name leaves the engine the host would choose by default.
    if (!method.empty()) host.setText("OSENV.ZOV_RNG_METHOD", method);
    host.setOptionText("RNGSEED=4242");
    // The first RAND call creates the tool's state and stream, which stream_of needs; clearing the
    // log afterwards leaves each test only its own messages.
    site("GETSEED").value();
    host.clearLog();
    return stream_of(host, host.tool());
  }
  double call(const std::string& keyword, const std::vector<std::optional<double>>& params, uint32_t* status,
              uint8_t context = 0) {
    // The site is local to this call, so its argument flags are copied into lastFlags before it
    // goes away.
    RandSite s = site(keyword);
    s.context = context;
    const double v = s.value(params, status);
    lastFlags = s.argFlags;
    return v;
  }
  std::vector<uint8_t> lastFlags;
};

// The first tool's identifiers are both 1, and GETSEED reports the 4242 that start() set.
TEST_F(Control, IdentifiersSeedAndKey) {
  RngStream* s = start("");
  uint32_t status;
  EXPECT_EQ(call("GETID", {}, &status), 1.0);
  EXPECT_EQ(status, RC_OK);
  EXPECT_EQ(call("GETTHRID", {}, &status), 1.0);
  EXPECT_EQ(call("GETSEED", {}, &status), 4242.0);
  EXPECT_EQ(call("GETTHREAD", {}, &status), 0.0);
  EXPECT_EQ(call("REWIND", {7.0}, &status), 7.0);
  EXPECT_EQ(call("GETTHREAD", {}, &status), 7.0);
  // A REWIND id is stored as the stream's key.
  EXPECT_EQ(s->key, 7u);
  // Identifiers are unsigned 32-bit numbers.
  RandSite other = site("GETID", host.addTool(4000000000u));
  // 4000000000 is above 2^31 but comes back positive, because identifiers are read as unsigned.
  EXPECT_EQ(other.value(), 4000000000.0);
}

TEST_F(Control, SetErrorsAndWarnings) {
  start("");
  uint32_t status;
  EXPECT_EQ(call("SETERRORS", {3.0}, &status), 1.0);
  EXPECT_EQ(status, RC_OK);
  for (int i = 0; i < 4; ++i) call("FOO", {}, &status);
  // With a budget of three errors, four unknown keywords log exactly these five codes in this
  // order.
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE990, 0x8C7FE995, 0x8C7FE990, 0x8C7FE998, 0x8C7FE990}));

  // 5.0000000000001 is accepted and stored as 5, while 2.5 below is refused, so a value this close
  // to an integer counts as that integer.
  EXPECT_EQ(call("SETERRORS", {5.0000000000001}, &status), 1.0);
  auto* limits = static_cast<RandToolState*>(host.moduleSlot(host.tool()))->limits;
  EXPECT_EQ(limits->errorsLeft, 5);
  EXPECT_EQ(call("SETWARNINGS", {0.0}, &status), 1.0);
  EXPECT_EQ(limits->warningsLeft, 0);
}

TEST_F(Control, BadLimits) {
  start("");
  // Each value is refused: a fraction, a negative, 2^31 (one past the 2147483647 in the message)
  // and a NaN. The arguments of the NaN case are not compared.
  for (double v : {2.5, -1.0, 2147483648.0, std::nan("")}) {
    host.clearLog();
    uint32_t status;
    EXPECT_TRUE(is_missing(call("SETERRORS", {v}, &status))) << v;
    EXPECT_EQ(status, RC_INVALID_ARGUMENT);
    // Index 0 of lastFlags is the keyword, so index 1 is the flag of the first parameter, set to 1
    // when its value is refused.
    EXPECT_EQ(lastFlags[1], 1);
    ASSERT_EQ(logged().size(), 1u) << v;
    EXPECT_EQ(logged()[0].code, 0x8C7FE99Bu);
    if (!std::isnan(v)) {
      EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{T("SETERRORS"), D(v), D(0.0), D(2147483647.0)}));
    }
  }
  host.clearLog();
  uint32_t status;
  // A missing value leaves the flag at 0, a null value pointer sets it to 1, and neither logs a
  // message.
  EXPECT_TRUE(is_missing(call("SETWARNINGS", {MISSING_VALUE}, &status)));
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_EQ(lastFlags[1], 0);
  EXPECT_TRUE(logged().empty());
  EXPECT_TRUE(is_missing(call("SETWARNINGS", {std::nullopt}, &status)));
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_EQ(lastFlags[1], 1);
  EXPECT_TRUE(logged().empty());
  // SETWARNINGS spends from the error budget; context 0x88 is quiet.
  EXPECT_TRUE(is_missing(call("SETWARNINGS", {-1.0}, &status, 0x88)));
  EXPECT_EQ(status, RC_INVALID_QUIET);
  auto* limits = static_cast<RandToolState*>(host.moduleSlot(host.tool()))->limits;
  // The refusals in this test cost five errors in all and no warnings.
  EXPECT_EQ(limits->errorsLeft, LIMIT_DEFAULT - 5);
  EXPECT_EQ(limits->warningsLeft, LIMIT_DEFAULT);
}

TEST_F(Control, RewindRestartsTheStream) {
  RngStream* s = start("");
  const double first = draw(s);
  draw(s);
  uint32_t status;
  // REWIND with no argument returns 0 and restarts the stream, so the first draw repeats.
  EXPECT_EQ(call("REWIND", {}, &status), 0.0);
  EXPECT_EQ(status, RC_OK);
  EXPECT_EQ(draw(s), first);
  // A key changes the sequence; rewinding with it again repeats it.
  call("REWIND", {3.0}, &status);
  const double keyed = draw(s);
  EXPECT_NE(keyed, first);
  // A later REWIND without an argument keeps the stored key 3, so the keyed draw repeats.
  call("REWIND", {}, &status);
  EXPECT_EQ(draw(s), keyed);
}

TEST_F(Control, RewindIdsOn32BitEngine) {
  RngStream* s = start("MTHYBRID");
  uint32_t status;
  // On this engine ids run from 0 to 4294967295. The top value is accepted unchanged.
  EXPECT_EQ(call("REWIND", {4294967295.0}, &status), 4294967295.0);
  EXPECT_EQ(status, RC_OK);
  // 2^32, a negative, a fraction and infinity are each refused with a message giving that range.
  // The key left by the last good REWIND is reset to 0.
  for (double id : {4294967296.0, -1.0, 2.5, double{INFINITY}}) {
    host.clearLog();
    EXPECT_EQ(call("REWIND", {id}, &status), 0.0) << id;
    EXPECT_EQ(status, RC_INVALID_ARGUMENT);
    EXPECT_EQ(lastFlags[1], 1);
    EXPECT_EQ(s->key, 0u);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{T("REWIND"), D(id), D(0.0), D(4294967295.0)}));
  }
  host.clearLog();
  // A missing id gives the missing-argument status with no flag, a null pointer gives the invalid
  // status, and neither logs.
  EXPECT_EQ(call("REWIND", {MISSING_VALUE}, &status), 0.0);
  EXPECT_EQ(status, RC_MISSING_ARGUMENT);
  EXPECT_EQ(lastFlags[1], 0);
  EXPECT_EQ(call("REWIND", {std::nullopt}, &status), 0.0);
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_TRUE(logged().empty());
}

TEST_F(Control, RewindIdsOn64BitEngine) {
  RngStream* s = start("MT64");
  ASSERT_STREQ(s->method->name, "MT64");
  uint32_t status;
  // The largest double below 2^64 is a valid id; 2^64 itself is not, and it
  // is refused before it is converted.
  const double largest = 18446744073709549568.0;
  // The largest double below 2^64 (2^64 - 2048) converts exactly into the 64-bit key.
  EXPECT_EQ(call("REWIND", {largest}, &status), largest);
  EXPECT_EQ(s->key, 18446744073709549568ull);
  EXPECT_EQ(call("REWIND", {TWO_64}, &status), 0.0);
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  ASSERT_EQ(logged().size(), 1u);
  // The refusal message gives 2^64 as the upper bound of the range. 1e30 below is refused the same
  // way.
  EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{T("REWIND"), D(TWO_64), D(0.0), D(TWO_64)}));
  EXPECT_EQ(call("REWIND", {1e30}, &status), 0.0);
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
}

TEST_F(Control, ResetSeed) {
  RngStream* s = start("");
  uint32_t status;
  EXPECT_EQ(call("RESETSEED", {12345.0}, &status), 12345.0);
  EXPECT_EQ(status, RC_OK);
  const double first = draw(s);
  EXPECT_EQ(call("GETSEED", {}, &status), 12345.0);
  EXPECT_EQ(call("RESETSEED", {12345.0}, &status), 12345.0);
  EXPECT_EQ(draw(s), first);

  // 0.999999999999 is taken as 1, and 9.2e18, which is below 2^63, is stored exactly.
  EXPECT_EQ(call("RESETSEED", {0.999999999999}, &status), 1.0);
  EXPECT_EQ(s->seed, 1u);
  EXPECT_EQ(call("RESETSEED", {9.2e18}, &status), 9.2e18);
  EXPECT_EQ(s->seed, 9200000000000000000ull);
  EXPECT_TRUE(logged().empty());

  struct Bad {
    double seed;
    bool message;
  };
  // 2^63 lies within the range but has no signed 64-bit value; it fails the
  // test silently, before any conversion. A NaN is neither below nor above
  // the range: it too fails the seed test silently.
  for (Bad b : {Bad{0.5, true}, Bad{-7.0, true}, Bad{TWO_63 * 2, true}, Bad{std::nan(""), false},
                Bad{12345.5, false}, Bad{TWO_63, false}}) {
    host.clearLog();
    // Setting the seed to 77 shows whether a refused call stored anything.
    s->seed = 77;
    EXPECT_TRUE(is_missing(call("RESETSEED", {b.seed}, &status))) << b.seed;
    EXPECT_EQ(status, RC_INVALID_ARGUMENT);
    EXPECT_EQ(lastFlags[1], 1);
    EXPECT_EQ(s->seed, 77u);
    // 0.5, -7 and 2^64 lie outside 1..2^63 and log the range. 12345.5 lies inside but is not
    // whole, so it fails silently.
    EXPECT_EQ(logged().size(), b.message ? 1u : 0u) << b.seed;
    if (b.message) {
      EXPECT_EQ(logged()[0].args, (std::vector<minihost::Arg>{T("RESETSEED"), D(b.seed), D(1.0), D(TWO_63)}));
    }
  }
  host.clearLog();
  EXPECT_TRUE(is_missing(call("RESETSEED", {MISSING_VALUE}, &status)));
  EXPECT_EQ(status, RC_MISSING_ARGUMENT);
  EXPECT_TRUE(is_missing(call("RESETSEED", {std::nullopt}, &status)));
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_TRUE(logged().empty());
}

TEST_F(Control, ResetSeedWithKey) {
  RngStream* s = start("MTHYBRID");
  uint32_t status;
  EXPECT_EQ(call("RESETSEED", {12345.0, 5.0}, &status), 12345.0);
  EXPECT_EQ(status, RC_OK);
  EXPECT_EQ(s->key, 5u);
  const double keyed = draw(s);

  // A bad seed with a good key: the seed error only, the key stored, no restart.
  s->key = 0;
  // The key 7 is stored even though the seed is refused, and the seed keeps 12345.
  EXPECT_TRUE(is_missing(call("RESETSEED", {0.5, 7.0}, &status)));
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_EQ(loggedCodes(), (std::vector<uint32_t>{0x8C7FE99A}));
  EXPECT_EQ(s->key, 7u);
  EXPECT_EQ(s->seed, 12345u);

  // A good seed with a bad key: seed stored, key 0, the key error, no restart.
  host.clearLog();
  const double before = draw(s);
  EXPECT_TRUE(is_missing(call("RESETSEED", {12345.0, -1.0}, &status)));
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_EQ(s->key, 0u);
  EXPECT_EQ(lastFlags[2], 1);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].code, 0x8C7FE9A4u);
  // The message carries the keyword, seed, key, the key's position 3 in the call and its range
  // 0..4294967295.
  EXPECT_EQ(logged()[0].args,
            (std::vector<minihost::Arg>{T("RESETSEED"), D(12345.0), D(-1.0), I(3), D(0.0), D(4294967295.0)}));
  EXPECT_NE(draw(s), before);  // not restarted: the sequence goes on

  // A missing key: its status, no message, no flag.
  host.clearLog();
  // A missing key gives the missing status, leaves its flag at 0 and logs nothing.
  EXPECT_TRUE(is_missing(call("RESETSEED", {12345.0, MISSING_VALUE}, &status)));
  EXPECT_EQ(status, RC_MISSING_ARGUMENT);
  EXPECT_EQ(lastFlags[2], 0);
  EXPECT_TRUE(logged().empty());

  // The same seed and key restart the stream, so the keyed first draw comes back.
  EXPECT_EQ(call("RESETSEED", {12345.0, 5.0}, &status), 12345.0);
  EXPECT_EQ(draw(s), keyed);
}

TEST_F(Control, EngineWithoutKeyOrStream) {
  RngStream* s = start("XOR64");
  ASSERT_STREQ(s->method->name, "XOR64");
  const double first = draw(s);
  uint32_t status;
  // This engine takes no key: REWIND 7 is refused silently with the flag set, yet the stream still
  // restarts.
  EXPECT_EQ(call("REWIND", {7.0}, &status), 0.0);
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_EQ(lastFlags[1], 1);
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(draw(s), first);  // restarted all the same

  draw(s);
  // A key on this engine is refused silently. The seed is stored and the key stays 0, but there is
  // no restart.
  EXPECT_TRUE(is_missing(call("RESETSEED", {12345.0, 5.0}, &status)));
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_EQ(lastFlags[2], 1);
  EXPECT_EQ(s->seed, 12345u);  // stored, but the stream is not restarted
  EXPECT_EQ(s->key, 0u);
  EXPECT_TRUE(logged().empty());
  // Reseeding with start()'s 4242 and no key reproduces the first draw.
  EXPECT_EQ(call("RESETSEED", {4242.0}, &status), 4242.0);
  EXPECT_EQ(draw(s), first);
}

TEST_F(Control, EngineWithoutSeed) {
  if (!host.processorHasRdrand()) GTEST_SKIP() << "no RDRAND on this processor";
  RngStream* s = start("RDRAND");
  ASSERT_STREQ(s->method->name, "RDRAND");
  uint32_t status;
  // An engine without a seed refuses RESETSEED silently and leaves the seed's flag at 0.
  EXPECT_TRUE(is_missing(call("RESETSEED", {5.0}, &status)));
  EXPECT_EQ(status, RC_INVALID_ARGUMENT);
  EXPECT_EQ(lastFlags[1], 0);
  EXPECT_TRUE(logged().empty());
}


}  // namespace
