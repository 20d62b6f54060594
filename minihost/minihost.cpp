#include "minihost/minihost.h"

#include <cpuid.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <utility>

#include "minihost/catalogue.h"
#include "minihost/format.h"

namespace minihost {

// ---- values ---------------------------------------------------------------

bool Arg::operator==(const Arg& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Int:
      return i == o.i;
    case Kind::Double:
      return std::memcmp(&d, &o.d, sizeof d) == 0 || d == o.d;
    case Kind::Text:
      return text == o.text;
    case Kind::WideText:
      return wide == o.wide;
  }
  return false;
}

Arg int_arg(int64_t v) {
  Arg a;
  a.kind = Arg::Kind::Int;
  a.i = v;
  return a;
}

Arg double_arg(double v) {
  Arg a;
  a.kind = Arg::Kind::Double;
  a.d = v;
  return a;
}

Arg text_arg(const std::string& v) {
  Arg a;
  a.kind = Arg::Kind::Text;
  a.text = v;
  return a;
}

Arg wide_arg(const std::u16string& v) {
  Arg a;
  a.kind = Arg::Kind::WideText;
  a.wide = v;
  a.text = to_utf8(v);
  return a;
}

std::string describe(const Arg& a) {
  char buf[64];
  switch (a.kind) {
    case Arg::Kind::Int:
      std::snprintf(buf, sizeof buf, "int %lld", static_cast<long long>(a.i));
      return buf;
    case Arg::Kind::Double:
      std::snprintf(buf, sizeof buf, "double %.17g", a.d);
      return buf;
    case Arg::Kind::Text:
      return "text \"" + a.text + "\"";
    case Arg::Kind::WideText:
      return "wide \"" + a.text + "\"";
  }
  return "?";
}

// ---- host state -------------------------------------------------------------

namespace {

struct AllocatorRecord {
  HostAllocator base;
  MiniHost::State* host;
  int index;  // -1: the registration allocator
};

enum class Codec { Utf16ToUtf8, Utf8ToUtf16, Latin1ToUtf16, Utf16ToUtf16 };

struct TranscoderRecord {
  Transcoder base;
  Codec codec;
};

struct MacroContext {
  const ToolContext* tool;
};

struct Failure {
  uint32_t status = 0;
  int nth = 0;  // 0: none pending
  int64_t reportedLength = -1;
};

struct SettingValue {
  int32_t type;
  std::vector<uint8_t> bytes;
};

struct SettingFailure {
  uint32_t status;
  int count;
};

struct PoolRecord {
  HostPool base;
  std::set<void*> blocks;
};

}  // namespace

struct ToolRecord {
  ToolContext context{};
  AllocatorRecord allocator{};
  HostTask task{};
  std::array<void*, 64> slots{};
  std::vector<AllocatedBlock> blocks;
  int failNth = 0;
  bool failAll = false;
  MacroContext macroContext{};
};

struct MiniHost::State {
  HostCore core{};
  HostEnvironment env{};
  MessageService ms{};
  NlsService nls{};
  EncodingState encoding{};
  EncodingOverride encodingOverride{};
  ThreadRecord thread{};
  std::vector<uint8_t> logBlock = std::vector<uint8_t>(LOG_BLOCK_SIZE);
  std::array<std::array<HostOp, SERVICE_TABLE_SLOTS>, SERVICE_TABLE_COUNT> tables{};
  std::array<HostOp*, SERVICE_TABLE_COUNT> tablePointers{};
  std::array<uint8_t, 64> serviceUsed{};
  std::array<uint8_t, 256> foldTable{};
  std::array<uint8_t, 256> classTable{};

  TranscoderRecord logTranscoder{{}, Codec::Utf16ToUtf8};
  TranscoderRecord utf8Transcoder{{}, Codec::Utf8ToUtf16};
  TranscoderRecord latin1Transcoder{{}, Codec::Latin1ToUtf16};
  TranscoderRecord utf16Transcoder{{}, Codec::Utf16ToUtf16};

  std::list<ToolRecord> tools;  // stable addresses
  AllocatorRecord registration{};
  std::vector<AllocatedBlock> registrationBlocks;
  int registrationFailNth = 0;
  bool registrationFailAll = false;
  std::vector<void*> ownedBlocks;
  HostTask overrideTask{};

  std::map<std::string, SettingValue> settings;
  std::map<std::string, SettingFailure> readFailures;
  std::map<std::string, SettingFailure> storeFailures;
  uint32_t wrongTypeStatus = NV_WRONG_TYPE;
  bool fullTextSize = false;
  std::vector<SettingAccess> settingAccesses;

  std::vector<LogLine> log;
  std::vector<Message> messages;
  LineKind openLine = LineKind::Unopened;
  std::map<ServiceOp, Failure> failures;

  std::map<char16_t, char16_t> nlsUpcase;
  std::vector<char16_t> nlsAsked;

  std::deque<double> clockScript;
  double clockValue = 1000.0;
  double clockStep = 0.001;
  uint64_t clockQueries = 0;
  std::array<uint64_t, PROCESS_BLOCK_WORDS> processWords{};
  CpuDescription cpu{};
  uint32_t realLeaf1Ecx = 0;
  bool hideRdrand = false;
  bool cpuMissing = false;

  std::string optionText;
  uint32_t optionFailure = 0;
  int64_t reportedOptionLength = -1;
  bool optionOwnBuffer = false;
  std::string optionOwnCopy;
  uint64_t optionMatchSignals = 0;
  std::map<std::string, std::string> systemOptions;
  uint32_t systemOptionFailure = 0;
  char shortName[8] = {'R', 'A', 'N', 'D', 'T', 'E', 'S', 'T'};
  std::map<std::string, MacroValue> macros;

  std::list<PoolRecord> pools;

  std::vector<TrapCall> traps;
  uint64_t hostCalls = 0;
  uint64_t serviceUsedMissing = 0;
  std::vector<uint32_t> fatalErrors;
  std::vector<uint32_t> fpExceptions;
  const ImageInformation* image = nullptr;

  ToolRecord& recordOf(const ToolContext* tool);
};

namespace {

MiniHost::State* g_active = nullptr;

MiniHost::State& active() {
  ++g_active->hostCalls;
  return *g_active;
}

// Every kernel service checks and clears the serviceUsed bytes, so that a
// trap knows which table the module had marked.
MiniHost::State& kernel_enter(int table) {
  MiniHost::State& s = active();
  if (s.serviceUsed[table] != 1) ++s.serviceUsedMissing;
  s.serviceUsed.fill(0);
  return s;
}

std::string upper_key(std::u16string_view name) {
  std::string key = to_utf8(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return key;
}

std::string upper_ascii(std::string key) {
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return key;
}

std::u16string_view name_view(const char16_t* name, int64_t length) {
  if (name == nullptr) return {};
  if (length < 1) {
    int64_t n = 0;
    while (name[n] != 0) ++n;
    length = n;
  }
  return std::u16string_view(name, static_cast<size_t>(length));
}

LineKind kind_of_severity(int32_t severity) {
  if (severity >= SEV_ERROR) return LineKind::Error;
  if (severity == SEV_WARNING) return LineKind::Warning;
  if (severity == SEV_NOTE) return LineKind::Note;
  return LineKind::Info;
}

// Counts one use of op; returns the failure when this use is the one asked for.
const Failure* take_failure(MiniHost::State& s, ServiceOp op) {
  auto it = s.failures.find(op);
  if (it == s.failures.end() || it->second.nth <= 0) return nullptr;
  if (--it->second.nth == 0) return &it->second;
  return nullptr;
}

// ---- traps ----

template <int S>
uint64_t trap_slot() {
  MiniHost::State& s = active();
  int table = -1;
  for (int t = 0; t < SERVICE_TABLE_COUNT; ++t) {
    if (s.serviceUsed[t]) table = t;
  }
  s.serviceUsed.fill(0);
  s.traps.push_back({table, S});
  char text[96];
  std::snprintf(text, sizeof text, "unexpected call of host service %d/%d", table, S);
  s.log.push_back({LineKind::Error, text, false, nullptr});
  return 0;
}

template <size_t... S>
std::array<HostOp, sizeof...(S)> make_traps(std::index_sequence<S...>) {
  return {reinterpret_cast<HostOp>(&trap_slot<static_cast<int>(S)>)...};
}

const std::array<HostOp, SERVICE_TABLE_SLOTS>& trap_table() {
  static const auto traps = make_traps(std::make_index_sequence<SERVICE_TABLE_SLOTS>{});
  return traps;
}

// ---- allocators ----

void* allocate(HostAllocator* self, uint64_t size, uint32_t flags) {
  auto* rec = reinterpret_cast<AllocatorRecord*>(self);
  MiniHost::State& s = active();
  std::vector<AllocatedBlock>* blocks;
  int* failNth;
  bool failAll;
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
  if (*failNth > 0 && --*failNth == 0) fail = true;
  if (fail || size > (uint64_t{1} << 32)) {
    blocks->push_back({size, flags, nullptr});
    return nullptr;
  }
  void* block = ::operator new(size ? size : 1);
  std::memset(block, 0, size ? size : 1);
  s.ownedBlocks.push_back(block);
  blocks->push_back({size, flags, block});
  return block;
}

// ---- kernel services ----

void k_set_tool_module_slot(ToolContext* tool, int32_t slot, void* state) {
  MiniHost::State& s = kernel_enter(K_SET_TOOL_MODULE_SLOT.table);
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
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const int64_t digitsStart = i;
  int64_t v = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    if (v > INT32_MAX) v = int64_t{INT32_MAX} + 1;
  }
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
  throw FatalError{code};
}

uint32_t k_get_option_text(void*, int32_t option, int64_t, int64_t, int64_t, char** text, int64_t* length, void*,
                           ToolContext*) {
  MiniHost::State& s = kernel_enter(K_GET_OPTION_TEXT.table);
  if (s.optionFailure != 0) return s.optionFailure;
  if (option != OPTION_INVOCATION_TEXT || text == nullptr || length == nullptr) return MH_BAD_ARGUMENT;
  int64_t copied;
  if (s.optionOwnBuffer) {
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
  std::memset(value, ' ', 8);
  std::memcpy(value, it->second.data(), std::min<size_t>(8, it->second.size()));
  return 0;
}

uint32_t k_log_format(const char* format, int32_t lineType) {
  MiniHost::State& s = kernel_enter(K_LOG_FORMAT.table);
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
  const int64_t copy = std::min<int64_t>({capacity, n, static_cast<int64_t>(sizeof text - 1)});
  std::memcpy(buffer, text, static_cast<size_t>(copy));
  if (copy < capacity) buffer[copy] = 0;
  return n > capacity ? MH_TEXT_TRUNCATED : 0;
}

uint32_t k_log_write(ToolContext* tool, const char* bytes, int64_t length) {
  MiniHost::State& s = kernel_enter(K_LOG_WRITE.table);
  std::string text = length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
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
  return &s.recordOf(tool).macroContext;
}

uint32_t k_set_macro_variable(void* context, const char* name, int64_t nameLength, const char* value,
                              int64_t valueLength, int32_t scope, int64_t) {
  MiniHost::State& s = kernel_enter(K_SET_MACRO_VARIABLE.table);
  if (context == nullptr || name == nullptr || nameLength < 0 || value == nullptr || valueLength < 0) {
    return MH_BAD_ARGUMENT;
  }
  auto* ctx = static_cast<MacroContext*>(context);
  s.macros[upper_ascii(std::string(name, static_cast<size_t>(nameLength)))] = {
      std::string(value, static_cast<size_t>(valueLength)), scope, ctx->tool};
  return 0;
}

// ---- environment services ----

void pool_destroy(HostPool* pool) {
  MiniHost::State& s = active();
  for (auto it = s.pools.begin(); it != s.pools.end(); ++it) {
    if (&it->base == pool) {
      for (void* b : it->blocks) ::operator delete(b);
      s.pools.erase(it);
      return;
    }
  }
}

void* pool_allocate(HostPool* pool, uint64_t bytes, uint32_t) {
  active();
  auto* rec = reinterpret_cast<PoolRecord*>(pool);
  if (bytes > (uint64_t{1} << 32)) return nullptr;
  void* block = ::operator new(bytes ? bytes : 1);
  std::memset(block, 0, bytes ? bytes : 1);
  rec->blocks.insert(block);
  return block;
}

void pool_free(HostPool* pool, void* block) {
  active();
  auto* rec = reinterpret_cast<PoolRecord*>(pool);
  if (rec->blocks.erase(block)) ::operator delete(block);
}

HostPool* e_create_pool(HostEnvironment*, const PoolOptions* options, int64_t, const char* name) {
  MiniHost::State& s = active();
  if (options == nullptr || name == nullptr || std::strcmp(name, "WORKPOOL") != 0) return nullptr;
  PoolRecord& rec = s.pools.emplace_back();
  rec.base.poolDestroy = pool_destroy;
  rec.base.poolAllocate = pool_allocate;
  rec.base.poolFree = pool_free;
  return &rec.base;
}

ThreadRecord* e_current_thread(HostEnvironment*) { return &active().thread; }

uint8_t e_name_value_exists(HostEnvironment*, const char16_t* name, int64_t length) {
  MiniHost::State& s = active();
  const std::string key = upper_key(name_view(name, length));
  const bool found = s.settings.count(key) != 0;
  s.settingAccesses.push_back({SettingAccess::Op::Exists, key, 0, found ? 1u : 0u});
  return found ? 1 : 0;
}

bool take_setting_failure(std::map<std::string, SettingFailure>& failures, const std::string& key,
                          uint32_t* status) {
  auto it = failures.find(key);
  if (it == failures.end() || it->second.count == 0) return false;
  *status = it->second.status;
  if (it->second.count > 0) --it->second.count;
  return true;
}

uint32_t setting_get(MiniHost::State& s, const std::string& key, int32_t type, void* buffer, int64_t* size) {
  uint32_t status = 0;
  if (take_setting_failure(s.readFailures, key, &status)) return status;
  if (buffer == nullptr || size == nullptr || *size < 0) return MH_BAD_ARGUMENT;
  auto it = s.settings.find(key);
  if (it == s.settings.end()) return NV_NOT_FOUND;
  const SettingValue& v = it->second;
  if (v.type != type) return s.wrongTypeStatus;
  if (type == NV_TEXT) {
    const int64_t whole = static_cast<int64_t>(v.bytes.size());
    const int64_t copy = std::min(*size & ~int64_t{1}, whole);
    if (copy > 0) std::memcpy(buffer, v.bytes.data(), static_cast<size_t>(copy));
    *size = s.fullTextSize ? whole : copy;
    return 0;
  }
  if (*size < 8) return MH_BAD_ARGUMENT;
  std::memcpy(buffer, v.bytes.data(), 8);
  *size = 8;
  return 0;
}

uint32_t e_name_value_get(HostEnvironment*, const char16_t* name, int64_t length, int32_t type, void* buffer,
                          int64_t* size) {
  MiniHost::State& s = active();
  const std::string key = upper_key(name_view(name, length));
  const uint32_t status = setting_get(s, key, type, buffer, size);
  s.settingAccesses.push_back({SettingAccess::Op::Get, key, type, status});
  return status;
}

uint32_t setting_set(MiniHost::State& s, const std::string& key, int32_t type, const void* buffer, int64_t size) {
  uint32_t status = 0;
  if (take_setting_failure(s.storeFailures, key, &status)) return status;
  if (size < 0 || (size > 0 && buffer == nullptr)) return MH_BAD_ARGUMENT;
  if (type != NV_TEXT && type != NV_LONG && type != NV_DOUBLE) return MH_BAD_ARGUMENT;
  if (type != NV_TEXT && size != 8) return MH_BAD_ARGUMENT;
  auto it = s.settings.find(key);
  if (it != s.settings.end() && it->second.type != type) return s.wrongTypeStatus;
  const auto* p = static_cast<const uint8_t*>(buffer);
  s.settings[key] = {type, std::vector<uint8_t>(p, p + size)};
  return 0;
}

uint32_t e_name_value_set(HostEnvironment*, const char16_t* name, int64_t length, int32_t, int32_t type,
                          const void* buffer, int64_t size, int64_t, int64_t) {
  MiniHost::State& s = active();
  const std::string key = upper_key(name_view(name, length));
  const uint32_t status = setting_set(s, key, type, buffer, size);
  s.settingAccesses.push_back({SettingAccess::Op::Set, key, type, status});
  return status;
}

uint32_t e_query_system_info(int32_t selector, void* block, uint32_t item) {
  MiniHost::State& s = active();
  if (block == nullptr) return MH_BAD_ARGUMENT;
  if (item == SYSINFO_CLOCK && selector == SYSINFO_CLOCK_SELECTOR) {
    ++s.clockQueries;
    double now;
    if (!s.clockScript.empty()) {
      now = s.clockScript.front();
      s.clockScript.pop_front();
      s.clockValue = now;
    } else {
      s.clockValue += s.clockStep;
      now = s.clockValue;
    }
    // The host's clock is a difference of two readings.
    const double clock[2] = {now + 100.0, 100.0};
    std::memcpy(block, clock, sizeof clock);
    return 0;
  }
  if (item == SYSINFO_PROCESS && selector == SYSINFO_PROCESS_SELECTOR) {
    std::memcpy(block, s.processWords.data(), sizeof s.processWords);
    return 0;
  }
  if (item == SYSINFO_CPU && selector == SYSINFO_CPU_SELECTOR) {
    std::memset(block, 0, CPU_BLOCK_SIZE);
    s.cpu.leaf1Ecx = s.hideRdrand ? (s.realLeaf1Ecx & ~CPUID1_ECX_RDRAND) : s.realLeaf1Ecx;
    CpuDescription* d = s.cpuMissing ? nullptr : &s.cpu;
    std::memcpy(static_cast<uint8_t*>(block) + CPU_BLOCK_DESCRIPTION, &d, sizeof d);
    return 0;
  }
  return MH_BAD_QUERY;
}

// ---- message service ----

// Writes text into the caller's buffer; a text longer than capacity is cut
// and reports its whole length.
uint32_t deliver(const std::u16string& text, char16_t* buffer, int64_t capacity, int64_t* length) {
  const int64_t whole = static_cast<int64_t>(text.size());
  const int64_t copy = std::clamp<int64_t>(whole, 0, capacity < 0 ? 0 : capacity);
  if (buffer != nullptr && copy > 0) std::memcpy(buffer, text.data(), static_cast<size_t>(copy) * 2);
  if (length) *length = whole;
  return whole > capacity ? MH_TEXT_TRUNCATED : 0;
}

uint32_t ms_format_text(MessageService*, const char16_t* format, int64_t formatLength, char16_t* buffer,
                        int64_t capacity, int64_t* length, va_list args) {
  MiniHost::State& s = active();
  const std::u16string_view f = name_view(format, formatLength);
  Formatted r = format_va(f, args);
  s.messages.push_back({Message::Via::FormatText, 0, 0, std::u16string(f), r.args, to_utf8(r.text), true});
  uint32_t status = deliver(r.text, buffer, capacity, length);
  if (!r.ok) status = MH_BAD_FORMAT;
  if (const Failure* f2 = take_failure(s, ServiceOp::FormatText)) {
    status = f2->status;
    if (f2->reportedLength >= 0 && length) *length = f2->reportedLength;
  }
  return status;
}

uint32_t ms_print_line(MessageService*, int32_t severity, const char16_t* format, int64_t, va_list args) {
  MiniHost::State& s = active();
  const std::u16string_view f = name_view(format, 0);
  Formatted r = format_va(f, args);
  const std::string text = to_utf8(r.text);
  s.messages.push_back({Message::Via::Print, severity, 0, std::u16string(f), r.args, text, true});
  if (const Failure* fail = take_failure(s, ServiceOp::PrintLine)) return fail->status;
  s.log.push_back({kind_of_severity(severity), text, false, nullptr});
  return r.ok ? 0 : MH_BAD_FORMAT;
}

uint32_t ms_format_message(MessageService*, uint32_t code, char16_t* buffer, int64_t capacity, int64_t* length,
                           va_list args) {
  MiniHost::State& s = active();
  bool known = false;
  Formatted r = catalogue_format(code, args, &known);
  s.messages.push_back({Message::Via::FormatMessage, 0, code, {}, r.args, to_utf8(r.text), known});
  uint32_t status = deliver(r.text, buffer, capacity, length);
  if (!r.ok) status = MH_BAD_FORMAT;
  if (const Failure* f = take_failure(s, ServiceOp::FormatMessage)) {
    status = f->status;
    if (f->reportedLength >= 0 && length) *length = f->reportedLength;
  }
  return status;
}

uint32_t ms_issue_message(MessageService*, int32_t severity, uint32_t code, va_list args) {
  MiniHost::State& s = active();
  bool known = false;
  Formatted r = catalogue_format(code, args, &known);
  const std::string text = to_utf8(r.text);
  s.messages.push_back({Message::Via::Issue, severity, code, {}, r.args, text, known});
  if (const Failure* f = take_failure(s, ServiceOp::IssueMessage)) return f->status;
  s.log.push_back({kind_of_severity(severity), text, false, nullptr});
  return 0;
}

// ---- national-language service and transcoders ----

char16_t nls_upcase(NlsService*, char16_t unit, int32_t) {
  MiniHost::State& s = active();
  s.nlsAsked.push_back(unit);
  auto it = s.nlsUpcase.find(unit);
  if (it != s.nlsUpcase.end()) return it->second;
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - 32);
  if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return static_cast<char16_t>(unit - 32);
  if (unit == 0xFF) return 0x178;
  return unit;
}

char16_t nls_lowcase(NlsService*, char16_t unit, int32_t) {
  MiniHost::State& s = active();
  s.nlsAsked.push_back(unit);
  for (const auto& [from, to] : s.nlsUpcase) {
    if (to == unit) return from;
  }
  if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + 32);
  if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return static_cast<char16_t>(unit + 32);
  if (unit == 0x178) return 0xFF;
  return unit;
}

Transcoder* nls_transcoder_for(NlsService*, uint32_t encodingId, int64_t, int64_t) {
  MiniHost::State& s = active();
  switch (encodingId) {
    case ENCODING_LATIN1:
      return &s.latin1Transcoder.base;
    case ENCODING_UTF8:
      return &s.utf8Transcoder.base;
    case ENCODING_UTF16:
      return &s.utf16Transcoder.base;
    default:
      return nullptr;
  }
}

uint32_t convert(Transcoder* t, const void* source, int64_t sourceBytes, void* target, int64_t capacityBytes,
                 int64_t* targetBytes, void*) {
  MiniHost::State& s = active();
  auto* rec = reinterpret_cast<TranscoderRecord*>(t);
  if (sourceBytes < 0) sourceBytes = 0;
  if (capacityBytes < 0) capacityBytes = 0;
  std::string bytes;  // converted text
  const auto* src = static_cast<const char*>(source);
  switch (rec->codec) {
    case Codec::Utf16ToUtf8: {
      std::u16string units(static_cast<size_t>(sourceBytes / 2), u'\0');
      if (!units.empty()) std::memcpy(units.data(), src, units.size() * 2);
      bytes = to_utf8(units);
      break;
    }
    case Codec::Utf8ToUtf16:
    case Codec::Latin1ToUtf16: {
      std::u16string units;
      if (rec->codec == Codec::Utf8ToUtf16) {
        units = from_utf8(std::string_view(src, static_cast<size_t>(sourceBytes)));
      } else {
        for (int64_t i = 0; i < sourceBytes; ++i) units.push_back(static_cast<unsigned char>(src[i]));
      }
      bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
      break;
    }
    case Codec::Utf16ToUtf16:
      bytes.assign(src, static_cast<size_t>(sourceBytes & ~int64_t{1}));
      break;
  }
  const int64_t whole = static_cast<int64_t>(bytes.size());
  const int64_t copy = std::min(whole, capacityBytes);
  if (copy > 0) std::memcpy(target, bytes.data(), static_cast<size_t>(copy));
  *targetBytes = whole;
  uint32_t status = whole > capacityBytes ? MH_CONVERT_OVERFLOW : 0;
  if (const Failure* f = take_failure(s, ServiceOp::Convert)) {
    status = f->status;
    if (f->reportedLength >= 0) *targetBytes = f->reportedLength;
  }
  return status;
}

}  // namespace

ToolRecord& MiniHost::State::recordOf(const ToolContext* tool) {
  for (ToolRecord& r : tools) {
    if (&r.context == tool) return r;
  }
  throw FatalError{MH_BAD_ARGUMENT};
}

// ---- MiniHost ---------------------------------------------------------------

MiniHost::MiniHost(McnMainFn entry) : s_(std::make_unique<State>()) {
  State& s = *s_;
  g_active = &s;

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
  for (int t = 0; t < SERVICE_TABLE_COUNT; ++t) s.tablePointers[t] = s.tables[t].data();

  // Fold table: a-z to A-Z. Class table: bit 3 separators (blank, tab),
  // bit 0 letters, bit 1 digits, bit 2 other name characters.
  for (int c = 0; c < 256; ++c) {
    s.foldTable[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    uint8_t cls = 0;
    if (c == ' ' || c == '\t') cls |= 8;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) cls |= 1;
    if (c >= '0' && c <= '9') cls |= 2;
    if (c == '$' || c == '#' || c == '@') cls |= 4;
    s.classTable[c] = cls;
  }

  s.registration.base.allocate = allocate;
  s.registration.host = &s;
  s.registration.index = -1;

  s.core.serviceTables = s.tablePointers.data();
  s.core.serviceUsed = s.serviceUsed.data();
  s.core.caseFoldTable = s.foldTable.data();
  s.core.charClassTable = s.classTable.data();
  s.core.registrationAllocator = &s.registration.base;
  s.core.logBlock = s.logBlock.data();
  Transcoder* log = &s.logTranscoder.base;
  std::memcpy(s.logBlock.data() + LOG_BLOCK_TRANSCODER, &log, sizeof log);
  s.core.environment = &s.env;

  for (TranscoderRecord* t : {&s.logTranscoder, &s.utf8Transcoder, &s.latin1Transcoder, &s.utf16Transcoder}) {
    t->base.convert = convert;
  }
  s.ms.formatText = ms_format_text;
  s.ms.printLine = ms_print_line;
  s.ms.formatMessage = ms_format_message;
  s.ms.issueMessage = ms_issue_message;
  s.nls.transcoderFor = nls_transcoder_for;
  s.nls.upcaseUnit = nls_upcase;
  s.nls.lowcaseUnit = nls_lowcase;
  s.encoding.defaultTranscoder = &s.utf8Transcoder.base;
  s.encodingOverride.transcoder = &s.utf8Transcoder.base;
  s.thread.threadWord = 0x5EED0001;
  for (size_t i = 0; i < PROCESS_BLOCK_WORDS; ++i) s.processWords[i] = 0x1000 + i;

  s.env.createPool = e_create_pool;
  s.env.currentThread = e_current_thread;
  s.env.nameValueExists = e_name_value_exists;
  s.env.qzNameValueGet = e_name_value_get;
  s.env.qzNameValueSet = e_name_value_set;
  s.env.messages = &s.ms;
  s.env.nls = &s.nls;
  s.env.querySystemInfo = e_query_system_info;
  s.env.sessionEncoding = &s.encoding;
  s.env.encodingOverride = nullptr;

  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) s.realLeaf1Ecx = ecx;

  s.overrideTask.ownerTask = TASK_OWNS_ITSELF;
  setCurrentTool(addTool(1));
  s.hostCalls = 0;

  s.image = entry(&s.core, 0);
}

MiniHost::~MiniHost() {
  for (void* b : s_->ownedBlocks) ::operator delete(b);
  for (PoolRecord& p : s_->pools) {
    for (void* b : p.blocks) ::operator delete(b);
  }
  if (g_active == s_.get()) g_active = nullptr;
}

const ImageInformation* MiniHost::imageInformation() const { return s_->image; }
HostCore* MiniHost::core() { return &s_->core; }
HostEnvironment* MiniHost::environment() { return &s_->env; }

ToolContext* MiniHost::tool() { return &s_->tools.front().context; }

ToolContext* MiniHost::addTool(uint32_t id) {
  State& s = *s_;
  ToolRecord& r = s.tools.emplace_back();
  r.allocator.base.allocate = allocate;
  r.allocator.host = &s;
  r.allocator.index = static_cast<int>(s.tools.size()) - 1;
  r.context.id = id;
  r.context.allocator = &r.allocator.base;
  r.context.moduleSlots = r.slots.data();
  r.task.ownerTask = TASK_OWNS_ITSELF;
  r.task.tool = &r.context;
  r.macroContext.tool = &r.context;
  return &r.context;
}

void MiniHost::setCurrentTool(ToolContext* tool) {
  s_->core.currentTask = tool ? &s_->recordOf(tool).task : nullptr;
}

void MiniHost::setNoCurrentTask(bool none) { s_->core.noCurrentTask = none ? 1 : 0; }

void MiniHost::setTaskOverride(ToolContext* tool) {
  if (tool == nullptr) {
    s_->core.taskOverride = nullptr;
    return;
  }
  // The override task names its owner, the tool's task.
  s_->overrideTask.ownerTask = &s_->recordOf(tool).task;
  s_->core.taskOverride = &s_->overrideTask;
}

void* MiniHost::moduleSlot(ToolContext* tool, int slot) { return s_->recordOf(tool).slots.at(slot); }

const std::vector<AllocatedBlock>& MiniHost::allocations(ToolContext* tool) {
  return tool ? s_->recordOf(tool).blocks : s_->registrationBlocks;
}

void MiniHost::failAllocation(ToolContext* tool, int nth) {
  (tool ? s_->recordOf(tool).failNth : s_->registrationFailNth) = nth;
}

void MiniHost::failAllAllocations(ToolContext* tool, bool fail) {
  (tool ? s_->recordOf(tool).failAll : s_->registrationFailAll) = fail;
}

void MiniHost::setText(const std::string& name, const std::string& ascii) { setText(name, from_utf8(ascii)); }

void MiniHost::setText(const std::string& name, const std::u16string& text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  s_->settings[upper_ascii(name)] = {NV_TEXT, std::move(bytes)};
}

void MiniHost::setLong(const std::string& name, int64_t value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  s_->settings[upper_ascii(name)] = {NV_LONG, std::move(bytes)};
}

void MiniHost::setDouble(const std::string& name, double value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  s_->settings[upper_ascii(name)] = {NV_DOUBLE, std::move(bytes)};
}

void MiniHost::eraseSetting(const std::string& name) { s_->settings.erase(upper_ascii(name)); }

bool MiniHost::hasSetting(const std::string& name) const { return s_->settings.count(upper_ascii(name)) != 0; }

std::optional<int32_t> MiniHost::settingType(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  if (it == s_->settings.end()) return std::nullopt;
  return it->second.type;
}

std::u16string MiniHost::textSetting(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  if (it == s_->settings.end() || it->second.type != NV_TEXT) return {};
  std::u16string text(it->second.bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), it->second.bytes.data(), text.size() * 2);
  return text;
}

int64_t MiniHost::longSetting(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  if (it == s_->settings.end() || it->second.type != NV_LONG) return 0;
  int64_t v;
  std::memcpy(&v, it->second.bytes.data(), 8);
  return v;
}

double MiniHost::doubleSetting(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  if (it == s_->settings.end() || it->second.type != NV_DOUBLE) return 0.0;
  double v;
  std::memcpy(&v, it->second.bytes.data(), 8);
  return v;
}

void MiniHost::failSettingRead(const std::string& name, uint32_t status, int count) {
  s_->readFailures[upper_ascii(name)] = {status, count};
}

void MiniHost::failSettingStore(const std::string& name, uint32_t status, int count) {
  s_->storeFailures[upper_ascii(name)] = {status, count};
}

void MiniHost::setWrongTypeStatus(uint32_t status) { s_->wrongTypeStatus = status; }
void MiniHost::reportFullTextSize(bool on) { s_->fullTextSize = on; }
const std::vector<SettingAccess>& MiniHost::settingAccesses() const { return s_->settingAccesses; }

const std::vector<LogLine>& MiniHost::log() const { return s_->log; }

std::string MiniHost::logText() const {
  static const char* const names[] = {"UNOPENED", "ERROR", "WARNING", "NOTE", "INFO"};
  std::string out;
  for (const LogLine& l : s_->log) {
    out += names[static_cast<int>(l.kind)];
    out += ": ";
    out += l.text;
    out += '\n';
  }
  return out;
}

const std::vector<Message>& MiniHost::messages() const { return s_->messages; }

std::vector<uint32_t> MiniHost::issuedCodes() const {
  std::vector<uint32_t> codes;
  for (const Message& m : s_->messages) {
    if (m.via == Message::Via::Issue || m.via == Message::Via::FormatMessage) codes.push_back(m.code);
  }
  return codes;
}

void MiniHost::clearLog() {
  s_->log.clear();
  s_->messages.clear();
}

void MiniHost::failService(ServiceOp op, uint32_t status, int nth, int64_t reportedLength) {
  s_->failures[op] = {status, nth, reportedLength};
}

void MiniHost::setMessageService(bool present) { s_->env.messages = present ? &s_->ms : nullptr; }

std::u16string MiniHost::catalogueFormat(uint32_t code) {
  const CatalogueEntry* e = catalogue_find(code);
  return e ? std::u16string(e->text) : std::u16string();
}

void MiniHost::setNls(bool present) { s_->env.nls = present ? &s_->nls : nullptr; }
void MiniHost::setNlsUpcase(char16_t from, char16_t to) { s_->nlsUpcase[from] = to; }
const std::vector<char16_t>& MiniHost::nlsUnitsAsked() const { return s_->nlsAsked; }

void MiniHost::setSessionEncoding(uint32_t encodingId) {
  s_->encoding.encodingId = encodingId;
  s_->encoding.cachedTranscoder = nullptr;
}

Transcoder* MiniHost::cachedTranscoder() const { return s_->encoding.cachedTranscoder; }

void MiniHost::setEncodingOverride(bool present, bool active, uint32_t encodingId) {
  State& s = *s_;
  s.env.encodingOverride = present ? &s.encodingOverride : nullptr;
  s.encodingOverride.active = active ? 1 : 0;
  switch (encodingId) {
    case ENCODING_LATIN1:
      s.encodingOverride.transcoder = &s.latin1Transcoder.base;
      break;
    case ENCODING_UTF16:
      s.encodingOverride.transcoder = &s.utf16Transcoder.base;
      break;
    default:
      s.encodingOverride.transcoder = &s.utf8Transcoder.base;
      break;
  }
}

void MiniHost::scriptClock(const std::vector<double>& values, double step) {
  s_->clockScript.assign(values.begin(), values.end());
  s_->clockStep = step > 0 ? step : 0.001;
}

uint64_t MiniHost::clockQueries() const { return s_->clockQueries; }
void MiniHost::setProcessWord(int index, uint64_t value) { s_->processWords.at(static_cast<size_t>(index)) = value; }
void MiniHost::setThreadWord(uint64_t value) { s_->thread.threadWord = value; }
void MiniHost::hideRdrand(bool hide) { s_->hideRdrand = hide; }
bool MiniHost::processorHasRdrand() const { return (s_->realLeaf1Ecx & CPUID1_ECX_RDRAND) != 0; }
void MiniHost::setCpuDescriptionFirstWord(uint32_t word) { s_->cpu.firstWord = word; }
void MiniHost::setCpuDescriptionMissing(bool missing) { s_->cpuMissing = missing; }

void MiniHost::setOptionText(const std::string& text) { s_->optionText = text; }
void MiniHost::failOptionText(uint32_t status) { s_->optionFailure = status; }
void MiniHost::setReportedOptionLength(int64_t length) { s_->reportedOptionLength = length; }
void MiniHost::setOptionTextOwnBuffer(bool own) { s_->optionOwnBuffer = own; }
uint64_t MiniHost::optionMatchSignals() const { return s_->optionMatchSignals; }

void MiniHost::setSystemOption(const std::string& name, const std::string& value) {
  s_->systemOptions[upper_ascii(name)] = value;
}

void MiniHost::failSystemOption(uint32_t status) { s_->systemOptionFailure = status; }

void MiniHost::setShortName(const std::string& name) {
  std::memset(s_->shortName, ' ', 8);
  std::memcpy(s_->shortName, name.data(), std::min<size_t>(8, name.size()));
}

std::optional<MacroValue> MiniHost::macro(const std::string& name) const {
  auto it = s_->macros.find(upper_ascii(name));
  if (it == s_->macros.end()) return std::nullopt;
  return it->second;
}

size_t MiniHost::livePools() const { return s_->pools.size(); }

size_t MiniHost::livePoolBlocks() const {
  size_t n = 0;
  for (const PoolRecord& p : s_->pools) n += p.blocks.size();
  return n;
}

void MiniHost::fpExceptionHandler(uint32_t code) { active().fpExceptions.push_back(code); }
const std::vector<uint32_t>& MiniHost::fpExceptions() const { return s_->fpExceptions; }

const std::vector<TrapCall>& MiniHost::trapCalls() const { return s_->traps; }
uint64_t MiniHost::hostCalls() const { return s_->hostCalls; }
uint64_t MiniHost::serviceUsedMissing() const { return s_->serviceUsedMissing; }
std::vector<uint32_t> MiniHost::fatalErrors() const { return s_->fatalErrors; }

}  // namespace minihost
