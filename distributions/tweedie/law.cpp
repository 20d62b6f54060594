/*
 * Builds the compact law an evaluation works on from a validated record, copies a density method's
 * results between a record and a point, keeps each thread's derived parts for the last two laws,
 * and evaluates the log density of a law at y without a record. tweedie_law_parts caches by the
 * exact bits of p, mu and phi. tweedie_law_log_density_kept checks y, routes it, and then adds the
 * deviance exponent to the chosen method's log of y a(y, phi).
 */
#include "distributions/tweedie/law.h"

#include <algorithm>
#include <bit>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/deviance.h"
#include "distributions/tweedie/law_parts.h"
#include "distributions/tweedie/router.h"
#include "numeric/constants.h"

// A p2Window of 0 in the record takes TWEEDIE_P2_WINDOW, so the law's window is never 0.
TweedieLaw tweedie_law(const TweedieDist* d) {
  TweedieLaw l{};
  l.power = d->power;
  l.mu = d->mu;
  l.phi = d->phi;
  l.alpha = (2.0 - d->power) / (1.0 - d->power);
  l.accuracy = d->accuracy;
  l.p2Window = d->p2Window != 0.0 ? d->p2Window : TWEEDIE_P2_WINDOW;
  l.noTable = d->noTable;
  l.forceFourier = d->forceFourier;
  l.workLeft = d->workLeft;
  return l;
}

// y, alpha, phiPrime and zeroProb are copied from the record as it holds them, not derived again,
// so the point matches the record's preparation.
TweediePoint tweedie_point_of(const TweedieDist* d) {
  TweediePoint t{tweedie_law(d)};
  t.alpha = d->alpha;
  t.y = d->y;
  t.phiPrime = d->phiPrime;
  t.zeroProb = d->zeroProb;
  tweedie_load_results(d, &t);
  return t;
}

// Copies exactly the fields that tweedie_store_point writes, so a load after a store gives the
// same results.
void tweedie_load_results(const TweedieDist* d, TweediePoint* t) {
  t->methodDensity = d->methodDensity;
  t->methodLogDensity = d->methodLogDensity;
  t->seriesLogSums[0] = d->seriesLogSums[0];
  t->seriesLogSums[1] = d->seriesLogSums[1];
  t->seriesRange[0] = d->seriesRange[0];
  t->seriesRange[1] = d->seriesRange[1];
  t->fourierAngle = d->fourierAngle;
  t->fourierRho = d->fourierRho;
  t->fourierRhoPower = d->fourierRhoPower;
  t->zeroSpacing = d->zeroSpacing;
}

void tweedie_store_point(const TweediePoint& t, TweedieDist* d) {
  d->methodDensity = t.methodDensity;
  d->methodLogDensity = t.methodLogDensity;
  d->seriesLogSums[0] = t.seriesLogSums[0];
  d->seriesLogSums[1] = t.seriesLogSums[1];
  d->seriesRange[0] = t.seriesRange[0];
  d->seriesRange[1] = t.seriesRange[1];
  d->fourierAngle = t.fourierAngle;
  d->fourierRho = t.fourierRho;
  d->fourierRhoPower = t.fourierRhoPower;
  d->zeroSpacing = t.zeroSpacing;
}

namespace {

// A two-entry cache; each thread has its own through the thread_local below.
struct KeptLawParts {
  TweedieLawParts entry[2] = {};
  int32_t next = 0;  // the entry a new law replaces (the older one)
};
thread_local KeptLawParts keptLawParts;

void fill_parts(const TweedieLaw& law, TweedieLawParts* k) {
  const double p = law.power;
  k->lnPhi = ln(law.phi);
  k->slopeMu = (1.0 - p) * ln(law.mu);
  k->lnSlopeScale = ln((p - 1.0) * law.phi);
  tweedie_deviance_parts(p, law.mu, law.phi, &k->deviance);
  k->route = tweedie_route_plan(p);
  tweedie_table_power(p, &k->table);
}

}  // namespace

// Keys compare bits, so 0.0 and -0.0 are different laws. Misses alternate slots: laws A, B, A, C
// put A in 0 and B in 1, A hits, and C overwrites slot 0, so a reference to A's parts is stale
// after C.
const TweedieLawParts& tweedie_law_parts(const TweedieLaw& law) {
  KeptLawParts& kept = keptLawParts;
  const uint64_t key[3] = {std::bit_cast<uint64_t>(law.power), std::bit_cast<uint64_t>(law.mu),
                           std::bit_cast<uint64_t>(law.phi)};
  for (TweedieLawParts& e : kept.entry) {
    if (e.filled && e.key[0] == key[0] && e.key[1] == key[1] && e.key[2] == key[2]) return e;
  }
  TweedieLawParts& e = kept.entry[kept.next];
  kept.next ^= 1;
  e.key[0] = key[0];
  e.key[1] = key[1];
  e.key[2] = key[2];
  e.filled = true;
  fill_parts(law, &e);
  return e;
}

bool tweedie_law_log_density(const TweedieLaw* law, double y, double* logDensity) {
  // ln(y) is taken once here and reused by the overflow check and the deviance exponent.
  return tweedie_law_log_density_kept(law, tweedie_law_parts(*law), y, ln(y), logDensity);
}

bool tweedie_law_log_density_kept(const TweedieLaw* law, const TweedieLawParts& k, double y, double lnY,
                                  double* logDensity) {
  const double p = law->power;
  if (p == 1.0) return false;
  // The evaluator's range of y: phi / y^(2-p) within the double range.
  if (!(y >= 0.0 && y <= DBL_MAX_VALUE)) return false;
  // Rejects y where ln(phi / y^(2-p)) exceeds the largest double's log; y at or below the smallest
  // normal skips this check.
  if (y > DBL_MIN_NORMAL && k.lnPhi + (p - 2.0) * lnY > LN_DBL_MAX) return false;
  const double f = tweedie_phi_prime(*law, y);
  const TweedieRoute route = tweedie_route_at(k.route, *law, y, f);
  if (route == TweedieRoute::POINT_MASS) {
    *logDensity = tweedie_log_zero_mass(p, law->mu, law->phi);
    return true;
  }
  // A failed deviance exponent fails the whole density.
  double exponent;
  if (!tweedie_deviance_exponent_at(k.deviance, p, law->mu, law->phi, y, lnY, &exponent)) return false;
  // The tables at the law's kept power; the other methods on a point of the law.
  double methodDensity, methodLogDensity;
  // The table uses the power kept in the parts. Other routes build a full point and read its log.
  // The result is ln(y a) - ln y + exponent, floored at LOG_ZERO.
  if (route == TweedieRoute::TABLE) {
    if (tweedie_table_density(k.table, f, &methodDensity, &methodLogDensity) != 0) return false;
  } else {
    TweediePoint t = tweedie_point_at(*law, y, f);
    if (tweedie_method_density(&t, route) != 0) return false;
    methodLogDensity = t.methodLogDensity;
  }
  // A method density that is not a number is no density (the Fourier
  // inversion can end on a non-positive value); a zero one is LOG_ZERO.
  if (methodLogDensity != methodLogDensity) return false;
  *logDensity = std::max(methodLogDensity - lnY + exponent, LOG_ZERO);
  return true;
}
