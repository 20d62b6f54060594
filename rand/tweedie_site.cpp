/*
 * Serves TWEEDIE quantiles at one call site, either by the evaluator's direct inversion or from an
 * inverse table built once a law repeats. tweedie_site_quantile matches p, mu and phi against the
 * site's last law, counts the run and builds the table when the run reaches runToBuild. It falls
 * back to direct inversion whenever the table cannot answer.
 */
#include "rand/tweedie_site.h"

#include <algorithm>
#include <bit>

#include "distributions/tweedie/record.h"
#include "distributions/tweedie/driver.h"
#include "distributions/tweedie/inverse_table.h"
#include "host/host_abi.h"
#include "host/host_access.h"

int tweedie_direct_quantile(double p, double mu, double phi, double u, double* x) {
  TweedieDist d{};
  d.power = p;
  d.mu = mu;
  d.phi = phi;
  d.flags = TWEEDIE_LOWER_QUANTILE;
  d.density = u;
  // *x takes lowerQuantile whatever the status.
  const int status = tweedie_dist_eval(&d);
  *x = d.lowerQuantile;
  return status;
}

namespace {

// A new law at the site: its first draw is direct. A set-up that answered
// too few draws of the law before raises the run the next one waits for.
void new_law(TweedieSite* site, const uint64_t* law) {
  if (site->runToBuild == 0) site->runToBuild = SETUP_FIRST_RUN;
  // Example: a table replaced after 100 draws moves the threshold from 2 to 16, then to 128,
  // capped at 2^20.
  if (site->state == TWEEDIE_SITE_READY && site->served < SETUP_PAYS_AFTER)
    site->runToBuild = std::min(site->runToBuild * SETUP_RUN_GROWTH, SETUP_RUN_MAX);
  std::copy(law, law + 3, site->law);
  site->run = 1;
  site->served = 0;
  site->state = TWEEDIE_SITE_DIRECT;
}

}  // namespace

int tweedie_site_quantile(TweedieSite* site, ToolContext* tool, double p, double mu, double phi, double u,
                          double* x) {
  // Compared bitwise, so 0.0 and -0.0 count as different laws.
  const uint64_t law[3] = {std::bit_cast<uint64_t>(p), std::bit_cast<uint64_t>(mu), std::bit_cast<uint64_t>(phi)};
  if (site->state == TWEEDIE_SITE_READY && std::equal(law, law + 3, site->law)) [[likely]] {
    if (tweedie_table_quantile(site->table, u, x)) {
      ++site->served;
      return TWEEDIE_OK;
    }
    return tweedie_direct_quantile(p, mu, phi, u, x);
  }
  // A zero-filled site holds the bits of p = mu = phi = 0.0, so run == 0, not the comparison,
  // marks its first draw.
  if (site->run == 0 || !std::equal(law, law + 3, site->law)) {
    new_law(site, law);
    // A law the evaluator refuses gets no set-up.
    const int status = tweedie_direct_quantile(p, mu, phi, u, x);
    if (status != TWEEDIE_OK) site->state = TWEEDIE_SITE_FAILED;
    return status;
  }
  if (site->run < SETUP_RUN_MAX) ++site->run;
  // Only the DIRECT state builds, so a FAILED law never retries. With runToBuild 2, the second
  // draw in a row builds the table.
  if (site->state == TWEEDIE_SITE_DIRECT && site->run >= site->runToBuild && tool != nullptr) {
    if (site->table == nullptr)
      site->table = static_cast<TweedieInverseTable*>(host_allocate(tool, sizeof(TweedieInverseTable), ALLOC_RECORD));
    const bool built = site->table != nullptr && tweedie_table_build(site->table, p, mu, phi) == TWEEDIE_TABLE_OK;
    site->state = built ? TWEEDIE_SITE_READY : TWEEDIE_SITE_FAILED;
    if (built && tweedie_table_quantile(site->table, u, x)) {
      ++site->served;
      return TWEEDIE_OK;
    }
  }
  return tweedie_direct_quantile(p, mu, phi, u, x);
}
