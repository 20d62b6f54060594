// Sidi's W-transformation for the sum of an oscillating integral's pieces:
// the integral over [x0, inf) as the limit of F_i = u_0 + ... + u_i, where
// u_i is the integral over the i-th interval between successive zeros and
// x_i the interval's right end. With tau_i = 1 / (x_i - x0) the
// transformation's numerators M and denominators N obey
//   M_i = F_i / u_i, N_i = 1 / u_i,
//   M_j = (M_j - M_(j+1)) / (tau_j - tau_i) for j = i - 1 down to 0 (N alike),
// and the estimate is M_0 / N_0. The tables are updated in place from the
// newest interval back to the first.
#pragma once
#include <cstdint>

struct SidiW {
  static constexpr int32_t CAPACITY = 100;
  double origin;  // x0
  double total;   // F_i
  int32_t count;  // intervals added
  double m[CAPACITY], n[CAPACITY], tau[CAPACITY];
};

// A transformation with no interval yet, from x0 = origin.
SidiW sidi_w_start(double origin);

// Adds the interval integral u whose interval ends at x and writes the new
// estimate. False, with the tables unusable from then on, when they are
// full or an update would leave the double range (the estimate before it
// stands); u must not be 0.
bool sidi_w_add(SidiW* w, double x, double u, double* estimate);
