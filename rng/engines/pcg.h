// PCG engines with the RXS-M-XS output permutation at the state width:
// PCG32I (32-bit state and output) and PCG64I (64-bit). The output is taken
// from the state after the step; the stream number selects the increment.
#pragma once
#include <cstdint>

struct RngMethod;

struct Pcg32iState {
  uint32_t x;    // LCG state
  uint32_t inc;  // increment, odd once seeded
};

struct Pcg64iState {
  uint64_t x;
  uint64_t inc;
};

static_assert(sizeof(Pcg32iState) == 8 && sizeof(Pcg64iState) == 16);

void pcg32i_method_init(RngMethod* m);
void pcg64i_method_init(RngMethod* m);
