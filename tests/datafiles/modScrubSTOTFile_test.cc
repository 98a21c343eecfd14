#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubSTOTFileTest = DataFileTest;

// "aID" is its own record-in-use field; zero bytes are not blank for that test, but the field
// rule treats them as blank, so such a field becomes spaces.
TEST_F(ModScrubSTOTFileTest, ScrubsTheIdentifierAndNothingElse) {
  ExpectScrubsExactly(kSTOTLayout, modScrubSTOTFile, {22, 22, {{"aID", 2, 20}}},
                      KeyedRecords(22, 2,
                                   {{"ID-0001             ", true},
                                    {std::string(20, ' '), false},
                                    {"  ID-3              ", true},
                                    {std::string(20, '\0'), true},
                                    {"ID-0005-ABCDEFGHIJKL", true},
                                    {std::string(19, ' ') + "6", true}}));
}

TEST_F(ModScrubSTOTFileTest, LongReplacementIsCutAndTheLeadingTextKept) {
  const std::string image = RecordBuilder(22, 1).Raw(2, "ST-ID-1").bytes();
  SetRules({Rule("aID", "123456789012345678901234567890")});
  ASSERT_TRUE(Scrub(modScrubSTOTFile, image));
  EXPECT_EQ(FileBytes(), image.substr(0, 2) + "12345678901234567890");
}

}  // namespace
}  // namespace karvex::testing
