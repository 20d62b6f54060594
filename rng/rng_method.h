// The engine descriptor: names, sizes, capability flags, limits and 36
// operation slots through which the rest of the module knows an engine.
//
// Engines differ only in their state, seeding and raw step. Everything else
// (the seventeen uniform conversions, the raw draws of the other width, the
// state-size query, the dumps) is written once here as templates over an
// engine traits struct, so each engine gets its own copy with its raw step
// inlined and a uniform draw costs one indirect call:
//
//   struct Xor64Engine : RngWord64Engine<Xor64Engine, Xor64State> {
//     static constexpr const char* kName = "XOR64";
//     static constexpr int32_t kStateSize = sizeof(Xor64State);
//     static uint64_t next64(Xor64State& s) { ...one step... }
//   };
//
//   void xor64_method_init(RngMethod* m) {
//     rng_method_init(m, {"XOR64", "64-bit XORSHIFT64*", 0x1017, 8, 64, 64, ~0ull, 0});
//     rng_bind_word64<Xor64Engine>(m);   // slots 1-3, 15-17, 19, 26-36
//     m->loadStateBytes = load_state_bytes8;
//     m->seed32 = seed32_word64; ...
//   }
//
// A 32-bit engine derives from RngWord32Engine and defines next32;
// rng_bind_word32 fills slots 1-3, 15-17, 19 and 21-25. An engine whose
// 32-bit and 64-bit draws are both native defines State, next32 and next64
// itself and derives from neither.
#pragma once
#include <bit>
#include <cstdint>

#include "host/util.h"
#include "rng/rng_message.h"

// Capability flags (RngMethod.flags).
inline constexpr uint64_t RNG_HAS_DESCRIPTION = 0x1;
inline constexpr uint64_t RNG_REPRODUCIBLE = 0x2;
inline constexpr uint64_t RNG_LOADABLE = 0x4;
inline constexpr uint64_t RNG_SEED32 = 0x8;
inline constexpr uint64_t RNG_SEED64 = 0x10;
inline constexpr uint64_t RNG_STREAM32 = 0x20;
inline constexpr uint64_t RNG_STREAM64 = 0x40;
inline constexpr uint64_t RNG_KEY32 = 0x80;
inline constexpr uint64_t RNG_KEY64 = 0x100;
inline constexpr uint64_t RNG_POSITION32 = 0x200;
inline constexpr uint64_t RNG_POSITION64 = 0x400;
inline constexpr uint64_t RNG_OUT32 = 0x800;
inline constexpr uint64_t RNG_OUT64 = 0x1000;
inline constexpr uint64_t RNG_CPU_DEPENDENT = 0x2000;

inline constexpr uint32_t RNG_NAME_CAPACITY = 16;
inline constexpr uint32_t RNG_DESCRIPTION_CAPACITY = 64;

// loadFlags of RngMethod.loadStateBytes.
inline constexpr uint64_t RNG_LOAD_KEEP_REST = 0x1;  // leave the bytes after the given ones
inline constexpr uint64_t RNG_LOAD_REPEAT = 0x2;     // repeat the given bytes to fill the state

// Largest raw draw whose 64-bit conversion d(x)·2^-64 still lies below 1.0.
inline constexpr uint64_t RNG_U64_BELOW_ONE = 0xFFFFFFFFFFFFFC00ull - 1;

// Slot types. Every slot but stateSize takes the engine state first.
using RngStateSizeFn = int32_t (*)();
using RngDumpFn = void (*)(void* state, int32_t count);
using RngLoadStateFn = int32_t (*)(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags);
using RngSet32Fn = int32_t (*)(void* state, uint32_t value);
using RngSet64Fn = int32_t (*)(void* state, uint64_t value);
using RngSetDoubleFn = int32_t (*)(void* state, double value);
using RngPosition32Fn = void (*)(void* state, uint32_t position);
using RngPosition64Fn = void (*)(void* state, uint64_t position);
using RngNext32Fn = uint32_t (*)(void* state);
using RngNext64Fn = uint64_t (*)(void* state);
using RngUniformFn = double (*)(void* state);

struct RngMethod {
  uint32_t nameCapacity;
  uint32_t descriptionCapacity;
  char name[RNG_NAME_CAPACITY];
  char description[RNG_DESCRIPTION_CAPACITY];
  char16_t wideName[RNG_NAME_CAPACITY];
  uint64_t stateBytes;
  uint32_t stateBits;
  uint32_t wordBits;
  uint64_t flags;
  uint64_t maxSeed;
  uint64_t maxStream;
  // The 36 slots, in slot order.
  RngStateSizeFn stateSize;          // 1
  RngDumpFn dumpState32;             // 2
  RngDumpFn dumpState64;             // 3
  RngLoadStateFn loadStateBytes;     // 4
  RngSet32Fn seed32;                 // 5
  RngSet64Fn seed64;                 // 6
  RngSetDoubleFn seedDouble;         // 7
  RngSet32Fn setStream32;            // 8
  RngSet64Fn setStream64;            // 9
  RngSetDoubleFn setStreamDouble;    // 10
  RngSet32Fn applyKey32;             // 11
  RngSet64Fn applyKey64;             // 12
  RngPosition32Fn setPosition32;     // 13
  RngPosition64Fn setPosition64;     // 14
  RngNext32Fn next32;                // 15
  RngNext64Fn next64;                // 16
  RngUniformFn uniform;              // 17
  RngUniformFn uniformNative;        // 18
  RngUniformFn uniformPlain;         // 19
  void* reservedSlot;                // 20, always null
  RngUniformFn uniform32Open;        // 21
  RngUniformFn uniform32Mid;         // 22
  RngUniformFn uniform32LeftOpen;    // 23
  RngUniformFn uniform32RightOpen;   // 24
  RngUniformFn uniform32Closed;      // 25
  RngUniformFn uniform53Open;        // 26
  RngUniformFn uniform53Mid;         // 27
  RngUniformFn uniform53LeftOpen;    // 28
  RngUniformFn uniform53RightOpen;   // 29
  RngUniformFn uniform53Closed;      // 30
  RngUniformFn uniform64Open;        // 31
  RngUniformFn uniform64Mid;         // 32
  RngUniformFn uniform64LeftOpen;    // 33
  RngUniformFn uniform64RightOpen;   // 34
  RngUniformFn uniform64Closed;      // 35
  RngUniformFn uniformFull;          // 36
};

// ---------------------------------------------------------------------------
// Descriptor initialisation

// The values that distinguish one engine's descriptor (the engine table).
struct RngEngineInfo {
  const char* name;         // ASCII, cut at 15 characters
  const char* description;  // ASCII, cut at 63; null for an engine without one
  uint64_t flags;
  uint64_t stateBytes;
  uint32_t stateBits;
  uint32_t wordBits;
  uint64_t maxSeed;
  uint64_t maxStream;
};

// The common steps of every descriptor initialiser: zero the descriptor, set
// the capacities and flags, copy the name (ASCII and UTF-16) and the
// description, post the engine-bound message 0x8C7FE851 and set the sizes
// and limits. The engine then fills its slots.
void rng_method_init(RngMethod* m, const RngEngineInfo& info);

// ---------------------------------------------------------------------------
// Shared slot bodies

// Unsupported setters: ignore the arguments, change nothing, result 0.
int32_t rng_unsupported(void* state, uint32_t value);
int32_t rng_unsupported(void* state, uint64_t value);
int32_t rng_unsupported(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags);
int32_t rng_unsupported_double(void* state, double value);
// Does nothing: the dumps of a stateless engine, and the hook every variate
// generator calls with (stream, 1) before it draws; inline, so that the hook
// costs the draws nothing.
inline void rng_no_op(void*, int32_t) {}

// Single-word seed bodies; a seed of 0 takes the automatic seed of the width.
int32_t seed32_word64(void* state, uint32_t seed);    // widened; result 1
int32_t seed64_word64(void* state, uint64_t seed);    // result 2
int32_t seed32_word32(void* state, uint32_t seed);    // result 2
int32_t seed64_word32(void* state, uint64_t seed);    // folded s ^ (s >> 32); result 1
int32_t seed_double_word32(void* state, double seed); // result 1

// The integer seed of RngMethod.seedDouble: the missing value, 0 and negative
// values take the automatic seed of the width; others are mapped by
// rng_seed_from_double. The value is held as a double and truncated: the
// 64-bit form gives 0 from 2^64 on and 2^63 for NaN, the 32-bit form keeps the
// low 32 bits (NaN gives 0). No zero test follows.
uint64_t rng_seed_double_value64(double seed);
uint32_t rng_seed_double_value32(double seed);

// Loading state bytes over the first n bytes of a state (n = stateBytes):
// result 0 (len <= 0), 2 (len >= n), 3 (repeat), 1 (keep the rest), 4 (rest
// filled from the given words through fmix64).
int32_t rng_load_state_bytes(void* state, int32_t n, const uint8_t* bytes, int32_t len, uint64_t loadFlags);
int32_t load_state_bytes4(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags);
int32_t load_state_bytes8(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags);
int32_t load_state_bytes16(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags);
int32_t load_state_bytes2496(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags);
// Engines without loadable state: 0 for len <= 0, else -1; nothing changes.
int32_t load_state_bytes_none(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags);

// The state-size query: posts message 0x8C7FE852 (name, size) and returns size.
int32_t rng_report_state_size(const char* name, int32_t size);
// Prints a state record of size bytes as 32-bit or 64-bit words (at most
// count of them, four to a line) through the host's message service.
void rng_dump_words32(const void* state, int32_t size, int32_t count);
void rng_dump_words64(const void* state, int32_t size, int32_t count);

// ---------------------------------------------------------------------------
// Raw draws of the other width

// Engines with a native 64-bit step: next32 is the high half of one step.
template <class E, class S>
struct RngWord64Engine {
  using State = S;
  static uint32_t next32(S& s) { return static_cast<uint32_t>(E::next64(s) >> 32); }
};

// Engines with a native 32-bit step: next64 is (first << 32) | second.
template <class E, class S>
struct RngWord32Engine {
  using State = S;
  static uint64_t next64(S& s) {
    const uint64_t hi = E::next32(s);
    return hi << 32 | E::next32(s);
  }
};

// ---------------------------------------------------------------------------
// Uniform conversions, one per slot, for an engine E

inline constexpr double RNG_2POW_M32 = 2.3283064365386963e-10;
inline constexpr double RNG_2POW_M53 = 1.1102230246251565e-16;
inline constexpr double RNG_2POW_M64 = 5.421010862427522e-20;
// Draws an open conversion makes before it gives up with 0.0.
inline constexpr int RNG_OPEN_DRAWS = 99;

// d(x): x converted to the nearest double, ties to even, as static_cast does,
// but without its branch on the top bit, which random draws mispredict half
// the time. The halves go exactly into doubles of exponents 2^84 and 2^52;
// the subtraction is exact and the addition the only rounding.
inline double rng_u64_to_double(uint64_t x) {
  const double hi = std::bit_cast<double>(0x4530000000000000ull | (x >> 32));           // 2^84 + hi·2^32
  const double lo = std::bit_cast<double>(0x4330000000000000ull | (x & 0xFFFFFFFFull));  // 2^52 + lo
  return (hi - 19342813118337666422669312.0) + lo;                                       // minus 2^84 + 2^52
}

template <class E>
inline typename E::State& rng_state_of(void* s) {
  return *static_cast<typename E::State*>(s);
}

template <class E>
uint32_t rng_next32(void* s) {
  return E::next32(rng_state_of<E>(s));
}
template <class E>
uint64_t rng_next64(void* s) {
  return E::next64(rng_state_of<E>(s));
}

template <class E>
double rng_uniform32_open(void* s) {
  auto& st = rng_state_of<E>(s);
  for (int i = 0; i < RNG_OPEN_DRAWS; ++i) {
    const uint32_t x = E::next32(st);
    if (x != 0) return static_cast<double>(x) * RNG_2POW_M32;
  }
  return 0.0;
}
template <class E>
double rng_uniform32_mid(void* s) {
  return (static_cast<double>(E::next32(rng_state_of<E>(s))) + 0.5) * RNG_2POW_M32;
}
template <class E>
double rng_uniform32_left_open(void* s) {
  return (static_cast<double>(E::next32(rng_state_of<E>(s))) + 1.0) * RNG_2POW_M32;
}
template <class E>
double rng_uniform32_right_open(void* s) {
  return static_cast<double>(E::next32(rng_state_of<E>(s))) * RNG_2POW_M32;
}
template <class E>
double rng_uniform32_closed(void* s) {
  // Wide: an odd x counts as the next even number, and 2^32-1 must reach 2^32.
  const uint64_t x = E::next32(rng_state_of<E>(s));
  return static_cast<double>(x + (x & 1)) * RNG_2POW_M32;
}

template <class E>
double rng_uniform53_open(void* s) {
  auto& st = rng_state_of<E>(s);
  for (int i = 0; i < RNG_OPEN_DRAWS; ++i) {
    const uint64_t a = E::next64(st) >> 11;
    if (a != 0) return static_cast<double>(a) * RNG_2POW_M53;
  }
  return 0.0;
}
template <class E>
double rng_uniform53_mid(void* s) {
  const uint64_t a = E::next64(rng_state_of<E>(s)) >> 11;
  return static_cast<double>(a | 1) * RNG_2POW_M53;
}
template <class E>
double rng_uniform53_left_open(void* s) {
  const uint64_t a = E::next64(rng_state_of<E>(s)) >> 11;
  return static_cast<double>(a + 1) * RNG_2POW_M53;
}
template <class E>
double rng_uniform53_right_open(void* s) {
  const uint64_t a = E::next64(rng_state_of<E>(s)) >> 11;
  return static_cast<double>(a) * RNG_2POW_M53;
}
template <class E>
double rng_uniform53_closed(void* s) {
  const uint64_t a = E::next64(rng_state_of<E>(s)) >> 11;
  return static_cast<double>(a + (a & 1)) * RNG_2POW_M53;
}

// Redraws while x is 0 or rounds to 1.0, at most RNG_OPEN_DRAWS draws in all,
// so that no state (all-zero, stuck near the top) can hang a draw; then 0.0,
// as the other open conversions give.
template <class E>
double rng_uniform64_open(void* s) {
  auto& st = rng_state_of<E>(s);
  for (int i = 0; i < RNG_OPEN_DRAWS; ++i) {
    const uint64_t x = E::next64(st);
    if (x - 1 < RNG_U64_BELOW_ONE) return rng_u64_to_double(x) * RNG_2POW_M64;
  }
  return 0.0;
}
template <class E>
double rng_uniform64_mid(void* s) {
  const uint64_t x = E::next64(rng_state_of<E>(s));
  const uint64_t y = x > RNG_U64_BELOW_ONE ? (x | 1) << 54 : x | 1;
  return rng_u64_to_double(y) * RNG_2POW_M64;
}
template <class E>
double rng_uniform64_left_open(void* s) {
  const uint64_t x = E::next64(rng_state_of<E>(s));
  return (rng_u64_to_double(x) + 1.0) * RNG_2POW_M64;
}
template <class E>
double rng_uniform64_right_open(void* s) {
  const uint64_t x = E::next64(rng_state_of<E>(s));
  const uint64_t y = x > RNG_U64_BELOW_ONE ? x << 54 : x;
  return rng_u64_to_double(y) * RNG_2POW_M64;
}
template <class E>
double rng_uniform64_closed(void* s) {
  return rng_u64_to_double(E::next64(rng_state_of<E>(s))) * RNG_2POW_M64;
}

// All the precision a double holds: leading zero words lower the exponent by
// 64 each (16 zero words in a row give 0.0), leading zero bits are filled
// from the next draw.
template <class E>
double rng_uniform_full(void* s) {
  auto& st = rng_state_of<E>(s);
  int32_t e = -64;
  uint64_t a = E::next64(st);
  while (a == 0) {
    e -= 64;
    if (e < -1074) return 0.0;
    a = E::next64(st);
  }
  const int z = __builtin_clzll(a);
  if (z > 0) {
    e -= z;
    const uint64_t b = E::next64(st);
    a = a << z | b >> (64 - z);
  }
  return scale_pow2(rng_u64_to_double(a | 1), e);
}

// ---------------------------------------------------------------------------
// State size and dumps for an engine E with kName and kStateSize

template <class E>
int32_t rng_state_size() {
  return rng_report_state_size(E::kName, E::kStateSize);
}
template <class E>
void rng_dump_state32(void* s, int32_t count) {
  rng_dump_words32(s, E::kStateSize, count);
}
template <class E>
void rng_dump_state64(void* s, int32_t count) {
  rng_dump_words64(s, E::kStateSize, count);
}

// ---------------------------------------------------------------------------
// Slot filling

// Slots 21-25.
template <class E>
void rng_fill_uniform32(RngMethod* m) {
  m->uniform32Open = rng_uniform32_open<E>;
  m->uniform32Mid = rng_uniform32_mid<E>;
  m->uniform32LeftOpen = rng_uniform32_left_open<E>;
  m->uniform32RightOpen = rng_uniform32_right_open<E>;
  m->uniform32Closed = rng_uniform32_closed<E>;
}

// Slots 26-36.
template <class E>
void rng_fill_uniform64(RngMethod* m) {
  m->uniform53Open = rng_uniform53_open<E>;
  m->uniform53Mid = rng_uniform53_mid<E>;
  m->uniform53LeftOpen = rng_uniform53_left_open<E>;
  m->uniform53RightOpen = rng_uniform53_right_open<E>;
  m->uniform53Closed = rng_uniform53_closed<E>;
  m->uniform64Open = rng_uniform64_open<E>;
  m->uniform64Mid = rng_uniform64_mid<E>;
  m->uniform64LeftOpen = rng_uniform64_left_open<E>;
  m->uniform64RightOpen = rng_uniform64_right_open<E>;
  m->uniform64Closed = rng_uniform64_closed<E>;
  m->uniformFull = rng_uniform_full<E>;
}

// Slots 1-3 and 15-16.
template <class E>
void rng_fill_common(RngMethod* m) {
  m->stateSize = rng_state_size<E>;
  m->dumpState32 = rng_dump_state32<E>;
  m->dumpState64 = rng_dump_state64<E>;
  m->next32 = rng_next32<E>;
  m->next64 = rng_next64<E>;
}

// A 64-bit engine: slots 1-3, 15-17, 19 and 26-36.
template <class E>
void rng_bind_word64(RngMethod* m) {
  rng_fill_common<E>(m);
  rng_fill_uniform64<E>(m);
  m->uniform = m->uniform64Open;
  m->uniformPlain = m->uniform64Closed;
}

// A 32-bit engine: slots 1-3, 15-17, 19 and 21-25.
template <class E>
void rng_bind_word32(RngMethod* m) {
  rng_fill_common<E>(m);
  rng_fill_uniform32<E>(m);
  m->uniform = m->uniform32Open;
  m->uniformPlain = m->uniform32RightOpen;
}
