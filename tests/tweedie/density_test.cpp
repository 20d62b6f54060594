#include "distributions/tweedie/density.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "distributions/tweedie/kanter.h"
#include "distributions/tweedie/router.h"
#include "distributions/tweedie/deviance.h"
#include "distributions/tweedie/series_below_two.h"
#include "distributions/tweedie/tables.h"
#include "platform/cpu_features.h"
#include "tools/oracles/tweedie_reference.inc"
#include "tools/oracles/tweedie_table_reference.inc"
#include "tests/tweedie/records.h"

namespace {

TweedieDist make_dist(double p, double mu, double phi, double y, uint32_t flags = TWEEDIE_DENSITY) {
  return tweedie_with_method(p, mu, phi, y, flags);
}

// A record at y = 1, so that phiPrime = phi.
TweedieDist at_phi_prime(double p, double f) { return make_dist(p, 1.0, f, 1.0); }

const TweedieChebyshevTable& T = TWEEDIE_CHEBYSHEV_TABLE;

TweedieTableGrid region_grid(int r) {
  return {T.pNodes, T.pWeights, 16, T.phiNodes, T.phiWeights, 26, &T.regions[r][0][0]};
}
TweedieTableGrid p2_grid() { return {T.p2PNodes, T.p2PWeights, 15, T.p2PhiNodes, T.p2PhiWeights, 25, &T.p2[0][0]}; }

// The interpolant written out directly: Lagrange basis products, no barycentric shortcut.
double lagrange(const TweedieTableGrid& g, double mp, double mf) {
  double sum = 0.0;
  for (int j = 0; j < g.phiCount; ++j) {
    double c = 1.0;
    for (int i = 0; i < g.phiCount; ++i)
      if (i != j) c *= (mf - g.phiNodes[i]) / (g.phiNodes[j] - g.phiNodes[i]);
    for (int k = 0; k < g.pCount; ++k) {
      double b = 1.0;
      for (int i = 0; i < g.pCount; ++i)
        if (i != k) b *= (mp - g.pNodes[i]) / (g.pNodes[k] - g.pNodes[i]);
      sum += c * b * g.table[16 * j + k];
    }
  }
  return sum;
}

TEST(TweedieTable, ReproducesEveryEntryAtItsNodes) {
  for (int r = 0; r < 12; ++r) {
    for (int j = 0; j < 26; ++j) {
      for (int k = 0; k < 16; ++k) {
        double v = 0.0;
        ASSERT_EQ(tweedie_table_eval(nullptr, T.pNodes[k], T.phiNodes[j], r, &v), 0);
        EXPECT_NEAR(v, T.regions[r][j][k], 2e-14 * T.regions[r][j][k]) << r << " " << j << " " << k;
      }
    }
  }
  // The near-2 nodes are 14-place decimals while the weights are exact, so a
  // node's own basis value is 1 only to about 1e-12.
  for (int j = 0; j < 25; ++j) {
    for (int k = 0; k < 15; ++k) {
      double v = 0.0;
      ASSERT_EQ(tweedie_table_p2(nullptr, T.p2PNodes[k], T.p2PhiNodes[j], &v), 0);
      EXPECT_NEAR(v, T.p2[j][k], 1e-12 * T.p2[j][k]) << j << " " << k;
    }
  }
}

TEST(TweedieTable, InterpolantBetweenAndOnNodes) {
  struct Case {
    int r;  // -1: the near-2 table
    double mp, mf;
  };
  const Case cases[] = {
      {4, -1.0, 0.0},                // p = 1.5, f = 0.45: 0.0048 from the nearest p node, barycentric
      {4, T.pNodes[5], 0.3},         // exactly on a p node: one column, product form
      {7, 0.21, T.phiNodes[25]},     // exactly on a phiPrime node
      {7, T.pNodes[3] + 5e-9, 0.4},  // within the node tolerance: product form
      {7, T.pNodes[3] + 2e-8, 0.4},  // just outside it: barycentric
      {11, 0.99333, 1.0},            // the last corner of region 11
      {0, 1.0, -1.0},
      {-1, 0.0, 0.0},  // both on the near-2 table's middle nodes
      {-1, -0.7, 0.93},
  };
  for (const Case& c : cases) {
    const TweedieTableGrid g = c.r < 0 ? p2_grid() : region_grid(c.r);
    double v = 0.0;
    const int status =
        c.r < 0 ? tweedie_table_p2(nullptr, c.mp, c.mf, &v) : tweedie_table_eval(nullptr, c.mp, c.mf, c.r, &v);
    ASSERT_EQ(status, 0);
    const double want = lagrange(g, c.mp, c.mf);
    EXPECT_TRUE(std::isfinite(v));
    // The near-2 nodes are rounded to 14 places while its weights belong to the exact nodes.
    EXPECT_NEAR(v, want, (c.r < 0 ? 1e-12 : 1e-13) * std::fabs(want)) << c.r << " " << c.mp << " " << c.mf;
  }
}

TEST(TweedieTable, RejectsNullOutputAndUnknownRegion) {
  double v = 7.0;
  EXPECT_EQ(tweedie_table_eval(nullptr, 0.0, 0.0, 0, nullptr), 1);
  EXPECT_EQ(tweedie_table_p2(nullptr, 0.0, 0.0, nullptr), 1);
  EXPECT_EQ(tweedie_table_eval(nullptr, 0.0, 0.0, 12, &v), 1);
  EXPECT_EQ(tweedie_table_eval(nullptr, 0.0, 0.0, -1, &v), 1);
  EXPECT_EQ(v, 7.0);
}

TEST(TweedieTable, VectorBuildGivesTheSameBits) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937_64 gen(20261216);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<TweedieTableGrid> grids;
  for (int r = 0; r < 12; ++r) grids.push_back(region_grid(r));
  grids.push_back(p2_grid());
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 2000; ++i) points.push_back({unit(gen), unit(gen)});
  // On, next to and just past the nodes (both basis forms), outside [-1, 1], and not numbers.
  for (int k = 0; k < 16; ++k) {
    points.push_back({T.pNodes[k], T.phiNodes[k]});
    points.push_back({T.pNodes[k] + 1e-8, std::nextafter(T.phiNodes[k + 10], 2.0)});
    points.push_back({T.pNodes[k] - 1.1e-8, unit(gen)});
    points.push_back({T.p2PNodes[k % 15], T.p2PhiNodes[k + 9]});
  }
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (auto pt : {std::pair{1.5, -3.0}, {1e300, 0.0}, {nan, 0.2}, {0.2, nan}, {inf, 0.0}, {0.0, -inf}})
    points.push_back(pt);
  for (const TweedieTableGrid& g : grids) {
    for (auto [mp, mf] : points) {
      const double a = tweedie_table_interpolate_generic(&g, mp, mf);
      const double b = tweedie_table_interpolate_avx2(&g, mp, mf);
      ASSERT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(b)) << mp << " " << mf << " " << a << " " << b;
      // The basis in p kept for a law (by either build) and the rest taken at mf by the other.
      alignas(32) double fromGeneric[16], fromVector[16];
      tweedie_table_p_basis_generic(&g, mp, fromGeneric);
      tweedie_table_p_basis_avx2(&g, mp, fromVector);
      const double c = tweedie_table_interpolate_basis_avx2(&g, fromGeneric, mf);
      const double e = tweedie_table_interpolate_basis_generic(&g, fromVector, mf);
      ASSERT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(c)) << mp << " " << mf;
      ASSERT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(e)) << mp << " " << mf;
    }
  }
}

// The tabulated method against the method density computed with mpmath
// between the nodes (tools/oracles/tweedie_table_reference.py), also in the corners
// of small phiPrime where the density is hardest to follow: within 1e-9 in
// the log (the twelve regions keep about 1e-10; around p = 2 above
// phiPrime 0.9 the method density is computed exactly).
TEST(TweedieTableDensity, AgainstMpmath) {
  for (const auto& r : kTweedieTableRef) {
    TweedieDist d = at_phi_prime(r[0], r[1]);
    // At p = 2 the gamma law is the method of choice; the table covers that column too.
    ASSERT_EQ(d.method, r[0] == 2.0 ? TWEEDIE_METHOD_GAMMA : TWEEDIE_METHOD_TABLE) << r[0] << " " << r[1];
    d.method = TWEEDIE_METHOD_TABLE;
    ASSERT_EQ(tweedie_density(&d), 0);
    const double tol = 1e-9;
    EXPECT_NEAR(d.methodLogDensity, r[2], tol) << "p=" << r[0] << " f=" << r[1];
    EXPECT_NEAR(d.methodDensity, std::exp(r[2]), tol * std::exp(r[2]));
    if (r[0] == 2.0) {
      d.method = TWEEDIE_METHOD_GAMMA;
      ASSERT_EQ(tweedie_density(&d), 0);
      EXPECT_NEAR(d.methodLogDensity, r[2], 1e-13 * std::max(1.0, std::fabs(r[2]))) << "gamma law, f=" << r[1];
    }
  }
}

// Densely between the nodes, against the series below p = 2 and Kanter's
// integral above (both checked against mpmath elsewhere), within 1e-9 in the
// log everywhere in the regions. The region [1.9, 2) is left to the mpmath
// points: towards p = 2 with small phiPrime the series itself loses digits.
TEST(TweedieTableDensity, FollowsTheExactMethodsBetweenNodes) {
  constexpr int N = 23;
  for (int r = 0; r < 12; ++r) {
    if (r == 5) continue;
    const TweedieTableRegion& g = TWEEDIE_TABLE_REGIONS[r];
    double worst = 0.0;
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        // Off the nodes, spaced as the rows are.
        const double u = (j + 0.37) / N;
        const double p = g.pLow + g.pWidth * (i + 0.61) / N, f = g.phiMax * (g.rootRows ? (u * u) * (u * u) : u);
        TweedieDist d = at_phi_prime(p, f);
        ASSERT_EQ(d.method, TWEEDIE_METHOD_TABLE) << p << " " << f;
        ASSERT_EQ(tweedie_density(&d), 0);
        const TweedieDist fresh = at_phi_prime(p, f);
        TweediePoint e = tweedie_point_of(&fresh);
        ASSERT_EQ(p < 2.0 ? tweedie_series_low(&e) : tweedie_kanter_density(&e), 0);
        worst = std::max(worst, std::fabs(d.methodLogDensity - e.methodLogDensity));
        EXPECT_NEAR(d.methodLogDensity, e.methodLogDensity, 1e-9) << "region " << r << " p=" << p << " f=" << f;
      }
    }
    RecordProperty("region" + std::to_string(r), std::to_string(worst));
  }
}

TEST(TweedieTableDensity, RegionChoiceAtTheEdges) {
  struct Case {
    double p, f;
    int r;  // -1: the near-2 table
  };
  const Case cases[] = {{2.1, 0.95, -1}, {2.1, 0.9, 7}, {1.9, 0.9, 5}, {1.9, 0.900001, -1},
                        {9.99, 0.3, 11}, {1.1, 0.1, 0}, {1.5, 0.45, 4}};
  for (const Case& c : cases) {
    TweedieDist d = at_phi_prime(c.p, c.f);
    ASSERT_EQ(d.method, TWEEDIE_METHOD_TABLE);
    ASSERT_EQ(tweedie_density(&d), 0);
    double v = 0.0, want;
    if (c.r < 0) {
      // Around p = 2 above 0.9 the method density is exact: the series below 2, Kanter's integral above.
      TweediePoint e = tweedie_point_of(&d);
      ASSERT_EQ(c.p < 2 ? tweedie_series_low(&e) : tweedie_kanter_density(&e), 0);
      want = e.methodDensity;
    } else {
      const TweedieTableRegion& g = TWEEDIE_TABLE_REGIONS[c.r];
      tweedie_table_eval(nullptr, 2.0 * (c.p - g.pLow) / g.pWidth - 1.0, tweedie_table_row_coordinate(g, c.f), c.r, &v);
      want = v / std::sqrt(c.f);
      // The tables at a power kept for a law give the record's bits.
      TweedieTablePower kept;
      tweedie_table_power(c.p, &kept);
      double m = 0.0, lm = 0.0;
      ASSERT_EQ(kept.region, c.r);
      ASSERT_EQ(tweedie_table_density(kept, c.f, &m, &lm), 0);
      EXPECT_EQ(std::bit_cast<uint64_t>(m), std::bit_cast<uint64_t>(d.methodDensity));
      EXPECT_EQ(std::bit_cast<uint64_t>(lm), std::bit_cast<uint64_t>(d.methodLogDensity));
    }
    EXPECT_DOUBLE_EQ(d.methodDensity, want) << c.p << " " << c.f;
    EXPECT_DOUBLE_EQ(d.methodLogDensity, std::log(want));
  }
}

TEST(TweedieTableDensity, AgreesWithTheSeriesWhereBothServe) {
  struct Case {
    double p, f;
  };
  const Case cases[] = {{1.15, 0.05}, {1.5, 0.45}, {1.7, 0.85}, {1.91, 2.5},
                        {2.09, 3.0},  {2.5, 0.5},  {3.5, 0.8},  {6.0, 0.4}};
  for (const Case& c : cases) {
    TweedieDist table = at_phi_prime(c.p, c.f);
    TweedieDist series = table;
    series.noTable = 1;
    series.method = tweedie_choose_method(&series);
    ASSERT_NE(series.method, TWEEDIE_METHOD_TABLE);
    ASSERT_EQ(tweedie_density(&table), 0);
    ASSERT_EQ(tweedie_density(&series), 0);
    EXPECT_NEAR(table.methodLogDensity, series.methodLogDensity, 1e-9) << c.p << " " << c.f;
  }
}

TEST(TweedieDensity, PointMassAtZero) {
  const uint32_t all = TWEEDIE_DENSITY | TWEEDIE_DENSITY_DERIVS;
  for (double p : {1.2, 1.5, 1.9999}) {
    const double mu = 1.7, phi = 0.6;
    TweedieDist d = make_dist(p, mu, phi, 0.0, all);
    ASSERT_EQ(d.method, TWEEDIE_METHOD_POINT_MASS);
    ASSERT_EQ(tweedie_density(&d), 0);
    auto logMass = [](double q, double m, double f) { return -std::pow(m, 2.0 - q) / (f * (2.0 - q)); };
    EXPECT_NEAR(d.logDensity, logMass(p, mu, phi), 1e-15);
    EXPECT_DOUBLE_EQ(d.density, std::exp(d.logDensity));
    // Central differences, the step in p scaled to the distance from 2 where the mass varies fastest.
    const double h = 1e-4, hp = 1e-4 * (2.0 - p);
    const double byP = (logMass(p + hp, mu, phi) - logMass(p - hp, mu, phi)) / (2 * hp);
    const double byPhi = (logMass(p, mu, phi + h) - logMass(p, mu, phi - h)) / (2 * h);
    const double byMu = (logMass(p, mu + h, phi) - logMass(p, mu - h, phi)) / (2 * h);
    EXPECT_NEAR(d.logDensityDerivs[0], byP, 1e-6 * std::max(1.0, std::fabs(byP))) << p;
    EXPECT_NEAR(d.logDensityDerivs[1], byPhi, 1e-6 * std::max(1.0, std::fabs(byPhi))) << p;
    EXPECT_NEAR(d.logDensityDerivs[2], byMu, 1e-6) << p;
    EXPECT_DOUBLE_EQ(d.densityDerivs[0], d.density * d.logDensityDerivs[0]);
    EXPECT_DOUBLE_EQ(d.densityDerivs[1], d.density * d.logDensityDerivs[2]);
    EXPECT_DOUBLE_EQ(d.densityDerivs[2], d.density * d.logDensityDerivs[1]);
  }
  // Above 1.9999999894632878 the mass is below the double range.
  TweedieDist d = make_dist(1.99999999, 1.0, 1.0, 0.0, all);
  for (int i = 0; i < 3; ++i) d.densityDerivs[i] = d.logDensityDerivs[i] = 5.0;
  ASSERT_EQ(tweedie_density(&d), 0);
  EXPECT_EQ(d.density, 0.0);
  EXPECT_EQ(d.logDensity, LOG_ZERO);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.densityDerivs[i] + d.logDensityDerivs[i], 0.0);
}

TEST(TweedieDensity, SeriesMethods) {
  for (const auto& r : kTweedieSeriesHighRef) {
    TweedieDist d = make_dist(r[0], r[2], r[1], r[2]);
    d.method = TWEEDIE_METHOD_ALTERNATING_SERIES;
    ASSERT_EQ(tweedie_density(&d), 0) << r[0];
    EXPECT_NEAR(d.methodLogDensity, r[3], 1e-12 * std::max(1.0, std::fabs(r[3]))) << "p=" << r[0] << " phi=" << r[1];
    EXPECT_DOUBLE_EQ(d.methodDensity, std::exp(d.methodLogDensity));
  }
  for (const auto& r : kTweedieSeriesLowRef) {
    TweedieDist d = make_dist(r[0], r[2], r[1], r[2]);
    d.method = TWEEDIE_METHOD_SERIES_BELOW_TWO;
    ASSERT_EQ(tweedie_density(&d), 0);
    TweediePoint direct = tweedie_point_of(&d);
    tweedie_series_low(&direct);
    EXPECT_EQ(d.methodLogDensity, direct.methodLogDensity);
    EXPECT_EQ(d.seriesRange[1], direct.seriesRange[1]);
  }
}

TEST(TweedieDensity, FailuresAreReported) {
  TweedieDist d = at_phi_prime(1.5, 0.3);
  d.method = 7;
  EXPECT_EQ(tweedie_density(&d), 1);
  // A tabulated point whose p lies in no region.
  d = at_phi_prime(1.05, 0.05);
  d.method = TWEEDIE_METHOD_TABLE;
  EXPECT_EQ(tweedie_density(&d), 1);
  // The series for 1 < p < 2 asked for at p = 2.5.
  d = at_phi_prime(2.5, 0.3);
  d.method = TWEEDIE_METHOD_SERIES_BELOW_TWO;
  EXPECT_EQ(tweedie_density(&d), 1);
}

// ln f(y) as the driver composes it from the method density.
double composed_log_density(const TweedieDist& d) { return d.methodLogDensity - std::log(d.y) + d.devianceExponent; }

TEST(TweedieDensity, GammaLawAtPowerTwo) {
  for (auto [mu, phi, y] : {std::tuple{1.0, 0.5, 0.7}, {3.0, 2.0, 10.0}, {0.2, 0.05, 0.25}}) {
    TweedieDist d = make_dist(2.0, mu, phi, y);
    ASSERT_EQ(d.method, TWEEDIE_METHOD_GAMMA);
    ASSERT_EQ(tweedie_deviance(&d), 0);
    ASSERT_EQ(tweedie_density(&d), 0);
    // The gamma density of shape 1/phi and scale mu phi.
    const double a = 1.0 / phi, s = mu * phi;
    const double want = (a - 1.0) * std::log(y / s) - y / s - std::lgamma(a) - std::log(s);
    EXPECT_NEAR(composed_log_density(d), want, 1e-13 * std::max(1.0, std::fabs(want))) << mu << " " << phi << " " << y;
    EXPECT_DOUBLE_EQ(d.methodDensity, std::exp(d.methodLogDensity));
  }
}

// Across p = 2 the window evaluates the method density at p itself: the
// series below 2, Kanter's integral above it, the gamma law at 2 and the
// expansion in phiPrime for narrow laws, whatever the window's width.
TEST(TweedieDensity, WindowAcrossPowerTwo) {
  auto window = [](double p, double f, double w) {
    TweedieDist d = at_phi_prime(p, f);
    d.noTable = 1;
    d.p2Window = w;
    d.method = tweedie_choose_method(&d);
    EXPECT_EQ(d.method, TWEEDIE_METHOD_EXACT_ACROSS_TWO) << p << " " << f;
    EXPECT_EQ(tweedie_deviance(&d), 0);
    EXPECT_EQ(tweedie_density(&d), 0);
    EXPECT_DOUBLE_EQ(d.methodDensity, std::exp(d.methodLogDensity));
    return d;
  };
  for (double w : {0.08, 0.5}) {
    for (double f : {0.05, 0.7, 50.0}) {
      // Away from 2 the series and Kanter's integral themselves.
      const TweedieDist below = window(1.95, f, w);
      TweediePoint series = tweedie_point_of(&below);
      ASSERT_EQ(tweedie_series_low(&series), 0);
      EXPECT_EQ(below.methodLogDensity, series.methodLogDensity) << f;
      const TweedieDist above = window(2.05, f, w);
      TweediePoint kanter = tweedie_point_of(&above);
      ASSERT_EQ(tweedie_kanter_density(&kanter), 0);
      EXPECT_NEAR(above.methodLogDensity, kanter.methodLogDensity, 1e-13) << f;
      // At 2 the gamma law.
      TweedieDist gamma = at_phi_prime(2.0, f);
      ASSERT_EQ(gamma.method, TWEEDIE_METHOD_GAMMA);
      ASSERT_EQ(tweedie_density(&gamma), 0);
      TweedieDist two = gamma;
      two.p2Window = w;
      two.method = TWEEDIE_METHOD_EXACT_ACROSS_TWO;
      ASSERT_EQ(tweedie_density(&two), 0);
      EXPECT_EQ(two.methodLogDensity, gamma.methodLogDensity) << f;
      // Next to 2, on either side, it runs smoothly through the gamma law.
      const double mean = (window(2.0 - 1e-7, f, w).methodLogDensity + window(2.0 + 1e-7, f, w).methodLogDensity) / 2;
      EXPECT_NEAR(mean, gamma.methodLogDensity, 1e-12) << f;
    }
  }
  // Narrow laws take the expansion in phiPrime, which joins the series and Kanter's integral.
  for (double p : {1.95, 2.05}) {
    double l, byLogF, byP;
    ASSERT_TRUE(tweedie_small_dispersion_log_density(p, 0.03, &l, &byLogF, &byP));
    const TweedieDist fresh = at_phi_prime(p, 0.03);
    TweediePoint exact = tweedie_point_of(&fresh);
    exact.alpha = (2.0 - p) / (1.0 - p);
    ASSERT_EQ(p < 2.0 ? tweedie_series_low(&exact) : tweedie_kanter_density(&exact), 0);
    EXPECT_NEAR(l, exact.methodLogDensity, 1e-13) << p;
    EXPECT_EQ(window(p, 0.03, 0.08).methodLogDensity, l) << p;
  }
  double l, byLogF, byP;
  EXPECT_FALSE(tweedie_small_dispersion_log_density(2.0, 0.031, &l, &byLogF, &byP));
  EXPECT_FALSE(tweedie_small_dispersion_log_density(2.3, 1e-3, &l, &byLogF, &byP));
}

TEST(TweedieDensity, FourierMethodIsKantersIntegral) {
  TweedieDist d = make_dist(12.0, 1.0, 0.005, 1.0);
  ASSERT_EQ(d.method, TWEEDIE_METHOD_KANTER);
  TweediePoint direct = tweedie_point_of(&d);
  ASSERT_EQ(tweedie_density(&d), 0);
  ASSERT_EQ(tweedie_kanter_density(&direct), 0);
  EXPECT_EQ(d.methodLogDensity, direct.methodLogDensity);
  EXPECT_EQ(d.phiFit[0], 0.0);
}

}  // namespace
