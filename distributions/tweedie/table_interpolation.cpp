// Two-dimensional Lagrange interpolation on the Chebyshev grids of the Tweedie
// tables. One evaluation is a basis of 16 (15) values in p, one of 26 (25) in
// phiPrime, and the sum over the table of C_j B_k T[j][k].
//
// Both builds take every operation in one fixed order, so they give the same
// bits: the node product l(m) in four interleaved chains (node k in chain
// k mod 4, in ascending k), joined as (q0 q1)(q2 q3); B_k = (w_k l) / (m - x_k);
// the table summed by columns, col_k = C_0 T[0][k] + C_1 T[1][k] + ... in row
// order; then lane l = ((B_l col_l + B_l+4 col_l+4) + B_l+8 col_l+8) + B_l+12 col_l+12
// and the result (lane 0 + lane 1) + (lane 2 + lane 3).
#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "distributions/tweedie/density.h"
#include "distributions/tweedie/tables.h"
#include "numeric/elementary.h"
#include "platform/cpu_features.h"

// The vector build loads whole rows of 4 doubles.
static_assert(offsetof(TweedieChebyshevTable, regions) % 32 == 0 && offsetof(TweedieChebyshevTable, p2) % 32 == 0);

namespace {

// Closer than this to a node, the basis is taken in product form, without the
// division by m - x_k.
constexpr double NODE_TOLERANCE = 1.053671212772351e-8;
constexpr int MAX_NODES = 28;  // 26 rounded up to whole vectors of 4

// B_k = w_k times the product over i != k of d_i, for every k < n.
void basis_product_form(const double* d, const double* w, int n, double* basis) {
  for (int k = 0; k < n; ++k) {
    double product = 1.0;
    for (int i = 0; i < n; ++i) {
      if (i != k) product *= d[i];
    }
    basis[k] = w[k] * product;
  }
}

// The Lagrange basis of the n nodes x (weights w) at m into basis[0..n-1], and
// zeros up to the next multiple of 4.
void basis_generic(const double* x, const double* w, int n, double m, double* basis) {
  double d[MAX_NODES];
  bool onNode = false;
  for (int k = 0; k < n; ++k) {
    d[k] = m - x[k];
    onNode |= std::fabs(d[k]) < NODE_TOLERANCE;
  }
  for (int k = n; k % 4 != 0; ++k) basis[k] = 0.0;
  if (onNode) {
    basis_product_form(d, w, n, basis);
    return;
  }
  double q[4] = {1.0, 1.0, 1.0, 1.0};
  for (int k = 0; k < n; ++k) q[k % 4] *= d[k];
  const double l = (q[0] * q[1]) * (q[2] * q[3]);
  for (int k = 0; k < n; ++k) basis[k] = w[k] * l / d[k];
}

// sum_j sum_k C_j B_k T[j][k] over rows of 16 columns, in the order above.
double table_sum_generic(const double* t, int rows, const double* c, const double* b) {
  double col[16];
  for (int k = 0; k < 16; ++k) col[k] = c[0] * t[k];
  for (int j = 1; j < rows; ++j) {
    for (int k = 0; k < 16; ++k) col[k] = col[k] + c[j] * t[16 * j + k];
  }
  double lane[4];
  for (int l = 0; l < 4; ++l)
    lane[l] = ((b[l] * col[l] + b[l + 4] * col[l + 4]) + b[l + 8] * col[l + 8]) + b[l + 12] * col[l + 12];
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// Lanes below n - k of a vector of 4 starting at node k.
__attribute__((target("avx2"), always_inline)) inline __m256i lanes_below(int left) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), _mm256_setr_epi64x(0, 1, 2, 3));
}

__attribute__((target("avx2"), always_inline)) inline void basis_avx2(const double* x, const double* w, int n, double m,
                                                                      double* basis) {
  alignas(32) double d[MAX_NODES];
  const __m256d vm = _mm256_set1_pd(m);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d tol = _mm256_set1_pd(NODE_TOLERANCE);
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d near = _mm256_setzero_pd();
  __m256d q = one;
  // Whole vectors of 4 nodes, then the last one in part.
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d dv = _mm256_sub_pd(vm, _mm256_loadu_pd(x + k));
    near = _mm256_or_pd(near, _mm256_cmp_pd(_mm256_and_pd(dv, absMask), tol, _CMP_LT_OQ));
    _mm256_store_pd(d + k, dv);
    q = _mm256_mul_pd(q, dv);
  }
  if (k < n) {
    const __m256i live = lanes_below(n - k);
    __m256d dv = _mm256_sub_pd(vm, _mm256_maskload_pd(x + k, live));
    near = _mm256_or_pd(
        near, _mm256_and_pd(_mm256_castsi256_pd(live), _mm256_cmp_pd(_mm256_and_pd(dv, absMask), tol, _CMP_LT_OQ)));
    // Lanes past the last node multiply the chains by 1.
    dv = _mm256_blendv_pd(one, dv, _mm256_castsi256_pd(live));
    _mm256_store_pd(d + k, dv);
    q = _mm256_mul_pd(q, dv);
  }
  if (_mm256_movemask_pd(near) != 0) {
    basis_product_form(d, w, n, basis);
    for (int k = n; k % 4 != 0; ++k) basis[k] = 0.0;
    return;
  }
  alignas(32) double chain[4];
  _mm256_store_pd(chain, q);
  const __m256d l = _mm256_set1_pd((chain[0] * chain[1]) * (chain[2] * chain[3]));
  for (k = 0; k + 4 <= n; k += 4)
    _mm256_storeu_pd(basis + k, _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(w + k), l), _mm256_load_pd(d + k)));
  if (k < n) {
    const __m256i live = lanes_below(n - k);
    const __m256d bv = _mm256_div_pd(_mm256_mul_pd(_mm256_maskload_pd(w + k, live), l), _mm256_load_pd(d + k));
    _mm256_storeu_pd(basis + k, _mm256_and_pd(bv, _mm256_castsi256_pd(live)));
  }
}

}  // namespace

void tweedie_table_p_basis_generic(const TweedieTableGrid* g, double mp, double* basis) {
  basis_generic(g->pNodes, g->pWeights, g->pCount, mp, basis);
}

double tweedie_table_interpolate_basis_generic(const TweedieTableGrid* g, const double* basis, double mf) {
  double c[MAX_NODES];
  basis_generic(g->phiNodes, g->phiWeights, g->phiCount, mf, c);
  return table_sum_generic(g->table, g->phiCount, c, basis);
}

double tweedie_table_interpolate_generic(const TweedieTableGrid* g, double mp, double mf) {
  double b[16];
  tweedie_table_p_basis_generic(g, mp, b);
  return tweedie_table_interpolate_basis_generic(g, b, mf);
}

__attribute__((target("avx2"))) void tweedie_table_p_basis_avx2(const TweedieTableGrid* g, double mp, double* basis) {
  basis_avx2(g->pNodes, g->pWeights, g->pCount, mp, basis);
}

__attribute__((target("avx2"))) double tweedie_table_interpolate_basis_avx2(const TweedieTableGrid* g,
                                                                            const double* b, double mf) {
  alignas(32) double c[MAX_NODES];
  basis_avx2(g->phiNodes, g->phiWeights, g->phiCount, mf, c);
  const double* t = g->table;
  __m256d cj = _mm256_set1_pd(c[0]);
  __m256d col0 = _mm256_mul_pd(cj, _mm256_load_pd(t));
  __m256d col1 = _mm256_mul_pd(cj, _mm256_load_pd(t + 4));
  __m256d col2 = _mm256_mul_pd(cj, _mm256_load_pd(t + 8));
  __m256d col3 = _mm256_mul_pd(cj, _mm256_load_pd(t + 12));
  for (int j = 1; j < g->phiCount; ++j) {
    const double* row = t + 16 * j;
    cj = _mm256_set1_pd(c[j]);
    col0 = _mm256_add_pd(col0, _mm256_mul_pd(cj, _mm256_load_pd(row)));
    col1 = _mm256_add_pd(col1, _mm256_mul_pd(cj, _mm256_load_pd(row + 4)));
    col2 = _mm256_add_pd(col2, _mm256_mul_pd(cj, _mm256_load_pd(row + 8)));
    col3 = _mm256_add_pd(col3, _mm256_mul_pd(cj, _mm256_load_pd(row + 12)));
  }
  __m256d lanes = _mm256_mul_pd(_mm256_loadu_pd(b), col0);
  lanes = _mm256_add_pd(lanes, _mm256_mul_pd(_mm256_loadu_pd(b + 4), col1));
  lanes = _mm256_add_pd(lanes, _mm256_mul_pd(_mm256_loadu_pd(b + 8), col2));
  lanes = _mm256_add_pd(lanes, _mm256_mul_pd(_mm256_loadu_pd(b + 12), col3));
  alignas(32) double lane[4];
  _mm256_store_pd(lane, lanes);
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

__attribute__((target("avx2"))) double tweedie_table_interpolate_avx2(const TweedieTableGrid* g, double mp, double mf) {
  alignas(32) double b[16];
  tweedie_table_p_basis_avx2(g, mp, b);
  return tweedie_table_interpolate_basis_avx2(g, b, mf);
}

namespace {

// The build the processor runs, chosen once.
struct TableBuild {
  void (*pBasis)(const TweedieTableGrid*, double, double*);
  double (*fromBasis)(const TweedieTableGrid*, const double*, double);
};
const TableBuild& table_build() {
  static const TableBuild build =
      cpu_has_avx2() ? TableBuild{tweedie_table_p_basis_avx2, tweedie_table_interpolate_basis_avx2}
                     : TableBuild{tweedie_table_p_basis_generic, tweedie_table_interpolate_basis_generic};
  return build;
}

double table_interpolate(const TweedieTableGrid* g, double mp, double mf) {
  const TableBuild& build = table_build();
  alignas(32) double b[16];
  build.pBasis(g, mp, b);
  return build.fromBasis(g, b, mf);
}

TweedieTableGrid region_grid(int r) {
  const TweedieChebyshevTable& t = TWEEDIE_CHEBYSHEV_TABLE;
  return {t.pNodes, t.pWeights, 16, t.phiNodes, t.phiWeights, 26, &t.regions[r][0][0]};
}

}  // namespace

void tweedie_table_power(double p, TweedieTablePower* out) {
  int r = 0;
  while (r < TWEEDIE_TABLE_REGION_COUNT && !(p >= TWEEDIE_TABLE_REGIONS[r].pLow && p < TWEEDIE_TABLE_REGIONS[r].pHigh))
    ++r;
  out->region = r < TWEEDIE_TABLE_REGION_COUNT ? r : -1;
  if (out->region < 0) return;
  const TweedieTableRegion& region = TWEEDIE_TABLE_REGIONS[r];
  const TweedieTableGrid g = region_grid(r);
  table_build().pBasis(&g, 2.0 * (p - region.pLow) / region.pWidth - 1.0, out->basis);
}

int tweedie_table_density(const TweedieTablePower& t, double f, double* methodDensity, double* methodLogDensity) {
  // A phiPrime that underflowed to 0 (y far below or above the double range
  // of y^(2-p)) has no tabulated density: v / sqrt(0) is no number to compose.
  if (!(f > 0.0) || t.region < 0) return 1;
  const TweedieTableGrid g = region_grid(t.region);
  const double v = table_build().fromBasis(&g, t.basis, tweedie_table_row_coordinate(TWEEDIE_TABLE_REGIONS[t.region], f));
  *methodDensity = v / std::sqrt(f);
  *methodLogDensity = ln(*methodDensity);
  return 0;
}

int tweedie_table_eval(TweedieDist*, double mp, double mf, int r, double* out) {
  if (out == nullptr || r < 0 || r >= TWEEDIE_TABLE_REGION_COUNT) return 1;
  const TweedieTableGrid g = region_grid(r);
  *out = table_interpolate(&g, mp, mf);
  return 0;
}

int tweedie_table_p2(TweedieDist*, double mp, double mf, double* out) {
  if (out == nullptr) return 1;
  const TweedieChebyshevTable& t = TWEEDIE_CHEBYSHEV_TABLE;
  const TweedieTableGrid g = {t.p2PNodes, t.p2PWeights, 15, t.p2PhiNodes, t.p2PhiWeights, 25, &t.p2[0][0]};
  *out = table_interpolate(&g, mp, mf);
  return 0;
}
