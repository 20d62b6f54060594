// The 64-bit Mersenne Twister engine MT64: the published MT19937-64
// (Nishimura and Matsumoto, 2004) with 312 words, recurrence offset 156, twist
// matrix 0xB5026F5AA96619E9 and the published tempering. Its raw outputs are
// the published ones, zeros included.
#include "rng/engines/mt64.h"

#include <immintrin.h>

#include <cmath>

#include "host/double_convert.h"
#include "host/missing.h"
#include "platform/cpu_features.h"
#include "rng/murmur3.h"
#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

constexpr int N = MT64_WORDS;
constexpr int M = 156;
constexpr uint64_t MATRIX = 0xB5026F5AA96619E9ull;
constexpr uint64_t UPPER = 0xFFFFFFFF80000000ull;
constexpr uint64_t LOWER = 0x7FFFFFFFull;

inline uint64_t twist(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t y = (a & UPPER) | (b & LOWER);
  return c ^ (y >> 1) ^ ((0 - (y & 1)) & MATRIX);
}

// Words k to k + 3 from the words k to k + 4 and the four words at k + far.
__attribute__((target("avx2"), always_inline)) inline void twist4(uint64_t* mt, int k, int far) {
  const __m256i upper = _mm256_set1_epi64x(static_cast<long long>(UPPER));
  const __m256i lower = _mm256_set1_epi64x(static_cast<long long>(LOWER));
  const __m256i matrix = _mm256_set1_epi64x(static_cast<long long>(MATRIX));
  const __m256i one = _mm256_set1_epi64x(1);
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k + 1));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k + far));
  __m256i y = _mm256_or_si256(_mm256_and_si256(a, upper), _mm256_and_si256(b, lower));
  __m256i odd = _mm256_cmpeq_epi64(_mm256_and_si256(y, one), one);
  __m256i w = _mm256_xor_si256(_mm256_xor_si256(c, _mm256_srli_epi64(y, 1)), _mm256_and_si256(odd, matrix));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(mt + k), w);
}

}  // namespace

void mt64_regenerate_generic(uint64_t* mt) {
  int k = 0;
  for (; k < N - M; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
  for (; k < N - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M - N]);
  mt[N - 1] = twist(mt[N - 1], mt[0], mt[M - 1]);
}

// Four words per pass, reading what the one-word recurrence reads: the old
// words k to k + 4 and the words M ahead (old) or N - M behind (replaced).
__attribute__((target("avx2"))) void mt64_regenerate_avx2(uint64_t* mt) {
  int k = 0;
  for (; k + 4 <= N - M; k += 4) twist4(mt, k, M);
  for (; k < N - M; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
  for (; k + 4 <= N - 1; k += 4) twist4(mt, k, M - N);
  for (; k < N - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M - N]);
  mt[N - 1] = twist(mt[N - 1], mt[0], mt[M - 1]);
}

namespace {

inline uint64_t temper(uint64_t y) {
  y ^= (y >> 29) & 0x5555555555555555ull;
  y ^= (y << 17) & 0x71D67FFFEDA60000ull;
  y ^= (y << 37) & 0xFFF7EEE000000000ull;
  return y ^ (y >> 43);
}

// The regeneration build, chosen on the first regeneration of the process.
[[gnu::noinline]] void mt64_regenerate(uint64_t* mt) {
  static void (*const build)(uint64_t*) = cpu_has_avx2() ? mt64_regenerate_avx2 : mt64_regenerate_generic;
  build(mt);
}

// The published single-word initialisation; a zero word k - 1 makes word k
// equal to k, so no seed leaves the array zero.
void mt64_fill(Mt64State& st, uint64_t s) {
  st.mt[0] = s;
  for (uint64_t k = 1; k < N; ++k) st.mt[k] = 6364136223846793005ull * (st.mt[k - 1] ^ (st.mt[k - 1] >> 62)) + k;
  st.index = N;
}

uint64_t mt64_zero_word(Mt64State& st);

// One tempered word; zero outputs are returned as the published generator
// gives them. A negative or too large index regenerates.
struct Mt64Engine : RngWord64Engine<Mt64Engine, Mt64State> {
  static constexpr const char* kName = "MT64";
  static constexpr int32_t kStateSize = sizeof(Mt64State);
  static uint64_t next64(Mt64State& st) {
    uint32_t i = static_cast<uint32_t>(st.index);
    if (i >= static_cast<uint32_t>(N)) [[unlikely]] {
      mt64_regenerate(st.mt);
      i = 0;
    }
    const uint64_t y = st.mt[i];
    st.index = static_cast<int32_t>(i + 1);
    if (y == 0) [[unlikely]]
      return mt64_zero_word(st);
    return temper(y);
  }
};

// A zero word is an output of 0, unless the whole array is zero: such an
// array (only a loaded state gives one) regenerates into zeros for ever, so
// it is replaced by the array of seed 0 and the draw goes on from there.
[[gnu::noinline]] uint64_t mt64_zero_word(Mt64State& st) {
  for (uint64_t w : st.mt)
    if (w != 0) return 0;
  mt64_fill(st, 0);
  return Mt64Engine::next64(st);
}

Mt64State& state_of(void* s) { return *static_cast<Mt64State*>(s); }

int32_t mt64_seed32(void* s, uint32_t v) {
  mt64_fill(state_of(s), v != 0 ? v : rng_auto_seed64());
  return 1;
}

int32_t mt64_seed64(void* s, uint64_t a) {
  mt64_fill(state_of(s), a != 0 ? a : rng_auto_seed64());
  return 2;
}

int32_t mt64_seed_double(void* s, double x) {
  mt64_fill(state_of(s), rng_seed_double_value64(x));
  return 1;
}

// Stream and key mixing: word i becomes murmur3_64 of the words (i, tag,
// value) seeded with the old word. index stays.
constexpr uint64_t STREAM_TAG = 15;
constexpr uint64_t KEY_TAG = 255;

void mt64_mix(Mt64State& st, uint64_t tag, uint64_t value) {
  for (uint64_t i = 0; i < N; ++i) {
    const uint64_t record[3] = {i, tag, value};
    st.mt[i] = murmur3_64(record, 3, st.mt[i]);
  }
}

int32_t mt64_set_stream32(void* s, uint32_t v) {
  if (v == 0) return 0;
  mt64_mix(state_of(s), STREAM_TAG, v);
  return 1;
}

int32_t mt64_set_stream64(void* s, uint64_t v) {
  if (v == 0) return 0;
  mt64_mix(state_of(s), STREAM_TAG, v);
  return 2;
}

// Reduced modulo 2^64 with the sign kept and converted as a seed double is:
// -1.0 mixes 2^64-1; NaN and infinities reduce to NaN, which mixes 2^63.
int32_t mt64_set_stream_double(void* s, double x) {
  if (is_missing(x) || x == 0.0) return 0;
  const uint64_t v = double_to_u64_trunc(std::fmod(x, 18446744073709551616.0));
  if (v != 0) mt64_mix(state_of(s), STREAM_TAG, v);
  return 1;
}

int32_t mt64_apply_key32(void* s, uint32_t v) {
  if (v != 0) mt64_mix(state_of(s), KEY_TAG, v);
  return 1;
}

int32_t mt64_apply_key64(void* s, uint64_t v) {
  if (v != 0) mt64_mix(state_of(s), KEY_TAG, v);
  return 2;
}

}  // namespace

void mt64_method_init(RngMethod* m) {
  rng_method_init(m, {"MT64", "64-bit Mersenne Twister", 0x1157, sizeof Mt64State::mt, 19968, 64, ~0ull, ~0ull});
  rng_bind_word64<Mt64Engine>(m);
  m->loadStateBytes = load_state_bytes2496;
  m->seed32 = mt64_seed32;
  m->seed64 = mt64_seed64;
  m->seedDouble = mt64_seed_double;
  m->setStream32 = mt64_set_stream32;
  m->setStream64 = mt64_set_stream64;
  m->setStreamDouble = mt64_set_stream_double;
  m->applyKey32 = mt64_apply_key32;
  m->applyKey64 = mt64_apply_key64;
}
