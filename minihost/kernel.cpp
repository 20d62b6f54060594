#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "minihost/state.h"

namespace minihost {

namespace {

// Every kernel service checks and clears the serviceUsed bytes, so that a
// trap knows which table the module had marked.
MiniHost::State& kernel_enter(int table) {
  MiniHost::State& s = active();
  // Counts a call whose own table's mark is not exactly 1; the marks are cleared either way, so
  // each call must be marked afresh.
  if (s.serviceUsed[table] != 1) ++s.serviceUsedMissing;
  s.serviceUsed.fill(0);
  return s;
}

// ---- traps ----

__attribute__((noinline)) uint64_t record_trap(int slot) {
  MiniHost::State& s = active();
  int table = -1;
  for (int t = 0; t < SERVICE_TABLE_COUNT; ++t) {
    // When several marks are set the highest table index wins; with none set the table is reported
    // as -1.
    if (s.serviceUsed[t]) table = t;
  }
  s.serviceUsed.fill(0);
  s.traps.push_back({table, slot});
  char text[96];
  std::snprintf(text, sizeof text, "unexpected call of host service %d/%d", table, slot);
  s.log.push_back({LineKind::Error, text, false, nullptr});
  // A trap returns 0 to its caller and the run goes on.
  return 0;
}

// One small function per slot, so that a trap knows which slot was called.
template <int S>
uint64_t trap_slot() {
  // Each slot gets its own instantiation and thus its own address, so the slot number travels in
  // the function itself.
  return record_trap(S);
}

template <size_t... S>
std::array<HostOp, sizeof...(S)> make_traps(std::index_sequence<S...>) {
  // Every trap is cast to HostOp whatever the slot's real signature; its arguments are never read.
  return {reinterpret_cast<HostOp>(&trap_slot<static_cast<int>(S)>)...};
}

const std::array<HostOp, SERVICE_TABLE_SLOTS>& trap_table() {
  // Built once, on first use, and shared by every table.
  static const auto traps = make_traps(std::make_index_sequence<SERVICE_TABLE_SLOTS>{});
  return traps;
}

// ---- kernel services ----

void k_set_tool_module_slot(ToolContext* tool, int32_t slot, void* state) {
  MiniHost::State& s = kernel_enter(K_SET_TOOL_MODULE_SLOT.table);
  // Module slots run 0 to 63; a bad request logs an error and changes nothing.
  if (tool == nullptr || slot < 0 || slot >= 64) {
    s.log.push_back({LineKind::Error, "setToolModuleSlot: bad tool or slot", false, nullptr});
    return;
  }
  tool->moduleSlots[slot] = state;
}

uint32_t k_parse_number(const char* text, int64_t length, int32_t, int32_t* consumed, int32_t* value) {
  kernel_enter(K_PARSE_NUMBER.table);
  int64_t i = 0;
  bool negative = false;
  // An optional sign, then decimal digits, reading at most length bytes with no terminator needed.
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const int64_t digitsStart = i;
  int64_t v = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    // Saturates at 2^31 so the value cannot overflow, yet -2147483648 still fits after negation.
    // The clamp then gives INT32_MAX for 2147483648 and above, and INT32_MIN for -2147483649 and
    // below.
    if (v > INT32_MAX) v = int64_t{INT32_MAX} + 1;
  }
  // No digits, even after a sign: nothing is consumed and the call fails.
  if (i == digitsStart) {
    *consumed = 0;
    *value = 0;
    return MH_BAD_ARGUMENT;
  }
  if (negative) v = -v;
  *consumed = static_cast<int32_t>(i);
  *value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return 0;
}

[[noreturn]] void k_fatal_error(uint32_t code, int64_t) {
  MiniHost::State& s = kernel_enter(K_FATAL_ERROR.table);
  s.fatalErrors.push_back(code);
  // Records the code, then throws, so the caller's run is left through FatalError.
  throw FatalError{code};
}

uint32_t k_get_option_text(void*, int32_t option, int64_t, int64_t, int64_t, char** text, int64_t* length, void*,
                           ToolContext*) {
  MiniHost::State& s = kernel_enter(K_GET_OPTION_TEXT.table);
  // A scripted failure status wins over every other check.
  if (s.optionFailure != 0) return s.optionFailure;
  if (option != OPTION_INVOCATION_TEXT || text == nullptr || length == nullptr) return MH_BAD_ARGUMENT;
  int64_t copied;
  if (s.optionOwnBuffer) {
    // In own-buffer mode the caller is pointed at a host copy that stays valid until the next call
    // replaces it. Otherwise up to *length bytes go into the caller's buffer, unterminated.
    s.optionOwnCopy = s.optionText;
    *text = s.optionOwnCopy.data();
    copied = static_cast<int64_t>(s.optionOwnCopy.size());
  } else {
    copied = std::min<int64_t>(*length, static_cast<int64_t>(s.optionText.size()));
    if (copied > 0) std::memcpy(*text, s.optionText.data(), static_cast<size_t>(copied));
  }
  *length = s.reportedOptionLength >= 0 ? s.reportedOptionLength : copied;
  return 0;
}

uint32_t k_get_system_option(const char* name, int64_t length, int64_t, int64_t, int64_t, void* value, void*,
                             ToolContext*) {
  MiniHost::State& s = kernel_enter(K_GET_SYSTEM_OPTION.table);
  if (s.systemOptionFailure != 0) return s.systemOptionFailure;
  if (name == nullptr || length < 0 || value == nullptr) return MH_BAD_ARGUMENT;
  auto it = s.systemOptions.find(upper_ascii(std::string(name, static_cast<size_t>(length))));
  if (it == s.systemOptions.end()) return MH_NO_SUCH_OPTION;
  // The value is always 8 bytes, blank-padded; longer option values are cut to 8.
  std::memset(value, ' ', 8);
  std::memcpy(value, it->second.data(), std::min<size_t>(8, it->second.size()));
  return 0;
}

uint32_t k_log_format(const char* format, int32_t lineType) {
  MiniHost::State& s = kernel_enter(K_LOG_FORMAT.table);
  // Only the exact format %*z with a line type from 1 to 3 opens a line; any other call resets the
  // open line.
  if (format == nullptr || std::strcmp(format, "%*z") != 0 || lineType < 1 || lineType > 3) {
    s.openLine = LineKind::Unopened;
    return MH_BAD_ARGUMENT;
  }
  s.openLine = static_cast<LineKind>(lineType);
  return 0;
}

uint32_t k_format_into(char* buffer, int64_t capacity, const char* format, ...) {
  kernel_enter(K_FORMAT_INTO.table);
  va_list ap;
  va_start(ap, format);
  char text[256];
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0 || capacity < 0) return MH_BAD_ARGUMENT;
  // Copies at most capacity bytes, and never more than the 255 the local buffer held; a terminator
  // is added only if room remains. E.g. capacity 4 with hello copies hell unterminated and returns
  // MH_TEXT_TRUNCATED.
  const int64_t copy = std::min<int64_t>({capacity, n, static_cast<int64_t>(sizeof text - 1)});
  std::memcpy(buffer, text, static_cast<size_t>(copy));
  if (copy < capacity) buffer[copy] = 0;
  return n > capacity ? MH_TEXT_TRUNCATED : 0;
}

uint32_t k_log_write(ToolContext* tool, const char* bytes, int64_t length) {
  MiniHost::State& s = kernel_enter(K_LOG_WRITE.table);
  std::string text = length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
  // The line takes the kind opened by k_log_format, Unopened if none, then closes it, so each
  // format call serves at most one write.
  s.log.push_back({s.openLine, std::move(text), true, tool});
  s.openLine = LineKind::Unopened;
  return 0;
}

uint32_t k_set_log_mode(void*, int32_t) {
  kernel_enter(K_SET_LOG_MODE.table);
  return 0;
}

uint32_t k_signal_option_match(void*, int32_t, int32_t) {
  MiniHost::State& s = kernel_enter(K_SIGNAL_OPTION_MATCH.table);
  ++s.optionMatchSignals;
  return 0;
}

void k_get_short_name(char* buffer8) {
  MiniHost::State& s = kernel_enter(K_GET_SHORT_NAME.table);
  std::memcpy(buffer8, s.shortName, 8);
}

void* k_get_macro_context(ToolContext* tool) {
  MiniHost::State& s = kernel_enter(K_GET_MACRO_CONTEXT.table);
  if (tool == nullptr) return nullptr;
  // Each tool has one macro context, held in its record.
  return &s.recordOf(tool).macroContext;
}

uint32_t k_set_macro_variable(void* context, const char* name, int64_t nameLength, const char* value,
                              int64_t valueLength, int32_t scope, int64_t) {
  MiniHost::State& s = kernel_enter(K_SET_MACRO_VARIABLE.table);
  if (context == nullptr || name == nullptr || nameLength < 0 || value == nullptr || valueLength < 0) {
    return MH_BAD_ARGUMENT;
  }
  auto* ctx = static_cast<MacroContext*>(context);
  // Names are keyed through upper_ascii; a later set of the same key replaces the value, scope and
  // owning tool.
  s.macros[upper_ascii(std::string(name, static_cast<size_t>(nameLength)))] = {
      std::string(value, static_cast<size_t>(valueLength)), scope, ctx->tool};
  return 0;
}

}  // namespace

// ---- allocators ----

void* allocate(HostAllocator* self, uint64_t size, uint32_t flags) {
  auto* rec = reinterpret_cast<AllocatorRecord*>(self);
  MiniHost::State& s = active();
  std::vector<AllocatedBlock>* blocks;
  int* failNth;
  bool failAll;
  // A negative index is the registration allocator; otherwise index picks the tool, counted from
  // the front of s.tools.
  if (rec->index < 0) {
    blocks = &s.registrationBlocks;
    failNth = &s.registrationFailNth;
    failAll = s.registrationFailAll;
  } else {
    auto it = s.tools.begin();
    std::advance(it, rec->index);
    blocks = &it->blocks;
    failNth = &it->failNth;
    failAll = it->failAll;
  }
  bool fail = failAll;
  // failNth counts down and fails exactly the Nth call: with 2, the first call succeeds and the
  // second fails, after which it stays at 0. failAll fails every call.
  if (*failNth > 0 && --*failNth == 0) fail = true;
  if (fail || size > (uint64_t{1} << 32)) {
    // Failed requests are still listed, with a null block.
    blocks->push_back({size, flags, nullptr});
    return nullptr;
  }
  void* block = ::operator new(size ? size : 1);
  std::memset(block, 0, size ? size : 1);
  // Blocks are zeroed and owned by the state through ownedBlocks, besides being listed against
  // their allocator.
  s.ownedBlocks.push_back(block);
  blocks->push_back({size, flags, block});
  return block;
}

void install_kernel_services(MiniHost::State& s) {
  // Traps go in first, so any slot not set below traps when called.
  for (auto& table : s.tables) table = trap_table();
  auto set = [&](KernelSlot k, auto op) { s.tables[k.table][k.slot] = reinterpret_cast<HostOp>(op); };
  set(K_SET_TOOL_MODULE_SLOT, &k_set_tool_module_slot);
  set(K_PARSE_NUMBER, &k_parse_number);
  set(K_FATAL_ERROR, &k_fatal_error);
  set(K_GET_OPTION_TEXT, &k_get_option_text);
  set(K_GET_SYSTEM_OPTION, &k_get_system_option);
  set(K_LOG_FORMAT, &k_log_format);
  set(K_FORMAT_INTO, &k_format_into);
  set(K_LOG_WRITE, &k_log_write);
  set(K_SET_LOG_MODE, &k_set_log_mode);
  set(K_SIGNAL_OPTION_MATCH, &k_signal_option_match);
  set(K_GET_SHORT_NAME, &k_get_short_name);
  set(K_GET_MACRO_CONTEXT, &k_get_macro_context);
  set(K_SET_MACRO_VARIABLE, &k_set_macro_variable);
  // Published after every slot is set.
  for (int t = 0; t < SERVICE_TABLE_COUNT; ++t) s.tablePointers[t] = s.tables[t].data();
}

}  // namespace minihost
