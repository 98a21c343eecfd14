#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubSUTAFileTest = DataFileTest;

// Only blanks in the 2-byte text at 0 mark a record not in use: zero bytes do not.
TEST_F(ModScrubSUTAFileTest, ScrubsTheStateIdAndNothingElse) {
  ExpectScrubsExactly(
      kSUTALayout, modScrubSUTAFile, {46, 46, {{"StateID", 2, 20}}},
      KeyedRecords(
          46, 0,
          {{"NY", true}, {"  ", false}, {" A", true}, {std::string(2, '\0'), true}, {"B ", true}}));
}

}  // namespace
}  // namespace karvex::testing
