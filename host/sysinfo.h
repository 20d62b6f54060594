// System information queries through HostEnvironment.querySystemInfo.
#pragma once
#include <cstdint>

double host_clock_seconds();               // first double minus the second
uint32_t host_process_block(void* block);  // 25 u64 words
uint32_t host_cpu_block(void* block);      // 352 bytes; pointer at 344 to the processor description
