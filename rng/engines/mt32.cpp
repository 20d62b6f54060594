// The 32-bit Mersenne Twister engines MT1998, MT32 and MTHYBRID.
//
// All three run MT19937 (Matsumoto and Nishimura, 1998): 624 words, recurrence
// offset 397, twist matrix 0x9908B0DF, the published tempering. Their one
// change to its output: a tempered 0 is passed over, so every output lies in
// [1, 2^32-1]. They differ only in the rule that fills the array from a seed:
// the 1998 rule (multiplier 69069), the 2002 rule (multiplier 1812433253) or
// the hybrid of both. Everything else is one set of operations.
#include "rng/engines/mt32.h"

#include <immintrin.h>

#include <bit>
#include <cmath>

#include "host/double_convert.h"
#include "host/missing.h"
#include "platform/cpu_features.h"
#include "rng/murmur3.h"
#include "rng/rng_method.h"
#include "rng/seed.h"

namespace {

constexpr int N = MT19937_WORDS;
constexpr int M = 397;
constexpr uint32_t MATRIX = 0x9908B0DFu;
constexpr uint32_t UPPER = 0x80000000u;
constexpr uint32_t LOWER = 0x7FFFFFFFu;

// New word from the top bit of a, the low 31 bits of b and the word c
// M places ahead (mod N).
inline uint32_t twist(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t y = (a & UPPER) | (b & LOWER);
  return c ^ (y >> 1) ^ ((0u - (y & 1u)) & MATRIX);
}

// Words k to k + 7 from the words k to k + 8 and the eight words at k + far.
__attribute__((target("avx2"), always_inline)) inline void twist8(uint32_t* mt, int k, int far) {
  const __m256i upper = _mm256_set1_epi32(static_cast<int>(UPPER));
  const __m256i lower = _mm256_set1_epi32(static_cast<int>(LOWER));
  const __m256i matrix = _mm256_set1_epi32(static_cast<int>(MATRIX));
  const __m256i one = _mm256_set1_epi32(1);
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k + 1));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mt + k + far));
  __m256i y = _mm256_or_si256(_mm256_and_si256(a, upper), _mm256_and_si256(b, lower));
  __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(y, one), one);
  __m256i w = _mm256_xor_si256(_mm256_xor_si256(c, _mm256_srli_epi32(y, 1)), _mm256_and_si256(odd, matrix));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(mt + k), w);
}

}  // namespace

void mt19937_regenerate_generic(uint32_t* mt) {
  int k = 0;
  for (; k < N - M; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
  for (; k < N - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M - N]);
  mt[N - 1] = twist(mt[N - 1], mt[0], mt[M - 1]);
}

// Eight words per pass. A pass reads the old words k to k + 8 and the words M
// ahead (still old) or N - M behind (already replaced) before it writes words
// k to k + 7: exactly what the one-word recurrence reads. Unaligned loads and
// stores make the result independent of where the array lies.
__attribute__((target("avx2"))) void mt19937_regenerate_avx2(uint32_t* mt) {
  int k = 0;
  for (; k + 8 <= N - M; k += 8) twist8(mt, k, M);
  for (; k < N - M; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
  for (; k + 8 <= N - 1; k += 8) twist8(mt, k, M - N);
  for (; k < N - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M - N]);
  mt[N - 1] = twist(mt[N - 1], mt[0], mt[M - 1]);
}

namespace {

inline uint32_t temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  return y ^ (y >> 18);
}

// The regeneration build, chosen on the first regeneration of the process.
[[gnu::noinline]] void mt19937_regenerate(uint32_t* mt) {
  static void (*const build)(uint32_t*) = cpu_has_avx2() ? mt19937_regenerate_avx2 : mt19937_regenerate_generic;
  build(mt);
}

// Seeding rules: each fills the whole array from the seed word s and leaves
// the next read to regenerate.
void mt32_fill(Mt19937State& st, uint32_t s) {
  st.mt[0] = s;
  for (uint32_t k = 1; k < N; ++k) st.mt[k] = 1812433253u * (st.mt[k - 1] ^ (st.mt[k - 1] >> 30)) + k;
  st.index = N;
}

// From s = 0 this rule would give 624 zero words, so 0 takes an automatic seed.
void mt1998_fill(Mt19937State& st, uint32_t s) {
  st.mt[0] = s != 0 ? s : rng_auto_seed32();
  for (int k = 1; k < N; ++k) st.mt[k] = 69069u * st.mt[k - 1];
  st.index = N;
}

// Multiples of 8192, 0 included, take the 2002 rule; all others the 1998 rule.
void mthybrid_fill(Mt19937State& st, uint32_t s) {
  if ((s & 0x1FFFu) != 0)
    mt1998_fill(st, s);
  else
    mt32_fill(st, s);
}

uint32_t mt19937_next_rare(Mt19937State& st);

// The zero-free output behind every output slot. A negative or too large
// index regenerates, so no index reads outside the array. The usual case, a
// word inside the array that is not zero, is read inline; the others go to
// one function out of line, which keeps the inline part free of calls (and
// of the stack frame that they would need).
struct Mt19937Engine : RngWord32Engine<Mt19937Engine, Mt19937State> {
  static uint32_t next32(Mt19937State& st) {
    const uint32_t i = static_cast<uint32_t>(st.index);
    if (i < static_cast<uint32_t>(N)) [[likely]] {
      const uint32_t y = st.mt[i];
      if (y != 0) [[likely]] {
        st.index = static_cast<int32_t>(i + 1);
        return temper(y);
      }
    }
    return mt19937_next_rare(st);
  }
};

uint32_t mt19937_skip_zero_words(Mt19937State& st);

// next32 when the array is spent (or the index out of range) or the next word
// is zero: the same steps, with the regeneration and the zero words.
[[gnu::noinline]] uint32_t mt19937_next_rare(Mt19937State& st) {
  uint32_t i = static_cast<uint32_t>(st.index);
  if (i >= static_cast<uint32_t>(N)) {
    mt19937_regenerate(st.mt);
    i = 0;
  }
  const uint32_t y = st.mt[i];
  st.index = static_cast<int32_t>(i + 1);
  if (y == 0) return mt19937_skip_zero_words(st);
  return temper(y);
}

// Reads on past zero words (tempering maps exactly them to 0). An array whose
// regeneration is all zeros stays so for ever; it is recognised when the
// words up to the next regeneration and the whole regenerated array were all
// zero, and replaced by the 2002-rule array of seed 0, so every draw returns.
[[gnu::noinline]] uint32_t mt19937_skip_zero_words(Mt19937State& st) {
  for (int reads = 0; reads < 2 * N; ++reads) {
    uint32_t i = static_cast<uint32_t>(st.index);
    if (i >= static_cast<uint32_t>(N)) {
      mt19937_regenerate(st.mt);
      i = 0;
    }
    const uint32_t y = st.mt[i];
    st.index = static_cast<int32_t>(i + 1);
    if (y != 0) return temper(y);
  }
  mt32_fill(st, 0);
  return Mt19937Engine::next32(st);
}

Mt19937State& state_of(void* s) { return *static_cast<Mt19937State*>(s); }

// The largest double below 2^-32: x times it is the double just below x*2^-32,
// so the native uniform lies strictly inside (0, 1).
constexpr double NATIVE_SCALE = std::bit_cast<double>(0x3DEFFFFFFFFFFFFFull);

double mt19937_uniform_native(void* s) {
  return static_cast<double>(Mt19937Engine::next32(state_of(s))) * NATIVE_SCALE;
}

// Outputs are never 0, so the open conversion needs no redraw: it is the
// right-open one.
constexpr RngUniformFn mt19937_uniform32_open = rng_uniform32_right_open<Mt19937Engine>;

// Stream and key mixing: word i becomes the MurmurHash3 of the 12-byte record
// (i, tag, value), little-endian, seeded with the old word. index stays.
constexpr uint32_t STREAM_TAG = 15;
constexpr uint32_t KEY_TAG = 255;

void mt19937_mix(Mt19937State& st, uint32_t tag, uint32_t value) {
  for (uint32_t i = 0; i < N; ++i) {
    const uint32_t record[3] = {i, tag, value};
    st.mt[i] = murmur3_32(record, sizeof record, st.mt[i]);
  }
}

int32_t mt19937_set_stream32(void* s, uint32_t v) {
  if (v == 0) return 0;
  mt19937_mix(state_of(s), STREAM_TAG, v);
  return 2;
}

int32_t mt19937_set_stream64(void* s, uint64_t v) {
  if (v == 0) return 0;
  if (static_cast<uint32_t>(v) != 0) mt19937_mix(state_of(s), STREAM_TAG, static_cast<uint32_t>(v));
  return 1;
}

// fmod keeps the sign, so -1.0 mixes 0xFFFFFFFF; NaN and infinities reduce to
// NaN, whose conversion has low bits 0 and leaves the state.
int32_t mt19937_set_stream_double(void* s, double x) {
  if (is_missing(x) || x == 0.0) return 0;
  const auto v = static_cast<uint32_t>(double_to_i64_trunc(std::fmod(x, 4294967296.0)));
  if (v != 0) mt19937_mix(state_of(s), STREAM_TAG, v);
  return 1;
}

int32_t mt19937_apply_key32(void* s, uint32_t v) {
  if (v != 0) mt19937_mix(state_of(s), KEY_TAG, v);
  return 2;
}

int32_t mt19937_apply_key64(void* s, uint64_t v) {
  if (static_cast<uint32_t>(v) != 0) mt19937_mix(state_of(s), KEY_TAG, static_cast<uint32_t>(v));
  return 1;
}

// Seed slots of each rule: a seed of 0 takes the automatic 32-bit seed; a
// 64-bit seed is folded to s ^ (s >> 32) after its zero test.
using Mt19937Rule = void (*)(Mt19937State&, uint32_t);

template <Mt19937Rule Fill>
int32_t mt19937_seed32(void* s, uint32_t v) {
  Fill(state_of(s), v != 0 ? v : rng_auto_seed32());
  return 2;
}

template <Mt19937Rule Fill>
int32_t mt19937_seed64(void* s, uint64_t a) {
  Fill(state_of(s), a != 0 ? static_cast<uint32_t>(a ^ (a >> 32)) : rng_auto_seed32());
  return 1;
}

template <Mt19937Rule Fill>
int32_t mt19937_seed_double(void* s, double x) {
  Fill(state_of(s), rng_seed_double_value32(x));
  return 1;
}

// The 64-bit dump shows word j as mt[2j] + mt[2j+1]*2^32 and leaves index out.
void mt19937_dump_state32(void* s, int32_t count) { rng_dump_words32(s, sizeof(Mt19937State), count); }
void mt19937_dump_state64(void* s, int32_t count) { rng_dump_words64(s, sizeof(Mt19937State), count); }

int32_t mt1998_state_size() { return rng_report_state_size("MT1998", sizeof(Mt19937State)); }
int32_t mt32_state_size() { return rng_report_state_size("MT32", sizeof(Mt19937State)); }
int32_t mthybrid_state_size() { return rng_report_state_size("MTHYBRID", sizeof(Mt19937State)); }

// The descriptor values and slots the three engines share.
void mt19937_method_init(RngMethod* m, const char* name, const char* description) {
  rng_method_init(m, {name, description, 0x28AF, sizeof Mt19937State::mt, 19968, 32, 0xFFFFFFFFull, 0xFFFFFFFFull});
  m->dumpState32 = mt19937_dump_state32;
  m->dumpState64 = mt19937_dump_state64;
  m->loadStateBytes = load_state_bytes2496;
  m->setStream32 = mt19937_set_stream32;
  m->setStream64 = mt19937_set_stream64;
  m->setStreamDouble = mt19937_set_stream_double;
  m->applyKey32 = mt19937_apply_key32;
  m->applyKey64 = mt19937_apply_key64;
  m->next32 = rng_next32<Mt19937Engine>;
  m->next64 = rng_next64<Mt19937Engine>;
  m->uniform = mt19937_uniform32_open;
  m->uniformNative = mt19937_uniform_native;
  m->uniformPlain = mt19937_uniform32_open;
  m->uniform32Open = mt19937_uniform32_open;
  m->uniform32Mid = rng_uniform32_mid<Mt19937Engine>;
  m->uniform32LeftOpen = rng_uniform32_left_open<Mt19937Engine>;
  m->uniform32RightOpen = mt19937_uniform32_open;
  m->uniform32Closed = rng_uniform32_closed<Mt19937Engine>;
}

}  // namespace

void mt1998_method_init(RngMethod* m) {
  mt19937_method_init(m, "MT1998", "1998 32-bit Mersenne Twister");
  m->stateSize = mt1998_state_size;
  m->seed32 = mt19937_seed32<mt1998_fill>;
  m->seed64 = mt19937_seed64<mt1998_fill>;
  m->seedDouble = mt19937_seed_double<mt1998_fill>;
}

void mt32_method_init(RngMethod* m) {
  mt19937_method_init(m, "MT32", "2002 32-bit Mersenne Twister");
  m->stateSize = mt32_state_size;
  m->seed32 = mt19937_seed32<mt32_fill>;
  m->seed64 = mt19937_seed64<mt32_fill>;
  m->seedDouble = mt19937_seed_double<mt32_fill>;
}

void mthybrid_method_init(RngMethod* m) {
  mt19937_method_init(m, "MTHYBRID", "Hybrid 1998/2002 32-bit Mersenne Twister");
  m->stateSize = mthybrid_state_size;
  m->seed32 = mt19937_seed32<mthybrid_fill>;
  m->seed64 = mt19937_seed64<mthybrid_fill>;
  m->seedDouble = mt19937_seed_double<mthybrid_fill>;
}
