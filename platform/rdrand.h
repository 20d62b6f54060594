// The processor's RDRAND instruction, one execution per call. Only call these
// when the host's CPU description announces the instruction (rdrand_available);
// nothing else of the module is compiled for it. C linkage keeps the names
// plain, so a test can put a scripted source in their place at link time.
#pragma once
#include <cstdint>

// 1 with *value set when the processor delivered a value, 0 when it reported
// none this time.
extern "C" int cpu_rdrand32_step(uint32_t* value);
extern "C" int cpu_rdrand64_step(uint64_t* value);
