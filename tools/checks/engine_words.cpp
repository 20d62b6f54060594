// engine_words: writes what one engine draws, as a RAND stream draws it, to
// standard output, for external test batteries (dieharder, TestU01, PractRand).
//
//   engine_words [--seed N] [--key K] [--format F] [--count N] ENGINE
//
// The stream is the one a tool gets with OSENV.ZOV_RNG_METHOD=ENGINE and the
// seed N (from -rngseed N, or RESETSEED(N) for any seed), after
// RESETSEED(N, K) when a key is given: the same engine, seed and key give
// the values that RAND UNIFORM returns. Formats:
//   uniform    the stream's uniform draws as 8-byte little-endian doubles
//   uniform32  floor(u * 2^32) of each uniform draw u, 4 bytes little-endian
//              (the form 32-bit batteries read)
//   words      the engine's raw words at its own width (4 or 8 bytes)
//   words32    the engine's raw 32-bit words, 4 bytes (a 64-bit engine's
//              32-bit draw is the high half of one step)
//   text       the uniform draws, one a line with 17 significant digits
// Without --count it writes until the reader closes the pipe.
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "minihost/minihost.h"
#include "rng/rng_method.h"
#include "rng/stream.h"

namespace {

constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: engine_words [--seed N] [--key K] [--format F] [--count N] ENGINE\n"
    "\n"
    "Writes the draws of ENGINE (any engine name or alias RAND accepts) to\n"
    "standard output, as a RAND stream seeded with N (default 5489) and, with\n"
    "--key, reset by RESETSEED(N, K) draws them.\n"
    "\n"
    "  --format uniform    uniform draws, 8-byte little-endian doubles (default)\n"
    "  --format uniform32  floor(u * 2^32) of each uniform draw, 4 bytes\n"
    "  --format words      raw engine words at the engine's width, 4 or 8 bytes\n"
    "  --format words32    raw 32-bit words, 4 bytes\n"
    "  --format text       uniform draws, one a line, 17 significant digits\n"
    "  --count N           values to write (default: until the pipe closes)\n"
    "\n"
    "Example: engine_words --format uniform32 MT64 | dieharder -g 200 -d 0\n";

enum class Format { Uniform, Uniform32, Words, Words32, Text };

bool parse_u64(const char* text, uint64_t* value) {
  if (text == nullptr || *text == 0 || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (*end != 0 || errno == ERANGE) return false;
  *value = v;
  return true;
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "engine_words: %s\n(engine_words --help prints the usage)\n", message.c_str());
  std::exit(EXIT_USAGE);
}

// Buffered binary output; false once the reader is gone or a write failed.
class Sink {
 public:
  ~Sink() { flush(); }
  bool put(const void* bytes, size_t n) {
    if (used_ + n > sizeof buffer_ && !flush()) return false;
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    return true;
  }
  bool flush() {
    if (failed_) return false;
    if ((used_ > 0 && std::fwrite(buffer_, 1, used_, stdout) != used_) || std::fflush(stdout) != 0) {
      failed_ = true;
      error_ = errno;
    }
    used_ = 0;
    return !failed_;
  }
  // A closed pipe ends the run quietly; any other failure is an error.
  bool brokenPipe() const { return failed_ && error_ == EPIPE; }
  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  unsigned char buffer_[1 << 16];
  size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// The values are written in the byte order of x86-64, little-endian.
template <class T>
bool put_value(Sink& sink, T v) {
  return sink.put(&v, sizeof v);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 5489, key = 0, count = 0;
  bool keyGiven = false, counted = false;
  Format format = Format::Uniform;
  const char* engine = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (a == "--seed") {
      if (!parse_u64(value(), &seed) || seed == 0 || seed >= (uint64_t{1} << 63)) {
        usage_error("--seed needs a whole number from 1 to 2^63 - 1");
      }
    } else if (a == "--key") {
      if (!parse_u64(value(), &key)) usage_error("--key needs a whole number from 0 to 2^64 - 1");
      keyGiven = true;
    } else if (a == "--count") {
      if (!parse_u64(value(), &count)) usage_error("--count needs a whole number");
      counted = true;
    } else if (a == "--format") {
      const std::string f = value();
      if (f == "uniform") format = Format::Uniform;
      else if (f == "uniform32") format = Format::Uniform32;
      else if (f == "words") format = Format::Words;
      else if (f == "words32") format = Format::Words32;
      else if (f == "text") format = Format::Text;
      else usage_error("unknown format " + f);
    } else if (a.size() > 1 && a[0] == '-') {
      usage_error("unknown option " + a);
    } else if (engine != nullptr) {
      usage_error("one ENGINE only");
    } else {
      engine = argv[i];
    }
  }
  if (engine == nullptr) usage_error("no ENGINE given");

  minihost::MiniHost host;
  host.setText("OSENV.ZOV_RNG_METHOD", engine);
  RngStream* s = rng_stream_create(host.tool(), seed, 0);
  if (s == nullptr) {
    std::fprintf(stderr, "engine_words: no stream could be made\n");
    return 1;
  }
  // An unknown or unavailable name falls back to the default engine; a tool
  // that measures an engine must not measure another one in its place.
  if (s->status == RNG_STATUS_METHOD_NOT_FOUND || s->status == RNG_STATUS_METHOD_UNAVAILABLE) {
    std::fprintf(stderr, "engine_words: %s is %s; RAND would draw from MTHYBRID instead\n", engine,
                 s->status == RNG_STATUS_METHOD_NOT_FOUND ? "no engine name" : "not available on this processor");
    return 1;
  }
  const RngMethod* m = s->method;
  if (keyGiven) {
    const bool takesKey = (m->flags & (RNG_STREAM32 | RNG_STREAM64 | RNG_KEY32 | RNG_KEY64)) != 0;
    const bool narrow = m->wordBits <= 32;
    if (!takesKey || (narrow && key > 0xFFFFFFFFull)) {
      std::fprintf(stderr, "engine_words: %s takes no key %llu (RESETSEED would refuse it)\n", m->name,
                   static_cast<unsigned long long>(key));
      return 1;
    }
    s->key = key;
    rng_stream_reseed(s);
  }
  std::fprintf(stderr, "engine_words: %s, seed %llu, key %llu, %u-bit words\n", m->name,
               static_cast<unsigned long long>(s->seed), static_cast<unsigned long long>(s->key), m->wordBits);

  // A closed pipe shows as a failed write (EPIPE), not as a signal.
  signal(SIGPIPE, SIG_IGN);
  Sink sink;
  const bool wide = m->wordBits > 32;
  char text[32];
  for (uint64_t n = 0; !counted || n < count; ++n) {
    bool ok = true;
    switch (format) {
      case Format::Uniform:
        ok = put_value(sink, s->drawUniform(s->engineState));
        break;
      case Format::Uniform32:
        // Every uniform lies in [0, 1), so the product's truncation fits.
        ok = put_value(sink, static_cast<uint32_t>(s->drawUniform(s->engineState) * 4294967296.0));
        break;
      case Format::Words:
        ok = wide ? put_value(sink, m->next64(s->engineState)) : put_value(sink, m->next32(s->engineState));
        break;
      case Format::Words32:
        ok = put_value(sink, m->next32(s->engineState));
        break;
      case Format::Text: {
        const int len = std::snprintf(text, sizeof text, "%.17g\n", s->drawUniform(s->engineState));
        ok = sink.put(text, static_cast<size_t>(len));
        break;
      }
    }
    if (!ok) break;
  }
  sink.flush();
  if (sink.failed() && !sink.brokenPipe()) {
    std::fprintf(stderr, "engine_words: cannot write the output: %s\n", std::strerror(sink.error()));
    return 4;
  }
  return 0;
}
