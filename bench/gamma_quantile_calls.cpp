// Runs the moderate gamma quantile cases (or one of them) COUNT times on one
// side and prints a hash of the answers' bits, for instruction counts under
// callgrind, which are the same from run to run where timings on a shared
// machine are not:
//
//   valgrind --tool=callgrind --toggle-collect='*run_cases*' gamma_quantile_calls 1000 lower vantrel [CASE]
//
// Instructions per quantile: the total over COUNT times the number of cases.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/gamma_quantile_cases.h"

namespace {

using gamma_quantile_cases::Case;
using gamma_quantile_cases::kModerate;

[[gnu::noinline]] uint64_t run_cases(const Case* cases, int count, bool upper, bool boost, long repeats) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the answers' bit patterns
  for (long r = 0; r < repeats; ++r) {
    for (int i = 0; i < count; ++i) {
      const double x = boost ? gamma_quantile_cases::boost_quantile(cases[i], upper)
                             : gamma_quantile_cases::vantrel_quantile(cases[i], upper);
      hash = (hash ^ std::bit_cast<uint64_t>(x)) * 1099511628211ull;
    }
  }
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kCount = sizeof(kModerate) / sizeof(kModerate[0]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s COUNT lower|upper vantrel|boost [CASE 0..%d]\n", argv[0], kCount - 1);
    return 2;
  }
  const long repeats = std::strtol(argv[1], nullptr, 10);
  const bool upper = std::strcmp(argv[2], "upper") == 0;
  const bool boost = std::strcmp(argv[3], "boost") == 0;
  const Case* cases = kModerate;
  int count = kCount;
  if (argc > 4) {
    const long i = std::strtol(argv[4], nullptr, 10);
    if (i < 0 || i >= kCount) return 2;
    cases = &kModerate[i];
    count = 1;
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(run_cases(cases, count, upper, boost, repeats)));
  return 0;
}
