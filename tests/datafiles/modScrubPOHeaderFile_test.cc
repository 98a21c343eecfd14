/*
 * Checks the purchase order header scrubber from two sides: with its own fields the listed ranges
 * change and the other bytes stay, and with a rule for a field it lacks the record comes back
 * unchanged.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubPOHeaderFileTest = DataFileTest;

TEST_F(ModScrubPOHeaderFileTest, ScrubsEveryFieldAndNothingElse) {
  // The gaps between fields are part of the check: ShipToZip ends at 292 + 10 = 302 and Routing
  // starts at 314, so the 12 bytes between them must survive.
  const LayoutExpectation po_header{448,
                                    447,
                                    {{"PONumber", 10, 7},
                                     {"VendorName1", 47, 25},
                                     {"VendorName2", 72, 25},
                                     {"VendorAddress", 97, 25},
                                     {"VendorCity", 122, 16},
                                     {"VendorState", 138, 2},
                                     {"VendorZip", 140, 10},
                                     {"ShipToName", 150, 40},
                                     {"ShipToAddress1", 190, 40},
                                     {"ShipToAddress2", 230, 40},
                                     {"ShipToCity", 270, 20},
                                     {"ShipToState", 290, 2},
                                     {"ShipToZip", 292, 10},
                                     {"Routing", 314, 20},
                                     {"FOBPoint", 334, 20},
                                     {"ShipVia", 354, 20}}};
  ExpectScrubsExactly(kPOHeaderLayout, modScrubPOHeaderFile, po_header,
                      KeyedRecords(448, 0, TenByteKeys()));
}

TEST_F(ModScrubPOHeaderFileTest, ReceivingOnlyRuleChangesNothing) {
  // The key P1 makes this a record in use, so the unchanged bytes come from the rule: Comments is
  // a field of the receiving header, not of this layout.
  const std::string image = RecordBuilder(448, 5).Raw(0, "P1        ").bytes();
  EXPECT_FALSE(Changes(modScrubPOHeaderFile, image, {Rule("Comments", "C#")}));
}

}  // namespace
}  // namespace karvex::testing
