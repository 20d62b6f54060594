/*
 * Selects a Gauss rule's node and weight tables and, when an integrand and its arrays are set,
 * sums several integrals in one pass over the nodes. gauss_quadrature first rejects conflicting
 * callback and array slots, then lets the rule function load the tables; for Hermite and Laguerre
 * it turns the log weights into weightBuffer. Each node sets q->x, calls the integrand and adds
 * weight times every value to outputs. Laguerre visits every node; Legendre and Hermite mirror
 * non-negative nodes about a centre. vector_scale picks its AVX2 or generic loop once, on the
 * first call.
 */
#include "numeric/quadrature.h"

#include <immintrin.h>

#include "numeric/power.h"
#include "numeric/quadrature_tables.h"
#include "platform/cpu_features.h"

namespace {

bool points_in_range(const GaussQuadrature* q) { return q->points >= 2 && q->points <= GAUSS_MAX_POINTS; }

int no_rule(GaussQuadrature* q) {
  q->nodes = nullptr;
  q->weights = nullptr;
  q->logWeights = nullptr;
  return QUAD_BAD_POINTS;
}

// weightBuffer[i] = e^logWeights[i] for i < count; weights points at it.
void exponentiate_weights(GaussQuadrature* q, int count) {
  q->weightCount = count;
  // Log weights below -708.3964185 give weights of exactly 0 through exp_trap.
  for (int i = 0; i < count; ++i) q->weightBuffer[i] = exp_trap(q->logWeights[i]);
  q->weights = q->weightBuffer;
}

void accumulate(GaussQuadrature* q, double weight) {
  for (int j = 0; j < q->outputCount; ++j) q->outputs[j] += weight * q->values[j];
}

// Calls the integrand at x and adds its weighted values; its nonzero code is returned.
int node(GaussQuadrature* q, double x, double weight) {
  q->x = x;
  const int status = q->integrand(q);
  if (status != 0) return status;
  accumulate(q, weight);
  return 0;
}

// A symmetric rule about c with half-width f: each non-negative node t gives
// the points c + f t and, unless t is 0, c - f t.
int symmetric_pass(GaussQuadrature* q, double c, double f) {
  // Symmetric tables hold only the nodes t >= 0: 4 points give 2 entries and 4 calls, 5 points
  // give 3 entries and 5 calls, with the zero node visited once.
  const int half = (q->points + 1) / 2;
  for (int i = 0; i < half; ++i) {
    const double t = q->nodes[i];
    int status = node(q, c + f * t, q->weights[i]);
    // The mirrored point uses the same weight; a zero node is skipped so its weight is not counted
    // twice.
    if (status == 0 && t != 0.0) status = node(q, c - f * t, q->weights[i]);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace

int gauss_hermite_rule(GaussQuadrature* q) {
  if (!points_in_range(q)) return no_rule(q);
  q->symmetric = 1;
  q->nodes = GAUSS_RULE_TABLES.hermiteNodes[q->points];
  q->logWeights = GAUSS_RULE_TABLES.hermiteLogWeights[q->points];
  // Only the (points + 1) / 2 non-negative Hermite nodes have weights, so only these are
  // exponentiated.
  exponentiate_weights(q, (q->points + 1) / 2);
  return 0;
}

int gauss_legendre_rule(GaussQuadrature* q) {
  if (!points_in_range(q)) return no_rule(q);
  q->symmetric = 1;
  q->nodes = GAUSS_RULE_TABLES.legendreNodes[q->points];
  q->weights = GAUSS_RULE_TABLES.legendreWeights[q->points];
  return 0;
}

int gauss_laguerre_rule(GaussQuadrature* q) {
  if (!points_in_range(q)) return no_rule(q);
  q->symmetric = 0;
  q->nodes = GAUSS_RULE_TABLES.laguerreNodes[q->points];
  q->logWeights = GAUSS_RULE_TABLES.laguerreLogWeights[q->points];
  // The Laguerre tables are not mirrored, so every node has its own weight.
  exponentiate_weights(q, q->points);
  return 0;
}

int gauss_quadrature(GaussQuadrature* q) {
  if (q->integrand != nullptr) {
    if (q->integrandExp != nullptr) return QUAD_BAD_CALLBACKS;
    if (q->values != nullptr && q->params != nullptr) return QUAD_BAD_CALLBACKS;
    if (q->params != nullptr && q->values == nullptr) return QUAD_PARAMS_WITHOUT_VALUES;
  } else {
    if (q->values != nullptr && q->params != nullptr) return QUAD_BAD_CALLBACKS;
    if (q->values != nullptr && q->integrandExp != nullptr) return QUAD_PARAMS_WITHOUT_VALUES;
  }
  int status;
  switch (q->rule) {
    case QUAD_LAGUERRE:
      status = gauss_laguerre_rule(q);
      break;
    case QUAD_LEGENDRE:
      status = gauss_legendre_rule(q);
      break;
    case QUAD_HERMITE:
      status = gauss_hermite_rule(q);
      break;
    default:
      return QUAD_UNKNOWN_RULE;
  }
  if (status != 0) return status;
  // A missing weight table counts only when log weights were loaded, which is the case for Hermite
  // and Laguerre; Legendre supplies weights directly.
  if (q->nodes == nullptr || (q->weights == nullptr && q->logWeights != nullptr)) return QUAD_NO_TABLE;
  // Without an integrand or its arrays, the call only sets up the rule and returns 0, leaving
  // outputs as they were.
  if (q->values == nullptr || q->outputs == nullptr || q->outputCount <= 0 || q->integrand == nullptr) return 0;
  // Outputs are zeroed here because node only adds to them.
  for (int j = 0; j < q->outputCount; ++j) q->outputs[j] = 0.0;

  switch (q->rule) {
    case QUAD_LAGUERRE:
      for (int i = 0; i < q->points; ++i) {
        // The integrand is called at node - shift; it stops at the first nonzero code, leaving
        // outputs partly summed.
        status = node(q, q->nodes[i] - q->shift, q->weights[i]);
        if (status != 0) return status;
      }
      return 0;
    case QUAD_LEGENDRE: {
      // The substitution x = c + f t maps [-1, 1] onto [lower, upper], so dx = f dt and the sum is
      // scaled by f afterwards; for lower 0 and upper 2, c = 1 and f = 1.
      const double f = (q->upper - q->lower) / 2;
      status = symmetric_pass(q, (q->upper + q->lower) / 2, f);
      if (status != 0) return status;
      vector_scale(q->outputs, q->outputs, q->outputCount, f);
      return 0;
    }
    default:
      // Hermite nodes are only translated by the centre, with no scaling.
      return symmetric_pass(q, q->centre, 1.0);
  }
}

void vector_scale_generic(double* y, const double* x, int count, double a) {
  for (int i = 0; i < count; ++i) y[i] = a * x[i];
}

__attribute__((target("avx2"))) void vector_scale_avx2(double* y, const double* x, int count, double a) {
  const __m256d factor = _mm256_set1_pd(a);
  int i = 0;
  // Blocks of four use unaligned loads and stores; the second loop handles the 0 to 3 values left
  // over.
  for (; i + 4 <= count; i += 4) _mm256_storeu_pd(y + i, _mm256_mul_pd(factor, _mm256_loadu_pd(x + i)));
  for (; i < count; ++i) y[i] = a * x[i];
}

void vector_scale(double* y, const double* x, int count, double a) {
  // The static initialiser runs the feature test only on the first call.
  static void (*const impl)(double*, const double*, int, double) =
      cpu_has_avx2() ? vector_scale_avx2 : vector_scale_generic;
  impl(y, x, count, a);
}
