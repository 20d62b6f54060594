// Gauss quadrature of 2 to 100 points: Gauss-Laguerre (weight e^-x on
// [0, inf), nodes shifted), Gauss-Legendre on [lower, upper] and Gauss-Hermite
// (weight e^(-x^2) on the line) about a centre. One pass calls the integrand
// once per node and accumulates several integrals at once: the integrand writes
// one value per integral and the driver adds the weighted values to outputs.
#pragma once
#include <cstdint>

constexpr uint32_t QUAD_LAGUERRE = 1;
constexpr uint32_t QUAD_LEGENDRE = 2;
constexpr uint32_t QUAD_HERMITE = 3;

// Statuses of gauss_quadrature besides 0 and the integrand's own codes.
constexpr int QUAD_UNKNOWN_RULE = 1;
constexpr int QUAD_BAD_POINTS = 2;         // points outside 2..100
constexpr int QUAD_NO_TABLE = 1000;
constexpr int QUAD_BAD_CALLBACKS = -1000;  // conflicting callback and array slots
constexpr int QUAD_PARAMS_WITHOUT_VALUES = -1001;

struct GaussQuadrature;
// Reads q->x (and its own record through q->user), writes q->values[0..outputCount);
// returns 0, or a nonzero code that gauss_quadrature returns at once.
using QuadIntegrandFn = int (*)(GaussQuadrature* q);

// The caller owns the record and zero-fills it before setting the inputs; the
// driver allocates nothing.
struct GaussQuadrature {
  uint32_t rule;              // (in) QUAD_LAGUERRE, QUAD_LEGENDRE or QUAD_HERMITE
  int32_t points;             // (in) n, 2..100
  const double* logWeights;   // (out) natural-log weights (Hermite, Laguerre)
  const double* weights;      // (out) the Legendre table or weightBuffer
  const double* nodes;        // (out) the rule's node table
  uint32_t symmetric;         // (out) 1 when the tables hold only the non-negative nodes
  QuadIntegrandFn integrand;  // (in)
  QuadIntegrandFn integrandExp;  // (in) takes part only in the validation; never called
  int32_t weightCount;        // (out) weights exponentiated into weightBuffer
  int32_t outputCount;        // (in) integrals computed at once
  double* outputs;            // (in) outputCount results, zeroed, then accumulated
  double* values;             // (in) outputCount values written by the integrand
  double* params;             // (in) takes part only in the validation
  double x;                   // abscissa of the current call
  double lower;               // (in) Legendre interval
  double upper;
  double centre;              // (in) Hermite centre
  double shift;               // (in) Laguerre shift: the integrand is called at node - shift
  void* user;                 // (in) the integrand's record; the driver does not read it
  double weightBuffer[100];
};

// 0 with the integrals in q->outputs; otherwise one of the statuses above or the integrand's code.
int gauss_quadrature(GaussQuadrature* q);

// Set symmetric, nodes, weights (and logWeights, weightCount) for q->points;
// 0, or QUAD_BAD_POINTS with the three table pointers null.
int gauss_laguerre_rule(GaussQuadrature* q);
int gauss_legendre_rule(GaussQuadrature* q);
int gauss_hermite_rule(GaussQuadrature* q);

// y[i] = a x[i] for i < count; y may equal x; nothing for count <= 0.
void vector_scale(double* y, const double* x, int count, double a);
// The two builds behind vector_scale, chosen once from the processor's
// features; both give the same results.
void vector_scale_generic(double* y, const double* x, int count, double a);
void vector_scale_avx2(double* y, const double* x, int count, double a);
