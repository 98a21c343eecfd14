#include "scrub/rules_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "scrub/modKQScrub.h"

namespace karvex {
namespace {

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

TEST(RulesTextTest, EveryRuleSurvivesTextAndBack) {
  const std::vector<ScrubRule> rules = {
      {"ORDER", "", "CCNum", "4111111111111111"},
      {"", "", "", ""},                           // every text empty
      {";CUST", "a|b", "Name", "back\\slash #"},  // comment marker, separator, backslash
      {"  ", "\t", "Name", "trailing spaces  "},  // spaces that end a line
      {"CUST", "", "City", "Caf\xE9 \x80 \xA0\xAD\x81"},
      {AllBytes(), AllBytes(), AllBytes(), AllBytes()},
  };
  const std::string text = FormatScrubRulesText(rules);
  EXPECT_EQ(ParseScrubRulesText(text, "t"), rules);
  EXPECT_EQ(FormatScrubRulesText(ParseScrubRulesText(text, "t")), text);
  // Each rule is one line, and what a person reads is UTF-8 with the odd bytes escaped.
  const std::string shown = FormatScrubRulesText({rules[2], rules[3], rules[4]});
  EXPECT_EQ(shown.substr(shown.find('\n') + 1),
            "\\x3BCUST|a\\|b|Name|back\\\\slash #\n"
            "  |\\t|Name|trailing spaces\\x20\\x20\n"
            "CUST||City|Caf\xC3\xA9 \xE2\x82\xAC \\xA0\\xAD\\x81\n");
}

TEST(RulesTextTest, CommentsBlankLinesAndLineEndings) {
  const std::string text =
      "; a comment\r\n"
      "\n"
      "   \t\n"
      "CUST||Name|Name #\r\n"
      "ORDER|spare|CCNum|4111\\x31111111111111";  // no final line feed
  const std::vector<ScrubRule> expected = {{"CUST", "", "Name", "Name #"},
                                           {"ORDER", "spare", "CCNum", "41111111111111111"}};
  EXPECT_EQ(ParseScrubRulesText(text, "t"), expected);
  EXPECT_EQ(ParseScrubRulesText("\xEF\xBB\xBF" + text, "t"), expected);  // byte order mark
  EXPECT_TRUE(ParseScrubRulesText("", "t").empty());
}

TEST(RulesTextTest, UnreadableLineNamesSourceAndLine) {
  struct Case {
    std::string line;
    std::string reason;  // part of the message
  };
  const Case cases[] = {
      {"CUST|Name|Name #", "3 texts"},
      {"CUST||Name|A|B", "more than 4"},
      {"CUST||Name|A\\q", "unknown escape \\q"},
      {"CUST||Name|A\\x4", "unknown escape \\x"},
      {"CUST||Name|A\\xG0", "unknown escape \\x"},
      // A byte that would not show plainly on a terminal is named by its value.
      {"CUST||Name|A\\\x1B[2J", "unknown escape \\x1B"},
      {"CUST||Name|A\\\xC3\xA9", "unknown escape \\xC3"},
      {"CUST||Name|A\\", "backslash ends the line"},
      {"CUST||Name|\xE9", "not UTF-8"},             // a raw 1252 byte is not UTF-8
      {"CUST||Name|\xE2\x98\x83", "Windows-1252"},  // a character 1252 lacks
      {"CUST||Name|" + std::string(65536, 'x'), "longer than 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 30));
    try {
      ParseScrubRulesText("; header\nCUST||Name|ok\n" + c.line + "\n", "rules.txt");
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("rules.txt:3: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
      EXPECT_EQ(message.find('\x1B'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace karvex
