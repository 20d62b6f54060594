// The registration handler that ModuleDescriptor.registrationHandler names;
// the RAND front end defines it, since it hands out the front end's entry.
#pragma once
#include <cstdint>

// Type 1: a new NameList holding "RAND"; type 2: a new EntryList holding
// rand_call; any other type: null, with nothing allocated.
void* module_register(int32_t type);
