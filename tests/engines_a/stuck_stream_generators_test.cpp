// Streams whose uniform draw never changes: a subtract-key engine without a
// subtrahend (its own, specified behaviour until a stream value arrives) and
// the RANUNI fixed point. Every variate generator must still return, however
// its rejection loops fare on a constant input.
#include <gtest/gtest.h>

#include <memory>

#include "engine_fixture.h"
#include "rng/variate_caches.h"
#include "rand/variates.h"
#include "rng/stream.h"

namespace {

using StuckStreamGenerators = HostedTest;

// A stream record bound to an engine by hand, in the state a reseed leaves.
std::unique_ptr<RngStream> stream_on(MethodInit init) {
  auto s = std::make_unique<RngStream>();
  s->method = &s->inlineMethod;
  s->engineState = s->engineStateBuffer;
  s->fillCount = 1;
  init(s->method);
  s->drawUniform = s->method->uniformNative != nullptr ? s->method->uniformNative : s->method->uniform;
  s->gammaCache.shape = VARIATE_KEY_RESET;
  s->binomialCache.p = VARIATE_KEY_RESET;
  s->binomialCache.trials = 0x80000001;
  s->poissonCache.mu = VARIATE_KEY_RESET;
  s->seeded = 1;
  return s;
}

struct StuckStart {
  const char* what;
  MethodInit init;
  uint64_t word;  // the seed word; the subtrahend stays 0
};

const StuckStart STARTS[] = {
    {"SUBKEY32 word 7", subkey32_method_init, 7},
    {"SUBKEY32 word 0", subkey32_method_init, 0},
    {"SUBKEY32 word 2^32-1", subkey32_method_init, 0xFFFFFFFF},
    {"SUBKEY32 word 2^31", subkey32_method_init, 0x80000000},
    {"SUBKEY64 word 7", subkey64_method_init, 7},
    {"SUBKEY64 word 0", subkey64_method_init, 0},
    {"SUBKEY64 word 2^64-1", subkey64_method_init, 0xFFFFFFFFFFFFFFFF},
    {"SUBKEY64 word 2^63", subkey64_method_init, 0x8000000000000000},
    {"RANUNI fixed point", ranuni_method_init, 2147483647},
};

void set_word(RngStream& s, uint64_t word) {
  if (s.method->wordBits > 32) {
    reinterpret_cast<Subkey64State*>(s.engineState)->x = word;
  } else {
    // RANUNI and SUBKEY32 both keep their word first.
    *reinterpret_cast<uint32_t*>(s.engineState) = static_cast<uint32_t>(word);
  }
}

TEST_F(StuckStreamGenerators, EveryGeneratorReturns) {
  const double probabilities[] = {0.2, 0.3, 0.5};
  for (const StuckStart& start : STARTS) {
    SCOPED_TRACE(start.what);
    std::unique_ptr<RngStream> s = stream_on(start.init);
    set_word(*s, start.word);
    const double u = s->drawUniform(s->engineState);
    EXPECT_EQ(s->drawUniform(s->engineState), u);  // the stream is stuck indeed
    RngStream* r = s.get();
    int status = 0;
    rv_normal(r);
    rv_normal(r);
    for (double shape : {0.3, 1.0, 2.5, 40.0}) rv_gamma(shape, r);
    for (double a : {0.4, 1.0, 3.0}) rv_beta(a, 0.6, r), rv_beta(a, 5.0, r);
    for (uint64_t n : {1ull, 20ull, 1000ull, 1000000ull}) rv_binomial(n, 0.3, r), rv_binomial(n, 0.97, r);
    for (double mu : {0.5, 10.0, 60.0, 500.0}) rv_poisson(mu, r);
    rv_cauchy(r);
    rv_igauss(1.0, 1.0, r);
    rv_igauss(0.01, 100.0, r);
    rv_tweedie_cpg(1.5, 2.0, 1.0, r, &status);
    rv_table(3, probabilities, r);
    rv_uniform(r);
  }
}

}  // namespace
