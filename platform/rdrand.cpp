/*
 * Each wrapper alone is compiled for RDRAND. It copies the delivered word out and passes on the
 * intrinsic's success flag.
 */
#include "platform/rdrand.h"

#include <immintrin.h>

__attribute__((target("rdrnd"))) int cpu_rdrand32_step(uint32_t* value) {
  unsigned int v = 0;
  const int ok = _rdrand32_step(&v);
  *value = v;
  return ok;
}

__attribute__((target("rdrnd"))) int cpu_rdrand64_step(uint64_t* value) {
  unsigned long long v = 0;
  const int ok = _rdrand64_step(&v);
  *value = v;
  return ok;
}
