// Engine selection by name and by the setting OSENV.ZOV_RNG_METHOD.
#include <cstring>

#include "front_test.h"
#include "rng/select.h"

namespace {

// One selection row holds the name given, the engine name the descriptor must end up with, and the
// expected status.
struct SelectCase {
  std::string name;
  std::string engine;
  uint32_t status;
};

class Select : public FrontTest, public ::testing::WithParamInterface<SelectCase> {};

// Each name is tried as a NUL-terminated narrow string (length -1) and as UTF-16 with an explicit
// length and STREAM_WIDE_NAME. Both must give the same status and byte-identical descriptors.
TEST_P(Select, ByEncodedAndWideName) {
  const SelectCase& c = GetParam();
  RngMethod d{};
  EXPECT_EQ(rng_select_method(c.name.c_str(), -1, &d, 0), c.status) << c.name;
  EXPECT_STREQ(d.name, c.engine.c_str()) << c.name;

  // Widening char by char is exact only because every name in the table is ASCII.
  std::u16string wide(c.name.begin(), c.name.end());
  RngMethod w{};
  EXPECT_EQ(rng_select_method(wide.c_str(), static_cast<int>(wide.size()), &w, STREAM_WIDE_NAME), c.status);
  EXPECT_STREQ(w.name, c.engine.c_str()) << c.name;
  EXPECT_EQ(std::memcmp(&d, &w, sizeof d), 0);
}

// Names are trimmed and matched without case, and MT and MT2002 are aliases. A failed name leaves
// the default MTHYBRID with RNG_STATUS_METHOD_NOT_FOUND, and blanks inside a name (M T64) fail.
// The blank-padded MT32 of 44 characters succeeds, so trimming comes before the length limit.
INSTANTIATE_TEST_SUITE_P(
    Names, Select,
    ::testing::Values(SelectCase{"MT", "MT64", 0}, SelectCase{"mt64", "MT64", 0}, SelectCase{"MT2002", "MT32", 0},
                      SelectCase{"mt32", "MT32", 0}, SelectCase{"Mt1998", "MT1998", 0},
                      SelectCase{"  mthybrid  ", "MTHYBRID", 0},
                      SelectCase{"XOR", "MTHYBRID", RNG_STATUS_METHOD_NOT_FOUND},
                      SelectCase{"MERSENNE", "MTHYBRID", RNG_STATUS_METHOD_NOT_FOUND},
                      SelectCase{"9XOR64", "MTHYBRID", RNG_STATUS_METHOD_NOT_FOUND},
                      SelectCase{"MT64 ", "MT64", 0}, SelectCase{"M T64", "MTHYBRID", RNG_STATUS_METHOD_NOT_FOUND},
                      // 16 characters are refused before any comparison; 15 are compared.
                      SelectCase{"MT64" + std::string(12, 'X'), "MTHYBRID", RNG_STATUS_METHOD_NOT_FOUND},
                      SelectCase{"MT64" + std::string(11, 'X'), "MTHYBRID", RNG_STATUS_METHOD_NOT_FOUND},
                      SelectCase{std::string(20, ' ') + "MT32" + std::string(20, ' '), "MT32", 0}));

// A null or blank name falls back to the setting. An absent or empty setting selects MTHYBRID with
// status 0.
TEST_F(FrontTest, EmptyNameFallsBackToTheSetting) {
  RngMethod d{};
  EXPECT_EQ(rng_select_method(nullptr, -1, &d, 0), 0u);
  EXPECT_STREQ(d.name, "MTHYBRID");
  host.setText("OSENV.ZOV_RNG_METHOD", "mt64");
  for (const char* blank : {"", "    "}) {
    RngMethod e{};
    EXPECT_EQ(rng_select_method(blank, -1, &e, 0), 0u);
    EXPECT_STREQ(e.name, "MT64");
  }
  RngMethod n{};
  EXPECT_EQ(rng_select_method(nullptr, 0, &n, STREAM_WIDE_NAME), 0u);
  EXPECT_STREQ(n.name, "MT64");
  // The setting is not trimmed.
  host.setText("OSENV.ZOV_RNG_METHOD", " MT64");
  RngMethod b{};
  EXPECT_EQ(rng_select_method(nullptr, -1, &b, 0), RNG_STATUS_METHOD_NOT_FOUND);
  EXPECT_STREQ(b.name, "MTHYBRID");
  host.setText("OSENV.ZOV_RNG_METHOD", "");
  RngMethod e{};
  EXPECT_EQ(rng_select_method(nullptr, -1, &e, 0), 0u);
  EXPECT_STREQ(e.name, "MTHYBRID");
  // A name given explicitly wins over the setting.
  host.setText("OSENV.ZOV_RNG_METHOD", "MT64");
  RngMethod x{};
  EXPECT_EQ(rng_select_method("MT1998", -1, &x, 0), 0u);
  EXPECT_STREQ(x.name, "MT1998");
  // A null descriptor pointer is accepted, and only the status is returned.
  EXPECT_EQ(rng_select_method("MT1998", -1, nullptr, 0), 0u);
}

// The given length bounds the read, so characters past it are ignored in both encodings.
TEST_F(FrontTest, LengthIsHonouredForUnterminatedNames) {
  RngMethod d{};
  EXPECT_EQ(rng_select_method("MT64XYZ", 4, &d, 0), 0u);
  EXPECT_STREQ(d.name, "MT64");
  const char16_t wide[] = u"MT32garbage";
  RngMethod w{};
  EXPECT_EQ(rng_select_method(wide, 4, &w, STREAM_WIDE_NAME), 0u);
  EXPECT_STREQ(w.name, "MT32");
}

}  // namespace
