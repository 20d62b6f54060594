// The gamma lower and upper quantiles beside Boost.Math's gamma_p_inv and
// gamma_q_inv, case by case and over each whole set of cases, with the time
// ratios (medians of the repetitions) printed after the runs. Both sides are
// measured in the same run, their repetitions shuffled together, so one run
// judges the ratios; the defaults are 15 repetitions, randomly interleaved
// (give --benchmark_repetitions or --benchmark_enable_random_interleaving to
// change them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/gamma_quantile_cases.h"
#include "bench/ratio_reporter.h"

namespace {

using gamma_quantile_cases::Case;
using gamma_quantile_cases::kLarge;
using gamma_quantile_cases::kModerate;

struct Set {
  const char* name;
  const Case* cases;
  size_t count;
};
constexpr Set kSets[] = {
    {"moderate", kModerate, sizeof(kModerate) / sizeof(kModerate[0])},
    {"large", kLarge, sizeof(kLarge) / sizeof(kLarge[0])},
};

template <bool Boost>
void quantiles(benchmark::State& state, const Case* cases, size_t count, bool upper) {
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) {
      Case c = cases[i];
      benchmark::DoNotOptimize(c);
      const double x = Boost ? gamma_quantile_cases::boost_quantile(c, upper)
                             : gamma_quantile_cases::vantrel_quantile(c, upper);
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

std::string row(const char* side, bool upper, const std::string& what) {
  return std::string(side) + (upper ? " upper " : " lower ") + what;
}

std::string case_name(const Case& c) {
  char text[64];
  std::snprintf(text, sizeof text, "a=%g p=%g", c.shape, c.prob);
  return text;
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;  // the rows whose ratios are printed, in order
  for (bool upper : {false, true}) {
    for (const Set& s : kSets) {
      const std::string what = std::string(s.name) + " (all " + std::to_string(s.count) + ")";
      benchmark::RegisterBenchmark(row("vantrel", upper, what).c_str(), quantiles<false>, s.cases, s.count, upper);
      benchmark::RegisterBenchmark(row("boost", upper, what).c_str(), quantiles<true>, s.cases, s.count, upper);
      names.push_back(what);
    }
    for (const Case& c : kModerate) {
      const std::string what = case_name(c);
      benchmark::RegisterBenchmark(row("vantrel", upper, what).c_str(), quantiles<false>, &c, size_t{1}, upper);
      benchmark::RegisterBenchmark(row("boost", upper, what).c_str(), quantiles<true>, &c, size_t{1}, upper);
      names.push_back(what);
    }
  }
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=15";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!has_flag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions);
  if (!has_flag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-34s %12s %12s  %s\n", "quantile", "vantrel ns", "Boost ns", "time ratio (medians)");
  const size_t perSide = names.size() / 2;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool upper = i >= perSide;
    const double mine = reporter.median(row("vantrel", upper, names[i]));
    const double theirs = reporter.median(row("boost", upper, names[i]));
    if (std::isnan(mine) || std::isnan(theirs)) continue;
    std::printf("%-34s %12.1f %12.1f  %.3f\n", row("", upper, names[i]).c_str() + 1, mine, theirs, mine / theirs);
  }
  benchmark::Shutdown();
  return 0;
}
