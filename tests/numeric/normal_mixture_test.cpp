/*
 * Tests the normal-mixture routines through a `Mixture` record, which owns the weight, mean and sd
 * vectors and points a `NormalMixtureDist` at their storage. Each test sets either the evaluation
 * point `x` or a quantile operation with its probability, calls `normal_mixture_prepare`, and
 * reads results back from the dist fields (`logCdf`, `logSdf`, `logPdf`, `x`, `searchMode`,
 * `prepared`). It also reads the owned vectors, which the tests expect prepare to normalise and
 * reorder by mean in place. Quantile results are checked by preparing a second mixture at the
 * returned `x` and comparing its log tail with the target.
 */
#include "numeric/normal_mixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "host/missing.h"
#include "numeric/normal.h"
#include "tools/oracles/special_reference.inc"

namespace {

// A record over its own copies of a reference mixture's components.
struct Mixture {
  std::vector<double> weights, means, sds;
  NormalMixtureDist dist{};
  // `def[0]` holds the component count n, followed by n triples of weight, mean and sd, so n = 2
  // reads `def[1]` through `def[6]`.
  explicit Mixture(const double* def) {
    const int n = static_cast<int>(def[0]);
    for (int i = 0; i < n; ++i) {
      weights.push_back(def[1 + 3 * i]);
      means.push_back(def[2 + 3 * i]);
      sds.push_back(def[3 + 3 * i]);
    }
    Bind();
  }
  Mixture(std::vector<double> w, std::vector<double> m, std::vector<double> s)
      : weights(std::move(w)), means(std::move(m)), sds(std::move(s)) {
    Bind();
  }
  // Stores raw data pointers, so any later push_back that reallocates a vector would leave dist
  // pointing at old storage; a default copy of a `Mixture` would also point at the source's
  // vectors.
  void Bind() {
    dist.count = static_cast<int32_t>(weights.size());
    dist.weights = weights.data();
    dist.means = means.data();
    dist.sds = sds.data();
  }
};

TEST(NormalMixture, EvaluationAgainstMpmath) {
  for (const auto& r : kMixtureEvalRef) {
    Mixture m(kMixtureDefs[static_cast<int>(r[0])]);
    m.dist.x = r[1];
    ASSERT_EQ(normal_mixture_prepare(&m.dist), 0);
    // The three tuples compare log CDF, log survival and log density with `r[2]`, `r[3]` and
    // `r[4]`; the tolerance is absolute below magnitude 1 and relative above it.
    for (auto [got, want, what] : {std::tuple{m.dist.logCdf, r[2], "ln F"}, std::tuple{m.dist.logSdf, r[3], "ln S"},
                                   std::tuple{m.dist.logPdf, r[4], "ln f"}}) {
      EXPECT_LE(std::fabs(got - want), 2e-13 * std::max(1.0, std::fabs(want)))
          << what << " of mixture " << r[0] << " at " << r[1];
    }
  }
}

TEST(NormalMixture, QuantileAgainstMpmath) {
  for (const auto& r : kMixtureQuantileRef) {
    Mixture m(kMixtureDefs[static_cast<int>(r[0])]);
    m.dist.operation = static_cast<uint32_t>(r[1]);
    (m.dist.operation == MIX_LOWER_QUANTILE ? m.dist.p : m.dist.q) = r[2];
    ASSERT_EQ(normal_mixture_prepare(&m.dist), 0) << "mixture " << r[0] << " op " << r[1] << " prob " << r[2];
    // The search stops once ln F (or ln S) is within 1e-5 of the target.
    const double x = m.dist.x;
    Mixture check(kMixtureDefs[static_cast<int>(r[0])]);
    check.dist.x = x;
    ASSERT_EQ(normal_mixture_prepare(&check.dist), 0);
    const double logTail = m.dist.operation == MIX_LOWER_QUANTILE ? check.dist.logCdf : check.dist.logSdf;
    EXPECT_LT(std::fabs(logTail - std::log(r[2])), 2e-5) << "mixture " << r[0] << " op " << r[1] << " prob " << r[2];
    // The slope f/F (or f/S) is the derivative of the log tail in x, so a log-tail error of 2e-5
    // moves x by about 2e-5 / slope; the 1e-9 term keeps the bound above zero where the slope is
    // huge.
    const double slope = std::exp(check.dist.logPdf - (m.dist.operation == MIX_LOWER_QUANTILE ? check.dist.logCdf
                                                                                              : check.dist.logSdf));
    EXPECT_LT(std::fabs(x - r[3]), 2e-5 / slope + 1e-9)
        << "mixture " << r[0] << " op " << r[1] << " prob " << r[2];
  }
}

TEST(NormalMixture, SingleComponentQuantile) {
  for (double p : {1e-8, 0.01, 0.3, 0.5, 0.8, 0.999}) {
    Mixture m({3.0}, {1.5}, {2.0});
    m.dist.operation = MIX_LOWER_QUANTILE;
    m.dist.p = p;
    ASSERT_EQ(normal_mixture_prepare(&m.dist), 0) << p;
    // A single weight of 3 is expected to be normalised to 1.
    EXPECT_EQ(m.weights[0], 1.0);
    EXPECT_NEAR(m.dist.x, 1.5 + 2.0 * normal_quantile(p), 1e-5) << p;
  }
}

TEST(NormalMixture, SearchModes) {
  struct Row {
    double p;
    int32_t mode;
  } rows[] = {{1e-4, MIX_SEARCH_LOWER_TAIL}, {0.2, MIX_SEARCH_CENTRAL}, {0.5, MIX_SEARCH_CENTRAL},
              {0.9, MIX_SEARCH_UPPER_TAIL}};
  for (const auto& r : rows) {
    // Two well separated components with masses 0.3 and 0.7.
    Mixture m({0.7, 0.3}, {5.0, -5.0}, {1.0, 1.0});
    m.dist.operation = MIX_LOWER_QUANTILE;
    m.dist.p = r.p;
    ASSERT_EQ(normal_mixture_prepare(&m.dist), 0) << r.p;
    EXPECT_EQ(m.dist.searchMode, r.mode) << r.p;
    EXPECT_EQ(m.means[0], -5.0);  // sorted by mean, the arrays moved together
    EXPECT_EQ(m.weights[0], 0.3);
  }
}

TEST(NormalMixture, PreparationCodes) {
  struct Row {
    std::vector<double> w, s;
    int code;
  } rows[] = {
      {{1, -1}, {1, 1}, 3},        // count + 1
      {{-2, 1, 1}, {1, 1, 1}, 3},  // count + 0
      {{0, 0}, {1, 1}, 20},        // no positive weight: 10 count
      {{1, 2, 3}, {1, -1, 1}, 7},  // 2 count + 1
  };
  for (const auto& r : rows) {
    // All means are 0, so only the weights and sds decide the error code.
    Mixture m(r.w, std::vector<double>(r.w.size(), 0.0), r.s);
    m.dist.x = 0.25;
    EXPECT_EQ(normal_mixture_prepare(&m.dist), r.code);
    // A failed preparation leaves `prepared` at 0 and writes no log CDF.
    EXPECT_EQ(m.dist.prepared, 0u);
    EXPECT_EQ(m.dist.logCdf, 0.0);  // nothing evaluated
  }
}

TEST(NormalMixture, PreparedOnceAndDegenerateComponents) {
  // The weights sum to 8, so normalising gives 0.25, 0 and 0.75.
  Mixture m({2.0, 0.0, 6.0}, {0.0, 100.0, 1.0}, {1.0, 1.0, 0.0});
  m.dist.x = 1.0 + 1e-8;
  ASSERT_EQ(normal_mixture_prepare(&m.dist), 0);
  EXPECT_EQ(m.dist.prepared, 1u);
  EXPECT_EQ(m.weights[0], 0.25);
  EXPECT_EQ(m.weights[2], 0.75);
  // The weight-0 component is skipped; the sd of 0 counts as 1.053671212772351e-8, so
  // the point mass at 1 sits one such sd below x: 0.75 Phi(0.949...) + 0.25 Phi(1).
  const double z = ((1.0 + 1e-8) - 1.0) / 1.053671212772351e-8;
  EXPECT_NEAR(std::exp(m.dist.logCdf), 0.75 * normal_cdf(z) + 0.25 * normal_cdf(1.0 + 1e-8), 1e-14);
  // A second call does not normalise again.
  m.weights[0] = 0.5;
  m.dist.x = 0.0;
  ASSERT_EQ(normal_mixture_prepare(&m.dist), 0);
  EXPECT_EQ(m.weights[0], 0.5);
  // Huge weights are scaled by the largest before summing.
  Mixture big({1e308, 1e308}, {0.0, 2.0}, {1.0, 1.0});
  ASSERT_EQ(normal_mixture_prepare(&big.dist), 0);
  EXPECT_EQ(big.weights[0], 0.5);
}

TEST(NormalMixture, QuantileRejectsOtherOperations) {
  Mixture m({1.0}, {0.0}, {1.0});
  // Setting both quantile bits is rejected with 1, and the quantile routine with no operation set
  // also returns 1.
  m.dist.operation = MIX_LOWER_QUANTILE | MIX_UPPER_QUANTILE;
  m.dist.p = m.dist.q = 0.5;
  EXPECT_EQ(normal_mixture_prepare(&m.dist), 1);
  m.dist.operation = 0;
  EXPECT_EQ(normal_mixture_quantile(&m.dist), 1);
}

}  // namespace
