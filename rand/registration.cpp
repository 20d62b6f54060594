#include "host/registration.h"

#include "host/entry.h"
#include "rand/rand_call.h"

void* module_register(int32_t type) {
  if (type == 1) return make_registration_list(1, 1, &g_randNameEntry, nullptr);
  if (type == 2) {
    // The host calls the entry with the FunctionCall and the result slot.
    const HostEntryPoint functions[1] = {reinterpret_cast<HostEntryPoint>(&rand_call)};
    return make_registration_list(2, 1, nullptr, functions);
  }
  return nullptr;
}
