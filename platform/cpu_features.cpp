/*
 * Reports whether AVX2 is usable, using the compiler's processor-feature query.
 */
#include "platform/cpu_features.h"

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
