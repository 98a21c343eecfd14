/*
 * Checks the scrubbing of 12485-byte employee records, which are keyed by the ten bytes at 0. The
 * first test covers the whole field table over several records, and the second applies a single
 * rule to one record to show that letter case in a field name does not matter.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubEmplFileTest = DataFileTest;

TEST_F(ModScrubEmplFileTest, ScrubsEveryFieldAndNothingElse) {
  // Bytes between the listed fields must survive, such as 123 to 152 between "BirthDate" and
  // "DDAcctName".
  const LayoutExpectation employee{12485,
                                   12484,
                                   {{"LastName", 10, 15},
                                    {"FirstName", 25, 15},
                                    {"MiddleInit", 40, 1},
                                    {"Address", 41, 25},
                                    {"SocSecNum", 66, 11},
                                    {"City", 77, 16},
                                    {"State", 93, 2},
                                    {"Zip", 95, 10},
                                    {"Phone", 105, 12},
                                    {"BirthDate", 117, 6},
                                    {"DDAcctName", 153, 30},
                                    {"DDCheckSav", 183, 1},
                                    {"DDRoutingNum", 184, 9},
                                    {"DDAcctNum", 193, 17},
                                    {"DDPrenoteDate", 210, 6},
                                    {"DDFirstDepDate", 216, 6},
                                    // elements 2 to 4 of the array of 10-byte texts at 7027
                                    {"MiscSuta2", 7027, 10},
                                    {"MiscSuta3", 7037, 10},
                                    {"MiscSuta4", 7047, 10}}};
  ExpectScrubsExactly(kEmplLayout, modScrubEmplFile, employee,
                      KeyedRecords(12485, 0, TenByteKeys()));
}

TEST_F(ModScrubEmplFileTest, FieldNamesMatchWithoutRegardToCase) {
  const std::string image = RecordBuilder(12485, 3).Raw(0, "E1        ").bytes();
  // The digit in the name selects the array element: number 3 lies at 7027 + 10 * (3 - 2) = 7037.
  // The "#" becomes 1 because this is the file's first record; the builder's seed of 3 plays no
  // part.
  SetRules({Rule("mIsCsUtA3", "S#")});
  ASSERT_TRUE(Scrub(modScrubEmplFile, image));
  std::string expected = image;
  expected.replace(7037, 10, "S1        ");
  EXPECT_EQ(FileBytes(), expected);
}

}  // namespace
}  // namespace karvex::testing
