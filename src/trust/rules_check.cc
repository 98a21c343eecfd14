/*
 * Matches a list of scrub rules against the rule fields of the known layouts, by name and without
 * running a scrub. Targets turns the layouts into the units to check. CheckRules first goes
 * through target, field and rule, collecting the fields no rule reaches and noting for each rule
 * whether it reaches a field and whether it has an effect there. A second pass over the rules uses
 * those notes to give each rule at most one finding, which DescribeFinding turns into text. The
 * order of the rules matters, since an earlier rule can blank a field for the later ones.
 */
#include "trust/rules_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "datafiles/company_record.h"
#include "driver/scrub_driver.h"
#include "platform/cp1252.h"
#include "scrub/record_scrub.h"

namespace karvex {
namespace {

struct NamedSensitivity {
  std::string_view name;
  Sensitivity sensitivity;
};

// Every rule field name of the layouts that identifies a person, a business or an account.
// A name not listed is kOther.
constexpr NamedSensitivity kSensitivity[] = {
    // tax and social security numbers, tax registrations
    {"SocSecNum", Sensitivity::kTaxId},
    {"FederalID", Sensitivity::kTaxId},
    {"OldStateID", Sensitivity::kTaxId},
    {"EFTFedID", Sensitivity::kTaxId},
    {"TaxID", Sensitivity::kTaxId},
    {"TaxIDNum", Sensitivity::kTaxId},
    {"TaxVerifNum", Sensitivity::kTaxId},
    {"FedID", Sensitivity::kTaxId},
    {"StateID", Sensitivity::kTaxId},
    {"aID", Sensitivity::kTaxId},
    {"MiscSuta2", Sensitivity::kTaxId},
    {"MiscSuta3", Sensitivity::kTaxId},
    {"MiscSuta4", Sensitivity::kTaxId},
    // bank routing and account numbers
    {"RoutingNumber", Sensitivity::kBank},
    {"AcctNumber", Sensitivity::kBank},
    {"DestRouting", Sensitivity::kBank},
    {"OrigRouting", Sensitivity::kBank},
    {"MICRRouting", Sensitivity::kBank},
    {"MICRABABank", Sensitivity::kBank},
    {"MICRAccount", Sensitivity::kBank},
    {"DDRoutingNum", Sensitivity::kBank},
    {"DDAcctNum", Sensitivity::kBank},
    {"EFTBankID", Sensitivity::kBank},
    // card numbers
    {"CCNum", Sensitivity::kCard},
    {"ccExpDate", Sensitivity::kCard},
    {"CCAuth", Sensitivity::kCard},
    // names
    {"Name", Sensitivity::kName},
    {"Name1", Sensitivity::kName},
    {"Name2", Sensitivity::kName},
    {"LastName", Sensitivity::kName},
    {"FirstName", Sensitivity::kName},
    {"MiddleInit", Sensitivity::kName},
    {"BirthDate", Sensitivity::kName},
    {"Contact", Sensitivity::kName},
    {"ContactName", Sensitivity::kName},
    {"CustName", Sensitivity::kName},
    {"ShipName", Sensitivity::kName},
    {"ShipToName", Sensitivity::kName},
    {"VendorName1", Sensitivity::kName},
    {"VendorName2", Sensitivity::kName},
    {"DestName", Sensitivity::kName},
    {"OrigName", Sensitivity::kName},
    {"CoName", Sensitivity::kName},
    {"DDAcctName", Sensitivity::kName},
    {"ccName", Sensitivity::kName},
    {"EFTCompanyName", Sensitivity::kName},
    {"DBA", Sensitivity::kName},
    {"EnteredBy", Sensitivity::kName},
    // addresses
    {"Address", Sensitivity::kAddress},
    {"Addr", Sensitivity::kAddress},
    {"Addr1", Sensitivity::kAddress},
    {"Addr2", Sensitivity::kAddress},
    {"City", Sensitivity::kAddress},
    {"State", Sensitivity::kAddress},
    {"Zip", Sensitivity::kAddress},
    {"CityStateZip", Sensitivity::kAddress},
    {"CoAddress", Sensitivity::kAddress},
    {"CoCSZ", Sensitivity::kAddress},
    {"CustAddr1", Sensitivity::kAddress},
    {"CustAddr2", Sensitivity::kAddress},
    {"CustCity", Sensitivity::kAddress},
    {"CustState", Sensitivity::kAddress},
    {"CustZip", Sensitivity::kAddress},
    {"ShipAddr1", Sensitivity::kAddress},
    {"ShipAddr2", Sensitivity::kAddress},
    {"ShipCity", Sensitivity::kAddress},
    {"ShipState", Sensitivity::kAddress},
    {"ShipZip", Sensitivity::kAddress},
    {"ShipToAddress1", Sensitivity::kAddress},
    {"ShipToAddress2", Sensitivity::kAddress},
    {"ShipToCity", Sensitivity::kAddress},
    {"ShipToState", Sensitivity::kAddress},
    {"ShipToZip", Sensitivity::kAddress},
    {"VendorAddress", Sensitivity::kAddress},
    {"VendorCity", Sensitivity::kAddress},
    {"VendorState", Sensitivity::kAddress},
    {"VendorZip", Sensitivity::kAddress},
    {"RemitTo1", Sensitivity::kAddress},
    {"RemitTo2", Sensitivity::kAddress},
    {"RemitTo3", Sensitivity::kAddress},
    {"RemitTo4", Sensitivity::kAddress},
    // telephone, fax, e-mail
    {"Phone", Sensitivity::kContact},
    {"Fax", Sensitivity::kContact},
    {"Email", Sensitivity::kContact},
    {"CoPhone", Sensitivity::kContact},
    {"ShipPhone", Sensitivity::kContact},
    {"ContactPhone", Sensitivity::kContact},
    {"ContactFax", Sensitivity::kContact},
    {"ContactEmail", Sensitivity::kContact},
    {"APPhone", Sensitivity::kContact},
    {"ARPhone", Sensitivity::kContact},
};

bool IsOrderFileName(std::string_view name) {
  return EqualsIgnoreCase(name, "ORDER") || EqualsIgnoreCase(name, "AORDER");
}

// Looks for ORDER anywhere in the name, in any case, so "Orders" and "ORDER1" match. The two valid
// names match as well, so a caller looking for mistyped ones has to rule those out with
// IsOrderFileName.
bool MentionsOrder(std::string_view name) {
  return UpperCp1252(name).find("ORDER") != std::string::npos;
}

// Edit distance without regard to case, for the nearest field name of a typo.
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the edit distance table is kept and overwritten; `diagonal` holds the value the
  // previous row had one column to the left. For "Zp" against "Zip" the row goes from 0 1 2 3 to 1
  // 0 1 2 and then to 2 1 1 1, so the distance is 1. Two swapped letters cost 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const bool same = UpperCp1252(a[i - 1]) == UpperCp1252(b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string Join(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// One data file as the rules see it: a layout, and for the order files one base name.
struct Target {
  std::string data_file;
  const RecordLayout* layout;
  std::optional<std::string_view> order_base;  // the rules must name it
};

// The targets keep layout pointers and name views taken from the local `layouts`, so what those
// point at has to outlive this call.
std::vector<Target> Targets() {
  const std::vector<ScrubbedLayout> layouts = ScrubbedLayouts();
  std::vector<Target> targets;
  for (const ScrubbedLayout& l : layouts) {
    // A layout that filters by file name gives one target per base name. A rule for ORDER
    // therefore leaves the same field of AORDER uncovered until a rule names that file too.
    if (l.layout->filter_by_file_name) {
      for (std::string_view base : l.base_names) {
        targets.push_back({std::string(base), l.layout, base});
      }
      continue;
    }
    std::string name = Join(l.base_names);
    // The same files with a layout by company version (the bank file): say which one.
    const auto same_files = [&](const ScrubbedLayout& o) {
      // Without this test, two layouts for the same base names would appear under one identical
      // label in the results.
      return o.layout != l.layout && o.base_names == l.base_names;
    };
    if (std::any_of(layouts.begin(), layouts.end(), same_files)) {
      name += l.version >= 2000 * company_record::kVersionScale ? " (version 2000 or later)"
                                                                : " (before version 2000)";
    }
    targets.push_back({name, l.layout, std::nullopt});
  }
  return targets;
}

// The file name of a rule counts only for order targets. Everywhere else the field name alone
// decides, so a rule written for one file covers the field of that name in every layout that does
// not filter by file name.
bool Reaches(const ScrubRule& rule, const Target& t, const FieldSpec& field) {
  if (t.order_base && !EqualsIgnoreCase(rule.FileBaseName, *t.order_base)) return false;
  return EqualsIgnoreCase(rule.FieldName, field.rule_name);
}

std::string RuleText(const ScrubRule& r) {
  return r.FileBaseName + "|" + r.SpareText + "|" + r.FieldName + "|" + r.ReplacementText;
}

}  // namespace

Sensitivity FieldSensitivity(std::string_view name) {
  // Names are compared whole: "ZIP" finds "Zip", but "ZipCode" finds nothing and ranks as kOther.
  // A new rule field that identifies someone needs its own entry in the table, or leaving it
  // uncovered will not set sensitive_uncovered.
  for (const NamedSensitivity& n : kSensitivity) {
    if (EqualsIgnoreCase(n.name, name)) return n.sensitivity;
  }
  return Sensitivity::kOther;
}

std::string_view SensitivityText(Sensitivity s) {
  switch (s) {
    case Sensitivity::kTaxId:
      return "tax or social security number";
    case Sensitivity::kBank:
      return "bank routing or account number";
    case Sensitivity::kCard:
      return "card number";
    case Sensitivity::kName:
      return "name";
    case Sensitivity::kAddress:
      return "address";
    case Sensitivity::kContact:
      return "telephone or e-mail";
    case Sensitivity::kOther:
      break;
  }
  return "other";
}

RulesCheckResult CheckRules(const std::vector<ScrubRule>& rules) {
  RulesCheckResult result;
  const std::vector<Target> targets = Targets();

  // Per rule: whether it reaches a field anywhere, and whether it does anything there.
  std::vector<bool> reaches(rules.size(), false), useful(rules.size(), false);
  // 0 means that no earlier rule has blanked a field this rule reaches, which is why the numbers
  // start at 1.
  std::vector<size_t> blanked_by(rules.size(), 0);  // the earlier rule, from 1

  struct Group {
    std::vector<UncoveredField> fields;
  };
  std::vector<Group> groups;
  for (const Target& t : targets) {
    Group group;
    for (const FieldSpec& field : t.layout->fields) {
      // Starts afresh for each field of each target, because a blanked field says nothing about
      // the same name elsewhere. If rule 1 blanks Name for EMPL and rule 2 sets Name for ORDER,
      // rule 2 is alone in the ORDER target and stays useful.
      std::optional<size_t> blanker;
      bool covered = false;
      for (size_t i = 0; i < rules.size(); ++i) {
        if (!Reaches(rules[i], t, field)) continue;
        covered = true;
        reaches[i] = true;
        // The field is already blank, so this rule covers it but gains no `useful` mark. A second
        // rule with an empty replacement ends up here too. Only the first blanking rule found is
        // remembered, for the message.
        if (blanker) {
          if (blanked_by[i] == 0) blanked_by[i] = *blanker + 1;
          continue;
        }
        useful[i] = true;
        // Numbers are set from the text, not blanked by an empty one.
        if (field.kind == FieldKind::kText && rules[i].ReplacementText.empty()) blanker = i;
      }
      if (covered) continue;
      const Sensitivity s = FieldSensitivity(field.rule_name);
      group.fields.push_back(
          {t.data_file, std::string(t.layout->module), std::string(field.rule_name), s});
      if (IsSensitive(s)) result.sensitive_uncovered = true;
    }
    // The enumerators run from most to least harmful, so the smaller value sorts first. The sort
    // has to be stable to keep the layout order among fields of equal rank.
    std::stable_sort(group.fields.begin(), group.fields.end(),
                     [](const UncoveredField& a, const UncoveredField& b) {
                       return a.sensitivity < b.sensitivity;
                     });
    // Groups without fields are dropped here, since the sort below calls front() on each group.
    // That front field is the group's most sensitive one, because the fields are already sorted.
    if (!group.fields.empty()) groups.push_back(std::move(group));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.fields.front().sensitivity < b.fields.front().sensitivity;
  });
  for (Group& g : groups) {
    for (UncoveredField& f : g.fields) result.uncovered.push_back(std::move(f));
  }

  // The tests below run from the most basic problem to the most specific, and each `continue`
  // keeps a rule to one finding. Changing their order changes which problem is reported.
  for (size_t i = 0; i < rules.size(); ++i) {
    const ScrubRule& rule = rules[i];
    bool in_orders = false, elsewhere = false;
    std::string nearest;
    size_t nearest_distance = 3;  // suggest only a name at most two edits away
    for (const Target& t : targets) {
      for (const FieldSpec& field : t.layout->fields) {
        // Compares the field name only and not through Reaches. A rule for an order field with a
        // wrong file name reaches nothing, and would otherwise look like one with an unknown
        // field.
        if (EqualsIgnoreCase(rule.FieldName, field.rule_name)) {
          (t.order_base ? in_orders : elsewhere) = true;
        }
        const size_t d = Distance(rule.FieldName, field.rule_name);
        // The strict comparison keeps the first of several equally near names, in the order of the
        // targets and their fields. The suggestion is used only if no layout has the exact name.
        if (d < nearest_distance) {
          nearest_distance = d;
          nearest = field.rule_name;
        }
      }
    }
    if (!in_orders && !elsewhere) {
      result.findings.push_back(
          {i + 1, RuleProblem::kUnknownField,
           nearest.empty() ? std::string() : "did you mean " + nearest + "?"});
      continue;
    }
    // Goes before the test for a mistyped name, so an order-only field with the file name "ORDERS"
    // is reported as never applied.
    if (in_orders && !elsewhere && !IsOrderFileName(rule.FileBaseName)) {
      result.findings.push_back({i + 1, RuleProblem::kOrderNeverApplied, rule.FileBaseName});
      continue;
    }
    // Here the field exists in other layouts too, so the rule still works there and only the order
    // files pass it over.
    if (in_orders && !IsOrderFileName(rule.FileBaseName) && MentionsOrder(rule.FileBaseName)) {
      result.findings.push_back({i + 1, RuleProblem::kOrderNameMistyped, rule.FileBaseName});
      continue;
    }
    // A rule that reaches fields without being useful found each of them blanked, so blanked_by[i]
    // is set and the text names a real rule. Testing `useful` alone would also catch rules that
    // reach nothing, with the number still 0.
    if (reaches[i] && !useful[i]) {
      result.findings.push_back(
          {i + 1, RuleProblem::kBlankedEarlier,
           "rule " + std::to_string(blanked_by[i]) + " blanks " + rule.FieldName + " first"});
    }
  }
  return result;
}

std::string DescribeFinding(const RuleFinding& f, const std::vector<ScrubRule>& rules) {
  // `rules` must be the list given to CheckRules, as the finding holds only a position in it. A
  // number outside the list, 0 included, makes at() throw std::out_of_range.
  const ScrubRule& rule = rules.at(f.rule - 1);
  std::string line = "rule " + std::to_string(f.rule) + " (" + RuleText(rule) + "): ";
  switch (f.problem) {
    case RuleProblem::kUnknownField:
      line += "no layout has a field " + rule.FieldName + ", nothing it names is scrubbed";
      // The detail is empty when no field name was within two edits. Otherwise a rule for SocSecNm
      // ends in "; did you mean SocSecNum?".
      if (!f.detail.empty()) line += "; " + f.detail;
      break;
    case RuleProblem::kOrderNeverApplied:
      line += rule.FieldName +
              " is a field of the order files only, and they take only rules "
              "for ORDER or AORDER: never applied";
      break;
    case RuleProblem::kOrderNameMistyped:
      line += "the order files take only rules for ORDER or AORDER, not \"" + f.detail +
              "\": not applied to them";
      break;
    case RuleProblem::kBlankedEarlier:
      // The detail is a clause that this sentence continues, as in "rule 1 blanks Name first and a
      // blank field stays blank", so its wording in CheckRules and the text here must change
      // together.
      line += "never changes anything: " + f.detail + " and a blank field stays blank";
      break;
  }
  return line;
}

}  // namespace karvex
