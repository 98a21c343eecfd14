#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubPREFTFileTest = DataFileTest;

// Only blanks mark a transfer record not in use: a leading NUL does not.
TEST_F(ModScrubPREFTFileTest, ScrubsEveryFieldAndNothingElse) {
  ExpectScrubsExactly(
      kPREFTLayout, modScrubPREFTFile,
      {89, 89, {{"Name", 10, 22}, {"RoutingNumber", 32, 9}, {"AcctNumber", 42, 17}}},
      KeyedRecords(89, 0,
                   {{"T0001     ", true},
                    {"          ", false},
                    {"T0003     ", true},
                    {std::string(10, '\0'), true},
                    {"  T5      ", true},
                    {"         6", true}}));
}

}  // namespace
}  // namespace karvex::testing
