#include <cstdint>
#include <string>

#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubCustFileTest = DataFileTest;

constexpr size_t kLength = 693;
constexpr size_t kPcAt = 27;

std::string Int32Bytes(int32_t value) { return RecordBuilder::LittleEndian(uint32_t(value), 4); }

TEST_F(ModScrubCustFileTest, ScrubsEveryFieldAndNothingElse) {
  const LayoutExpectation customer{693,
                                   692,
                                   {{"Phone", 15, 12},
                                    {"PC", 27, 4, "41", Int32Bytes(41)},
                                    {"Email", 31, 32},
                                    {"Contact", 63, 32},
                                    {"Name", 95, 32},
                                    {"Addr1", 127, 32},
                                    {"Addr2", 159, 32},
                                    {"City", 191, 20},
                                    {"State", 211, 2},
                                    {"Zip", 213, 10},
                                    {"Fax", 514, 12}}};
  // Code, "Contact" and "Name" all blank in record 2, all NUL-led in record 4.
  std::vector<TestRecord> records;
  for (uint32_t r = 1; r <= 5; ++r) {
    RecordBuilder rec(kLength, r);
    if (r == 2) rec.Fill(0, 10, ' ').Fill(63, 32, ' ').Fill(95, 32, ' ');
    if (r == 4)
      rec.Raw(0, std::string(1, '\0')).Raw(63, std::string(1, '\0')).Raw(95, std::string(1, '\0'));
    records.push_back({rec.bytes(), r != 2 && r != 4});
  }
  ExpectScrubsExactly(kCustLayout, modScrubCustFile, customer, records);
}

// At least one of the code (10 at 0), "Contact" (32 at 63) and "Name" (32 at 95) is not blank,
// and at least one of the three does not begin with NUL; the two need not be the same field.
TEST_F(ModScrubCustFileTest, InUseWhenOneOfCodeContactAndNameIsFilled) {
  const std::string blank10(10, ' '), blank32(32, ' ');
  const std::string nul10 = std::string(1, '\0') + "C0001    ";
  const std::string nul32 = std::string(1, '\0') + std::string(31, 'x');
  const std::string all_nul32(32, '\0');
  struct Case {
    const char* what;
    std::string code, contact, name;
    bool scrubbed;
  } cases[] = {
      {"all three blank", blank10, blank32, blank32, false},
      {"only the name filled", blank10, blank32, "Jane Roe", true},
      {"only the code filled", "C0001", blank32, blank32, true},
      {"only the contact filled", blank10, "Jim Poe", blank32, true},
      {"only the last byte of the contact", blank10, std::string(31, ' ') + "x", blank32, true},
      {"only the last byte of the name", blank10, blank32, std::string(31, ' ') + "x", true},
      {"only the last byte of the code", "         x", blank32, blank32, true},
      {"all three NUL-led", nul10, nul32, nul32, false},
      {"code and contact NUL-led, name not", nul10, nul32, "Jane Roe", true},
      // Zero bytes are not blank, and the blank code's first byte is a space, not NUL.
      {"contact of zero bytes beside blanks", blank10, all_nul32, blank32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = RecordBuilder(kLength, 5)
                                  .Text(0, 10, c.code)
                                  .Text(63, 32, c.contact)
                                  .Text(95, 32, c.name)
                                  .bytes();
    // "Phone" is filled in every case, so a record in use always changes.
    EXPECT_EQ(Changes(modScrubCustFile, image, {Rule("Phone", "P#")}), c.scrubbed);
  }
}

// "PC" takes the number the replacement text reads as, rounded half to even; a text that is
// no number gives 0; a number outside the 32-bit range leaves the field alone. The old value
// plays no part.
TEST_F(ModScrubCustFileTest, PcIsSetFromTheReplacementAsANumber) {
  const int32_t kOld = 0x01020304;
  struct Case {
    std::string replacement;
    int32_t stored;
  } cases[] = {
      {"12.5", 12},
      {"13.5", 14},
      {"-2.5", -2},
      {"7", 7},
      {" 42 ", 42},
      {"none", 0},
      {"#", 0},
      {"", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", kOld},
      {"-2147483649", kOld},
      {"99999999999999999999", kOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("replacement \"" + c.replacement + "\"");
    const std::string image =
        RecordBuilder(kLength, 2).Raw(0, "C1        ").Int32(kPcAt, kOld).bytes();
    SetRules({Rule("PC", c.replacement)});
    ASSERT_TRUE(Scrub(modScrubCustFile, image));
    std::string expected = image;
    expected.replace(kPcAt, 4, Int32Bytes(c.stored));
    EXPECT_EQ(FileBytes(), expected);
  }
}

TEST_F(ModScrubCustFileTest, PcIsSetEvenWhenItWasZero) {
  const std::string image = RecordBuilder(kLength, 2).Raw(0, "C1        ").Int32(kPcAt, 0).bytes();
  SetRules({Rule("pc", "3")});
  ASSERT_TRUE(Scrub(modScrubCustFile, image));
  EXPECT_EQ(FileBytes().substr(kPcAt, 4), Int32Bytes(3));
}

}  // namespace
}  // namespace karvex::testing
