#include "scrub/field_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "outside/qpro.h"
#include "scrub/modKQScrub.h"

namespace karvex {
namespace {

TEST(ApplyFieldRuleTest, ResultFromValueReplacementAndRecordNumber) {
  struct Case {
    std::string value;
    std::string replacement;
    int32_t record;
    std::string expected;
  };
  const Case cases[] = {
      {"Smith & Co  ", "Customer #", 12, "Customer 12"},
      {"x", "##-#", 7, "77-7"},
      {"Jones", "Fixed text", 1, "Fixed text"},
      {"Jones", "Fixed text", 99999, "Fixed text"},
      {"          ", "Customer #", 12, ""},               // a blank field stays blank
      {std::string("\0\0\t ", 4), "Customer #", 12, ""},  // so does one of NULs and tabs
      {"", "Customer #", 12, ""},
      {"Jones", "", 3, ""},  // empty replacement blanks the field
      {"Jones", "Rec #", -5, "Rec -5"},
      {"Jones", "#", INT32_MIN, "-2147483648"},
      {"Jones", "% * ? \\ #", 4, "% * ? \\ 4"},      // only "#" is special
      {"Jones", "\xC9tienne #", 2, "\xC9tienne 2"},  // bytes go through unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replacement + " / " + std::to_string(c.record));
    EXPECT_EQ(ApplyFieldRule(c.value, c.replacement, c.record), c.expected);
  }
}

// The record procedure applies the rule in place; its blank test must agree with QPTrim's.
TEST(ApplyFieldRuleTest, InPlaceBlankTestAgreesWithTheUtilityLibrary) {
  for (int c = 0; c < 256; ++c) {
    for (const std::string& s :
         {std::string(1, static_cast<char>(c)), std::string("  ") + static_cast<char>(c) + " "}) {
      EXPECT_EQ(TrimsToEmpty(s), QPTrim(s).empty()) << "byte " << c;
    }
  }
}

TEST(ApplyFieldRuleTest, StoredResultIsCutOrFilledToTheWidth) {
  struct Case {
    std::string replacement;
    std::string digits;
    std::string field;  // the width is its size
  };
  const Case cases[] = {
      {"Customer #", "12", "Customer 1"},
      {"A#", "3", "A3        "},
      {"", "3", "     "},
      {"##", "123", "1231"},
  };
  for (const Case& c : cases) {
    std::string out(c.field.size(), '?');
    StoreExpanded(c.replacement, c.digits, out.data(), out.size());
    EXPECT_EQ(out, c.field) << c.replacement;
  }
}

}  // namespace
}  // namespace karvex
