// The binomial underflow message through the stand-in host.
#include <gtest/gtest.h>

#include "host/missing.h"
#include "minihost/minihost.h"
#include "rand/variates.h"
#include "tests/variates/scripted_stream.h"

namespace {

TEST(BinomialMessage, UnderflowIsIssuedOncePerStreamWithCountAndProbability) {
  minihost::MiniHost host;
  ScriptedStream s({0.5});
  rv_binomial(100, 0.25, s.get());
  // No valid p makes (1 - s)^n underflow on the inversion path; give the
  // stream's cache such a set-up.
  s->binomialCache.zeroProbability = 1e-310;
  host.clearLog();
  s.script({0.5});
  EXPECT_TRUE(is_missing(rv_binomial(100, 0.25, s.get())));
  EXPECT_EQ(s->binomialCache.underflowNoted, 1);
  EXPECT_TRUE(is_missing(rv_binomial(100, 0.25, s.get())));
  EXPECT_EQ(s.draws(), 0u);
  ASSERT_EQ(host.issuedCodes(), std::vector<uint32_t>{0x8C7FE85Bu});
  const minihost::Message& m = host.messages().back();
  EXPECT_EQ(m.severity, 4);
  ASSERT_EQ(m.args.size(), 2u);
  EXPECT_EQ(m.args[0], minihost::int_arg(100));
  EXPECT_EQ(m.args[1], minihost::double_arg(0.25));

  // A reseed clears the note: the next underflow on the stream is reported again.
  s.reset_keys();
  EXPECT_EQ(s->binomialCache.underflowNoted, 0);
  rv_binomial(100, 0.25, s.get());
  s->binomialCache.zeroProbability = 1e-310;
  EXPECT_TRUE(is_missing(rv_binomial(100, 0.25, s.get())));
  EXPECT_EQ(host.issuedCodes().size(), 2u);
}

}  // namespace
