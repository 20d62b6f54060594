// Binary layouts of the host's records, shared by the module and the stand-in
// host. Offsets are the host's and are checked below; fields the module never
// reads are padding.
//
// Calling conventions chosen for the message service: every operation that
// takes "arguments" receives them as a va_list, which the module's emitters
// build with va_start from their own variable arguments. Integers travel as
// int64_t, doubles as double, texts as const char* (texts of the module) or
// const char16_t* (UTF-16 texts), exactly as each message fixes them.
//
// Kernel services are reached through HostCore.serviceTables: slot s of table
// t is serviceTables[t][s], an untyped operation pointer that the caller casts
// to the operation's type below. Byte t of HostCore.serviceUsed is set to 1
// before each call into table t.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Declared ahead so that the records can point at each other whatever their order below.
struct HostCore;
struct HostEnvironment;
struct HostTask;
struct ToolContext;
struct HostAllocator;
struct MessageService;
struct NlsService;
struct Transcoder;
struct EncodingState;
struct EncodingOverride;
struct ThreadRecord;
struct HostPool;

using HostOp = void (*)();

// ---- kernel -------------------------------------------------------------

struct HostCore {
  // Slot s of table t is serviceTables[t][s]; every K_ slot below lies inside SERVICE_TABLE_COUNT
  // tables of SERVICE_TABLE_SLOTS slots.
  HostOp** serviceTables;               // 0x00
  uint8_t* serviceUsed;                 // 0x08
  uint8_t pad10[0x10];
  HostTask* currentTask;                // 0x20
  uint8_t pad28[0x08];
  // 256 bytes, one per byte value, so a char must be taken as an unsigned byte before it indexes
  // this table or charClassTable.
  const uint8_t* caseFoldTable;         // 0x30, 256 bytes
  uint8_t pad38[0x08];
  const uint8_t* charClassTable;        // 0x40, 256 bytes
  uint8_t pad48[0x08];
  HostAllocator* registrationAllocator; // 0x50
  uint8_t pad58[0x108 - 0x58];
  // An untyped byte block; emit.cpp copies the transcoder pointer out of it byte-wise at
  // LOG_BLOCK_TRANSCODER.
  uint8_t* logBlock;                    // 0x108: log transcoder at logBlock + 0x28400
  uint8_t pad110[0x1C0 - 0x110];
  HostTask* taskOverride;               // 0x1C0
  uint8_t pad1C8[0x290 - 0x1C8];
  HostEnvironment* environment;         // 0x290
  uint8_t pad298[0x2F8 - 0x298];
  uint32_t noCurrentTask;               // 0x2F8
  // Pads the record to 0x300 bytes.
  uint8_t pad2FC[4];
};
inline constexpr size_t LOG_BLOCK_TRANSCODER = 0x28400;  // Transcoder* inside logBlock
// 0x28400 + 8 = 0x28408, the least a log block must span for the transcoder pointer to lie inside
// it.
inline constexpr size_t LOG_BLOCK_SIZE = LOG_BLOCK_TRANSCODER + sizeof(void*);

struct HostTask {
  HostTask* ownerTask;  // 0x00; the value 1 means the task itself
  uint8_t pad08[0x110 - 0x08];
  ToolContext* tool;    // 0x110
};
// An address of 1 that marks a task owning itself; it is compared with ownerTask and never
// followed.
inline HostTask* const TASK_OWNS_ITSELF = reinterpret_cast<HostTask*>(uintptr_t{1});

struct ToolContext {
  uint32_t reserved0;          // 0x00
  uint32_t id;                 // 0x04
  uint8_t pad08[0x28 - 0x08];
  HostAllocator* allocator;    // 0x28
  // Indexed by module number; slot RAND_MODULE_SLOT, 37, belongs to this module, and the rand_call
  // fuzzer nulls it so that each input starts without a state.
  void** moduleSlots;          // 0x30: one slot per module
};
inline constexpr int32_t RAND_MODULE_SLOT = 37;

struct HostAllocator {
  void* (*allocate)(HostAllocator* self, uint64_t size, uint32_t flags);  // zero-filled block or null
};
// Flags for HostAllocator.allocate; make_registration_list in entry.cpp passes ALLOC_RECORD for
// its lists.
inline constexpr uint32_t ALLOC_RECORD = 0x2006;
inline constexpr uint32_t ALLOC_TOOL_STATE = 0x3006;

// The code make_registration_list hands to host_fatal_error when the registration allocator
// returns null.
inline constexpr uint32_t FATAL_NO_MEMORY = 1016;
inline constexpr int32_t OPTION_INVOCATION_TEXT = 4163;
inline constexpr int64_t OPTION_TEXT_CAPACITY = 1024;

// Kernel service slots (table, slot) and their operation types.
struct KernelSlot { int table; int slot; };
// K_FATAL_ERROR, for example, is serviceTables[39][4], cast to FatalErrorOp before the call; every
// table number here is below 50 and every slot below 512.
inline constexpr KernelSlot K_SET_TOOL_MODULE_SLOT{0, 192};
inline constexpr KernelSlot K_PARSE_NUMBER{0, 320};
inline constexpr KernelSlot K_FATAL_ERROR{39, 4};
inline constexpr KernelSlot K_GET_OPTION_TEXT{39, 56};
inline constexpr KernelSlot K_GET_SYSTEM_OPTION{39, 57};
inline constexpr KernelSlot K_LOG_FORMAT{39, 75};
inline constexpr KernelSlot K_FORMAT_INTO{39, 79};
inline constexpr KernelSlot K_LOG_WRITE{39, 97};
inline constexpr KernelSlot K_SET_LOG_MODE{39, 108};
inline constexpr KernelSlot K_SIGNAL_OPTION_MATCH{39, 138};
inline constexpr KernelSlot K_GET_SHORT_NAME{39, 194};
inline constexpr KernelSlot K_GET_MACRO_CONTEXT{40, 277};
inline constexpr KernelSlot K_SET_MACRO_VARIABLE{49, 31};
inline constexpr int SERVICE_TABLE_COUNT = 50;
inline constexpr int SERVICE_TABLE_SLOTS = 512;

using SetToolModuleSlotOp = void (*)(ToolContext* tool, int32_t slot, void* state);
using ParseNumberOp = uint32_t (*)(const char* text, int64_t length, int32_t zero, int32_t* consumed,
                                   int32_t* value);
using FatalErrorOp = void (*)(uint32_t code, int64_t zero);  // does not return
using GetOptionTextOp = uint32_t (*)(void* null, int32_t option, int64_t, int64_t, int64_t, char** text,
                                     int64_t* length, void* null2, ToolContext* tool);
using GetSystemOptionOp = uint32_t (*)(const char* name, int64_t length, int64_t, int64_t, int64_t,
                                       void* value, void* null, ToolContext* tool);
using LogFormatOp = uint32_t (*)(const char* format, int32_t lineType);
using FormatIntoOp = uint32_t (*)(char* buffer, int64_t capacity, const char* format, ...);
using LogWriteOp = uint32_t (*)(ToolContext* tool, const char* bytes, int64_t length);
using SetLogModeOp = uint32_t (*)(void* null, int32_t mode);
using SignalOptionMatchOp = uint32_t (*)(void* null, int32_t what, int32_t on);
using GetShortNameOp = void (*)(char* buffer8);
using GetMacroContextOp = void* (*)(ToolContext* tool);
using SetMacroVariableOp = uint32_t (*)(void* context, const char* name, int64_t nameLength, const char* value,
                                        int64_t valueLength, int32_t scope, int64_t zero);

// Values of lineType, the argument emit.cpp passes to host_log_line and LogFormatOp takes.
inline constexpr int32_t LINE_ERROR = 1;
inline constexpr int32_t LINE_WARNING = 2;
inline constexpr int32_t LINE_NOTE = 3;

// ---- environment --------------------------------------------------------

inline constexpr int32_t SEV_ALL = 0;
// Severities rise with their number, from ALL at 0 to ERROR at 4; emit.cpp issues SEV_ERROR when
// formatting or conversion fails.
inline constexpr int32_t SEV_INFO = 1;
inline constexpr int32_t SEV_NOTE = 2;
inline constexpr int32_t SEV_WARNING = 3;
inline constexpr int32_t SEV_ERROR = 4;

// Type codes taken by both qzNameValueGet and qzNameValueSet: double, long and text.
inline constexpr int32_t NV_DOUBLE = 2;
inline constexpr int32_t NV_LONG = 3;
inline constexpr int32_t NV_TEXT = 4;
// Statuses of the name-value calls: a missing name and two distinct wrong-type codes, all three of
// which the settings fuzzer injects.
inline constexpr uint32_t NV_NOT_FOUND = 0x803FC26A;
inline constexpr uint32_t NV_WRONG_TYPE = 0x803FC009;
inline constexpr uint32_t NV_WRONG_TYPE_2 = 0x803FC264;

// Items for querySystemInfo, each used with the selector of the same name.
inline constexpr uint32_t SYSINFO_CLOCK = 0x10800000;
inline constexpr uint32_t SYSINFO_PROCESS = 0x10000000;
inline constexpr uint32_t SYSINFO_CPU = 0x10200000;
inline constexpr int32_t SYSINFO_CLOCK_SELECTOR = 16;
inline constexpr int32_t SYSINFO_PROCESS_SELECTOR = 8;
inline constexpr int32_t SYSINFO_CPU_SELECTOR = 16;
inline constexpr size_t PROCESS_BLOCK_WORDS = 25;
// A CPU block is 352 bytes, and its last 8, from 344, hold a CpuDescription pointer: 344 + 8 =
// 352.
inline constexpr size_t CPU_BLOCK_SIZE = 352;
inline constexpr size_t CPU_BLOCK_DESCRIPTION = 344;     // CpuDescription* inside the block
inline constexpr size_t CPU_DESCRIPTION_LEAF1_ECX = 116;  // u32: CPUID leaf 1 ECX
// Bit 30 of ECX from CPUID leaf 1 reports that the processor has the RDRAND instruction.
inline constexpr uint32_t CPUID1_ECX_RDRAND = 1u << 30;

inline constexpr uint32_t POOL_FLAGS = 0x80000000;
// 32 bytes in all: the flags word, then seven reserved words.
struct PoolOptions {
  uint32_t flags;  // POOL_FLAGS
  uint32_t reserved[7];
};

// Each operation takes the environment itself as its first argument; the offsets are checked at
// the end of the file.
struct HostEnvironment {
  uint8_t pad00[0x30];
  HostPool* (*createPool)(HostEnvironment* env, const PoolOptions* options, int64_t zero,
                          const char* name);                                            // 0x30
  uint8_t pad38[0x58 - 0x38];
  ThreadRecord* (*currentThread)(HostEnvironment* env);                                 // 0x58
  uint8_t pad60[0x68 - 0x60];
  uint8_t (*nameValueExists)(HostEnvironment* env, const char16_t* name, int64_t length);  // 0x68
  // type is one of NV_DOUBLE, NV_LONG or NV_TEXT, the same codes qzNameValueSet takes.
  uint32_t (*qzNameValueGet)(HostEnvironment* env, const char16_t* name, int64_t length, int32_t type,
                             void* buffer, int64_t* size);                              // 0x70
  uint32_t (*qzNameValueSet)(HostEnvironment* env, const char16_t* name, int64_t length, int32_t one,
                             int32_t type, const void* buffer, int64_t size, int64_t zero,
                             int64_t zero2);                                            // 0x78
  uint8_t pad80[0xD0 - 0x80];
  MessageService* messages;                                                             // 0xD0
  NlsService* nls;                                                                      // 0xD8
  uint8_t padE0[0x108 - 0xE0];
  uint32_t (*querySystemInfo)(int32_t selector, void* block, uint32_t item);            // 0x108
  uint8_t pad110[0x118 - 0x110];
  EncodingState* sessionEncoding;                                                       // 0x118
  uint8_t pad120[0x158 - 0x120];
  EncodingOverride* encodingOverride;                                                   // 0x158
};

// Four operations 8 bytes apart, from 0x20 to 0x38; each receives its message arguments as a
// va_list that emit.cpp's wrappers build with va_start.
struct MessageService {
  uint8_t pad00[0x20];
  // capacity and *length count UTF-16 units; emit.cpp clamps *length to capacity before it uses
  // it.
  uint32_t (*formatText)(MessageService* ms, const char16_t* format, int64_t formatLength, char16_t* buffer,
                         int64_t capacity, int64_t* length, va_list args);             // 0x20
  uint32_t (*printLine)(MessageService* ms, int32_t severity, const char16_t* format, int64_t x,
                        va_list args);                                                  // 0x28
  // Formats the catalogue message of code into buffer; emit.cpp gives it a buffer of 1000 units.
  uint32_t (*formatMessage)(MessageService* ms, uint32_t code, char16_t* buffer, int64_t capacity,
                            int64_t* length, va_list args);                             // 0x30
  uint32_t (*issueMessage)(MessageService* ms, int32_t severity, uint32_t code, va_list args);  // 0x38
};

struct NlsService {
  uint8_t pad00[0x78];
  Transcoder* (*transcoderFor)(NlsService* nls, uint32_t encodingId, int64_t zero, int64_t zero2);  // 0x78
  uint8_t pad80[0xF8 - 0x80];
  char16_t (*upcaseUnit)(NlsService* nls, char16_t unit, int32_t one);    // 0xF8
  char16_t (*lowcaseUnit)(NlsService* nls, char16_t unit, int32_t one);   // 0x100
};

// write_line in emit.cpp passes a zeroed block of exactly this size as state.
inline constexpr size_t CONVERT_STATE_SIZE = 64;
// sourceBytes and capacityBytes count bytes, so a UTF-16 text of n units is passed as 2 * n, as
// write_line does.
struct Transcoder {
  uint8_t pad00[0x20];
  // state is null or a zeroed 64-byte block; *targetBytes is always set.
  uint32_t (*convert)(Transcoder* t, const void* source, int64_t sourceBytes, void* target,
                      int64_t capacityBytes, int64_t* targetBytes, void* state);        // 0x20
};

struct EncodingState {
  uint8_t pad00[0x28];
  Transcoder* defaultTranscoder;  // 0x28
  uint8_t pad30[0x58 - 0x30];
  uint32_t encodingId;            // 0x58
  uint8_t pad5C[4];
  Transcoder* cachedTranscoder;   // 0x60
};

struct EncodingOverride {
  uint8_t pad00[0x18];
  Transcoder* transcoder;  // 0x18
  uint8_t pad20[0x30 - 0x20];
  uint32_t active;         // 0x30
  uint8_t pad34[4];
};

struct ThreadRecord {
  uint8_t pad00[0x38];
  // Read from the record that HostEnvironment.currentThread returns.
  uint64_t threadWord;  // 0x38
};

// Made by HostEnvironment.createPool; each of its operations takes the pool itself first.
struct HostPool {
  uint8_t pad00[0x10];
  void (*poolDestroy)(HostPool* pool);                                   // 0x10
  void* (*poolAllocate)(HostPool* pool, uint64_t bytes, uint32_t flags);  // 0x18
  void (*poolFree)(HostPool* pool, void* block);                          // 0x20
};

// 128 bytes: firstWord, then ECX of CPUID leaf 1 at offset 116 (tested with CPUID1_ECX_RDRAND),
// then 8 bytes that end the record.
struct CpuDescription {
  uint32_t firstWord;  // 0 for a description the module can read
  uint8_t pad04[CPU_DESCRIPTION_LEAF1_ECX - 4];
  uint32_t leaf1Ecx;   // 116
  uint8_t pad78[8];
};

// ---- the call record of RAND -------------------------------------------

struct HostString {
  // The first 8 bytes are not read.
  uint8_t pad00[0x08];
  int32_t length;    // 0x08, characters
  uint8_t pad0C[4];
  const char* text;  // 0x10, not NUL-terminated
};

// A bit of CallArgument.info; the rand_call fuzzer sets it on argument 1 for a site whose keyword
// is a constant.
inline constexpr uint8_t ARG_CONSTANT = 0x04;
struct CallArgument {
  uint8_t info;      // 0
  uint8_t argFlags;  // 1
  uint8_t pad02[6];
  void* value;       // 8: HostString* for argument 1, double* after it
};

struct CallSiteCache;
// A variable-length record: args is declared with one element, but the host lays out argCount of
// them, so allocate with function_call_size and reach them through call_argument.
struct FunctionCall {
  ToolContext* tool;              // 0x00
  uint8_t pad08[0x08];
  CallSiteCache* callSiteCache;   // 0x10
  // One byte the host passes with each call; the rand_call fuzzer sets it to any value.
  uint8_t context;                // 0x18
  uint8_t pad19[7];
  int32_t argCount;               // 0x20
  uint8_t pad24[4];
  CallArgument args[1];           // 0x28, argCount entries
};

// Argument n (1 = the keyword) of a call; the host lays out argCount slots.
inline CallArgument* call_argument(FunctionCall* call, int32_t n) {
  // Addressed by byte offset from the record's start, 0x28 + 16 * (n - 1), so argument 3 lies at
  // 0x48; n must run from 1 to argCount, and 0 or below lies before args.
  return reinterpret_cast<CallArgument*>(reinterpret_cast<uint8_t*>(call) + offsetof(FunctionCall, args) +
                                         sizeof(CallArgument) * static_cast<size_t>(n - 1));
}
inline size_t function_call_size(int32_t argCount) {
  // Space for at least one slot: argCount 0 or below gives 0x28 + 16 = 56 bytes, while argCount 4
  // gives 0x28 + 64 = 104.
  return offsetof(FunctionCall, args) + sizeof(CallArgument) * static_cast<size_t>(argCount > 0 ? argCount : 1);
}

// ---- records the host reads from the module -----------------------------

struct ModuleDescriptor {
  uint16_t hostNumber0;
  uint16_t hostNumber1;
  uint32_t hostNumber2;
  uint32_t hostNumber3;
  char name[8];                   // 0x0C, blank-padded, no NUL
  uint32_t hostNumber4;           // 0x14
  // entry.cpp fills this with module_register.
  void* (*registrationHandler)(int32_t type);  // 0x18
  uint32_t hostNumbers[4];        // 0x20
};

struct ImageInformation {
  // Holds a key text with its terminator; the 22-character key in entry.cpp fits with room to
  // spare.
  char key[24];                   // 0x00
  uint32_t blockNumber;           // 0x18
  uint32_t eight;                 // 0x1C
  // Fixed arrays; the "0100" and "1.0.0" of entry.cpp fit with their terminators.
  char shortRelease[6];           // 0x20
  char release[20];               // 0x26
  char buildDate[30];             // 0x3A
  const ModuleDescriptor* const* modules;  // 0x58, null-terminated
  const char* notice;             // 0x60
  char level[8];                  // 0x68
};

// 64 bytes: a 24-character name, four host numbers at 0x18 and 24 zero bytes at 0x28.
struct FunctionNameEntry {
  char name[24];                  // 0x00
  uint32_t hostNumbers[4];        // 0x18
  uint8_t zero[24];               // 0x28
};

// Built by make_registration_list for type 1: count, 4 pad bytes, then a pointer to the first
// entry, 16 bytes in all.
struct NameList {
  int32_t count;                  // 0x00
  uint8_t pad04[4];
  const FunctionNameEntry* entry; // 0x08
};

using HostEntryPoint = void (*)();
// make_registration_list allocates 8 + 8 * count bytes for it, one word per entry plus element 0.
struct EntryList {
  HostEntryPoint entries[1];      // element 0 stays zero; 1..count are entry points
};

// 26 words of 8 bytes: texts by pointer, the build time as a number.
struct VersionRecord {
  // qzpelmk1 copies the record whole, so its caller receives pointers into the module's own texts,
  // not copies of them.
  const char* release;              // 0
  const char* branchPath;           // 1
  const char* empty2;               // 2
  uint64_t buildTime;               // 3, Unix seconds
  const char* base;                 // 4 "base"
  const char* buildField;           // 5
  const char* fnc;                  // 6 "fnc"
  const char* buildId;              // 7
  const char* empty8;               // 8
  const char* version;              // 9 "version"
  const char* separator;            // 10 "::"
  const char* empty11;              // 11
  const char* hotfixKey;            // 12
  const char* empty13;              // 13
  const char* imageDescriptionKey;  // 14
  const char* platform;             // 15
  const char* buildDateTime;        // 16
  // Nine zero words fill words 17 to 25, so the record is 26 * 8 = 208 bytes, as checked below.
  uint64_t zero[9];                 // 17..25
};

// ---- layout checks ------------------------------------------------------

static_assert(offsetof(HostCore, serviceTables) == 0x00);
// Each assertion pins a field to the host's offset, so moving, adding or resizing any field or pad
// above it stops the build here.
static_assert(offsetof(HostCore, serviceUsed) == 0x08);
static_assert(offsetof(HostCore, currentTask) == 0x20);
static_assert(offsetof(HostCore, caseFoldTable) == 0x30);
static_assert(offsetof(HostCore, charClassTable) == 0x40);
static_assert(offsetof(HostCore, registrationAllocator) == 0x50);
static_assert(offsetof(HostCore, logBlock) == 0x108);
static_assert(offsetof(HostCore, taskOverride) == 0x1C0);
static_assert(offsetof(HostCore, environment) == 0x290);
static_assert(offsetof(HostCore, noCurrentTask) == 0x2F8);
static_assert(offsetof(HostTask, ownerTask) == 0x00);
static_assert(offsetof(HostTask, tool) == 0x110);
static_assert(offsetof(ToolContext, id) == 0x04);
static_assert(offsetof(ToolContext, allocator) == 0x28);
static_assert(offsetof(ToolContext, moduleSlots) == 0x30);
static_assert(offsetof(HostAllocator, allocate) == 0x00);

// The environment and service records are checked the same way, with one assertion for each field
// the module reads.
static_assert(offsetof(HostEnvironment, createPool) == 0x30);
static_assert(offsetof(HostEnvironment, currentThread) == 0x58);
static_assert(offsetof(HostEnvironment, nameValueExists) == 0x68);
static_assert(offsetof(HostEnvironment, qzNameValueGet) == 0x70);
static_assert(offsetof(HostEnvironment, qzNameValueSet) == 0x78);
static_assert(offsetof(HostEnvironment, messages) == 0xD0);
static_assert(offsetof(HostEnvironment, nls) == 0xD8);
static_assert(offsetof(HostEnvironment, querySystemInfo) == 0x108);
static_assert(offsetof(HostEnvironment, sessionEncoding) == 0x118);
static_assert(offsetof(HostEnvironment, encodingOverride) == 0x158);
static_assert(offsetof(MessageService, formatText) == 0x20);
static_assert(offsetof(MessageService, printLine) == 0x28);
static_assert(offsetof(MessageService, formatMessage) == 0x30);
static_assert(offsetof(MessageService, issueMessage) == 0x38);
static_assert(offsetof(NlsService, transcoderFor) == 0x78);
static_assert(offsetof(NlsService, upcaseUnit) == 0xF8);
static_assert(offsetof(NlsService, lowcaseUnit) == 0x100);
static_assert(offsetof(Transcoder, convert) == 0x20);
static_assert(offsetof(EncodingState, defaultTranscoder) == 0x28);
static_assert(offsetof(EncodingState, encodingId) == 0x58);
static_assert(offsetof(EncodingState, cachedTranscoder) == 0x60);
static_assert(offsetof(EncodingOverride, transcoder) == 0x18);
static_assert(offsetof(EncodingOverride, active) == 0x30);
static_assert(offsetof(ThreadRecord, threadWord) == 0x38);
static_assert(offsetof(HostPool, poolDestroy) == 0x10);
static_assert(offsetof(HostPool, poolAllocate) == 0x18);
static_assert(offsetof(HostPool, poolFree) == 0x20);
static_assert(offsetof(CpuDescription, leaf1Ecx) == CPU_DESCRIPTION_LEAF1_ECX);

static_assert(offsetof(HostString, length) == 0x08);
static_assert(offsetof(HostString, text) == 0x10);
// 16 bytes is the stride that call_argument and function_call_size multiply by.
static_assert(sizeof(CallArgument) == 16);
static_assert(offsetof(CallArgument, info) == 0);
static_assert(offsetof(CallArgument, argFlags) == 1);
static_assert(offsetof(CallArgument, value) == 8);
static_assert(offsetof(FunctionCall, tool) == 0x00);
static_assert(offsetof(FunctionCall, callSiteCache) == 0x10);
static_assert(offsetof(FunctionCall, context) == 0x18);
static_assert(offsetof(FunctionCall, argCount) == 0x20);
static_assert(offsetof(FunctionCall, args) == 0x28);

// Records that the module hands to the host have their total sizes pinned as well as their
// offsets.
static_assert(sizeof(ImageInformation) == 112);
static_assert(offsetof(ImageInformation, blockNumber) == 0x18);
static_assert(offsetof(ImageInformation, eight) == 0x1C);
static_assert(offsetof(ImageInformation, shortRelease) == 0x20);
static_assert(offsetof(ImageInformation, release) == 0x26);
static_assert(offsetof(ImageInformation, buildDate) == 0x3A);
static_assert(offsetof(ImageInformation, modules) == 0x58);
static_assert(offsetof(ImageInformation, notice) == 0x60);
static_assert(offsetof(ImageInformation, level) == 0x68);
static_assert(sizeof(ModuleDescriptor) == 48);
static_assert(offsetof(ModuleDescriptor, hostNumber2) == 0x04);
static_assert(offsetof(ModuleDescriptor, name) == 0x0C);
static_assert(offsetof(ModuleDescriptor, hostNumber4) == 0x14);
static_assert(offsetof(ModuleDescriptor, registrationHandler) == 0x18);
static_assert(offsetof(ModuleDescriptor, hostNumbers) == 0x20);
static_assert(sizeof(FunctionNameEntry) == 64);
static_assert(offsetof(FunctionNameEntry, hostNumbers) == 0x18);
static_assert(offsetof(FunctionNameEntry, zero) == 0x28);
static_assert(sizeof(NameList) == 16);
static_assert(offsetof(NameList, entry) == 0x08);
static_assert(sizeof(VersionRecord) == 208);
static_assert(offsetof(VersionRecord, buildTime) == 3 * 8);
static_assert(offsetof(VersionRecord, hotfixKey) == 12 * 8);
static_assert(offsetof(VersionRecord, imageDescriptionKey) == 14 * 8);
static_assert(offsetof(VersionRecord, zero) == 17 * 8);
