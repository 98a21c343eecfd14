/*
 * Checks the receiving header scrubber on well-formed records, on a rule that names no field of
 * its layout, and on a file whose size is no multiple of the record length. The last case shows
 * that a size fault is reported without stopping the scrub.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubRcvHeaderFileTest = DataFileTest;

TEST_F(ModScrubRcvHeaderFileTest, ScrubsEveryFieldAndNothingElse) {
  const LayoutExpectation receiving{266,
                                    265,
                                    {{"Comments", 77, 60},
                                     {"VendorName1", 137, 25},
                                     {"VendorName2", 162, 25},
                                     {"VendorAddress", 187, 25},
                                     {"VendorCity", 212, 16},
                                     {"VendorState", 228, 2},
                                     {"VendorZip", 230, 10}}};
  ExpectScrubsExactly(kRcvHeaderLayout, modScrubRcvHeaderFile, receiving,
                      KeyedRecords(266, 0, TenByteKeys()));
}

TEST_F(ModScrubRcvHeaderFileTest, PurchaseOrderOnlyRuleChangesNothing) {
  const std::string image = RecordBuilder(266, 5).Raw(0, "R1        ").bytes();
  // PONumber belongs to the purchase order header and is not among the seven fields expected
  // above.
  EXPECT_FALSE(Changes(modScrubRcvHeaderFile, image, {Rule("PONumber", "P#")}));
}

// Two whole records and one byte: three records are processed and the size is reported.
TEST_F(ModScrubRcvHeaderFileTest, OddSizeIsReportedAndEveryRecordProcessed) {
  const std::string rec = RecordBuilder(266, 5).Raw(0, "R1        ").bytes();
  const std::string image = rec + rec + "R";
  SetRules({Rule("VendorZip", "Z#")});
  EXPECT_FALSE(Scrub(modScrubRcvHeaderFile, image));
  EXPECT_EQ(ScrubEngine().ScrubErrorText, path_ + " file size is not an even number of records.");
  const std::string after = FileBytes();
  // The # becomes the record's number, and the text is padded to the 10 bytes of the field. The
  // second record's zip lies at 266 + 230 = 496.
  EXPECT_EQ(after.substr(230, 10), "Z1        ");
  EXPECT_EQ(after.substr(266 + 230, 10), "Z2        ");
  EXPECT_EQ(after.substr(0, 230), rec.substr(0, 230));
  // The third record starts at 2 * 266 = 532 and ends before its VendorZip, so its single byte
  // must come back as it was.
  EXPECT_EQ(after.substr(2 * 266, 1), "R");
}

}  // namespace
}  // namespace karvex::testing
