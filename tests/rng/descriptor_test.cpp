// The descriptor initialiser, slot filling for a test engine of each width,
// the state-size query, the dumps, the shared seed bodies and the full-
// precision conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/missing.h"
#include "minihost/minihost.h"
#include "rng/murmur3.h"
#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

using minihost::Message;

// The threshold word decides which engine-layer messages are issued. The double under kOverride is
// what the seed bodies store in place of a seed of 0, as SharedBodies shows with 777.
const std::string kThreshold = "OSENV.ZOV_RNG_MESSAGES";
const std::string kOverride = "qzbug.RNGSEED";

// A 64-bit test engine: xorshift64* over one word.
struct TestState64 {
  // A zero word stays zero under the three shifts and the multiply, so the engine needs a nonzero
  // seed.
  uint64_t x;
};
struct Test64 : RngWord64Engine<Test64, TestState64> {
  static constexpr const char* kName = "TEST64";
  static constexpr int32_t kStateSize = sizeof(TestState64);
  // The state keeps the shifted word. Only the returned value is multiplied, so the next step
  // starts from the unmultiplied word.
  static uint64_t next64(TestState64& s) {
    s.x ^= s.x >> 12;
    s.x ^= s.x << 25;
    s.x ^= s.x >> 27;
    return s.x * 0x2545F4914F6CDD1Dull;
  }
};

// A 32-bit test engine: a counter.
struct TestState32 {
  // Starts wherever the test sets it. From 0, the first draw is 1.
  uint32_t n;
};
struct Test32 : RngWord32Engine<Test32, TestState32> {
  static constexpr const char* kName = "TEST32";
  static constexpr int32_t kStateSize = sizeof(TestState32);
  static uint32_t next32(TestState32& s) { return ++s.n; }
};

// rng_method_init zeroes every slot, so binding and the slot assignments must come after it. The
// descriptor declares 8 state bytes, 64 state and word bits, and a largest seed of UINT64_MAX.
// Streams and keys answer through the unsupported bodies.
void test64_method_init(RngMethod* m) {
  rng_method_init(m, {"TEST64", "64-bit test engine", 0x1017, 8, 64, 64, UINT64_MAX, 0});
  rng_bind_word64<Test64>(m);
  m->loadStateBytes = load_state_bytes8;
  m->seed32 = seed32_word64;
  m->seed64 = seed64_word64;
  m->setStream32 = rng_unsupported;
  m->setStream64 = rng_unsupported;
  m->setStreamDouble = rng_unsupported_double;
  m->applyKey32 = rng_unsupported;
  m->applyKey64 = rng_unsupported;
}

// Reads count slots lying one after another from the member first. This lets one call check a
// whole group, such as the five 32-bit or the eleven wider conversions.
std::vector<RngUniformFn> slots(const RngMethod& m, RngUniformFn const RngMethod::*first, int count) {
  std::vector<RngUniformFn> out;
  const RngUniformFn* p = &(m.*first);
  for (int i = 0; i < count; ++i) out.push_back(p[i]);
  return out;
}

// The 0x5A fill shows that the initialiser writes every field it is checked on. The 20-character
// name is cut to 15 characters plus a terminator in 16 bytes, and the 70-character description is
// cut to 63 in 64 bytes.
TEST(Descriptor, Initialiser) {
  minihost::MiniHost host;
  host.setText(kThreshold, "ALL");
  RngMethod m;
  std::memset(&m, 0x5A, sizeof m);
  rng_method_init(&m, {"ABCDEFGHIJKLMNOPQRST",
                       "0123456789012345678901234567890123456789012345678901234567890123456789", 0x82F, 4, 32, 32,
                       UINT32_MAX, 0x7FFFFFFF});
  EXPECT_EQ(m.nameCapacity, 16u);
  EXPECT_EQ(m.descriptionCapacity, 64u);
  EXPECT_STREQ(m.name, "ABCDEFGHIJKLMNO");  // cut at 15
  EXPECT_EQ(std::u16string(m.wideName), u"ABCDEFGHIJKLMNO");
  EXPECT_EQ(std::string(m.description).size(), 63u);
  EXPECT_EQ(m.flags, 0x82Fu);
  EXPECT_EQ(m.stateBytes, 4u);
  EXPECT_EQ(m.stateBits, 32u);
  EXPECT_EQ(m.wordBits, 32u);
  EXPECT_EQ(m.maxSeed, UINT32_MAX);
  EXPECT_EQ(m.maxStream, 0x7FFFFFFFu);
  EXPECT_EQ(m.stateSize, nullptr);  // every slot zeroed
  EXPECT_EQ(m.uniformFull, nullptr);
  EXPECT_EQ(m.reservedSlot, nullptr);
  // The engine-bound message names the description, posted at severity 1
  // and issued as a note.
  ASSERT_EQ(host.issuedCodes(), std::vector<uint32_t>{RNG_MSG_ENGINE_BOUND});
  EXPECT_EQ(host.messages()[0].severity, 2);
  EXPECT_EQ(host.messages()[0].args[0], minihost::text_arg(m.description));
}

// With no description, the description becomes empty and the engine-bound message names the engine
// instead.
TEST(Descriptor, InitialiserWithoutDescription) {
  minihost::MiniHost host;
  host.setText(kThreshold, "ALL");
  RngMethod m;
  rng_method_init(&m, {"RANUNI", nullptr, 0x80A, 0, 0, 31, UINT32_MAX, 0});
  EXPECT_STREQ(m.description, "");
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args[0], minihost::text_arg("RANUNI"));
}

// A 64-bit binding fills the eleven wider slots, leaves the five 32-bit ones empty and makes the
// plain slot the closed 64-bit form. A 32-bit binding does the reverse, and its plain slot is the
// right-open 32-bit form.
TEST(Descriptor, SlotsOfEachWidth) {
  minihost::MiniHost host;
  RngMethod m;
  test64_method_init(&m);
  EXPECT_EQ(m.uniform, m.uniform64Open);
  EXPECT_EQ(m.uniformPlain, m.uniform64Closed);
  EXPECT_EQ(m.uniformNative, nullptr);
  for (RngUniformFn f : slots(m, &RngMethod::uniform32Open, 5)) EXPECT_EQ(f, nullptr);
  for (RngUniformFn f : slots(m, &RngMethod::uniform53Open, 11)) EXPECT_NE(f, nullptr);

  RngMethod n;
  rng_method_init(&n, {"TEST32", "32-bit test engine", 0x82F, 4, 32, 32, UINT32_MAX, 0});
  rng_bind_word32<Test32>(&n);
  EXPECT_EQ(n.uniform, n.uniform32Open);
  EXPECT_EQ(n.uniformPlain, n.uniform32RightOpen);
  for (RngUniformFn f : slots(n, &RngMethod::uniform32Open, 5)) EXPECT_NE(f, nullptr);
  for (RngUniformFn f : slots(n, &RngMethod::uniform53Open, 11)) EXPECT_EQ(f, nullptr);
}

// The test engine drawn through its descriptor: xorshift64* seeded with 5.
TEST(Descriptor, DrawThroughSlots) {
  minihost::MiniHost host;
  RngMethod m;
  test64_method_init(&m);
  TestState64 s{};
  // The seed call answers 2 here, the same value SharedBodies.Seeds gets from seed64_word64.
  EXPECT_EQ(m.seed64(&s, 5), 2);
  EXPECT_EQ(m.next64(&s), 0x423212E85FB37474ull);
  // One 64-bit step supplies a 32-bit draw through its high half.
  EXPECT_EQ(m.next32(&s), 0x96051F25u);
  // The plain slot is the closed 64-bit form, so the value is the next raw word times 2^-64.
  EXPECT_EQ(m.uniformPlain(&s), static_cast<double>(0x8AC1F520F5595A79ull) * 0x1p-64);

  TestState32 t{0};
  RngMethod n;
  rng_method_init(&n, {"TEST32", "32-bit test engine", 0x82F, 4, 32, 32, UINT32_MAX, 0});
  rng_bind_word32<Test32>(&n);
  // The counter starting at 0 gives steps 1 then 2. The first step fills the high half, so the
  // result is 0x0000000100000002.
  EXPECT_EQ(n.next64(&t), 0x0000000100000002ull);
  // The default uniform slot is the open 32-bit form, applied to the third step.
  EXPECT_EQ(n.uniform(&t), 3 * 0x1p-32);
}

// The query returns the state size of 8. Its informational message is dropped at the default
// threshold and issued once INFO is set, naming the engine and the size.
TEST(Descriptor, StateSizeQuery) {
  minihost::MiniHost host;
  RngMethod m;
  test64_method_init(&m);
  EXPECT_EQ(m.stateSize(), 8);
  EXPECT_TRUE(host.issuedCodes().empty());  // information: dropped by default
  host.setText(kThreshold, "INFO");
  EXPECT_EQ(m.stateSize(), 8);
  ASSERT_EQ(host.issuedCodes(), std::vector<uint32_t>{RNG_MSG_STATE_SIZE});
  EXPECT_EQ(host.messages()[0].args[0], minihost::text_arg("TEST64"));
  EXPECT_EQ(host.messages()[0].args[1], minihost::int_arg(8));
}

// Each unsupported body answers 0 whatever it is given. The no-op leaves the state word unchanged.
TEST(SharedBodies, Unsupported) {
  uint64_t word = 7;
  EXPECT_EQ(rng_unsupported(&word, uint32_t{5}), 0);
  EXPECT_EQ(rng_unsupported(&word, uint64_t{5}), 0);
  const uint8_t bytes[8] = {1};
  EXPECT_EQ(rng_unsupported(&word, bytes, 8, 0), 0);
  EXPECT_EQ(rng_unsupported_double(&word, 5.0), 0);
  rng_no_op(&word, 1);
  EXPECT_EQ(word, 7u);
}

// Only a seed of 0 is replaced by the override. A nonzero 64-bit seed whose halves fold to 0 is
// stored as 0, as with 0x0000000500000005.
TEST(SharedBodies, Seeds) {
  minihost::MiniHost host;
  host.setDouble(kOverride, 777);
  uint64_t w64 = 1;
  EXPECT_EQ(seed32_word64(&w64, 0xFFFFFFFF), 1);
  EXPECT_EQ(w64, 0xFFFFFFFFu);
  EXPECT_EQ(seed32_word64(&w64, 0), 1);
  EXPECT_EQ(w64, 777u);
  EXPECT_EQ(seed64_word64(&w64, 1ull << 40), 2);
  EXPECT_EQ(w64, 1ull << 40);
  EXPECT_EQ(seed64_word64(&w64, 0), 2);
  EXPECT_EQ(w64, 777u);

  uint32_t w32 = 1;
  EXPECT_EQ(seed32_word32(&w32, 9), 2);
  EXPECT_EQ(w32, 9u);
  EXPECT_EQ(seed32_word32(&w32, 0), 2);
  EXPECT_EQ(w32, 777u);
  EXPECT_EQ(seed64_word32(&w32, 0x0000000500000005ull), 1);  // equal halves fold to 0
  EXPECT_EQ(w32, 0u);
  EXPECT_EQ(seed64_word32(&w32, 0x0000000100000003ull), 1);
  EXPECT_EQ(w32, 2u);
  EXPECT_EQ(seed64_word32(&w32, 0), 1);
  EXPECT_EQ(w32, 777u);
}

struct SeedDoubleCase {
  double x;
  uint64_t value64;
  uint32_t value32;
};

// Missing, zero and negative doubles all take the automatic seed of each width. NaN, infinity and
// 2^64 have fixed results of their own.
TEST(SharedBodies, SeedDouble) {
  minihost::MiniHost host;
  host.setDouble(kOverride, 777);  // stands for the automatic seed of either width
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const SeedDoubleCase cases[] = {
      {MISSING_VALUE, 777, 777},
      {0.0, 777, 777},
      {-3.0, 777, 777},
      {5.0, 5, 5},
      {5.5, 3377699720527872ull, 1610612735},  // Python: floor(0.375 * (c - 2) + 1), c = 2^53 or 2^32-1
      {nan, 1ull << 63, 0},
      {inf, 0, 0},
      {18446744073709551616.0, 1, 1},  // 2^64: mantissa 0.5 maps to 1
  };
  // Each case goes through both value functions, then through seed_double_word32. That body must
  // store value32 and return 1.
  for (const SeedDoubleCase& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(rng_seed_double_value64(c.x), c.value64);
    EXPECT_EQ(rng_seed_double_value32(c.x), c.value32);
    uint32_t w = 1;
    EXPECT_EQ(seed_double_word32(&w, c.x), 1);
    EXPECT_EQ(w, c.value32);
  }
}

// Dump lines of a 136-byte record (17 64-bit words) and smaller records.
struct DumpCase {
  const char* name;
  int32_t size;
  bool wide;
  int32_t count;
  std::vector<int> entries;  // entries per printed line; 0 is the closing line
};

// Four words go on each line, and the count caps how many are printed. Count 5 of 17 words prints
// 4 and 1 and then the closing line. Sizes are cut to whole words: 28 bytes are three 64-bit words
// or seven 32-bit words.
TEST(Dumps, Lines) {
  const DumpCase cases[] = {
      {"17 words, count 20", 136, true, 20, {4, 4, 4, 4, 1}},
      {"17 words, count 17", 136, true, 17, {4, 4, 4, 4, 1}},
      {"17 words, count 5", 136, true, 5, {4, 1, 0}},
      {"17 words, count 4", 136, true, 4, {4, 0}},
      {"17 words, count 0", 136, true, 0, {0}},
      {"28 bytes as 64-bit words", 28, true, 100, {3}},
      {"28 bytes as 32-bit words", 28, false, 100, {4, 3}},
      {"4 bytes as 64-bit words, count -1", 4, true, -1, {0}},
      {"17 words, count INT32_MIN", 136, true, INT32_MIN, {0}},
      {"34 32-bit words, count INT32_MIN + 2", 136, false, INT32_MIN + 2, {0}},
      {"4 bytes as 64-bit words, count 0", 4, true, 0, {}},
      {"34 32-bit words, count 6", 136, false, 6, {4, 2, 0}},
  };
  uint8_t record[136];
  // Bytes 1 to 136 make every word distinct and nonzero, so an offset or width mistake shows up in
  // the values.
  for (int i = 0; i < 136; ++i) record[i] = static_cast<uint8_t>(i + 1);
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    minihost::MiniHost host;
    if (c.wide) {
      rng_dump_words64(record, c.size, c.count);
    } else {
      rng_dump_words32(record, c.size, c.count);
    }
    std::vector<int> entries;
    int index = 0;
    // Every line must be printed, not issued, at severity 0. The closing line is recorded as 0.
    // Every other line carries pairs of index and word, and the index runs on across lines.
    for (const Message& m : host.messages()) {
      ASSERT_EQ(m.via, Message::Via::Print);
      EXPECT_EQ(m.severity, 0);
      if (m.format == u"        Further elements omitted.") {
        entries.push_back(0);
        continue;
      }
      const int n = static_cast<int>(m.args.size()) / 2;
      entries.push_back(n);
      for (int k = 0; k < n; ++k, ++index) {
        EXPECT_EQ(m.args[2 * k], minihost::int_arg(index));
        uint64_t w = 0;
        // Reads the word at that index from the record, in the width being dumped.
        std::memcpy(&w, record + (c.wide ? 8 : 4) * index, c.wide ? 8 : 4);
        EXPECT_EQ(static_cast<uint64_t>(m.args[2 * k + 1].i), w);
      }
    }
    EXPECT_EQ(entries, c.entries);
  }
}

// The 64-bit format pads each word to 16 hex digits. The 32-bit dump of 4 bytes reads only the
// first 4 bytes of words[0], which print as 1234.
TEST(Dumps, Formats) {
  minihost::MiniHost host;
  uint64_t words[2] = {0x1234, 0xABCDEF0123456789ull};
  rng_dump_words64(words, 16, 2);
  rng_dump_words32(words, 4, 1);
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0].format, u"   %3i: %16llx  %3i: %16llx");
  EXPECT_EQ(host.messages()[0].text, "     0:             1234    1: abcdef0123456789");
  EXPECT_EQ(host.messages()[1].format, u"   %3i: %8x");
  EXPECT_EQ(host.messages()[1].text, "     0:     1234");
}

// With no message service, even the closing line is not printed.
TEST(Dumps, NoMessageService) {
  minihost::MiniHost host;
  host.setMessageService(false);
  uint64_t words[17] = {};
  rng_dump_words64(words, 136, 5);
  EXPECT_TRUE(host.messages().empty());
}

// The full-precision conversion through a scripted engine.
struct ScriptState {
  std::vector<uint64_t> words;
  size_t draws = 0;
};
struct Script64 : RngWord64Engine<Script64, ScriptState> {
  // Answers 0 past the end of the script and still counts the step.
  static uint64_t next64(ScriptState& s) { return s.draws < s.words.size() ? s.words[s.draws++] : (++s.draws, 0); }
};

struct FullCase {
  const char* name;
  std::vector<uint64_t> words;
  double value;
  size_t draws;
};

// Leading zeros of a word are shifted out and filled from the next draw's top bits. So 2^62
// followed by all ones gives (2^63 | 1) · 2^-65, and 1 followed by 0 gives 2^-64 in two draws.
// Each all-zero word lowers the scale by 64: fifteen of them and then 2^63 give 2^-(15·64+1) =
// 2^-961. Sixteen zero words end at 0.0, and a word with its top bit set needs no fill draw.
TEST(Conversions, UniformFull) {
  std::vector<uint64_t> fifteenZeros(15, 0);
  fifteenZeros.push_back(1ull << 63);
  const FullCase cases[] = {
      {"top bit set", {1ull << 63}, 0.5, 1},
      {"all ones", {UINT64_MAX}, 1.0, 1},
      {"low bit only, filled from the next draw", {1, 0}, 0x1p-64, 2},
      {"leading zeros filled", {1ull << 62, UINT64_MAX}, (static_cast<double>((1ull << 63) | 1)) * 0x1p-65, 2},
      {"one zero word", {0, 1ull << 63}, 0x1p-65, 2},
      {"fifteen zero words", fifteenZeros, 0x1p-961, 16},
      {"sixteen zero words", {}, 0.0, 16},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptState s{c.words, 0};
    EXPECT_EQ(rng_uniform_full<Script64>(&s), c.value);
    EXPECT_EQ(s.draws, c.draws);
  }
}

}  // namespace
