/*
 * Checks the Gauss rule tables and the gauss_quadrature driver built on them. The tables are
 * compared with reference rows and fixed doubles, and their layout is checked: Legendre and
 * Hermite store only the nonnegative half of each rule, while Laguerre stores every node. The
 * driver reads a GaussQuadrature record and calls the integrand once per node with q->x set. The
 * integrand writes outputCount values, which the driver sums with the weights into outputs. The
 * tests also cover the rule selectors, the order of argument validation and status codes, and
 * bitwise agreement between the builds of vector_scale.
 */
#include "numeric/quadrature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numeric/power.h"
#include "numeric/quadrature_tables.h"
#include "platform/cpu_features.h"
#include "tests/numeric/ulp.h"
#include "tools/oracles/special_reference.inc"

namespace {

// Tables against the independent mpmath computation: both are the exact values
// rounded to doubles, so they agree to within one rounding.
TEST(GaussTables, AgainstMpmath) {
  // Each reference row is n, index, node, weight, stored as doubles. Hermite and Laguerre weights
  // are compared as logs, because the tables hold log weights.
  for (const auto& r : kGaussLegendreRef) {
    const int n = static_cast<int>(r[0]), i = static_cast<int>(r[1]);
    EXPECT_LE(ulp_distance(GAUSS_RULE_TABLES.legendreNodes[n][i], r[2]), 1) << "Legendre " << n << " " << i;
    EXPECT_LE(ulp_distance(GAUSS_RULE_TABLES.legendreWeights[n][i], r[3]), 1) << "Legendre " << n << " " << i;
  }
  for (const auto& r : kGaussHermiteRef) {
    const int n = static_cast<int>(r[0]), i = static_cast<int>(r[1]);
    EXPECT_LE(ulp_distance(GAUSS_RULE_TABLES.hermiteNodes[n][i], r[2]), 1) << "Hermite " << n << " " << i;
    EXPECT_LE(ulp_distance(GAUSS_RULE_TABLES.hermiteLogWeights[n][i], r[3]), 1) << "Hermite " << n << " " << i;
  }
  for (const auto& r : kGaussLaguerreRef) {
    const int n = static_cast<int>(r[0]), i = static_cast<int>(r[1]);
    EXPECT_LE(ulp_distance(GAUSS_RULE_TABLES.laguerreNodes[n][i], r[2]), 1) << "Laguerre " << n << " " << i;
    EXPECT_LE(ulp_distance(GAUSS_RULE_TABLES.laguerreLogWeights[n][i], r[3]), 1) << "Laguerre " << n << " " << i;
  }
}

// Exact equality here: these entries must be these particular doubles, not merely within one ulp.
TEST(GaussTables, PublishedValues) {
  const auto& t = GAUSS_RULE_TABLES;
  EXPECT_EQ(t.hermiteNodes[2][0], 0.7071067811865476);
  EXPECT_EQ(t.hermiteLogWeights[2][0], -0.12078223763524522);
  EXPECT_EQ(t.hermiteNodes[100][0], 13.40648733814491);
  EXPECT_EQ(t.hermiteLogWeights[100][0], -180.12790349495435);
  EXPECT_EQ(t.hermiteNodes[100][49], 0.11079587242243949);
  EXPECT_EQ(t.hermiteLogWeights[100][49], -1.5191739452465833);
  EXPECT_EQ(t.legendreNodes[100][0], 0.9997137267734413);
  EXPECT_EQ(t.legendreWeights[100][0], 0.0007346344905056717);
  EXPECT_EQ(t.legendreNodes[100][49], 0.015628984421543084);
  EXPECT_EQ(t.legendreWeights[100][49], 0.031255423453863354);
  EXPECT_EQ(t.legendreNodes[2][0], 0.5773502691896257);
  EXPECT_EQ(t.legendreWeights[2][0], 1.0);
  EXPECT_EQ(t.laguerreNodes[2][0], 3.414213562373095);
  EXPECT_EQ(t.laguerreNodes[2][1], 0.585786437626905);
  EXPECT_EQ(t.laguerreLogWeights[2][0], -1.921094357859461);
  EXPECT_EQ(t.laguerreLogWeights[2][1], -0.15834718382037494);
  EXPECT_EQ(t.laguerreNodes[100][0], 374.9841128343427);
  EXPECT_EQ(t.laguerreLogWeights[100][0], -371.8411875003666);
  EXPECT_EQ(t.laguerreNodes[100][99], 0.01438614699541967);
  EXPECT_EQ(t.laguerreLogWeights[100][99], -3.3133896600455564);
}

TEST(GaussTables, LayoutOfEveryRule) {
  const auto& t = GAUSS_RULE_TABLES;
  // Rows 0 and 1 have no Hermite rule, so their pointers must be null.
  for (int n = 0; n < 2; ++n) EXPECT_EQ(t.hermiteNodes[n], nullptr);
  for (int n = 2; n <= 100; ++n) {
    // Only the nonnegative half is stored, so half = ceil(n/2). For n = 5 that is 3 nodes, the
    // last being the centre 0.
    const int half = (n + 1) / 2;
    double legendre = 0, hermite = 0, laguerre = 0;
    for (int i = 0; i < half; ++i) {
      if (i > 0) {
        EXPECT_LT(t.hermiteNodes[n][i], t.hermiteNodes[n][i - 1]) << n;
        EXPECT_LT(t.legendreNodes[n][i], t.legendreNodes[n][i - 1]) << n;
      }
      // Each stored nonzero node stands for the pair ±x, so its weight counts twice. For n = 3,
      // half = 2 and i = 1 is the middle node.
      const double twice = (n % 2 == 1 && i == half - 1) ? 1.0 : 2.0;  // the node 0 counts once
      legendre += twice * t.legendreWeights[n][i];
      hermite += twice * std::exp(t.hermiteLogWeights[n][i]);
    }
    // The last stored node is exactly zero if and only if n is odd.
    EXPECT_EQ(t.hermiteNodes[n][half - 1] == 0.0, n % 2 == 1) << n;
    EXPECT_EQ(t.legendreNodes[n][half - 1] == 0.0, n % 2 == 1) << n;
    // Legendre rows are n entries wide; the entries past the stored half must be zero padding.
    for (int i = half; i < n; ++i) {
      EXPECT_EQ(t.legendreNodes[n][i], 0.0) << n;
      EXPECT_EQ(t.legendreWeights[n][i], 0.0) << n;
    }
    // Laguerre is not symmetric: all n nodes are stored, strictly decreasing and positive.
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        EXPECT_LT(t.laguerreNodes[n][i], t.laguerreNodes[n][i - 1]) << n;
      }
      EXPECT_GT(t.laguerreNodes[n][i], 0.0);
      laguerre += std::exp(t.laguerreLogWeights[n][i]);
    }
    // The weights must sum to the integral of each family's weight function: 2 for Legendre, 1 for
    // Laguerre, and the fixed Hermite constant, to within 1e-14.
    EXPECT_NEAR(legendre, 2.0, 1e-14) << n;
    EXPECT_NEAR(hermite, 1.7724538509055159, 1e-14) << n;
    EXPECT_NEAR(laguerre, 1.0, 1e-14) << n;
  }
}

// Monomials: values[j] = (x - origin)^j, one output per power.
struct Powers {
  double origin;
  std::vector<double> xs;
};

// Runs once per node. It builds (x - origin)^j by repeated multiplication, so values[0] is always
// 1. It records x so the tests can count calls and check placement, and returns 0 for success.
int powers_cb(GaussQuadrature* q) {
  auto* p = static_cast<Powers*>(q->user);
  p->xs.push_back(q->x);
  double v = 1;
  for (int j = 0; j < q->outputCount; ++j) {
    q->values[j] = v;
    v *= q->x - p->origin;
  }
  return 0;
}

// An n-point rule integrates every polynomial of degree 2n - 1 exactly. Moments
// up to degree 29 are checked for each rule and n, all at once through outputCount.
TEST(GaussQuadrature, IntegratesPolynomialsExactly) {
  for (uint32_t rule : {QUAD_LEGENDRE, QUAD_HERMITE, QUAD_LAGUERRE}) {
    for (int n = 2; n <= 100; ++n) {
      // An n-point rule is exact up to degree 2n - 1, so 2n outputs. The count is capped at 30, so
      // j runs at most to 29.
      const int degrees = std::min(2 * n, 30);
      // Outputs start at -1, so a driver that added to them without first zeroing them would fail
      // every check.
      std::vector<double> outputs(degrees, -1.0), values(degrees);
      Powers p{0.0, {}};
      GaussQuadrature q{};
      q.rule = rule;
      q.points = n;
      q.integrand = powers_cb;
      q.outputCount = degrees;
      q.outputs = outputs.data();
      q.values = values.data();
      q.user = &p;
      // Every placement field is set for every rule. Legendre maps onto [1, 3], whose half-width
      // of 1 keeps the moments unscaled. Hermite is centred at -0.75, and Laguerre nodes are moved
      // by the shift.
      q.lower = 1.0;
      q.upper = 3.0;
      q.centre = -0.75;
      q.shift = 2.5;
      if (rule == QUAD_LEGENDRE) p.origin = 2.0;   // x - 2 on [1, 3]
      if (rule == QUAD_HERMITE) p.origin = -0.75;  // about the centre
      if (rule == QUAD_LAGUERRE) p.origin = -2.5;  // node - shift - (-shift) = node
      ASSERT_EQ(gauss_quadrature(&q), 0) << rule << " " << n;
      EXPECT_EQ(static_cast<int>(p.xs.size()), n) << rule << " " << n;
      // factorial holds j! at step j, which is the Laguerre moment. Legendre and Hermite overwrite
      // exact and scale. For example, Legendre at j = 2 gives 2/3 and at j = 3 gives 0.
      double factorial = 1;
      for (int j = 0; j < degrees; ++j) {
        // exact: the moment; scale: the moment of |x - origin|^j, which bounds the rounding.
        double exact = factorial, scale = factorial;
        if (rule == QUAD_LEGENDRE) {
          scale = 2.0 / (j + 1);
          exact = j % 2 ? 0.0 : scale;
        }
        if (rule == QUAD_HERMITE) {
          scale = std::tgamma((j + 1) / 2.0);
          exact = j % 2 ? 0.0 : scale;
        }
        factorial *= j + 1;
        // The tolerance grows with the moment's size and with j. For Laguerre at j = 29 the scale
        // is 29!, so the absolute tolerance is huge but still relative to the moment.
        EXPECT_NEAR(outputs[j], exact, 2e-14 * std::max(1.0, scale) * (j + 1)) << rule << " " << n << " " << j;
      }
    }
  }
}

// [2, 6] has midpoint 4 and half-width 2. The nodes are 4 ± 2·node, positive first, and the
// integral of 1 is the weight sum 2 times 2.
TEST(GaussQuadrature, LegendreTwoPointsAndOddMiddle) {
  Powers p{0.0, {}};
  double out = 0, value = 0;
  GaussQuadrature q{};
  q.rule = QUAD_LEGENDRE;
  q.points = 2;
  q.lower = 2.0;
  q.upper = 6.0;
  q.integrand = [](GaussQuadrature* g) {
    static_cast<Powers*>(g->user)->xs.push_back(g->x);
    *g->values = 1.0;
    return 0;
  };
  q.outputCount = 1;
  q.outputs = &out;
  q.values = &value;
  q.user = &p;
  ASSERT_EQ(gauss_quadrature(&q), 0);
  ASSERT_EQ(p.xs.size(), 2u);
  EXPECT_EQ(p.xs[0], 4.0 + 2.0 * 0.5773502691896257);
  EXPECT_EQ(p.xs[1], 4.0 - 2.0 * 0.5773502691896257);
  EXPECT_EQ(out, 2.0 * (1.0 + 1.0));  // weight 1 twice, scaled by f = 2
  EXPECT_EQ(q.symmetric, 1u);
  // For odd n the zero node maps exactly to the midpoint 4, and it must be evaluated once, not as
  // a pair.
  for (int n : {3, 5, 99}) {
    p.xs.clear();
    q.points = n;
    ASSERT_EQ(gauss_quadrature(&q), 0);
    EXPECT_EQ(static_cast<int>(p.xs.size()), n);
    EXPECT_EQ(std::count(p.xs.begin(), p.xs.end(), 4.0), 1) << n;
  }
}

// Any count outside 2..100 must make each selector return QUAD_BAD_POINTS and null all three
// pointers.
TEST(GaussQuadrature, RuleSelectors) {
  GaussQuadrature q{};
  for (int n : {-5, 0, 1, 101, 1000}) {
    for (auto selector : {gauss_laguerre_rule, gauss_legendre_rule, gauss_hermite_rule}) {
      q.points = n;
      // The pointers are preset to a non-null address so that clearing them is observable.
      q.nodes = q.weights = q.logWeights = q.weightBuffer;
      EXPECT_EQ(selector(&q), QUAD_BAD_POINTS) << n;
      EXPECT_EQ(q.nodes, nullptr);
      EXPECT_EQ(q.weights, nullptr);
      EXPECT_EQ(q.logWeights, nullptr);
    }
  }
  q.points = 7;
  // Seven Hermite points store 4 weights. They are turned from logs by exp_trap into weightBuffer.
  ASSERT_EQ(gauss_hermite_rule(&q), 0);
  EXPECT_EQ(q.weightCount, 4);
  EXPECT_EQ(q.weights, q.weightBuffer);
  EXPECT_EQ(q.weightBuffer[0], exp_trap(GAUSS_RULE_TABLES.hermiteLogWeights[7][0]));
  // Laguerre fills all 7 weights into weightBuffer and clears the symmetric flag.
  ASSERT_EQ(gauss_laguerre_rule(&q), 0);
  EXPECT_EQ(q.weightCount, 7);
  EXPECT_EQ(q.symmetric, 0u);
  EXPECT_EQ(q.weights, q.weightBuffer);
  // Legendre points straight at the table row instead of the buffer.
  ASSERT_EQ(gauss_legendre_rule(&q), 0);
  EXPECT_EQ(q.weights, GAUSS_RULE_TABLES.legendreWeights[7]);
}

// Counts calls through the int behind user.
int count_cb(GaussQuadrature* q) {
  ++*static_cast<int*>(q->user);
  q->values[0] = 1.0;
  return 0;
}
// Fails with code 7 on its first call, so exactly one call is expected.
int seven_cb(GaussQuadrature* q) {
  ++*static_cast<int*>(q->user);
  q->values[0] = 1.0;
  return 7;
}

// Each case gives the expected status and number of integrand calls. Rule, point and callback
// errors are reported before any call. A run with no integrand, no values or no outputs succeeds
// with no calls.
TEST(GaussQuadrature, StatusesAndValidation) {
  double out[2] = {5, 5}, values[2] = {0, 0}, params[1] = {0};
  struct Case {
    const char* name;
    uint32_t rule;
    int points;
    QuadIntegrandFn integrand, integrandExp;
    bool withValues, withParams;
    int outputCount;
    int status, calls;
  } cases[] = {
      {"ok", QUAD_HERMITE, 4, count_cb, nullptr, true, false, 1, 0, 4},
      {"points 1", QUAD_LEGENDRE, 1, count_cb, nullptr, true, false, 1, QUAD_BAD_POINTS, 0},
      {"points 101", QUAD_LAGUERRE, 101, count_cb, nullptr, true, false, 1, QUAD_BAD_POINTS, 0},
      {"rule 0", 0, 10, count_cb, nullptr, true, false, 1, QUAD_UNKNOWN_RULE, 0},
      {"rule 4", 4, 10, count_cb, nullptr, true, false, 1, QUAD_UNKNOWN_RULE, 0},
      {"second callback", QUAD_LEGENDRE, 10, count_cb, count_cb, true, false, 1, QUAD_BAD_CALLBACKS, 0},
      {"values and params", QUAD_LEGENDRE, 10, count_cb, nullptr, true, true, 1, QUAD_BAD_CALLBACKS, 0},
      {"params alone", QUAD_LEGENDRE, 10, count_cb, nullptr, false, true, 1, QUAD_PARAMS_WITHOUT_VALUES, 0},
      {"no integrand, values and params", QUAD_LEGENDRE, 10, nullptr, nullptr, true, true, 1, QUAD_BAD_CALLBACKS, 0},
      {"no integrand, second callback", QUAD_LEGENDRE, 10, nullptr, count_cb, true, false, 1,
       QUAD_PARAMS_WITHOUT_VALUES, 0},
      {"no integrand", QUAD_LEGENDRE, 10, nullptr, nullptr, true, false, 1, 0, 0},
      {"no values", QUAD_LEGENDRE, 10, count_cb, nullptr, false, false, 1, 0, 0},
      {"output count 0", QUAD_LEGENDRE, 10, count_cb, nullptr, true, false, 0, 0, 0},
      {"integrand code 7", QUAD_LAGUERRE, 10, seven_cb, nullptr, true, false, 1, 7, 1},
  };
  for (const auto& c : cases) {
    int calls = 0;
    // Reset so that an output left untouched by a case can be told apart from one that was zeroed.
    out[0] = 5;
    GaussQuadrature q{};
    q.rule = c.rule;
    q.points = c.points;
    q.integrand = c.integrand;
    q.integrandExp = c.integrandExp;
    q.values = c.withValues ? values : nullptr;
    q.params = c.withParams ? params : nullptr;
    q.outputCount = c.outputCount;
    q.outputs = out;
    q.user = &calls;
    EXPECT_EQ(gauss_quadrature(&q), c.status) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    // The outputs are zeroed before the first call, and the failing call's value is not added.
    if (c.status == 7) {
      EXPECT_EQ(out[0], 0.0) << c.name;  // zeroed; the failing node adds nothing
    }
    // A successful run with no calls must not even zero the outputs.
    if (c.calls == 0 && c.status == 0) {
      EXPECT_EQ(out[0], 5.0) << c.name;
    }
  }
}

// Generic, dispatching and AVX2 builds must all match a * x[i] bit for bit. The counts sit on
// either side of multiples of four, the number of doubles in an AVX2 register. The fixed seed
// makes the inputs repeatable.
TEST(VectorScale, BuildsAgree) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  for (int count : {-3, 0, 1, 3, 4, 5, 8, 13, 100}) {
    // At least one element, so that data() is valid when count is zero or negative.
    std::vector<double> x(std::max(count, 1));
    for (double& v : x) v = u(gen);
    const double a = u(gen);
    // The 7.0 fill shows any write past count; for counts of zero or below nothing may change.
    std::vector<double> g(x.size(), 7.0), v(x.size(), 7.0), d(x.size(), 7.0);
    vector_scale_generic(g.data(), x.data(), count, a);
    vector_scale(d.data(), x.data(), count, a);
    // The AVX2 build is called and checked only on CPUs that report the feature.
    if (cpu_has_avx2()) vector_scale_avx2(v.data(), x.data(), count, a);
    for (size_t i = 0; i < x.size(); ++i) {
      const double want = static_cast<int>(i) < count ? a * x[i] : 7.0;
      EXPECT_EQ(bits(g[i]), bits(want)) << count << " " << i;
      EXPECT_EQ(bits(d[i]), bits(want)) << count << " " << i;
      if (cpu_has_avx2()) {
        EXPECT_EQ(bits(v[i]), bits(want)) << count << " " << i;
      }
    }
    // In place.
    std::vector<double> y = x;
    // Destination and source are the same buffer here.
    vector_scale(y.data(), y.data(), count, a);
    for (int i = 0; i < count; ++i) EXPECT_EQ(bits(y[i]), bits(a * x[i]));
  }
}

}  // namespace
