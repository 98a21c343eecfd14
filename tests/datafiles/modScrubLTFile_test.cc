/*
 * Checks that scrubbing 23-byte records replaces only the 20-byte identifier at 3, which also
 * decides whether the record is in use. Blanks alone mark it unused; an identifier of 20 NULs
 * still counts as filled.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubLTFileTest = DataFileTest;

TEST_F(ModScrubLTFileTest, ScrubsTheIdentifierAndNothingElse) {
  ExpectScrubsExactly(kLTLayout, modScrubLTFile, {23, 23, {{"aID", 3, 20}}},
                      KeyedRecords(23, 3,
                                   {{"LT-0001             ", true},
                                    {std::string(20, ' '), false},
                                    {"  LT-3              ", true},
                                    {std::string(20, '\0'), true},
                                    {"LT-0005-ABCDEFGHIJKL", true},
                                    {std::string(19, ' ') + "6", true}}));
}

TEST_F(ModScrubLTFileTest, LongReplacementIsCutAndTheLeadingTextKept) {
  const std::string image = RecordBuilder(23, 1).Raw(3, "LT-ID-1").bytes();
  SetRules({Rule("aID", "123456789012345678901234567890")});
  ASSERT_TRUE(Scrub(modScrubLTFile, image));
  // The 30 digits are cut to 20, ending exactly at the record's end, so the file stays 23 bytes
  // long.
  EXPECT_EQ(FileBytes(), image.substr(0, 3) + "12345678901234567890");
}

}  // namespace
}  // namespace karvex::testing
