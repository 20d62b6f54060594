// RANUNI: the legacy multiplicative congruential generator
// x = 397204094 x mod (2^31 - 1), whose own uniform draw is x / (2^31 - 1).
// A 31-bit engine with a 32-bit seed, no stream number, no key and no
// loadable state. A seed that would step to the fixed point 0 is replaced.
#pragma once
#include <cstdint>

struct RngMethod;

struct RanuniState {
  uint32_t x;  // in [0, 2^31 - 2] after one step; a seed is stored unreduced
};

static_assert(sizeof(RanuniState) == 4);

void ranuni_method_init(RngMethod* m);
