// Every accepted name and alias binds its engine; engines without loadable
// state need the RDRAND instruction.
#include "front_test.h"
#include "rng/select.h"

namespace {

struct NameCase {
  const char* name;
  const char* engine;
  bool needsRdrand;  // bound only where the processor offers RDRAND
};

// 32 accepted names, aliases included; e.g. TF, TF4 and THREEFRY all give FRY4X64.
constexpr NameCase kNames[] = {
    {"XOR64", "XOR64", false},          {"XOR128", "XOR128", false},     {"XOR1024", "XOR1024", false},
    {"XOR4096", "XOR4096", false},      {"XORGENS", "XORGENS", true},    {"TF", "FRY4X64", false},
    {"TF2", "FRY2X64", false},          {"TF4", "FRY4X64", false},       {"THREEFRY", "FRY4X64", false},
    {"THREEFRY2X32", "FRY2X32", false}, {"THREEFRY2X64", "FRY2X64", false}, {"THREEFRY4X64", "FRY4X64", false},
    {"TRNG", "RDRAND", true},           {"SUBKEY32", "SUBKEY32", false}, {"SUBKEY64", "SUBKEY64", false},
    {"RANUNI", "RANUNI", true},         {"RDRAND", "RDRAND", true},      {"PCG", "PCG64I", false},
    {"PCG32I", "PCG32I", false},        {"PCG64I", "PCG64I", false},     {"MH3", "MH3", false},
    {"MT", "MT64", false},              {"MT1998", "MT1998", false},     {"MT2002", "MT32", false},
    {"MT32", "MT32", false},            {"MT64", "MT64", false},         {"MTHYBRID", "MTHYBRID", false},
    {"HARD", "RDRAND", true},           {"HARDWARE", "RDRAND", true},    {"FRY2X32", "FRY2X32", false},
    {"FRY2X64", "FRY2X64", false},      {"FRY4X64", "FRY4X64", false},
};
// Pins the row count, so adding or removing a row breaks the build until this number is updated.
static_assert(std::size(kNames) == 32);

// Lowercases ASCII letters only, for the name variants below.
std::string lower(const char* s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return r;
}

// Each name is tried as written, lowercased, and lowercased with blank padding. Whether an RDRAND
// row binds depends on the processor running the test; a refused row leaves MTHYBRID with
// RNG_STATUS_METHOD_UNAVAILABLE.
TEST_F(FrontTest, EveryNameBindsItsEngine) {
  const bool rdrand = host.processorHasRdrand();
  for (const NameCase& c : kNames) {
    for (const std::string& name : {std::string(c.name), lower(c.name), "  " + lower(c.name) + "  "}) {
      RngMethod d{};
      const uint32_t status = rng_select_method(name.c_str(), -1, &d, 0);
      if (c.needsRdrand && !rdrand) {
        EXPECT_EQ(status, RNG_STATUS_METHOD_UNAVAILABLE) << name;
        EXPECT_STREQ(d.name, "MTHYBRID") << name;
      } else {
        EXPECT_EQ(status, 0u) << name;
        EXPECT_STREQ(d.name, c.engine) << name;
      }
    }
  }
}

// Hiding RDRAND makes the outcome independent of the processor: exactly the needsRdrand rows are
// refused.
TEST_F(FrontTest, WithoutRdrandTheStatelessEnginesAreUnavailable) {
  host.hideRdrand(true);
  for (const NameCase& c : kNames) {
    RngMethod d{};
    const uint32_t status = rng_select_method(c.name, -1, &d, 0);
    EXPECT_EQ(status, c.needsRdrand ? RNG_STATUS_METHOD_UNAVAILABLE : 0u) << c.name;
    EXPECT_STREQ(d.name, c.needsRdrand ? "MTHYBRID" : c.engine) << c.name;
  }
}

// The setting may be lowercase but is not trimmed. The second call reuses d, which already holds
// XOR128, so the failure is seen to overwrite it with MTHYBRID.
TEST_F(FrontTest, SettingNamesTheEngineInLowerCase) {
  host.setText("OSENV.ZOV_RNG_METHOD", "xor128");
  RngMethod d{};
  EXPECT_EQ(rng_select_method("   ", -1, &d, 0), 0u);
  EXPECT_STREQ(d.name, "XOR128");
  host.setText("OSENV.ZOV_RNG_METHOD", " XOR128");
  EXPECT_EQ(rng_select_method(nullptr, -1, &d, 0), RNG_STATUS_METHOD_NOT_FOUND);
  EXPECT_STREQ(d.name, "MTHYBRID");
}

}  // namespace
