/*
 * Builds the shared parts of an engine descriptor. rng_method_init zeroes an RngMethod and copies
 * in the name, description, flags and sizes from an RngEngineInfo. The rng_unsupported stubs fill
 * stream and key slots. The word seeders write a seed into the first word of a state. The dump
 * helpers print state words through the host message service. Each seeder returns 2 when the seed
 * and the stored word have the same width and 1 otherwise.
 */
#include "rng/rng_method.h"

#include <cstring>

#include "host/double_convert.h"
#include "host/emit.h"
#include "host/host_access.h"
#include "host/missing.h"
#include "rng/seed.h"

void rng_method_init(RngMethod* m, const RngEngineInfo& info) {
  // The memset leaves every function slot the caller does not bind afterwards null. It also keeps
  // the description terminated, because at most capacity - 1 bytes are copied into it.
  std::memset(m, 0, sizeof *m);
  m->nameCapacity = RNG_NAME_CAPACITY;
  m->descriptionCapacity = RNG_DESCRIPTION_CAPACITY;
  m->flags |= info.flags;
  int64_t n = str_length(info.name);
  if (n > RNG_NAME_CAPACITY - 1) n = RNG_NAME_CAPACITY - 1;
  for (int64_t i = 0; i < n; ++i) {
    m->name[i] = info.name[i];
    // Each byte is widened as unsigned char, so bytes above 127 become code units 128 to 255, not
    // negative values.
    m->wideName[i] = static_cast<unsigned char>(info.name[i]);
  }
  m->name[n] = 0;
  m->wideName[n] = 0;
  if (info.description != nullptr) {
    int64_t d = str_length(info.description);
    if (d > RNG_DESCRIPTION_CAPACITY - 1) d = RNG_DESCRIPTION_CAPACITY - 1;
    std::memcpy(m->description, info.description, static_cast<size_t>(d));
  }
  // The engine-bound message is posted at severity 1, so rng_message_admit passes it through the
  // severity setting before filtering it.
  rng_message(1, RNG_MSG_ENGINE_BOUND, info.description != nullptr ? m->description : m->name);
  m->stateBits = info.stateBits;
  m->wordBits = info.wordBits;
  m->stateBytes = info.stateBytes;
  m->maxSeed = info.maxSeed;
  m->maxStream = info.maxStream;
}

// Every stub returns 0 and leaves the state unchanged.
int32_t rng_unsupported(void*, uint32_t) { return 0; }
int32_t rng_unsupported(void*, uint64_t) { return 0; }
int32_t rng_unsupported(void*, const uint8_t*, int32_t, uint64_t) { return 0; }
int32_t rng_unsupported_double(void*, double) { return 0; }

// ---------------------------------------------------------------------------
// Seeds

namespace {

// memcpy writes the first 8 or 4 bytes of the state without depending on its alignment or type.
void store64(void* state, uint64_t v) { std::memcpy(state, &v, sizeof v); }
void store32(void* state, uint32_t v) { std::memcpy(state, &v, sizeof v); }

}  // namespace

int32_t seed32_word64(void* state, uint32_t seed) {
  // A seed of 0 is replaced by the automatic seed; any other 32-bit seed is zero-extended into the
  // 64-bit word.
  store64(state, seed != 0 ? seed : rng_auto_seed64());
  return 1;
}

int32_t seed64_word64(void* state, uint64_t seed) {
  store64(state, seed != 0 ? seed : rng_auto_seed64());
  return 2;
}

int32_t seed32_word32(void* state, uint32_t seed) {
  store32(state, seed != 0 ? seed : rng_auto_seed32());
  return 2;
}

int32_t seed64_word32(void* state, uint64_t seed) {
  // The zero test is made before folding: equal halves fold to a seed of 0.
  store32(state, seed != 0 ? static_cast<uint32_t>(seed ^ seed >> 32) : rng_auto_seed32());
  return 1;
}

int32_t seed_double_word32(void* state, double seed) {
  store32(state, rng_seed_double_value32(seed));
  return 1;
}

uint64_t rng_seed_double_value64(double seed) {
  // Missing, zero and negative doubles take the automatic seed. Positive ones are mapped by
  // rng_seed_from_double under the 64-bit bound, then truncated to an integer.
  const double v = is_missing(seed) || seed <= 0
                       ? static_cast<double>(rng_auto_seed64())
                       : rng_seed_from_double(seed, UINT64_MAX);
  return double_to_u64_trunc(v);
}

uint32_t rng_seed_double_value32(double seed) {
  const double v = is_missing(seed) || seed <= 0
                       ? static_cast<double>(rng_auto_seed32())
                       : rng_seed_from_double(seed, UINT32_MAX);
  // The value is truncated to a signed 64-bit integer, and that integer is then narrowed to 32
  // bits.
  return static_cast<uint32_t>(double_to_i64_trunc(v));
}

// ---------------------------------------------------------------------------
// State size and dumps

int32_t rng_report_state_size(const char* name, int32_t size) {
  // Returns size unchanged, so callers can report the state size and return it in one expression.
  rng_message(1, RNG_MSG_STATE_SIZE, name, static_cast<int64_t>(size));
  return size;
}

namespace {

constexpr const char16_t* kDump64[4] = {
    u"   %3i: %16llx",
    u"   %3i: %16llx  %3i: %16llx",
    u"   %3i: %16llx  %3i: %16llx  %3i: %16llx",
    u"   %3i: %16llx  %3i: %16llx  %3i: %16llx  %3i: %16llx",
};
constexpr const char16_t* kDump32[4] = {
    u"   %3i: %8x",
    u"   %3i: %8x  %3i: %8x",
    u"   %3i: %8x  %3i: %8x  %3i: %8x",
    u"   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x",
};
constexpr const char16_t* kDumpOmitted = u"        Further elements omitted.";

template <class Word>
Word word_at(const void* state, int32_t i) {
  Word w;
  // Reads word i by byte offset, so a state of any alignment can be dumped.
  std::memcpy(&w, static_cast<const uint8_t*>(state) + sizeof(Word) * static_cast<size_t>(i), sizeof w);
  return w;
}

// One line of r (1 to 4) entries, words i to i+r-1. Words travel as the
// formats read them: unsigned long long for %16llx, unsigned int for %8x.
template <class Word, class Arg>
void dump_line(MessageService* ms, const char16_t* const* formats, const void* state, int32_t i, int32_t r) {
  // Each word is cast to Arg so the variadic argument matches its format: %16llx reads unsigned
  // long long and %8x reads unsigned int.
  const auto w = [&](int32_t j) { return static_cast<Arg>(word_at<Word>(state, i + j)); };
  switch (r) {
    case 1: msg_print_line(ms, 0, formats[0], 0, i, w(0)); break;
    case 2: msg_print_line(ms, 0, formats[1], 0, i, w(0), i + 1, w(1)); break;
    case 3: msg_print_line(ms, 0, formats[2], 0, i, w(0), i + 1, w(1), i + 2, w(2)); break;
    default: msg_print_line(ms, 0, formats[3], 0, i, w(0), i + 1, w(1), i + 2, w(2), i + 3, w(3)); break;
  }
}

template <class Word, class Arg>
void dump_words(const char16_t* const* formats, const void* state, int32_t size, int32_t count) {
  // size is in bytes, and a trailing partial word is not printed: a size of 20 with 8-byte words
  // gives 2 words.
  const int32_t words = size / static_cast<int32_t>(sizeof(Word));
  // A negative count prints no words; clamping keeps n - 3 in range for any count.
  const int32_t n = count < 0 ? 0 : (count < words ? count : words);
  int32_t i = 0;
  // Full lines of four are printed while at least four words remain. With n = 10, lines start at 0
  // and 4, and a 2-word line follows at 8.
  for (; i < n - 3; i += 4) {
    // The message service is fetched for each line; when it is null, that line is skipped.
    if (MessageService* ms = host_messages()) dump_line<Word, Arg>(ms, formats, state, i, 4);
  }
  if (n - i > 0) {
    if (MessageService* ms = host_messages()) dump_line<Word, Arg>(ms, formats, state, i, n - i);
  }
  // The omission line appears whenever count is below the word count, including every negative
  // count.
  if (count < words) {
    if (MessageService* ms = host_messages()) msg_print_line(ms, 0, kDumpOmitted, 0);
  }
}

}  // namespace

void rng_dump_words32(const void* state, int32_t size, int32_t count) {
  dump_words<uint32_t, unsigned int>(kDump32, state, size, count);
}

void rng_dump_words64(const void* state, int32_t size, int32_t count) {
  dump_words<uint64_t, unsigned long long>(kDump64, state, size, count);
}
