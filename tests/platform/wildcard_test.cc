#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace karvex {
namespace {

struct MatchCase {
  const char* pattern;
  std::string name;
  bool matches;
};

TEST(FileNameMatchesTest, FollowsTheWindowsListingRules) {
  const MatchCase cases[] = {
      {"*.*", "COMPANY.001", true},
      {"*.*", "README", true},  // no dot, still every name
      {"*.*", "A.B.C", true},
      {"*", "README", true},
      {"COMPANY.*", "COMPANY", true},
      {"COMPANY.*", "COMPANY.001", true},
      {"COMPANY.*", "COMPANYX", false},
      {"COMPANY.*", "XCOMPANY.001", false},
      {"KX*.CMP", "KXACT001.CMP", true},
      {"KX*.CMP", "KX.CMP", true},
      {"KX*.CMP", "KXACT001.CMPX", false},
      {"KX*.CMP", "AKX1.CMP", false},
      {"*.001", "cust.001", true},  // case does not count
      {"cust.001", "CUST.001", true},
      {"Cust.*", "cUST.002", true},
      {"\xC9T\xC9.*", "\xE9t\xE9.001", true},  // accented 1252 letters fold too
      {"*.001", "CUST.0010", false},
      {"*.001", "CUST.002", false},
      {"?UST.001", "CUST.001", true},
      {"?UST.001", "UST.001", false},  // ? is exactly one character
      {"CUST.00?", "CUST.00", false},
      {"*.", "README", true},  // "*." lists names without an extension
      {"*.", "README.TXT", false},
      {"*A*B*", "xxAyyBzz", true},
      {"*A*B*", "xxByyAzz", false},
      {"", "", true},
      {"", "A", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(FileNameMatches(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST(LikeMatchTest, IsThePlainCaseSensitiveStarAndQuestionMarkTest) {
  const MatchCase cases[] = {
      {"TEXT*", "TEXT", true},      {"TEXT*", "TEXTILE", true},
      {"TEXT*", "ATEXT", false},    {"TEXT*", "text1", false},  // case counts
      {"??RATES", "PRRATES", true}, {"??RATES", "PRRATES1", false},
      {"??RATES", "PRATES", false}, {"COMPANY.*", "COMPANY", false},  // no Windows dot rule here
      {"*.*", "README", false},     {"*", "", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(LikeMatch(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.name << "\"";
  }
}

TEST(FileNameMatchesTest, ManyStarsOnALongNameFinishQuickly) {
  // A naive backtracking matcher takes exponential time on this; the test completes only if
  // the matcher is linear-ish.
  const std::string name(5000, 'A');
  EXPECT_FALSE(FileNameMatches("*A*A*A*A*A*A*A*A*A*A*B", name));
  EXPECT_FALSE(LikeMatch("*A*A*A*A*A*A*A*A*A*A*B", name));
}

}  // namespace
}  // namespace karvex
