// The console reporter of the benchmark programs: Google Benchmark's own
// output, plus each benchmark's median CPU time per iteration over its
// repetitions, from which a program prints its time ratios after the runs.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration) times_[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
      // With --benchmark_report_aggregates_only the repetitions come as aggregates alone.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median time of a benchmark; NaN when it did not run.
  double median(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) {
      auto m = medians_.find(name);
      return m == medians_.end() ? NAN : m->second;
    }
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    const size_t n = t.size();
    return n % 2 == 1 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2]);
  }

  // One line of a ratio table: name, reference and the time ratio, when both ran.
  void printRatio(const char* name, const char* reference, int nameWidth, int referenceWidth) const {
    const double ratio = median(name) / median(reference);
    if (std::isnan(ratio)) return;
    std::printf("%-*s %-*s %.3f\n", nameWidth, name, referenceWidth, reference, ratio);
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};
