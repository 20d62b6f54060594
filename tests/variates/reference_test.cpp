// Every generator and branch with scripted uniforms: value, uniforms drawn and
// the spare normal left behind, against an independent implementation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "host/missing.h"
#include "rand/variates.h"
#include "tests/variates/scripted_stream.h"

namespace {

enum class Gen { NORMAL, GAMMA, BETA, BINOMIAL, POISSON, CAUCHY, IGAUSS, TWEEDIE, TABLE, UNIFORM };

struct ReferenceCase {
  const char* name;
  Gen gen;
  double a, b, c;
  std::vector<double> table;
  std::vector<double> uniforms;
  double value;
  size_t draws;
  int spareValid;
  double spare;
  int exact;  // 0: a power with a non-integral exponent was taken from libm
};

const ReferenceCase kCases[] = {
#include "tools/oracles/variate_reference.inc"
};

double run(const ReferenceCase& c, RngStream* s) {
  int status = -1;
  switch (c.gen) {
    case Gen::NORMAL: return rv_normal(s);
    case Gen::GAMMA: return rv_gamma(c.a, s);
    case Gen::BETA: return rv_beta(c.a, c.b, s);
    case Gen::BINOMIAL: return rv_binomial(static_cast<uint64_t>(c.a), c.b, s);
    case Gen::POISSON: return rv_poisson(c.a, s);
    case Gen::CAUCHY: return rv_cauchy(s);
    case Gen::IGAUSS: return rv_igauss(c.a, c.b, s);
    case Gen::TWEEDIE: {
      const double v = rv_tweedie_cpg(c.a, c.b, c.c, s, &status);
      EXPECT_EQ(status, 0);
      return v;
    }
    case Gen::TABLE: return rv_table(static_cast<int64_t>(c.table.size()), c.table.data(), s);
    case Gen::UNIFORM: return rv_uniform(s);
  }
  return 0;
}

void expect_same(double got, double want, bool exact) {
  if (exact || is_missing(want)) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << got << " vs " << want;
  } else {
    EXPECT_LE(std::fabs(got - want), std::fabs(want) * 2.3e-16) << got << " vs " << want;
  }
}

TEST(Variates, ScriptedUniformsGiveTheReferenceValues) {
  for (const ReferenceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedStream s(c.uniforms);
    const double v = run(c, s.get());
    expect_same(v, c.value, c.exact != 0);
    EXPECT_EQ(s.draws(), c.draws);
    EXPECT_EQ(s->normalSpareValid, c.spareValid);
    if (c.spareValid) expect_same(s->normalSpare, c.spare, true);
  }
}

// The same cases on one stream one after another: cached set-ups of earlier
// parameters never change a result (the spare normal is cleared in between,
// since it is meant to carry over).
TEST(Variates, CachesCarriedAcrossCasesChangeNothing) {
  ScriptedStream s;
  for (const ReferenceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    s.script(c.uniforms);
    s->normalSpareValid = 0;
    const double v = run(c, s.get());
    expect_same(v, c.value, c.exact != 0);
    EXPECT_EQ(s.draws(), c.draws);
  }
}

}  // namespace
