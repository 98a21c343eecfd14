/*
 * Checks that the vendor scrubber rewrites the listed fields and nothing between them, and that a
 * rule for a field of another file leaves a vendor record alone.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubVendorFileTest = DataFileTest;

TEST_F(ModScrubVendorFileTest, ScrubsEveryFieldAndNothingElse) {
  // Bytes outside the ranges must survive: Memo ends at 333 + 60 = 393 while DDAcctName starts at
  // 416, and single bytes at 446 and 485 lie between neighbouring fields.
  const LayoutExpectation vendor{
      1901, 1900, {{"Name1", 10, 25},      {"Name2", 35, 25},         {"Addr", 60, 25},
                   {"City", 85, 16},       {"State", 101, 2},         {"Zip", 103, 10},
                   {"Contact", 113, 25},   {"Phone", 138, 12},        {"Fax", 150, 12},
                   {"EMail", 162, 32},     {"FedID", 194, 11},        {"RemitTo1", 205, 32},
                   {"RemitTo2", 237, 32},  {"RemitTo3", 269, 32},     {"RemitTo4", 301, 32},
                   {"Memo", 333, 60},      {"DDAcctName", 416, 30},   {"DDRoutingNum", 447, 9},
                   {"DDAcctNum", 456, 17}, {"DDPrenoteDate", 473, 6}, {"DDFirstDepDate", 479, 6},
                   {"TaxIDNum", 486, 15},  {"TaxVerifNum", 501, 6}}};
  ExpectScrubsExactly(kVendorLayout, modScrubVendorFile, vendor,
                      KeyedRecords(1901, 0, TenByteKeys()));
}

// The byte at 446 is the employee file's "DDCheckSav" position, not a vendor field.
TEST_F(ModScrubVendorFileTest, EmployeeOnlyRuleChangesNothing) {
  // The key V1 puts the record in use, so it is not skipped as blank and the rule really meets the
  // layout.
  const std::string image = RecordBuilder(1901, 7).Raw(0, "V1        ").bytes();
  EXPECT_FALSE(Changes(modScrubVendorFile, image, {Rule("DDCheckSav", "X")}));
}

}  // namespace
}  // namespace karvex::testing
