// The stand-in host: builds the host's records (HostCore, HostEnvironment,
// service tables, tools, message service, settings, system information),
// hands them to the module's mcn_main, and records everything the module asks
// of it so that tests can look.
//
// Use in a test (tests link vantrel_static and minihost_lib):
//
//   minihost::MiniHost host;                 // calls mcn_main; tool 1 is current
//   host.setText("OSENV.ZOV_RNG_METHOD", "MT64");
//   ... call module functions ...
//   EXPECT_EQ(host.log().size(), 1u);        // typed log lines
//   EXPECT_EQ(host.messages()[0].code, 0x8C7FE8C8u);
//   EXPECT_TRUE(host.trapCalls().empty());   // no unexpected service call
//
// Only one MiniHost exists at a time (the module keeps one HostCore); a new
// one takes over from the previous. The host's fatal error throws
// minihost::FatalError, which unwinds to the test:
//   EXPECT_THROW(make_registration_list(...), minihost::FatalError);
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/entry.h"
#include "host/host_abi.h"

namespace minihost {

// Thrown by the host's fatal-error service.
struct FatalError {
  uint32_t code;
};

// Statuses of the stand-in host's own services (the catalogue has a text for each).
inline constexpr uint32_t MH_TEXT_TRUNCATED = 0x803FC101;   // formatted text longer than the buffer
inline constexpr uint32_t MH_BAD_FORMAT = 0x803FC102;       // unknown conversion in a format
inline constexpr uint32_t MH_CONVERT_OVERFLOW = 0x803FC103; // converted text longer than the target
inline constexpr uint32_t MH_NO_SUCH_OPTION = 0x803FC104;   // unknown system option
inline constexpr uint32_t MH_BAD_QUERY = 0x803FC105;        // unknown system-information item
inline constexpr uint32_t MH_BAD_ARGUMENT = 0x803FC106;     // a service was called with unusable arguments
inline constexpr uint32_t MH_INJECTED = 0x803FC1FF;         // a failure a test asked for (any status may be used)

// Encodings the host knows (EncodingState.encodingId). 0 uses the default
// transcoder, which reads UTF-8.
inline constexpr uint32_t ENCODING_DEFAULT = 0;
inline constexpr uint32_t ENCODING_LATIN1 = 1;
inline constexpr uint32_t ENCODING_UTF8 = 2;
inline constexpr uint32_t ENCODING_UTF16 = 3;

// One value read from variable arguments, at the type its message or format fixes.
struct Arg {
  enum class Kind { Int, Double, Text, WideText };
  Kind kind = Kind::Int;
  int64_t i = 0;
  double d = 0.0;
  std::string text;      // Text: bytes as given; WideText: UTF-8 of the UTF-16 text
  std::u16string wide;   // WideText only
  bool operator==(const Arg& o) const;
};
Arg int_arg(int64_t v);
Arg double_arg(double v);
Arg text_arg(const std::string& v);
Arg wide_arg(const std::u16string& v);
std::string describe(const Arg& a);  // for test failure output

enum class LineKind { Unopened = 0, Error = 1, Warning = 2, Note = 3, Info = 4 };

// One line of the host log. fromModule: written by the module through
// logFormat/logWrite; otherwise printed by the message service (printLine,
// issueMessage), whose kind follows the severity (4 error, 3 warning, 2 note,
// 1 and 0 info).
struct LogLine {
  LineKind kind;
  std::string text;  // UTF-8 (the log's encoding)
  bool fromModule;
  const ToolContext* tool;  // logWrite's tool, null for service lines
};

// One use of the message service.
struct Message {
  enum class Via { Issue, Print, FormatMessage, FormatText };
  Via via;
  int32_t severity;        // Issue and Print; 0 otherwise
  uint32_t code;           // Issue and FormatMessage
  std::u16string format;   // Print and FormatText
  std::vector<Arg> args;   // decoded at the types the message or format fixes
  std::string text;        // rendered text, UTF-8
  bool known;              // false: a code the catalogue does not hold
};

enum class ServiceOp { FormatText, PrintLine, FormatMessage, IssueMessage, Convert };

struct TrapCall {
  int table;  // -1 when no serviceUsed byte was set
  int slot;
};

struct AllocatedBlock {
  uint64_t size;
  uint32_t flags;
  void* block;
};

struct SettingAccess {
  enum class Op { Exists, Get, Set };
  Op op;
  std::string name;   // UTF-8
  int32_t type;       // Get and Set
  uint32_t status;    // Get and Set; Exists: 1 or 0
};

struct MacroValue {
  std::string value;
  int32_t scope;
  const ToolContext* tool;  // the tool whose macro context was used
};

using McnMainFn = const ImageInformation* (*)(HostCore*, uint64_t);

class MiniHost {
 public:
  // Builds the host and calls entry (the module's mcn_main) with HostCore.
  explicit MiniHost(McnMainFn entry);
  // The module linked into the test program.
  MiniHost() : MiniHost(&mcn_main) {}
  ~MiniHost();
  MiniHost(const MiniHost&) = delete;
  MiniHost& operator=(const MiniHost&) = delete;

  const ImageInformation* imageInformation() const;
  HostCore* core();
  HostEnvironment* environment();

  // ---- tools, tasks and allocators ----
  ToolContext* tool();                       // the first tool (id 1), current at start
  ToolContext* addTool(uint32_t id);         // another tool with its own allocator and task
  void setCurrentTool(ToolContext* tool);    // the current task becomes that tool's task
  void setNoCurrentTask(bool none);          // HostCore.noCurrentTask
  void setTaskOverride(ToolContext* tool);   // HostCore.taskOverride (null clears)
  void* moduleSlot(ToolContext* tool, int slot = RAND_MODULE_SLOT);
  // Allocation records and failure injection; tool null = the registration allocator.
  const std::vector<AllocatedBlock>& allocations(ToolContext* tool);
  void failAllocation(ToolContext* tool, int nth);  // the nth allocation from now (1 = next) fails
  void failAllAllocations(ToolContext* tool, bool fail);

  // ---- name-value settings (names compared without regard to ASCII case) ----
  void setText(const std::string& name, const std::string& ascii);
  void setText(const std::string& name, const std::u16string& text);
  void setLong(const std::string& name, int64_t value);
  void setDouble(const std::string& name, double value);
  void eraseSetting(const std::string& name);
  bool hasSetting(const std::string& name) const;
  std::optional<int32_t> settingType(const std::string& name) const;  // NV_TEXT, NV_LONG, NV_DOUBLE
  std::u16string textSetting(const std::string& name) const;
  int64_t longSetting(const std::string& name) const;
  double doubleSetting(const std::string& name) const;
  // Reads or stores of one setting return status (count times; -1 = always).
  void failSettingRead(const std::string& name, uint32_t status, int count = -1);
  void failSettingStore(const std::string& name, uint32_t status, int count = -1);
  // Status for a read or store of another type than the setting holds (NV_WRONG_TYPE by default).
  void setWrongTypeStatus(uint32_t status);
  // A text read into a smaller buffer reports the whole text's size, not the bytes written.
  void reportFullTextSize(bool on);
  const std::vector<SettingAccess>& settingAccesses() const;

  // ---- log and message service ----
  const std::vector<LogLine>& log() const;
  std::string logText() const;  // all lines, each as "KIND: text\n"
  const std::vector<Message>& messages() const;
  std::vector<uint32_t> issuedCodes() const;  // codes of Issue and FormatMessage, in order
  void clearLog();                            // clears log lines and messages
  // The nth use (1 = next) of op returns status. For Convert and the format
  // operations, reportedLength >= 0 replaces the length the failing call reports.
  void failService(ServiceOp op, uint32_t status, int nth = 1, int64_t reportedLength = -1);
  void setMessageService(bool present);  // HostEnvironment.messages null or not
  // Texts of codes the catalogue holds; empty for unknown codes.
  static std::u16string catalogueFormat(uint32_t code);

  // ---- national-language service and encodings ----
  void setNls(bool present);  // HostEnvironment.nls null or not
  // Replace the service's answer for one unit (upcase direction; lowcase the reverse).
  void setNlsUpcase(char16_t from, char16_t to);
  const std::vector<char16_t>& nlsUnitsAsked() const;  // every unit given to upcaseUnit/lowcaseUnit
  void setSessionEncoding(uint32_t encodingId);        // clears the cached transcoder
  Transcoder* cachedTranscoder() const;
  void setEncodingOverride(bool present, bool active, uint32_t encodingId = ENCODING_UTF8);

  // ---- system information ----
  // The clock answers these values in turn, then keeps going up by step from
  // the last one; by default it starts at 1000 and goes up by 0.001 a query.
  void scriptClock(const std::vector<double>& values, double step = 0.001);
  uint64_t clockQueries() const;
  void setProcessWord(int index, uint64_t value);  // 25 words; word 5 feeds the automatic seeds
  void setThreadWord(uint64_t value);
  void hideRdrand(bool hide);   // the CPU block never claims RDRAND the processor lacks
  bool processorHasRdrand() const;
  void setCpuDescriptionFirstWord(uint32_t word);
  void setCpuDescriptionMissing(bool missing);

  // ---- options, system options, short name, macro variables ----
  void setOptionText(const std::string& text);
  void failOptionText(uint32_t status);          // 0 clears
  void setReportedOptionLength(int64_t length);  // -1: the length copied
  void setOptionTextOwnBuffer(bool own);         // answer with a text pointer of the host's own
  uint64_t optionMatchSignals() const;           // signalOptionMatch calls
  void setSystemOption(const std::string& name, const std::string& value);  // up to 8 bytes
  void failSystemOption(uint32_t status);        // 0 clears
  void setShortName(const std::string& name);    // blank-padded to 8
  std::optional<MacroValue> macro(const std::string& name) const;

  // ---- pools ----
  size_t livePools() const;
  size_t livePoolBlocks() const;

  // ---- floating-point exceptions ----
  // A handler for the module's continuable floating-point exceptions; a test
  // installs it with fp_exception_set_handler (platform/fp_exception.h) and
  // reads the codes raised back here.
  static void fpExceptionHandler(uint32_t code);
  const std::vector<uint32_t>& fpExceptions() const;

  // ---- protocol ----
  const std::vector<TrapCall>& trapCalls() const;  // calls of slots no service fills
  uint64_t hostCalls() const;                      // every call into any host operation
  uint64_t serviceUsedMissing() const;             // kernel calls without their serviceUsed byte
  std::vector<uint32_t> fatalErrors() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace minihost
