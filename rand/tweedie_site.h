// TWEEDIE draws by inversion (p > 2) at one call site: the law of the site's
// last draw and, once the same law has come again, the set-up of its
// quantile function, which answers the later draws of that law. A site's
// first draw of a law is always the direct inversion; a site whose set-ups
// are replaced before they have answered SETUP_PAYS_AFTER draws waits for
// ever longer runs of one law before it builds again, so a site whose
// parameters keep changing stops building.
#pragma once
#include <cstdint>

struct ToolContext;
struct TweedieInverseTable;

// TweedieSite.state, for the law now in TweedieSite.law.
constexpr uint8_t TWEEDIE_SITE_DIRECT = 0;  // no set-up: direct inversions
constexpr uint8_t TWEEDIE_SITE_READY = 1;   // the table holds the law
constexpr uint8_t TWEEDIE_SITE_FAILED = 2;  // its set-up failed: direct inversions until the law changes

// The run length of one law at which a site builds its first set-up, and
// the most it is raised to.
constexpr uint32_t SETUP_FIRST_RUN = 2;
constexpr uint32_t SETUP_RUN_MAX = 1u << 20;
// A set-up replaced after fewer draws than this did not pay for itself: the
// site's run length for the next is multiplied by SETUP_RUN_GROWTH.
constexpr uint64_t SETUP_PAYS_AFTER = 256;
constexpr uint32_t SETUP_RUN_GROWTH = 8;

// Zero-filled means no draw yet.
struct TweedieSite {
  uint64_t law[3];   // bits of p, mu and phi of the last draw
  uint32_t run;      // draws of that law in a row
  uint32_t runToBuild;  // run length at which the set-up is built (0: SETUP_FIRST_RUN)
  uint64_t served;   // draws the set-up answered since it was built
  uint8_t state;
  TweedieInverseTable* table;  // from the tool's allocator at the site's first set-up; reused
};

// The evaluator's lower quantile of the uniform u for TWEEDIE(p, mu, phi):
// its status, the quantile in *x.
int tweedie_direct_quantile(double p, double mu, double phi, double u, double* x);

// The lower quantile of the uniform u for TWEEDIE(p, mu, phi), p > 2, at the
// site: from the set-up where it covers u, else by the evaluator. The
// evaluator's status (0 from the set-up), the quantile in *x. A null tool
// gets no set-up.
int tweedie_site_quantile(TweedieSite* site, ToolContext* tool, double p, double mu, double phi, double u,
                          double* x);
