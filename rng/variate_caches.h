// Set-up caches of the variate generators, held inside each RngStream. Each
// cache is keyed by the generator's parameters; the other members are
// functions of the keys alone, so a cache saves work without changing results.
#pragma once
#include <cstdint>

// Key value that no valid parameter matches; rng_stream_reseed writes it into
// GammaCache.shape, BinomialCache.p and PoissonCache.mu (bit pattern
// 0xC00921FB54442D18).
constexpr double VARIATE_KEY_RESET = -3.141592653589793;
// rng_stream_reseed writes this into BinomialCache.trials.
constexpr uint64_t BINOMIAL_TRIALS_RESET = 0x80000001u;

// rv_gamma: Cheng's GB constants for shape > 1, the envelope constants for
// shape <= 1, and the whole part that adds exponential variates.
struct GammaCache {
  double shape;             // key
  double chengInvRoot;      // 1 / sqrt(2 shape - 1)
  double chengShift;        // shape - ln 4
  double chengSlope;        // shape + sqrt(2 shape - 1)
  double fraction;          // shape - floor(shape)
  double fractionMinusOne;  // fraction - 1
  double fractionInverse;   // 1 / fraction (fraction not 0)
  double leftProbability;   // 0.5 / (e^-0.5 fraction + 0.5)
  int32_t wholeCount;       // floor(shape)
};

// rv_beta: the set-up constants of the case that (alpha, beta) selects.
// Never reset: a new stream holds the keys (0, 0), which select no cached case.
struct BetaCache {
  double alpha;  // key
  double beta;   // key
  double setup[8];
};

// The sequential searches of rv_binomial and rv_poisson walk a sequence of
// running sums c_0, c_1, ... that the cache keys alone fix, until a sum
// passes the uniform or the walk meets a stop that does not depend on it. A
// SearchMemo keeps the sums walked so far with the same keys, so a later
// search finds its index among them by bisection, without the divisions of
// the recurrence; the sums are the very ones the recurrence gives, so the
// result is the same. A set-up empties it; sums past the capacity are walked
// and not kept.
template <int32_t Capacity>
struct SearchMemo {
  int32_t known;  // sums c_0 .. c_(known-1) are kept; 0 = none yet
  uint8_t ends;   // the walk stops at c_(known-1) whatever the uniform
  double term;    // the recurrence's term at index known - 1
  double sums[Capacity];
};

// rv_binomial. The trial count is kept whole: a 32-bit key would let a count
// of 2^32 + 5 reuse the set-up made for 5.
struct BinomialCache {
  double p;                // key
  double normalMean;       // n p
  double normalSd;         // sqrt(n p (1 - p))
  double zeroProbability;  // (1 - s)^n, s = min(p, 1 - p)
  double odds;             // s / (1 - s)
  double scaledOdds;       // (n + 1) s / (1 - s)
  uint64_t trials;         // key
  uint8_t underflowNoted;  // the underflow message was given on this stream
  // The inversion's sums; at most n + 1 of them for n <= 300, and fewer than
  // 300 for larger n, whose walk ends when n s <= 5 makes the terms vanish.
  SearchMemo<320> inversion;
};

constexpr int32_t POISSON_BY_INVERSION = 0;
constexpr int32_t POISSON_FROM_MODE = 1;
constexpr int32_t POISSON_BY_NORMAL = 2;

// rv_poisson (and the Poisson count of rv_tweedie_cpg).
struct PoissonCache {
  double mu;                        // key
  double cut;                       // cumulative probability where the searches stop
  double zeroProbability;           // e^-mu
  double remainderZeroProbability;  // e^-(mu - m), m = floor(mu)
  double modeCdf;                   // P(Y <= m), Y Poisson with mean m
  double modePmf;                   // P(Y = m)
  double mode;                      // m
  int32_t method;                   // POISSON_BY_INVERSION, _FROM_MODE or _BY_NORMAL
  // The searches' sums: downward from the mode (m < 85 of them), upward from
  // it, and the inversion (of the mean below 8, or of the remainder mu - m).
  SearchMemo<88> down;
  SearchMemo<192> up;
  SearchMemo<64> inversion;
};

// CONMAXPOI draws (distributions/cmp.cpp) keep between draws of one law:
// the normaliser and both tails at the centre, from which a draw sums masses
// outward to the uniform it inverts. Zero-filled means "not set up".
struct CmpInversion {
  double lambda, nu;  // keys, as the caller passed them
  uint8_t ready;      // set up for the keys
  uint8_t walk;       // draws sum from the centre; otherwise each draw runs cmp_dist_eval
  double L;           // ln lambda and nu after the evaluator's entry shifts
  double nuShifted;
  double logZ;
  double centre;   // floor(lambda^(1/nu))
  double cdfAt;    // P(X <= centre)
  double sfAt;     // P(X > centre)
  double stepLimit;
  // Large centres: the masses relative to the centre's, massAt = P(X = centre),
  // and h = lambda^(1/nu) of their ratios (h / k)^nu.
  uint8_t relative;
  double massAt;
  double h;
};

// GENPOISSON draws (distributions/genpois.cpp) keep between draws of one law:
// the mode and both tails there, from which a draw sums masses outward to the
// uniform it inverts. Zero-filled means "not set up".
struct GenPoisInversion {
  double theta, eta;  // keys
  uint8_t ready;      // set up for the keys
  uint8_t walk;       // draws sum from the mode; otherwise each draw runs genpois_dist_eval
  double mode;
  double cdfAt;  // P(X <= mode)
  double sfAt;   // P(X > mode)
  double stepLimit;
  // Large modes: the masses relative to the mode's, massAt = P(X = mode).
  uint8_t relative;
  double massAt;
  // Laws too wide for the relative sums: each mass on its own, from the
  // stable log mass.
  uint8_t wide;
};
