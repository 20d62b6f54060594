#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "host/missing.h"
#include "rand/variates.h"
#include "tests/variates/scripted_stream.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// A seeded engine (splitmix64, 53-bit uniforms in [0, 1)) for the tests that
// need many ordinary uniforms.
struct SplitMix {
  uint64_t state;
  static double draw(void* p) {
    auto* e = static_cast<SplitMix*>(p);
    uint64_t z = (e->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }
};

struct SeededStream : ScriptedStream {
  explicit SeededStream(uint64_t seed) {
    engine.state = seed;
    get()->engineState = &engine;
    get()->drawUniform = &SplitMix::draw;
  }
  SplitMix engine;
};

TEST(Normal, SpareIsReturnedWithoutDrawingAndClearedByReseed) {
  ScriptedStream s({0.3, 0.8, 0.9, 0.4});
  const double first = rv_normal(s.get());
  EXPECT_EQ(s.draws(), 2u);
  ASSERT_EQ(s->normalSpareValid, 1);
  const double spare = s->normalSpare;
  EXPECT_EQ(rv_normal(s.get()), spare);
  EXPECT_EQ(s.draws(), 2u);
  EXPECT_EQ(s->normalSpareValid, 0);
  // y1 = -0.4, y2 = 0.6: the pair has the ratio of its uniforms' images.
  EXPECT_DOUBLE_EQ(first / spare, -0.4 / 0.6);

  rv_normal(s.get());  // a new pair from 0.9, 0.4; its spare is held
  s.reset_keys();
  s.script({0.3, 0.8});
  EXPECT_EQ(rv_normal(s.get()), first);
  EXPECT_EQ(s.draws(), 2u);
}

TEST(Normal, FillModeWritesFillCountValuesAndReturnsZero) {
  ScriptedStream ref({0.3, 0.8, 0.9, 0.4, 0.2, 0.65});
  const double expected[3] = {rv_normal(ref.get()), rv_normal(ref.get()), rv_normal(ref.get())};

  ScriptedStream s({0.3, 0.8, 0.9, 0.4, 0.2, 0.65});
  double target[4] = {7, 7, 7, 7};
  s->fillTarget = target;
  s->fillCount = 3;
  EXPECT_EQ(rv_normal(s.get()), 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(target[i], expected[i]) << i;
  EXPECT_EQ(target[3], 7.0);
  EXPECT_EQ(s.draws(), 4u);
  EXPECT_EQ(s->normalSpareValid, 1);  // the second pair's spare stays for later

  // A fill count of 0 still writes one element.
  s->fillCount = 0;
  target[0] = 7;
  EXPECT_EQ(rv_normal(s.get()), 0.0);
  EXPECT_NE(target[0], 7.0);
  EXPECT_EQ(target[1], expected[1]);
}

TEST(Uniform, FillModeAndInverseGaussianInFillMode) {
  ScriptedStream s({0.25, 0.5, 0.75});
  EXPECT_EQ(rv_uniform(s.get()), 0.25);
  double target[3] = {};
  s->fillTarget = target;
  s->fillCount = 3;
  s.script({0.1, 0.2, 0.3});
  EXPECT_EQ(rv_uniform(s.get()), 0.0);
  EXPECT_EQ(target[0], 0.1);
  EXPECT_EQ(target[2], 0.3);
  EXPECT_EQ(s.draws(), 3u);

  // In fill mode rv_igauss fills normals, then uniforms, and takes z = 0 and
  // u = 0: the result is mu.
  s.script({0.3, 0.8, 0.9, 0.4, 0.11, 0.22, 0.33});
  EXPECT_EQ(rv_igauss(2.0, 3.0, s.get()), 3.0);
  EXPECT_EQ(s.draws(), 7u);
  EXPECT_EQ(target[0], 0.11);
}

// A shape whose 4 lambda, or a mean whose (4 lambda + y) y, leaves the double
// range (reachable with "?" past the accuracy bounds) gave NaN or -0.
TEST(IGauss, TermsBeyondTheDoubleRangeGiveNumbers) {
  SeededStream s(7);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(rv_igauss(INF, 1.0, s.get()), 1.0);
    EXPECT_EQ(rv_igauss(DBL_MAX, 2.0, s.get()), 2.0);
    // mu^2 / x may still overflow to infinity here, but never to NaN.
    EXPECT_FALSE(std::isnan(rv_igauss(1e300, 1e300, s.get())));
  }
  // Fill mode takes z = 0.
  ScriptedStream f({0.3, 0.8, 0.9, 0.4});
  double target[1] = {};
  f->fillTarget = target;
  EXPECT_EQ(rv_igauss(INF, 3.0, f.get()), 3.0);
}

TEST(Gamma, SharedCacheAlternatingShapesGivesTheFreshResults) {
  SeededStream alternating(42);
  std::vector<double> fresh2, fresh3;
  {
    // Draw the same uniforms on streams whose cache is reset before each call.
    SeededStream s(42);
    for (int i = 0; i < 200; ++i) {
      s.reset_keys();
      (i % 2 ? fresh3 : fresh2).push_back(rv_gamma(i % 2 ? 3.0 : 2.0, s.get()));
    }
  }
  for (int i = 0; i < 200; ++i) {
    const double v = rv_gamma(i % 2 ? 3.0 : 2.0, alternating.get());
    EXPECT_EQ(v, (i % 2 ? fresh3 : fresh2)[i / 2]) << i;
  }
}

TEST(Gamma, OverflowingSetUpFailsWithoutDrawing) {
  for (double shape : {8.99e307, 1e308, DBL_MAX, INF, NaN}) {
    ScriptedStream s({0.3, 0.6});
    EXPECT_EQ(bits(rv_gamma(shape, s.get())), bits(MISSING_VALUE)) << shape;
    EXPECT_EQ(bits(rv_gamma(shape, s.get())), bits(MISSING_VALUE)) << shape;  // from the cache
    EXPECT_EQ(s.draws(), 0u) << shape;
  }
  // Just below the overflow the set-up is finite and the call ends, either way.
  SeededStream s(7);
  const double v = rv_gamma(8.9e307, s.get());
  EXPECT_TRUE(is_missing(v) || v > 0) << v;
}

TEST(Beta, CacheIsKeyedByBothParametersAndSurvivesReseed) {
  ScriptedStream s({0.37});
  rv_beta(2.0, 1.0, s.get());
  EXPECT_EQ(s->betaCache.alpha, 2.0);
  EXPECT_EQ(s->betaCache.beta, 1.0);
  EXPECT_EQ(s->betaCache.setup[0], 0.5);
  s.reset_keys();
  EXPECT_EQ(s->betaCache.alpha, 2.0);
  // (1, 2) needs setup[1]; the (2, 1) key does not match, so it is computed.
  EXPECT_EQ(rv_beta(1.0, 2.0, s.get()), 1.0 - std::sqrt(0.37));
  EXPECT_EQ(s->betaCache.setup[1], 0.5);
}

// rv_beta_rest gives rv_beta's variate from the same uniforms, with a
// complement within x's own rounding of 1 - x (shapes of 1e9 put every
// variate within about 1e-8 of 1, where 1 - x keeps only its last digits;
// the F draws' test holds those to the exact law).
TEST(Beta, RestIsTheComplementOfTheSameDraw) {
  struct Case {
    double a, b;
    bool nearOne;  // every x lies within 2^-20 of 1
  } cases[] = {
      {0.5, 0.25, false}, {0.3, 0.7, false}, {2.0, 3.0, false}, {3.0, 2.0, false}, {0.5, 3.0, false},
      {3.0, 0.5, false},  {1.0, 1.0, false}, {2.0, 1.0, false}, {1.0, 2.0, false}, {1e9, 0.5, true},
      {1e9, 2.5, true},   {1e9, 1.0, true},  {1e9, 500.0, true},
  };
  for (const Case& c : cases) {
    SeededStream plain(7), withRest(7);
    for (int i = 0; i < 200; ++i) {
      const double x = rv_beta(c.a, c.b, plain.get());
      double rest = NaN;
      ASSERT_EQ(bits(rv_beta_rest(c.a, c.b, withRest.get(), &rest)), bits(x)) << c.a << " " << c.b;
      const double gap = 1.0 - x;  // exact; x carries up to 2^-54 of rounding
      if (c.nearOne) {
        EXPECT_LT(gap, 0x1p-20) << c.a << " " << c.b;
      }
      EXPECT_NEAR(rest, gap, 0x1p-53 + 1e-14 * gap) << c.a << " " << c.b << " draw " << i;
      EXPECT_GT(rest, 0.0);
    }
    // both took the same number of uniforms
    EXPECT_EQ(plain->drawUniform(plain->engineState), withRest->drawUniform(withRest->engineState));
  }
}

TEST(Binomial, CacheKeysTheWholeTrialCount) {
  // With a 32-bit key, 2^32 + 5 trials would reuse the set-up made for 5.
  const uint64_t big = (uint64_t{1} << 32) + 5;
  ScriptedStream fresh({0.9});
  const double expected = rv_binomial(big, 1e-10, fresh.get());
  ScriptedStream s({0.9});
  EXPECT_EQ(rv_binomial(5, 1e-10, s.get()), 0.0);
  s.script({0.9});
  EXPECT_EQ(rv_binomial(big, 1e-10, s.get()), expected);
  EXPECT_GE(expected, 1.0);  // P(0) = e^-0.43 < 0.9
  EXPECT_EQ(s->binomialCache.trials, big);
}

TEST(Binomial, NanProbabilityWithHugeCountEnds) {
  ScriptedStream s({0.5});
  const double v = rv_binomial(uint64_t{1} << 63, NaN, s.get());
  EXPECT_EQ(s.draws(), 1u);
  EXPECT_FALSE(v < 0);
}

TEST(Poisson, NanAndNegativeMeansEnd) {
  for (double mu : {NaN, -5.0, -0.5, -INF}) {
    ScriptedStream s({0.0, 0.5, 1.0});
    rv_poisson(mu, s.get());
    EXPECT_LE(s.draws(), 2u) << mu;
  }
}

struct StuckCase {
  const char* name;
  double (*call)(RngStream*);
  double rejected;  // a uniform that every attempt of this loop rejects
  size_t drawsPerAttempt;
};

double normal_call(RngStream* s) { return rv_normal(s); }
double cauchy_call(RngStream* s) { return rv_cauchy(s); }
double gamma_gb(RngStream* s) { return rv_gamma(2.5, s); }
double gamma_envelope(RngStream* s) { return rv_gamma(0.3, s); }
double beta_a(RngStream* s) { return rv_beta(0.5, 0.25, s); }
double beta_b(RngStream* s) { return rv_beta(2.0, 3.0, s); }
double beta_c(RngStream* s) { return rv_beta(0.5, 3.0, s); }
double binomial_normal(RngStream* s) { return rv_binomial(2000, 0.99, s); }

// An engine stuck on one output that every attempt rejects: the loop gives up
// after its attempt limit with the missing value instead of hanging.
TEST(RejectionLoops, AStuckEngineEndsWithMissingAfterTheAttemptLimit) {
  const StuckCase cases[] = {
      {"normal, both uniforms 1/2", normal_call, 0.5, 2},
      {"normal, s > 1", normal_call, 0.99, 2},
      {"cauchy, y = 0", cauchy_call, 0.5, 2},
      {"cauchy, corner", cauchy_call, 0.99, 2},
      {"gamma GB", gamma_gb, 0.99, 2},
      {"gamma envelope", gamma_envelope, 0.99, 3},
      {"beta switching", beta_a, 0.99, 2},
      {"beta BB", beta_b, 0.99, 2},
      {"beta BC", beta_c, 0.99, 2},
      {"binomial normal path", binomial_normal, 1e-300, 2},
  };
  for (const StuckCase& c : cases) {
    ScriptedStream s({c.rejected});
    EXPECT_EQ(bits(c.call(s.get())), bits(MISSING_VALUE)) << c.name;
    EXPECT_EQ(s.draws(), c.drawsPerAttempt * VARIATE_ATTEMPT_LIMIT) << c.name;
    EXPECT_EQ(s->normalSpareValid, 0) << c.name;
  }
}

// Whatever constant an engine returns, 0 and 1 included, every generator ends.
TEST(RejectionLoops, EveryGeneratorEndsOnEveryConstantEngine) {
  const double table[] = {0.2, 0.3, 0.4};
  for (double u : {0.0, 1.0, 0.5, 1e-300, 0.99, 0.9999999999999999}) {
    ScriptedStream s({u});
    rv_normal(s.get());
    rv_normal(s.get());
    rv_cauchy(s.get());
    for (double shape : {0.3, 1.0, 2.5, 1000.5, 1e300}) rv_gamma(shape, s.get());
    for (auto [a, b] : {std::pair{0.5, 0.25}, {2.0, 3.0}, {0.5, 3.0}, {3.0, 0.5}, {1.0, 2.0}, {2.0, 1.0}})
      rv_beta(a, b, s.get());
    for (auto [n, p] : {std::pair<uint64_t, double>{2000, 0.5}, {300, 0.5}, {1000, 0.9999}, {10, 0.3}})
      rv_binomial(n, p, s.get());
    for (double mu : {0.0, 1e-6, 3.5, 4.0, 20.5, 84.9, 85.0}) rv_poisson(mu, s.get());
    rv_igauss(2.0, 3.0, s.get());
    int status = -1;
    rv_tweedie_cpg(1.5, 2.0, 1.0, s.get(), &status);
    rv_table(3, table, s.get());
    SUCCEED() << u;
  }
}

TEST(Tweedie, ZeroCountDrawsNoGammaPart) {
  ScriptedStream s({0.01, 0.7, 0.7});
  int status = -1;
  EXPECT_EQ(rv_tweedie_cpg(1.5, 2.0, 1.0, s.get(), &status), 0.0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.draws(), 1u);
}

// A dispersion so small that the count's mean mu^(2-p) / ((2 - p) phi)
// overflows fails before any draw, rather than counting inf - inf as 0.
TEST(Tweedie, OverflowingCountMeanFails) {
  for (auto [p, mu, phi] : {std::tuple{1.5, 1.0, 1e-310}, {1.01, 1e300, 1e-300}, {1.99, 1e300, 1e-308}}) {
    ScriptedStream s({0.3, 0.6, 0.9});
    int status = 0;
    EXPECT_TRUE(is_missing(rv_tweedie_cpg(p, mu, phi, s.get(), &status))) << p;
    EXPECT_EQ(status, 1) << p;
    EXPECT_EQ(s.draws(), 0u) << p;
  }
}

}  // namespace
