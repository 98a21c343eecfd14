/*
 * Checks that scrubbing 82-byte customer note records rewrites only the 60-byte text at 21,
 * numbers each replacement by the record's position in the file, and leaves a blank note blank.
 */
#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubCustNoteFileTest = DataFileTest;

TEST_F(ModScrubCustNoteFileTest, ScrubsTheNoteAndNothingElse) {
  ExpectScrubsExactly(kCustNoteLayout, modScrubCustNoteFile, {82, 81, {{"Text", 21, 60}}},
                      KeyedRecords(82, 0, TenByteKeys()));
}

TEST_F(ModScrubCustNoteFileTest, NoteOfRecordFiveShowsItsNumberAndABlankNoteStaysBlank) {
  const std::string filled = RecordBuilder(82, 1).Raw(0, "C1        ").bytes();
  const std::string blank = RecordBuilder(82, 2).Raw(0, "C2        ").Fill(21, 60, ' ').bytes();
  SetRules({Rule("Text", "Note for record #")});
  ASSERT_TRUE(Scrub(modScrubCustNoteFile, filled + filled + blank + filled + filled));
  const std::string after = FileBytes();
  // The blank third record still counts, so the fifth, starting at 4 * 82 = 328, shows 5; its 17
  // characters are padded with 43 blanks to 60.
  EXPECT_EQ(after.substr(4 * 82 + 21, 60), "Note for record 5" + std::string(43, ' '));
  EXPECT_EQ(after.substr(2 * 82, 82), blank);
}

}  // namespace
}  // namespace karvex::testing
