// The 32-bit Mersenne Twister engines MT1998, MT32 and MTHYBRID: MT19937 with a
// zero-free output, three seeding rules, and stream and key mixing.
#pragma once
#include <cstddef>
#include <cstdint>

struct RngMethod;

constexpr int MT19937_WORDS = 624;

struct Mt19937State {
  uint32_t mt[MT19937_WORDS];  // the word array
  int32_t index;               // next word to read; 624 regenerates first
};
static_assert(sizeof(Mt19937State) == 2500);
static_assert(offsetof(Mt19937State, index) == 2496);

// One regeneration of the word array by the MT19937 recurrence, in two builds
// that give the same array for every placement of the array in memory. The
// engines call the build chosen once from the processor's features.
void mt19937_regenerate_generic(uint32_t* mt);
void mt19937_regenerate_avx2(uint32_t* mt);

// Descriptor initialisers: MT1998 fills the array by the 1998 rule, MT32 by
// the 2002 rule, MTHYBRID by the 2002 rule for seeds that are multiples of
// 8192 and by the 1998 rule otherwise.
void mt1998_method_init(RngMethod* m);
void mt32_method_init(RngMethod* m);
void mthybrid_method_init(RngMethod* m);
