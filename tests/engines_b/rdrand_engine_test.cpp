// The RDRAND engine through its descriptor, on the processor's instruction
// and with the stand-in host hiding the instruction in its CPU description.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include "minihost/minihost.h"
#include "rng/engines/rdrand.h"
#include "rng/rng_method.h"

namespace {

struct Rdrand {
  RngMethod m{};
  alignas(16) uint8_t buffer[16]{};  // the engine ignores it; a stream passes its buffer
  Rdrand() { rdrand_method_init(&m); }
  void* st() { return buffer; }
};

TEST(Rdrand, DescriptorValues) {
  minihost::MiniHost host;
  RngMethod m;
  std::memset(&m, 0xA5, sizeof m);  // the initialiser must clear what it does not set
  rdrand_method_init(&m);
  EXPECT_STREQ(m.name, "RDRAND");
  EXPECT_STREQ(m.description, "Intel RDRAND");
  EXPECT_EQ(std::u16string(m.wideName), u"RDRAND");
  EXPECT_EQ(m.flags, 0x3801u);
  EXPECT_EQ(m.stateBytes, 0u);
  EXPECT_EQ(m.stateBits, 0u);
  EXPECT_EQ(m.wordBits, 0u);
  EXPECT_EQ(m.maxSeed, 0u);
  EXPECT_EQ(m.maxStream, 0u);
  EXPECT_EQ(m.dumpState32, rng_no_op);
  EXPECT_EQ(m.dumpState64, rng_no_op);
  EXPECT_EQ(m.setPosition32, nullptr);
  EXPECT_EQ(m.setPosition64, nullptr);
  EXPECT_EQ(m.uniformNative, nullptr);
  EXPECT_EQ(m.reservedSlot, nullptr);
  for (auto slot : {m.uniform32Open, m.uniform32Mid, m.uniform32LeftOpen, m.uniform32RightOpen,
                    m.uniform32Closed, m.uniform53Open, m.uniform53Mid, m.uniform53LeftOpen,
                    m.uniform53RightOpen, m.uniform53Closed, m.uniform64Open, m.uniform64Mid,
                    m.uniform64LeftOpen, m.uniform64RightOpen, m.uniform64Closed, m.uniformFull})
    EXPECT_NE(slot, nullptr);
  EXPECT_EQ(m.uniform, m.uniform64Open);
  EXPECT_EQ(m.uniformPlain, m.uniform64Closed);
}

// No seed, stream number, key or state: every setter answers 0 and nothing
// is printed; the state-size query still reports itself.
TEST(Rdrand, SettersAndDumpsDoNothing) {
  minihost::MiniHost host;
  host.setText("OSENV.ZOV_RNG_MESSAGES", "ALL");
  Rdrand e;
  host.clearLog();
  EXPECT_EQ(e.m.stateSize(), 0);
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].code, 0x8C7FE852u);
  EXPECT_EQ(host.messages()[0].args[0].text, "RDRAND");
  EXPECT_EQ(host.messages()[0].args[1].i, 0);
  host.clearLog();
  e.m.dumpState32(e.st(), 10);
  e.m.dumpState64(e.st(), 10);
  EXPECT_TRUE(host.log().empty());
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(e.m.loadStateBytes(e.st(), bytes, 8, 0), 0);
  EXPECT_EQ(e.m.seed32(e.st(), 5), 0);
  EXPECT_EQ(e.m.seed64(e.st(), 5), 0);
  EXPECT_EQ(e.m.seedDouble(e.st(), 5.0), 0);
  EXPECT_EQ(e.m.setStream32(e.st(), 5), 0);
  EXPECT_EQ(e.m.setStream64(e.st(), 5), 0);
  EXPECT_EQ(e.m.setStreamDouble(e.st(), 5.0), 0);
  EXPECT_EQ(e.m.applyKey32(e.st(), 5), 0);
  EXPECT_EQ(e.m.applyKey64(e.st(), 5), 0);
  for (uint8_t b : e.buffer) EXPECT_EQ(b, 0);
}

TEST(Rdrand, DrawsFromTheInstruction) {
  minihost::MiniHost host;
  if (!host.processorHasRdrand()) GTEST_SKIP() << "processor without RDRAND";
  Rdrand e;
  std::set<uint64_t> seen64;
  std::set<uint32_t> seen32;
  for (int i = 0; i < 64; ++i) {
    seen64.insert(e.m.next64(e.st()));
    seen32.insert(e.m.next32(e.st()));
  }
  // 64 random words of 32 bits collide with probability about 5e-7.
  EXPECT_EQ(seen64.size(), 64u);
  EXPECT_GE(seen32.size(), 63u);

  struct Range {
    const char* name;
    RngUniformFn draw;
    bool zeroAllowed, oneAllowed;
  };
  const Range ranges[] = {
      {"32 open", e.m.uniform32Open, false, false},
      {"32 mid", e.m.uniform32Mid, false, false},
      {"32 left open", e.m.uniform32LeftOpen, false, true},
      {"32 right open", e.m.uniform32RightOpen, true, false},
      {"32 closed", e.m.uniform32Closed, true, true},
      {"53 open", e.m.uniform53Open, false, false},
      {"53 mid", e.m.uniform53Mid, false, false},
      {"53 left open", e.m.uniform53LeftOpen, false, true},
      {"53 right open", e.m.uniform53RightOpen, true, false},
      {"53 closed", e.m.uniform53Closed, true, true},
      {"64 open", e.m.uniform64Open, false, false},
      {"64 mid", e.m.uniform64Mid, false, false},
      {"64 left open", e.m.uniform64LeftOpen, false, true},
      {"64 right open", e.m.uniform64RightOpen, true, false},
      {"64 closed", e.m.uniform64Closed, true, true},
      {"full", e.m.uniformFull, true, true},
      {"plain", e.m.uniformPlain, true, true},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.name);
    std::set<double> values;
    double sum = 0;
    for (int i = 0; i < 2000; ++i) {
      const double u = r.draw(e.st());
      ASSERT_TRUE(r.zeroAllowed ? u >= 0.0 : u > 0.0) << u;
      ASSERT_TRUE(r.oneAllowed ? u <= 1.0 : u < 1.0) << u;
      values.insert(u);
      sum += u;
    }
    EXPECT_GE(values.size(), 1999u);
    EXPECT_NEAR(sum / 2000, 0.5, 0.05);  // about 7.7 standard errors
  }
}

// A processor without the instruction: every raw draw is 0 and no draw hangs,
// the open conversions giving up with 0.0 after their bounded redraws.
TEST(Rdrand, WithoutTheInstruction) {
  minihost::MiniHost host;
  host.hideRdrand(true);
  Rdrand e;
  EXPECT_EQ(e.m.next32(e.st()), 0u);
  EXPECT_EQ(e.m.next64(e.st()), 0u);
  struct Case {
    const char* name;
    RngUniformFn draw;
    double value;
  };
  const Case cases[] = {
      {"32 open", e.m.uniform32Open, 0.0},
      {"32 mid", e.m.uniform32Mid, 0x1p-33},
      {"32 left open", e.m.uniform32LeftOpen, 0x1p-32},
      {"32 right open", e.m.uniform32RightOpen, 0.0},
      {"32 closed", e.m.uniform32Closed, 0.0},
      {"53 open", e.m.uniform53Open, 0.0},
      {"53 mid", e.m.uniform53Mid, 0x1p-53},
      {"53 left open", e.m.uniform53LeftOpen, 0x1p-53},
      {"53 right open", e.m.uniform53RightOpen, 0.0},
      {"53 closed", e.m.uniform53Closed, 0.0},
      {"64 open", e.m.uniform64Open, 0.0},
      {"64 mid", e.m.uniform64Mid, 0x1p-64},
      {"64 left open", e.m.uniform64LeftOpen, 0x1p-64},
      {"64 right open", e.m.uniform64RightOpen, 0.0},
      {"64 closed", e.m.uniform64Closed, 0.0},
      {"full", e.m.uniformFull, 0.0},
      {"default", e.m.uniform, 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.draw(e.st()), c.value) << c.name;
}

// Availability is asked of the host on every draw, never cached; a CPU
// description that is missing, or whose first word is not 0, announces nothing.
TEST(Rdrand, AvailabilityAskedOnEveryDraw) {
  minihost::MiniHost host;
  if (!host.processorHasRdrand()) GTEST_SKIP() << "processor without RDRAND";
  Rdrand e;
  auto drawsSomething = [&] {
    // Eight zero words in a row from the instruction are out of the question.
    uint64_t any = 0;
    for (int i = 0; i < 8; ++i) any |= e.m.next64(e.st());
    return any != 0;
  };
  EXPECT_TRUE(drawsSomething());
  host.hideRdrand(true);
  EXPECT_FALSE(drawsSomething());
  host.hideRdrand(false);
  EXPECT_TRUE(drawsSomething());
  host.setCpuDescriptionFirstWord(1);
  EXPECT_FALSE(drawsSomething());
  EXPECT_EQ(e.m.uniform(e.st()), 0.0);
  host.setCpuDescriptionFirstWord(0);
  EXPECT_TRUE(drawsSomething());
  host.setCpuDescriptionMissing(true);
  EXPECT_FALSE(drawsSomething());
  EXPECT_EQ(e.m.next32(e.st()), 0u);
}

}  // namespace
