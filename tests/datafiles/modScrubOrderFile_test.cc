/*
 * Checks the scrubbing of 1283-byte order records. Unlike the other scrubbers here, this one also
 * takes the file's base name, so a field changes only when two conditions hold: the rule is
 * written for that base name, and the 7-byte order number at 0 reads as a number. Separate tests
 * vary each condition while keeping the other satisfied, and the rest check the full field table
 * and the cutting of long replacements.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubOrderFileTest = DataFileTest;

constexpr size_t kLength = 1283;

// Fixes the base name so that the scrubber can be passed where a function taking only a path is
// expected. Rules used with it must name "ORDER" too, or nothing changes.
bool ScrubOrder(const std::string& path) { return modScrubOrderFile(path, "ORDER"); }

TEST_F(ModScrubOrderFileTest, ScrubsEveryFieldAndNothingElse) {
  // The array elements run on without gaps: four texts from 51 end at 51 + 4 * 32 = 179, where
  // "CustCity" starts. Bytes outside the fields, such as 669 to 772 after "Notes4", must stay as
  // they were.
  const LayoutExpectation order{1283,
                                1282,
                                {// array of four 32-byte texts at 51
                                 {"Contact", 51, 32},
                                 {"CustName", 83, 32},
                                 {"CustAddr1", 115, 32},
                                 {"CustAddr2", 147, 32},
                                 {"CustCity", 179, 20},
                                 {"CustState", 199, 2},
                                 {"CustZip", 201, 10},
                                 // array of three 32-byte texts at 215
                                 {"ShipName", 215, 32},
                                 {"ShipAddr1", 247, 32},
                                 {"ShipAddr2", 279, 32},
                                 {"ShipCity", 311, 20},
                                 {"ShipState", 331, 2},
                                 {"ShipZip", 333, 10},
                                 {"ShipPhone", 343, 12},
                                 {"EnteredBy", 355, 5},
                                 {"CustPO", 360, 15},
                                 // array of four 40-byte texts at 509
                                 {"Notes1", 509, 40},
                                 {"Notes2", 549, 40},
                                 {"Notes3", 589, 40},
                                 {"Notes4", 629, 40},
                                 // array of two 40-byte texts at 773
                                 {"Memo1", 773, 40},
                                 {"Memo2", 813, 40},
                                 {"ccName", 853, 30},
                                 {"CCNum", 883, 16},
                                 {"ccExpDate", 899, 4},
                                 {"CCAuth", 903, 6}}};
  ExpectScrubsExactly(kOrderLayout, ScrubOrder, order,
                      KeyedRecords(kLength, 0,
                                   {{"1000001", true},
                                    {"       ", false},
                                    {"  1003 ", true},
                                    {"10A0004", false},
                                    {"     15", true}}),
                      "", "ORDER");
}

// The 7-byte order number must be filled, read as a number as a whole, and not begin with NUL.
TEST_F(ModScrubOrderFileTest, InUseOnlyWhenTheOrderNumberReadsAsANumber) {
  // Blanks around the number are ignored, but one inside it, as in "12 34  ", makes the record
  // unused.
  struct Case {
    std::string number;
    bool scrubbed;
  } cases[] = {
      {"       ", false},
      {"1234567", true},
      {"  123  ", true},
      {"12A4567", false},
      {"-12.5  ", true},
      {"1.2.3  ", false},
      {"12 34  ", false},
      {std::string("\0"
                   "123456",
                   7),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("order number \"" + c.number + "\"");
    const std::string image = RecordBuilder(kLength, 4).Raw(0, c.number).bytes();
    EXPECT_EQ(Changes(ScrubOrder, image, {Rule("CustCity", "Town #", "ORDER")}), c.scrubbed);
  }
}

// Only rules written for the file's own base name apply, compared without regard to case.
TEST_F(ModScrubOrderFileTest, AppliesOnlyTheRulesWrittenForItsBaseName) {
  // The whole name must match, so a rule for "ORDER" does not reach "AORDER" or the reverse, and
  // an empty name is no wildcard.
  struct Case {
    std::string base_name;
    std::string rule_file;
    bool applies;
  } cases[] = {
      {"ORDER", "ORDER", true},   {"ORDER", "order", true},   {"ORDER", "AORDER", false},
      {"ORDER", "CUST", false},   {"ORDER", "", false},       {"AORDER", "AORDER", true},
      {"AORDER", "ORDER", false}, {"AORDER", "aOrder", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_name + " with a rule for \"" + c.rule_file + "\"");
    // The number 42 keeps the record in use, so an unchanged file can only mean that the rule did
    // not apply.
    const std::string image = RecordBuilder(kLength, 6).Raw(0, "   42  ").bytes();
    const Scrubber scrub = [&](const std::string& path) {
      return modScrubOrderFile(path, c.base_name);
    };
    EXPECT_EQ(Changes(scrub, image, {Rule("CustCity", "Town #", c.rule_file)}), c.applies);
  }
}

TEST_F(ModScrubOrderFileTest, LongReplacementIsCutAtTheFieldWidth) {
  const std::string image = RecordBuilder(kLength, 8).Raw(0, "7      ").bytes();
  SetRules({Rule("ccExpDate", "ABCDEFGHIJKLMNOPQRST", "ORDER")});
  ASSERT_TRUE(Scrub(ScrubOrder, image));
  std::string expected = image;
  // Four of the 20 letters fit. "CCAuth" follows directly at 903, so a longer write would spill
  // into it.
  expected.replace(899, 4, "ABCD");
  EXPECT_EQ(FileBytes(), expected);
}

}  // namespace
}  // namespace karvex::testing
