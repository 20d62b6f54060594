// Subtract-key engines SUBKEY32 and SUBKEY64: counters whose every raw draw
// subtracts the subtrahend k from the word x and returns the new x. The seed
// sets x, the stream value sets k; no key.
#pragma once
#include <cstdint>

struct RngMethod;

struct Subkey32State {
  uint32_t x;  // current word
  uint32_t k;  // subtrahend
};

struct Subkey64State {
  uint64_t x;
  uint64_t k;
};

static_assert(sizeof(Subkey32State) == 8 && sizeof(Subkey64State) == 16);

void subkey32_method_init(RngMethod* m);
void subkey64_method_init(RngMethod* m);
