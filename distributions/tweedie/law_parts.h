// The parts of a Tweedie law's densities that depend on its p, mu and phi
// alone, each by the expression a point takes for it (so the same bits):
// the many densities of one law (the nodes of its tail integrals) take them
// from here instead of computing them at every point.
#pragma once
#include <cstdint>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/deviance.h"
#include "distributions/tweedie/law.h"
#include "distributions/tweedie/router.h"

struct TweedieLawParts {
  uint64_t key[3];      // the bits of p, mu and phi
  bool filled;          // key and parts are a law's
  double lnPhi;         // ln phi
  double slopeMu;       // (1 - p) ln mu
  double lnSlopeScale;  // ln((p - 1) phi)
  TweedieDevianceParts deviance;
  TweedieRoutePlan route;
  TweedieTablePower table;
};

// The parts of the law, kept per thread for the last two laws asked for
// (an integral of the law rescaled and steps of the law as given alternate;
// a third law takes the place of the older entry); the reference holds
// until the thread asks for another law's. No method density asks for
// any, so an integral looks them up once for all its nodes.
const TweedieLawParts& tweedie_law_parts(const TweedieLaw& law);

// tweedie_law_log_density with the law's parts k and lnY = ln(y) given (the
// nodes of an integral share it with their tolerances).
bool tweedie_law_log_density_kept(const TweedieLaw* law, const TweedieLawParts& k, double y, double lnY,
                                  double* logDensity);
