// Tweedie records for tests and benchmarks: zero-filled, with the law, the
// argument and the operation bits set, as a caller of the evaluator fills
// them; prepared (phiPrime, alpha, zeroProb), and with their density method
// chosen, for tests of the parts below the evaluator; and points of a law
// (law.h), as the density methods take them.
#pragma once
#include <cstdint>

#include "distributions/tweedie/law.h"
#include "distributions/tweedie/record.h"
#include "distributions/tweedie/router.h"

inline TweedieDist tweedie_record(double p, double mu, double phi, double y, uint32_t flags) {
  TweedieDist d{};
  d.power = p;
  d.mu = mu;
  d.phi = phi;
  d.y = y;
  d.flags = flags;
  return d;
}

inline TweedieDist tweedie_prepared(double p, double mu, double phi, double y, uint32_t flags) {
  TweedieDist d = tweedie_record(p, mu, phi, y, flags);
  tweedie_prepare(&d);
  return d;
}

inline TweedieDist tweedie_with_method(double p, double mu, double phi, double y, uint32_t flags) {
  TweedieDist d = tweedie_prepared(p, mu, phi, y, flags);
  d.method = tweedie_choose_method(&d);
  return d;
}

inline TweediePoint tweedie_point_at(double p, double mu, double phi, double y) {
  const TweedieDist d = tweedie_record(p, mu, phi, y, 0);
  return tweedie_point(tweedie_law(&d), y);
}
