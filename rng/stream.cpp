/*
 * Creates and reinitialises RngStream records, each of which holds its engine descriptor and
 * engine state in buffers of its own. rng_stream_create allocates the record, points method and
 * engineState at those inline buffers and calls rng_stream_init. Init rebinds the engine only when
 * a new name is pending, checks the seed and stream against the engine's flags and limits, posts a
 * binding note once, and then calls rng_stream_reseed. Reseeding pushes seed, key and stream into
 * the engine slots and clears the variate caches. After selection, each status keeps the first
 * problem found.
 */
#include "rng/stream.h"

#include <cmath>
#include <cstring>

#include "host/double_convert.h"
#include "host/host_abi.h"
#include "host/host_access.h"
#include "host/missing.h"
#include "rng/murmur3.h"
#include "rng/rng_message.h"
#include "rng/seed.h"
#include "rng/select.h"

namespace {


// Keeps the first problem: a later call cannot overwrite a nonzero status.
void set_status(RngStream* s, uint32_t status) {
  if (s->status == 0) s->status = status;
}

// Only the low 32 bits of flags are tested; every RNG_ capability flag lies below 0x4000.
bool has_any(const RngMethod* d, uint64_t flags) {
  return (static_cast<uint32_t>(d->flags) & flags) != 0;
}

// A missing seedOption is stored as 0, so missing and 0 both mean that no option was given. An
// engine without seed flags gets RNG_STATUS_SEED_REFUSED when either an option or a nonzero seed
// was supplied.
void check_seed(RngStream* s, const RngMethod* d, int32_t widthBefore) {
  if (is_missing(s->seedOption)) s->seedOption = 0.0;
  const double option = s->seedOption;
  const bool optionGiven = !(option == 0.0);  // a NaN counts as given
  if (has_any(d, RNG_SEED32 | RNG_SEED64)) {
    if (optionGiven) s->seed = double_to_u64_trunc(rng_seed_from_double(option, d->maxSeed));
    if (s->seed == 0) {
      // The 32-bit automatic seed is widened through int32_t, so a value with bit 31 set, such as
      // 0x80000001, becomes 0xFFFFFFFF80000001.
      s->seed = widthBefore > 32
                    ? rng_auto_seed64()
                    : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rng_auto_seed32())));
    }
    // Warns when the seed in use differs from the option; for example, option 2.5 is not an
    // integer and is mapped to another value.
    if (s->seed != 0 && optionGiven && !(option == static_cast<double>(s->seed))) {
      rng_message(3, 0x8C7FE818, option, d->maxSeed, s->methodWideName, s->seed, s->seed);
    }
  } else if (optionGiven || s->seed != 0) {
    set_status(s, RNG_STATUS_SEED_REFUSED);
    rng_message(3, 0x8C7FE817, optionGiven ? option : static_cast<double>(s->seed), s->methodWideName);
  }
}

void check_stream(RngStream* s, const RngMethod* d) {
  if (is_missing(s->streamOption)) s->streamOption = 0.0;
  const double option = s->streamOption;
  const bool optionGiven = !(option == 0.0);
  if (has_any(d, RNG_STREAM32 | RNG_STREAM64)) {
    // A NaN option fails option != floor(option) and is reported too. An option of 0 passes, and
    // the stored stream is then checked against maxStream.
    if (option < 0.0 || option > static_cast<double>(d->maxStream) || option != std::floor(option)) {
      set_status(s, RNG_STATUS_STREAM_RANGE);
      rng_message(4, 0x8C7FE81B, option, d->maxStream, s->methodWideName);
    } else if (s->stream > d->maxStream) {
      set_status(s, RNG_STATUS_STREAM_RANGE);
      rng_message(4, 0x8C7FE81C, s->stream, d->maxStream, s->methodWideName);
    }
  } else if (optionGiven || s->stream != 0) {
    set_status(s, RNG_STATUS_STREAM_REFUSED);
    rng_message(3, 0x8C7FE81A, optionGiven ? option : static_cast<double>(s->stream), s->methodWideName);
  }
}

void binding_note(RngStream* s, const RngMethod* d) {
  // Posts at most once per requested rebinding: init sets the pending bit, and this sets the done
  // bit.
  if (!(s->streamFlags & STREAM_NOTE_PENDING) || (s->streamFlags & STREAM_NOTE_DONE)) return;
  s->streamFlags |= STREAM_NOTE_DONE;
  const char* name = has_any(d, RNG_HAS_DESCRIPTION) ? d->description : d->name;
  if (s->stream != 0) {
    rng_message(2, 0x8C7FE82A, name, s->seed, s->seed, s->stream, s->stream);
  } else if (s->seed != 0) {
    rng_message(2, 0x8C7FE829, name, s->seed, s->seed);
  } else {
    rng_message(2, 0x8C7FE828, name, static_cast<int64_t>(0));
  }
}

}  // namespace

RngStream* rng_stream_create(ToolContext* owner, uint64_t seed, uint64_t stream) {
  if (owner == nullptr) owner = host_current_tool();
  auto* s = static_cast<RngStream*>(host_allocate(owner, sizeof(RngStream), ALLOC_RECORD));
  if (s == nullptr) return nullptr;
  s->owner = owner;
  s->method = &s->inlineMethod;
  s->engineState = s->engineStateBuffer;
  s->fillCount = 1;
  s->fillTarget = nullptr;
  s->seed = seed;
  s->stream = stream;
  rng_stream_init(s);
  return s;
}

uint32_t rng_stream_init(RngStream* s) {
  if (s == nullptr) return RC_NO_STREAM;
  // The width of the engine bound before this call decides which automatic
  // seed replaces a zero seed; a new stream has none bound yet.
  const int32_t widthBefore = s->method ? static_cast<int32_t>(s->method->wordBits) : 0;
  s->status = 0;
  if (s->method == nullptr) s->method = &s->inlineMethod;
  RngMethod* d = s->method;

  // Once an engine is bound, methodName points at d->name, so a later init without a new request
  // skips selection and keeps the engine and its state.
  if (s->methodName != static_cast<const void*>(d->name)) {
    const void* requested = s->methodName;
    s->methodName = d->name;
    if (requested != nullptr) {
      s->streamFlags |= STREAM_NOTE_PENDING;
      s->streamFlags &= ~STREAM_NOTE_DONE;
    }
    // The selection result replaces the status, so seed and stream problems are recorded only when
    // it is 0.
    s->status = rng_select_method(requested, -1, d, s->streamFlags);
    s->drawUniform = d->uniform;
    s->engineStateSize = static_cast<uint64_t>(d->stateSize());
    std::memcpy(s->methodWideName, d->wideName, sizeof s->methodWideName);
    s->seeded = 0;
  }

  check_seed(s, d, widthBefore);
  check_stream(s, d);
  binding_note(s, d);
  rng_stream_reseed(s);

  // 64-bit engines hash the whole seed and keep the low half; narrower engines hash only the low
  // 32 bits.
  s->seedHash = static_cast<int32_t>(d->wordBits) > 32 ? static_cast<uint32_t>(fmix64(s->seed))
                                                      : fmix32(static_cast<uint32_t>(s->seed));
  // This runs on every init: a native uniform, when the engine has one, replaces the slot-17
  // uniform chosen at binding.
  if (d->uniformNative != nullptr) s->drawUniform = d->uniformNative;
  return s->status;
}

uint32_t rng_stream_reseed(RngStream* s) {
  if (s == nullptr) return RC_NO_STREAM;
  RngMethod* d = s->method;
  if (d != nullptr) {
    void* state = s->engineState;
    const bool narrow = static_cast<int32_t>(d->wordBits) <= 32;
    if (has_any(d, RNG_SEED32 | RNG_SEED64)) {
      if (narrow) d->seed32(state, static_cast<uint32_t>(s->seed));
      else d->seed64(state, s->seed);
    }
    const bool streams = has_any(d, RNG_STREAM32 | RNG_STREAM64);
    if (has_any(d, RNG_KEY32 | RNG_KEY64)) {
      if (narrow) d->applyKey32(state, static_cast<uint32_t>(s->key));
      else d->applyKey64(state, s->key);
      if (streams) {
        if (narrow) d->setStream32(state, static_cast<uint32_t>(s->stream));
        else d->setStream64(state, s->stream);
      }
    } else if (streams) {
      // Without a key slot the key travels in the low bits of the stream value.
      if (narrow) {
        // The key goes in the low 21 bits and the stream above them, so stream 3 and key 5 give
        // 6291461. Streams from 1024 on are reported but still passed on.
        const uint64_t v = (s->stream << 21) | s->key;
        if (s->stream >= 1024) {
          set_status(s, RNG_STATUS_STREAM_RANGE);
          rng_message(4, 0x8C7FE81C, s->stream, static_cast<uint64_t>(1023), s->methodWideName);
        }
        d->setStream32(state, static_cast<uint32_t>(v));
      } else {
        // Here the stream starts at bit 43 and has 20 bits, so 0xFFFFF is the largest stream
        // passed without a message.
        const uint64_t v = (s->stream << 43) | s->key;
        if (s->stream >= 0x100000) {
          set_status(s, RNG_STATUS_STREAM_RANGE);
          rng_message(4, 0x8C7FE81C, s->stream, static_cast<uint64_t>(0xFFFFF), s->methodWideName);
        }
        d->setStream64(state, v);
      }
    }
  }
  // Cached gamma, binomial and Poisson parameters and the spare normal value are cleared, even
  // when no descriptor is bound, so that no draw reuses values from before the reseed.
  s->gammaCache.shape = VARIATE_KEY_RESET;
  s->binomialCache.p = VARIATE_KEY_RESET;
  s->binomialCache.trials = BINOMIAL_TRIALS_RESET;
  s->binomialCache.underflowNoted = 0;
  s->poissonCache.mu = VARIATE_KEY_RESET;
  s->normalSpareValid = 0;
  s->seeded = 1;
  return s->status;
}
