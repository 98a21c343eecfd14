#include <cstdint>
#include <string>

#include "datafiles/layout_check.h"
#include "support/fault_env.h"

namespace karvex::testing {
namespace {

using ModScrubCompanyFileTest = DataFileTest;

constexpr size_t kRecord = 14683;
constexpr size_t kEftTypeAt = 1213;

std::string Int16Bytes(int16_t value) { return RecordBuilder::LittleEndian(uint16_t(value), 2); }

std::vector<ExpectedField> CompanyFields() {
  std::vector<ExpectedField> fields = {
      {"Name", 0, 40},
      {"FederalID", 40, 11},
      {"Address", 51, 40},
      {"OldStateID", 91, 14},
      {"City", 105, 20},
      {"State", 125, 2},
      {"Zip", 127, 10},
      {"Phone", 137, 12},
      {"ContactPhone", 1146, 12},
      {"EFTPath", 1158, 20},
      {"EFTCompanyName", 1178, 16},
      {"EFTFedID", 1194, 9},
      {"EFTBankID", 1203, 10},
      {"EFTType", 1213, 2, "#0", Int16Bytes(10)},
      {"PMUPSShipperID", 6326, 7},
      {"APPhone", 6411, 12},
  };
  for (uint32_t k = 1; k <= 12; ++k) {
    fields.push_back({"ARShipID" + std::to_string(k), 10820 + 12 * (k - 1), 12});
  }
  for (uint32_t k = 1; k <= 12; ++k) {
    fields.push_back({"ARBarCodeID" + std::to_string(k), 10964 + 20 * (k - 1), 20});
  }
  for (ExpectedField f : std::vector<ExpectedField>{{"DBA", 11204, 40},
                                                    {"ARPhone", 11671, 12},
                                                    {"ContactEmail", 11684, 32},
                                                    {"ContactFax", 11716, 12},
                                                    {"ContactName", 11783, 32}}) {
    fields.push_back(f);
  }
  return fields;
}

// The one record at byte 0 is scrubbed as record 1, with no record-in-use test; the bytes of
// the file after the record are never touched.
TEST_F(ModScrubCompanyFileTest, ScrubsEveryFieldOfTheOneRecordAndNothingElse) {
  ExpectScrubsExactly(kCompanyLayout, modScrubCompanyFile, {14683, 14683, CompanyFields()},
                      {{RecordBuilder(kRecord, 1).bytes(), true}}, RecordBuilder::Pattern(500, 2));
}

TEST_F(ModScrubCompanyFileTest, OneRuleChangesOnlyItsField) {
  struct Case {
    std::string field, replacement;
    size_t offset;
    std::string stored;
  } cases[] = {
      {"City", "Town #", 105, "Town 1" + std::string(14, ' ')},
      {"ARShipID5", "Ship #", 10868, "Ship 1" + std::string(6, ' ')},
      {"arbarcodeid12", "#", 11184, "1" + std::string(19, ' ')},
      {"Name", "", 0, std::string(40, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string image = RecordBuilder(kRecord, 3).bytes();
    SetRules({Rule(c.field, c.replacement)});
    EXPECT_TRUE(Scrub(modScrubCompanyFile, image));
    std::string expected = image;
    expected.replace(c.offset, c.stored.size(), c.stored);
    EXPECT_EQ(FileBytes(), expected);
  }
}

// "EFTType" is the replacement with "#" read as 1, as a number rounded half to even; a text
// that is no number, or a number outside 16 bits, leaves the field alone. The old value plays
// no part, so a zero is replaced too.
TEST_F(ModScrubCompanyFileTest, EftTypeIsSetFromTheReplacementAsANumber) {
  constexpr int16_t kOld = 0x1234;
  struct Case {
    std::string replacement;
    int16_t old_value;
    int16_t stored;
  } cases[] = {
      {"2", kOld, 2},         {"#0", kOld, 10},      {"x", kOld, kOld}, {"70000", kOld, kOld},
      {"2.5", kOld, 2},       {"3.5", kOld, 4},      {"-#", kOld, -1},  {"-32768", kOld, -32768},
      {"32767", kOld, 32767}, {"32768", kOld, kOld}, {"", kOld, kOld},  {"5", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("replacement \"" + c.replacement + "\"");
    const std::string image = RecordBuilder(kRecord, 4).Int16(kEftTypeAt, c.old_value).bytes();
    SetRules({Rule("EFTType", c.replacement)});
    EXPECT_TRUE(Scrub(modScrubCompanyFile, image));
    std::string expected = image;
    expected.replace(kEftTypeAt, 2, Int16Bytes(c.stored));
    EXPECT_EQ(FileBytes(), expected);
  }
}

// A company file shorter than its record: the part of the record that the file lacks reads as
// blanks, the fields inside the file are scrubbed (a field cut by the end keeps only the part
// that fits), and the file keeps its length.
TEST_F(ModScrubCompanyFileTest, ShortFileIsScrubbedInPlaceAndNeverLengthened) {
  struct Rule3 {
    const char* field;
    size_t offset, width;
    const char* replacement;
  } const rules[] = {
      {"Name", 0, 40, "Co #"}, {"City", 105, 20, "Town #"}, {"ContactPhone", 1146, 12, "555-#"}};
  for (size_t size : {0, 100, 105, 120, 1150, 1200}) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    const std::string image = RecordBuilder::Pattern(size, 5);
    std::vector<ScrubRule> scrub_rules;
    std::string whole = image + std::string(kRecord - size, ' ');
    for (const Rule3& r : rules) {
      scrub_rules.push_back(Rule(r.field, r.replacement));
      whole.replace(r.offset, r.width,
                    ExpectedText(whole.substr(r.offset, r.width), r.replacement, 1));
    }
    SetRules(scrub_rules);
    EXPECT_TRUE(Scrub(modScrubCompanyFile, image));
    EXPECT_EQ(FileBytes(), whole.substr(0, size));
  }
}

// A company record left unscrubbed would carry the company's confidential fields out, so a
// file that cannot be opened or written back is reported rather than passed as scrubbed.
TEST_F(ModScrubCompanyFileTest, FileThatCannotBeScrubbedIsReported) {
  const std::string image = RecordBuilder(kRecord, 6).bytes();
  SetRules({Rule("Name", "Co #")});
  for (EnvOp op : {EnvOp::kOpenFile, EnvOp::kFileWriteAt}) {
    SCOPED_TRACE(::testing::Message() << "failing operation " << int(op));
    ScrubEngine().ScrubErrorText.clear();
    FaultInjectionEnv faults;
    faults.Inject({.op = op, .kind = ErrorKind::kAccessDenied, .path_substring = "FILE.001"});
    bool scrubbed = true;
    {
      ScopedEnv scoped(&faults);
      scrubbed = Scrub(modScrubCompanyFile, image);
    }
    EXPECT_FALSE(scrubbed);
    EXPECT_NE(ScrubEngine().ScrubErrorText.find(path_), std::string::npos);
    EXPECT_EQ(FileBytes(), image);
  }
}

}  // namespace
}  // namespace karvex::testing
