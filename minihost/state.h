// Internal to the stand-in host: its state and the services its parts
// install. Only minihost/ includes this.
#pragma once
#include <array>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/minihost.h"

namespace minihost {

// The allocator given to the module, with a link back to its host state; index tells the
// registration allocator (-1) from a tool's.
struct AllocatorRecord {
  HostAllocator base;
  MiniHost::State* host;
  int index;  // -1: the registration allocator
};

// The direction each transcoder converts, from the source encoding to the target.
enum class Codec { Utf16ToUtf8, Utf8ToUtf16, Latin1ToUtf16, Utf16ToUtf16 };

struct TranscoderRecord {
  Transcoder base;
  Codec codec;
};

struct MacroContext {
  const ToolContext* tool;
};

// A failure injected into one service operation; take_failure counts uses against nth.
struct Failure {
  uint32_t status = 0;
  int nth = 0;  // 0: none pending
  // Negative keeps the length the call would report.
  int64_t reportedLength = -1;
};

struct SettingValue {
  int32_t type;
  std::vector<uint8_t> bytes;
};

// A stored status and how many more reads or stores get it; -1 means every one.
struct SettingFailure {
  uint32_t status;
  int count;
};

struct PoolRecord {
  HostPool base;
  std::set<void*> blocks;
};

// Everything one tool owns: its context, its own allocator and task, 64 module slots, its
// allocation records with their failure injection, and the macro context its macro values are
// recorded under.
struct ToolRecord {
  ToolContext context{};
  AllocatorRecord allocator{};
  HostTask task{};
  std::array<void*, 64> slots{};
  std::vector<AllocatedBlock> blocks;
  // Same meaning as failAllocation's nth: 0 means none pending.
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
  // One row of operations per service table; SERVICE_TABLE_COUNT rows of SERVICE_TABLE_SLOTS each.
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
  // The registration allocator's failure injection, kept apart from the tools' own.
  int registrationFailNth = 0;
  bool registrationFailAll = false;
  std::vector<void*> ownedBlocks;
  HostTask overrideTask{};

  // Keys are upper_ascii names, as in readFailures and storeFailures.
  std::map<std::string, SettingValue> settings;
  std::map<std::string, SettingFailure> readFailures;
  std::map<std::string, SettingFailure> storeFailures;
  // Starts as NV_WRONG_TYPE; setWrongTypeStatus replaces it.
  uint32_t wrongTypeStatus = NV_WRONG_TYPE;
  bool fullTextSize = false;
  std::vector<SettingAccess> settingAccesses;

  std::vector<LogLine> log;
  std::vector<Message> messages;
  LineKind openLine = LineKind::Unopened;
  std::map<ServiceOp, Failure> failures;

  std::map<char16_t, char16_t> nlsUpcase;
  std::vector<char16_t> nlsAsked;

  // Values the clock answers first, front first; once empty, clockValue goes up by clockStep each
  // query.
  std::deque<double> clockScript;
  double clockValue = 1000.0;
  double clockStep = 0.001;
  uint64_t clockQueries = 0;
  std::array<uint64_t, PROCESS_BLOCK_WORDS> processWords{};
  CpuDescription cpu{};
  // The real processor's leaf-1 ECX, kept beside cpu so that hiding RDRAND can be undone.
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
  // Exactly eight bytes with no terminating NUL; setShortName pads with blanks.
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

// The one State whose services answer the module; a new MiniHost takes it over.
extern MiniHost::State* g_active;

// The active host, counting one host call.
MiniHost::State& active();
// Upper-cases a UTF-16 name into the same key form upper_ascii gives.
std::string upper_key(std::u16string_view name);
// Takes the key by value and returns it with ASCII letters upper-cased.
std::string upper_ascii(std::string key);
std::u16string_view name_view(const char16_t* name, int64_t length);
// Severity 4 gives Error, 3 Warning, 2 Note, 1 and 0 Info.
LineKind kind_of_severity(int32_t severity);
// Counts one use of op; returns the failure when this use is the one asked for.
const Failure* take_failure(MiniHost::State& s, ServiceOp op);

// The allocation operation each AllocatorRecord's base carries.
void* allocate(HostAllocator* self, uint64_t size, uint32_t flags);
// Fills the service tables: traps everywhere, the kernel services in their slots.
void install_kernel_services(MiniHost::State& s);
// Fills the environment's operations, the message and national-language
// services and the transcoders.
void install_environment_services(MiniHost::State& s);

}  // namespace minihost
