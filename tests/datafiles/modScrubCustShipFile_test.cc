/*
 * Checks the scrubbing of 260-byte ship-to records. One test compares a whole file against the
 * table of field offsets and widths. The other varies only the 4-byte number at the start of a
 * record and looks at whether the file changes, which shows whether the record was taken as in
 * use.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubCustShipFileTest = DataFileTest;

TEST_F(ModScrubCustShipFileTest, ScrubsEveryFieldAndNothingElse) {
  const LayoutExpectation ship_to{260,
                                  259,
                                  {{"Phone", 14, 12},
                                   {"Email", 26, 32},
                                   {"Contact", 58, 32},
                                   {"Name", 90, 32},
                                   {"Addr1", 122, 32},
                                   {"Addr2", 154, 32},
                                   {"City", 186, 20},
                                   {"State", 206, 2},
                                   {"Zip", 208, 10},
                                   {"TaxID", 223, 11},
                                   {"Fax", 234, 12}}};
  ExpectScrubsExactly(
      kCustShipLayout, modScrubCustShipFile, ship_to,
      KeyedRecords(
          260, 0,
          {{"1   ", true}, {"    ", false}, {"  3 ", true}, {"A4  ", false}, {"  12", true}}));
}

// The 4-byte ship-to number must be filled, read as a number as a whole, and not begin with
// NUL.
TEST_F(ModScrubCustShipFileTest, InUseOnlyWhenTheShipToNumberReadsAsANumber) {
  // The whole text must form one number. Outer blanks, a sign and one decimal point are accepted,
  // but an inner blank, a second point, a sign without digits or trailing NULs are not. The
  // depreciation layout is looser: it takes "1 2   " as a number.
  struct Case {
    std::string number;
    bool scrubbed;
  } cases[] = {
      {"A1  ", false},
      {"  12", true},
      {"1A2 ", false},
      {" 12 ", true},
      {"-1  ", true},
      {"1.5 ", true},
      {"    ", false},
      {std::string("\0"
                   "12 ",
                   4),
       false},
      {std::string("12\0\0", 4), false},
      {"1 2 ", false},
      {"1.2.", false},
      {"+   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ship-to number \"" + c.number + "\"");
    const std::string image = RecordBuilder(260, 4).Raw(0, c.number).bytes();
    EXPECT_EQ(Changes(modScrubCustShipFile, image, {Rule("Name", "Ship #")}), c.scrubbed);
  }
}

}  // namespace
}  // namespace karvex::testing
