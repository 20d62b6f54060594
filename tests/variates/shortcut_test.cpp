// The generators' shortcuts against the plain computations they stand for.
// The binomial and Poisson generators keep the running sums of their
// sequential searches between calls with the same parameters: their results
// must be those of the plain searches, written out below as the recurrences
// walk them, for every uniform, in particular for uniforms equal to a sum and
// to its neighbours, where a search decides between two counts, and whether
// the sums were kept by earlier calls or not. The gamma generator decides most
// of its acceptance tests from bounds on a logarithm: its variates must be
// those of the test written with the logarithm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "rand/variates.h"
#include "tests/variates/scripted_stream.h"

namespace {

constexpr double CUT = 0.9999999999999999;
constexpr double BINOMIAL_TINY = 2.2250738585072018e-307;
constexpr double POISSON_TINY = 1.110223024625157e-16;

// The inversion path of the binomial generator, one uniform; the sums it
// walks are appended to *sums.
double plain_binomial(uint64_t n, double p, double u, std::vector<double>* sums) {
  const double nd = static_cast<double>(n);
  const double sm = p <= 0.5 ? p : 1.0 - p;
  const double zero = exp_trap(log_one_plus(-sm) * nd);
  const double odds = sm / (1.0 - sm);
  const double scaledOdds = static_cast<double>(n + 1) * odds;
  double q = zero, cdf = q;
  uint64_t k = 0;
  sums->push_back(cdf);
  for (double before = -1.0; !(cdf >= u) && !(cdf > CUT) && q >= BINOMIAL_TINY && k < n && cdf != before;) {
    ++k;
    q = q * (scaledOdds / static_cast<double>(k) - odds);
    before = cdf;
    cdf += q;
    sums->push_back(cdf);
  }
  const double kd = static_cast<double>(k);
  return p > 0.5 ? nd - kd : kd;
}

double plain_inversion(double r, double q0, double base, double u, std::vector<double>* sums) {
  double q = q0, c = q, j = 0.0;
  sums->push_back(c);
  while (!(c >= u) && !(c > CUT) && q >= POISSON_TINY) {
    j += 1.0;
    q = q * r / j;
    c += q;
    sums->push_back(c);
  }
  return base + j;
}

// The Poisson generator below a mean of 85: u1 for the search from the mode
// (or the inversion), u2 for the remainder's inversion.
double plain_poisson(double mu, double u1, double u2, std::vector<double>* sums) {
  const double m = std::floor(mu);
  if (!(mu >= 8.0 || mu == m)) return plain_inversion(mu, exp_trap(-mu), 0.0, u1, sums);
  double q = exp_trap(-m), cdf = q;
  for (int32_t i = 1; i <= static_cast<int32_t>(m); ++i) {
    q = q * m / i;
    cdf += q;
  }
  double k = m;
  sums->push_back(cdf);
  if (u1 <= cdf) {
    for (;;) {
      cdf -= q;
      sums->push_back(cdf);
      if (u1 > cdf || !(k > 0.0)) break;
      q = q * k / m;
      k -= 1.0;
      if (k <= 0.0) break;
    }
  } else {
    do {
      k += 1.0;
      q = q * m / k;
      cdf += q;
      sums->push_back(cdf);
    } while (!(cdf >= u1) && !(cdf >= CUT) && q > POISSON_TINY);
  }
  if (m == mu) return k;
  return plain_inversion(mu - m, exp_trap(m - mu), k, u2, sums);
}

// Uniforms that probe every decision: each walked sum, its neighbours, and
// ordinary uniforms; shuffled so that the kept sums grow out of order.
std::vector<double> probes(const std::vector<double>& sums, uint32_t seed) {
  std::vector<double> u = {0.0, 1e-300, 0.5, CUT};
  for (double c : sums) {
    if (!(c > 0.0 && c < 1.0)) continue;
    u.push_back(c);
    u.push_back(std::nextafter(c, 0.0));
    u.push_back(std::nextafter(c, 1.0));
  }
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> d(0.0, 1.0);
  for (int i = 0; i < 200; ++i) u.push_back(d(g));
  std::shuffle(u.begin(), u.end(), g);
  return u;
}

TEST(Shortcut, BinomialInversionAgreesWithThePlainSearch) {
  const std::pair<uint64_t, double> cases[] = {
      {300, 0.5}, {300, 0.7}, {1, 0.3}, {10, 0.3}, {200, 0.97}, {1000, 0.9999}, {uint64_t{1} << 40, 1e-12},
      {50, 1e-9}, {300, 0.01}, {7, 0.5}, {1000000, 4.9e-6},
  };
  ScriptedStream s;
  for (auto [n, p] : cases) {
    std::vector<double> sums;
    plain_binomial(n, p, 1.0, &sums);  // u = 1 walks as far as the search can go
    const std::vector<double> us = probes(sums, static_cast<uint32_t>(n));
    s.script(us);
    for (double u : us) {
      std::vector<double> unused;
      ASSERT_EQ(rv_binomial(n, p, s.get()), plain_binomial(n, p, u, &unused)) << n << " " << p << " u=" << u;
    }
  }
}

TEST(Shortcut, PoissonAgreesWithThePlainSearch) {
  ScriptedStream s;
  for (double mu : {20.5, 3.5, 4.0, 0.0, 1e-6, 8.0, 8.25, 0.7, 7.99, 50.0, 84.9, 1.0}) {
    std::vector<double> sums;
    plain_poisson(mu, 1.0, 1.0, &sums);
    plain_poisson(mu, 0.0, 1.0, &sums);
    const std::vector<double> us = probes(sums, static_cast<uint32_t>(mu * 100));
    // A mean of 8 or more with a fraction draws twice: the search from the
    // mode, then the remainder's inversion; every probe serves as either.
    const bool twoDraws = mu >= 8.0 && mu != std::floor(mu);
    std::vector<double> script;
    for (size_t i = 0; i < us.size(); ++i) {
      script.push_back(us[i]);
      if (twoDraws) script.push_back(us[us.size() - 1 - i]);
    }
    s.script(script);
    for (size_t i = 0; i < us.size(); ++i) {
      const double u1 = us[i], u2 = twoDraws ? us[us.size() - 1 - i] : 0.0;
      std::vector<double> unused;
      ASSERT_EQ(rv_poisson(mu, s.get()), plain_poisson(mu, u1, u2, &unused)) << mu << " u1=" << u1 << " u2=" << u2;
    }
    EXPECT_EQ(s.draws(), script.size());
  }
}

// Kept sums belong to their parameters: alternating parameters on one stream
// gives the values that fresh streams give.
TEST(Shortcut, AlternatingParametersKeepTheirOwnSums) {
  ScriptedStream shared;
  std::mt19937 g(7);
  std::uniform_real_distribution<double> d(0.0, 1.0);
  for (int i = 0; i < 300; ++i) {
    const double u = d(g), u2 = d(g);
    ScriptedStream fresh({u, u2});
    shared.script({u, u2});
    if (i % 2 == 0) {
      const uint64_t n = i % 4 == 0 ? 300 : 299;
      ASSERT_EQ(rv_binomial(n, 0.5, shared.get()), rv_binomial(n, 0.5, fresh.get())) << i;
    } else {
      const double mu = i % 4 == 1 ? 20.5 : 21.5;
      ASSERT_EQ(rv_poisson(mu, shared.get()), rv_poisson(mu, fresh.get())) << i;
    }
  }
}

// Cheng's GB as written, with the module's logarithm in every acceptance test.
double plain_gamma(double a, RngStream* s) {
  const double invRoot = 1.0 / std::sqrt((a - 1.0) + a);
  const double shift = a - 1.3862943611198906;
  const double slope = 1.0 / invRoot + a;
  for (;;) {
    const double u1 = s->drawUniform(s->engineState);
    const double u2 = s->drawUniform(s->engineState);
    const double v = invRoot * ln(u1 / (1.0 - u1));
    const double x = a * exp_trap(v);
    if (shift - x + v * slope >= ln(u1 * u1 * u2)) return x;
  }
}

TEST(Shortcut, GammaAgreesWithTheTestWrittenWithTheLogarithm) {
  for (double a : {1.0000001, 1.5, 2.5, 3.0, 7.25, 100.5, 1e6, 2e9}) {
    std::mt19937_64 g(static_cast<uint64_t>(a * 1000));
    std::vector<double> us;
    // Uniforms with up to 53 bits, tiny ones (ln z far below -700) and
    // neighbours of 1 and 1/2 among them.
    for (int i = 0; i < 20000; ++i) us.push_back(static_cast<double>(g() >> 11) * 0x1p-53);
    for (double u : {1e-300, 4.9e-324, 0.5, std::nextafter(1.0, 0.0), std::nextafter(0.5, 1.0), 1e-10}) {
      us.insert(us.begin() + static_cast<long>(g() % us.size()), u);
    }
    ScriptedStream fast(us), plain(us);
    while (plain.draws() < us.size() - 4) {
      ASSERT_EQ(rv_gamma(a, fast.get()), plain_gamma(a, plain.get())) << a << " at draw " << plain.draws();
      ASSERT_EQ(fast.draws(), plain.draws());
    }
  }
}

}  // namespace
