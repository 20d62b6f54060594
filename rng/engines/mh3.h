// MH3: a one-word engine whose every draw replaces the word by its MurmurHash3
// 64-bit finaliser and returns the new word. Takes a seed, no stream number
// and no key.
#pragma once
#include <cstdint>

struct RngMethod;

struct Mh3State {
  uint64_t x;
};

static_assert(sizeof(Mh3State) == 8);

void mh3_method_init(RngMethod* m);
