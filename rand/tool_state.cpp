/*
 * Builds RAND's per-tool state and publishes a stream's seed as macro variables. rand_state_init
 * allocates the state, attaches it to the tool, creates the stream from the -rngseed option, reads
 * YEARCUTOFF and the short name, and allocates two 256-byte tables, marking the delimiters in the
 * first.
 */
#include "rand/tool_state.h"

#include "host/host_abi.h"
#include "host/host_access.h"
#include "host/options.h"
#include "host/util.h"
#include "rand/handlers.h"
#include "rng/stream.h"

namespace {

constexpr char DELIMITERS[] = " .<(+&!$*);^-/,%|";
constexpr int32_t MACRO_TEXT_LENGTH = 20;

void publish_one(const char* name, int64_t value, int32_t scope) {
  // "%20lld" fills exactly 20 characters; one more holds the terminator.
  char text[MACRO_TEXT_LENGTH + 1] = {};
  host_format_into(text, MACRO_TEXT_LENGTH + 1, "%20lld", value);
  // Passing 20, not 21, leaves the terminator out of the macro value.
  host_set_macro_variable(host_macro_context(host_macro_task_tool()), name, str_length(name), text,
                          MACRO_TEXT_LENGTH, scope);
}

}  // namespace

uint32_t rand_state_init(ToolContext* tool) {
  auto* state = static_cast<RandToolState*>(host_allocate(tool, sizeof(RandToolState), ALLOC_TOOL_STATE));
  if (state == nullptr) return RC_STATE_FAILED;
  // The state is attached before anything else can fail, so any later early return leaves a partly
  // filled state in the tool's slot.
  host_set_tool_module_slot(tool, state);

  // Narrowing to int32_t before widening sign-extends a negative seed: -1 reaches the stream as
  // 0xFFFFFFFFFFFFFFFF.
  const int64_t seed = static_cast<int32_t>(startup_option_value("-rngseed"));
  state->stream = rng_stream_create(tool, static_cast<uint64_t>(seed), 0);
  if (state->stream == nullptr) return RC_STATE_FAILED;
  state->piMarker = -3.141592653589793;

  const uint32_t status = host_get_system_option("YEARCUTOFF", 10, state->yearCutoff, tool);
  if (status != 0) return status;

  host_get_short_name(state->shortName);
  state->shortNameLength = static_cast<uint16_t>(trimmed_length(state->shortName, sizeof state->shortName));

  state->delimiterTable = static_cast<uint8_t*>(host_allocate(tool, 256, ALLOC_RECORD));
  if (state->delimiterTable == nullptr) return RC_STATE_FAILED;
  // The cast to uint8_t keeps a character above 127 from indexing below the table.
  for (const char* c = DELIMITERS; *c != 0; ++c) state->delimiterTable[static_cast<uint8_t>(*c)] = 1;

  state->secondTable = static_cast<uint8_t*>(host_allocate(tool, 256, ALLOC_RECORD));
  return state->secondTable == nullptr ? RC_STATE_FAILED : RC_OK;
}

void publish_seed_macros(int32_t scope, RngStream* stream) {
  if (stream == nullptr) return;
  if (scope == 0) scope = 'F';
  publish_one("SYSRANDOM", static_cast<int64_t>(stream->seed), scope);
  publish_one("SYSRANEND", static_cast<int64_t>(stream->seedHash), scope);
}
