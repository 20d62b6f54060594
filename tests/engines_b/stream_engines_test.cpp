// The Threefry and RDRAND engines bound to a stream by name: the stream's
// seed, key and stream number reach the engines in its order, and RDRAND is
// bound only where the host's CPU description announces the instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "minihost/minihost.h"
#include "rng/murmur3.h"
#include "rng/stream.h"

namespace {

class EngineStream : public ::testing::Test {
 protected:
  minihost::MiniHost host;
  RngStream* create(const char* engine, uint64_t seed, uint64_t stream) {
    host.setText("OSENV.ZOV_RNG_METHOD", engine);
    return rng_stream_create(host.tool(), seed, stream);
  }
};

// Seed 5, key 9, stream number 3: the first words of each engine.
TEST_F(EngineStream, ThreefrySeedKeyAndStreamNumber) {
  struct Row {
    const char* name;
    uint64_t first;  // next64, or next32 for FRY2X32
  };
  const Row rows[] = {
      {"FRY2X64", 0xf7fc309b8fc242ed}, {"FRY4X64", 0x765cc994ecc71641}, {"FRY2X32", 0x4265a041}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RngStream* s = create(r.name, 5, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->method->name, r.name);
    EXPECT_EQ(s->status, 0u);
    EXPECT_EQ(s->drawUniform, s->method->uniform);
    s->key = 9;
    EXPECT_EQ(rng_stream_reseed(s), 0u);
    auto next = [&] {
      return s->method->wordBits == 32 ? s->method->next32(s->engineState)
                                       : s->method->next64(s->engineState);
    };
    EXPECT_EQ(next(), r.first);
    for (int i = 0; i < 9; ++i) next();
    // A reseed starts again at counter 1 under the same key, whatever was drawn.
    rng_stream_reseed(s);
    EXPECT_EQ(next(), r.first);
    const double u = s->drawUniform(s->engineState);
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

// Aliases of the Threefry engines.
TEST_F(EngineStream, ThreefryNames) {
  const std::pair<const char*, const char*> names[] = {
      {"tf", "FRY4X64"},           {"TF2", "FRY2X64"},          {"THREEFRY", "FRY4X64"},
      {"threefry2x32", "FRY2X32"}, {"THREEFRY2X64", "FRY2X64"}, {"fry4x64", "FRY4X64"}};
  for (const auto& [name, engine] : names) {
    RngStream* s = create(name, 5, 0);
    EXPECT_STREQ(s->method->name, engine) << name;
    EXPECT_EQ(s->status, 0u) << name;
  }
}

TEST_F(EngineStream, RdrandTakesNoSeed) {
  if (!host.processorHasRdrand()) GTEST_SKIP() << "processor without RDRAND";
  RngStream* s = create("RDRAND", 7, 0);
  EXPECT_STREQ(s->method->name, "RDRAND");
  EXPECT_EQ(s->status, RNG_STATUS_SEED_REFUSED);
  EXPECT_EQ(s->seed, 7u);
  EXPECT_EQ(s->seedHash, fmix32(7));
  EXPECT_EQ(s->engineStateSize, 0u);
  EXPECT_EQ(s->drawUniform, s->method->uniform64Open);
  double previous = -1.0;
  for (int i = 0; i < 100; ++i) {
    const double u = s->drawUniform(s->engineState);
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
    EXPECT_NE(u, previous);
    previous = u;
  }
}

// With the instruction hidden, every name of RDRAND binds MTHYBRID instead.
TEST_F(EngineStream, RdrandUnavailableFallsBack) {
  host.hideRdrand(true);
  for (const char* name : {"RDRAND", "TRNG", "HARD", "hardware"}) {
    RngStream* s = create(name, 7, 0);
    EXPECT_STREQ(s->method->name, "MTHYBRID") << name;
    EXPECT_EQ(s->status, RNG_STATUS_METHOD_UNAVAILABLE) << name;
    const double u = s->drawUniform(s->engineState);
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

}  // namespace
