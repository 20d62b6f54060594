#pragma once
// The double-exponential (tanh-sinh) rule of the Kanter integrals in
// distributions/tweedie/kanter.cpp, tabulated: t in [-3.2, 3.2], the steps 1 down to
// 1/512, z = (pi/4)(e^t - e^-t). For each t >= 0, the denominators by which
// the interval's width is divided to give the point's distances from its
// lower and its upper end, and the weight's factors e^t + e^-t and
// cosh(z)^2; the point at -t has the two denominators swapped.
#include <cstdint>

struct TanhSinhNode {
  double fromLo;    // 1 + e^(-2z)
  double fromHi;    // 1 + e^(2z)
  double sum;       // e^t + e^-t
  double coshSq;    // cosh(z)^2
};

constexpr int32_t TANH_SINH_LEVELS = 10;  // step 1, then each level halves it
constexpr int32_t TANH_SINH_NODE_COUNT = 1638;

// Level l's nodes t > 0 are TANH_SINH_NODES[start[l] .. start[l + 1]), in the
// order the rule adds them: t = 1, 2, 3 at level 0, the odd multiples of 2^-l
// up to 3.2 at level l >= 1.
extern const int32_t TANH_SINH_LEVEL_START[TANH_SINH_LEVELS + 1];
extern const TanhSinhNode TANH_SINH_CENTRE;  // t = 0
extern const TanhSinhNode TANH_SINH_NODES[TANH_SINH_NODE_COUNT];
