// Writes seeded draws of one generator to stdout as raw little-endian doubles,
// for the statistical checks in check_variates.py.
//   variate_driver GENERATOR COUNT SEED [P1 [P2 [P3]]]
// The engine is splitmix64 with 53-bit uniforms in [0, 1): the checks judge
// the generators, not an engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rng/variate_caches.h"
#include "rand/variates.h"
#include "rng/stream.h"

namespace {

// Each call adds a fixed increment to the state, mixes the result with two xor-shift-multiply
// rounds and a final xor-shift, then keeps the top 53 bits.
double splitmix_uniform(void* state) {
  uint64_t& s = *static_cast<uint64_t*>(state);
  // The state is updated in place through the pointer, so successive calls walk one sequence held
  // in `engine` in main.
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // z >> 11 is at most 2^53 - 1, so the product is exact and strictly below 1.0.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s GENERATOR COUNT SEED [P1 [P2 [P3]]]\n", argv[0]);
    return 2;
  }
  const char* gen = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  uint64_t engine = std::strtoull(argv[3], nullptr, 10);
  double p[3] = {0, 0, 0};
  // Only P1 to P3 are read; extra arguments are ignored and absent ones stay 0.
  for (int i = 4; i < argc && i < 7; ++i) p[i - 4] = std::strtod(argv[i], nullptr);

  auto stream = std::make_unique<RngStream>();
  RngStream* s = stream.get();
  // Every draw below goes through splitmix_uniform with `engine` as its state.
  s->engineState = &engine;
  s->drawUniform = &splitmix_uniform;
  s->fillCount = 1;
  s->gammaCache.shape = VARIATE_KEY_RESET;
  s->binomialCache.p = VARIATE_KEY_RESET;
  s->binomialCache.trials = BINOMIAL_TRIALS_RESET;
  s->poissonCache.mu = VARIATE_KEY_RESET;

  // Probabilities for the "table" generator, which is given three entries.
  const double table[] = {0.2, 0.3, 0.4};
  std::vector<double> out(static_cast<size_t>(count));
  for (double& v : out) {
    int status = 0;
    // The name is matched on each draw, so an unknown name exits with 2 at the first draw, before
    // anything is written.
    if (!std::strcmp(gen, "normal")) v = rv_normal(s);
    else if (!std::strcmp(gen, "gamma")) v = rv_gamma(p[0], s);
    else if (!std::strcmp(gen, "beta")) v = rv_beta(p[0], p[1], s);
    else if (!std::strcmp(gen, "binomial")) v = rv_binomial(static_cast<uint64_t>(p[0]), p[1], s);
    else if (!std::strcmp(gen, "poisson")) v = rv_poisson(p[0], s);
    else if (!std::strcmp(gen, "cauchy")) v = rv_cauchy(s);
    else if (!std::strcmp(gen, "igauss")) v = rv_igauss(p[0], p[1], s);
    else if (!std::strcmp(gen, "tweedie")) v = rv_tweedie_cpg(p[0], p[1], p[2], s, &status);
    else if (!std::strcmp(gen, "table")) v = rv_table(3, table, s);
    else if (!std::strcmp(gen, "uniform")) v = rv_uniform(s);
    else {
      std::fprintf(stderr, "unknown generator %s\n", gen);
      return 2;
    }
  }
  std::fwrite(out.data(), sizeof(double), out.size(), stdout);
  return 0;
}
