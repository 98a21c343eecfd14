/*
 * Puts record files on the fixture's drive, runs ScrubRecordFile over them and compares the bytes
 * afterwards, so that a change outside the fields a rule names shows up as a failure. SetRules has
 * to come before the scrub, because the rules are not passed to it. The outcome is read from the
 * return value, from ScrubEngine().ScrubErrorText and from turns_, which in a file of many records
 * goes up by one for a record, skipped or not. Where a read or write must fail or be counted, a
 * ScopedEnv puts a FaultInjectionEnv in force around the scrub.
 */
#include "scrub/record_scrub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scrub/modKQScrub.h"
#include "scrub/small_layout.h"
#include "support/fault_env.h"
#include "support/scrub_fixture.h"

namespace karvex::testing {
namespace {

// A record of the small layout, its spare byte outside the layout set.
std::string Record(std::string_view key, std::string_view name, std::string_view note,
                   char spare = '~') {
  // The key takes bytes 0 to 2, the name 3 to 7, the note 8 to 10, and the spare is byte 11. Each
  // text replaces as many bytes as it has, so the record stays 12 long and a short text is
  // followed by blanks. Callers keep to 3, 5 and 3 bytes, or a text would run into the next field.
  std::string r(12, ' ');
  r.replace(0, key.size(), key);
  r.replace(3, name.size(), name);
  r.replace(8, note.size(), note);
  r[11] = spare;
  return r;
}

class RecordScrubTest : public ScrubTest {
 protected:
  const std::string path_ = "C:\\DATA\\SMALL.001";
};

TEST_F(RecordScrubTest, ScrubsFieldsOfRecordsInUseAndKeepsEveryOtherByte) {
  // Case does not count in field names: "note" reaches the same field as "Note" in other tests.
  // "Long note #" is cut to the field's three bytes, "Lon", so its number never shows.
  SetRules({{"", "Name", "N#"}, {"", "note", "Long note #"}});
  drive_.WriteFile(path_, Record("K01", "Alice", "abc", '\x01') + Record("K02", "Bob", "", '\xFF'));
  EXPECT_TRUE(ScrubRecordFile(path_, kSmall));
  // The blank note of record 2 stays blank; the spare bytes keep their values.
  EXPECT_EQ(drive_.ReadFile(path_),
            Record("K01", "N1", "Lon", '\x01') + Record("K02", "N2", "", '\xFF'));
  EXPECT_EQ(turns_, 2);
}

TEST_F(RecordScrubTest, PartialLastRecordIsProcessedWithoutLengtheningTheFile) {
  SetRules({{"", "Name", "N#"}});
  // Two whole records and five bytes of a third whose name runs past the end of the file.
  std::string bytes = Record("K01", "Alice", "abc") + Record("K02", "Bob", "xyz") + "K03Jo";
  drive_.WriteFile(path_, bytes);
  // The result is false for the odd size alone; the scrub has still been done. With 29 bytes,
  // record 3 holds its key and two bytes of name, so "N3" just fits and the blanks that would fill
  // the field are dropped.
  EXPECT_FALSE(ScrubRecordFile(path_, kSmall));
  EXPECT_EQ(ScrubEngine().ScrubErrorText, path_ + " file size is not an even number of records.");
  EXPECT_EQ(drive_.ReadFile(path_),
            Record("K01", "N1", "abc") + Record("K02", "N2", "xyz") + "K03N3");
  EXPECT_EQ(turns_, 3);
}

TEST_F(RecordScrubTest, OneByteOverAWholeNumberOfRecords) {
  SetRules({{"", "Name", "N#"}});
  std::string bytes = Record("K01", "Alice", "abc") + "K";
  drive_.WriteFile(path_, bytes);
  EXPECT_FALSE(ScrubRecordFile(path_, kSmall));
  EXPECT_EQ(ScrubEngine().ScrubErrorText, path_ + " file size is not an even number of records.");
  EXPECT_EQ(drive_.ReadFile(path_), Record("K01", "N1", "abc") + "K");
  // The lone byte counts as a record and gets a turn, though no byte of its name is there to
  // replace.
  EXPECT_EQ(turns_, 2);
}

TEST_F(RecordScrubTest, EmptyFileIsTrueAndProcessesNothing) {
  SetRules({{"", "Name", "N#"}});
  drive_.WriteFile(path_, "");
  // Zero bytes are a whole number of records, so the size check passes and no message is left.
  EXPECT_TRUE(ScrubRecordFile(path_, kSmall));
  EXPECT_EQ(drive_.ReadFile(path_), "");
  EXPECT_EQ(turns_, 0);
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "");
}

TEST_F(RecordScrubTest, RecordsNotInUseAreNeitherChangedNorCountedOut) {
  SetRules({{"", "Name", "N#"}});
  // A blank key and one of NULs both mean not in use, but NULs after the first byte do not:
  // "A\0\0" is in use and is scrubbed as record 4.
  const std::string blank_key = Record("   ", "Alice", "abc");
  const std::string nul_key = Record(std::string("\0\0\0", 3), "Carol", "abc");
  const std::string nul_later = Record(std::string("A\0\0", 3), "Dave", "abc");
  drive_.WriteFile(path_, blank_key + nul_key + Record("K03", "Bob", "") + nul_later);
  EXPECT_TRUE(ScrubRecordFile(path_, kSmall));
  // The record number is the position in the file, skipped records included.
  EXPECT_EQ(drive_.ReadFile(path_), blank_key + nul_key + Record("K03", "N3", "") +
                                        Record(std::string("A\0\0", 3), "N4", "abc"));
  EXPECT_EQ(turns_, 4);
}

TEST_F(RecordScrubTest, FileWithoutRecordsInUseIsNotWritten) {
  SetRules({{"", "Name", "N#"}});
  const std::string bytes = Record("   ", "Alice", "abc") + Record(std::string("\0\0\0", 3), "Bob", "x");
  drive_.WriteFile(path_, bytes);
  // No fault is injected, so this env only counts calls. Zero writes shows that a chunk with
  // nothing in use is not written back even with its old bytes, which comparing the file could not
  // tell.
  FaultInjectionEnv counting;
  {
    ScopedEnv scoped(&counting);
    EXPECT_TRUE(ScrubRecordFile(path_, kSmall));
  }
  EXPECT_EQ(counting.calls(EnvOp::kFileWriteAt), 0);
  EXPECT_EQ(drive_.ReadFile(path_), bytes);
}

TEST_F(RecordScrubTest, InUseTestsOnTheirOwn) {
  struct Case {
    InUseTest test;
    std::string key;
    bool in_use;
  };
  // Each test is the layout's one check here, over bytes 0 to 2, to show what it lets through by
  // itself. Three NULs pass the blank test and three blanks pass the NUL test, so a layout that is
  // to skip both kinds of key cannot rely on either one. The number test reads the whole key: "12"
  // with a NUL behind it fails.
  const Case cases[] = {
      {InUseTest::kNotBlank, "   ", false},
      {InUseTest::kNotBlank, std::string("\0\0\0", 3), true},
      {InUseTest::kNotBlank, " 1 ", true},
      {InUseTest::kFirstByteNotNul, std::string("\0AB", 3), false},
      {InUseTest::kFirstByteNotNul, "   ", true},
      {InUseTest::kReadsAsNumber, " 12", true},
      {InUseTest::kReadsAsNumber, "-1 ", true},
      {InUseTest::kReadsAsNumber, "1.5", true},
      {InUseTest::kReadsAsNumber, "A1 ", false},
      {InUseTest::kReadsAsNumber, "   ", false},
      {InUseTest::kReadsAsNumber, std::string("12\0", 3), false},
  };
  SetRules({{"", "Name", "N#"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    const InUseCheck check[] = {{0, 3, c.test}};
    const RecordLayout layout{"modScrubOne", 12, 11, check, kFields};
    const std::string before = Record(c.key, "Alice", "abc");
    drive_.WriteFile(path_, before);
    EXPECT_TRUE(ScrubRecordFile(path_, layout));
    EXPECT_EQ(drive_.ReadFile(path_), c.in_use ? Record(c.key, "N1", "abc") : before);
  }
}

bool SecondByteIsX(const uint8_t* record) { return record[1] == 'X'; }

TEST_F(RecordScrubTest, PredicateReplacesTheChecks) {
  SetRules({{"", "Name", "N#"}});
  RecordLayout layout = kSmall;
  // Once set, the predicate alone decides. Record 1 has a good key but no X in its second byte and
  // is skipped; record 3 has the X and becomes N3.
  layout.in_use_predicate = SecondByteIsX;
  const std::string skipped = Record("K01", "Alice", "abc");
  drive_.WriteFile(path_, skipped + Record("   ", "Bob", "") + Record(" X ", "Carol", ""));
  EXPECT_TRUE(ScrubRecordFile(path_, layout));
  EXPECT_EQ(drive_.ReadFile(path_), skipped + Record("   ", "Bob", "") + Record(" X ", "N3", ""));
}

TEST_F(RecordScrubTest, RulesOnOneFieldApplyInTableOrder) {
  struct Case {
    std::vector<std::vector<std::string>> rules;
    std::string name;  // the name of record 3 afterwards
  };
  // A rule works on what the rule before it left: "A#" makes A3, then "B#" makes B3. Since a blank
  // field stays blank, an empty first replacement leaves the second rule without effect.
  const Case cases[] = {
      {{{"", "Name", "A#"}, {"", "NAME", "B#"}}, "B3"},
      {{{"", "name", ""}, {"", "Name", "B#"}}, ""},  // blanked first: nothing left to replace
      {{{"", "Name", "Customer #"}}, "Custo"},       // cut at the width
      {{{"", "Name", "Name #"}}, "Name "},           // the number cut off whole
      {{{"", "Name", "#-#-#"}}, "3-3-3"},
      {{{"", "Name2", "X"}, {"", "Nam", "Y"}}, "Alice"},  // names match as whole texts only
  };
  for (const Case& c : cases) {
    SetRules(c.rules);
    // Two records not in use put the tested one at position 3, so a # must give 3 and not 1.
    const std::string skipped = Record("   ", "", "");
    drive_.WriteFile(path_, skipped + skipped + Record("K03", "Alice", "abc"));
    EXPECT_TRUE(ScrubRecordFile(path_, kSmall));
    EXPECT_EQ(drive_.ReadFile(path_), skipped + skipped + Record("K03", c.name, "abc"));
  }
}

TEST_F(RecordScrubTest, RuleNoLayoutKnowsLeavesRecordsUnchanged) {
  SetRules({{"", "SocSecNum", "000-00-0000"}});
  const std::string bytes = Record("K01", "Alice", "abc") + Record("K02", "Bob", "xyz");
  drive_.WriteFile(path_, bytes);
  EXPECT_TRUE(ScrubRecordFile(path_, kSmall));
  EXPECT_EQ(drive_.ReadFile(path_), bytes);
}

TEST_F(RecordScrubTest, NoRulesAtAllLeaveRecordsUnchanged) {
  const std::string bytes = Record("K01", "Alice", "abc");
  drive_.WriteFile(path_, bytes);
  EXPECT_TRUE(ScrubRecordFile(path_, kSmall));
  EXPECT_EQ(drive_.ReadFile(path_), bytes);
}

TEST_F(RecordScrubTest, FileThatCannotBeOpenedIsFalseAndNamed) {
  SetRules({{"", "Name", "N#"}});
  const std::string missing = "C:\\DATA\\NOPE.001";
  // The folder is made so that the missing file is the one reason for the failure. The scrub must
  // not create that file in passing.
  drive_.MakeFolder("C:\\DATA");
  EXPECT_FALSE(ScrubRecordFile(missing, kSmall));
  EXPECT_NE(ScrubEngine().ScrubErrorText.find(missing), std::string::npos)
      << ScrubEngine().ScrubErrorText;
  EXPECT_FALSE(drive_.Exists(missing));
}

// A record left unscrubbed would carry its data out, so a failing write or read is reported.
TEST_F(RecordScrubTest, WriteFailureKeepsTheRunAndIsReported) {
  SetRules({{"", "Name", "N#"}});
  const std::string one = Record("K01", "Alice", "abc");
  const std::string two = Record("K02", "Bob", "abc");
  const std::string gap = Record("   ", "Carol", "abc");
  drive_.WriteFile(path_, one + two + gap + Record("K04", "Dave", "abc"));
  FaultInjectionEnv faults;
  // Without .after the very first write fails.
  faults.Inject({.op = EnvOp::kFileWriteAt, .kind = ErrorKind::kNoSpace});
  {
    ScopedEnv scoped(&faults);
    EXPECT_FALSE(ScrubRecordFile(path_, kSmall));
  }
  // The four records went out in one write, which failed: the file keeps its old content.
  EXPECT_EQ(drive_.ReadFile(path_), one + two + gap + Record("K04", "Dave", "abc"));
  EXPECT_NE(ScrubEngine().ScrubErrorText.find(path_), std::string::npos)
      << ScrubEngine().ScrubErrorText;
  // One call means that the failed write was neither repeated nor split into smaller ones.
  EXPECT_EQ(faults.calls(EnvOp::kFileWriteAt), 1);
}

TEST_F(RecordScrubTest, ReadFailureChangesNothingAndIsReported) {
  SetRules({{"", "Name", "N#"}});
  const std::string bytes = Record("K01", "Alice", "abc") + Record("K02", "Bob", "abc");
  drive_.WriteFile(path_, bytes);
  FaultInjectionEnv faults;
  // The first read fails, before there is anything to scrub. The error comes back as false and a
  // message naming the file, where CopyScrubbedRecordFile would throw it.
  faults.Inject({.op = EnvOp::kFileReadAt, .kind = ErrorKind::kIoError});
  {
    ScopedEnv scoped(&faults);
    EXPECT_FALSE(ScrubRecordFile(path_, kSmall));
  }
  EXPECT_EQ(drive_.ReadFile(path_), bytes);
  EXPECT_NE(ScrubEngine().ScrubErrorText.find(path_), std::string::npos);
}

TEST_F(RecordScrubTest, OrderLayoutsApplyOnlyTheRulesOfTheirFile) {
  SetRules({{"order", "Name", "O#"},
            {"AORDER", "Note", "A#"},
            {"CUST", "Note", "C#"},
            {"", "Note", "E#"}});
  RecordLayout layout = kSmall;
  // With the filter on, a rule counts only if its file name equals the one passed in, case aside:
  // "order" serves ORDER but not AORDER. The rule with an empty file name serves neither, so the
  // note stays "abc" in the first run and ends as A1, not E1, in the second.
  layout.filter_by_file_name = true;
  drive_.WriteFile(path_, Record("K01", "Alice", "abc"));
  EXPECT_TRUE(ScrubRecordFile(path_, layout, "ORDER"));
  EXPECT_EQ(drive_.ReadFile(path_), Record("K01", "O1", "abc"));
  // The first run changed the file, so the second needs a fresh record.
  drive_.WriteFile(path_, Record("K01", "Alice", "abc"));
  EXPECT_TRUE(ScrubRecordFile(path_, layout, "AORDER"));
  EXPECT_EQ(drive_.ReadFile(path_), Record("K01", "Alice", "A1"));
}

TEST_F(RecordScrubTest, ManyChunksKeepRecordsInPlace) {
  // 1000-byte records: a chunk holds 1048 of them, so 2500 records span three chunks, and
  // every third record is not in use, between records in use.
  constexpr uint32_t kLength = 1000;
  // The chunks hold records 1 to 1048, 1049 to 2096 and the last 404, so numbers and offsets must
  // carry on across two borders and into a chunk that is not full.
  constexpr int kCount = 2500;
  const FieldSpec fields[] = {{"Name", 10, 8}};
  const RecordLayout layout{"modScrubBig", kLength, kLength - 1, kKeyChecks, fields};
  SetRules({{"", "Name", "R#"}});
  // Builds record r as it is before or after the scrub: record 7 goes from "Person7 " to "R7" and
  // six blanks, while record 9, not in use, keeps "Person9 ". Records 1048 apart have different
  // filler letters, so a chunk written in another's place would show.
  auto make = [&](int r, bool scrubbed) {
    std::string rec(kLength, static_cast<char>('a' + r % 26));
    rec.replace(0, 3, r % 3 == 0 ? "   " : "KEY");
    std::string name =
        scrubbed && r % 3 != 0 ? "R" + std::to_string(r) : "Person" + std::to_string(r % 10);
    name.resize(8, ' ');
    rec.replace(10, 8, name);
    return rec;
  };
  std::string before, after;
  for (int r = 1; r <= kCount; ++r) {
    before += make(r, false);
    after += make(r, true);
  }
  drive_.WriteFile(path_, before);
  FaultInjectionEnv counting;
  {
    ScopedEnv scoped(&counting);
    EXPECT_TRUE(ScrubRecordFile(path_, layout));
  }
  // One write per chunk, however the records in use alternate with those not in use.
  EXPECT_EQ(counting.calls(EnvOp::kFileWriteAt), 3);
  const std::string got = drive_.ReadFile(path_);
  // Equal sizes keep the substr calls below in range. Comparing record by record lets a failure
  // name its record instead of printing 2.5 million bytes.
  ASSERT_EQ(got.size(), after.size());
  for (int r = 1; r <= kCount; ++r) {
    ASSERT_EQ(got.substr((r - 1) * kLength, kLength), after.substr((r - 1) * kLength, kLength))
        << "record " << r;
  }
  EXPECT_EQ(turns_, kCount);
}

// Customer "PC" (32-bit) and company "EFTType" (16-bit) number fields.
TEST_F(RecordScrubTest, NumberFieldsFromTheReplacementText) {
  struct Case {
    FieldKind kind;
    std::string replacement;
    int64_t expected;  // the field's value afterwards; the old value is 77
  };
  // Text that is no number stores 0 in a kPcNumber field but leaves the old 77 in a kEftTypeNumber
  // one. Only the latter turns # into the record number, so "#0" gives 10 there while "#" gives 0
  // in the former. For both, a value out of range leaves the 77, and the range is judged after
  // rounding: "32767.5" becomes 32768 and is not stored, "-2147483648.4" becomes -2147483648 and
  // is.
  const Case cases[] = {
      {FieldKind::kPcNumber, "12.5", 12},
      {FieldKind::kPcNumber, "13.5", 14},
      {FieldKind::kPcNumber, "-2.5", -2},
      {FieldKind::kPcNumber, " 42 ", 42},
      {FieldKind::kPcNumber, "none", 0},
      {FieldKind::kPcNumber, "#", 0},
      {FieldKind::kPcNumber, "", 0},
      {FieldKind::kPcNumber, "2147483647", 2147483647},
      {FieldKind::kPcNumber, "2147483648", 77},
      {FieldKind::kPcNumber, "-2147483648.4", -2147483648LL},
      {FieldKind::kEftTypeNumber, "2", 2},
      {FieldKind::kEftTypeNumber, "#0", 10},
      {FieldKind::kEftTypeNumber, "x", 77},
      {FieldKind::kEftTypeNumber, "70000", 77},
      {FieldKind::kEftTypeNumber, "-32768", -32768},
      {FieldKind::kEftTypeNumber, "32767.5", 77},
      {FieldKind::kEftTypeNumber, "0.5", 0},
      {FieldKind::kEftTypeNumber, "", 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replacement);
    const uint32_t width = c.kind == FieldKind::kPcNumber ? 4 : 2;
    const FieldSpec fields[] = {{"Num", 3, width, c.kind}};
    const RecordLayout layout{"modScrubNum", 12, 11, kKeyChecks, fields};
    SetRules({{"", "num", c.replacement}});
    std::string before = Record("K01", "", "abc");
    before.replace(3, width, std::string(width, '\0'));
    // The lowest byte comes first, so 77 followed by zeros is the old value in either width.
    before[3] = 77;
    std::string expected = before;
    drive_.WriteFile(path_, before);
    for (uint32_t i = 0; i < width; ++i) {
      // Takes the value's bytes from the lowest up. The unsigned cast gives a negative value its
      // two's complement bits: -2 becomes FE FF FF FF.
      expected[3 + i] = static_cast<char>(static_cast<uint64_t>(c.expected) >> (8 * i));
    }
    EXPECT_TRUE(ScrubRecordFile(path_, layout));
    EXPECT_EQ(drive_.ReadFile(path_), expected);
  }
}

// The company file: one record at byte 0, no size check, no turn, record number 1.
TEST_F(RecordScrubTest, SingleRecordFile) {
  const FieldSpec fields[] = {{"City", 2, 6}, {"EFTType", 8, 2, FieldKind::kEftTypeNumber}};
  RecordLayout layout{"modScrubOne", 0, 10, {}, fields};
  // With this set, a record length of 0 is accepted, and the empty list of checks lets the record
  // through.
  layout.single_record = true;
  SetRules({{"", "City", "Town #"}, {"", "EFTType", "#0"}});

  // Bytes after the record are never touched.
  drive_.WriteFile(path_, "..Paris ..xxTAIL");
  EXPECT_TRUE(ScrubRecordFile(path_, layout));
  // For record 1, "#0" reads as 10 and is stored low byte first, 0A 00.
  EXPECT_EQ(drive_.ReadFile(path_), "..Town 1" + std::string("\x0A\x00", 2) + "xxTAIL");
  EXPECT_EQ(turns_, 0);

  // A short file is scrubbed as far as it goes and not lengthened.
  drive_.WriteFile(path_, "..Rome");
  EXPECT_TRUE(ScrubRecordFile(path_, layout));
  // City has four of its six bytes here, so "Town 1" loses its end. EFTType would start at byte 8,
  // past the end, and adds nothing.
  EXPECT_EQ(drive_.ReadFile(path_), "..Town");
}

TEST_F(RecordScrubTest, LayoutReachingPastItsLengthIsRefused) {
  const FieldSpec fields[] = {{"Name", 8, 4}};  // covers the spare byte 11
  const RecordLayout layout{"modScrubBad", 12, 11, kKeyChecks, fields};
  SetRules({{"", "Name", "N#"}});
  const std::string bytes = Record("K01", "Alice", "abc");
  drive_.WriteFile(path_, bytes);
  // Four bytes from 8 end at 12, one past the layout's 11. The whole file is left alone: not even
  // the part of the field inside the layout is scrubbed.
  EXPECT_FALSE(ScrubRecordFile(path_, layout));
  EXPECT_EQ(drive_.ReadFile(path_), bytes);
  EXPECT_NE(ScrubEngine().ScrubErrorText.find(path_), std::string::npos);
}

}  // namespace
}  // namespace karvex::testing
