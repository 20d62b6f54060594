/*
 * Gives the host what it needs to load and register the module. mcn_main stores the kernel and
 * environment pointers in globals and returns the image record, whose module list leads to the
 * descriptor and its registration handler. qzpelmk1 copies out the version record, and
 * make_registration_list builds name and entry lists from the registration allocator.
 * log_transcoder in emit.cpp reads g_hostCore, so mcn_main has to have run before any logging.
 */
#include "host/entry.h"

#include <cstring>

#include "host/host_access.h"
#include "host/registration.h"

namespace {

// Writable: a key followed by blanks to 65 characters plus a terminator, as the asserts check; the
// version record points at them.
char g_hotfixField[] = "ZOV_VERSION_HOTFIX_NUMBER=                                       ";
char g_imageDescriptionField[] = "PELMOK_IMAGE_DESCRIPTION=                                        ";
static_assert(sizeof g_hotfixField == 65 + 1);
static_assert(sizeof g_imageDescriptionField == 65 + 1);

constexpr const char* RELEASE_TEXT = "1.0.0";

// Null-terminated, as ImageInformation.modules requires, with the descriptor as its one entry.
const ModuleDescriptor* const g_moduleList[] = {&g_moduleDescriptor, nullptr};

}  // namespace

const ModuleDescriptor g_moduleDescriptor = {
    1, 0, 0x00010000u, 0, {'v', 'a', 'n', 't', 'r', 'e', 'l', ' '}, 1, module_register, {0, 0, 0, 0},
};

const ImageInformation g_imageInformation = {
    "ZOV_Image_Information=", 0x56414E54u, 8, "0100", "1.0.0", "Dec 16 2026", g_moduleList,
    "vantrel random-number and random-variate module", "001",
};

const FunctionNameEntry g_randNameEntry = {"RAND", {1, 0, 0, 0}, {}};

const VersionRecord g_versionRecord = {
    RELEASE_TEXT,
    "vantrel/main",
    "",
    1797408000u,
    "base",
    "release",
    "fnc",
    "vantrel-1.0.0",
    "",
    "version",
    "::",
    "",
    g_hotfixField,
    "",
    g_imageDescriptionField,
    "linux-x86_64",
    "Wed Dec 16 08:00:00 UTC 2026",
    {},
};

// The word argument is not read.
extern "C" __attribute__((visibility("default"))) const ImageInformation* mcn_main(HostCore* kernel,
                                                                                   uint64_t /*word*/) {
  g_hostCore = kernel;
  g_hostEnv = kernel->environment;
  return &g_imageInformation;
}

extern "C" __attribute__((visibility("default"))) int32_t qzpelmk1(void* buffer) {
  // Copies all 208 bytes, so buffer must hold sizeof(VersionRecord); texts travel as pointers, and
  // the result is always 0.
  std::memcpy(buffer, &g_versionRecord, sizeof g_versionRecord);
  return 0;
}

void* make_registration_list(int32_t type, int32_t count, const FunctionNameEntry* entry,
                             const HostEntryPoint* functions) {
  if (type == 1) {
    auto* list = static_cast<NameList*>(host_registration_allocate(sizeof(NameList), ALLOC_RECORD));
    if (list == nullptr) host_fatal_error(FATAL_NO_MEMORY);
    list->count = count;
    list->entry = entry;
    return list;
  }
  if (type == 2) {
    // A count of 0 or below gives an 8-byte list with only element 0.
    const uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
    auto* words = static_cast<HostEntryPoint*>(host_registration_allocate(8 + 8 * n, ALLOC_RECORD));
    if (words == nullptr) host_fatal_error(FATAL_NO_MEMORY);
    // Entries start at element 1: for count 3 the block is 8 + 24 = 32 bytes and functions[0..2]
    // fill words 1 to 3.
    for (uint64_t i = 0; i < n; ++i) words[i + 1] = functions[i];
    return words;
  }
  return nullptr;
}
