// The descriptor each initialiser fills: names, sizes, flags, limits, and
// which slots are filled, shared or left null.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"

namespace {

using Descriptor = HostedTest;

// One expected descriptor per engine. stateSize is what the stateSize slot returns for the whole
// record. stateBytes and stateBits are 0 for XORGENS and RANUNI, the two engines whose state loads
// are refused.
struct DescriptorValues {
  MethodInit init;
  const char* name;
  const char* description;
  int32_t stateSize;
  uint64_t stateBytes;
  uint32_t stateBits;
  uint32_t wordBits;
  uint64_t flags;
  uint64_t maxSeed;
  uint64_t maxStream;
};

// All-ones limits: 64-bit engines take any 64-bit seed, 32-bit engines and RANUNI any 32-bit one.
constexpr uint64_t MAX64 = 0xFFFFFFFFFFFFFFFFull;
constexpr uint64_t MAX32 = 0xFFFFFFFFull;

// Rows follow the engine table in ENGINES_A. maxStream stays 0 for every engine without a stream
// setter, and for PCG it is half the word range.
const DescriptorValues DESCRIPTORS[] = {
    {xor64_method_init, "XOR64", "64-bit XORSHIFT64*", 8, 8, 64, 64, 0x1017, MAX64, 0},
    {xor128_method_init, "XOR128", "64-bit XORSHIFT128+", 16, 16, 128, 64, 0x1017, MAX64, 0},
    {xor1024_method_init, "XOR1024", "64-bit XORSHIFT1024*", 136, 128, 1024, 64, 0x1017, MAX64, 0},
    {xor4096_method_init, "XOR4096", "64-bit XORSHIFT4096*", 520, 512, 4096, 64, 0x1017, MAX64, 0},
    {xorgens_method_init, "XORGENS", "64-bit XORGENS*", 528, 0, 0, 64, 0x1013, MAX64, 0},
    {subkey32_method_init, "SUBKEY32", "32-bit Subtract Key", 8, 4, 32, 32, 0x82F, MAX32, MAX32},
    {subkey64_method_init, "SUBKEY64", "64-bit Subtract Key", 16, 8, 64, 64, 0x1057, MAX64, MAX64},
    {ranuni_method_init, "RANUNI", "", 4, 0, 0, 31, 0x80A, MAX32, 0},
    {pcg32i_method_init, "PCG32I", "32-bit PCG32i", 8, 4, 32, 32, 0x82F, MAX32, 0x7FFFFFFF},
    {pcg64i_method_init, "PCG64I", "64-bit PCG64i", 16, 8, 64, 64, 0x1057, MAX64, 0x7FFFFFFFFFFFFFFF},
    {mh3_method_init, "MH3", "64-bit Murmur Hash 3", 8, 8, 64, 64, 0x1017, MAX64, 0},
};

TEST_F(Descriptor, Values) {
  for (const DescriptorValues& d : DESCRIPTORS) {
    SCOPED_TRACE(d.name);
    // The descriptor starts value-initialised, so slots an initialiser never sets read as null.
    BoundEngine e(d.init);
    const RngMethod& m = e.m;
    EXPECT_EQ(m.nameCapacity, 16u);
    EXPECT_EQ(m.descriptionCapacity, 64u);
    EXPECT_STREQ(m.name, d.name);
    EXPECT_STREQ(m.description, d.description);
    // Widening the name char by char must reproduce wideName, so the wide name is the plain ASCII
    // name in UTF-16.
    EXPECT_EQ(std::u16string(m.wideName), std::u16string(d.name, d.name + std::strlen(d.name)));
    EXPECT_EQ(m.stateSize(), d.stateSize);
    EXPECT_EQ(m.stateBytes, d.stateBytes);
    EXPECT_EQ(m.stateBits, d.stateBits);
    EXPECT_EQ(m.wordBits, d.wordBits);
    EXPECT_EQ(m.flags, d.flags);
    EXPECT_EQ(m.maxSeed, d.maxSeed);
    EXPECT_EQ(m.maxStream, d.maxStream);
  }
}

TEST_F(Descriptor, Slots) {
  for (const DescriptorValues& d : DESCRIPTORS) {
    SCOPED_TRACE(d.name);
    BoundEngine e(d.init);
    const RngMethod& m = e.m;
    // Filled in every engine.
    for (const void* slot : {(const void*)m.stateSize, (const void*)m.dumpState32, (const void*)m.dumpState64,
                             (const void*)m.loadStateBytes, (const void*)m.seed32, (const void*)m.seed64,
                             (const void*)m.seedDouble, (const void*)m.setStream32, (const void*)m.setStream64,
                             (const void*)m.setStreamDouble, (const void*)m.applyKey32, (const void*)m.applyKey64,
                             (const void*)m.next32, (const void*)m.next64, (const void*)m.uniform,
                             (const void*)m.uniformPlain})
      EXPECT_NE(slot, nullptr);
    // No engine in this group fills the position setters or the reserved slot.
    EXPECT_EQ(m.setPosition32, nullptr);
    EXPECT_EQ(m.setPosition64, nullptr);
    EXPECT_EQ(m.reservedSlot, nullptr);
    // Only RANUNI has a native uniform.
    EXPECT_EQ(m.uniformNative != nullptr, std::string(d.name) == "RANUNI");

    // The two families never overlap: narrow engines fill only these five, and wide engines fill
    // only the 53-bit, 64-bit and full conversions.
    const RngUniformFn family32[] = {m.uniform32Open, m.uniform32Mid, m.uniform32LeftOpen, m.uniform32RightOpen,
                                     m.uniform32Closed};
    const RngUniformFn family64[] = {m.uniform53Open,     m.uniform53Mid,       m.uniform53LeftOpen,
                                     m.uniform53RightOpen, m.uniform53Closed,    m.uniform64Open,
                                     m.uniform64Mid,       m.uniform64LeftOpen,  m.uniform64RightOpen,
                                     m.uniform64Closed,    m.uniformFull};
    // RANUNI's 31-bit words count as narrow here.
    const bool wide = d.wordBits > 32;
    for (RngUniformFn f : family32) EXPECT_EQ(f != nullptr, !wide);
    for (RngUniformFn f : family64) EXPECT_EQ(f != nullptr, wide);
    // The default uniform is the open conversion itself, not a separate function.
    EXPECT_EQ(m.uniform, wide ? m.uniform64Open : m.uniform32Open);
    // The plain uniform differs by width: closed for 64-bit words, right-open for 32-bit words.
    EXPECT_EQ(m.uniformPlain, wide ? m.uniform64Closed : m.uniform32RightOpen);

    // Stream and key slots that the engine does not take are the shared fillers.
    const bool streams = (d.flags & (RNG_STREAM32 | RNG_STREAM64)) != 0;
    // Without either stream flag, all three stream setters are the shared refusing fillers, and
    // with one they are the engine's own.
    EXPECT_EQ(m.setStream32 == static_cast<RngSet32Fn>(rng_unsupported), !streams);
    EXPECT_EQ(m.setStream64 == static_cast<RngSet64Fn>(rng_unsupported), !streams);
    EXPECT_EQ(m.setStreamDouble == rng_unsupported_double, !streams);
    // Key slots are always the fillers in this group.
    EXPECT_EQ(m.applyKey32, static_cast<RngSet32Fn>(rng_unsupported));
    EXPECT_EQ(m.applyKey64, static_cast<RngSet64Fn>(rng_unsupported));
  }
}

// Each initialiser starts from a zeroed descriptor: nothing of a previous
// binding survives.
TEST_F(Descriptor, RebindingClearsPreviousEngine) {
  RngMethod m;
  // The 0xA5 pattern fills every byte with nonzero garbage, so any field an initialiser leaves
  // untouched shows up.
  std::memset(&m, 0xA5, sizeof m);
  // Binding RANUNI first leaves uniformNative and the 32-bit family set, and the XOR64 binding
  // must clear them.
  ranuni_method_init(&m);
  xor64_method_init(&m);
  EXPECT_EQ(m.uniformNative, nullptr);
  EXPECT_EQ(m.uniform32Open, nullptr);
  EXPECT_EQ(m.description[std::strlen(m.description)], '\0');
  // "RANUNI" is six characters and "XOR64" five. A leftover 'I' at index 5 from the first binding
  // would fail this zero check.
  for (size_t i = std::strlen(m.name); i < sizeof m.name; ++i) EXPECT_EQ(m.name[i], '\0');
}

}  // namespace
