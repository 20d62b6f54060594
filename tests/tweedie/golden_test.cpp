// A regression net over every route of the Tweedie evaluator: seeded TWEEDIE
// draws through the keyword handler and direct evaluations of the operations
// the keyword does not ask for, written as value bits and statuses and
// compared byte for byte with golden_draws.txt beside this file. The file is
// the module's own output, not an oracle: it pins results while code moves.
//
// Every draw comes from a call site of its own (a fresh CallSiteCache), so
// nothing a site may keep between calls of one law enters the file.
//
// To write the file anew (only where a change of results is intended and
// explained): VANTREL_WRITE_GOLDEN=1 ./test_tweedie --gtest_filter='TweedieGolden.*'
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "distributions/tweedie/driver.h"
#include "tests/handlers/handler_fixture.h"

using namespace handler_test;

namespace {

std::string hex(double x) {
  char b[24];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(x)));
  return b;
}

std::string num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", x);
  return b;
}

// The powers: the generators' (1, 2, 3 and the compound Poisson band), the
// refused band just below 2, and the inversion on both sides of 2 up to 1e6.
const double POWERS[] = {0.5,  1.0,  1.001, 1.05, 1.3,  1.7,   1.99,  1.995, 2.0,   2.0005, 2.001,
                         2.005, 2.01, 2.05, 2.3,  2.7,  3.0,   3.5,   5.0,   8.0,   12.0,   30.0,
                         100.0, 1000.0, 1e4, 1e5, 1e6};
const double MUS[] = {1e-3, 0.1, 1.0, 10.0, 1e4};
const double PHIS[] = {1e-3, 0.1, 1.0, 30.0, 1e4};
// Uniforms from deep in the lower tail to deep in the upper one.
const double UNIFORMS[] = {1e-12, 1e-6, 0.01, 0.2, 0.5, 0.8, 0.99, 1.0 - 1e-6, 1.0 - 0x1p-40};

// Just above 2 the draws at large phi spend the whole work budget (a few
// tenths of a second each, several seconds under the sanitizers) and those at
// moderate phi some 50 ms: that band takes the smaller phi of the grid, a
// few of its tails and one draw that fails.
bool near_two(double p) { return p > 2.0 && p <= 2.01; }

// One TWEEDIE call at a new call site: p, then mu and phi when given.
std::string draw(minihost::MiniHost& host, const std::vector<double>& params, double u, uint64_t seed) {
  static const int32_t k = keyword_index("TWEEDIE");
  Call call(params);
  ScriptedStream s({u});
  s.script.fallback = seed;
  host.clearLog();
  double result = 0.0;
  const uint32_t status = keyword_table[k].handler(call.call()->argCount, k, call.call(), &result, s.stream.get());
  std::string line = "rand";
  for (double v : params) line += " " + num(v);
  line += " u=" + num(u) + " status=" + std::to_string(status) + " x=" + hex(result) +
          " drawn=" + std::to_string(s.script.drawn);
  return line;
}

void rand_lines(minihost::MiniHost& host, std::vector<std::string>& out) {
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto next = [&]() { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  size_t n = 0;
  for (double p : POWERS) {
    for (double mu : MUS) {
      for (double phi : PHIS) {
        const double u = UNIFORMS[n++ % std::size(UNIFORMS)];
        if (near_two(p) && phi > 1.0) continue;
        out.push_back(draw(host, {p, mu, phi}, u, next()));
      }
    }
    // The tails at mu = phi = 1, with the defaults of mu and phi once.
    for (size_t i = 0; i < std::size(UNIFORMS); ++i) {
      if (near_two(p) && i % 4 != 0) continue;
      out.push_back(draw(host, {p, 1.0, 1.0}, UNIFORMS[i], next()));
    }
    out.push_back(draw(host, {p}, 0.3, next()));
  }
  out.push_back(draw(host, {2.0005, 1e-3, 1e4}, 0.5, next()));
}

// A direct evaluation: what the record asks for and every output it has.
struct Eval {
  const char* what;
  double p, mu, phi, y;
  uint32_t flags;
  double prob = 0.0;  // probability of the quantile operations
  uint8_t forceFourier = 0;
  uint8_t noTable = 0;
  double window = 0.0;
};

std::string outputs(const TweedieDist& d, int status) {
  std::string s = " status=" + std::to_string(status) + " method=" + std::to_string(d.method);
  const double v[] = {d.density, d.logDensity, d.cdf, d.logCdf, d.sf, d.logSf, d.lowerQuantile, d.upperQuantile,
                      d.densityDerivs[0], d.densityDerivs[1], d.densityDerivs[2], d.logDensityDerivs[0],
                      d.logDensityDerivs[1], d.logDensityDerivs[2], d.cdfDerivs[0], d.cdfDerivs[1], d.cdfDerivs[2]};
  for (double x : v) s += " " + hex(x);
  return s;
}

std::string eval_line(const Eval& e) {
  TweedieDist d{};
  d.power = e.p;
  d.mu = e.mu;
  d.phi = e.phi;
  d.y = e.y;
  d.flags = e.flags;
  d.density = e.prob;
  d.forceFourier = e.forceFourier;
  d.noTable = e.noTable;
  d.p2Window = e.window;
  const int status = tweedie_dist_eval(&d);
  char head[200];
  std::snprintf(head, sizeof head, "eval %s p=%s mu=%s phi=%s y=%s flags=0x%x prob=%s", e.what, num(e.p).c_str(),
                num(e.mu).c_str(), num(e.phi).c_str(), num(e.y).c_str(), e.flags, num(e.prob).c_str());
  return head + outputs(d, status);
}

constexpr uint32_t DENS = TWEEDIE_DENSITY, CDF = TWEEDIE_CDF, SF = TWEEDIE_SF;
constexpr uint32_t LOWER = TWEEDIE_LOWER_QUANTILE, UPPER = TWEEDIE_UPPER_QUANTILE;
constexpr uint32_t DD = TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIVS;
constexpr uint32_t CD = TWEEDIE_CDF_DERIVS;

void eval_lines(std::vector<std::string>& out) {
  // Density, CDF and SF at points of every method and region of (p, phiPrime).
  const double ps[] = {1.0, 1.05, 1.15, 1.45, 1.7, 1.93, 1.99, 2.0, 2.02, 2.07, 2.2, 3.3, 4.5, 6.0, 8.0, 12.0, 150.0,
                       5000.0};
  const double ys[] = {0.0, 1e-3, 0.3, 1.0, 4.0, 60.0};
  const double phis[] = {0.05, 1.0, 20.0};
  for (double p : ps)
    for (double phi : phis)
      for (double y : ys) out.push_back(eval_line({"dist", p, 1.5, phi, y, DENS | CDF | SF}));
  // Upper quantiles, and lower ones asked directly.
  for (double p : {1.0, 1.02, 1.5, 2.0, 2.05, 2.5, 6.0, 40.0}) {
    for (double q : {1e-9, 0.05, 0.5, 0.97}) {
      out.push_back(eval_line({"upper", p, 2.0, 0.7, 0.0, UPPER, q}));
      out.push_back(eval_line({"lower", p, 2.0, 0.7, 0.0, LOWER, q}));
    }
  }
  // The shortcut of large phi at small p.
  for (double q : {0.1, 0.6, 0.999}) out.push_back(eval_line({"lower", 1.01, 3.0, 20.0, 0.0, LOWER, q}));
  // Density derivatives by every method, and the derivatives of the CDF.
  for (double p : {1.05, 1.5, 1.95, 2.0, 2.04, 2.5, 3.5, 12.0}) {
    for (double y : {0.0, 0.5, 2.0}) {
      out.push_back(eval_line({"derivs", p, 1.2, 0.8, y, DD}));
      out.push_back(eval_line({"derivs-notable", p, 1.2, 0.8, y, DD, 0.0, 0, 1}));
      out.push_back(eval_line({"cdfderivs", p, 1.2, 0.8, y, CDF | CD}));
    }
  }
  // The Fourier inversion itself, with and without its numeric derivatives.
  for (double p : {2.0005, 2.5, 6.0, 12.0}) {
    for (double y : {0.2, 1.0, 3.0}) {
      out.push_back(eval_line({"fourier", p, 1.0, 0.5, y, DENS, 0.0, 1, 1}));
      out.push_back(eval_line({"fourier-derivs", p, 1.0, 0.5, y, DD, 0.0, 1, 1}));
    }
  }
  // The near-2 table (phiPrime at least 0.9) and the band across 2 with a
  // window of its own.
  for (double p : {1.9, 1.96, 2.0001, 2.06, 2.1}) {
    for (double y : {0.05, 0.5, 1.0}) out.push_back(eval_line({"near2", p, 1.0, 3.0, y, DENS | CDF}));
    out.push_back(eval_line({"window", p, 1.0, 0.3, 0.8, DENS | CDF | SF, 0.0, 0, 1, 0.15}));
  }
}

void vector_lines(std::vector<std::string>& out) {
  minihost::MiniHost host;
  for (double p : {1.5, 2.5, 12.0}) {
    const std::vector<double> xs = {0.0, 0.4, 1.0, 3.0};
    TweedieDist v{};
    v.power = p;
    v.mu = 1.0;
    v.phi = 1.0;
    v.flags = DENS;
    v.xArray = xs.data();
    v.count = static_cast<int32_t>(xs.size());
    const int setup = tweedie_vector_setup(&v);
    for (double mu : {1.0, 2.5}) {
      for (int32_t i = 0; i < v.count; ++i) {
        v.mu = mu;
        v.index = i;
        v.flags = DENS | CDF;
        const int status = tweedie_dist_eval(&v);
        out.push_back("vector p=" + num(p) + " setup=" + std::to_string(setup) + " mu=" + num(mu) +
                      " i=" + std::to_string(i) + outputs(v, status));
      }
    }
  }
}

std::string golden_text() {
  minihost::MiniHost host;
  std::vector<std::string> lines;
  rand_lines(host, lines);
  eval_lines(lines);
  vector_lines(lines);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(TweedieGolden, SameBitsAsTheGoldenFile) {
  const std::string path = std::string(VANTREL_SOURCE_DIR) + "/tests/tweedie/golden_draws.txt";
  const std::string text = golden_text();
  const char* write = std::getenv("VANTREL_WRITE_GOLDEN");
  if (write != nullptr && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream golden;
  golden << in.rdbuf();
  const std::string want = golden.str();
  if (text == want) return;
  // Name the first lines that differ.
  std::istringstream a(text), b(want);
  std::string la, lb;
  int shown = 0, line = 0, differ = 0;
  while (true) {
    const bool ga = static_cast<bool>(std::getline(a, la));
    const bool gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) break;
    ++line;
    if (ga && gb && la == lb) continue;
    ++differ;
    if (shown++ < 10) ADD_FAILURE() << "line " << line << "\n  now:    " << la << "\n  golden: " << lb;
  }
  FAIL() << differ << " lines differ from " << path;
}

}  // namespace
