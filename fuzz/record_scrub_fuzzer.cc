// ScrubRecordFile and CopyScrubbedRecordFile with every data-file layout, over a random file and
// random rules.
//
// Input: layout choice, rule count, the rules (field name chosen among the layout's names in
// random case, or raw bytes; file name for the order filter; replacement text), the file's
// length (up to three records, or with the top bit set a megabyte give or take a few records,
// where a procedure that works in large pieces turns from one to the next) and the bytes the
// file is made of (repeated up to that length).
//
// Besides not crashing, the scrub must keep the file's length, never change a byte outside a
// field that one of the rules names, leave every record that is not in use as it was, give
// every text field of a record in use the value the field rule gives, and report a file whose
// length is not a whole number of records. The copying scrub of the same file must leave the
// same bytes in its copy and the original as it was.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "fuzz_support.h"
#include "outside/qpro.h"
#include "scrub/modKQScrub.h"
#include "scrub/number_text.h"
#include "scrub/record_scrub.h"

namespace {
using karvex::FieldSpec;
using karvex::InUseCheck;
using karvex::InUseTest;
using karvex::RecordLayout;
using karvex::ScrubRule;
using karvex::fuzz::Check;
using karvex::fuzz::Fail;
using karvex::fuzz::Hex;

const std::array<const RecordLayout*, 16> kLayouts = {
    &karvex::kBanksOlderLayout,   &karvex::kBanksNewerLayout, &karvex::kCompanyLayout,
    &karvex::kCustLayout,         &karvex::kCustNoteLayout,   &karvex::kCustShipLayout,
    &karvex::kEmplLayout,         &karvex::kSUTALayout,       &karvex::kSTOTLayout,
    &karvex::kLTLayout,           &karvex::kPREFTLayout,      &karvex::kOrderLayout,
    &karvex::kPOHeaderLayout,     &karvex::kRcvHeaderLayout,  &karvex::kVendorLayout,
    &karvex::kDepreciationLayout,
};
constexpr std::array<std::string_view, 2> kOrderBaseNames = {"ORDER", "AORDER"};
constexpr std::array<std::string_view, 5> kRuleFileNames = {"ORDER", "AORDER", "aorder", "CUST",
                                                            ""};
constexpr std::string_view kPath = "C:\\WORK\\DATA.001";
constexpr std::string_view kCopyPath = "C:\\WORK\\COPY.001";

// Rule field names are ASCII, so a plain ASCII comparison decides which rules can match.
bool SameAscii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string RandomCase(std::string_view name, uint8_t bits) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (((bits >> (i % 8)) & 1) != 0) {
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
      if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    }
  }
  return out;
}

std::vector<ScrubRule> ReadRules(karvex::fuzz::InputReader& in, const RecordLayout& layout) {
  std::vector<ScrubRule> rules(in.Byte() % 9);
  for (ScrubRule& rule : rules) {
    const uint8_t pick = in.Byte();
    const uint8_t bits = in.Byte();
    if (pick < 0xF0 && !layout.fields.empty()) {
      rule.FieldName = RandomCase(layout.fields[pick % layout.fields.size()].rule_name, bits);
    } else {
      rule.FieldName = in.Take(bits % 16);
    }
    rule.FileBaseName = kRuleFileNames[in.Byte() % kRuleFileNames.size()];
    rule.ReplacementText = in.Take(in.Byte() % 64);
  }
  return rules;
}

bool PassesCheck(const char* record, const InUseCheck& check) {
  const std::string_view text(record + check.offset, check.width);
  switch (check.test) {
    case InUseTest::kNotBlank:
      return text.find_first_not_of(' ') != std::string_view::npos;
    case InUseTest::kFirstByteNotNul:
      return text[0] != '\0';
    case InUseTest::kReadsAsNumber:
      return karvex::ReadsAsNumber(text);
  }
  return false;
}

// The in-use tests on a record as the file holds it, the bytes past the end read as spaces.
bool InUse(const RecordLayout& layout, std::string record) {
  record.resize(std::max<size_t>(record.size(), layout.record_length), ' ');
  if (layout.in_use_predicate) {
    return layout.in_use_predicate(reinterpret_cast<const uint8_t*>(record.data()));
  }
  return std::all_of(layout.in_use.begin(), layout.in_use.end(),
                     [&](const InUseCheck& c) { return PassesCheck(record.data(), c); });
}

// Bytes of one record that the rules may change.
std::vector<bool> FieldMask(const RecordLayout& layout, const std::vector<ScrubRule>& rules,
                            std::string_view base_name, size_t length) {
  std::vector<bool> mask(length, false);
  for (const ScrubRule& rule : rules) {
    if (layout.filter_by_file_name && !SameAscii(rule.FileBaseName, base_name)) continue;
    for (const FieldSpec& field : layout.fields) {
      if (!SameAscii(rule.FieldName, field.rule_name)) continue;
      for (size_t i = field.offset; i < field.offset + field.width && i < length; ++i) {
        mask[i] = true;
      }
      break;
    }
  }
  return mask;
}

// The record as the field rule says it must end: every rule in table order sets the first
// field of its name, a blank field staying blank, the text cut or filled with spaces to the
// field's width. Number fields are not modelled: their bytes, and any text read from them,
// are marked unknown.
struct ModelRecord {
  std::string bytes;
  std::vector<bool> known;
};

std::string Expand(std::string_view replacement, size_t record_number, size_t width) {
  std::string out;
  for (char c : replacement) {
    if (c == '#') {
      out += std::to_string(record_number);
    } else {
      out += c;
    }
  }
  out.resize(width, ' ');
  return out;
}

ModelRecord Model(const RecordLayout& layout, const std::vector<ScrubRule>& rules,
                  std::string_view base_name, std::string record, size_t record_number) {
  ModelRecord model{std::move(record), {}};
  model.known.assign(model.bytes.size(), true);
  for (const ScrubRule& rule : rules) {
    if (layout.filter_by_file_name && !SameAscii(rule.FileBaseName, base_name)) continue;
    for (const FieldSpec& field : layout.fields) {
      if (!SameAscii(rule.FieldName, field.rule_name)) continue;
      const auto begin = model.known.begin() + field.offset;
      const auto end = begin + field.width;
      const bool known = std::all_of(begin, end, [](bool k) { return k; });
      if (field.kind != karvex::FieldKind::kText || !known) {
        std::fill(begin, end, false);
        break;
      }
      const std::string_view value(model.bytes.data() + field.offset, field.width);
      const std::string next = karvex::QPTrim(value).empty()
                                   ? std::string(field.width, ' ')
                                   : Expand(rule.ReplacementText, record_number, field.width);
      model.bytes.replace(field.offset, field.width, next);
      break;
    }
  }
  return model;
}

void CheckScrub(const RecordLayout& layout, const std::vector<ScrubRule>& rules,
                std::string_view base_name, const std::string& before, const std::string& after,
                bool result) {
  const std::string where = std::string(layout.module) + ": ";
  Check(after.size() == before.size(), where + "the file's length changed from " +
                                           std::to_string(before.size()) + " to " +
                                           std::to_string(after.size()));
  const size_t length = layout.single_record ? layout.layout_length : layout.record_length;
  const std::vector<bool> mask = FieldMask(layout, rules, base_name, length);
  const size_t records = layout.single_record ? 1 : (before.size() + length - 1) / length;
  for (size_t r = 0; r < records; ++r) {
    const size_t begin = r * length;
    const size_t end = std::min(before.size(), begin + length);
    if (begin >= end) break;
    const std::string record = "record " + std::to_string(r + 1);
    const std::string old_record = before.substr(begin, end - begin);
    const std::string new_record = after.substr(begin, end - begin);
    if (!InUse(layout, old_record)) {
      Check(new_record == old_record, where + record + " is not in use but changed");
      continue;
    }
    for (size_t i = 0; i < old_record.size(); ++i) {
      if (!mask[i] && old_record[i] != new_record[i]) {
        Fail(where + record + " byte " + std::to_string(i) +
             " lies in no field a rule names but changed");
      }
    }
    std::string padded = old_record;
    padded.resize(std::max<size_t>(length, layout.layout_length), ' ');
    const ModelRecord model = Model(layout, rules, base_name, padded, r + 1);
    for (size_t i = 0; i < new_record.size(); ++i) {
      if (model.known[i] && model.bytes[i] != new_record[i]) {
        Fail(where + record + " byte " + std::to_string(i) + " is " + Hex(new_record.substr(i, 1)) +
             " where the field rule gives " + Hex(model.bytes.substr(i, 1)));
      }
    }
  }
  if (layout.single_record) {
    Check(before.size() <= length || before.compare(length, std::string::npos, after, length) == 0,
          where + "bytes after the single record changed");
  } else if (before.size() % length != 0) {
    Check(!result, where + "a file of " + std::to_string(before.size()) +
                       " bytes was not reported as an odd size");
  }
}

size_t FileLength(const RecordLayout& layout, uint16_t choice) {
  const size_t record = std::max(layout.record_length, layout.layout_length);
  if ((choice & 0x8000) == 0) return choice % (3 * record + 2);
  constexpr size_t kMegabyte = size_t{1} << 20;
  const size_t records = kMegabyte / record + ((choice >> 8) & 7) - 3;
  return records * record + (choice & 0xFF) % record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karvex::fuzz::InputReader in(data, size);
  const RecordLayout& layout = *kLayouts[in.Byte() % kLayouts.size()];
  const std::string_view base_name = kOrderBaseNames[in.Byte() % kOrderBaseNames.size()];
  std::vector<ScrubRule> rules = ReadRules(in, layout);
  const size_t length = FileLength(layout, in.U16());
  const std::string before = karvex::fuzz::Cycle(in.Rest(), length, ' ');

  karvex::fuzz::ClearDrive();
  karvex::testing::TempDrive& drive = karvex::fuzz::Drive();
  drive.WriteFile(std::string(kPath), before);
  karvex::ScrubEngine().Rules = rules;
  const bool result = karvex::ScrubRecordFile(std::string(kPath), layout, base_name);
  const std::string after = drive.ReadFile(std::string(kPath));
  CheckScrub(layout, rules, base_name, before, after, result);

  // The copying scrub of the same bytes leaves the same copy and verdict, the original as it was.
  drive.WriteFile(std::string(kPath), before);
  const bool copied =
      karvex::CopyScrubbedRecordFile(std::string(kPath), std::string(kCopyPath), layout, base_name);
  Check(copied == result, std::string(layout.module) + ": the copying scrub's verdict differs");
  Check(drive.ReadFile(std::string(kCopyPath)) == after,
        std::string(layout.module) + ": the copying scrub left other bytes");
  Check(drive.ReadFile(std::string(kPath)) == before,
        std::string(layout.module) + ": the copying scrub changed its original");
  return 0;
}
