// The stand-in host's own services: allocators, traps, settings store,
// system information, options, transcoders.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_abi.h"
#include "minihost/minihost.h"
#include "platform/fp_exception.h"

namespace {

// Records are zero-filled. After failAllocation(tool, 2), only the second request fails. Failed
// requests are still listed, with a null block, which is why there are four entries.
// failAllAllocations makes every request fail, and the allocator of another tool keeps its own
// list and still succeeds.
TEST(Allocator, ZeroFillsRecordsAndFailsOnRequest) {
  minihost::MiniHost host;
  HostAllocator* a = host.tool()->allocator;
  auto* p = static_cast<uint8_t*>(a->allocate(a, 300, ALLOC_RECORD));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0) << i;
  host.failAllocation(host.tool(), 2);
  EXPECT_NE(a->allocate(a, 8, ALLOC_TOOL_STATE), nullptr);
  EXPECT_EQ(a->allocate(a, 8, ALLOC_RECORD), nullptr);
  EXPECT_NE(a->allocate(a, 8, ALLOC_RECORD), nullptr);
  const auto& blocks = host.allocations(host.tool());
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].size, 300u);
  EXPECT_EQ(blocks[1].flags, ALLOC_TOOL_STATE);
  EXPECT_EQ(blocks[2].block, nullptr);
  host.failAllAllocations(host.tool(), true);
  EXPECT_EQ(a->allocate(a, 8, ALLOC_RECORD), nullptr);
  // Each tool has its own allocator.
  ToolContext* other = host.addTool(9);
  EXPECT_NE(other->allocator->allocate(other->allocator, 8, ALLOC_RECORD), nullptr);
  EXPECT_EQ(host.allocations(other).size(), 1u);
}

// An unnamed slot calls a trap that records the table and slot and logs an error. A named slot
// called without its serviceUsed byte still runs but is counted.
TEST(ServiceTables, UnnamedSlotsTrap) {
  minihost::MiniHost host;
  HostCore* core = host.core();
  core->serviceUsed[39] = 1;
  reinterpret_cast<uint64_t (*)()>(core->serviceTables[39][5])();
  ASSERT_EQ(host.trapCalls().size(), 1u);
  EXPECT_EQ(host.trapCalls()[0].table, 39);
  EXPECT_EQ(host.trapCalls()[0].slot, 5);
  EXPECT_EQ(host.log().back().kind, minihost::LineKind::Error);
  // A named slot called without its serviceUsed byte is counted.
  reinterpret_cast<SetLogModeOp>(core->serviceTables[K_SET_LOG_MODE.table][K_SET_LOG_MODE.slot])(nullptr, 0);
  EXPECT_EQ(host.serviceUsedMissing(), 1u);
}

TEST(Settings, TypedStoreWithStatuses) {
  minihost::MiniHost host;
  HostEnvironment* env = host.environment();
  host.setText("OSENV.X", "abc");
  int64_t size = 4;
  char16_t buf[8] = {};
  // Names match without regard to case. The size is in bytes, so 4 bytes holds two of the three
  // units. With reportFullTextSize, the full 6 bytes is reported instead.
  EXPECT_EQ(env->qzNameValueGet(env, u"osenv.x", 7, NV_TEXT, buf, &size), 0u);
  EXPECT_EQ(size, 4);  // two units fitted
  EXPECT_EQ(buf[1], u'b');
  EXPECT_EQ(buf[2], 0);
  host.reportFullTextSize(true);
  size = 4;
  EXPECT_EQ(env->qzNameValueGet(env, u"OSENV.X", 7, NV_TEXT, buf, &size), 0u);
  EXPECT_EQ(size, 6);
  int64_t v = 0;
  size = 8;
  // Reading or setting a name at the wrong type returns NV_WRONG_TYPE, or whatever
  // setWrongTypeStatus chose, and an unknown name returns NV_NOT_FOUND.
  EXPECT_EQ(env->qzNameValueGet(env, u"OSENV.X", 7, NV_LONG, &v, &size), NV_WRONG_TYPE);
  EXPECT_EQ(env->qzNameValueGet(env, u"OSENV.Y", 7, NV_LONG, &v, &size), NV_NOT_FOUND);
  v = 41;
  EXPECT_EQ(env->qzNameValueSet(env, u"OSENV.Y", 7, 1, NV_LONG, &v, 8, 0, 0), 0u);
  EXPECT_EQ(host.longSetting("OSENV.Y"), 41);
  EXPECT_EQ(env->qzNameValueSet(env, u"OSENV.X", 7, 1, NV_LONG, &v, 8, 0, 0), NV_WRONG_TYPE);
  host.setWrongTypeStatus(NV_WRONG_TYPE_2);
  EXPECT_EQ(env->qzNameValueSet(env, u"OSENV.X", 7, 1, NV_LONG, &v, 8, 0, 0), NV_WRONG_TYPE_2);
  // The forced failure affects only the next read, and the read after it succeeds. Every access is
  // logged with its operation, name and status, and an Exists check on a missing name returns 0
  // with status 0.
  host.failSettingRead("OSENV.Y", 0x803FC0FFu, 1);
  EXPECT_EQ(env->qzNameValueGet(env, u"OSENV.Y", 7, NV_LONG, &v, &size), 0x803FC0FFu);
  EXPECT_EQ(env->qzNameValueGet(env, u"OSENV.Y", 7, NV_LONG, &v, &size), 0u);
  EXPECT_EQ(env->nameValueExists(env, u"OSENV.Y", 7), 1);
  EXPECT_EQ(env->nameValueExists(env, u"OSENV.Z", 7), 0);
  const minihost::SettingAccess& last = host.settingAccesses().back();
  EXPECT_EQ(last.op, minihost::SettingAccess::Op::Exists);
  EXPECT_EQ(last.name, "OSENV.Z");
  EXPECT_EQ(last.status, 0u);
}

TEST(SystemInfo, ClockCpuAndProcess) {
  minihost::MiniHost host;
  HostEnvironment* env = host.environment();
  // The first two readings give the two scripted differences, and once the script is used up the
  // third gives 5.5.
  host.scriptClock({5.0, 5.0}, 0.5);
  double clock[2];
  double seen[3];
  for (double& s : seen) {
    env->querySystemInfo(SYSINFO_CLOCK_SELECTOR, clock, SYSINFO_CLOCK);
    s = clock[0] - clock[1];
  }
  EXPECT_EQ(seen[0], 5.0);
  EXPECT_EQ(seen[1], 5.0);
  EXPECT_EQ(seen[2], 5.5);

  uint8_t block[CPU_BLOCK_SIZE];
  ASSERT_EQ(env->querySystemInfo(SYSINFO_CPU_SELECTOR, block, SYSINFO_CPU), 0u);
  CpuDescription* d;
  // The block holds a pointer to a CpuDescription at byte offset CPU_BLOCK_DESCRIPTION, and memcpy
  // reads it without assuming alignment. The RDRAND bit follows the processor unless hideRdrand
  // clears it.
  std::memcpy(&d, block + CPU_BLOCK_DESCRIPTION, sizeof d);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->firstWord, 0u);
  EXPECT_EQ((d->leaf1Ecx & CPUID1_ECX_RDRAND) != 0, host.processorHasRdrand());
  host.hideRdrand(true);
  env->querySystemInfo(SYSINFO_CPU_SELECTOR, block, SYSINFO_CPU);
  std::memcpy(&d, block + CPU_BLOCK_DESCRIPTION, sizeof d);
  EXPECT_EQ(d->leaf1Ecx & CPUID1_ECX_RDRAND, 0u);

  host.setProcessWord(5, 77);
  uint64_t words[PROCESS_BLOCK_WORDS];
  EXPECT_EQ(env->querySystemInfo(SYSINFO_PROCESS_SELECTOR, words, SYSINFO_PROCESS), 0u);
  EXPECT_EQ(words[5], 77u);
  // Selector 3 does not match SYSINFO_PROCESS, so the query is rejected.
  EXPECT_EQ(env->querySystemInfo(3, words, SYSINFO_PROCESS), minihost::MH_BAD_QUERY);
}

TEST(Transcoders, LogAndSessionEncodings) {
  minihost::MiniHost host;
  Transcoder* log;
  std::memcpy(&log, host.core()->logBlock + LOG_BLOCK_TRANSCODER, sizeof log);
  const char16_t text[] = u"a\u00e9\u20ac";
  char out[8] = {};
  int64_t m = 0;
  // Input lengths are in bytes, so 6 bytes is 3 units, and the output "a", é and € takes 1 + 2 + 3
  // = 6 bytes. With a capacity of 3, the call fails but still reports the full 6.
  EXPECT_EQ(log->convert(log, text, 6, out, 8, &m, nullptr), 0u);
  EXPECT_EQ(std::string(out, static_cast<size_t>(m)), "a\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(log->convert(log, text, 6, out, 3, &m, nullptr), minihost::MH_CONVERT_OVERFLOW);
  EXPECT_EQ(m, 6);  // the whole length is reported
  NlsService* nls = host.environment()->nls;
  Transcoder* latin1 = nls->transcoderFor(nls, minihost::ENCODING_LATIN1, 0, 0);
  char16_t units[4] = {};
  // The Latin-1 transcoder turns 2 bytes into 2 units, which is 4 bytes, and an unknown encoding
  // gives no transcoder.
  EXPECT_EQ(latin1->convert(latin1, "\xe9x", 2, units, 8, &m, nullptr), 0u);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(units[0], u'\u00e9');
  EXPECT_EQ(nls->transcoderFor(nls, 99, 0, 0), nullptr);
}

TEST(Kernel, OptionsMacrosAndFatalError) {
  minihost::MiniHost host;
  HostCore* core = host.core();
  auto op = [&](KernelSlot k) {
    core->serviceUsed[k.table] = 1;
    return core->serviceTables[k.table][k.slot];
  };
  host.setOptionText("RNGSEED=5 X");
  char buffer[16];
  char* text = buffer;
  int64_t length = 4;
  // The length is both the capacity and the result, so only the first 4 characters, "RNGS", are
  // copied.
  EXPECT_EQ(reinterpret_cast<GetOptionTextOp>(op(K_GET_OPTION_TEXT))(nullptr, OPTION_INVOCATION_TEXT, 0, 0, 0, &text,
                                                                       &length, nullptr, host.tool()),
            0u);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(buffer, 4), "RNGS");

  void* ctx = reinterpret_cast<GetMacroContextOp>(op(K_GET_MACRO_CONTEXT))(host.tool());
  // The value is stored as given, leading blanks included, along with its scope letter and the
  // calling tool.
  reinterpret_cast<SetMacroVariableOp>(op(K_SET_MACRO_VARIABLE))(ctx, "SYSRANDOM", 9, "  12", 4, 'S', 0);
  ASSERT_TRUE(host.macro("SYSRANDOM").has_value());
  EXPECT_EQ(host.macro("SYSRANDOM")->value, "  12");
  EXPECT_EQ(host.macro("SYSRANDOM")->scope, 'S');
  EXPECT_EQ(host.macro("SYSRANDOM")->tool, host.tool());

  int32_t consumed = 0, value = 0;
  // Parsing stops at the first character that is not a digit, so "123 x" consumes 3 characters.
  EXPECT_EQ(reinterpret_cast<ParseNumberOp>(op(K_PARSE_NUMBER))("123 x", 5, 0, &consumed, &value), 0u);
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(value, 123);

  char out[20];
  EXPECT_EQ(reinterpret_cast<FormatIntoOp>(op(K_FORMAT_INTO))(out, 20, "%20lld", int64_t{-5}), 0u);
  EXPECT_EQ(std::string(out, 20), "                  -5");

  // The fatal service throws minihost::FatalError rather than returning, and it records the code.
  // It is not counted as a trap call.
  EXPECT_THROW(reinterpret_cast<FatalErrorOp>(op(K_FATAL_ERROR))(FATAL_NO_MEMORY, 0), minihost::FatalError);
  EXPECT_EQ(host.fatalErrors(), std::vector<uint32_t>{FATAL_NO_MEMORY});
  EXPECT_TRUE(host.trapCalls().empty());
  EXPECT_EQ(host.serviceUsedMissing(), 0u);
}

TEST(FpExceptions, HandlerRecordsRaisedCodes) {
  minihost::MiniHost host;
  // The previous handler is restored before the check, so a failure cannot leave the host's
  // handler installed.
  const FpExceptionHandler previous = fp_exception_set_handler(&minihost::MiniHost::fpExceptionHandler);
  fp_exception_raise(EXCEPTION_FLT_OVERFLOW);
  fp_exception_set_handler(previous);
  EXPECT_EQ(host.fpExceptions(), std::vector<uint32_t>{EXCEPTION_FLT_OVERFLOW});
}

}  // namespace
