// The coverage check of a rules file against every layout the driver knows.
#include "trust/rules_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scrub/rules_text.h"

namespace karvex {
namespace {

// Reads the rules file from the source tree. KARVEX_SOURCE_DIR must be set, because a std::string
// cannot be built from the null pointer that getenv returns otherwise. The path is also handed to
// the parser beside the text.
std::vector<ScrubRule> DefaultRules() {
  const std::string path =
      std::string(std::getenv("KARVEX_SOURCE_DIR")) + "/rules/default-rules.txt";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScrubRulesText(text.str(), path);
}

// Works on its own copy, so the caller's list stays whole and calls can be nested. It drops the
// rules for the field in every file, not just in one.
std::vector<ScrubRule> Without(std::vector<ScrubRule> rules, std::string_view field) {
  std::erase_if(rules, [&](const ScrubRule& r) { return r.FieldName == field; });
  return rules;
}

TEST(RulesCheckTest, TheDefaultRulesReachEveryFieldAndEachDoesSomething) {
  const std::vector<ScrubRule> rules = DefaultRules();
  // Stops the test when the file was missing or hardly parsed, as the checks below would then
  // judge something other than the default rules.
  ASSERT_GT(rules.size(), 100u);
  const RulesCheckResult check = CheckRules(rules);
  // The message is built only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(check.uncovered.empty())
      << check.uncovered.front().data_file << " " << check.uncovered.front().field;
  EXPECT_TRUE(check.findings.empty()) << DescribeFinding(check.findings.front(), rules);
  EXPECT_FALSE(check.sensitive_uncovered);
}

TEST(RulesCheckTest, UncoveredFieldsAreNamedByFileMostSensitiveFirst) {
  std::vector<ScrubRule> rules =
      Without(Without(Without(DefaultRules(), "SocSecNum"), "Desc2"), "BirthDate");
  // Without() would remove the CCNum rules of all files. Here only the one for AORDER goes, so
  // AORDER is the only file listed for that field.
  std::erase_if(rules, [](const ScrubRule& r) {
    return r.FileBaseName == "AORDER" && r.FieldName == "CCNum";
  });
  const RulesCheckResult check = CheckRules(rules);
  EXPECT_TRUE(check.sensitive_uncovered);
  std::vector<std::string> listed;
  for (const UncoveredField& f : check.uncovered) listed.push_back(f.data_file + " " + f.field);
  // The employee file first (a social security number), then the card number that only the
  // order file "AORDER" lacks, then the depreciation file's description (not sensitive).
  EXPECT_EQ(listed, (std::vector<std::string>{"EMPL SocSecNum", "EMPL BirthDate", "AORDER CCNum",
                                              "ADRDAT Desc2"}));
  EXPECT_EQ(check.uncovered[0].sensitivity, Sensitivity::kTaxId);
  EXPECT_EQ(check.uncovered[3].sensitivity, Sensitivity::kOther);

  // One uncovered field with the flag still false shows that the flag follows the sensitivity of
  // the fields, not the length of the list.
  const RulesCheckResult only_other = CheckRules(Without(DefaultRules(), "Desc2"));
  EXPECT_EQ(only_other.uncovered.size(), 1u);
  EXPECT_FALSE(only_other.sensitive_uncovered) << "a description is no identity";
}

TEST(RulesCheckTest, RulesThatCanNeverDoAnythingAreFound) {
  // The order matters: rule 5 has to stand before rule 6 to blank the phone first. Findings count
  // rules from 1, as these comments do.
  const std::vector<ScrubRule> rules = {
      {"EMPL", "", "SocSecNm", "000-00-0000"},  // 1: a typo
      {"", "", "Nonsense", "x"},                // 2: nothing near it
      {"ORDERS", "", "CCNum", "4111"},          // 3: an order-only field, not an order file
      {"ORDERS", "", "Contact", "C #"},         // 4: meant for the orders, reaches others only
      {"CUST", "", "Phone", ""},                // 5: blanks every phone
      {"CUST", "", "Phone", "555-0100"},        // 6: never sees a phone that is not blank
      {"ORDER", "", "CustName", ""},            // 7
      {"AORDER", "", "CustName", "N #"},        // 8: another file: not blanked by 7
  };
  const RulesCheckResult check = CheckRules(rules);
  std::vector<std::pair<size_t, RuleProblem>> found;
  for (const RuleFinding& f : check.findings) found.emplace_back(f.rule, f.problem);
  // The whole list is compared, so a finding for rule 5, 7 or 8 would fail the test too.
  EXPECT_EQ(found, (std::vector<std::pair<size_t, RuleProblem>>{
                       {1, RuleProblem::kUnknownField},
                       {2, RuleProblem::kUnknownField},
                       {3, RuleProblem::kOrderNeverApplied},
                       {4, RuleProblem::kOrderNameMistyped},
                       {6, RuleProblem::kBlankedEarlier},
                   }));
  // The index is a place among the findings, not a rule number: findings[4] below is about rule 6.
  EXPECT_NE(DescribeFinding(check.findings[0], rules).find("did you mean SocSecNum?"),
            std::string::npos);
  EXPECT_EQ(DescribeFinding(check.findings[1], rules).find("did you mean"), std::string::npos);
  EXPECT_NE(DescribeFinding(check.findings[4], rules).find("rule 5 blanks Phone"),
            std::string::npos);
}

TEST(RulesCheckTest, SensitivityOfFieldNamesIgnoresCase) {
  EXPECT_EQ(FieldSensitivity("socsecnum"), Sensitivity::kTaxId);
  EXPECT_EQ(FieldSensitivity("DDACCTNUM"), Sensitivity::kBank);
  EXPECT_EQ(FieldSensitivity("CCNum"), Sensitivity::kCard);
  EXPECT_EQ(FieldSensitivity("Notes1"), Sensitivity::kOther);
}

}  // namespace
}  // namespace karvex
