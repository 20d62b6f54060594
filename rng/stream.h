// A random stream: the seed, stream number and key of a tool's random numbers,
// the bound engine (descriptor and state held inside the record), the cached
// uniform draw and the variate generators' caches.
#pragma once
#include <cstdint>

#include "rng/variate_caches.h"
#include "rng/rng_method.h"

struct ToolContext;

// RngStream.streamFlags
constexpr uint64_t STREAM_WIDE_NAME = 0x1;     // methodName is UTF-16
constexpr uint64_t STREAM_NOTE_DONE = 0x2;     // the binding note was given
constexpr uint64_t STREAM_NOTE_PENDING = 0x4;  // a rebinding asks for the note

// Stream statuses (the first failure is kept in RngStream.status).
constexpr uint32_t RNG_STATUS_METHOD_NOT_FOUND = 0x8C7FE80B;
constexpr uint32_t RNG_STATUS_METHOD_UNAVAILABLE = 0x8C7FE80C;
constexpr uint32_t RNG_STATUS_SEED_REFUSED = 0x8C7FE80D;
constexpr uint32_t RNG_STATUS_STREAM_REFUSED = 0x8C7FE80F;
constexpr uint32_t RNG_STATUS_STREAM_RANGE = 0x8C7FE810;
constexpr uint32_t RC_NO_STREAM = 0x803FC002;

// Large enough for the largest engine state (2504 bytes).
constexpr uint64_t RNG_ENGINE_STATE_CAPACITY = 2512;

struct RngStream {
  char16_t methodWideName[16];
  uint64_t seed;
  uint64_t stream;
  uint64_t key;
  uint64_t streamFlags;
  uint64_t fillCount;
  double* fillTarget;
  uint32_t status;
  uint8_t seeded;
  uint64_t engineStateSize;
  void* engineState;
  double (*drawUniform)(void* state);
  RngMethod* method;
  BetaCache betaCache;
  GammaCache gammaCache;
  BinomialCache binomialCache;
  PoissonCache poissonCache;
  uint8_t normalSpareValid;
  double normalSpare;
  uint32_t seedHash;
  ToolContext* owner;
  const void* methodName;
  double seedOption;
  double streamOption;
  RngMethod inlineMethod;
  alignas(16) uint8_t engineStateBuffer[RNG_ENGINE_STATE_CAPACITY];
};

// Allocates a zero-filled stream from the owner's allocator (null owner: the
// current tool) and binds and seeds it; null when the allocation fails.
RngStream* rng_stream_create(ToolContext* owner, uint64_t seed, uint64_t stream);
// Binds the engine named by RngStream.methodName when it changed, checks the
// seed and stream options, reseeds; returns RngStream.status.
uint32_t rng_stream_init(RngStream* s);
// Hands seed, key and stream number to the engine and resets the generator
// caches; returns RngStream.status.
uint32_t rng_stream_reseed(RngStream* s);
