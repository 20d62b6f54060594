// XORGENS: R. P. Brent's xorgens generator in its 64-bit, 4096-bit-state form
// (xor4096i), a xorshift recurrence on a ring of 64 words plus a Weyl
// sequence. Takes a seed, no stream number and no key; no loadable state.
#pragma once
#include <cstddef>
#include <cstdint>

struct RngMethod;

struct XorgensState {
  uint64_t x[64];  // the ring
  uint64_t weyl;   // the Weyl sequence value
  uint32_t index;  // ring position of the last step, 0 to 63
  uint32_t filler;
};

static_assert(sizeof(XorgensState) == 528 && offsetof(XorgensState, weyl) == 512 &&
              offsetof(XorgensState, index) == 520);

void xorgens_method_init(RngMethod* m);
