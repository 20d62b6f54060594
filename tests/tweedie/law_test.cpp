// The law value: its points are the records' prepared quantities, its
// routes the records' methods, and its density and tails the driver's, bit
// for bit.
#include "distributions/tweedie/law.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "distributions/tweedie/distribution_function.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/router.h"
#include "tests/tweedie/records.h"

namespace {

struct Options {
  double window, accuracy;
  uint8_t noTable, forceFourier;
};

constexpr Options OPTIONS[] = {{0.0, 0.0, 0, 0}, {0.5, 1e-8, 1, 0}, {0.0, 0.0, 0, 1}};
constexpr double POWERS[] = {1.001, 1.05, 1.5, 1.95, 1.999, 2.0, 2.0005, 2.005, 2.05, 2.5, 3.0, 5.0, 12.0, 250.0, 1e4};
constexpr double MEANS[] = {0.01, 1.0, 100.0};
constexpr double PHIS[] = {0.01, 1.0, 100.0};
// 0, subnormal, ordinary arguments and ones beyond the evaluator's range.
constexpr double ARGUMENTS[] = {0.0, 1e-310, 1e-3, 0.7, 1.0, 3.0, 1e5, 1e300};

TweedieDist optioned(double p, double mu, double phi, double y, const Options& o) {
  TweedieDist d = tweedie_record(p, mu, phi, y, TWEEDIE_DENSITY);
  d.p2Window = o.window;
  d.accuracy = o.accuracy;
  d.noTable = o.noTable;
  d.forceFourier = o.forceFourier;
  return d;
}

// The density of the law at y is the driver's for the record of that law
// at y: the same bits, and a failure exactly where the driver fails.
TEST(TweedieLaw, LogDensityIsTheDriversBitForBit) {
  int compared = 0, failures = 0;
  for (const Options& o : OPTIONS) {
    for (const double p : POWERS) {
      // The Fourier inversion is slow: a few laws of Kanter's region only.
      if (o.forceFourier && !(p > 2.0 && p <= 12.0)) continue;
      for (const double mu : MEANS) {
        for (const double phi : PHIS) {
          for (const double y : ARGUMENTS) {
            SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " y " << y << " window "
                                            << o.window << " force " << int{o.forceFourier});
            TweedieDist d = optioned(p, mu, phi, y, o);
            const int status = tweedie_dist_eval(&d);
            const TweedieDist given = optioned(p, mu, phi, y, o);
            const TweedieLaw law = tweedie_law(&given);
            double l = 0.0;
            const bool ok = tweedie_law_log_density(&law, y, &l);
            ASSERT_EQ(ok, status == 0) << status;
            ++compared;
            if (!ok) {
              ++failures;
              continue;
            }
            EXPECT_EQ(std::bit_cast<uint64_t>(l), std::bit_cast<uint64_t>(d.logDensity));
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(failures, 0);  // y beyond the range, among others
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// The parts a thread keeps for the laws whose densities it evaluates follow
// each law: laws apart in p, mu or phi alone, their densities taken in
// turn (each law's parts evicted and taken up again), are the driver's bits.
TEST(TweedieLaw, KeptPartsFollowEachLaw) {
  struct Law {
    double p, mu, phi;
  };
  const Law laws[] = {{3.5, 2.0, 0.5}, {3.5, 2.0, 0.7}, {3.5, 2.5, 0.5}, {2.7, 2.0, 0.5}, {12.0, 2.0, 0.5}};
  constexpr double ys[] = {0.05, 0.9, 2.0, 2.1, 40.0};
  for (int round = 0; round < 2; ++round) {
    for (const double y : ys) {
      for (const Law& w : laws) {
        TweedieDist d = tweedie_record(w.p, w.mu, w.phi, y, TWEEDIE_DENSITY);
        ASSERT_EQ(tweedie_dist_eval(&d), 0);
        const TweedieDist given = tweedie_record(w.p, w.mu, w.phi, y, TWEEDIE_DENSITY);
        const TweedieLaw law = tweedie_law(&given);
        double l = 0.0;
        ASSERT_TRUE(tweedie_law_log_density(&law, y, &l));
        EXPECT_EQ(bits(l), bits(d.logDensity)) << w.p << " " << w.mu << " " << w.phi << " " << y;
      }
    }
  }
}

// The tails of the law at y are the driver's for the record of that law at
// y asking for them: the same bits of both tails, their logs and the log
// density, and the same status where the driver fails.
TEST(TweedieLaw, TailsAreTheDriversBitForBit) {
  int compared = 0, failures = 0;
  for (const Options& o : OPTIONS) {
    if (o.forceFourier) continue;  // the density's own test covers the inversion
    for (const double p : POWERS) {
      for (const double mu : MEANS) {
        for (const double phi : PHIS) {
          for (const double y : ARGUMENTS) {
            SCOPED_TRACE(testing::Message() << "p " << p << " mu " << mu << " phi " << phi << " y " << y << " window "
                                            << o.window);
            TweedieDist d = optioned(p, mu, phi, y, o);
            d.flags = TWEEDIE_CDF | TWEEDIE_SF;
            const int status = tweedie_dist_eval(&d);
            const TweedieDist given = optioned(p, mu, phi, y, o);
            TweedieTails t{};
            ASSERT_EQ(tweedie_law_tails(tweedie_law(&given), y, &t), status);
            ++compared;
            if (status != 0) {
              ++failures;
              continue;
            }
            EXPECT_EQ(bits(t.cdf), bits(d.cdf));
            EXPECT_EQ(bits(t.logCdf), bits(d.logCdf));
            EXPECT_EQ(bits(t.sf), bits(d.sf));
            EXPECT_EQ(bits(t.logSf), bits(d.logSf));
            EXPECT_EQ(bits(t.logDensity), bits(d.logDensity));
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);
  EXPECT_GT(failures, 0);  // y beyond the range, among others
}

// A record's distribution function keeps its last trapezoid integral, its
// integrand running on that record; the tails of a law are had without one.
TEST(TweedieLaw, RecordKeepsItsLastIntegral) {
  TweedieDist d = tweedie_record(1.005, 0.01, 1.0, 1e6, TWEEDIE_CDF | TWEEDIE_SF);
  ASSERT_EQ(tweedie_dist_eval(&d), 0);
  EXPECT_EQ(d.integral.user, &d);
  ASSERT_NE(d.integral.integrand, nullptr);
  // The upper tail, from y rescaled to the law of unit variance.
  EXPECT_EQ(d.integral.mode, INTEGRAL_HALF_LINE);
  EXPECT_GT(d.integral.lower, 0.0);
  EXPECT_NE(d.integral.lower, d.y);
  // Its integrand is the record's density at x, scaled by the integral's exponent.
  double value = 0.0;
  ASSERT_EQ(d.integral.integrand(d.y, d.integral.user, &value), 0);
  EXPECT_EQ(bits(value), bits(exp_trap(d.logDensity - d.integral.exponent)));
}

// A point of the law is the prepared record, and its route what runs for
// the record's method.
TEST(TweedieLaw, PointsAndRoutesAreTheRecords) {
  for (const double p : POWERS) {
    for (const double y : ARGUMENTS) {
      if (y > 1e5) continue;  // phi / y^(2-p) beyond the double range
      for (const Options& o : OPTIONS) {
        TweedieDist d = optioned(p, 2.0, 0.5, y, o);
        tweedie_prepare(&d);
        d.method = tweedie_choose_method(&d);
        const TweedieLaw law = tweedie_law(&d);
        const TweediePoint t = tweedie_point(law, y);
        SCOPED_TRACE(testing::Message() << "p " << p << " y " << y << " window " << o.window);
        EXPECT_EQ(std::bit_cast<uint64_t>(t.phiPrime), std::bit_cast<uint64_t>(d.phiPrime));
        EXPECT_EQ(std::bit_cast<uint64_t>(t.alpha), std::bit_cast<uint64_t>(d.alpha));
        if (p < 2.0) {
          EXPECT_EQ(std::bit_cast<uint64_t>(t.zeroProb), std::bit_cast<uint64_t>(d.zeroProb));
        }
        EXPECT_EQ(tweedie_route(law, y, t.phiPrime), tweedie_density_route(&d));
      }
    }
  }
}

// The law spends from the budget it was given; without one it spends nothing.
TEST(TweedieLaw, SpendsFromItsBudget) {
  int64_t work = 3;
  TweedieDist d = tweedie_record(2.5, 1.0, 1.0, 1.0, TWEEDIE_DENSITY);
  d.workLeft = &work;
  const TweedieLaw law = tweedie_law(&d);
  EXPECT_TRUE(tweedie_take_point(&law));
  tweedie_spend(&law, 2);
  EXPECT_EQ(work, 0);
  EXPECT_FALSE(tweedie_take_point(&law));
  d.workLeft = nullptr;
  const TweedieLaw unbounded = tweedie_law(&d);
  EXPECT_TRUE(tweedie_take_point(&unbounded));
}

}  // namespace
