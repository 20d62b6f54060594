// The xorshift family of 64-bit engines: XOR64 (xorshift64*), XOR128
// (xorshift128+ storing the sum), XOR1024 (xorshift1024*) and XOR4096
// (xorshift4096*). Each takes a seed, no stream number and no key.
#pragma once
#include <cstddef>
#include <cstdint>

struct RngMethod;

struct Xor64State {
  uint64_t x;
};

struct Xor128State {
  uint64_t s[2];
};

struct Xor1024State {
  uint64_t s[16];
  int32_t index;  // ring position, 0 to 15
  uint32_t filler;
};

struct Xor4096State {
  uint64_t s[64];
  int32_t index;  // ring position, 0 to 63
  uint32_t filler;
};

static_assert(sizeof(Xor64State) == 8);
static_assert(sizeof(Xor128State) == 16);
static_assert(sizeof(Xor1024State) == 136 && offsetof(Xor1024State, index) == 128);
static_assert(sizeof(Xor4096State) == 520 && offsetof(Xor4096State, index) == 512);

void xor64_method_init(RngMethod* m);
void xor128_method_init(RngMethod* m);
void xor1024_method_init(RngMethod* m);
void xor4096_method_init(RngMethod* m);
