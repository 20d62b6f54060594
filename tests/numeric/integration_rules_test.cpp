// The generic rules of numeric/ that the Tweedie integrals and searches are
// built on, on integrals, sums and roots of known value: the adaptive
// Gauss-Kronrod rule, its nested form with Patterson's extension and the
// 7-point rule for short intervals, the tanh-sinh rule, the trapezoid rule
// after the tanh substitution, the far-tail map of exponential_tail.h,
// Sidi's W-transformation, the Illinois regula falsi and the bisection of a
// log distance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include "numeric/bracketing.h"
#include "numeric/exponential_tail.h"
#include "numeric/gauss_kronrod.h"
#include "numeric/sidi_w.h"
#include "numeric/tanh_sinh.h"
#include "numeric/tanh_trapezoid.h"
#include "tools/oracles/exponential_tail_reference.inc"

namespace {

constexpr double PI = std::numbers::pi;

struct Integral {
  const char* what;
  std::function<double(double)> f;
  double a, b, exact;
  bool smooth;    // settles on the first piece
  bool analytic;  // on the whole interval (no singular end)
};

const Integral INTEGRALS[] = {
    {"e^x on [0, 1]", [](double x) { return std::exp(x); }, 0.0, 1.0, std::numbers::e - 1.0, true, true},
    {"sin on [0, pi]", [](double x) { return std::sin(x); }, 0.0, PI, 2.0, true, true},
    {"1/(1 + 100 x^2) on [-1, 1]", [](double x) { return 1.0 / (1.0 + 100.0 * x * x); }, -1.0, 1.0,
     0.2 * std::atan(10.0), false, true},
    {"x^-1/2 on [1e-6, 1]", [](double x) { return 1.0 / std::sqrt(x); }, 1e-6, 1.0, 2.0 - 2e-3, false, false},
};

TEST(GaussKronrod, AdaptiveIntegralsOfKnownValue) {
  for (const Integral& c : INTEGRALS) {
    const auto node = [&](double x, double* value, double* tolerance) {
      *value = c.f(x);
      *tolerance = 1e-13;
      return true;
    };
    int32_t splits = 0;
    double out = 0.0;
    ASSERT_TRUE(gauss_kronrod_adaptive(node, c.a, c.b, 0.0, 30, &splits, &out)) << c.what;
    EXPECT_NEAR(out, c.exact, 1e-12 * c.exact) << c.what;
    EXPECT_EQ(splits == 0, c.smooth) << c.what << ": " << splits << " halvings";
  }
}

// Both adaptive rules, plain and nested, fail alike where they cannot settle
// or a node fails.
template <typename Rule>
void expect_fails_where_it_cannot_settle(Rule rule) {
  // A jump that no depth of 2 resolves to 1e-13.
  const auto step = [](double x, double* value, double* tolerance) {
    *value = x < 0.3 ? 1.0 : 2.0;
    *tolerance = 1e-13;
    return true;
  };
  int32_t splits = 0;
  double out = 0.0;
  EXPECT_FALSE(rule(step, 2, 0.0, &splits, &out));
  // An absolute tolerance as large as the error accepts the first piece.
  splits = 0;
  EXPECT_TRUE(rule(step, 2, 1.0, &splits, &out));
  EXPECT_EQ(splits, 0);
  EXPECT_NEAR(out, 1.7, 0.05);
  const auto failing = [](double x, double* value, double* tolerance) {
    *value = 1.0;
    *tolerance = 1e-13;
    return x < 0.9;
  };
  EXPECT_FALSE(rule(failing, 30, 0.0, &splits, &out));
}

TEST(GaussKronrod, FailsWhereItCannotSettleOrANodeFails) {
  expect_fails_where_it_cannot_settle([](const auto& node, int32_t depth, double absTol, int32_t* splits, double* out) {
    return gauss_kronrod_adaptive(node, 0.0, 1.0, absTol, depth, splits, out);
  });
}

TEST(GaussKronrodPatterson, FailsWhereItCannotSettleOrANodeFails) {
  expect_fails_where_it_cannot_settle([](const auto& node, int32_t depth, double absTol, int32_t* splits, double* out) {
    return gauss_kronrod_patterson_adaptive(node, 0.0, 1.0, absTol, depth, splits, out);
  });
}

// Patterson's 31-point rule, the nodes of the Kronrod rule and the 16 it
// adds, integrates every power of x up to 46 exactly on [-1, 1].
TEST(GaussKronrodPatterson, RuleIsExactToDegree46) {
  for (int32_t k = 0; k <= 46; k += 2) {
    double sum = k == 0 ? PATTERSON_CENTRE_WEIGHT : 0.0;
    for (int32_t i = 0; i < 7; ++i) sum += 2.0 * PATTERSON_KRONROD_WEIGHTS[i] * std::pow(KRONROD_NODES[i], k);
    for (int32_t i = 0; i < 8; ++i) sum += 2.0 * PATTERSON_WEIGHTS[i] * std::pow(PATTERSON_NODES[i], k);
    EXPECT_NEAR(sum, 2.0 / (k + 1), 4e-16) << "x^" << k;
  }
}

// The nested rule on the integrals of known value: the same answers as the
// plain rule, with fewer evaluations where the plain one halves an analytic
// integrand (next to a singular end the extension only adds to each
// halving); and the same failures.
TEST(GaussKronrodPatterson, AdaptiveIntegralsOfKnownValue) {
  for (const Integral& c : INTEGRALS) {
    int32_t calls = 0;
    const auto node = [&](double x, double* value, double* tolerance) {
      ++calls;
      *value = c.f(x);
      *tolerance = 1e-13;
      return true;
    };
    int32_t splits = 0;
    double out = 0.0;
    GaussKronrodEnds ends;
    ASSERT_TRUE(gauss_kronrod_patterson_adaptive(node, c.a, c.b, 0.0, 30, &splits, &out, &ends)) << c.what;
    EXPECT_NEAR(out, c.exact, 1e-12 * c.exact) << c.what;
    const int32_t nested = calls;
    calls = 0;
    int32_t plainSplits = 0;
    ASSERT_TRUE(gauss_kronrod_adaptive(node, c.a, c.b, 0.0, 30, &plainSplits, &out));
    if (c.smooth) {
      EXPECT_EQ(nested, 15) << c.what;
      EXPECT_EQ(ends.left, c.b - c.a) << c.what;
    } else {
      if (c.analytic) {
        EXPECT_LT(nested, calls) << c.what;
      }
      EXPECT_GT(ends.left, 0.0) << c.what;
      EXPECT_LT(ends.left, c.b - c.a) << c.what;
    }
  }
  // x^-1/2 is hardest at its left end: the piece that settles there is the narrowest.
  const auto root = [](double x, double* value, double* tolerance) {
    *value = 1.0 / std::sqrt(x);
    *tolerance = 1e-13;
    return true;
  };
  int32_t splits = 0;
  double out = 0.0;
  GaussKronrodEnds ends;
  ASSERT_TRUE(gauss_kronrod_patterson_adaptive(root, 1e-6, 1.0, 0.0, 30, &splits, &out, &ends));
  EXPECT_LT(ends.left, ends.right);
}

// A piece whose Kronrod sum is far from settling is halved without the 16
// points of the extension; one nearer is extended first (and here settles).
// Halved down, both have their value. e^(-x/w) on [0, 1]: its Kronrod
// estimate passes the tolerance by 5e12 at w = 0.01, beyond PATTERSON_FUTILE,
// and by 3e5 at w = 0.1.
TEST(GaussKronrodPatterson, HalvesAtOnceWhereTheExtensionIsFutile) {
  struct Case {
    double w;
    bool settlesAtDepthZero;
    int32_t callsAtDepthZero;
  };
  for (const Case c : {Case{0.01, false, 15}, Case{0.1, true, 31}}) {
    int32_t calls = 0;
    const auto node = [&](double x, double* value, double* tolerance) {
      ++calls;
      *value = std::exp(-x / c.w);
      *tolerance = 1e-13;
      return true;
    };
    int32_t splits = 0;
    double out = 0.0;
    EXPECT_EQ(gauss_kronrod_patterson_adaptive(node, 0.0, 1.0, 0.0, 0, &splits, &out), c.settlesAtDepthZero) << c.w;
    EXPECT_EQ(calls, c.callsAtDepthZero) << c.w;
    ASSERT_TRUE(gauss_kronrod_patterson_adaptive(node, 0.0, 1.0, 0.0, 30, &splits, &out)) << c.w;
    const double exact = -c.w * std::expm1(-1.0 / c.w);
    EXPECT_NEAR(out, exact, 1e-12 * exact) << c.w;
  }
}

// The 7-point Kronrod rule integrates every power of x up to 11 exactly, its
// embedded Gauss rule up to 5; alone it settles short intervals of smooth
// integrands, and reports a wide one, or a failing node, as unsettled.
TEST(GaussKronrod7, ShortIntervalsAndItsExactness) {
  for (int32_t k = 0; k <= 10; k += 2) {
    double sum = k == 0 ? KRONROD7_CENTRE_WEIGHT : 0.0;
    for (int32_t i = 0; i < 3; ++i) sum += 2.0 * KRONROD7_WEIGHTS[i] * std::pow(KRONROD7_NODES[i], k);
    EXPECT_NEAR(sum, 2.0 / (k + 1), 4e-16) << "x^" << k;
    if (k <= 4) {
      const double gauss = (k == 0 ? GAUSS3_CENTRE_WEIGHT : 0.0) + 2.0 * GAUSS3_WEIGHT * std::pow(KRONROD7_NODES[1], k);
      EXPECT_NEAR(gauss, 2.0 / (k + 1), 4e-16) << "x^" << k;
    }
  }
  const auto exp_node = [](double x, double* value, double* tolerance) {
    *value = std::exp(x);
    *tolerance = 1e-13;
    return true;
  };
  double out = 0.0;
  bool failed = true;
  ASSERT_TRUE(gauss_kronrod7(exp_node, 0.0, 0.05, 0.0, &out, &failed));
  EXPECT_FALSE(failed);
  EXPECT_NEAR(out, std::expm1(0.05), 1e-15);
  // Over [0, 3] the Gauss sum is off by far more than the tolerance.
  EXPECT_FALSE(gauss_kronrod7(exp_node, 0.0, 3.0, 0.0, &out, &failed));
  EXPECT_FALSE(failed);
  const auto failing = [](double x, double* value, double* tolerance) {
    *value = 1.0;
    *tolerance = 1e-13;
    return x < 0.04;
  };
  EXPECT_FALSE(gauss_kronrod7(failing, 0.0, 0.05, 0.0, &out, &failed));
  EXPECT_TRUE(failed);
}

// The tabulated nodes reach within about 2e-17 of the interval's width of
// its ends: integrable singularities are resolved up to the mass there.
TEST(TanhSinh, LogIntegrandsWithEndpointSingularities) {
  struct Case {
    const char* what;
    std::function<double(double)> logF;
    double a, b, exact;
  };
  const Case cases[] = {
      {"-ln x on [0, 1]", [](double x) { return std::log(-std::log(x)); }, 0.0, 1.0, 1.0},
      {"sqrt(1 - x^2) on [0, 1]", [](double x) { return 0.5 * std::log1p(-x * x); }, 0.0, 1.0, PI / 4.0},
      {"sin on [0, pi]", [](double x) { return std::log(std::sin(x)); }, 0.0, PI, 2.0},
      {"e^-x on [0, 40]", [](double x) { return -x; }, 0.0, 40.0, -std::expm1(-40.0)},
  };
  for (const Case& c : cases) {
    const double width = c.b - c.a;
    const auto point = [&](double fromLo, double fromHi) { return fromLo <= fromHi ? c.a + fromLo : c.b - fromHi; };
    int calls = 0;
    const double out = tanh_sinh_exp_integral(width, point, c.logF, 5e-8, 1e-2, &calls);
    EXPECT_NEAR(out, c.exact, 1e-12 * c.exact) << c.what;
    EXPECT_GT(calls, 0) << c.what;
  }
  int calls = 0;
  const auto one = [](double) { return 0.0; };
  EXPECT_EQ(tanh_sinh_exp_integral(0.0, [](double a, double) { return a; }, one, 5e-8, 1e-2, &calls), 0.0);
  EXPECT_EQ(calls, 0);
}

TEST(TanhTrapezoid, EvenPeakedIntegrandsOverAnInterval) {
  struct Case {
    const char* what;
    std::function<double(double, double)> logF;  // of u and c = L - u
    double length, first, exact;
  };
  const double s = 0.05;
  const Case cases[] = {
      {"e^(-u^2/2) on [0, pi]", [](double u, double) { return -0.5 * u * u; }, PI, 1.0,
       std::sqrt(PI / 2.0) * std::erf(PI / std::sqrt(2.0))},
      {"cos(u/2) on [0, pi]", [](double, double c) { return std::log(std::sin(0.5 * c)); }, PI, 1.0, 2.0},
      {"a narrow Gaussian on [0, 1]", [&](double u, double) { return -0.5 * (u / s) * (u / s); }, 1.0, s,
       s * std::sqrt(PI / 2.0) * std::erf(1.0 / (s * std::sqrt(2.0)))},
  };
  for (const Case& c : cases) {
    int calls = 0;
    bool settled = false;
    const double out =
        tanh_trapezoid_exp_integral(c.length, c.first, c.logF, 1e-10, 12, 1 << 14, 0.5, &calls, &settled);
    EXPECT_NEAR(out, c.exact, 1e-12 * c.exact) << c.what;
    EXPECT_TRUE(settled) << c.what;
  }
}

// The peak inside the interval (an even pair of Gaussians at +-m, f(0) = 0),
// the first step its width in tau there; and a rule given too few levels
// says that it has not settled.
TEST(TanhTrapezoid, PeakInsideTheInterval) {
  const double m = 0.5, s = 0.2;
  const auto g = [&](double x) { return std::exp(-0.5 * (x / s) * (x / s)); };
  const auto logF = [&](double u, double) { return std::log((g(u - m) + g(u + m)) / (2.0 * g(m))); };
  const double exact = s * std::sqrt(PI / 2.0) *
                       (std::erf((PI - m) / (s * std::sqrt(2.0))) + std::erf((PI + m) / (s * std::sqrt(2.0)))) /
                       (2.0 * g(m));
  // du / dtau = pi (1 - tanh(tau)^2) at u = m.
  const double width = s / (PI * (1.0 - (m / PI) * (m / PI)));
  int calls = 0;
  bool settled = false;
  const double out = tanh_trapezoid_exp_integral(PI, width, logF, 1e-10, 12, 1 << 14, 0.5, &calls, &settled);
  EXPECT_TRUE(settled);
  EXPECT_NEAR(out, exact, 1e-12 * exact);
  calls = 0;
  tanh_trapezoid_exp_integral(PI, 8.0 * width, logF, 1e-10, 1, 1 << 14, 0.5, &calls, &settled);
  EXPECT_FALSE(settled);
}

TEST(SidiW, AcceleratesAlternatingSums) {
  struct Case {
    const char* what;
    std::function<double(int)> term;
    double exact;
  };
  const Case cases[] = {
      {"1 - 1/2 + 1/3 - ...", [](int i) { return (i % 2 == 0 ? 1.0 : -1.0) / (i + 1); }, std::numbers::ln2},
      {"1 - 1/3 + 1/5 - ...", [](int i) { return (i % 2 == 0 ? 1.0 : -1.0) / (2 * i + 1); }, PI / 4.0},
  };
  for (const Case& c : cases) {
    SidiW w = sidi_w_start(0.0);
    double estimate = 0.0;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(sidi_w_add(&w, i + 1.0, c.term(i), &estimate)) << c.what;
    // Twenty plain terms are 2e-2 off; the transformation is within rounding.
    EXPECT_NEAR(estimate, c.exact, 1e-13) << c.what;
  }
  // Full tables take no more.
  SidiW w = sidi_w_start(0.0);
  double estimate = 0.0;
  int added = 0;
  while (added < 200 && sidi_w_add(&w, added + 1.0, 1e-3, &estimate)) ++added;
  EXPECT_LE(added, SidiW::CAPACITY);
}

TEST(RegulaFalsi, RootsOfKnownValue) {
  struct Case {
    const char* what;
    std::function<double(double)> f;
    double xNeg, xPos, root;
  };
  const Case cases[] = {
      {"x^3 - 2", [](double x) { return x * x * x - 2.0; }, 1.0, 2.0, 1.2599210498948732},
      {"cos x - x", [](double x) { return std::cos(x) - x; }, 1.0, 0.0, 0.7390851332151607},
      {"ln x - 1", [](double x) { return std::log(x) - 1.0; }, 1.0, 10.0, std::numbers::e},
      // Steep at one end: plain false position would crawl from the other.
      {"x^10 - 0.5", [](double x) { return std::pow(x, 10) - 0.5; }, 0.0, 1.0, 0.9330329915368074},
  };
  for (const Case& c : cases) {
    int evaluations = 0;
    const auto f = [&](double x) {
      ++evaluations;
      return c.f(x);
    };
    const double x = regula_falsi_illinois(c.xNeg, c.f(c.xNeg), c.xPos, c.f(c.xPos), 100, 1e-15, f);
    EXPECT_NEAR(x, c.root, 4e-16 * c.root) << c.what;
    EXPECT_LT(evaluations, 40) << c.what;
  }
  // A root at the bracket's end is returned as it stands.
  EXPECT_EQ(regula_falsi_illinois(2.0, 0.0, 3.0, 1.0, 100, 1e-15, [](double) { return 1.0; }), 2.0);
}

TEST(LogDistanceBisection, FindsWhereAPropertyEnds) {
  // The property holds up to the distance 1e-3 (or 0.25 of the limit 0.5).
  for (const double edge : {1e-3, 1e-12, 0.25}) {
    const double far = log_distance_bisection(0.5, 40.0, 50, [&](double d) { return d < edge; });
    EXPECT_NEAR(std::exp(far), edge, 1e-12 * edge) << edge;
    EXPECT_GE(std::exp(far), edge * (1.0 - 1e-15)) << edge;
  }
  // Holding all the way gives the limit itself.
  EXPECT_EQ(log_distance_bisection(0.5, 40.0, 16, [](double) { return true; }), std::log(0.5));
}

}  // namespace

// Far ends of tails whose log falls like -C (e^(r s) - 1), with a power
// factor e^(-alpha s) (rising, flat or falling slower than the exponential
// term, alpha <= C / 2), each over the range where
// the first term falls by 36: in the map's variable, its rate in v an eighth
// of C, the 15-point rule or its extension settles each to 1e-13 of its value
// without halving (where in s the steep fall needs pieces of its own).
TEST(ExponentialTailMap, FarTailsSettleInOnePiece) {
  for (const auto& row : kExponentialTailRef) {
    const double r = row[0], c = row[1], alpha = row[2], length = row[3], expected = row[4];
    SCOPED_TRACE(testing::Message() << "r=" << r << " C=" << c << " alpha=" << alpha);
    int32_t calls = 0;
    const auto node = [&](double s, double* value, double* tolerance) {
      ++calls;
      *value = std::exp(-c * std::expm1(r * s) - alpha * s);
      *tolerance = 1e-13;
      return true;
    };
    const ExponentialTailMap map{r, 0.125 * c};
    EXPECT_EQ(exponential_tail_w(map, 0.0), 0.0);
    const double end = exponential_tail_w(map, length);
    ASSERT_LT(end, 1.0);
    int32_t splits = 0;
    double out = 0.0;
    ASSERT_TRUE(gauss_kronrod_patterson_adaptive(exponential_tail_node(map, node), 0.0, end, 0.0, 0, &splits, &out));
    EXPECT_NEAR(out, expected, 1e-13 * expected);
    EXPECT_LE(calls, 31);
  }
}
