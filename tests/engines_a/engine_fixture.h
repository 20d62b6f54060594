// A bound engine for the tests: a descriptor filled by an initialiser and a
// zero-filled state buffer of the stream's size.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "minihost/minihost.h"
#include "rng/engines/mh3.h"
#include "rng/engines/pcg.h"
#include "rng/engines/ranuni.h"
#include "rng/engines/subkey.h"
#include "rng/engines/xorgens.h"
#include "rng/engines/xorshift.h"
#include "rng/rng_method.h"

using MethodInit = void (*)(RngMethod*);

// Every test runs with a live stand-in host: the engines post messages and
// ask for automatic seeds through it.
class HostedTest : public ::testing::Test {
 protected:
  minihost::MiniHost host;
};

struct BoundEngine {
  RngMethod m{};
  alignas(16) uint8_t buffer[2512]{};

  explicit BoundEngine(MethodInit init) { init(&m); }
  void* state() { return buffer; }
  template <class S>
  S& as() {
    return *reinterpret_cast<S*>(buffer);
  }
};

struct NamedInit {
  const char* name;
  MethodInit init;
};

// Every engine of this family group, in the order of the engine table.
inline constexpr NamedInit ENGINES_A[] = {
    {"XOR64", xor64_method_init},       {"XOR128", xor128_method_init},   {"XOR1024", xor1024_method_init},
    {"XOR4096", xor4096_method_init},   {"XORGENS", xorgens_method_init}, {"SUBKEY32", subkey32_method_init},
    {"SUBKEY64", subkey64_method_init}, {"RANUNI", ranuni_method_init},   {"PCG32I", pcg32i_method_init},
    {"PCG64I", pcg64i_method_init},     {"MH3", mh3_method_init},
};
