// MurmurHash3 (Austin Appleby, public domain): the two finalisers, the
// x86 32-bit hash of bytes, and a 128-bit hash over 64-bit words built from
// the x64_128 block mix. Engines mix seeds, stream numbers and keys with them.
#pragma once
#include <cstdint>

inline constexpr uint32_t fmix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

inline constexpr uint64_t fmix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

// MurmurHash3_x86_32 of len bytes (len <= 0 hashes no bytes).
uint32_t murmur3_32(const void* data, int32_t len, uint32_t seed);

// The x64_128 block mix over count 64-bit words, both halves seeded with all
// 64 bits of seed. An odd count pairs its last word with fmix64(seed) in a
// full block step and hashes the padded length; an even count equals
// MurmurHash3_x64_128 of the words' little-endian bytes. out[0] = h1, out[1] = h2.
void murmur3_128(const uint64_t* words, int32_t count, uint64_t seed, uint64_t out[2]);

// h1 XOR h2 of murmur3_128.
uint64_t murmur3_64(const uint64_t* words, int32_t count, uint64_t seed);
