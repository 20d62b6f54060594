// Module entry points and the records through which the host registers the
// module.
#pragma once
#include <cstdint>

#include "host/host_abi.h"

extern "C" {
const ImageInformation* mcn_main(HostCore* kernel, uint64_t word);
int32_t qzpelmk1(void* buffer);
}

// Type 1: a NameList of count entries starting at entry; type 2: an EntryList
// with functions[0..count-1] in elements 1..count; any other type: null. Both
// come from the registration allocator; running out of memory is fatal.
void* make_registration_list(int32_t type, int32_t count, const FunctionNameEntry* entry,
                             const HostEntryPoint* functions);

extern const ImageInformation g_imageInformation;
extern const ModuleDescriptor g_moduleDescriptor;
extern const FunctionNameEntry g_randNameEntry;
extern const VersionRecord g_versionRecord;
