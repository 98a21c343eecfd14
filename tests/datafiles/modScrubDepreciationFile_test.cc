#include <cstdint>

#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubDepreciationFileTest = DataFileTest;

constexpr size_t kLength = 542;

// A record in use: non-zero integers at 0 and 6, a non-zero number in the text at 84.
std::string AssetRecord(uint32_t seed, int16_t at0, int16_t at6, const std::string& at84) {
  return RecordBuilder(kLength, seed).Int16(0, at0).Int16(6, at6).Raw(84, at84).bytes();
}

TEST_F(ModScrubDepreciationFileTest, ScrubsTheDescriptionsAndNothingElse) {
  const std::vector<TestRecord> records = {
      {AssetRecord(1, 1, 1, "100000"), true},     {AssetRecord(2, 0, 5, "250   "), false},
      {AssetRecord(3, -3, -300, "  12  "), true}, {AssetRecord(4, 7, 0, "250   "), false},
      {AssetRecord(5, 2, 3, "000000"), false},    {AssetRecord(6, 2, 3, "0.5   "), true},
  };
  ExpectScrubsExactly(kDepreciationLayout, modScrubDepreciationFile,
                      {542, 541, {{"Desc1", 9, 25}, {"Desc2", 34, 25}, {"Desc3", 59, 25}}},
                      records);
}

// The text at 84 is read the way a number typed into it is read: blanks (space, tab, line
// feed) are ignored anywhere, then a sign, digits and one decimal point; reading stops at any
// other byte. Only a non-zero digit taken before the stop makes it non-zero.
TEST_F(ModScrubDepreciationFileTest, InUseOnlyWhenTheTextAt84ReadsAsANonZeroNumber) {
  struct Case {
    std::string text;
    bool scrubbed;
  } cases[] = {
      {"      ", false},
      {"000000", false},
      {"0.0000", false},
      {"12    ", true},
      {"  -3  ", true},
      {"+.5   ", true},
      {"1 2   ", true},
      {"\t\n7   ", true},
      {"- 1   ", true},
      {std::string("1\0\0\0\0\0", 6), true},
      {std::string("\0"
                   "12345",
                   6),
       false},
      {"abc123", false},
      {"0x1   ", false},
      {"0-1   ", false},
      {"--1   ", false},
      {"..1   ", false},
      {"&H1   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text at 84 \"" + c.text + "\"");
    EXPECT_EQ(
        Changes(modScrubDepreciationFile, AssetRecord(9, 4, 4, c.text), {Rule("Desc2", "Asset #")}),
        c.scrubbed);
  }
}

TEST_F(ModScrubDepreciationFileTest, InUseOnlyWhenBothIntegersAreNonZero) {
  struct Case {
    int16_t at0, at6;
    bool scrubbed;
  } cases[] = {
      {0, 0, false},  {0, 9, false},    {9, 0, false},         {1, 1, true},
      {-1, -1, true}, {256, 256, true}, {-32768, 32767, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "integers " << c.at0 << " and " << c.at6);
    EXPECT_EQ(Changes(modScrubDepreciationFile, AssetRecord(9, c.at0, c.at6, "5     "),
                      {Rule("Desc1", "Asset #")}),
              c.scrubbed);
  }
}

}  // namespace
}  // namespace karvex::testing
