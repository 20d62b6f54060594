/*
 * Replaces the two RDRAND steps while a script is set. Linking with --wrap sends the calls to the
 * __wrap_ functions, which answer from the shared script in order and otherwise run the real
 * instruction. set() restarts the cursor and activates the script, and clear() deactivates and
 * empties it. A failed or exhausted step writes zero and returns 0.
 */
#include "tests/rng/rdrand_script.h"

#include <cstddef>

#include "platform/rdrand.h"

extern "C" int __real_cpu_rdrand32_step(uint32_t* value);
extern "C" int __real_cpu_rdrand64_step(uint64_t* value);

namespace {

bool active = false;
std::vector<rdrand_script::Step> script;
size_t next = 0;

// The cursor moves on even for a failed or exhausted step, so stepsTaken counts those steps too.
bool scripted(uint64_t* value) {
  const size_t at = next++;
  if (at >= script.size() || !script[at].ok) return false;
  *value = script[at].value;
  return true;
}

}  // namespace

namespace rdrand_script {

void set(const std::vector<Step>& steps) {
  script = steps;
  next = 0;
  active = true;
}

void clear() {
  active = false;
  script.clear();
  next = 0;
}

int stepsTaken() { return static_cast<int>(next); }

}  // namespace rdrand_script

extern "C" int __wrap_cpu_rdrand32_step(uint32_t* value) {
  if (!active) return __real_cpu_rdrand32_step(value);
  uint64_t v = 0;
  const bool ok = scripted(&v);
  *value = static_cast<uint32_t>(v);
  return ok ? 1 : 0;
}

extern "C" int __wrap_cpu_rdrand64_step(uint64_t* value) {
  if (!active) return __real_cpu_rdrand64_step(value);
  uint64_t v = 0;
  const bool ok = scripted(&v);
  *value = v;
  return ok ? 1 : 0;
}
