/*
 * Computes MurmurHash3 hashes: a byte hash producing 32 bits, and a 128-bit mix over 64-bit words.
 * The 128-bit mix consumes its input two words per block and folds to 64 bits through murmur3_64.
 * Both end in the fmix finalisers from the header.
 */
#include "rng/murmur3.h"

namespace {

inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

}  // namespace

uint32_t murmur3_32(const void* data, int32_t len, uint32_t seed) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A negative length hashes as zero bytes, so only the seed and the zero length reach the
  // finaliser.
  const uint32_t n = len > 0 ? static_cast<uint32_t>(len) : 0;
  const uint32_t c1 = 0xCC9E2D51u, c2 = 0x1B873593u;
  uint32_t h = seed;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // Bytes are assembled little-endian whatever the host byte order, so hashes match across
    // platforms.
    uint32_t k = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
    k *= c1;
    k = rotl32(k, 15);
    k *= c2;
    h ^= k;
    h = rotl32(h, 13);
    h = h * 5 + 0xE6546B64u;
  }
  if (i < n) {
    uint32_t k = 0;
    // The 1 to 3 tail bytes are packed little-endian: tail bytes b0, b1, b2 give b2<<16 | b1<<8 |
    // b0. The tail is scrambled into h without the rotate-and-add step of full blocks.
    for (uint32_t j = n - i; j-- > 0;) k = k << 8 | p[i + j];
    k *= c1;
    k = rotl32(k, 15);
    k *= c2;
    h ^= k;
  }
  h ^= n;
  return fmix32(h);
}

void murmur3_128(const uint64_t* words, int32_t count, uint64_t seed, uint64_t out[2]) {
  const uint64_t c1 = 0x87C37B91114253D5ull, c2 = 0x4CF5AD432745937Full;
  const uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
  uint64_t h1 = seed, h2 = seed;
  for (uint64_t i = 0; i < n; i += 2) {
    uint64_t k1 = words[i];
    // With an odd count, the last block pairs its word with fmix64(seed) instead of reading past
    // the array.
    uint64_t k2 = i + 1 < n ? words[i + 1] : fmix64(seed);
    k1 *= c1;
    k1 = rotl64(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = rotl64(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52DCE729;
    k2 *= c2;
    k2 = rotl64(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = rotl64(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495AB5;
  }
  // The length hashed is the padded byte count: 3 words give (3 + 1) * 8 = 32.
  const uint64_t length = (n + (n & 1)) * 8;
  h1 ^= length;
  h2 ^= length;
  h1 += h2;
  h2 += h1;
  h1 = fmix64(h1);
  h2 = fmix64(h2);
  h1 += h2;
  h2 += h1;
  out[0] = h1;
  out[1] = h2;
}

uint64_t murmur3_64(const uint64_t* words, int32_t count, uint64_t seed) {
  uint64_t out[2];
  murmur3_128(words, count, seed, out);
  return out[0] ^ out[1];
}
