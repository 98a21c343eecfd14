// The coverage check of a rules file: what a set of rules leaves unscrubbed, and which of its
// rules can never do anything.
//
// Checked against every layout the scrub driver knows:
// - each rule field that no rule reaches (the order files take only rules written for them,
//   so "ORDER" and "AORDER" are checked each on its own), ranked by how sensitive it is;
// - each rule whose field name no layout has (a typo: nothing it names is scrubbed);
// - each rule for a field only the order files have, whose file name is neither "ORDER" nor
//   "AORDER" (it is never applied), and each rule whose file name is meant for an order file
//   but is not one of the two (the order files never take it);
// - each rule that an earlier rule makes useless by blanking the same field first: a blank
//   field stays blank, whatever later rules say.
#ifndef KARVEX_TRUST_RULES_CHECK_H_
#define KARVEX_TRUST_RULES_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scrub/modKQScrub.h"

namespace karvex {

// How much harm a field does when it leaves unscrubbed, most harmful first.
enum class Sensitivity {
  kTaxId,    // tax and social security numbers
  kBank,     // bank routing and account numbers
  kCard,     // card numbers
  kName,     // names (and birth dates)
  kAddress,  // addresses
  kContact,  // telephone, fax, e-mail
  kOther,    // notes, dates, codes: confidential, but not an identity
};

// The sensitivity of a rule field name (without regard to case); kOther for a name the table
// does not know.
Sensitivity FieldSensitivity(std::string_view rule_field_name);
// "tax or social security number", "bank routing or account number", ...
std::string_view SensitivityText(Sensitivity s);
// True for every rank above kOther: leaving such a field uncovered fails the check.
inline bool IsSensitive(Sensitivity s) { return s != Sensitivity::kOther; }

struct UncoveredField {
  std::string data_file;  // the base names (or patterns) of the files, "STDAT, OTDAT"
  std::string module;     // the layout's scrubber, "modScrubSTOTFile"
  std::string field;      // the rule field name
  Sensitivity sensitivity;
};

enum class RuleProblem {
  kUnknownField,       // no layout has a field of its name
  kOrderNeverApplied,  // an order-only field, for a file name that is no order file
  kOrderNameMistyped,  // a file name meant for the order files that they do not take
  kBlankedEarlier,     // every field it reaches was blanked by an earlier rule
};

struct RuleFinding {
  size_t rule;  // from 1, in file order
  RuleProblem problem;
  std::string detail;  // for people: the suggestion, the earlier rule, the file name
};

struct RulesCheckResult {
  // Grouped by data file, the group with the most sensitive field first; within a group the
  // most sensitive first, then in layout order.
  std::vector<UncoveredField> uncovered;
  std::vector<RuleFinding> findings;  // in rule order
  bool sensitive_uncovered = false;
};

RulesCheckResult CheckRules(const std::vector<ScrubRule>& rules);

// One line for people about a finding: "rule 12 (EMPL||SocSecNm|...): ...".
std::string DescribeFinding(const RuleFinding& finding, const std::vector<ScrubRule>& rules);

}  // namespace karvex

#endif  // KARVEX_TRUST_RULES_CHECK_H_
