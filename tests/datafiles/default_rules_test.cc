// The default rules as the build compiled them into the component folder, against every
// layout table: no field of any layout may be left without a rule.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "platform/cp1252.h"
#include "scrub/modKQScrub.h"
#include "scrub/record_scrub.h"
#include "support/record_builder.h"
#include "support/scrub_fixture.h"

namespace karvex::testing {
namespace {

// Checks the loaded default scrub rules against a table of record layouts paired with file base
// names. One test looks only at the rules in memory and wants a match for each field of each
// layout. The other builds a one-record file per table row, scrubs it through ScrubRecordFile and
// compares the bytes before and after. Both load the rules into the shared ScrubEngine() first and
// stop if that fails.
struct LayoutCase {
  const RecordLayout* layout;
  std::string_view base_name;
};

// A layout may appear under two base names, as kSTOTLayout does for STDAT and OTDAT, because the
// name can decide which rules apply.
const LayoutCase kLayouts[] = {
    {&kBanksOlderLayout, "KXBANKS"}, {&kBanksNewerLayout, "KXBANKS"},
    {&kCompanyLayout, "COMPANY"},    {&kCustLayout, "CUST"},
    {&kCustNoteLayout, "CUSTNOTE"},  {&kCustShipLayout, "CUSTSHP"},
    {&kEmplLayout, "EMPL"},          {&kSUTALayout, "SUTA"},
    {&kSTOTLayout, "STDAT"},         {&kSTOTLayout, "OTDAT"},
    {&kLTLayout, "LTDAT"},           {&kPREFTLayout, "PR01"},
    {&kOrderLayout, "ORDER"},        {&kOrderLayout, "AORDER"},
    {&kPOHeaderLayout, "POHDR"},     {&kRcvHeaderLayout, "RCVHDR"},
    {&kVendorLayout, "VENDOR"},      {&kDepreciationLayout, "ADRDAT"},
};

class DefaultRulesTest : public ScrubTest {
 protected:
  DefaultRulesTest() : ScrubTest({.keep_component_dir = true}) {}
};

TEST_F(DefaultRulesTest, EveryFieldOfEveryLayoutHasARule) {
  ASSERT_TRUE(LoadScrubRules()) << ScrubEngine().ScrubErrorText;
  for (const LayoutCase& c : kLayouts) {
    for (const FieldSpec& field : c.layout->fields) {
      bool found = false;
      for (const ScrubRule& rule : ScrubEngine().Rules) {
        // A rule written for another file counts only when the layout does not filter by file
        // name; otherwise both names must match, ignoring case.
        if (c.layout->filter_by_file_name && !EqualsIgnoreCase(rule.FileBaseName, c.base_name)) {
          continue;
        }
        found = found || EqualsIgnoreCase(rule.FieldName, field.rule_name);
      }
      // EXPECT rather than ASSERT lets one run list every field that lacks a rule.
      EXPECT_TRUE(found) << c.layout->module << " " << c.base_name << ": no rule for "
                         << field.rule_name;
    }
  }
}

// A record in use of each layout: every text field changes, every other byte stays.
TEST_F(DefaultRulesTest, ScrubAFilledRecordOfEveryLayout) {
  ASSERT_TRUE(LoadScrubRules()) << ScrubEngine().ScrubErrorText;
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(std::string(c.layout->module) + " " + std::string(c.base_name));
    // The file holds exactly one record, so a single-record layout takes its size from
    // layout_length.
    const uint32_t length =
        c.layout->single_record ? c.layout->layout_length : c.layout->record_length;
    RecordBuilder rec(length, 7);
    // The pattern is never blank or NUL; the layouts with numeric keys need numbers.
    if (c.layout == &kCustShipLayout) rec.Raw(0, "  12");
    if (c.layout == &kOrderLayout) rec.Raw(0, " 10045 ");
    if (c.layout == &kDepreciationLayout) rec.Int16(0, 1).Int16(6, -3).Raw(84, "250.00");
    const std::string before = rec.bytes();
    const std::string path = "C:\\DATA\\" + std::string(c.base_name) + ".001";
    drive_.WriteFile(path, before);
    EXPECT_TRUE(ScrubRecordFile(path, *c.layout, c.base_name)) << ScrubEngine().ScrubErrorText;
    const std::string after = drive_.ReadFile(path);
    // Equal sizes must hold before the loops below index both strings with the same offsets.
    ASSERT_EQ(after.size(), before.size());
    std::vector<bool> in_field(length, false);
    for (const FieldSpec& f : c.layout->fields) {
      // The end is exclusive: offset 10 with width 4 marks bytes 10 to 13.
      for (uint32_t i = f.offset; i < f.offset + f.width; ++i) in_field[i] = true;
      const std::string old_value = before.substr(f.offset, f.width);
      const std::string new_value = after.substr(f.offset, f.width);
      if (f.kind == FieldKind::kText) {
        EXPECT_NE(new_value, old_value) << f.rule_name << " was not scrubbed";
      } else if (f.kind == FieldKind::kPcNumber) {
        // This also requires the field to be four bytes wide.
        EXPECT_EQ(new_value, std::string(4, '\0')) << f.rule_name;
      } else {
        EXPECT_EQ(new_value, old_value) << f.rule_name << " is a type code the rules keep";
      }
    }
    for (uint32_t i = 0; i < length; ++i) {
      if (!in_field[i]) {
        // A stray change ends the whole test here, so later layouts are not tried.
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace karvex::testing
