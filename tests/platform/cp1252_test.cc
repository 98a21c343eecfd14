#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace karvex {
namespace {

TEST(Cp1252Test, ConvertsToAndFromUtf8) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  };
  const Case cases[] = {
      {"COMPANY.001", "COMPANY.001"}, {"Caf\xE9", "Caf\xC3\xA9"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x9F", "\xC5\xB8"},      // Y with diaeresis
      {"\x81", "\xC2\x81"},      // undefined in 1252: kept as the C1 control
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8FromCp1252(c.cp1252), c.utf8);
    EXPECT_EQ(Cp1252FromUtf8(c.utf8), c.cp1252);
  }
}

TEST(Cp1252Test, RejectsInvalidUtf8AndCharactersOutside1252) {
  for (const std::string& utf8 : {
           std::string("\xE9t\xE9"),     // Latin-1 bytes, not UTF-8
           std::string("\xC3"),          // cut short
           std::string("\xC0\xAF"),      // overlong "/"
           std::string("\xE4\xB8\xAD"),  // a CJK character
       }) {
    EXPECT_FALSE(Cp1252FromUtf8(utf8).has_value());
  }
}

TEST(Cp1252Test, ComparesWithoutRegardToCase) {
  EXPECT_TRUE(EqualsIgnoreCase("company.001", "COMPANY.001"));
  EXPECT_TRUE(EqualsIgnoreCase("\xE9\x9A", "\xC9\x8A"));  // é š / É Š
  EXPECT_FALSE(EqualsIgnoreCase("COMPANY", "COMPANY1"));
  EXPECT_LT(CompareIgnoreCase("apple", "BANANA"), 0);
  EXPECT_GT(CompareIgnoreCase("b", "A"), 0);
  EXPECT_TRUE(SortsBeforeIgnoringCase("apple", "BANANA"));
  EXPECT_TRUE(SortsBeforeIgnoringCase("DATA", "data"));  // equal but for case: by bytes
  EXPECT_FALSE(SortsBeforeIgnoringCase("data", "DATA"));
  EXPECT_FALSE(SortsBeforeIgnoringCase("data", "data"));
}

TEST(Cp1252Test, UpperCasesAWholeText) {
  EXPECT_EQ(UpperCp1252(std::string_view("company.001")), "COMPANY.001");
  EXPECT_EQ(UpperCp1252(std::string_view("\xE9\x9A\xF7x")), "\xC9\x8A\xF7X");  // é š ÷ x
  EXPECT_EQ(UpperCp1252(std::string_view()), "");
}

}  // namespace
}  // namespace karvex
