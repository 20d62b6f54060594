// Normal, gamma and beta variates.
//   rv_normal: Marsaglia's polar method, keeping the second variate as a spare.
//   rv_gamma: Cheng's GB (1977) for shape > 1, without the squeeze; for
//     shape <= 1 a two-piece envelope (power law below 1/2, exponential tail
//     above), plus exponential variates for the whole part.
//   rv_beta: Atkinson and Whittaker's switching method for a, b < 1, Cheng's
//     BB and BC (1978) for the others, inversion when a parameter is 1.
#include <algorithm>
#include <bit>
#include <cmath>

#include "host/double_convert.h"
#include "host/missing.h"
#include "numeric/constants.h"
#include "numeric/elementary.h"
#include "numeric/log_gamma.h"
#include "numeric/power.h"
#include "rand/variates.h"
#include "rng/rng_method.h"
#include "rng/stream.h"

namespace {


inline double draw(RngStream* s) { return s->drawUniform(s->engineState); }

// From this alpha = a + b on, Cheng's BB and BC tests take their exponents
// in forms without cancellation: as written they difference terms of size
// alpha (alpha ln(alpha / (hi + w)), lo - w), whose rounding of about
// alpha 1e-16 distorts the acceptance (at alpha = 2e16 and beyond the law
// is visibly wrong).
constexpr double BETA_LARGE_ALPHA = 0x1p20;

// One polar pair: returns the first variate and keeps the second as the spare;
// the missing value when the attempts run out. s of exactly 0 (both uniforms
// 1/2, which a 64-bit engine can give) is rejected like s >= 1: it would
// divide by zero.
double polar_pair(RngStream* s) {
  for (int32_t attempt = 0; attempt < VARIATE_ATTEMPT_LIMIT; ++attempt) {
    const double u1 = draw(s);
    const double y1 = (u1 - 1.0) + u1;
    const double u2 = draw(s);
    const double y2 = (u2 - 1.0) + u2;
    const double sq = y1 * y1 + y2 * y2;
    if (sq < 1.0 && sq > 0.0) {
      const double f = std::sqrt(-2.0 * ln(sq) / sq);
      s->normalSpare = y2 * f;
      s->normalSpareValid = 1;
      return y1 * f;
    }
  }
  return MISSING_VALUE;
}

double next_normal(RngStream* s) {
  if (s->normalSpareValid) {
    s->normalSpareValid = 0;
    return s->normalSpare;
  }
  return polar_pair(s);
}

// ln(1 + j/16), j = 0 .. 16 (Python's math.log), for the bounds of gamma_accepts.
constexpr double LOG_ONE_PLUS_SIXTEENTHS[17] = {
    0.0, 0.06062462181643484, 0.11778303565638346, 0.17185025692665923, 0.22314355131420976,
    0.27193371548364176, 0.3184537311185346, 0.3629054936893685, 0.4054651081081644, 0.44628710262841953,
    0.4855078157817008, 0.5232481437645479, 0.5596157879354227, 0.5947071077466928, 0.6286086594223741,
    0.661398482245365, 0.6931471805599453};

// The acceptance test of Cheng's GB, lhs >= ln z. A normal z = 2^e (1 + f)
// has ln z in [e ln 2 + ln(1 + j/16), e ln 2 + ln(1 + (j + 1)/16)) with
// j = floor(16 f); a left side that clears this interval by 1e-9, far more
// than ln or the bounds can be off by, gets the answer ln z would give
// without it. Otherwise (and for a NaN side or a z that is not a normal
// number) ln z itself decides.
bool gamma_accepts(double lhs, double z) {
  const uint64_t b = std::bit_cast<uint64_t>(z);
  const uint64_t biased = b >> 52;  // sign bit 0 and exponent field
  if (biased - 1 < 2046) {
    const double whole = static_cast<double>(static_cast<int64_t>(biased) - 1023) * 0.6931471805599453;
    const uint64_t j = (b >> 48) & 0xF;
    if (lhs >= whole + LOG_ONE_PLUS_SIXTEENTHS[j + 1] + 1e-9) return true;
    if (lhs < whole + LOG_ONE_PLUS_SIXTEENTHS[j] - 1e-9) return false;
  }
  return lhs >= ln(z);
}

// From this shape on the left side of Cheng's test, (a - ln 4) - a e^v +
// v (a + r), is a difference of terms of size a that would leave rounding
// errors of about a 2^-52 in it; it is taken as v r - ln 4 - a (e^v - v - 1)
// instead, whose terms keep their digits.
constexpr double GAMMA_LARGE_SHAPE = 65536.0;

// e^v - 1 - v by its series for |v| < 1/2 (terms to v^20 / 20!, past the
// rounding), directly beyond, where it cancels no more than a few bits.
double exp_minus_one_minus_x(double v) {
  if (!(std::fabs(v) < 0.5)) return exp_trap(v) - 1.0 - v;
  double s = 1.0;
  for (int n = 20; n >= 3; --n) s = 1.0 + v / n * s;
  return 0.5 * v * v * s;
}

void gamma_setup(GammaCache& c, double a) {
  // Only the envelope branch (shape <= 1) reads the whole part.
  c.wholeCount = double_to_i32_trunc(std::floor(a));
  c.shape = a;
  c.fraction = a - c.wholeCount;
  if (a > 1.0) {
    const double root = std::sqrt((a - 1.0) + a);
    c.chengInvRoot = 1.0 / root;
    c.chengShift = a - 1.3862943611198906;
    c.chengSlope = 1.0 / c.chengInvRoot + a;
  } else {
    if (c.fraction != 0.0) c.fractionInverse = 1.0 / c.fraction;
    c.fractionMinusOne = c.fraction - 1.0;
    c.leftProbability = 0.5 / (0.606530659712633 * c.fraction + 0.5);
  }
}

// Fill mode of rv_normal: at least one element, then up to the fill count.
[[gnu::noinline]] double fill_normals(RngStream* s) {
  uint64_t i = 0;
  do {
    s->fillTarget[i] = next_normal(s);
  } while (++i < s->fillCount);
  return 0.0;
}

}  // namespace

double rv_normal(RngStream* s) {
  rng_no_op(s, 1);
  if (s->fillTarget == nullptr) return next_normal(s);
  return fill_normals(s);
}

double rv_gamma(double a, RngStream* s) {
  rng_no_op(s, 1);
  GammaCache& c = s->gammaCache;
  if (a != c.shape) gamma_setup(c, a);
  if (a > 1.0) {
    // Beyond about 9e307, 2a - 1 overflows: the slope is infinite, every test
    // compares with NaN and no attempt could ever be accepted.
    if (!(c.chengSlope < INFINITY)) return MISSING_VALUE;
    const bool large = a >= GAMMA_LARGE_SHAPE;
    const double root = large ? 1.0 / c.chengInvRoot : 0.0;  // sqrt(2a - 1)
    for (int32_t attempt = 0; attempt < VARIATE_ATTEMPT_LIMIT; ++attempt) {
      const double u1 = draw(s);
      const double u2 = draw(s);
      const double v = c.chengInvRoot * ln(u1 / (1.0 - u1));
      const double x = a * exp_trap(v);
      const double lhs = large ? v * root - 1.3862943611198906 - a * exp_minus_one_minus_x(v)
                               : c.chengShift - x + v * c.chengSlope;
      if (gamma_accepts(lhs, u1 * u1 * u2)) return x;
    }
    return MISSING_VALUE;
  }
  if (!(a <= 1.0)) return MISSING_VALUE;  // NaN
  double g = 0.0;
  if (c.fraction != 0.0) {
    int32_t attempt = 0;
    for (;; ++attempt) {
      if (attempt == VARIATE_ATTEMPT_LIMIT) return MISSING_VALUE;
      const double u1 = draw(s);
      const double u2 = draw(s);
      const double u3 = draw(s);
      double t;
      if (u1 > c.leftProbability) {
        g = 0.5 - ln(u2);
        t = pow_trap(2.0 * g, c.fractionMinusOne);
      } else {
        g = 0.5 * pow_trap(u2, c.fractionInverse);
        t = exp_trap(-g);
      }
      if (t >= u3) break;
    }
  }
  double product = 1.0;
  for (int32_t i = 0; i < c.wholeCount; ++i) product *= draw(s);
  return g - ln(product);
}

double rv_beta(double a, double b, RngStream* s) { return rv_beta_rest(a, b, s, nullptr); }

double rv_beta_rest(double a, double b, RngStream* s, double* rest) {
  rng_no_op(s, 1);
  // Each case forms 1 - x where it is a quotient or power of its own, so that
  // a variate next to 1 keeps the digits of its distance from 1.
  const auto give = [rest](double x, double complement) {
    if (rest) *rest = complement;
    return x;
  };
  BetaCache& c = s->betaCache;
  const bool cached = a == c.alpha && b == c.beta;
  double* k = c.setup;

  if (a < 1.0 && b < 1.0 && a > 0.0 && b > 0.0) {
    if (!cached) {
      c.alpha = a;
      c.beta = b;
      k[0] = 1.0 / (std::sqrt(((1.0 - b) * b / a) / (1.0 - a)) + 1.0);
      k[1] = b * k[0] / ((1.0 - k[0]) * a + b * k[0]);
    }
    const double t = k[0], p = k[1];
    // A split point of exactly 0 or 1 (b / a or a / b beyond the double
    // range) leaves one piece empty and the other rejecting for ever.
    if (!(t > 0.0 && t < 1.0)) return MISSING_VALUE;
    for (int32_t attempt = 0; attempt < VARIATE_ATTEMPT_LIMIT; ++attempt) {
      const double u = draw(s);
      const double e = -ln(draw(s));
      if (u <= p) {
        const double x = t * pow_trap(u / p, 1.0 / a);
        if (e >= (t - x) * (1.0 - b) / (1.0 - t)) return give(x, 1.0 - x);
        if (e >= (1.0 - b) * ln((1.0 - x) / (1.0 - t))) return give(x, 1.0 - x);
      } else {
        const double y = (1.0 - t) * pow_trap((1.0 - u) / (1.0 - p), 1.0 / b);
        const double x = 1.0 - y;
        if (e >= (x / t - 1.0) * (1.0 - a)) return give(x, y);
        if (e >= (1.0 - a) * ln(x / t)) return give(x, y);
      }
    }
    return MISSING_VALUE;
  }

  if (a > 1.0 && b > 1.0) {
    if (!cached) {
      c.alpha = a;
      c.beta = b;
      k[0] = std::min(a, b);
      k[1] = std::max(a, b);
      k[2] = k[0] + k[1];
      k[3] = std::sqrt((k[2] - 2.0) / (2.0 * k[1] * k[0] - k[2]));
      k[4] = k[0] + 1.0 / k[3];
    }
    const double lo = k[0], hi = k[1], alpha = k[2], beta = k[3], gamma = k[4];
    // When 2 hi lo overflows, beta is 0 and gamma infinite: every test is NaN.
    if (!(alpha < INFINITY && gamma < INFINITY)) return MISSING_VALUE;
    for (int32_t attempt = 0; attempt < VARIATE_ATTEMPT_LIMIT; ++attempt) {
      const double u1 = draw(s);
      const double u2 = draw(s);
      const double v = beta * ln(u1 / (1.0 - u1));
      const double w = lo * exp_trap(v);
      const double z = u1 * u1 * u2;
      // With q = lo (e^v - 1) / alpha small (w next to lo), gamma v + lo - w
      // is v / beta - lo (e^v - 1 - v), and r + alpha ln(alpha / (hi + w))
      // that plus alpha (q - ln(1 + q)).
      const double q = alpha < BETA_LARGE_ALPHA ? 1.0 : lo * exp_minus_one(v) / alpha;
      bool accept;
      if (!(std::fabs(q) < 0.5)) {
        const double r = gamma * v - 1.38629436;
        const double t = r + lo - w;
        accept = t + 2.60943791 > 5.0 * z || t >= ln(z) || r + alpha * ln(alpha / (hi + w)) >= ln(z);
      } else {
        const double t = v / beta - lo * exp_minus_one_minus_x(v) - 1.38629436;
        accept = t + 2.60943791 > 5.0 * z || t >= ln(z) || t + alpha * x_minus_log_one_plus(q) >= ln(z);
      }
      if (accept) {
        return lo == a ? give(w / (hi + w), hi / (hi + w)) : give(hi / (hi + w), w / (hi + w));
      }
    }
    return MISSING_VALUE;
  }

  if ((a > 0.0 && a < 1.0 && b > 1.0) || (b > 0.0 && b < 1.0 && a > 1.0)) {
    if (!cached) {
      c.alpha = a;
      c.beta = b;
      k[0] = std::max(a, b);
      k[1] = std::min(a, b);
      k[2] = k[1] + k[0];
      k[3] = 1.0 / k[1];
      k[4] = 1.0 + k[0] - k[1];
      k[5] = (0.0416666667 * k[1] + 0.0138888889) * k[4] / (k[0] * k[3] - 0.777777778);
      k[6] = (0.25 / k[4] + 0.5) * k[1] + 0.25;
      k[7] = 709.782712893384 - ln(k[0]);
    }
    const double hi = k[0], lo = k[1], alpha = k[2], beta = k[3], k1 = k[5], k2 = k[6];
    // hi / lo beyond the double range (a subnormal lo included) makes k1 0,
    // and the left half of the square could never be accepted.
    if (!(k[0] * beta < INFINITY)) return MISSING_VALUE;
    for (int32_t attempt = 0; attempt < VARIATE_ATTEMPT_LIMIT; ++attempt) {
      const double u1 = draw(s);
      const double u2 = draw(s);
      double z;
      bool acceptNow = false;
      if (u1 < 0.5) {
        const double y = u1 * u2;
        z = u1 * y;
        if (0.25 * u2 + z - y >= k1) continue;
      } else {
        z = u1 * u1 * u2;
        if (z <= 0.25) {
          acceptNow = true;
        } else if (z >= k2) {
          continue;
        }
      }
      const double v = beta * ln(u1 / (1.0 - u1));
      const double w = v > k[7] ? DBL_MAX_VALUE : hi * exp_trap(v);
      // With q = lo (e^-v - 1) / alpha small (w next to hi), alpha (v +
      // ln(alpha / (lo + w))) is -lo (e^-v - 1) + alpha (q - ln(1 + q)).
      const auto finalTest = [&] {
        const double em = alpha < BETA_LARGE_ALPHA || !(std::fabs(v) < 700.0) ? INFINITY : exp_minus_one(-v);
        const double q = lo * em / alpha;
        if (!(std::fabs(q) < 0.5)) return alpha * (v + ln(alpha / (lo + w))) - 1.38629436 >= ln(z);
        return -lo * em + alpha * x_minus_log_one_plus(q) - 1.38629436 >= ln(z);
      };
      if (acceptNow || finalTest()) {
        if (hi == a) return w == DBL_MAX_VALUE ? give(1.0, 0.0) : give(w / (lo + w), lo / (lo + w));
        return w == DBL_MAX_VALUE ? give(0.0, 1.0) : give(lo / (lo + w), w / (lo + w));
      }
    }
    return MISSING_VALUE;
  }

  // A parameter of 1 with the other positive: inversion of the distribution function.
  if ((a == 1.0 && b > 0.0) || (b == 1.0 && a > 0.0)) {
    const double u = draw(s);
    if (a == 1.0 && b == 1.0) return give(u, 1.0 - u);
    if (!cached) {
      c.alpha = a;
      c.beta = b;
      if (b == 1.0) {
        k[0] = 1.0 / a;
      } else {
        k[1] = 1.0 / b;
      }
    }
    if (b == 1.0) {
      // 1 - u^(1/a) = -expm1(ln(u) / a): the power nears 1 for a large a
      const double x = pow_trap(u, k[0]);
      return rest ? give(x, -exp_minus_one(ln(u) * k[0])) : x;
    }
    const double y = pow_trap(u, k[1]);
    return give(1.0 - y, y);
  }
  return MISSING_VALUE;
}
