// Automatic seeds, seeds given as doubles, and the module's access to the
// processor's RDRAND instruction.
//
// An automatic seed comes from the setting qzbug.RNGSEED when it is set,
// else from RDRAND when the host's CPU description announces it, else from
// the moment the host clock ticks, mixed with process and thread data.
#pragma once
#include <cstdint>

// For engines of width 64: the override as it stands, else an RDRAND or
// clock value below 2^53.
uint64_t rng_auto_seed64();
// For engines of width 32 or less: the override's low 32 bits as they stand,
// else an RDRAND or clock value in [1, 2^31-2].
uint32_t rng_auto_seed32();
// The clock-based parts of the two on their own.
uint64_t rng_clock_seed64();
uint32_t rng_clock_seed32();

// Integer seed, as a double, for a seed x given as a double: 0 for the
// missing value and x <= 0; x itself when it is an integer no larger than
// max; otherwise x's mantissa mapped into [1, c-2], c = min(max, 2^53).
double rng_seed_from_double(double x, uint64_t max);

// 1 when the host's CPU description announces RDRAND, else 0; asks the host
// on every call.
int rdrand_available();
// One RDRAND value. The instruction is retried a few times while it reports
// no value; then the result is 0, the value of an absent instruction, which
// the automatic seeds answer with the clock.
uint32_t rdrand32();
uint64_t rdrand64();
// d(rdrand64()) * 2^-64.
double rdrand_unit();
