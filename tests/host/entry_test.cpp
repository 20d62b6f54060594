// Module entry points, registration records and access to the host's records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/entry.h"
#include "host/host_access.h"
#include "host/sysinfo.h"
#include "minihost/minihost.h"

namespace {

// Two separate empty functions give the registration test distinct pointers to check slot by slot.
void entry_a() {}
void entry_b() {}

// Once the host exists, g_hostCore and g_hostEnv point at its core and environment records, and
// the image information it holds is the module's own g_imageInformation.
TEST(Entry, McnMainKeepsTheHostRecords) {
  minihost::MiniHost host;
  EXPECT_EQ(g_hostCore, host.core());
  EXPECT_EQ(g_hostEnv, host.environment());
  const ImageInformation* info = host.imageInformation();
  ASSERT_EQ(info, &g_imageInformation);
  // The record's strings have fixed lengths: a 22-character key, a 4-character short release, a
  // release of at most 16 and an 11-character build date. One module entry comes before the
  // terminating null, and its 8-character name is blank-padded.
  EXPECT_STREQ(info->key, "ZOV_Image_Information=");
  EXPECT_EQ(std::strlen(info->key), 22u);
  EXPECT_EQ(info->eight, 8u);
  EXPECT_EQ(std::strlen(info->shortRelease), 4u);
  EXPECT_LE(std::strlen(info->release), 16u);
  EXPECT_EQ(std::strlen(info->buildDate), 11u);
  EXPECT_STREQ(info->level, "001");
  ASSERT_NE(info->modules[0], nullptr);
  EXPECT_EQ(info->modules[1], nullptr);
  EXPECT_EQ(std::string(info->modules[0]->name, 8), "vantrel ");
  EXPECT_NE(info->notice, nullptr);
  EXPECT_EQ(host.hostCalls(), 0u);  // mcn_main asks nothing of the host
}

// Filling the buffer with 0xAB first shows that qzpelmk1 writes exactly 208 bytes, the last 72 of
// them zero, and touches nothing past byte 208.
TEST(Entry, VersionRecordIs208BytesEndingInZeros) {
  minihost::MiniHost host;
  unsigned char buffer[256];
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(qzpelmk1(buffer), 0);
  for (int i = 208 - 72; i < 208; ++i) ASSERT_EQ(buffer[i], 0) << i;
  for (int i = 208; i < 256; ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
  // The written bytes are read back through VersionRecord. Both keys are 65 characters long and
  // begin with their fixed prefixes, and each of the four empty fields holds an empty string.
  VersionRecord v;
  std::memcpy(&v, buffer, sizeof v);
  EXPECT_STREQ(v.base, "base");
  EXPECT_STREQ(v.fnc, "fnc");
  EXPECT_STREQ(v.version, "version");
  EXPECT_STREQ(v.separator, "::");
  EXPECT_EQ(std::strlen(v.hotfixKey), 65u);
  EXPECT_EQ(std::string(v.hotfixKey).rfind("ZOV_VERSION_HOTFIX_NUMBER=", 0), 0u);
  EXPECT_EQ(std::strlen(v.imageDescriptionKey), 65u);
  EXPECT_EQ(std::string(v.imageDescriptionKey).rfind("PELMOK_IMAGE_DESCRIPTION=", 0), 0u);
  EXPECT_EQ(std::strlen(v.buildDateTime), 28u);
  for (const char* empty : {v.empty2, v.empty8, v.empty11, v.empty13}) EXPECT_STREQ(empty, "");
}

// Type 1 builds a one-entry name list. Type 2 builds a pointer array whose slot 0 is null and
// whose later slots hold the functions in order: three slots, 24 bytes, with the record flag. Both
// blocks come from the host allocator with a null tool. Types 3 and 0 return null without
// allocating, even with valid arguments.
TEST(Registration, ListsFromTheRegistrationAllocator) {
  minihost::MiniHost host;
  auto* names = static_cast<NameList*>(make_registration_list(1, 1, &g_randNameEntry, nullptr));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->count, 1);
  EXPECT_STREQ(names->entry->name, "RAND");
  const HostEntryPoint functions[] = {entry_a, entry_b};
  auto* entries = static_cast<HostEntryPoint*>(make_registration_list(2, 2, nullptr, functions));
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(entries[0], nullptr);
  EXPECT_EQ(entries[1], &entry_a);
  EXPECT_EQ(entries[2], &entry_b);
  const auto& blocks = host.allocations(nullptr);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].size, 16u);
  EXPECT_EQ(blocks[1].size, 24u);
  EXPECT_EQ(blocks[1].flags, ALLOC_RECORD);
  EXPECT_EQ(make_registration_list(3, 1, &g_randNameEntry, functions), nullptr);
  EXPECT_EQ(make_registration_list(0, 1, &g_randNameEntry, functions), nullptr);
  EXPECT_EQ(host.allocations(nullptr).size(), 2u);  // no allocation for other types
}

// When the first allocation fails, make_registration_list raises the host's fatal error with
// FATAL_NO_MEMORY instead of returning null, and here that reaches the test as a thrown
// minihost::FatalError.
TEST(Registration, OutOfMemoryIsFatal) {
  minihost::MiniHost host;
  host.failAllocation(nullptr, 1);
  EXPECT_THROW(make_registration_list(1, 1, &g_randNameEntry, nullptr), minihost::FatalError);
  EXPECT_EQ(host.fatalErrors(), std::vector<uint32_t>{FATAL_NO_MEMORY});
}

// host_current_tool follows setCurrentTool and yields null when no task is current or no tool is
// set. host_macro_task_tool follows the current tool unless a task override names another.
TEST(HostAccess, CurrentToolAndMacroTask) {
  minihost::MiniHost host;
  EXPECT_EQ(host_current_tool(), host.tool());
  ToolContext* other = host.addTool(7);
  host.setCurrentTool(other);
  EXPECT_EQ(host_current_tool(), other);
  EXPECT_EQ(host_tool_id(other), 7u);
  EXPECT_EQ(host_macro_task_tool(), other);
  host.setTaskOverride(host.tool());
  EXPECT_EQ(host_macro_task_tool(), host.tool());
  host.setNoCurrentTask(true);
  EXPECT_EQ(host_current_tool(), nullptr);
  host.setNoCurrentTask(false);
  host.setCurrentTool(nullptr);
  EXPECT_EQ(host_current_tool(), nullptr);

  // The module slot set for a tool is read back both from the host and through
  // host_tool_module_slot. Blocks allocated for a tool are recorded against that tool together
  // with their flags.
  int state = 0;
  host_set_tool_module_slot(other, &state);
  EXPECT_EQ(host.moduleSlot(other), &state);
  EXPECT_EQ(host_tool_module_slot(other), &state);
  void* block = host_allocate(other, 40, ALLOC_TOOL_STATE);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(host.allocations(other).back().flags, ALLOC_TOOL_STATE);
  EXPECT_TRUE(host.trapCalls().empty());
}

TEST(HostAccess, KernelAndPoolHelpers) {
  minihost::MiniHost host;
  host.setSystemOption("YEARCUTOFF", "1926");
  char value[8];
  // The length 10 is the character count of "YEARCUTOFF". The call returns 0 on success and
  // nonzero for an unknown option.
  EXPECT_EQ(host_get_system_option("YEARCUTOFF", 10, value, host.tool()), 0u);
  EXPECT_EQ(std::string(value, 4), "1926");
  EXPECT_NE(host_get_system_option("NOSUCH", 6, value, host.tool()), 0u);
  char text[20];
  // "%20lld" right-aligns 12345 in 20 characters: 15 blanks followed by the five digits, with no
  // terminator needed in the 20-byte buffer.
  host_format_into(text, 20, "%20lld", 12345);
  EXPECT_EQ(std::string(text, 20), std::string(15, ' ') + "12345");
  char shortName[8];
  // The short name comes back blank-padded to all 8 characters.
  host.setShortName("AB");
  host_get_short_name(shortName);
  EXPECT_EQ(std::string(shortName, 8), "AB      ");
  // The 20-character text is stored under SYSRANEND, whose name length is 9, and reads back
  // unchanged.
  host_set_macro_variable(host_macro_context(host_macro_task_tool()), "SYSRANEND", 9, text, 20, 'S');
  EXPECT_EQ(host.macro("SYSRANEND")->value, std::string(text, 20));
  host.setThreadWord(99);
  EXPECT_EQ(host_thread_word(), 99u);
  // Pool blocks count as live until freed. Destroying the pool leaves no live pool even though its
  // 8-byte block was never freed.
  HostPool* pool = host_create_pool();
  ASSERT_NE(pool, nullptr);
  void* a = host_pool_allocate(pool, 64);
  host_pool_allocate(pool, 8);
  EXPECT_EQ(host.livePoolBlocks(), 2u);
  host_pool_free(pool, a);
  EXPECT_EQ(host.livePoolBlocks(), 1u);
  host_pool_destroy(pool);
  EXPECT_EQ(host.livePools(), 0u);
  EXPECT_TRUE(host.trapCalls().empty());
  EXPECT_EQ(host.serviceUsedMissing(), 0u);
}

TEST(SystemInfo, Queries) {
  minihost::MiniHost host;
  // The clock returns the scripted readings in order and afterwards values that keep rising.
  host.scriptClock({2.0, 2.0, 3.25});
  EXPECT_EQ(host_clock_seconds(), 2.0);
  EXPECT_EQ(host_clock_seconds(), 2.0);  // two readings may agree
  EXPECT_EQ(host_clock_seconds(), 3.25);
  EXPECT_GT(host_clock_seconds(), 3.25);  // past the script the clock keeps going up
  uint64_t words[25] = {};
  host.setProcessWord(5, 0xABCDEF);
  EXPECT_EQ(host_process_block(words), 0u);
  EXPECT_EQ(words[5], 0xABCDEFu);
  // The pointer at byte offset 344 of the CPU block is copied out with memcpy, since the char
  // buffer carries no pointer alignment.
  unsigned char cpu[352];
  EXPECT_EQ(host_cpu_block(cpu), 0u);
  CpuDescription* d;
  std::memcpy(&d, cpu + 344, sizeof d);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->firstWord, 0u);
}

}  // namespace
