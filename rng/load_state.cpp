// Loading state bytes into the leading stateBytes of an engine state.
#include <cstring>

#include "rng/murmur3.h"
#include "rng/rng_method.h"

// Empty or null input returns 0 and leaves the state untouched; every other path writes the first
// n bytes and returns a code for how they were filled.
int32_t rng_load_state_bytes(void* state, int32_t n, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  if (len <= 0 || bytes == nullptr) return 0;
  uint8_t* p = static_cast<uint8_t*>(state);
  // Input at least as long as the state fills it from the front; extra bytes are ignored (code 2).
  if (len >= n) {
    std::memcpy(p, bytes, static_cast<size_t>(n));
    return 2;
  }
  if (loadFlags & RNG_LOAD_REPEAT) {
    // Repeat mode tiles the input over the state: with n = 16 and len = 6, copies land at 0, 6 and
    // 12, the last one 4 bytes long (code 3).
    for (int32_t at = 0; at < n; at += len) {
      const int32_t part = n - at < len ? n - at : len;
      std::memcpy(p + at, bytes, static_cast<size_t>(part));
    }
    return 3;
  }
  std::memcpy(p, bytes, static_cast<size_t>(len));
  // Keep-rest mode replaces only the first len bytes and leaves the rest of the state as it was
  // (code 1).
  if (loadFlags & RNG_LOAD_KEEP_REST) return 1;
  const int32_t firstWord = n < 8 ? n : 8;
  if (len < firstWord) std::memset(p + len, 0, static_cast<size_t>(firstWord - len));
  // Every later word is derived from the word k places before it. With n = 32 and len = 16, k = 2,
  // so word 2 = fmix64(word 0) and word 3 = fmix64(word 1). States under 8 bytes have no whole
  // word and get only the zero padding (code 4).
  const int32_t words = n / 8;
  const int32_t k = len / 8 > 1 ? len / 8 : 1;
  for (int32_t i = k; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, p + 8 * (i - k), sizeof w);
    w = fmix64(w);
    std::memcpy(p + 8 * i, &w, sizeof w);
  }
  return 4;
}

int32_t load_state_bytes4(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  return rng_load_state_bytes(state, 4, bytes, len, loadFlags);
}
int32_t load_state_bytes8(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  return rng_load_state_bytes(state, 8, bytes, len, loadFlags);
}
int32_t load_state_bytes16(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  return rng_load_state_bytes(state, 16, bytes, len, loadFlags);
}
int32_t load_state_bytes2496(void* state, const uint8_t* bytes, int32_t len, uint64_t loadFlags) {
  return rng_load_state_bytes(state, 2496, bytes, len, loadFlags);
}
// Without loadable state, any non-empty input fails with -1, and empty input returns 0.
int32_t load_state_bytes_none(void*, const uint8_t*, int32_t len, uint64_t) { return len <= 0 ? 0 : -1; }
