// The shapes and probabilities at which the gamma quantiles are timed and
// counted beside Boost.Math's gamma_p_inv and gamma_q_inv (double arithmetic
// throughout: promote_double<false>), and one quantile of either side.
#pragma once
#include <boost/math/special_functions/gamma.hpp>

#include "distributions/gamma_dist.h"

namespace gamma_quantile_cases {

using BoostPolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

struct Case {
  double shape, prob;
};
// Shapes up to 1000, where Boost.Math's inverses take a few of its own
// series or continued fraction steps: central and both far tails.
constexpr Case kModerate[] = {
    {0.05, 0.7}, {0.5, 0.01}, {0.5, 0.5},    {1.0, 0.9},   {2.5, 1e-6},  {3.0, 0.3},
    {3.0, 0.999}, {7.0, 0.05}, {20.0, 0.5},  {45.0, 1e-12}, {150.0, 0.8}, {1e3, 0.02},
};
// Large shapes, where Boost.Math's series need up to millions of terms.
constexpr Case kLarge[] = {
    {1e4, 0.6}, {2e5, 1e-4}, {3e6, 1e-3}, {1e8, 0.5}, {2e9, 0.97},
};

// The lower (p = prob) or upper (q = prob) quantile of shape c.shape.
inline double vantrel_quantile(const Case& c, bool upper) {
  GammaDist g{};
  g.flags = upper ? GAMMA_UPPER_QUANTILE : GAMMA_LOWER_QUANTILE;
  g.shape = c.shape;
  g.p = g.q = c.prob;
  gamma_dist_eval(&g);
  return g.x;
}

inline double boost_quantile(const Case& c, bool upper) {
  return upper ? boost::math::gamma_q_inv(c.shape, c.prob, BoostPolicy())
               : boost::math::gamma_p_inv(c.shape, c.prob, BoostPolicy());
}

}  // namespace gamma_quantile_cases
