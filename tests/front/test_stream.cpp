// Stream creation, seeding, statuses and messages, and the reseed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "front_test.h"
#include "rng/murmur3.h"

namespace {

// The helpers filter the host's whole message log, so a test that checks the messages of one call
// clears the log just before that call.
class Stream : public FrontTest {
 protected:
  // Lets every engine-layer message through.
  void allMessages() { host.setText("OSENV.ZOV_RNG_MESSAGES", "ALL"); }
  // This keeps only the messages that came through the Issue path, in log order, and drops every
  // other entry the host recorded.
  std::vector<minihost::Message> issued() const {
    std::vector<minihost::Message> result;
    for (const minihost::Message& m : host.messages())
      if (m.via == minihost::Message::Via::Issue) result.push_back(m);
    return result;
  }
  // This reduces the issued messages to their codes, so that a test can compare the whole sequence
  // with one vector literal; an empty vector means nothing was issued.
  std::vector<uint32_t> issuedCodesOnly() const {
    std::vector<uint32_t> codes;
    for (const minihost::Message& m : issued()) codes.push_back(m.code);
    return codes;
  }
};

TEST_F(Stream, CreatedWithSeedKeepsItAndHashesIt) {
  // The trailing 0 is the stream number, and the nonzero seed 12345 is kept as given instead of
  // being replaced by the automatic seed.
  RngStream* s = rng_stream_create(host.tool(), 12345, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->method->name, "MTHYBRID");
  // The method record and the engine state both sit inside the stream itself rather than in blocks
  // of their own.
  EXPECT_EQ(s->method, &s->inlineMethod);
  EXPECT_EQ(s->engineState, s->engineStateBuffer);
  EXPECT_EQ(s->owner, host.tool());
  EXPECT_EQ(s->seed, 12345u);
  // A 32-bit engine hashes the seed with fmix32, while the 64-bit engine below folds fmix64 down
  // to 32 bits.
  EXPECT_EQ(s->seedHash, fmix32(12345));
  EXPECT_EQ(s->status, 0u);
  EXPECT_EQ(s->seeded, 1);
  EXPECT_EQ(s->fillCount, 1u);
  EXPECT_EQ(s->methodName, static_cast<const void*>(s->inlineMethod.name));
  // For this engine the stream draws through the native uniform, while MT64 below draws through
  // the plain one.
  EXPECT_EQ(s->drawUniform, s->method->uniformNative);
  EXPECT_EQ(s->engineStateSize, 2500u);
  EXPECT_EQ(s->methodWideName, std::u16string(u"MTHYBRID"));

  RngStream* again = rng_stream_create(host.tool(), 12345, 0);
  // Two streams with the same seed and engine must give identical draws, checked over five draws.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(draw(s), draw(again));
}

TEST_F(Stream, SixtyFourBitEngineHashesWithFmix64) {
  host.setText("OSENV.ZOV_RNG_METHOD", "MT64");
  RngStream* s = rng_stream_create(host.tool(), 12345, 0);
  EXPECT_STREQ(s->method->name, "MT64");
  EXPECT_EQ(s->seedHash, static_cast<uint32_t>(fmix64(12345)));
  EXPECT_EQ(s->drawUniform, s->method->uniform);
}

TEST_F(Stream, ZeroSeedTakesThe32BitAutomaticSeedAlsoFor64BitEngines) {
  host.setText("OSENV.ZOV_RNG_METHOD", "MT64");
  // 3000000000 is above INT32_MAX, so as int32 it wraps to 3000000000 - 4294967296 = -1294967296,
  // and sign extension gives the uint64 value 2^64 - 1294967296.
  host.setDouble("qzbug.RNGSEED", 3000000000.0);
  RngStream* s = rng_stream_create(host.tool(), 0, 0);
  // The 32-bit automatic seed, widened as a signed 32-bit number.
  EXPECT_EQ(s->seed, static_cast<uint64_t>(int64_t{static_cast<int32_t>(3000000000u)}));
  EXPECT_EQ(s->seedHash, static_cast<uint32_t>(fmix64(s->seed)));

  // Without the setting, the automatic seed falls in [1, 2147483646].
  host.eraseSetting("qzbug.RNGSEED");
  RngStream* a = rng_stream_create(host.tool(), 0, 0);
  EXPECT_GE(a->seed, 1u);
  EXPECT_LE(a->seed, 2147483646u);
}

TEST_F(Stream, UnknownAndUnavailableNamesKeepTheirStatus) {
  host.setText("OSENV.ZOV_RNG_METHOD", "NOSUCH");
  // An unknown name falls back to MTHYBRID, and the status records the failed lookup while the
  // given seed is still kept.
  RngStream* s = rng_stream_create(host.tool(), 7, 0);
  EXPECT_EQ(s->status, RNG_STATUS_METHOD_NOT_FOUND);
  EXPECT_STREQ(s->method->name, "MTHYBRID");
  EXPECT_EQ(s->seed, 7u);
  // The status stays through reseeds, and the stream works.
  EXPECT_EQ(rng_stream_reseed(s), RNG_STATUS_METHOD_NOT_FOUND);
  // Despite the status, the stream draws normally, strictly inside (0, 1).
  const double u = draw(s);
  EXPECT_GT(u, 0.0);
  EXPECT_LT(u, 1.0);
}

TEST_F(Stream, SeedOptionIsMappedAndReported) {
  allMessages();
  RngStream* s = rng_stream_create(host.tool(), 12345, 0);
  // The log is cleared so that only the message of the following init is counted.
  host.clearLog();
  s->seedOption = 3.5;
  EXPECT_EQ(rng_stream_init(s), 0u);
  EXPECT_EQ(s->seed, 3221225470u);  // mantissa 0.875 mapped into [1, 2^32 - 3]
  ASSERT_EQ(issuedCodesOnly(), (std::vector<uint32_t>{0x8C7FE818}));
  // The seed message carries the option 3.5, 4294967295, the engine's wide name and the mapped
  // seed; its fifth argument is not checked.
  const std::vector<minihost::Arg> args = issued()[0].args;
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], D(3.5));
  EXPECT_EQ(args[1], I(4294967295));
  EXPECT_EQ(args[2], minihost::wide_arg(u"MTHYBRID"));
  EXPECT_EQ(args[3], I(3221225470));
  // An integral option in range is taken as it is, silently.
  host.clearLog();
  // An integral option that is in range becomes the seed directly and issues no message.
  s->seedOption = 99.0;
  rng_stream_init(s);
  EXPECT_EQ(s->seed, 99u);
  EXPECT_TRUE(issued().empty());
  // The missing value counts as no option.
  s->seedOption = MISSING_VALUE;
  // The missing value is turned into a 0.0 option, and the seed stays as the previous init left
  // it.
  rng_stream_init(s);
  EXPECT_EQ(s->seedOption, 0.0);
  EXPECT_EQ(s->seed, 99u);
}

TEST_F(Stream, StreamOptionAndStreamNumberChecks) {
  allMessages();
  RngStream* s = rng_stream_create(host.tool(), 5, 0);
  struct Case {
    double option;
    uint64_t stream;
    uint32_t status;
    uint32_t code;
  };
  // A rejected option is negative, non-integral, at least 2^32 or NaN, and 3.0 is accepted; a
  // stream number of 2^32 fails with a code other than the option's.
  const Case cases[] = {
      {-1.0, 0, RNG_STATUS_STREAM_RANGE, 0x8C7FE81B},
      {2.5, 0, RNG_STATUS_STREAM_RANGE, 0x8C7FE81B},
      {4294967296.0, 0, RNG_STATUS_STREAM_RANGE, 0x8C7FE81B},
      {std::nan(""), 0, RNG_STATUS_STREAM_RANGE, 0x8C7FE81B},
      {3.0, 0, 0, 0},
      {0.0, 4294967296ull, RNG_STATUS_STREAM_RANGE, 0x8C7FE81C},
  };
  for (const Case& c : cases) {
    host.clearLog();
    // Both fields are set on every row, so a failure on one row cannot carry over into the next.
    s->streamOption = c.option;
    s->stream = c.stream;
    EXPECT_EQ(rng_stream_init(s), c.status) << c.option;
    if (c.code) {
      EXPECT_EQ(issuedCodesOnly(), (std::vector<uint32_t>{c.code})) << c.option;
    } else {
      EXPECT_TRUE(issued().empty());
    }
  }
}

TEST_F(Stream, RebindingGivesTheNoteOnce) {
  allMessages();
  RngStream* s = rng_stream_create(host.tool(), 5, 0);
  // A freshly created stream has neither note flag set.
  EXPECT_EQ(s->streamFlags & (STREAM_NOTE_PENDING | STREAM_NOTE_DONE), 0u);
  host.clearLog();
  // Changing methodName and calling init again rebinds the engine, which also rehashes the seed
  // with fmix64 and updates the wide name.
  s->methodName = "MT64";
  EXPECT_EQ(rng_stream_init(s), 0u);
  EXPECT_STREQ(s->method->name, "MT64");
  EXPECT_EQ(s->methodWideName, std::u16string(u"MT64"));
  EXPECT_EQ(s->seedHash, static_cast<uint32_t>(fmix64(5)));
  const std::vector<uint32_t> codes = issuedCodesOnly();
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x8C7FE829u), codes.end());
  host.clearLog();
  // With the name unchanged there is nothing to rebind, so the note code must not appear again.
  rng_stream_init(s);  // nothing to bind: no note
  const std::vector<uint32_t> later = issuedCodesOnly();
  EXPECT_EQ(std::find(later.begin(), later.end(), 0x8C7FE829u), later.end());
}

TEST_F(Stream, ReseedResetsTheCachesButNotTheBetaCache) {
  RngStream* s = rng_stream_create(host.tool(), 5, 0);
  // The caches are filled with values that differ from what the reseed sets, so any field it
  // leaves alone would show.
  s->gammaCache.shape = 2.0;
  s->binomialCache.p = 0.5;
  s->binomialCache.trials = 10;
  s->binomialCache.underflowNoted = 1;
  s->poissonCache.mu = 3.0;
  s->normalSpareValid = 1;
  s->betaCache.alpha = 2.0;
  EXPECT_EQ(rng_stream_reseed(s), 0u);
  // After the reseed, the gamma shape, binomial p and Poisson mu all hold -3.141592653589793, with
  // the gamma field compared by its bits, and the beta cache keeps 2.0.
  EXPECT_EQ(std::bit_cast<uint64_t>(s->gammaCache.shape), 0xC00921FB54442D18ull);
  EXPECT_EQ(s->binomialCache.p, -3.141592653589793);
  EXPECT_EQ(s->binomialCache.trials, 0x80000001u);
  EXPECT_EQ(s->binomialCache.underflowNoted, 0);
  EXPECT_EQ(s->poissonCache.mu, -3.141592653589793);
  EXPECT_EQ(s->normalSpareValid, 0);
  EXPECT_EQ(s->betaCache.alpha, 2.0);
  // A null stream gives RC_NO_STREAM from both reseed and init.
  EXPECT_EQ(rng_stream_reseed(nullptr), RC_NO_STREAM);
  EXPECT_EQ(rng_stream_init(nullptr), RC_NO_STREAM);
}

TEST_F(Stream, AllocationFailureReturnsNullSilently) {
  // Creation fails quietly, returning null and issuing no message to the host.
  host.failAllocation(host.tool(), 1);
  EXPECT_EQ(rng_stream_create(host.tool(), 1, 0), nullptr);
  EXPECT_TRUE(host.messages().empty());
  // A null owner stands for the current tool.
  RngStream* s = rng_stream_create(nullptr, 1, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->owner, host.tool());
}

TEST_F(Stream, EngineWithoutStreamsRefusesAStreamNumber) {
  allMessages();
  host.setText("OSENV.ZOV_RNG_METHOD", "XOR64");
  // Asking XOR64 for stream 3 still creates the stream, but it records the refusal and issues a
  // message.
  RngStream* s = rng_stream_create(host.tool(), 5, 3);
  EXPECT_EQ(s->status, RNG_STATUS_STREAM_REFUSED);
  const std::vector<uint32_t> codes = issuedCodesOnly();
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x8C7FE81Au), codes.end());
}

TEST_F(Stream, KeyTravelsInTheStreamValueWithoutKeySlots) {
  allMessages();
  host.setText("OSENV.ZOV_RNG_METHOD", "PCG32I");
  RngStream* s = rng_stream_create(host.tool(), 5, 0);
  ASSERT_STREQ(s->method->name, "PCG32I");
  host.clearLog();
  // init packs stream and key as (2000 << 21) | 7 = 4194304007, which still fits in 32 bits; the
  // message quotes 2000 against the bound 1023.
  s->stream = 2000;
  s->key = 7;
  EXPECT_EQ(rng_stream_init(s), RNG_STATUS_STREAM_RANGE);
  // Within the engine's range for the init check; beyond 1023 once packed.
  EXPECT_EQ(issuedCodesOnly(), (std::vector<uint32_t>{0x8C7FE81C}));
  const std::vector<minihost::Message> m = issued();
  EXPECT_EQ(m[0].args[0], I(2000));
  EXPECT_EQ(m[0].args[1], I(1023));
  // The same packed value reaches the engine as a direct setStream32 call.
  RngStream* t = rng_stream_create(host.tool(), 5, 0);
  // This passes the packed value to the engine directly, bypassing init; equal draws show that
  // init gave the engine the same value despite returning a range status.
  t->method->setStream32(t->engineState, static_cast<uint32_t>((2000ull << 21) | 7));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(draw(s), draw(t));
}

TEST_F(Stream, SeedlessEngineRefusesTheSeed) {
  if (!host.processorHasRdrand()) GTEST_SKIP() << "no RDRAND on this processor";
  allMessages();
  host.setText("OSENV.ZOV_RNG_METHOD", "RDRAND");
  RngStream* s = rng_stream_create(host.tool(), 5, 0);
  EXPECT_EQ(s->status, RNG_STATUS_SEED_REFUSED);
  // A seedless engine still records the given seed, and the refusal message quotes it as a double.
  EXPECT_EQ(s->seed, 5u);
  const std::vector<minihost::Message> m = issued();
  auto it = std::find_if(m.begin(), m.end(), [](const minihost::Message& x) { return x.code == 0x8C7FE817u; });
  ASSERT_NE(it, m.end());
  EXPECT_EQ(it->args[0], D(5.0));
}


}  // namespace

namespace {

// The bare UNIFORM hands the stream's draw over as it is, without a NaN test:
// on every engine it must be that draw, and a number inside [0, 1].
TEST_F(Stream, BareUniformIsTheStreamsDrawOnEveryEngine) {
  const char* engines[] = {"MTHYBRID", "MT1998",   "MT32",     "MT64",  "XOR64",  "XOR128",  "XOR1024",
                           "XOR4096",  "XORGENS",  "MH3",      "SUBKEY32", "SUBKEY64", "RANUNI", "PCG32I",
                           "PCG64I",   "FRY2X64",  "FRY2X32",  "FRY4X64", "RDRAND"};
  // Each engine gets a new tool id from 10 upward, so its stream is created afresh under that
  // round's method setting.
  uint32_t toolId = 10;
  int drawn = 0;  // engines that could be bound here (RDRAND needs the processor's support)
  for (const char* name : engines) {
    host.setText("OSENV.ZOV_RNG_METHOD", name);
    host.setDouble("qzbug.RNGSEED", 4242.0);
    ToolContext* tool = host.addTool(toolId++);
    RandSite uniform;
    uniform.tool = tool;
    uniform.keyword = "UNIFORM";
    uint32_t status = 0;
    // The site's first call creates the tool's stream, and stream_of then fetches it.
    const double first = uniform.value({}, &status);
    RngStream* s = stream_of(host, tool);
    ASSERT_NE(s, nullptr) << name;
    // An engine counts as unavailable if the call failed or the stream fell back to another name.
    if (status != 0 || std::strcmp(s->method->name, name) != 0) continue;  // not available here
    ++drawn;
    // A twin stream of the same seed draws the same, where the engine can.
    const bool reproducible = (s->method->flags & RNG_REPRODUCIBLE) != 0;
    // The twin uses the same seed and stream 0, and it is compared only when the engine is flagged
    // reproducible.
    RngStream* twin = rng_stream_create(tool, s->seed, 0);
    if (reproducible) {
      ASSERT_EQ(first, draw(twin)) << name;
    }
    // Each engine gives 3000 draws, all in the closed interval [0, 1] and matching the twin
    // wherever it is compared.
    for (int i = 0; i < 3000; ++i) {
      const double u = uniform.value({}, &status);
      ASSERT_EQ(status, 0u) << name;
      ASSERT_TRUE(u >= 0.0 && u <= 1.0) << name << ' ' << u;
      if (reproducible) {
        ASSERT_EQ(u, draw(twin)) << name << ' ' << i;
      }
    }
  }
  // At least 18 of the 19 names must bind, so at most one engine can be missing on this machine.
  EXPECT_GE(drawn, 18);
}

}  // namespace
