// The TWEEDIE handler: the short cuts for mu = 0 and phi = 0, the powers sent
// to the generators, the band just below 2 that is refused, and the lower
// quantile of one uniform for every other power, with scripted uniforms.
#include <limits>

#include "distributions/tweedie/driver.h"
#include "handler_fixture.h"
#include "rand/variates.h"

using namespace handler_test;

namespace {

constexpr uint32_t OK = RC_OK, INV = RC_INVALID_ARGUMENT, MIS = RC_MISSING_ARGUMENT;
const double M = MISSING_VALUE;
const double NUL = NULL_ARG;
const double INF = std::numeric_limits<double>::infinity();

const std::vector<double> U = {0.4, 0.9, 0.1, 0.7, 0.3, 0.6, 0.2, 0.8, 0.5, 0.35};

// The lower quantile of the first uniform, as the evaluator gives it.
Reference quantile(double p, double mu, double phi) {
  return [=](RngStream* s) {
    TweedieDist d{};
    d.power = p;
    d.mu = mu;
    d.phi = phi;
    d.flags = TWEEDIE_LOWER_QUANTILE;
    d.density = s->drawUniform(s->engineState);
    EXPECT_EQ(tweedie_dist_eval(&d), 0);
    return d.lowerQuantile;
  };
}

const std::vector<Case> CASES = {
    // mu = 0 is 0 at once, phi unread; phi = 0 is mu. Nothing is drawn.
    {"TWEEDIE", {1.5, 0}, U, OK, 0, {}, {}, 0},
    {"TWEEDIE", {2.5, 0, NUL}, U, OK, 0, {}, {}, 0},
    {"TWEEDIE", {1.5, 2, 0}, U, OK, 2, {}, {}, 0},
    {"TWEEDIE", {0.5, -3, 0}, U, OK, -3, {}, {}, 0},
    // ... a finite mu only: an infinite point mass is refused on mu, silently.
    {"TWEEDIE", {1.5, INF, 0}, U, INV, M, {0, 1}, {}, 0},
    {"TWEEDIE", {2.5, -INF, 0}, U, INV, M, {0, 1}, {}, 0},
    // The generators: Poisson, gamma, inverse Gaussian, compound Poisson-gamma.
    {"TWEEDIE", {1}, U, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_poisson(1, s); }},
    {"TWEEDIE", {1, 6, 2}, U, OK, ANY, {}, {}, 0, [](RngStream* s) { return 2 * rv_poisson(3, s); }},
    {"TWEEDIE", {2, 3, 0.5}, U, OK, ANY, {}, {}, 0, [](RngStream* s) { return 0.5 * 3 * rv_gamma(2, s); }},
    {"TWEEDIE", {3, 2, 4}, U, OK, ANY, {}, {}, 0, [](RngStream* s) { return rv_igauss(0.25, 2, s); }},
    {"TWEEDIE", {1.99}, U, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       int status = 0;
       return rv_tweedie_cpg(1.99, 1, 1, s, &status);
     }},
    {"TWEEDIE", {1.3, 2, 0.7}, U, OK, ANY, {}, {}, 0,
     [](RngStream* s) {
       int status = 0;
       return rv_tweedie_cpg(1.3, 2, 0.7, s, &status);
     }},
    // The band 1.99 < p < 2 is refused silently.
    {"TWEEDIE", {1.995}, U, INV, M, {1}, {}, 0},
    {"TWEEDIE", {1.9999999999999998, 1, 1}, U, INV, M, {1}, {}, 0},
    // The generators take a positive, finite mean and dispersion only.
    {"TWEEDIE", {1.5, -1}, U, INV, M, {0, 1}, {}, 0},
    {"TWEEDIE", {1, INF}, U, INV, M, {0, 1}, {}, 0},
    {"TWEEDIE", {2, 1, -1}, U, INV, M, {0, 0, 1}, {}, 0},
    {"TWEEDIE", {3, 1, INF}, U, INV, M, {0, 0, 1}, {}, 0},
    // A Poisson mean beyond the double range (mu / phi for p = 1, the count's
    // mean mu^(2-p) / ((2 - p) phi) between 1 and 2) is no count: failed with
    // no flag and nothing drawn.
    {"TWEEDIE", {1, 1e300, 1e-10}, U, INV, M, {}, {}, 0},
    {"TWEEDIE", {1.5, 1, 1e-310}, U, INV, M, {}, {}, 0},
    {"TWEEDIE", {1.01, 1e300, 1e-300}, U, INV, M, {}, {}, 0},
    // Every other power inverts the distribution function at one uniform.
    {"TWEEDIE", {2.5}, U, OK, ANY, {}, {}, 0, quantile(2.5, 1, 1)},
    {"TWEEDIE", {4, 2, 0.5}, U, OK, ANY, {}, {}, 0, quantile(4, 2, 0.5)},
    {"TWEEDIE", {2.05, 1, 1}, U, OK, ANY, {}, {}, 0, quantile(2.05, 1, 1)},
    // ... and the evaluator's refusals come after the draw, with no flag.
    {"TWEEDIE", {0.5}, U, INV, M, {}, {}, 1},
    {"TWEEDIE", {2.5, -1}, U, INV, M, {}, {}, 1},
    {"TWEEDIE", {2.5, 1, -1}, U, INV, M, {}, {}, 1},
    {"TWEEDIE", {INF, 1, 1}, U, INV, M, {}, {}, 1},
    // Missing, null and NaN parameters.
    {"TWEEDIE", {M}, U, MIS, M, {1}, {}, 0},
    {"TWEEDIE", {NUL}, U, INV, M, {1}, {}, 0},
    {"TWEEDIE", {NAN_ARG}, U, INV, M, {1}, {}, 0},
    {"TWEEDIE", {2.5, M}, U, MIS, M, {0, 1}, {}, 0},
    {"TWEEDIE", {2.5, 1, NAN_ARG}, U, INV, M, {0, 0, 1}, {}, 0},
};

class TweedieHandler : public testing::Test {
 protected:
  minihost::MiniHost host;
};

TEST_F(TweedieHandler, CaseTable) {
  for (const Case& c : CASES) run_case(host, c);
}

}  // namespace
