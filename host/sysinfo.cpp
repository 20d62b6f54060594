/*
 * Thin wrappers over g_hostEnv->querySystemInfo, one selector each: a two-double clock reading
 * reduced to one difference, and process and CPU blocks that the caller supplies, filled in place.
 */
#include "host/sysinfo.h"

#include "host/host_abi.h"
#include "host/host_access.h"

double host_clock_seconds() {
  double clock[2] = {0.0, 0.0};
  g_hostEnv->querySystemInfo(SYSINFO_CLOCK_SELECTOR, clock, SYSINFO_CLOCK);
  return clock[0] - clock[1];
}

uint32_t host_process_block(void* block) {
  return g_hostEnv->querySystemInfo(SYSINFO_PROCESS_SELECTOR, block, SYSINFO_PROCESS);
}

uint32_t host_cpu_block(void* block) {
  return g_hostEnv->querySystemInfo(SYSINFO_CPU_SELECTOR, block, SYSINFO_CPU);
}
