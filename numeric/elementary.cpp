#include "numeric/elementary.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace {

using elementary_detail::sincos_kernel;

double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

// 2^e for -1022 <= e <= 1023.
double power_of_two(int e) { return from_bits(static_cast<uint64_t>(e + 1023) << 52); }

// Exact product a b as head and error (Dekker), by Veltkamp's halves.
void two_prod(double a, double b, double* p, double* e) {
  constexpr double SPLIT = 134217729.0;  // 2^27 + 1
  const double ca = SPLIT * a, cb = SPLIT * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  *p = a * b;
  *e = ((ah * bh - *p) + ah * bl + al * bh) + al * bl;
}

// ax = m 2^e (m an integer of 53 bits, e >= -32) reduced modulo pi/2 by the
// bits of 2/pi (Payne and Hanek): only the 192 bits of 2/pi that reach the last
// two integer bits and the first 190 fraction bits of m 2^e 2/pi are multiplied,
// in integer arithmetic; the bits beyond add less than 2^-137 quarter turns.
double sincos_huge(double ax, uint32_t shift, uint64_t signBit) {
  const uint64_t bits = std::bit_cast<uint64_t>(ax);
  const uint64_t m = (bits & 0x000FFFFFFFFFFFFFull) | 0x0010000000000000ull;
  const int e = static_cast<int>(bits >> 52) - 1075;
  // The window holds the bits of 2/pi at 2^-(e - 1) .. 2^-(e + 190); in the table, whose
  // word 0 is a zero word, bit 2^-q is bit (q + 63) % 64 from the top of word (q + 63) / 64.
  const int last = e + 190 + 63;
  const int w = last >> 6;
  const int sh = 63 - (last & 63);
  const unsigned long long* a = TWO_OVER_PI_BITS;
  const uint64_t w0 = (a[w] >> sh) | ((a[w - 1] << 1) << (63 - sh));
  const uint64_t w1 = (a[w - 1] >> sh) | ((a[w - 2] << 1) << (63 - sh));
  const uint64_t w2 = (a[w - 2] >> sh) | ((a[w - 3] << 1) << (63 - sh));
  using u128 = unsigned __int128;
  const u128 p0 = static_cast<u128>(m) * w0;
  const u128 p1 = static_cast<u128>(m) * w1 + static_cast<uint64_t>(p0 >> 64);
  // m 2^e 2/pi modulo 4, in units of 2^-190: r2 r1 (r0 is dropped, below 2^-126).
  const uint64_t r1 = static_cast<uint64_t>(p1);
  const uint64_t r2 = static_cast<uint64_t>(p1 >> 64) + m * w2;
  const uint64_t n = (r2 + (1ull << 61)) >> 62;
  const uint64_t f2 = r2 - (n << 62);  // the fraction f in [-1/2, 1/2), two's complement
  const bool negative = (f2 >> 63) != 0;
  u128 mag = (static_cast<u128>(f2) << 64) | r1;
  if (negative) mag = ~mag + 1;
  double yh = 0.0, yl = 0.0;
  if (mag != 0) {
    const uint64_t top = static_cast<uint64_t>(mag >> 64);
    const int lz = top != 0 ? std::countl_zero(top) : 64 + std::countl_zero(static_cast<uint64_t>(mag));
    const u128 u = mag << lz;
    const uint64_t t1 = static_cast<uint64_t>(u >> 64), t0 = static_cast<uint64_t>(u);
    // |f| = (hi 2^75 + lo 2^22 + below 2^22) 2^-(lz + 126) quarter turns.
    const double hi = static_cast<double>(t1 >> 11) * power_of_two(-51 - lz);
    const double lo = static_cast<double>(((t1 & 0x7FF) << 42) | (t0 >> 22)) * power_of_two(-104 - lz);
    double ph, pl;
    two_prod(hi, PIO2_HEAD, &ph, &pl);
    pl += hi * PIO2_TAIL + lo * PIO2_HEAD;
    yh = ph + pl;
    yl = (ph - yh) + pl;
    if (negative) {
      yh = -yh;
      yl = -yl;
    }
  }
  return sincos_kernel(yh, yl, static_cast<uint32_t>(n) + shift, signBit);
}

}  // namespace

double ln_special(double x) {
  if (x != x) return x + x;
  constexpr double INF = std::numeric_limits<double>::infinity();
  if (x == 0.0) return -INF;  // either zero
  if (x < 0.0) return (x - x) / (x - x);           // NaN
  if (x == INF) return x;
  // Subnormal: scale into the normal range and correct the exponent.
  return elementary_detail::ln_normal(x * 0x1p54, -54);
}

double sincos_special(double x, uint32_t shift, uint64_t signBit) {
  const double ax = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull);
  if (ax < 0x1p-26) {
    // sin x rounds to x; cos comes from the kernel (it is 1 - 2^-53 near 2^-26).
    if ((shift & 1) == 0) return std::bit_cast<double>(std::bit_cast<uint64_t>(ax) | signBit);
    return sincos_kernel(ax, 0.0, shift, 0);
  }
  if (!(ax < std::numeric_limits<double>::infinity())) return x - x;  // NaN for infinities and NaN
  return sincos_huge(ax, shift, signBit);
}

double arctan_special(double x) {
  if (x != x) return x + x;
  const uint64_t signBit = std::bit_cast<uint64_t>(x) & 0x8000000000000000ull;
  const double ax = std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ signBit);
  if (ax < 1.0) return x;  // |x| < 2^-27: atan x rounds to x
  // |x| >= 2^60: pi/2 - 1/|x| rounds to pi/2.
  return std::bit_cast<double>(std::bit_cast<uint64_t>(PIO2_HEAD) | signBit);
}

double power_special(double y, double s, double tail) {
  using namespace elementary_detail;
  // y (lh + ll) = p + el with lh + ll = s + tail not overlapping, so that |el|
  // stays near an ulp of p and its rounding far below what the result needs.
  const double lh = s + tail;
  const double ll = (s - lh) + tail;  // exact: |s| > |tail|
  const double p = y * lh;
  const double yh = head26(y), yl = y - yh;
  const double hh = head26(lh), hl = lh - hh;
  const double el = ((((yh * hh - p) + yh * hl) + yl * hh) + yl * hl) + y * ll;
  // e^709.8 is beyond the largest double and its half ulp, e^-745.2 below
  // half the least subnormal (which rounds to 0); el moves p by far less.
  if (p > 709.8) return std::numeric_limits<double>::infinity();
  if (!(p >= -745.2)) return p != p ? p : 0.0;
  uint64_t n;
  const double nd = exp_step_count(p + el, &n);
  const double ra = p - nd * EXP_STEP_HEAD;  // exact
  const double rb = el - nd * EXP_STEP_TAIL;
  double v;
  const double u = exp_parts(ra, rb, EXP_TABLE[n & 255], &v);
  if (p > 0) {
    // 2^(n/256) may lie beyond the double range: scale it down by 2^1009 and back.
    const double scale = std::bit_cast<double>(exp_scale_bits(n) - (1009ull << 52));
    return (scale * u + scale * v) * 0x1p1009;
  }
  // The result scaled up by 2^1022 is below 1 where it is subnormal.
  const double scale = std::bit_cast<double>(exp_scale_bits(n) + (1022ull << 52));
  const double hi = scale * u;  // exact
  const double lo = scale * v;
  const double scaled = hi + lo;
  if (scaled >= 1.0) return scaled * 0x1p-1022;
  // Rounded once, to the subnormal grid: 1 + hi + lo keeps the multiples of
  // 2^-52 (2^-1074 once scaled back), the error of 1 + hi carried beside it.
  const double w = 1.0 + hi;
  const double wl = ((1.0 - w) + hi) + lo;  // the first sum exact: hi <= 1
  return ((w + wl) - 1.0) * 0x1p-1022;
}
