// Every uniform conversion through a scripted raw engine: raw words in,
// value and number of raw draws out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rng/rng_method.h"

namespace {

// Replays the scripted words in order and answers fill once they run out. The draw counter keeps
// counting past the end, so a case can check how many raw words a conversion consumed, even when
// it runs through the whole script.
struct ScriptState {
  std::vector<uint64_t> words;  // raw draws in order; past the end, fill
  uint64_t fill = 0;
  size_t draws = 0;
  // Every call advances draws, whether or not the word came from the script, so draws equals the
  // number of raw steps taken.
  uint64_t take() {
    const uint64_t w = draws < words.size() ? words[draws] : fill;
    ++draws;
    return w;
  }
};

// A 64-bit engine whose raw step is one take().
struct Script64 : RngWord64Engine<Script64, ScriptState> {
  static uint64_t next64(ScriptState& s) { return s.take(); }
};

// Each 32-bit raw step is one take(), keeping only the low half of the scripted word.
struct Script32 : RngWord32Engine<Script32, ScriptState> {
  static uint32_t next32(ScriptState& s) { return static_cast<uint32_t>(s.take()); }
};

// One conversion call. It gives the raw words in order, the word answered after them, the exact
// expected result and the raw steps it must consume.
struct Case {
  const char* name;
  RngUniformFn convert;
  std::vector<uint64_t> words;
  uint64_t fill;
  double value;
  size_t draws;
};

constexpr uint64_t kMax64 = UINT64_MAX;
constexpr uint64_t kMax32 = UINT32_MAX;
// 2^64 − 1024 lies halfway between the neighbouring doubles 2^64 − 2048 and 2^64, and the tie
// rounds to the even 2^64. kTop − 1 rounds down to 2^64 − 2048 instead, which gives 1 − 2^-53.
constexpr uint64_t kTop = 0xFFFFFFFFFFFFFC00ull;  // first x whose d(x)·2^-64 is 1.0
// Exact powers of two, so a small integer times one of them is exact and the table can be compared
// with ==.
const double k2m32 = std::ldexp(1.0, -32);
const double k2m53 = std::ldexp(1.0, -53);
const double k2m64 = std::ldexp(1.0, -64);

// The 53-bit cases keep the top 53 bits: 0x800 = 2^11 shifts down to 1, giving 2^-53. 0x7FF shifts
// to 0, which the open form rejects; so 0x7FF, 0, 0x1000 takes three draws and ends at 2 · 2^-53.
// A result of 0.0 after 99 draws records an open conversion that stops redrawing when every word
// it gets is rejected.
std::vector<Case> cases() {
  return {
      {"32 open", rng_uniform32_open<Script32>, {5}, 0, 5 * k2m32, 1},
      {"32 open redraws zero", rng_uniform32_open<Script32>, {0, 0, 7}, 0, 7 * k2m32, 3},
      {"32 open all zero", rng_uniform32_open<Script32>, {}, 0, 0.0, 99},
      {"32 open top", rng_uniform32_open<Script32>, {kMax32}, 0, 1 - k2m32, 1},
      {"32 mid zero", rng_uniform32_mid<Script32>, {0}, 0, std::ldexp(1.0, -33), 1},
      {"32 mid top", rng_uniform32_mid<Script32>, {kMax32}, 0, 1 - std::ldexp(1.0, -33), 1},
      {"32 left open zero", rng_uniform32_left_open<Script32>, {0}, 0, k2m32, 1},
      {"32 left open top", rng_uniform32_left_open<Script32>, {kMax32}, 0, 1.0, 1},
      {"32 right open zero", rng_uniform32_right_open<Script32>, {0}, 0, 0.0, 1},
      {"32 right open top", rng_uniform32_right_open<Script32>, {kMax32}, 0, 1 - k2m32, 1},
      {"32 closed zero", rng_uniform32_closed<Script32>, {0}, 0, 0.0, 1},
      {"32 closed one", rng_uniform32_closed<Script32>, {1}, 0, std::ldexp(1.0, -31), 1},
      {"32 closed two", rng_uniform32_closed<Script32>, {2}, 0, std::ldexp(1.0, -31), 1},
      {"32 closed top", rng_uniform32_closed<Script32>, {kMax32}, 0, 1.0, 1},

      {"53 open", rng_uniform53_open<Script64>, {0x800}, 0, k2m53, 1},
      {"53 open redraws a = 0", rng_uniform53_open<Script64>, {0x7FF, 0, 0x1000}, 0, 2 * k2m53, 3},
      {"53 open all zero", rng_uniform53_open<Script64>, {}, 0x7FF, 0.0, 99},
      {"53 open top", rng_uniform53_open<Script64>, {kMax64}, 0, 1 - k2m53, 1},
      {"53 mid zero", rng_uniform53_mid<Script64>, {0}, 0, k2m53, 1},
      {"53 mid top", rng_uniform53_mid<Script64>, {kMax64}, 0, 1 - k2m53, 1},
      {"53 left open zero", rng_uniform53_left_open<Script64>, {0}, 0, k2m53, 1},
      {"53 left open top", rng_uniform53_left_open<Script64>, {kMax64}, 0, 1.0, 1},
      {"53 right open zero", rng_uniform53_right_open<Script64>, {0x7FF}, 0, 0.0, 1},
      {"53 right open top", rng_uniform53_right_open<Script64>, {kMax64}, 0, 1 - k2m53, 1},
      {"53 closed odd", rng_uniform53_closed<Script64>, {0x800}, 0, 2 * k2m53, 1},
      {"53 closed top", rng_uniform53_closed<Script64>, {kMax64}, 0, 1.0, 1},

      {"64 open", rng_uniform64_open<Script64>, {1}, 0, k2m64, 1},
      {"64 open redraws 0 and top", rng_uniform64_open<Script64>, {0, kTop, kMax64, kTop - 1}, 0, 1 - k2m53, 4},
      {"64 open all zero is bounded", rng_uniform64_open<Script64>, {}, 0, 0.0, 99},
      {"64 open all top is bounded", rng_uniform64_open<Script64>, {}, kTop, 0.0, 99},
      {"64 mid zero", rng_uniform64_mid<Script64>, {0}, 0, k2m64, 1},
      {"64 mid below top", rng_uniform64_mid<Script64>, {kTop - 1}, 0, 1 - k2m53, 1},
      {"64 mid top", rng_uniform64_mid<Script64>, {kMax64}, 0, 1023.0 / 1024, 1},
      {"64 mid first top", rng_uniform64_mid<Script64>, {kTop}, 0, std::ldexp(1.0, -10), 1},
      {"64 left open zero", rng_uniform64_left_open<Script64>, {0}, 0, k2m64, 1},
      {"64 left open top", rng_uniform64_left_open<Script64>, {kMax64}, 0, 1.0, 1},
      {"64 right open zero", rng_uniform64_right_open<Script64>, {0}, 0, 0.0, 1},
      {"64 right open top", rng_uniform64_right_open<Script64>, {kMax64}, 0, 1023.0 / 1024, 1},
      {"64 right open first top", rng_uniform64_right_open<Script64>, {kTop}, 0, 0.0, 1},
      {"64 closed zero", rng_uniform64_closed<Script64>, {0}, 0, 0.0, 1},
      {"64 closed top", rng_uniform64_closed<Script64>, {kMax64}, 0, 1.0, 1},
      {"64 closed half", rng_uniform64_closed<Script64>, {1ull << 63}, 0, 0.5, 1},
  };
}

// Each case starts a fresh state at draw 0. Both the value and the step count must match exactly.
TEST(Conversions, ScriptedRawDraws) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScriptState s{c.words, c.fill, 0};
    EXPECT_EQ(c.convert(&s), c.value);
    EXPECT_EQ(s.draws, c.draws);
  }
}

// A 64-bit engine's 32-bit draw costs one step. A 32-bit engine's 64-bit draw costs two steps.
TEST(Conversions, RawDrawsOfTheOtherWidth) {
  ScriptState s{{0x0123456789ABCDEFull}, 0, 0};
  EXPECT_EQ(rng_next32<Script64>(&s), 0x01234567u);  // high half of one 64-bit step
  EXPECT_EQ(s.draws, 1u);
  ScriptState t{{0x11111111, 0x22222222}, 0, 0};
  EXPECT_EQ(rng_next64<Script32>(&t), 0x1111111122222222ull);  // first draw high
  EXPECT_EQ(t.draws, 2u);
}

}  // namespace
