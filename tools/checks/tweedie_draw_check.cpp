// Reads lines "p mu phi u x" (TWEEDIE lower quantiles x of uniforms u) on
// standard input and says for each whether the quantiles accept it: |F(x) -
// u| <= 1e-9 min(u, 1 - u, 1e-3) on the smaller tail, or x within relative
// 1e-9 of the quantile (F at x (1 -+ 1e-9) brackets u; the refinement's
// Newton step below 1e-9 in ln x). F is the quantiles' own point
// evaluation, which also serves beyond the evaluator's largest argument.
// Prints the lines outside and a summary; built and fed by
// tweedie_draw_check.py.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "distributions/tweedie/quantile_refinement.h"
#include "tests/tweedie/records.h"

int main() {
  double p, mu, phi, u, x;
  int n = 0, byProb = 0, byStep = 0, outside = 0;
  double worst = 0.0;
  while (std::scanf("%lf %lf %lf %lf %lf", &p, &mu, &phi, &u, &x) == 5) {
    TweedieDist d = tweedie_prepared(p, mu, phi, 0.0, TWEEDIE_LOWER_QUANTILE);
    d.density = u;
    const double tol = TWEEDIE_PROB_TOL * std::min({u, 1.0 - u, TWEEDIE_PROB_TOL_CAP});
    // F(at) - u on the smaller tail; false when the evaluation fails.
    auto gap = [&](double at, double* g) {
      tweedie_quantile::TrialPoint t{};
      if (!tweedie_quantile::evaluate_point(&d, at, &t)) return false;
      *g = u <= 0.5 ? t.cdf - u : (1.0 - u) - t.sf;
      return true;
    };
    ++n;
    double g = 0.0, lo = 0.0, hi = 0.0;
    const bool ok = gap(x, &g);
    if (ok && std::fabs(g) <= tol) {
      ++byProb;
      worst = std::max(worst, std::fabs(g) / tol);
      continue;
    }
    if (ok && gap(x * (1.0 - 1e-9), &lo) && gap(x * (1.0 + 1e-9), &hi) && lo <= tol && hi >= -tol) {
      ++byStep;
      continue;
    }
    ++outside;
    std::printf("outside: p=%.17g mu=%.17g phi=%.17g u=%.17g x=%.17g (F(x) - u) / tol = %.3g%s\n", p, mu, phi, u, x,
                g / tol, ok ? "" : " (no evaluation)");
  }
  std::printf("%d draws: %d within the probability tolerance (largest %.3g of it), %d within relative 1e-9 of "
              "the quantile, %d outside\n",
              n, byProb, worst, byStep, outside);
  return outside == 0 ? 0 : 1;
}
