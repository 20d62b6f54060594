/*
 * Implements `MiniHost`, which builds the kernel records a module expects and then calls the
 * module's main entry with the core record, keeping the image information it returns. The
 * constructor fills `State` with the case-fold and character-class tables, the registration
 * allocator, the log block, the environment, the session encoding and a first tool, which it makes
 * current. The remaining methods let a driver or a test change what the host's services will
 * return, such as failures, encodings, options, clock values and CPU details. They also expose
 * what the module did: log lines, messages, allocations, macros and counters. Service callbacks
 * reach the state through the global `g_active`, whose accessor `active()` counts every host call.
 * The constructor points `g_active` at its own state, and the destructor clears it only if it
 * still points there.
 */
#include "minihost/minihost.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "minihost/catalogue.h"
#include "minihost/format.h"
#include "minihost/state.h"

namespace minihost {

// ---- values ---------------------------------------------------------------

bool Arg::operator==(const Arg& o) const {
  // Arguments of different kinds never compare equal.
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Int:
      return i == o.i;
    case Kind::Double:
      // Doubles match when their bits are identical, so a NaN equals a NaN with the same bits, or
      // when their values are equal, so 0.0 equals -0.0.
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
  // The UTF-8 copy lets `describe` print a wide argument as ordinary text.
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


// ---- shared helpers ----

MiniHost::State* g_active = nullptr;

// Requires a live active host. Every service callback that goes through here adds one to
// hostCalls.
MiniHost::State& active() {
  ++g_active->hostCalls;
  return *g_active;
}

std::string upper_key(std::u16string_view name) {
  std::string key = to_utf8(name);
  // Only ASCII a-z are folded. Bytes of multibyte UTF-8 characters pass through unchanged.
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
  // A length below 1, zero included, means the name ends at its first NUL, so an explicit length
  // of 0 still scans to the terminator.
  if (length < 1) {
    int64_t n = 0;
    while (name[n] != 0) ++n;
    length = n;
  }
  return std::u16string_view(name, static_cast<size_t>(length));
}

LineKind kind_of_severity(int32_t severity) {
  // Any severity at or above SEV_ERROR counts as an error. Severities that match no known level
  // fall through to Info.
  if (severity >= SEV_ERROR) return LineKind::Error;
  if (severity == SEV_WARNING) return LineKind::Warning;
  if (severity == SEV_NOTE) return LineKind::Note;
  return LineKind::Info;
}

// Counts one use of op; returns the failure when this use is the one asked for.
const Failure* take_failure(MiniHost::State& s, ServiceOp op) {
  auto it = s.failures.find(op);
  // nth counts down with each use. With nth 3, the first two uses return null, the third returns
  // the failure and leaves nth at 0, and every later use returns null. So a configured failure
  // fires exactly once.
  if (it == s.failures.end() || it->second.nth <= 0) return nullptr;
  if (--it->second.nth == 0) return &it->second;
  return nullptr;
}

ToolRecord& MiniHost::State::recordOf(const ToolContext* tool) {
  for (ToolRecord& r : tools) {
    // Tools are matched by the address of their context, so only pointers handed out by `addTool`
    // or `tool()` are found. Any other pointer raises MH_BAD_ARGUMENT.
    if (&r.context == tool) return r;
  }
  throw FatalError{MH_BAD_ARGUMENT};
}

// ---- MiniHost ---------------------------------------------------------------

MiniHost::MiniHost(McnMainFn entry) : s_(std::make_unique<State>()) {
  State& s = *s_;
  // Set first, so that services installed below and the module's main entry act on this host.
  g_active = &s;

  install_kernel_services(s);

  // Fold table: a-z to A-Z. Class table: bit 3 separators (blank, tab),
  // bit 0 letters, bit 1 digits, bit 2 other name characters.
  for (int c = 0; c < 256; ++c) {
    s.foldTable[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    uint8_t cls = 0;
    // For example, 'a' is class 1, '7' is class 2, '$' is class 4 and a blank is class 8.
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
  // The log block holds the transcoder's pointer value at LOG_BLOCK_TRANSCODER, copied in byte by
  // byte.
  std::memcpy(s.logBlock.data() + LOG_BLOCK_TRANSCODER, &log, sizeof log);
  s.core.environment = &s.env;

  install_environment_services(s);
  s.encoding.defaultTranscoder = &s.utf8Transcoder.base;
  s.encodingOverride.transcoder = &s.utf8Transcoder.base;
  s.thread.threadWord = 0x5EED0001;
  for (size_t i = 0; i < PROCESS_BLOCK_WORDS; ++i) s.processWords[i] = 0x1000 + i;


  s.env.sessionEncoding = &s.encoding;
  // No encoding override is in force until `setEncodingOverride` provides one.
  s.env.encodingOverride = nullptr;

  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 1's ECX is kept for `processorHasRdrand`. If the query fails, realLeaf1Ecx keeps the
  // value it already had.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) s.realLeaf1Ecx = ecx;

  s.overrideTask.ownerTask = TASK_OWNS_ITSELF;
  // The first tool is current before the module's main entry runs.
  setCurrentTool(addTool(1));
  // Counting restarts at 0, so hostCalls reports only the calls made from the module's main entry
  // onward.
  s.hostCalls = 0;

  // Runs last, so the module sees a fully built core record.
  s.image = entry(&s.core, 0);
}

MiniHost::~MiniHost() {
  // Blocks owned by the host and every pool block still listed are released here with operator
  // delete.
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
  // The allocator's index is the tool's position in the tool list, so the first tool gets index 0.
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
  // A null tool leaves no current task. Any other tool must be known to the host, or recordOf
  // raises a fatal error.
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
  // A null tool selects the registration allocator's blocks instead of a tool's.
  return tool ? s_->recordOf(tool).blocks : s_->registrationBlocks;
}

void MiniHost::failAllocation(ToolContext* tool, int nth) {
  (tool ? s_->recordOf(tool).failNth : s_->registrationFailNth) = nth;
}

void MiniHost::failAllAllocations(ToolContext* tool, bool fail) {
  (tool ? s_->recordOf(tool).failAll : s_->registrationFailAll) = fail;
}

const std::vector<LogLine>& MiniHost::log() const { return s_->log; }

std::string MiniHost::logText() const {
  static const char* const names[] = {"UNOPENED", "ERROR", "WARNING", "NOTE", "INFO"};
  std::string out;
  for (const LogLine& l : s_->log) {
    // names is indexed by the LineKind value, so its order must follow the enumeration's.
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
    // Only messages raised by issuing or by formatting a message count. Messages from other routes
    // are left out.
    if (m.via == Message::Via::Issue || m.via == Message::Via::FormatMessage) codes.push_back(m.code);
  }
  return codes;
}

void MiniHost::clearLog() {
  s_->log.clear();
  s_->messages.clear();
}

void MiniHost::failService(ServiceOp op, uint32_t status, int nth, int64_t reportedLength) {
  // A new failure for the same operation replaces the earlier one and restarts its count.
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
  // Clearing the cached transcoder makes the next lookup pick one for the new encoding.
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
    // Any encoding id other than Latin-1 or UTF-16 selects the UTF-8 transcoder.
    default:
      s.encodingOverride.transcoder = &s.utf8Transcoder.base;
      break;
  }
}

void MiniHost::scriptClock(const std::vector<double>& values, double step) {
  s_->clockScript.assign(values.begin(), values.end());
  // A step of zero or less becomes 0.001.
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
  // The name is padded with blanks to eight bytes, and longer names are cut to eight.
  std::memset(s_->shortName, ' ', 8);
  std::memcpy(s_->shortName, name.data(), std::min<size_t>(8, name.size()));
}

std::optional<MacroValue> MiniHost::macro(const std::string& name) const {
  // Macro names are looked up upper-cased, so "sysrandom" finds SYSRANDOM.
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

// Records the code in the active host, not necessarily this one, and counts as a host call.
void MiniHost::fpExceptionHandler(uint32_t code) { active().fpExceptions.push_back(code); }
const std::vector<uint32_t>& MiniHost::fpExceptions() const { return s_->fpExceptions; }

const std::vector<TrapCall>& MiniHost::trapCalls() const { return s_->traps; }
uint64_t MiniHost::hostCalls() const { return s_->hostCalls; }
uint64_t MiniHost::serviceUsedMissing() const { return s_->serviceUsedMissing; }
std::vector<uint32_t> MiniHost::fatalErrors() const { return s_->fatalErrors; }

}  // namespace minihost

