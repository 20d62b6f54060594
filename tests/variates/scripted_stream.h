// A stream whose engine returns chosen uniforms, cycling through them, and
// counts its draws. The stream is set up as rng_stream_reseed leaves a new one:
// zero-filled, fill count 1, the cache keys reset.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "rng/variate_caches.h"
#include "rng/stream.h"

struct ScriptedEngine {
  std::vector<double> uniforms;
  size_t draws = 0;

  static double draw(void* state) {
    auto* e = static_cast<ScriptedEngine*>(state);
    const double u = e->uniforms.empty() ? 0.5 : e->uniforms[e->draws % e->uniforms.size()];
    ++e->draws;
    return u;
  }
};

class ScriptedStream {
 public:
  explicit ScriptedStream(std::vector<double> uniforms = {}) : stream_(new RngStream()) {
    engine_.uniforms = std::move(uniforms);
    stream_->engineState = &engine_;
    stream_->drawUniform = &ScriptedEngine::draw;
    stream_->fillCount = 1;
    reset_keys();
  }
  // The cache keys as rng_stream_reseed leaves them.
  void reset_keys() {
    stream_->gammaCache.shape = VARIATE_KEY_RESET;
    stream_->binomialCache.p = VARIATE_KEY_RESET;
    stream_->binomialCache.trials = BINOMIAL_TRIALS_RESET;
    stream_->binomialCache.underflowNoted = 0;
    stream_->poissonCache.mu = VARIATE_KEY_RESET;
    stream_->normalSpareValid = 0;
  }
  void script(std::vector<double> uniforms) {
    engine_.uniforms = std::move(uniforms);
    engine_.draws = 0;
  }
  RngStream* get() { return stream_.get(); }
  RngStream* operator->() { return stream_.get(); }
  size_t draws() const { return engine_.draws; }

 private:
  ScriptedEngine engine_;
  std::unique_ptr<RngStream> stream_;
};
