// Kernel service access inside host/: marks the table used and returns the
// slot's operation at its type.
#pragma once
#include "host/host_abi.h"
#include "host/host_access.h"

template <typename Op>
Op kernel_op(KernelSlot k) {
  g_hostCore->serviceUsed[k.table] = 1;
  return reinterpret_cast<Op>(g_hostCore->serviceTables[k.table][k.slot]);
}
