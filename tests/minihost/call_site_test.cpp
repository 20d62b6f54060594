/*
 * Checks how minihost::CallSite fills a FunctionCall record. Argument 1 is the keyword as a
 * HostString, each number follows as a pointer to a double, and an empty optional gives a null
 * value, so argCount is the number of values plus one. When the record is rebuilt, the
 * callSiteCache pointer is kept but argFlags are cleared. The context and constant settings take
 * effect on the next record built.
 */
#include "minihost/call_site.h"

#include <gtest/gtest.h>

#include "minihost/minihost.h"

namespace {

TEST(CallSite, LaysOutTheHostRecord) {
  minihost::MiniHost host;
  minihost::CallSite site(host.tool(), "Normal ");
  FunctionCall* c = site.with({1.5, std::nullopt, -2.0});
  EXPECT_EQ(c->tool, host.tool());
  EXPECT_EQ(c->argCount, 4);
  const auto* kw = static_cast<const HostString*>(call_argument(c, 1)->value);
  EXPECT_EQ(std::string(kw->text, static_cast<size_t>(kw->length)), "Normal ");
  EXPECT_EQ(call_argument(c, 1)->info, ARG_CONSTANT);
  EXPECT_EQ(*static_cast<double*>(call_argument(c, 2)->value), 1.5);
  EXPECT_EQ(call_argument(c, 3)->value, nullptr);
  EXPECT_EQ(*static_cast<double*>(call_argument(c, 4)->value), -2.0);

  // What the module hangs on the record and flags survives or is cleared as
  // the host does between evaluations.
  auto* cache = reinterpret_cast<CallSiteCache*>(&host);
  c->callSiteCache = cache;
  call_argument(c, 2)->argFlags = 1;
  EXPECT_EQ(site.argFlags(2), 1);
  c = site.with({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0});
  EXPECT_EQ(c->callSiteCache, cache);
  EXPECT_EQ(site.argFlags(2), 0);
  EXPECT_EQ(c->argCount, 9);
  EXPECT_EQ(*static_cast<double*>(call_argument(c, 9)->value), 8.0);
  site.setContext(0x88);
  site.setConstant(false);
  c = site.with({});
  EXPECT_EQ(c->context, 0x88);
  EXPECT_EQ(call_argument(c, 1)->info, 0);
  EXPECT_EQ(site.cache(), cache);
}

}  // namespace
