// A data file decoded through the driver's layout, and a scrub's before and after compared.
#include "trust/record_view.h"

#include <gtest/gtest.h>

#include <string>

#include "datafiles/datafiles.h"
#include "support/record_builder.h"
#include "support/temp_drive.h"

namespace karvex::testing {
namespace {

class RecordViewTest : public ::testing::Test {
 protected:
  // Builds one customer record with the code at offset 0 and the PC number at offset 27. The
  // builder's arguments are the same for each customer, so bytes not set here agree between
  // records; the diff test's count of 0 outside bytes relies on that.
  static std::string Customer(std::string_view code, std::string_view name, int32_t pc) {
    return RecordBuilder(kCustLayout, 7)
        .Raw(0, std::string(code))
        .Set("Contact", "")
        .Set("Name", name)
        .Int32(27, pc)
        .bytes();
  }
  TempDrive drive_;
};

TEST_F(RecordViewTest, DecodesRecordsTheirUseAndNumbers) {
  // The second record has spaces where the first has its code, which makes it a record not in use.
  drive_.WriteFile("C:\\DATA\\CUST.001",
                   Customer("C0001     ", "Hollis Wainwright", -42) +
                       RecordBuilder(kCustLayout, 8).Fill(0, 10, ' ').Fill(63, 64, ' ').bytes());
  DataFileView view("C:\\DATA\\CUST.001", 0);
  // Addresses are compared: the view must refer to the shared layout object, not to an equal copy.
  EXPECT_EQ(&view.layout(), &kCustLayout);
  ASSERT_EQ(view.record_count(), 2u);
  // Records are numbered from 1.
  const RecordView first = view.Record(1);
  EXPECT_TRUE(first.in_use);
  EXPECT_EQ(first.fields[4].layout_field->rule_name, "Name");
  // The text keeps its padding: 17 characters of name and 15 spaces fill the 32-byte field.
  EXPECT_EQ(first.fields[4].text, "Hollis Wainwright" + std::string(15, ' '));
  EXPECT_EQ(first.fields[1].layout_field->rule_name, "PC");
  EXPECT_EQ(first.fields[1].number, -42);
  const RecordView second = view.Record(2);
  EXPECT_FALSE(second.in_use);
  EXPECT_NE(second.not_in_use.find("modScrubCustFile"), std::string::npos) << second.not_in_use;
}

TEST_F(RecordViewTest, SaysWhichCheckFailedAndChoosesTheBankLayoutByVersion) {
  // The length 10 is given because the text begins with a NUL, at which a plain C string would
  // end.
  drive_.WriteFile("C:\\DATA\\EMPL.001",
                   RecordBuilder(kEmplLayout, 1).Raw(0, std::string("\0XYZ      ", 10)).bytes());
  EXPECT_EQ(DataFileView("C:\\DATA\\EMPL.001", 0).Record(1).not_in_use,
            "the 10-byte text at 0 begins with a NUL byte");
  // The file is built with the newer layout on purpose: the older one is still chosen below, so
  // the company's version decides, not the content.
  drive_.WriteFile("C:\\DATA\\KXBANKS.001", RecordBuilder(kBanksNewerLayout, 1).bytes());
  drive_.WriteFile("C:\\DATA\\COMPANY.001",
                   RecordBuilder(kCompanyLayout, 1).Int64(150, 19995000).bytes());
  const std::optional<int64_t> version = CompanyVersionBeside("C:\\DATA\\KXBANKS.001");
  ASSERT_EQ(version, 19995000);
  EXPECT_EQ(&DataFileView("C:\\DATA\\KXBANKS.001", *version).layout(), &kBanksOlderLayout);
  // With the line above, this places the switch of layouts after 19995000 and no later than
  // 20000000.
  EXPECT_EQ(&DataFileView("C:\\DATA\\KXBANKS.001", 20000000).layout(), &kBanksNewerLayout);
}

TEST_F(RecordViewTest, RefusesWhatIsNoDataFileOrShorterThanOneRecord) {
  drive_.WriteFile("C:\\DATA\\SYSINFO.DAT", "abc");
  drive_.WriteFile("C:\\DATA\\EMPL.001", std::string(12484, ' '));
  EXPECT_THROW(DataFileView("C:\\DATA\\SYSINFO.DAT", 0), Error);
  // Caught by hand rather than with EXPECT_THROW, so that the message can be checked too.
  try {
    DataFileView("C:\\DATA\\EMPL.001", 0);
    ADD_FAILURE() << "a file shorter than one record was opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("shorter than one record"), std::string::npos);
  }
}

TEST_F(RecordViewTest, DiffSeparatesFieldChangesFromBytesOutsideTheFields) {
  // The middle record has a blank code and is the same before and after; record 1 changes its
  // name, record 3 its name and its PC from 1 to 0.
  const std::string before = Customer("C0001     ", "Hollis Wainwright", 5) +
                             Customer("          ", "", 0) + Customer("C0003     ", "Marta", 1);
  std::string after = Customer("C0001     ", "Name 1", 5) + Customer("          ", "", 0) +
                      Customer("C0003     ", "Name 3", 0);
  drive_.WriteFile("C:\\DATA\\CUST.001", before);
  drive_.WriteFile("C:\\OUT\\CUST.001", after);
  {
    // The inner block ends these views before the output file is written again below.
    DataFileView b("C:\\DATA\\CUST.001", 0), a("C:\\OUT\\CUST.001", 0);
    const FileDiff diff = DiffDataFiles(b, a, 1, UINT64_MAX);
    EXPECT_EQ(diff.records, 3u);
    EXPECT_EQ(diff.outside_bytes, 0u);
    // Only records that differ are listed, so the second entry is record 3.
    ASSERT_EQ(diff.differing.size(), 2u);
    EXPECT_EQ(diff.differing[0].number, 1u);
    ASSERT_EQ(diff.differing[0].changed.size(), 1u);
    EXPECT_EQ(diff.differing[0].changed[0].layout_field->rule_name, "Name");
    ASSERT_EQ(diff.differing[1].changed.size(), 2u) << "Name and PC of record 3";
  }
  // A byte outside the fields of a record in use, and one in the record not in use.
  after[693 + 300] ^= 1;
  // Records are 693 bytes long, so this is index 2078, the end of record 3.
  after[2 * 693 + 692] ^= 1;  // the last byte, outside the layout
  after[693 + 100] ^= 1;      // inside "Name", but of the record not in use
  drive_.WriteFile("C:\\OUT\\CUST.001", after);
  DataFileView b("C:\\DATA\\CUST.001", 0), a("C:\\OUT\\CUST.001", 0);
  const FileDiff diff = DiffDataFiles(b, a, 1, UINT64_MAX);
  // Offsets 100 and 300 of record 2 and 692 of record 3. The byte inside "Name" counts as outside
  // because a record not in use has no fields a scrub should touch.
  EXPECT_EQ(diff.outside_bytes, 3u);
  ASSERT_EQ(diff.differing.size(), 3u);
  // Offsets count from the start of the record and come in ascending order, though 300 was changed
  // first. Record 2 now differs, which moves record 3 to the third entry.
  EXPECT_EQ(diff.differing[1].outside, (std::vector<uint32_t>{100, 300}));
  EXPECT_EQ(diff.differing[2].outside, (std::vector<uint32_t>{692}));
}

}  // namespace
}  // namespace karvex::testing
