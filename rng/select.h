// Engine selection by name: fills a descriptor with the engine that a name or
// the setting OSENV.ZOV_RNG_METHOD asks for, falling back to MTHYBRID.
#pragma once
#include <cstdint>

struct RngMethod;

// name: null, UTF-16 (bit 0 of flags) or text in the session encoding; a
// negative len measures it. Returns 0, RNG_STATUS_METHOD_NOT_FOUND or
// RNG_STATUS_METHOD_UNAVAILABLE; d is always left bound to a working engine.
uint32_t rng_select_method(const void* name, int len, RngMethod* d, uint64_t flags);
