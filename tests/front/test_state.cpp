// Tool state, seed macro variables, registration, and every allocation of
// the front end failing in turn.
#include <cstdio>

#include "front_test.h"
#include "host/registration.h"
#include "rand/handlers.h"
#include "rng/murmur3.h"

namespace {

std::string field20(long long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%20lld", v);
  return text;
}

TEST_F(FrontTest, StateIsMadeOnTheFirstCallWithTheOptionSeed) {
  host.setOptionText("RNGSEED=12345 OTHER");
  EXPECT_EQ(host.moduleSlot(host.tool()), nullptr);
  EXPECT_EQ(site("GETSEED").value(), 12345.0);
  auto* state = static_cast<RandToolState*>(host.moduleSlot(host.tool()));
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->stream, nullptr);
  EXPECT_EQ(state->macrosPublished, 1u);
  EXPECT_EQ(std::bit_cast<uint64_t>(state->piMarker), 0xC00921FB54442D18ull);
  ASSERT_NE(state->delimiterTable, nullptr);
  int ones = 0;
  for (int c = 0; c < 256; ++c) ones += state->delimiterTable[c];
  EXPECT_EQ(ones, 17);
  for (char c : std::string(" .<(+&!$*);^-/,%|")) EXPECT_EQ(state->delimiterTable[static_cast<uint8_t>(c)], 1);
  ASSERT_NE(state->secondTable, nullptr);
  EXPECT_STREQ(state->stream->method->name, "MTHYBRID");

  const auto seed = host.macro("SYSRANDOM");
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(seed->value, field20(12345));
  EXPECT_EQ(seed->value, std::string(15, ' ') + "12345");
  EXPECT_EQ(seed->scope, 'S');
  const auto hash = host.macro("SYSRANEND");
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(hash->value, field20(fmix32(12345)));
}

TEST_F(FrontTest, MacrosArePublishedOnceAndKeepTheFirstSeed) {
  host.setOptionText("RNGSEED=5");
  RandSite reset = site("RESETSEED");
  EXPECT_EQ(reset.value({999.0}), 999.0);
  EXPECT_EQ(host.macro("SYSRANDOM")->value, field20(5));
  EXPECT_EQ(site("GETSEED").value(), 999.0);
  EXPECT_EQ(host.macro("SYSRANDOM")->value, field20(5));
}

TEST_F(FrontTest, OptionWithoutValueSeedsOneAndAbsentOptionSeedsAutomatically) {
  host.setOptionText("RNGSEED");
  EXPECT_EQ(site("GETSEED").value(), 1.0);

  ToolContext* other = host.addTool(2);
  host.setOptionText("");
  host.setDouble("qzbug.RNGSEED", 777.0);
  EXPECT_EQ(site("GETSEED", other).value(), 777.0);
  EXPECT_EQ(host.macro("SYSRANDOM")->value, field20(777));
}

TEST_F(FrontTest, SeedsAtOrAbove2To63ArePublishedSigned) {
  RandSite s = site("GETSEED");
  s.value();
  RngStream* stream = stream_of(host, host.tool());
  stream->seed = 0x8000000000000005ull;
  stream->seedHash = 0xFFFFFFFFu;
  publish_seed_macros(0, stream);
  EXPECT_EQ(host.macro("SYSRANDOM")->value, "-9223372036854775803");
  EXPECT_EQ(host.macro("SYSRANDOM")->value.size(), 20u);
  EXPECT_EQ(host.macro("SYSRANDOM")->scope, 'F');
  EXPECT_EQ(host.macro("SYSRANEND")->value, field20(4294967295ll));
  publish_seed_macros('S', nullptr);  // publishes nothing
  EXPECT_EQ(host.macro("SYSRANDOM")->scope, 'F');
}

TEST_F(FrontTest, ToolsHaveTheirOwnStateStreamAndLimits) {
  ToolContext* second = host.addTool(2);
  site("RESETSEED").value({11.0});
  site("RESETSEED", second).value({22.0});
  EXPECT_EQ(site("GETSEED").value(), 11.0);
  EXPECT_EQ(site("GETSEED", second).value(), 22.0);
  auto* a = static_cast<RandToolState*>(host.moduleSlot(host.tool()));
  auto* b = static_cast<RandToolState*>(host.moduleSlot(second));
  EXPECT_NE(a->stream, b->stream);
  EXPECT_NE(a->limits, b->limits);
  EXPECT_EQ(a->stream->owner, host.tool());
}

// A cached site answers from the state it was served with only while its
// tool still holds that state: moved to another tool, or after the tool's
// state was replaced, it draws from the stream of the tool's state of now.
TEST_F(FrontTest, CachedSiteFollowsItsToolAndTheToolsState) {
  host.setOptionText("RNGSEED=5");
  ToolContext* second = host.addTool(2);
  ToolContext* third = host.addTool(3);
  ToolContext* fourth = host.addTool(4);
  RandSite uniform = site("UNIFORM");
  uniform.value();
  uniform.value();
  site("RESETSEED", second).value({22.0});
  site("RESETSEED", third).value({22.0});
  uniform.tool = second;
  EXPECT_EQ(uniform.value(), site("UNIFORM", third).value());
  EXPECT_EQ(uniform.value(), site("UNIFORM", third).value());

  // A new state of the tool (its slot emptied): made afresh with the option
  // seed and its seed published, and the site draws from its stream.
  RngStream* before = stream_of(host, second);
  second->moduleSlots[RAND_MODULE_SLOT] = nullptr;
  EXPECT_EQ(uniform.value(), site("UNIFORM", fourth).value());
  auto* state = static_cast<RandToolState*>(host.moduleSlot(second));
  ASSERT_NE(state, nullptr);
  EXPECT_NE(state->stream, before);
  EXPECT_EQ(state->macrosPublished, 1u);
  EXPECT_EQ(uniform.value(), site("UNIFORM", fourth).value());
}

TEST_F(FrontTest, FailedSystemOptionEndsTheStateWithItsStatus) {
  host.failSystemOption(0x803FC104);
  ToolContext* tool = host.tool();
  EXPECT_EQ(rand_state_init(tool), 0x803FC104u);
  auto* state = static_cast<RandToolState*>(host.moduleSlot(tool));
  ASSERT_NE(state, nullptr);
  EXPECT_NE(state->stream, nullptr);
  EXPECT_EQ(state->delimiterTable, nullptr);
  // The state works without its tables.
  host.failSystemOption(0);
  EXPECT_EQ(site("RESETSEED").value({3.0}), 3.0);
}

// The allocations of a tool's first call, in order: state, stream,
// delimiter table, second table, message limits, call-site cache.
struct AllocationCase {
  int nth;
  uint32_t status;     // of the first call
  bool secondWorks;    // a second call at a new site succeeds
};

class AllocationFailure : public FrontTest, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(AllocationFailure, GivesItsStatusNeverACrash) {
  const AllocationCase& c = GetParam();
  host.setOptionText("RNGSEED=99");
  host.failAllocation(host.tool(), c.nth);
  RandSite s = site("GETSEED");
  double result = 0.0;
  if (c.nth == 1) {
    // No state at all: the host's fatal error.
    EXPECT_THROW(s.call({}, &result), minihost::FatalError);
    EXPECT_EQ(host.fatalErrors(), (std::vector<uint32_t>{1016}));
    return;
  }
  const uint32_t status = s.call({}, &result);
  EXPECT_EQ(status, c.status);
  if (status != RC_OK) {
    EXPECT_EQ(s.cache, nullptr);
  }
  RandSite again = site("GETSEED");
  uint32_t second;
  const double v = again.value({}, &second);
  if (c.secondWorks) {
    EXPECT_EQ(second, RC_OK);
    EXPECT_EQ(v, 99.0);
    ASSERT_NE(again.cache, nullptr);
    EXPECT_NE(again.cache->limits, nullptr);
  } else {
    EXPECT_EQ(second, RC_STATE_FAILED);
    EXPECT_TRUE(is_missing(v));
  }
  EXPECT_TRUE(host.fatalErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationFailure,
                         ::testing::Values(AllocationCase{1, 0, false},
                                           // no stream: every call answers as failed
                                           AllocationCase{2, RC_STATE_FAILED, false},
                                           // tables: the state works without them
                                           AllocationCase{3, RC_OK, true}, AllocationCase{4, RC_OK, true},
                                           // limits, then the site's cache: no memory, retried next time
                                           AllocationCase{5, RC_NO_MEMORY, true},
                                           AllocationCase{6, RC_NO_MEMORY, true}));

TEST_F(FrontTest, AllocationsOfTheFirstCall) {
  site("GETSEED").value();
  const auto& blocks = host.allocations(host.tool());
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].flags, ALLOC_TOOL_STATE);
  EXPECT_EQ(blocks[0].size, sizeof(RandToolState));
  EXPECT_EQ(blocks[1].size, sizeof(RngStream));
  EXPECT_EQ(blocks[2].size, 256u);
  EXPECT_EQ(blocks[3].size, 256u);
  EXPECT_EQ(blocks[4].size, sizeof(MessageLimits));
  EXPECT_EQ(blocks[5].size, sizeof(CallSiteCache));
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].flags, ALLOC_RECORD);
  // A second site allocates only its cache.
  site("GETSEED").value();
  EXPECT_EQ(host.allocations(host.tool()).size(), 7u);
}

TEST_F(FrontTest, RegistrationLists) {
  const size_t before = host.allocations(nullptr).size();
  EXPECT_EQ(module_register(0), nullptr);
  EXPECT_EQ(module_register(3), nullptr);
  EXPECT_EQ(host.allocations(nullptr).size(), before);

  auto* names = static_cast<const NameList*>(module_register(1));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->count, 1);
  EXPECT_STREQ(names->entry->name, "RAND");
  auto* entries = static_cast<const HostEntryPoint*>(module_register(2));
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(host.allocations(nullptr).back().size, 16u);
  EXPECT_EQ(entries[0], nullptr);
  EXPECT_EQ(entries[1], reinterpret_cast<HostEntryPoint>(&rand_call));
  // Each call builds a new list.
  EXPECT_NE(module_register(1), names);
  EXPECT_EQ(host.imageInformation()->modules[0]->registrationHandler, &module_register);
}

}  // namespace
