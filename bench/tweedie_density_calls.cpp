// Repeats one Tweedie method density above p = 2 (the method the router
// chooses at power P and phiPrime F, at y = 1) COUNT times, or COUNT draws of
// a new law every call at power P (the new_law rows of
// bench_tweedie_quantile: the mean through 16 values in [0.1, 10], phi = 1),
// and prints a hash of the results' bits, for instruction counts under
// callgrind, which repeat from run to run where timings on a shared machine
// do not:
//
//   valgrind --tool=callgrind --toggle-collect='*run_*' tweedie_density_calls COUNT P F
//   valgrind --tool=callgrind --toggle-collect='*run_*' tweedie_density_calls COUNT P new_law
//
// Instructions per density or draw: the total over COUNT.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/driver.h"
#include "tests/tweedie/records.h"

namespace {

uint64_t mix(uint64_t hash, double x) { return (hash ^ std::bit_cast<uint64_t>(x)) * 1099511628211ull; }

[[gnu::noinline]] uint64_t run_density(double p, double f, long count) {
  uint64_t hash = 14695981039346656037ull;
  for (long i = 0; i < count; ++i) {
    TweedieDist d = tweedie_with_method(p, 1.0, f, 1.0, TWEEDIE_DENSITY);
    tweedie_density(&d);
    hash = mix(hash, d.methodLogDensity);
  }
  return hash;
}

[[gnu::noinline]] uint64_t run_new_law(double p, long count) {
  constexpr int32_t UNIFORMS = 64, MEANS = 16;
  uint64_t hash = 14695981039346656037ull;
  for (long n = 0; n < count; ++n) {
    const int32_t i = static_cast<int32_t>(n % (UNIFORMS * MEANS));
    const double mu = 0.1 * std::exp(((i * 7) % MEANS) * std::log(100.0) / (MEANS - 1));
    TweedieDist d = tweedie_record(p, mu, 1.0, 0.0, TWEEDIE_LOWER_QUANTILE);
    d.density = ((i * 37) % UNIFORMS + 0.5) / UNIFORMS;
    tweedie_dist_eval(&d);
    hash = mix(hash, d.lowerQuantile);
  }
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNT P PHIPRIME|new_law\n", argv[0]);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  const double p = std::strtod(argv[2], nullptr);
  const uint64_t hash = std::strcmp(argv[3], "new_law") == 0 ? run_new_law(p, count)
                                                             : run_density(p, std::strtod(argv[3], nullptr), count);
  std::printf("%016llx\n", static_cast<unsigned long long>(hash));
  return 0;
}
