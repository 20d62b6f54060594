// The inversion handlers: parameters to status, result, flags and uniforms
// drawn, with scripted uniforms. Quantiles come from closed forms where the
// law has one (geometric for nu = 0, Poisson for nu = 1), else from the
// module's evaluator at the same uniform.
#include <cmath>

#include "distributions/cmp.h"
#include "distributions/genpois.h"
#include "handler_fixture.h"

using namespace handler_test;

namespace {

constexpr uint32_t OK = RC_OK, INV = RC_INVALID_ARGUMENT, MIS = RC_MISSING_ARGUMENT;
const double M = MISSING_VALUE;
const double NUL = NULL_ARG;
const double NAN_P = NAN_ARG;

// The smallest k with P(X <= k) >= u, by summing the mass from 0.
template <class Mass>
double lower_quantile(double u, Mass pmf) {
  double sum = 0;
  for (int k = 0; k < 100000; ++k) {
    sum += pmf(k);
    if (sum >= u) return k;
  }
  return -1;
}

double poisson_quantile(double lambda, double u) {
  return lower_quantile(u, [lambda](int k) { return std::exp(k * std::log(lambda) - lambda - std::lgamma(k + 1.0)); });
}

// nu = 0: P(k) = (1 - lambda) lambda^k, geometric.
double geometric_quantile(double lambda, double u) {
  return lower_quantile(u, [lambda](int k) { return (1 - lambda) * std::pow(lambda, k); });
}

// P(m) = theta (theta + eta m)^(m-1) e^(-theta - eta m) / m!.
double genpois_quantile(double theta, double eta, double u) {
  return lower_quantile(u, [theta, eta](int m) {
    return std::exp(std::log(theta) + (m - 1) * std::log(theta + eta * m) - theta - eta * m - std::lgamma(m + 1.0));
  });
}

Reference genpois_reference(double theta, double eta) {
  return [theta, eta](RngStream* s) {
    GenPoisDist d{};
    d.theta = theta;
    d.eta = eta;
    d.p = s->drawUniform(s->engineState);
    d.flags = GENPOIS_LOWER_QUANTILE;
    return genpois_dist_eval(&d) == 0 ? d.lowerQuantile : MISSING_VALUE;
  };
}

Reference cmp_reference(double lambda, double nu) {
  return [lambda, nu](RngStream* s) {
    CmpDist d{};
    d.mode = CMP_LOWER_QUANTILE;
    d.lambda = lambda;
    d.nu = nu;
    d.p = s->drawUniform(s->engineState);
    d.relTol = 1e-15;
    return cmp_dist_eval(&d) == 0 ? d.lowerQuantile : MISSING_VALUE;
  };
}

const std::vector<Case> CASES = {
    // CONMAXPOI (lambda, nu): nu = 1 is Poisson, nu = 0 geometric.
    {"CONMAXPOI", {3, 1}, {0.4}, OK, poisson_quantile(3, 0.4), {}, {}, 1},
    {"CONMAXPOI", {3, 1}, {0.95}, OK, poisson_quantile(3, 0.95), {}, {}, 1},
    {"CONMAXPOI", {25, 1}, {0.3}, OK, poisson_quantile(25, 0.3), {}, {}, 1},
    {"CONMAXPOI", {0.5, 0}, {0.4}, OK, 0, {}, {}, 1},
    {"CONMAXPOI", {0.5, 0}, {0.8}, OK, geometric_quantile(0.5, 0.8), {}, {}, 1},
    {"CONMAXPOI", {0.9, 0}, {0.99}, OK, geometric_quantile(0.9, 0.99), {}, {}, 1},
    {"CONMAXPOI", {4, 2.5}, {0.7}, OK, ANY, {}, {}, 0, cmp_reference(4, 2.5)},
    {"CONMAXPOI", {2, 0.6}, {0.2}, OK, ANY, {}, {}, 0, cmp_reference(2, 0.6)},
    // lambda = 0 with nu = 1: all mass at 0.
    {"CONMAXPOI", {0, 1}, {0.999}, OK, 0, {}, {}, 1},
    // (0, 0) passes the handler's checks; the evaluator refuses it (its
    // overflow guard), after the draw, with no flagged argument.
    {"CONMAXPOI", {0, 0}, {0.5}, INV, M, {}, {}, 1},
    // A diverging normaliser (lambda >= 1 with nu = 0) and an infinite rate.
    {"CONMAXPOI", {2, 0}, {0.5}, INV, M, {}, {}, 1},
    {"CONMAXPOI", {INFINITY, 1}, {0.5}, INV, M, {}, {}, 1},
    // The handler's own silent checks, before any draw.
    {"CONMAXPOI", {-1, 1}, {0.5}, INV, M, {1}, {}, 0},
    {"CONMAXPOI", {1, -0.5}, {0.5}, INV, M, {0, 1}, {}, 0},
    {"CONMAXPOI", {-1, -1}, {0.5}, INV, M, {1}, {}, 0},
    {"CONMAXPOI", {M, 1}, {0.5}, MIS, M, {1}, {}, 0},
    {"CONMAXPOI", {1, M}, {0.5}, MIS, M, {0, 1}, {}, 0},
    {"CONMAXPOI", {NUL, 1}, {0.5}, INV, M, {1}, {}, 0},
    {"CONMAXPOI", {NAN_P, 1}, {0.5}, INV, M, {1}, {}, 0},
    {"CONMAXPOI", {1, NAN_P}, {0.5}, INV, M, {0, 1}, {}, 0},
    {"CONMAXPOI?", {3, 1}, {0.4}, OK, poisson_quantile(3, 0.4), {}, {}, 1},
    // A spread too wide to search (mean about 1e12): no variate, not a 0.
    {"CONMAXPOI", {1e6, 0.5}, {0.5}, INV, M, {}, {}, 1},
    // GENPOISSON (theta, eta), against sums of the mass function.
    {"GENPOISSON", {2, 0.5}, {0.4}, OK, genpois_quantile(2, 0.5, 0.4), {}, {}, 1},
    {"GENPOISSON", {2, 0.5}, {0.05}, OK, 0, {}, {}, 1},
    {"GENPOISSON", {10, 0.3}, {0.77}, OK, genpois_quantile(10, 0.3, 0.77), {}, {}, 1},
    {"GENPOISSON", {1, 0.9}, {0.995}, OK, genpois_quantile(1, 0.9, 0.995), {}, {}, 1},
    {"GENPOISSON", {40, 0.95}, {0.3}, OK, ANY, {}, {}, 0, genpois_reference(40, 0.95)},
    // eta = 0 is the Poisson law.
    {"GENPOISSON", {3, 0}, {0.4}, OK, poisson_quantile(3, 0.4), {}, {}, 1},
    {"GENPOISSON", {30, 0}, {0.9}, OK, poisson_quantile(30, 0.9), {}, {}, 1},
    // The upper bounds hold with their tolerance (1 + 2^-42) unless the keyword ends in "?".
    {"GENPOISSON", {2, 0.9500000000002}, {0.6}, OK, ANY, {}, {}, 0, genpois_reference(2, 0.9500000000002)},
    {"GENPOISSON", {2, 0.9500000000003}, {0.6}, INV, M, {0, 1}, {}, 0},
    {"GENPOISSON", {2, 0.96}, {0.6}, INV, M, {0, 1}, {}, 0},
    {"GENPOISSON?", {2, 0.96}, {0.6}, OK, genpois_quantile(2, 0.96, 0.6), {}, {}, 1},
    {"GENPOISSON", {100000.00000002, 0.5}, {0.5}, OK, ANY, {}, {}, 0, genpois_reference(100000.00000002, 0.5)},
    {"GENPOISSON", {2e5, 0.5}, {0.5}, INV, M, {1}, {}, 0},
    {"GENPOISSON?", {2e5, 0.5}, {0.5}, OK, ANY, {}, {}, 0, genpois_reference(2e5, 0.5)},
    // With "?" the evaluator's own bound eta < 1 remains: a failure after the draw.
    {"GENPOISSON?", {2, 1}, {0.5}, INV, M, {}, {}, 1},
    {"GENPOISSON?", {INFINITY, 0.5}, {0.5}, INV, M, {}, {}, 1},
    // A spread beyond the distribution function's term limit: no quantile.
    {"GENPOISSON?", {2, 0.999}, {0.9999}, INV, M, {}, {}, 1},
    // The lower bounds stay with "?".
    {"GENPOISSON?", {0, 0.5}, {0.5}, INV, M, {1}, {}, 0},
    {"GENPOISSON", {-1, 0.5}, {0.5}, INV, M, {1}, {}, 0},
    {"GENPOISSON?", {2, -0.1}, {0.5}, INV, M, {0, 1}, {}, 0},
    {"GENPOISSON", {-1, 2}, {0.5}, INV, M, {1}, {}, 0},
    {"GENPOISSON", {M, 0.5}, {0.5}, MIS, M, {1}, {}, 0},
    {"GENPOISSON", {2, M}, {0.5}, MIS, M, {0, 1}, {}, 0},
    {"GENPOISSON", {NUL, 0.5}, {0.5}, INV, M, {1}, {}, 0},
    {"GENPOISSON", {2, NAN_P}, {0.5}, INV, M, {0, 1}, {}, 0},
};

class InversionHandlers : public ::testing::Test {
 protected:
  minihost::MiniHost host;
};

TEST_F(InversionHandlers, CaseTable) {
  for (const Case& c : CASES) run_case(host, c);
}

}  // namespace
