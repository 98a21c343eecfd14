// What the data-file tests share: a fixture with its own drive and a clean scrub engine, and
// the check "build a file, scrub it with one rule per field, compare every byte".
//
// The expected fields are written in each test from the record layout as the application
// defines it, never read from the layout table under test, so a wrong offset or width in a
// table shows as a difference here.
#ifndef KARVEX_TESTS_DATAFILES_LAYOUT_CHECK_H_
#define KARVEX_TESTS_DATAFILES_LAYOUT_CHECK_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "datafiles/datafiles.h"
#include "scrub/modKQScrub.h"
#include "support/record_builder.h"
#include "support/temp_drive.h"

namespace karvex::testing {

using Scrubber = std::function<bool(const std::string& path)>;

// A field as the record layout lists it, and the rule the check applies to it.
struct ExpectedField {
  std::string name;
  uint32_t offset;
  uint32_t width;
  // The rule's replacement text; empty means "#" followed by the name, so that each field's
  // new value shows the record number and which rule wrote it.
  std::string replacement = {};
  // For a number field: the bytes every record in use ends with. Unset for a text field,
  // whose new value is the field rule's result.
  std::optional<std::string> stored = std::nullopt;
};

struct LayoutExpectation {
  uint32_t record_length;
  uint32_t layout_length;
  std::vector<ExpectedField> fields;  // in the layout's order
};

struct TestRecord {
  std::string bytes;
  bool in_use;
};

// Records of `length` bytes, record r with the pattern of seed r and `key` at `key_offset`.
inline std::vector<TestRecord> KeyedRecords(size_t length, size_t key_offset,
                                            const std::vector<std::pair<std::string, bool>>& keys) {
  std::vector<TestRecord> records;
  for (size_t i = 0; i < keys.size(); ++i) {
    RecordBuilder rec(length, uint32_t(i + 1));
    rec.Raw(key_offset, keys[i].first);
    records.push_back({rec.bytes(), keys[i].second});
  }
  return records;
}

// The usual mix for a 10-byte key at 0 tested for blanks and a leading NUL: in use, blank,
// in use, NUL first, in use (with spaces around the key), in use by its last byte alone (a key
// one byte too short would take it for blank).
inline std::vector<std::pair<std::string, bool>> TenByteKeys() {
  return {{"K0001     ", true},
          {"          ", false},
          {"K0003     ", true},
          {std::string("\0K0004    ", 10), false},
          {"  K5      ", true},
          {"         6", true}};
}

// The text field's value after one rule: blank stays blank (spaces, tabs and zero bytes are
// blank), anything else becomes the replacement with "#" as the record number, stored
// left-aligned, space-filled and cut at the width.
inline std::string ExpectedText(const std::string& old_value, const std::string& replacement,
                                int record_number) {
  std::string out;
  if (old_value.find_first_not_of(std::string(" \t\0", 3)) != std::string::npos) {
    for (char c : replacement) {
      if (c == '#') {
        out += std::to_string(record_number);
      } else {
        out += c;
      }
    }
  }
  out.resize(old_value.size(), ' ');
  return out;
}

// Lists where two equal-length images differ, by record and offset, naming the field when
// the offset lies in one.
inline std::string Differences(const std::string& expected, const std::string& actual,
                               uint32_t record_length, const std::vector<ExpectedField>& fields) {
  std::ostringstream out;
  int shown = 0;
  for (size_t i = 0; i < expected.size() && i < actual.size() && shown < 12; ++i) {
    if (expected[i] == actual[i]) continue;
    const size_t offset = i % record_length;
    out << "  record " << i / record_length + 1 << " offset " << offset;
    for (const ExpectedField& f : fields) {
      if (offset >= f.offset && offset < f.offset + f.width) out << " (" << f.name << ")";
    }
    out << ": expected 0x" << std::hex << int(uint8_t(expected[i])) << " got 0x"
        << int(uint8_t(actual[i])) << std::dec << "\n";
    ++shown;
  }
  return out.str();
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrubEngine().Rules.clear();
    ScrubEngine().ScrubErrorText.clear();
  }
  void TearDown() override { ScrubEngine().Rules.clear(); }

  static ScrubRule Rule(std::string field, std::string replacement, std::string file = "") {
    return ScrubRule{std::move(file), "", std::move(field), std::move(replacement)};
  }
  static void SetRules(std::vector<ScrubRule> rules) { ScrubEngine().Rules = std::move(rules); }

  // Writes `image` as the file at path_ and runs `scrubber` on it.
  bool Scrub(const Scrubber& scrubber, const std::string& image) {
    drive_.WriteFile(path_, image);
    return scrubber(path_);
  }
  std::string FileBytes() const { return drive_.ReadFile(path_); }
  // Whether scrubbing `image` with `rules` changes the file.
  bool Changes(const Scrubber& scrubber, const std::string& image, std::vector<ScrubRule> rules) {
    SetRules(std::move(rules));
    Scrub(scrubber, image);
    return FileBytes() != image;
  }

  // The layout table lists the expected fields, in order, with the expected lengths; and a
  // file of `records` (then `tail`) scrubbed with one rule per field changes each field of each
  // record in use as its rule says and no other byte. Rules carry `file_name` as their file.
  void ExpectScrubsExactly(const RecordLayout& layout, const Scrubber& scrubber,
                           const LayoutExpectation& part, const std::vector<TestRecord>& records,
                           const std::string& tail = "", const std::string& file_name = "") {
    EXPECT_EQ(layout.record_length, part.record_length) << layout.module;
    EXPECT_EQ(layout.layout_length, part.layout_length) << layout.module;
    std::vector<std::string> table_names, part_names;
    for (const FieldSpec& f : layout.fields) table_names.emplace_back(f.rule_name);
    for (const ExpectedField& f : part.fields) part_names.push_back(f.name);
    EXPECT_EQ(table_names, part_names) << layout.module << ": rule field names or their order";

    std::vector<ScrubRule> rules;
    for (const ExpectedField& f : part.fields) {
      rules.push_back(
          Rule(f.name, f.replacement.empty() ? "#" + f.name : f.replacement, file_name));
    }
    SetRules(rules);

    std::string image, expected;
    for (size_t r = 0; r < records.size(); ++r) {
      ASSERT_EQ(records[r].bytes.size(), part.record_length);
      image += records[r].bytes;
      std::string rec = records[r].bytes;
      if (records[r].in_use) {
        for (size_t i = 0; i < part.fields.size(); ++i) {
          const ExpectedField& f = part.fields[i];
          const std::string now = f.stored ? *f.stored
                                           : ExpectedText(rec.substr(f.offset, f.width),
                                                          rules[i].ReplacementText, int(r + 1));
          ASSERT_EQ(now.size(), f.width) << f.name;
          rec.replace(f.offset, f.width, now);
        }
      }
      expected += rec;
    }
    image += tail;
    expected += tail;

    EXPECT_TRUE(Scrub(scrubber, image)) << ScrubEngine().ScrubErrorText;
    EXPECT_EQ(ScrubEngine().ScrubErrorText, "");
    const std::string actual = FileBytes();
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected)
        << layout.module << " differs:\n"
        << Differences(expected, actual, part.record_length, part.fields);
  }

  TempDrive drive_;
  const std::string path_ = "C:\\DATA\\FILE.001";
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_DATAFILES_LAYOUT_CHECK_H_
