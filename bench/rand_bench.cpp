// RAND of each distribution keyword through rand_call at a call site whose
// handler is cached, as the host evaluates a RAND call with a constant
// keyword in a loop; beside it the C++ standard library's distribution on
// std::mt19937, the engine of the default MTHYBRID, and the bare stream draw.
// After the runs, each keyword's time over its reference's time.
//
// Adding a keyword: one row in kKeywords (and a reference in kReferences if
// the standard library has the distribution).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/call_site.h"
#include "bench/ratio_reporter.h"
#include "host/host_abi.h"
#include "minihost/minihost.h"
#include "numeric/power.h"
#include "rand/rand_call.h"
#include "rand/tool_state.h"
#include "rng/stream.h"

namespace {

using bench_site::host;
using bench_site::Site;

// One timed RAND call: a distribution keyword with constant parameters, and optionally the
// reference benchmark its time is divided by after the runs.
struct Keyword {
  // Must differ from every other registered name, because RatioReporter keys its times by
  // benchmark name and two rows sharing one would pool their runs into one median.
  const char* name;  // benchmark name
  const char* keyword;
  // The numeric arguments after the keyword, in call order; {} gives the bare keyword form, as in
  // RAND NORMAL.
  std::vector<double> params;
  // Must match a kReferences name exactly; otherwise median() of the reference is NaN and
  // printRatio prints no line for this row.
  const char* reference;  // a kReferences name, or null
};

// Reference parameters follow the standard library's order, not the keyword's: BINOMIAL(0.5,300)
// pairs with binomial_distribution(300,0.5), and NEGBINOMIAL(0.4,3) with
// negative_binomial_distribution(3,0.4). Several rows share one reference, as EXTREME(1,2) and
// GUMBEL(1,2) both do with extreme_value_distribution(1,2). Rows with a null reference still run
// but get no ratio line.
const Keyword kKeywords[] = {
    {"RAND UNIFORM", "UNIFORM", {}, "stream draw"},
    {"RAND UNIFORM(2,5)", "UNIFORM", {2, 5}, "std::uniform_real_distribution"},
    {"RAND EXPONENTIAL", "EXPONENTIAL", {}, "std::exponential_distribution"},
    {"RAND CAUCHY", "CAUCHY", {}, "std::cauchy_distribution"},
    {"RAND EXTREME(1,2)", "EXTREME", {1, 2}, "std::extreme_value_distribution"},
    {"RAND EXTREME(0,1,0.2)", "EXTREME", {0, 1, 0.2}, nullptr},
    {"RAND GUMBEL(1,2)", "GUMBEL", {1, 2}, "std::extreme_value_distribution"},
    {"RAND LAPLACE(0,1)", "LAPLACE", {0, 1}, nullptr},
    {"RAND LOGISTIC(0,1)", "LOGISTIC", {0, 1}, nullptr},
    {"RAND PARETO(2)", "PARETO", {2}, nullptr},
    {"RAND WEIBULL(1.5,2)", "WEIBULL", {1.5, 2}, "std::weibull_distribution"},
    {"RAND GOMPERTZ(2,3)", "GOMPERTZ", {2, 3}, nullptr},
    {"RAND SHGOMPERTZ(2,3)", "SHGOMPERTZ", {2, 3}, nullptr},
    {"RAND TRIANGLE(0.3)", "TRIANGLE", {0.3}, nullptr},
    {"RAND NORMAL", "NORMAL", {}, "std::normal_distribution"},
    {"RAND NORMAL(5,2)", "NORMAL", {5, 2}, "std::normal_distribution"},
    {"RAND GAUSSIAN", "GAUSSIAN", {}, "std::normal_distribution"},
    {"RAND LOGNORMAL(0,1)", "LOGNORMAL", {0, 1}, "std::lognormal_distribution"},
    {"RAND GAMMA(2.5)", "GAMMA", {2.5}, "std::gamma_distribution(2.5)"},
    {"RAND GAMMA(0.5)", "GAMMA", {0.5}, "std::gamma_distribution(0.5)"},
    {"RAND ERLANG(3)", "ERLANG", {3}, "std::gamma_distribution(3)"},
    {"RAND CHISQUARE(5)", "CHISQUARE", {5}, "std::chi_squared_distribution"},
    {"RAND BETA(2,3)", "BETA", {2, 3}, nullptr},
    {"RAND F(5,10)", "F", {5, 10}, "std::fisher_f_distribution"},
    {"RAND T(5)", "T", {5}, "std::student_t_distribution"},
    {"RAND IGAUSS(2,3)", "IGAUSS", {2, 3}, nullptr},
    {"RAND WALD(2,3)", "WALD", {2, 3}, nullptr},
    {"RAND BERNOULLI(0.3)", "BERNOULLI", {0.3}, "std::bernoulli_distribution"},
    {"RAND BINOMIAL(0.5,300)", "BINOMIAL", {0.5, 300}, "std::binomial_distribution(300,0.5)"},
    {"RAND BINOMIAL(0.5,2000)", "BINOMIAL", {0.5, 2000}, "std::binomial_distribution(2000,0.5)"},
    {"RAND BINOMIAL(0.9999,1000)", "BINOMIAL", {0.9999, 1000}, nullptr},
    {"RAND GEOMETRIC(0.2)", "GEOMETRIC", {0.2}, "std::geometric_distribution"},
    {"RAND GEOMETRIC(0.0005)", "GEOMETRIC", {0.0005}, nullptr},
    {"RAND HYPERGEOMETRIC(100,30,10)", "HYPERGEOMETRIC", {100, 30, 10}, nullptr},
    {"RAND HYPERGEOMETRIC(1000,500,100)", "HYPERGEOMETRIC", {1000, 500, 100}, nullptr},
    {"RAND INTEGER(1,6)", "INTEGER", {1, 6}, "std::uniform_int_distribution"},
    {"RAND INTEGER(-1000000,1000000)", "INTEGER", {-1000000, 1000000}, nullptr},
    {"RAND NEGBINOMIAL(0.4,3)", "NEGBINOMIAL", {0.4, 3}, "std::negative_binomial_distribution"},
    {"RAND NEGBINOMIAL(0.5,20)", "NEGBINOMIAL", {0.5, 20}, nullptr},
    {"RAND POISSON(3.5)", "POISSON", {3.5}, "std::poisson_distribution(3.5)"},
    {"RAND POISSON(20.5)", "POISSON", {20.5}, "std::poisson_distribution(20.5)"},
    {"RAND POISSON(100)", "POISSON", {100}, "std::poisson_distribution(100)"},
    {"RAND TABLE(0.2,0.3,0.4)", "TABLE", {0.2, 0.3, 0.4}, "std::discrete_distribution"},
    {"RAND CONMAXPOI(3,1.5)", "CONMAXPOI", {3, 1.5}, nullptr},
    {"RAND GENPOISSON(2,0.5)", "GENPOISSON", {2, 0.5}, nullptr},
    {"RAND GENPOISSON(100,0.3)", "GENPOISSON", {100, 0.3}, nullptr},
    {"RAND TWEEDIE(1.5,2,1)", "TWEEDIE", {1.5, 2, 1}, nullptr},
    {"RAND TWEEDIE(3,2,1)", "TWEEDIE", {3, 2, 1}, nullptr},
};

// Registered with a pointer into kKeywords, whose static storage keeps it valid for the whole run.
void rand_keyword(benchmark::State& state, const Keyword* k) {
  Site site(k->keyword, k->params);
  double r = 0;
  // The first call happens before the timed loop, so the one-time handler resolution falls into no
  // iteration.
  rand_call(site.call(), &r);  // resolves and caches the handler
  // The label puts the reference's name beside this row in the console output.
  if (k->reference != nullptr) state.SetLabel(k->reference);
  for (auto _ : state) {
    // The same site and result slot on every iteration measure the cached path alone;
    // DoNotOptimize keeps the result live so the call cannot be dropped.
    rand_call(site.call(), &r);
    benchmark::DoNotOptimize(r);
  }
}

// The draw the stream makes for every uniform, without rand_call around it.
void stream_draw(benchmark::State& state) {
  // The bare uniform site: the reference for the unparameterised RAND UNIFORM row.
  Site site("UNIFORM", {});
  double r = 0;
  // The tool's state exists only after a first call, so this call must come before the slot is
  // read on the next line.
  rand_call(site.call(), &r);  // creates the tool's state and stream
  // The cast takes the tool's module slot to hold a RandToolState; the loop then calls the
  // stream's draw function directly on its engine state, skipping rand_call.
  RngStream* s = static_cast<RandToolState*>(host().moduleSlot(host().tool()))->stream;
  for (auto _ : state) benchmark::DoNotOptimize(s->drawUniform(s->engineState));
}

// The distribution is taken by value, so each run starts from a fresh copy of it.
template <class Distribution>
void std_distribution(benchmark::State& state, Distribution d) {
  // 5489 is std::mt19937's default seed, so every run draws the same sequence.
  std::mt19937 g(5489);
  for (auto _ : state) benchmark::DoNotOptimize(d(g));
}

// pow_trap beside the C library's pow on the arguments WEIBULL hands it: an
// exponential variate raised to 1/shape, shape from 0.02 to 50 (1024 pairs
// taken in turn).
template <double (*F)(double, double)>
void power_of_variate(benchmark::State& state) {
  // The pairs are built before the timed loop so that iterations time only F. The size 1024 is a
  // power of two, which lets the index wrap by a mask.
  std::vector<double> xs(1024), ys(1024);
  std::mt19937_64 g(5489);
  std::exponential_distribution<double> e;
  // ln(shape) is uniform, so shapes spread evenly in scale between 0.02 and 50.
  std::uniform_real_distribution<double> logShape(std::log(0.02), std::log(50.0));
  for (size_t i = 0; i < xs.size(); ++i) {
    xs[i] = e(g);
    // The exponent is 1/shape: shape 0.02 gives y = 50, and shape 50 gives y = 0.02.
    ys[i] = 1.0 / std::exp(logShape(g));
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(xs[i], ys[i]));
    // The mask 1023 sends i from 1023 back to 0, which is valid only because the arrays hold
    // exactly 1024 entries.
    i = (i + 1) & 1023;
  }
}
// std::pow is overloaded, so this plain function supplies the single double(double, double)
// address the template parameter needs.
double libc_pow(double x, double y) { return std::pow(x, y); }

// A reference benchmark: its name is both the registered benchmark name and the string that
// Keyword::reference points at.
struct Reference {
  const char* name;
  void (*run)(benchmark::State&);
};

// Each reference fixes the parameters of the rows that name it. For example, the uniform reference
// uses (2,5) for UNIFORM(2,5). The discrete reference's four weights sum to 1, where the TABLE
// row's three sum to 0.9.
const Reference kReferences[] = {
    {"stream draw", stream_draw},
    {"std::uniform_real_distribution",
     [](benchmark::State& s) { std_distribution(s, std::uniform_real_distribution<double>(2, 5)); }},
    {"std::exponential_distribution",
     [](benchmark::State& s) { std_distribution(s, std::exponential_distribution<double>(1)); }},
    {"std::cauchy_distribution", [](benchmark::State& s) { std_distribution(s, std::cauchy_distribution<double>()); }},
    {"std::extreme_value_distribution",
     [](benchmark::State& s) { std_distribution(s, std::extreme_value_distribution<double>(1, 2)); }},
    {"std::weibull_distribution",
     [](benchmark::State& s) { std_distribution(s, std::weibull_distribution<double>(1.5, 2)); }},
    {"std::normal_distribution", [](benchmark::State& s) { std_distribution(s, std::normal_distribution<double>()); }},
    {"std::lognormal_distribution",
     [](benchmark::State& s) { std_distribution(s, std::lognormal_distribution<double>()); }},
    {"std::gamma_distribution(2.5)",
     [](benchmark::State& s) { std_distribution(s, std::gamma_distribution<double>(2.5)); }},
    {"std::gamma_distribution(0.5)",
     [](benchmark::State& s) { std_distribution(s, std::gamma_distribution<double>(0.5)); }},
    {"std::gamma_distribution(3)",
     [](benchmark::State& s) { std_distribution(s, std::gamma_distribution<double>(3)); }},
    {"std::chi_squared_distribution",
     [](benchmark::State& s) { std_distribution(s, std::chi_squared_distribution<double>(5)); }},
    {"std::fisher_f_distribution",
     [](benchmark::State& s) { std_distribution(s, std::fisher_f_distribution<double>(5, 10)); }},
    {"std::student_t_distribution",
     [](benchmark::State& s) { std_distribution(s, std::student_t_distribution<double>(5)); }},
    {"std::bernoulli_distribution", [](benchmark::State& s) { std_distribution(s, std::bernoulli_distribution(0.3)); }},
    {"std::binomial_distribution(300,0.5)",
     [](benchmark::State& s) { std_distribution(s, std::binomial_distribution<int64_t>(300, 0.5)); }},
    {"std::binomial_distribution(2000,0.5)",
     [](benchmark::State& s) { std_distribution(s, std::binomial_distribution<int64_t>(2000, 0.5)); }},
    {"std::geometric_distribution",
     [](benchmark::State& s) { std_distribution(s, std::geometric_distribution<int64_t>(0.2)); }},
    {"std::uniform_int_distribution",
     [](benchmark::State& s) { std_distribution(s, std::uniform_int_distribution<int32_t>(1, 6)); }},
    {"std::negative_binomial_distribution",
     [](benchmark::State& s) { std_distribution(s, std::negative_binomial_distribution<int64_t>(3, 0.4)); }},
    {"std::poisson_distribution(3.5)",
     [](benchmark::State& s) { std_distribution(s, std::poisson_distribution<int64_t>(3.5)); }},
    {"std::poisson_distribution(20.5)",
     [](benchmark::State& s) { std_distribution(s, std::poisson_distribution<int64_t>(20.5)); }},
    {"std::poisson_distribution(100)",
     [](benchmark::State& s) { std_distribution(s, std::poisson_distribution<int64_t>(100)); }},
    {"std::discrete_distribution",
     [](benchmark::State& s) { std_distribution(s, std::discrete_distribution<int32_t>({0.2, 0.3, 0.4, 0.1})); }},
};

}  // namespace

int main(int argc, char** argv) {
  // Registration must precede Initialize, which filters by --benchmark_filter. A ratio needs both
  // of its benchmarks to have run.
  for (const Reference& r : kReferences) benchmark::RegisterBenchmark(r.name, r.run);
  // The address of the loop element is the address of the array element, so the pointer stays
  // valid.
  for (const Keyword& k : kKeywords) benchmark::RegisterBenchmark(k.name, rand_keyword, &k);
  benchmark::RegisterBenchmark("std::pow", power_of_variate<libc_pow>);
  // Labelled std::pow, so the console shows which benchmark its time is compared with.
  benchmark::RegisterBenchmark("pow_trap", [](benchmark::State& s) {
    s.SetLabel("std::pow");
    power_of_variate<pow_trap>(s);
  });
  benchmark::Initialize(&argc, argv);
  // Any argument Initialize did not consume ends the program with status 1 before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Collects every benchmark's per-repetition CPU times or median aggregate as the runs report,
  // which the ratio lines below read.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The widths 32 and 38 match those passed to printRatio, so the columns line up with the header.
  std::printf("\n%-32s %-38s %s\n", "RAND call", "reference", "time ratio (RAND / reference, medians)");
  for (const Keyword& k : kKeywords) {
    // Only rows with a reference get a line. printRatio also stays silent when either side was
    // filtered out or failed, since the ratio is then NaN.
    if (k.reference != nullptr) reporter.printRatio(k.name, k.reference, 32, 38);
  }
  reporter.printRatio("pow_trap", "std::pow", 32, 38);
  benchmark::Shutdown();
  return 0;
}
