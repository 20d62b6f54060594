// The 64-bit Mersenne Twister engine MT64: MT19937-64 with stream and key
// mixing.
#pragma once
#include <cstddef>
#include <cstdint>

struct RngMethod;

constexpr int MT64_WORDS = 312;

struct Mt64State {
  uint64_t mt[MT64_WORDS];  // the word array
  int32_t index;            // next word to read; 312 regenerates first
  uint32_t unused;          // nothing writes it
};
static_assert(sizeof(Mt64State) == 2504);
static_assert(offsetof(Mt64State, index) == 2496);

// One regeneration of the word array by the MT19937-64 recurrence, in two
// builds that give the same array for every placement of the array in memory.
void mt64_regenerate_generic(uint64_t* mt);
void mt64_regenerate_avx2(uint64_t* mt);

// Descriptor initialiser of MT64.
void mt64_method_init(RngMethod* m);
