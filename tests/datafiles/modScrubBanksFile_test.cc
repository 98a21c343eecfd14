#include <string>

#include "datafiles/layout_check.h"

namespace karvex::testing {
namespace {

using ModScrubBanksFileTest = DataFileTest;

// Both layouts share their first 806 bytes, which hold every scrubbed field.
std::vector<ExpectedField> BankFields() {
  return {{"Name", 10, 40},          {"Address", 50, 40},      {"CityStateZip", 90, 40},
          {"RoutingNumber", 140, 9}, {"AcctNumber", 149, 20},  {"DestName", 170, 23},
          {"DestRouting", 193, 10},  {"OrigName", 203, 23},    {"OrigRouting", 226, 10},
          {"CoName", 239, 40},       {"CoAddress", 279, 40},   {"CoCSZ", 319, 40},
          {"CoPhone", 359, 12},      {"MICRRouting", 371, 20}, {"MICRABABank", 391, 20},
          {"MICRAccount", 411, 20}};
}

// The record is in use when "Name" (40 bytes at 10) is not blank and does not start with NUL.
std::vector<std::pair<std::string, bool>> BankNames() {
  auto name = [](std::string text) {
    text.resize(40, ' ');
    return text;
  };
  return {{name("First Savings"), true},
          {name(""), false},
          {name("  Third National"), true},
          {name(std::string("\0Fourth", 7)), false},
          {name("Fifth"), true},
          {std::string(39, ' ') + "6", true}};  // the name's last byte alone
}

TEST_F(ModScrubBanksFileTest, OlderLayoutScrubsEveryFieldAndNothingElse) {
  ExpectScrubsExactly(kBanksOlderLayout, modScrubBanksFileOlder, {914, 913, BankFields()},
                      KeyedRecords(914, 10, BankNames()));
}

TEST_F(ModScrubBanksFileTest, NewerLayoutScrubsEveryFieldAndNothingElse) {
  ExpectScrubsExactly(kBanksNewerLayout, modScrubBanksFileNewer, {1437, 1436, BankFields()},
                      KeyedRecords(1437, 10, BankNames()));
}

// The driver's version test alone picks the layout: two older records read with the newer
// length are one whole record and a short one, and the size fault is reported.
TEST_F(ModScrubBanksFileTest, OlderFileScrubbedWithNewerLayoutReportsTheSize) {
  std::string image;
  for (const TestRecord& rec : KeyedRecords(914, 10, {{"One", true}, {"Two", true}})) {
    image += rec.bytes;
  }
  SetRules({Rule("Name", "Bank #")});

  EXPECT_FALSE(Scrub(modScrubBanksFileNewer, image));

  EXPECT_EQ(ScrubEngine().ScrubErrorText, path_ + " file size is not an even number of records.");
  const std::string after = FileBytes();
  ASSERT_GE(after.size(), image.size());
  EXPECT_EQ(after.substr(10, 40), "Bank 1" + std::string(34, ' '));
  // The short second record starts at 1437; its "Name" lies inside the file and is scrubbed.
  EXPECT_EQ(after.substr(1437 + 10, 40), "Bank 2" + std::string(34, ' '));
  EXPECT_EQ(after.substr(0, 10), image.substr(0, 10));
  EXPECT_EQ(after.substr(50, 1437 + 10 - 50), image.substr(50, 1437 + 10 - 50));
  EXPECT_EQ(after.substr(1487, image.size() - 1487), image.substr(1487));
}

}  // namespace
}  // namespace karvex::testing
