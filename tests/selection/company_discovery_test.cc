// Company discovery: the list file "KXCLISTW.DIR" as the rebuild writes it, when it is
// trusted, the backup folders, and what bad input gets.
#include "selection/company_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "outside/mhzip.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "support/fault_env.h"
#include "support/record_builder.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordBuilder;
using testing::TempDrive;
using ::testing::UnorderedElementsAre;

constexpr size_t kSettingsLength = 14683;  // the company settings record
constexpr size_t kSecondLength = 700;      // what is read of the second company file
// Two bytes of number, 40 of name, 3 of ID and the rest as tabled in ExpectedFields add up to
// this. The literal list sizes in the tests follow from it: 1340 is two records, 670 is one.
constexpr size_t kEntryLength = 670;

// Both folders end in a backslash because the tests append file names to them directly. The
// upper-case folder name in kBackups is what marks a backup folder;
// LowerCaseMarkInThePathIsADataFolder shows that the same name in lower case does not.
const std::string kData = "C:\\DATA\\";
const std::string kBackups = "C:\\BACKUP\\KXCLSTRW\\";

// Resizing cuts as well as pads, so a text longer than its field loses its tail: width 3 turns
// "ABCD" into "ABC" and "AB" into "AB ".
std::string Padded(std::string text, size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

// A company settings record over a pattern of non-blank bytes, so that a field read from the
// wrong offset shows.
struct Company {
  // The defaults have widths that matter to the expectations. The federal ID is 10 characters in
  // an 11-byte field, so its last byte is a blank, and the 24-character contact name is longer
  // than the 13 bytes the list entry has for it, so a missing cut would run into the next field.
  std::string name = "ABC Manufacturing";
  std::string federal_id = "12-3456789";
  std::string address = "12 Main Street";
  std::string city = "Springfield";
  std::string state = "IL";
  std::string zip = "62701";
  std::string phone = "217-555-0100";
  std::string char1 = "Y";
  std::string dba = "ABC Mfg";
  std::string contact_name = "Accounts Receivable Desk";
  std::string contact_phone = "217-555-0101";
  std::string contact_fax = "217-555-0102";
  std::string contact_email = "ar@abc.example";
  // The dates at 1793, 225, 219, 1570, 8000, 8032, 258 and 264.
  std::vector<std::string> dates = {"010204", "      ", "123199", "020305",
                                    "030406", "040507", "050608", "060709"};

  // The seed picks the background pattern. Tests that write two companies give them different
  // seeds, so bytes taken from the wrong company's file differ too.
  std::string Record(uint32_t seed) const {
    RecordBuilder rec(kSettingsLength, seed);
    rec.Text(0, 40, name)
        .Text(40, 11, federal_id)
        .Text(51, 40, address)
        .Text(105, 20, city)
        .Text(125, 2, state)
        .Text(127, 10, zip)
        .Text(137, 12, phone)
        .Text(149, 1, char1)
        .Text(11204, 40, dba)
        .Text(11783, 32, contact_name)
        .Text(1146, 12, contact_phone)
        .Text(11716, 12, contact_fax)
        .Text(11684, 32, contact_email);
    // The offsets run in the order of the dates vector, which is not ascending, because that is
    // the order of Date1 to Date8 in the list entry. A test that replaces the dates must supply
    // all eight, as the loop indexes the vector without checking its size.
    const size_t offsets[] = {1793, 225, 219, 1570, 8000, 8032, 258, 264};
    for (size_t i = 0; i < 8; ++i) rec.Text(offsets[i], 6, dates[i]);
    return rec.bytes();
  }
};

// Date text number k of a second company file in these tests: "kk28yy".
std::string SecondDate(int k) {
  // Works for k from 1 to 99, two digits each way. Number 1 gives "012898" and number 21 gives
  // "212878": first and last pair both change with k, so two dates that are swapped in the entry
  // can't look alike.
  auto two = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  return two(k) + "28" + two(99 - k);
}
std::string FormattedSecondDate(int k) {
  // Number 1 becomes "01/28/98". The slashes are put in here by hand instead of through
  // FormatDateText, so that the expected value does not depend on the code under test.
  const std::string d = SecondDate(k);
  return d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4);
}

// The first 700 bytes of a second company file, date texts 1 to 21 set, pattern elsewhere.
std::string SecondFile(uint32_t seed) {
  // The file is made 40 bytes longer than the part that is read, so a company's second file need
  // not end exactly where reading stops.
  RecordBuilder rec(kSecondLength + 40, seed);
  for (int k = 1; k <= 21; ++k) {
    // Numbers 13 and 14 would lie at offsets 72 and 78. Leaving pattern bytes there makes an entry
    // show garbage if the rebuild ever takes a date from either place.
    if (k == 13 || k == 14) continue;  // not listed: left as pattern
    // Dates are packed without gaps and k counts from 1, so number 1 is at offset 0, number 2 at 6
    // and number 21 at 120.
    rec.Text(6 * (k - 1), 6, SecondDate(k));
  }
  return rec.bytes();
}

void WriteCompany(const TempDrive& drive, const std::string& folder, const std::string& id,
                  const Company& company, uint32_t seed) {
  // The ID is used as the extension of both files, and the folder must already end in a backslash.
  // The second file's seed is shifted by 100 to keep its pattern apart from the first file's.
  drive.WriteFile(folder + "COMPANY." + id, company.Record(seed));
  drive.WriteFile(folder + "COMPANY2." + id, SecondFile(seed + 100));
}

std::string Bytes(const CompanyListEntry& entry) {
  // Built from the iterator range, not from a C string, because an entry holds NUL bytes: entry
  // number 1 already has one as its second byte.
  return std::string(entry.record.begin(), entry.record.end());
}

std::string Trimmed(std::string text) {
  // For a text of blanks only, find_last_not_of returns npos, and adding 1 wraps it to 0, so the
  // whole text is erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> Ids(const std::vector<CompanyListEntry>& entries) {
  // Keeps the order of the list, so a caller can choose whether order matters: ElementsAre checks
  // it, UnorderedElementsAre does not.
  std::vector<std::string> ids;
  for (const CompanyListEntry& entry : entries) ids.push_back(entry.ID());
  return ids;
}

// One row of the expected record. The bytes must be exactly as long as the width, since
// ExpectEntry compares them with a slice of that width.
struct ExpectedField {
  const char* field;
  size_t offset;
  size_t width;
  std::string bytes;
};

// Every field of the entry the rebuild writes for `company` (with SecondFile dates), placed by
// the offsets of the list file's format.
std::vector<ExpectedField> ExpectedFields(const Company& c, const std::string& id) {
  // Callers change rows by position, so the order is part of the contract: row 0 is the name, row
  // 10 the contact name and rows 14 to 21 are Date1 to Date8. The contact name and those dates are
  // written out for the default Company and do not follow `c`; a test that changes them in its
  // company must overwrite these rows as well.
  std::vector<ExpectedField> rows = {
      {"Name", 2, 40, Padded(c.name, 40)},
      {"ID", 42, 3, Padded(id, 3)},
      {"FederalID", 45, 11, Padded(c.federal_id, 11)},
      {"Address", 56, 40, Padded(c.address, 40)},
      {"City", 96, 20, Padded(c.city, 20)},
      {"State", 116, 2, Padded(c.state, 2)},
      {"Zip", 118, 10, Padded(c.zip, 10)},
      {"Phone", 128, 12, Padded(c.phone, 12)},
      {"DBA", 140, 40, Padded(c.dba, 40)},
      {"Char1", 180, 1, Padded(c.char1, 1)},
      {"ContactName", 181, 13, "Accounts Rece"},
      {"ContactPhone", 194, 12, Padded(c.contact_phone, 12)},
      {"ContactFax", 206, 12, Padded(c.contact_fax, 12)},
      {"ContactEmail", 218, 32, Padded(c.contact_email, 32)},
      {"Date1 (1793)", 250, 8, "01/02/04"},
      {"Date2 (225, blank)", 258, 8, std::string(8, ' ')},
      {"Date3 (219)", 266, 8, "12/31/99"},
      {"Date4 (1570)", 274, 8, "02/03/05"},
      {"Date5 (8000)", 282, 8, "03/04/06"},
      {"Date6 (8032)", 290, 8, "04/05/07"},
      {"Date7 (258)", 298, 8, "05/06/08"},
      {"Date8 (264)", 306, 8, "06/07/09"},
  };
  // Date9 to Date20 from second-file dates 1 to 12, Date21 to Date27 from 15, 16, 19, 17, 20,
  // 18, 21.
  const int second[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 19, 17, 20, 18, 21};
  // Slots are 8 bytes wide from offset 314, so the first is Date9 and the last, i = 18, starts at
  // 458 and ends right before the spare bytes at 466. For i = 14 the slot at 426 takes second-file
  // date 19, which shows that the later ones are not in numeric order.
  for (int i = 0; i < 19; ++i) {
    rows.push_back({"Date9..27", size_t(314 + 8 * i), 8, FormattedSecondDate(second[i])});
  }
  // The tail is expected as NUL bytes, unlike the empty text fields before it, which are blanks.
  rows.push_back({"Spare", 466, 200, std::string(200, '\0')});
  rows.push_back({"Number1", 666, 2, std::string(2, '\0')});
  rows.push_back({"Number2", 668, 2, std::string(2, '\0')});
  return rows;
}

void ExpectEntry(const CompanyListEntry& entry, int16_t number,
                 const std::vector<ExpectedField>& rows) {
  // Checks the number first through the accessor and then as raw bytes, low byte first, so that
  // number 1 must be stored as 01 00 whatever the host's byte order is.
  const std::string bytes = Bytes(entry);
  EXPECT_EQ(entry.EntryNumber(), number);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), number & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), (number >> 8) & 0xFF);
  // Starts at 2 for the number, which has no row of its own. The text fields bring the sum to 250,
  // Date1 to Date8 to 314, the second file's dates to 466 and the zero tail to 670; a row dropped
  // from the table makes the sum fall short.
  size_t covered = 2;
  for (const ExpectedField& row : rows) {
    EXPECT_EQ(bytes.substr(row.offset, row.width), row.bytes) << row.field << " at " << row.offset;
    covered += row.width;
  }
  EXPECT_EQ(covered, kEntryLength) << "the table must cover the whole record";
}

// Records the busy pointer's changes.
class BusyRecordingEnv : public EnvWrapper {
 public:
  BusyRecordingEnv() : EnvWrapper(Env::Default()) {}
  // The change is recorded and not passed on to the wrapped environment, so the test sees the
  // exact sequence of calls.
  void SetBusyPointer(bool busy) override { changes.push_back(busy); }
  std::vector<bool> changes;
};

// --- The rebuild of a data folder.

TEST(CompanyDiscoveryTest, RebuildWritesOneRecordPerCompanyAsTheFormatSays) {
  TempDrive drive;
  Company abc;
  Company xyz;
  xyz.name = "   XYZ Holdings";  // leading blanks are trimmed
  xyz.contact_name = "Pat";
  // Values that are no real dates are deliberate input: the expected "22/22/22" shows that the
  // digits are split by position and not checked as a calendar date.
  xyz.dates = {"111111", "222222", "333333", "444444", "555555", "666666", "777777", "888888"};
  WriteCompany(drive, kData, "ABC", abc, 1);
  WriteCompany(drive, kData, "XYZ", xyz, 2);

  const std::vector<CompanyListEntry> entries = LoadCompanyList(kData);

  const std::string list = drive.ReadFile(kData + "KXCLISTW.DIR");
  // Fatal on purpose: the loop below indexes two entries and slices two records, which would make
  // no sense with another size.
  ASSERT_EQ(list.size(), 1340u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_THAT(Ids(entries), UnorderedElementsAre("ABC", "XYZ"));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Bytes(entries[i]), list.substr(i * kEntryLength, kEntryLength))
        << "entries are the list file's records";
    // The companies are told apart by ID and not by position, since this test does not fix their
    // order. Only the entry number is tied to the position, starting at 1.
    const bool is_abc = entries[i].ID() == "ABC";
    std::vector<ExpectedField> rows = ExpectedFields(abc, "ABC");
    if (!is_abc) {
      rows = ExpectedFields(xyz, "XYZ");
      // The name row must be replaced because ExpectedFields pads the company's name as given,
      // with its three leading blanks, while the entry holds it trimmed.
      rows[0].bytes = Padded("XYZ Holdings", 40);
      rows[10].bytes = Padded("Pat", 13);
      const char* dates[] = {"11/11/11", "22/22/22", "33/33/33", "44/44/44",
                             "55/55/55", "66/66/66", "77/77/77", "88/88/88"};
      for (int k = 0; k < 8; ++k) rows[14 + k].bytes = dates[k];
    }
    ExpectEntry(entries[i], static_cast<int16_t>(i + 1), rows);
  }
}

TEST(CompanyDiscoveryTest, SetsTheBusyPointerForTheCall) {
  TempDrive drive;
  WriteCompany(drive, kData, "ABC", Company{}, 1);
  BusyRecordingEnv env;
  ScopedEnv scoped(&env);
  LoadCompanyList(kData);
  // Exactly one pair is expected: the pointer is set once and released once, also though this call
  // goes through a full rebuild.
  EXPECT_THAT(env.changes, ElementsAre(true, false));
}

TEST(CompanyDiscoveryTest, ValidListIsReadBackAndNeverRewritten) {
  TempDrive drive;
  WriteCompany(drive, kData, "ABC", Company{}, 1);
  WriteCompany(drive, kData, "XYZ", Company{}, 2);
  const std::vector<CompanyListEntry> first = LoadCompanyList(kData);
  const std::string list = drive.ReadFile(kData + "KXCLISTW.DIR");

  // The company file is changed while the number of companies stays the same. The list therefore
  // still counts as valid, and the old name coming back proves that the company file was not
  // consulted.
  Company renamed;
  renamed.name = "Renamed Inside Its File";
  drive.WriteFile(kData + "COMPANY.ABC", renamed.Record(1));

  // The faults serve as tripwires. None of these operations should be attempted, so a failure
  // count of 0 afterwards is the proof; without it a swallowed error could hide a needless delete
  // or rewrite.
  FaultInjectionEnv faults;
  for (EnvOp op : {EnvOp::kRemoveFile, EnvOp::kFileWriteAt}) {
    faults.Inject({.op = op, .path_substring = "KXCLISTW.DIR", .every_time = true});
  }
  // Matches both the first and the second company files but not the list file, whose path does not
  // contain this text, so reading the list stays possible.
  faults.Inject({.op = EnvOp::kOpenFile, .path_substring = "COMPANY", .every_time = true});
  ScopedEnv scoped(&faults);
  const std::vector<CompanyListEntry> second = LoadCompanyList(kData);

  EXPECT_EQ(faults.failures(), 0) << "no company file read, no list file deleted or written";
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(Bytes(second[i]), Bytes(first[i]));
  EXPECT_EQ(drive.ReadFile(kData + "KXCLISTW.DIR"), list);
}

// Another run rebuilding the same folder deletes the list file between this run's count and
// its read (the wrapper plays that run): the companies are still listed, never blank entries.
TEST(CompanyDiscoveryTest, ListFileDeletedByAnotherRunMeanwhileIsRebuiltNotReadAsBlanks) {
  class DeletesTheListBeforeItIsRead : public EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
      // Reacts only to opening for reading. Writing the new list must not trigger it, or the count
      // below would no longer tell a read from a rebuild.
      if (access == FileAccess::kRead && path.ends_with("KXCLISTW.DIR")) {
        ++deleted;
        // Goes to the wrapped environment, so the file is really gone by the time the open is
        // passed on below.
        target()->RemoveFile(path);
      }
      return EnvWrapper::OpenFile(path, access);
    }
    int deleted = 0;
  };
  // With a valid list, the call counts one record per company, opens the file and finds it gone,
  // so it has to fall back to a rebuild: one deletion. With no list, it rebuilds straight away and
  // uses what it has in memory, so the read never happens: no deletion.
  for (const bool list_valid_beforehand : {true, false}) {
    SCOPED_TRACE(list_valid_beforehand ? "valid list file" : "no list file");
    TempDrive drive;
    WriteCompany(drive, kData, "ABC", Company{}, 1);
    WriteCompany(drive, kData, "XYZ", Company{}, 2);
    if (list_valid_beforehand) {
      ASSERT_EQ(LoadCompanyList(kData).size(), 2u);
    }

    DeletesTheListBeforeItIsRead racing(CurrentEnv());
    std::vector<CompanyListEntry> entries;
    {
      // The inner scope puts the former environment back before `racing` is destroyed and before
      // the results are checked.
      ScopedEnv scoped(&racing);
      entries = LoadCompanyList(kData);
    }
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].ID(), "ABC");
    EXPECT_EQ(entries[1].ID(), "XYZ");
    EXPECT_EQ(entries[0].Name(), Padded("ABC Manufacturing", 40));
    EXPECT_EQ(racing.deleted, list_valid_beforehand ? 1 : 0)
        << "a rebuilt list is taken as rebuilt, not read back";
  }
}

TEST(CompanyDiscoveryTest, ListFileCountsWholeRecordsOfItsLength) {
  struct Case {
    const char* what;
    size_t list_length;
    int companies;
    bool trusted;
  };
  // The list length is divided by 670 and the remainder dropped: 1000 bytes give 1 record, 3000
  // give 4 and 669 give 0. The list is taken as it is only when that number equals the number of
  // companies, so 4 against 2 is turned down just as 1 against 2 is.
  const Case cases[] = {
      {"1000 bytes are one record, one company", 1000, 1, true},
      {"1000 bytes are one record, two companies", 1000, 2, false},
      {"random bytes of two records' length", 1340, 2, true},
      {"random bytes of 4 records, two companies", 3000, 2, false},
      {"669 bytes are no record", 669, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive drive;
    const char* ids[] = {"ABC", "XYZ"};
    for (int i = 0; i < c.companies; ++i) WriteCompany(drive, kData, ids[i], Company{}, i + 1);
    // Pattern bytes are no sensible entries, which shows that the contents play no part in the
    // decision: the count alone settles it.
    const std::string junk = RecordBuilder::Pattern(c.list_length, 77);
    drive.WriteFile(kData + "KXCLISTW.DIR", junk);

    const std::vector<CompanyListEntry> entries = LoadCompanyList(kData);

    ASSERT_EQ(entries.size(), static_cast<size_t>(c.companies));
    if (c.trusted) {
      // An accepted list is also left on disk byte for byte, including an incomplete record at its
      // end, as with the 330 bytes left over in the 1000-byte case.
      EXPECT_EQ(drive.ReadFile(kData + "KXCLISTW.DIR"), junk);
      for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(Bytes(entries[i]), junk.substr(i * kEntryLength, kEntryLength));
      }
    } else {
      // A rebuild replaces the whole file, so nothing of a longer old list may remain: the 3000
      // bytes shrink to 1340.
      EXPECT_EQ(drive.ReadFile(kData + "KXCLISTW.DIR").size(), c.companies * kEntryLength);
      EXPECT_EQ(Trimmed(entries[0].Name()), "ABC Manufacturing");
    }
  }
}

TEST(CompanyDiscoveryTest, BareCompanyFileIsCountedButNotListedSoTheListIsRebuiltEachCall) {
  TempDrive drive;
  WriteCompany(drive, kData, "ABC", Company{}, 1);
  // A file without an extension matches "COMPANY.*" and so raises the count to 2, but it has no ID
  // to be listed under.
  drive.WriteFile(kData + "COMPANY", Company{}.Record(9));

  EXPECT_THAT(Ids(LoadCompanyList(kData)), ElementsAre("ABC"));
  EXPECT_EQ(drive.ReadFile(kData + "KXCLISTW.DIR").size(), kEntryLength);

  // The new name can only show up if the second call reads the company file again, which tells a
  // rebuild from a list read back.
  Company renamed;
  renamed.name = "Renamed";
  drive.WriteFile(kData + "COMPANY.ABC", renamed.Record(1));
  const std::vector<CompanyListEntry> again = LoadCompanyList(kData);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(Trimmed(again[0].Name()), "Renamed") << "1 record against 2 files: rebuilt";
}

TEST(CompanyDiscoveryTest, IdIsTheExtensionAsListedCutToThreeWithItsSecondFile) {
  struct Case {
    const char* company_file;
    const char* second_file;
    const char* id;
  };
  // The ID keeps the letter case found on disk, is cut to three characters and is filled with
  // blanks if shorter. The second file is found by the full extension, though: for "COMPANY.ABCD"
  // the ID is "ABC", yet the dates must come from "COMPANY2.ABCD".
  const Case cases[] = {
      {"Company.abc", "Company2.abc", "abc"},
      {"COMPANY.ABCD", "COMPANY2.ABCD", "ABC"},
      {"COMPANY.AB", "COMPANY2.AB", "AB "},
      {"COMPANY.A", "COMPANY2.A", "A  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.company_file);
    TempDrive drive;
    drive.WriteFile(kData + c.company_file, Company{}.Record(1));
    drive.WriteFile(kData + c.second_file, SecondFile(5));

    const std::vector<CompanyListEntry> entries = LoadCompanyList(kData);

    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ID(), c.id);
    EXPECT_EQ(Bytes(entries[0]).substr(314, 8), FormattedSecondDate(1))
        << "dates come from " << c.second_file;
  }
}

TEST(CompanyDiscoveryTest, FormatDateTextSlashesAfterTheSecondAndFourthCharacter) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  // The text is split by position whatever its length. An empty text stays empty, but "1" already
  // gets both slashes, and everything after the fourth character is kept, so a four-digit year
  // comes through whole.
  const Case cases[] = {
      {"123199", "12/31/99"},     {"", ""}, {"1", "1//"}, {"1231", "12/31/"}, {"12319", "12/31/9"},
      {"12312004", "12/31/2004"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateText(c.text), c.formatted) << c.text;
}

TEST(CompanyDiscoveryTest, FolderWithoutCompaniesLosesItsListFile) {
  TempDrive drive;
  // The stale list has the length of two valid records, so it is the missing companies, not a bad
  // length, that make it go. The file is removed and not left empty.
  drive.WriteFile(kData + "KXCLISTW.DIR", std::string(1340, 'x'));
  drive.WriteFile(kData + "CUST.ABC", "not a company file");
  EXPECT_THAT(LoadCompanyList(kData), IsEmpty());
  EXPECT_FALSE(drive.Exists(kData + "KXCLISTW.DIR"));
}

TEST(CompanyDiscoveryTest, CountFilesCountsOrdinaryMatchingFilesAndZeroWhenUnlistable) {
  TempDrive drive;
  // The two counted files are this one and the lower-case one below, as matching ignores case.
  // "COMPANY2.ABC" fails the pattern because the 2 stands where the dot should be, and the folder
  // is left out although its name matches.
  drive.WriteFile(kData + "COMPANY.ABC", "a");
  drive.WriteFile(kData + "company.xyz", "b");
  drive.WriteFile(kData + "COMPANY2.ABC", "c");
  drive.WriteFile(kData + ".COMPANY.HID", "hidden");
  drive.MakeFolder(kData + "COMPANY.DIR");
  EXPECT_EQ(CountFiles(kData + "COMPANY.*"), 2);
  // A missing folder and an unmapped drive both yield 0 instead of an error, so a caller can't
  // tell them from an empty folder.
  EXPECT_EQ(CountFiles("C:\\MISSING\\COMPANY.*"), 0);
  EXPECT_EQ(CountFiles("Q:\\UNMAPPED\\COMPANY.*"), 0);
}

TEST(CompanyDiscoveryTest, LowerCaseMarkInThePathIsADataFolder) {
  TempDrive drive;
  const std::string folder = "C:\\data\\kxclstrw\\";
  WriteCompany(drive, folder, "ABC", Company{}, 1);
  // Were the folder taken for a backup folder, this file would match the archives' names. The
  // result must come from the company file, and the temporary folder must stay untouched.
  drive.WriteFile(folder + "KXACTXYZ.CMP", "an archive that a data folder never opens");
  EXPECT_THAT(Ids(LoadCompanyList(folder)), ElementsAre("ABC"));
  EXPECT_TRUE(drive.List(drive.temp_folder()).empty()) << "no work folder";
}

// --- Bad input in a data folder.

TEST(CompanyDiscoveryTest, ShortOrMissingFilesReadAsZerosAndNothingIsCreated) {
  TempDrive drive;
  // 100 bytes: the name and the federal ID are there, the rest of the record is not.
  drive.WriteFile(kData + "COMPANY.SHO", Company{}.Record(1).substr(0, 100));
  // Nine bytes hold "012898" and the first three characters of the second date, "022".
  drive.WriteFile(kData + "COMPANY2.SHO", SecondFile(3).substr(0, 9));  // date 1 and a half
  drive.WriteFile(kData + "COMPANY.NOS", Company{}.Record(2));          // no second file

  const std::vector<CompanyListEntry> entries = LoadCompanyList(kData);

  ASSERT_EQ(entries.size(), 2u);
  // The missing second file must not come into being by being opened for reading.
  EXPECT_FALSE(drive.Exists(kData + "COMPANY2.NOS"));
  for (const CompanyListEntry& entry : entries) {
    SCOPED_TRACE(entry.ID());
    const std::string bytes = Bytes(entry);
    EXPECT_EQ(Trimmed(entry.Name()), "ABC Manufacturing");
    if (entry.ID() == "SHO") {
      // The federal ID ends at byte 51 of the file, within the 100 that exist, while the city
      // starts at 105 and so is lost entirely.
      EXPECT_EQ(bytes.substr(45, 11), "12-3456789 ");
      EXPECT_EQ(bytes.substr(96, 20), std::string(20, ' ')) << "City lies past the end";
      EXPECT_EQ(bytes.substr(250, 64), std::string(64, ' ')) << "Date1..8 past the end";
      EXPECT_EQ(bytes.substr(314, 8), FormattedSecondDate(1));
      // The half date "022" is read with zeros behind it. Split by position it becomes "02/2/",
      // and the field is then filled with blanks to 8 bytes; no NUL reaches the entry.
      EXPECT_EQ(bytes.substr(322, 8), Padded(SecondDate(2).substr(0, 3).insert(2, "/") + "/", 8));
      EXPECT_EQ(bytes.substr(330, 136), std::string(136, ' '));
    } else {
      EXPECT_EQ(bytes.substr(96, 20), Padded("Springfield", 20));
      EXPECT_EQ(bytes.substr(314, 152), std::string(152, ' ')) << "no second file: blank";
    }
  }
}

TEST(CompanyDiscoveryTest, UnreadableCompanyFileStillGetsNumberAndId) {
  TempDrive drive;
  WriteCompany(drive, kData, "ABC", Company{}, 1);
  FaultInjectionEnv faults;
  // The path text matches "COMPANY.ABC" but not "COMPANY2.ABC", so only the settings record fails
  // to read.
  faults.Inject({.op = EnvOp::kFileReadAt, .path_substring = "COMPANY.ABC", .every_time = true});
  ScopedEnv scoped(&faults);

  const std::vector<CompanyListEntry> entries = LoadCompanyList(kData);

  ASSERT_EQ(entries.size(), 1u);
  // Number and ID do not depend on the file's contents: the ID comes from the file name. The other
  // fields of that file are blank, and the entry is kept so that the company does not vanish from
  // the list.
  EXPECT_EQ(entries[0].EntryNumber(), 1);
  EXPECT_EQ(entries[0].ID(), "ABC");
  EXPECT_EQ(entries[0].Name(), std::string(40, ' '));
  EXPECT_EQ(Bytes(entries[0]).substr(314, 8), FormattedSecondDate(1)) << "second file still read";
}

TEST(CompanyDiscoveryTest, ListFileThatCannotBeWrittenStillShowsTheCompaniesFound) {
  struct Case {
    const char* what;
    Fault fault;
    bool stale_list;
  };
  // A refused open stops the list before a file exists, while the full disk strikes after the
  // open, when a file is already there to clean up. The stale list adds a file that can be neither
  // opened nor removed.
  const Case cases[] = {
      {"read-only folder",
       {.op = EnvOp::kOpenFile,
        .kind = ErrorKind::kAccessDenied,
        .path_substring = "KXCLISTW",
        .every_time = true},
       false},
      {"read-only folder with a stale list file",
       {.op = EnvOp::kOpenFile,
        .kind = ErrorKind::kAccessDenied,
        .path_substring = "KXCLISTW",
        .every_time = true},
       true},
      {"disk full while writing",
       {.op = EnvOp::kFileWriteAt,
        .kind = ErrorKind::kNoSpace,
        .path_substring = "KXCLISTW",
        .every_time = true},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive drive;
    WriteCompany(drive, kData, "ABC", Company{}, 1);
    WriteCompany(drive, kData, "XYZ", Company{}, 2);
    // One record against two companies, so the stale file does not count as valid and its contents
    // must not be shown.
    const std::string stale = std::string(670, 's');
    if (c.stale_list) drive.WriteFile(kData + "KXCLISTW.DIR", stale);
    FaultInjectionEnv faults;
    faults.Inject(c.fault);
    // Denying the open alone would still let the rebuild delete the old list, so removal is denied
    // as well to keep the stale file in place.
    if (c.stale_list) {
      faults.Inject({.op = EnvOp::kRemoveFile,
                     .kind = ErrorKind::kAccessDenied,
                     .path_substring = "KXCLISTW",
                     .every_time = true});
    }
    ScopedEnv scoped(&faults);

    const std::vector<CompanyListEntry> entries = LoadCompanyList(kData);

    EXPECT_THAT(Ids(entries), UnorderedElementsAre("ABC", "XYZ"));
    for (const CompanyListEntry& entry : entries) {
      EXPECT_EQ(Trimmed(entry.Name()), "ABC Manufacturing");
    }
    if (c.stale_list) {
      // The old file survives unchanged, and the entries checked above came from the rebuild in
      // memory.
      EXPECT_EQ(drive.ReadFile(kData + "KXCLISTW.DIR"), stale);
    } else {
      EXPECT_FALSE(drive.Exists(kData + "KXCLISTW.DIR")) << "no half-written list left";
    }
  }
}

TEST(CompanyDiscoveryTest, UnlistableFolderGivesAnEmptyList) {
  TempDrive drive;
  WriteCompany(drive, kData, "ABC", Company{}, 1);
  FaultInjectionEnv faults;
  // No path is given, so the fault hits each listing made in this test. The result must be an
  // empty list and not an exception.
  faults.Inject({.op = EnvOp::kListFiles, .kind = ErrorKind::kAccessDenied, .every_time = true});
  ScopedEnv scoped(&faults);
  EXPECT_THAT(LoadCompanyList(kData), IsEmpty());
  EXPECT_THAT(LoadCompanyList("C:\\NO\\SUCH\\FOLDER\\"), IsEmpty());
  EXPECT_THAT(LoadCompanyList("Q:\\UNMAPPED\\"), IsEmpty());
}

// --- Backup folders.

// A ZIP archive of every file of `source` (a folder with a trailing backslash), built by the
// compression control the way the providers build theirs.
void BuildArchive(const TempDrive& drive, const std::string& archive, const std::string& source) {
  // Cuts the path before its last backslash to get the folder, which has to exist before the
  // control writes the archive into it.
  drive.MakeFolder(archive.substr(0, archive.rfind('\\')));
  MhZip zip;
  zip.set_archive_path(archive);
  zip.set_base_folder("");
  zip.set_file_spec(source + "*.*");
  zip.SetInt(kMhZipOption40, 0);
  zip.SetInt(kMhZipOption33, 3);
  // The properties above describe the job and have to be set before this call, which runs it.
  zip.Perform(kMhZipActionBuild);
  // A fatal assertion in a helper returns from the helper only. The calling test goes on, with the
  // failure recorded.
  ASSERT_EQ(zip.status(), 0) << archive;
}

// A company's files packed as a compressed company backup in `folder`; `extra` names further
// files of the company that go into the archive.
void WriteCompressedBackup(const TempDrive& drive, const std::string& folder, const std::string& id,
                           const Company& company, uint32_t seed,
                           const std::vector<std::string>& extra = {"CUST."}) {
  // Every company gets a source folder of its own, because BuildArchive packs "*.*" and would
  // otherwise put several companies into one archive. This is also why "SOURCE" turns up later in
  // the listing of the drive's root.
  const std::string source = "C:\\SOURCE\\" + id + "\\";
  WriteCompany(drive, source, id, company, seed);
  // The names in `extra` end with the dot, so "CUST." and "ABC" make "CUST.ABC".
  for (const std::string& name : extra) drive.WriteFile(source + name + id, "data of " + name);
  BuildArchive(drive, folder + "KXACT" + id + ".CMP", source);
}

void WriteSpanRecord(const TempDrive& drive, const std::string& folder, const std::string& id,
                     const std::string& name) {
  Company company;
  company.name = name;
  // The ID stands at characters 6 to 8 of the volume's name, behind five others, and the span
  // record carries the same ID as its extension. Discovery needs both: the volume to find the
  // backup and the record to get its name.
  drive.WriteFile(folder + "KXACT" + id + ".C01", "first volume");
  drive.WriteFile(folder + "spandir." + id, company.Record(40));
}

// The names left in the backup folder and the temporary folder: what discovery wrote.
void ExpectNothingLeftBehind(const TempDrive& drive, const std::vector<std::string>& backups) {
  // The list file is added here, so callers pass just the backup files they put there. Comparing
  // the full listing catches a stray file as well as a lost one.
  std::vector<std::string> expected = backups;
  expected.push_back("KXCLISTW.DIR");
  EXPECT_THAT(drive.List(kBackups), ::testing::UnorderedElementsAreArray(expected));
  EXPECT_THAT(drive.List(drive.temp_folder()), IsEmpty()) << "work folder removed";
}

TEST(CompanyDiscoveryTest, CompressedBackupsUnpackIntoOneWorkFolderThatIsRemoved) {
  TempDrive drive;
  Company abc;
  Company xyz;
  xyz.name = "XYZ Holdings";
  WriteCompressedBackup(drive, kBackups, "ABC", abc, 1);
  WriteCompressedBackup(drive, kBackups, "XYZ", xyz, 2);

  const std::vector<CompanyListEntry> entries = LoadCompanyList(kBackups);

  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(drive.ReadFile(kBackups + "KXCLISTW.DIR").size(), 1340u);
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].ID());
    const bool is_abc = entries[i].ID() == "ABC";
    std::vector<ExpectedField> rows = ExpectedFields(is_abc ? abc : xyz, entries[i].ID());
    // The same table as for a data folder applies: an unpacked company must give the same record
    // as one lying open in a folder, numbered by its place in the list.
    ExpectEntry(entries[i], static_cast<int16_t>(i + 1), rows);
  }
  EXPECT_THAT(Ids(entries), UnorderedElementsAre("ABC", "XYZ"));
  ExpectNothingLeftBehind(drive, {"KXACTABC.CMP", "KXACTXYZ.CMP"});

  // Valid now: the archives are not opened again.
  FaultInjectionEnv faults;
  // A tripwire again: the second call must get by with the list file, so opening an archive would
  // raise the failure count.
  faults.Inject({.op = EnvOp::kOpenFile, .path_substring = ".CMP", .every_time = true});
  ScopedEnv scoped(&faults);
  EXPECT_EQ(LoadCompanyList(kBackups).size(), 2u);
  EXPECT_EQ(faults.failures(), 0);
}

TEST(CompanyDiscoveryTest, SpannedBackupIsListedAfterTheUnpackedOnesOnlyWithItsSpanRecord) {
  TempDrive drive;
  WriteCompressedBackup(drive, kBackups, "ABC", Company{}, 1);
  WriteCompressedBackup(drive, kBackups, "XYZ", Company{}, 2);
  // A first volume alone, without the record that would give the company's name.
  drive.WriteFile(kBackups + "KXACTDEF.C01", "first volume");

  // Without its span record the backup is counted but not listed: 2 records against 3
  // backups, so every call rebuilds and sees the span record once it is there.
  EXPECT_THAT(Ids(LoadCompanyList(kBackups)), UnorderedElementsAre("ABC", "XYZ"));
  // The two leading blanks check that a name from a span record is trimmed just like one from a
  // company file.
  WriteSpanRecord(drive, kBackups, "DEF", "  Def Spanned Ltd");
  const std::vector<CompanyListEntry> entries = LoadCompanyList(kBackups);

  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(drive.ReadFile(kBackups + "KXCLISTW.DIR").size(), 3 * kEntryLength);
  // A span record supplies only a name, so the other fields stay NUL here, where a company read
  // from its files would have blanks or dates.
  std::string expected(kEntryLength, '\0');
  // Low byte of the entry number: the two unpacked companies take 1 and 2, so the spanned one
  // becomes 3.
  expected[0] = 3;
  expected.replace(2, 40, Padded("Def Spanned Ltd", 40));
  expected.replace(42, 3, "DEF");
  EXPECT_EQ(Bytes(entries[2]), expected) << "number, name and ID; every other byte zero";
  ExpectNothingLeftBehind(drive, {"KXACTABC.CMP", "KXACTXYZ.CMP", "KXACTDEF.C01", "spandir.DEF"});
}

TEST(CompanyDiscoveryTest, SpannedBackupsAloneNeedNoWorkFolderAndAnyFirstVolumeCounts) {
  TempDrive drive;
  WriteSpanRecord(drive, kBackups, "DEF", "Def Spanned Ltd");
  // Not counted (not "KX*"), but listed when the list is rebuilt.
  drive.WriteFile(kBackups + "OTHERGHI.C01", "first volume");
  // The name is cut off by the end of the file after two bytes. What is missing reads as nothing,
  // and the entry is still listed with the short name.
  drive.WriteFile(kBackups + "spandir.GHI", "Gh");  // a span record of two bytes

  const std::vector<CompanyListEntry> entries = LoadCompanyList(kBackups);

  EXPECT_THAT(Ids(entries), UnorderedElementsAre("DEF", "GHI"));
  for (const CompanyListEntry& entry : entries) {
    EXPECT_EQ(Trimmed(entry.Name()), entry.ID() == "DEF" ? "Def Spanned Ltd" : "Gh");
  }
  EXPECT_THAT(drive.List(drive.temp_folder()), IsEmpty());
}

#ifndef _WIN32  // FIFOs and symbolic links of POSIX
// A FIFO, socket or device is never opened (a FIFO would block the listing for good), nor is a
// file behind a link that leads out of the folder taken for a company: each is left out with
// a warning. A FIFO in place of a second company file leaves that company's dates blank; in
// place of a span record, the spanned backup is not listed, as without one.
TEST(CompanyDiscoveryTest, SpecialFilesAreNeverOpenedAndLeftOutWithAWarning) {
  TempDrive drive;
  std::vector<std::string> warnings;
  CurrentEnv()->InstallHostHooks({{}, {}, [&](const std::string& w) { warnings.push_back(w); }, {}, {}});
  WriteCompany(drive, kData, "001", Company{}, 1);
  WriteCompany(drive, kData, "003", Company{}, 3);
  drive.MakeFolder("C:\\ELSEWHERE");
  WriteCompany(drive, "C:\\ELSEWHERE\\", "004", Company{}, 4);
  // mkfifo fails if the name already exists, so the ordinary file written by WriteCompany has to
  // go first.
  std::remove(drive.HostPath(kData + "COMPANY2.001").c_str());
  ASSERT_EQ(mkfifo(drive.HostPath(kData + "COMPANY2.001").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(drive.HostPath(kData + "COMPANY.002").c_str(), 0666), 0);
  ASSERT_EQ(symlink(drive.HostPath("C:\\ELSEWHERE\\COMPANY.004").c_str(),
                    drive.HostPath(kData + "COMPANY.004").c_str()),
            0);
  WriteSpanRecord(drive, kBackups, "DEF", "Def Spanned Ltd");
  drive.WriteFile(kBackups + "KXACTGHI.C01", "first volume");
  ASSERT_EQ(mkfifo(drive.HostPath(kBackups + "spandir.GHI").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(drive.HostPath(kBackups + "KXACTXYZ.CMP").c_str(), 0666), 0);

  // By default SIGALRM ends the whole test process, which no C++ exception or assertion could do
  // from within a blocked open. The call with 0 further down cancels it once both listings have
  // returned.
  alarm(20);  // a blocking open would hang the test: end it instead
  const std::vector<CompanyListEntry> data = LoadCompanyList(kData);
  const std::vector<CompanyListEntry> backups = LoadCompanyList(kBackups);
  alarm(0);
  // The hook holds a reference to the local `warnings`, so it has to be removed before the test
  // returns and the vector is destroyed.
  CurrentEnv()->InstallHostHooks({});

  // Company 001 stays although its second file is a FIFO, because only its dates depend on that
  // file. For 002 and 004 it is the company file itself that is left out, so they are not listed.
  EXPECT_THAT(Ids(data), UnorderedElementsAre("001", "003"));
  EXPECT_THAT(Ids(backups), ElementsAre("DEF"));
  const std::vector<std::string> skipped = {"COMPANY2.001", "COMPANY.002", "COMPANY.004",
                                            "spandir.GHI", "KXACTXYZ.CMP"};
  for (const std::string& name : skipped) {
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const std::string& w) {
                              // Searching for the backslash before and the blank after the name
                              // makes sure that the whole file name is matched, not a part of a
                              // longer one.
                              return w.rfind("skipped ", 0) == 0 &&
                                     w.find("\\" + name + " ") != std::string::npos;
                            }))
        << name << " was left out without a warning";
  }
  // Read or listed, a FIFO is told of in the same words: the file, where it lies on the host,
  // and what it is.
  for (const std::string name : {"COMPANY2.001", "COMPANY.002"}) {
    EXPECT_THAT(warnings, Contains("skipped " + kData + name + " (" + drive.HostPath(kData + name) +
                                   "): a FIFO, not a regular file"));
  }
}
#endif

// A file the platform refuses to read as no regular file is told of in a listing's words,
// "skipped <file>: <what it is>", made of the refusal's parts (the file as the platform names
// it and what it is) or, from a platform that gives none, of its path and kind: never of the
// refusal's own wording.
TEST(CompanyDiscoveryTest, FileRefusedAsNoRegularFileIsWarnedOfFromWhatTheRefusalIs) {
  class RefusesTheSecondCompanyFile : public EnvWrapper {
   public:
    RefusesTheSecondCompanyFile(Env* target, Error refusal)
        : EnvWrapper(target), refusal_(std::move(refusal)) {}
    std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
      // Throws a copy of the prepared error for this one file, so the company file itself still
      // opens normally and the company remains listed.
      if (path.ends_with("\\COMPANY2.001")) throw refusal_;
      return EnvWrapper::OpenFile(path, access);
    }

   private:
    Error refusal_;
  };
  struct Case {
    const char* label;
    Error refusal;
    std::string warning;
  };
  // The first refusal carries a file name and a description, and the warning must use both as they
  // are. The second carries just a message, so the warning falls back to the path that was asked
  // for and a general phrase; the words "a pipe" from the message must not appear.
  const Case cases[] = {
      {"with its parts",
       Error(ErrorKind::kNotAFile, "cannot read", "C:\\DATA\\COMPANY2.001 (elsewhere)",
             "a pipe, not a regular file"),
       "skipped C:\\DATA\\COMPANY2.001 (elsewhere): a pipe, not a regular file"},
      {"a bare message", Error(ErrorKind::kNotAFile, "cannot open it: the file is a pipe"),
       "skipped C:\\DATA\\COMPANY2.001: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDrive drive;
    WriteCompany(drive, kData, "001", Company{}, 1);
    std::vector<std::string> warnings;
    RefusesTheSecondCompanyFile refusing(CurrentEnv(), c.refusal);
    {
      ScopedEnv scoped(&refusing);
      CurrentEnv()->InstallHostHooks({{}, {}, [&](const std::string& w) { warnings.push_back(w); }, {}, {}});
      EXPECT_THAT(Ids(LoadCompanyList(kData)), ElementsAre("001"));
      // Cleared inside the scope, through the environment it was installed on, and before the
      // vector it writes to goes away.
      CurrentEnv()->InstallHostHooks({});
    }
    EXPECT_THAT(warnings, ElementsAre(c.warning));
  }
}

#ifndef _WIN32  // files of such names exist only on POSIX file systems
// The ID becomes part of the providers' wildcards ("*." + ID) and file names; a host file
// system can hold names that Windows cannot, and such an ID would pick up other companies'
// files or break the quoting of a file specification.
TEST(CompanyDiscoveryTest, IdThatNoWindowsFileNameCanHoldIsNotListed) {
  // Wildcards, quotes, pipes, angle brackets, a colon and a control character: all are barred from
  // Windows file names but allowed by POSIX file systems. The ordinary company beside them shows
  // that one such name does not spoil the rest of the list.
  const char* const bad_extensions[] = {"*", "A?C", "A\"B", "A|B", "A<>", "A:B", "A\tB"};
  for (const char* ext : bad_extensions) {
    SCOPED_TRACE(ext);
    TempDrive drive;
    WriteCompany(drive, kData, "ABC", Company{}, 1);
    WriteCompany(drive, kData, ext, Company{}, 2);
    EXPECT_THAT(Ids(LoadCompanyList(kData)), ElementsAre("ABC"));
  }

  TempDrive drive;
  WriteSpanRecord(drive, kBackups, "DEF", "Def Spanned Ltd");
  // The same rule for a backup: here the ID comes from the volume's name and the span record is
  // present, so the ID itself is the one reason for leaving it out.
  WriteSpanRecord(drive, kBackups, "*?*", "Wildcard Ltd");
  EXPECT_THAT(Ids(LoadCompanyList(kBackups)), ElementsAre("DEF"));
}
#endif

// A ZIP archive of stored (uncompressed, unencrypted) entries, written byte by byte, for names
// the compression control would never store.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& files) {
  // The bitwise CRC-32 that ZIP uses. Subtracting the lowest bit from 0 gives a mask of all ones
  // or all zeros, so the polynomial is applied only when a 1 is shifted out. The value must be
  // right, or the unpacker could reject an entry for its checksum and the test would pass for the
  // wrong reason.
  auto crc32 = [](const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
      crc ^= byte;
      for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  // ZIP stores numbers low byte first, whatever the host does: the signature 0x04034b50 goes out
  // as 50 4B 03 04, which begins with "PK".
  auto u16 = [](std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& out, uint32_t v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
  };
  std::string local, central;
  for (const auto& [name, data] : files) {
    // Taken before the entry is appended, because the central directory must point at the start of
    // the local header. The first entry is at 0, the next at 30 plus the lengths of the first
    // one's name and data.
    const uint32_t offset = static_cast<uint32_t>(local.size());
    const uint32_t crc = crc32(data);
    u32(local, 0x04034b50);
    // Version 2.0, no flags, method 0 for stored, time 0 and the date 0x21, which is 1 January
    // 1980, the earliest that the DOS format can hold.
    u16(local, 20), u16(local, 0), u16(local, 0), u16(local, 0), u16(local, 0x21);
    // With stored data, the packed and the unpacked size are the same number.
    u32(local, crc), u32(local, data.size()), u32(local, data.size());
    u16(local, name.size()), u16(local, 0);
    local += name + data;
    // The central entry repeats the local one's values and adds the offset as its last fixed
    // field. Both copies of the name are written as given, with no check, which lets the tests use
    // names such as "../COMPANY.X".
    u32(central, 0x02014b50);
    u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0), u16(central, 0);
    u16(central, 0x21);
    u32(central, crc), u32(central, data.size()), u32(central, data.size());
    u16(central, name.size()), u16(central, 0), u16(central, 0), u16(central, 0);
    u16(central, 0), u32(central, 0), u32(central, offset);
    central += name;
  }
  // The local entries come first, so the central directory starts at local.size(), the offset that
  // the closing record states. Changing the order here would make that offset wrong.
  std::string zip = local + central;
  u32(zip, 0x06054b50);
  u16(zip, 0), u16(zip, 0), u16(zip, files.size()), u16(zip, files.size());
  u32(zip, central.size()), u32(zip, local.size()), u16(zip, 0);
  return zip;
}

// A blank ID would make the providers' "*." + ID name every file without an extension.
TEST(CompanyDiscoveryTest, BlankIdIsNotListedFromAFolderAnArchiveOrASpanRecord) {
  {
    TempDrive drive;
    WriteCompany(drive, kData, "ABC", Company{}, 1);
    // Three blanks fill the ID's width, so a check for an empty extension alone would let this one
    // through.
    WriteCompany(drive, kData, "   ", Company{}, 2);
    EXPECT_THAT(Ids(LoadCompanyList(kData)), ElementsAre("ABC"));
  }
  TempDrive drive;
  WriteSpanRecord(drive, kBackups, "DEF", "Def Spanned Ltd");
  WriteSpanRecord(drive, kBackups, "   ", "Blank Spanned Ltd");
  drive.WriteFile(kBackups + "X.C01", "first volume");  // no characters 6 to 8
  // Matches the empty ID that the volume "X.C01" leaves, so the missing ID and not a missing span
  // record has to keep this backup off the list.
  drive.WriteFile(kBackups + "spandir.", Company{}.Record(7));
  // The archive's own name has a proper ID, but the ID of an unpacked company comes from the
  // extension of the file inside, which here is two blanks.
  drive.WriteFile(kBackups + "KXACTBLK.CMP", StoredZip({{"COMPANY.  ", Company{}.Record(5)},
                                                        {"COMPANY2.  ", SecondFile(6)}}));
  EXPECT_THAT(Ids(LoadCompanyList(kBackups)), ElementsAre("DEF"));
  EXPECT_THAT(drive.List(drive.temp_folder()), IsEmpty());
}

TEST(CompanyDiscoveryTest, CorruptOrHostileArchivesContributeOnlyWhatIsSafe) {
  TempDrive drive;
  WriteCompressedBackup(drive, kBackups, "ABC", Company{}, 1);
  // Pattern bytes in place of an archive: opening it fails, and the other backups must be listed
  // all the same.
  drive.WriteFile(kBackups + "KXACTBAD.CMP", RecordBuilder::Pattern(5000, 3));
  Company evil;
  evil.name = "Escaped";
  // One plain name and four with a path in them: up a level with either kind of slash, from the
  // root, and into a subfolder. The plain one must still be listed, under "GUD" from its own
  // extension and not "EVL" from the archive's name.
  drive.WriteFile(kBackups + "KXACTEVL.CMP", StoredZip({{"COMPANY.GUD", Company{}.Record(5)},
                                                        {"../COMPANY.X", evil.Record(4)},
                                                        {"..\\COMPANY.Y", evil.Record(4)},
                                                        {"/COMPANY.Z", evil.Record(4)},
                                                        {"sub/COMPANY.W", evil.Record(4)}}));

  const std::vector<CompanyListEntry> entries = LoadCompanyList(kBackups);

  EXPECT_THAT(Ids(entries), UnorderedElementsAre("ABC", "GUD"));
  ExpectNothingLeftBehind(drive, {"KXACTABC.CMP", "KXACTBAD.CMP", "KXACTEVL.CMP"});
  // The exact contents of the root and of the backup folder's parent are compared, so a file
  // unpacked one level too high, or at the root, would show here.
  EXPECT_THAT(drive.List("C:\\"), UnorderedElementsAre("BACKUP", "KARVEX", "SOURCE", "TEMP"))
      << "nothing written beside the work folder's parent";
  EXPECT_THAT(drive.List("C:\\BACKUP\\"), ElementsAre("KXCLSTRW"));
}

TEST(CompanyDiscoveryTest, BackupPastTheUnpackLimitContributesNothingAndLeavesNothing) {
  TempDrive drive;
  WriteCompressedBackup(drive, kBackups, "ABC", Company{}, 1);
  // A small bomb: its company file unpacks first, then a second company file of zeros that
  // passes the lowered limit.
  const std::string source = "C:\\SOURCE\\BMB\\";
  WriteCompany(drive, source, "BMB", Company{}, 2);
  // 3 MiB of zeros against the limit of 1 MiB set below. They pack down to very little, and the
  // check on the archive's size makes sure of it, so that it must be the unpacked size that trips
  // the limit.
  drive.WriteFile(source + "COMPANY2.BMB", std::string(3 << 20, '\0'));
  BuildArchive(drive, kBackups + "KXACTBMB.CMP", source);
  ASSERT_LT(drive.ReadFile(kBackups + "KXACTBMB.CMP").size(), 30000u);
  Env::Default()->WriteProfileString("C:\\WINDOWS\\KXACCTW.INI", "Attachment", "UnpackLimitMB",
                                     "1");

  std::vector<std::string> warnings;
  CurrentEnv()->InstallHostHooks({{}, {}, [&](const std::string& w) { warnings.push_back(w); }});
  // BMB must be missing even though its company file was unpacked in full before the limit was
  // reached: a backup that fails part way gives no entry at all.
  EXPECT_THAT(Ids(LoadCompanyList(kBackups)), ElementsAre("ABC"));
  CurrentEnv()->InstallHostHooks({});
  ExpectNothingLeftBehind(drive, {"KXACTABC.CMP", "KXACTBMB.CMP"});
  // The backup missing from the list is named, with the reason.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("the backup " + kBackups + "KXACTBMB.CMP is not listed: "));
  EXPECT_THAT(warnings[0], HasSubstr("the unpack limit of 1 MiB (setting UnpackLimitMB"));
}

TEST(CompanyDiscoveryTest, WorkFolderIsEmptiedOfUnpackedFilesTheRebuildDidNotRead) {
  TempDrive drive;
  const std::string source = "C:\\SOURCE\\ODD\\";
  // None of these three files yields a company, so a cleanup that removed only the files it had
  // read would leave them behind and the work folder with them.
  drive.WriteFile(source + "COMPANY", "no extension: not a company");
  drive.WriteFile(source + "COMPANY2.LON", "a second file without its company file");
  drive.WriteFile(source + "COMPANYLOGO.BMP", "matches Company*.*");
  BuildArchive(drive, kBackups + "KXACTODD.CMP", source);
  WriteCompressedBackup(drive, kBackups, "ABC", Company{}, 1);

  EXPECT_THAT(Ids(LoadCompanyList(kBackups)), ElementsAre("ABC"));
  ExpectNothingLeftBehind(drive, {"KXACTODD.CMP", "KXACTABC.CMP"});
}

TEST(CompanyDiscoveryTest, WorkFolderThatCouldNotBeCreatedIsNeitherUsedNorCleared) {
  TempDrive drive;
  WriteCompressedBackup(drive, kBackups, "ABC", Company{}, 1);
  WriteSpanRecord(drive, kBackups, "DEF", "Def Spanned Ltd");
  // With no work folder creatable, the last candidate comes back: here someone else's folder.
  const std::string foreign = drive.temp_folder() + "KX99999\\";
  // Written before the faults are in force. Its extension would make it a company if the folder
  // were searched, so "OLD" missing from the result shows that it was not.
  drive.WriteFile(foreign + "COMPANY.OLD", Company{}.Record(6));
  FaultInjectionEnv faults;
  // The path text covers any folder whose name begins with "KX", so every candidate for the work
  // folder is refused. The backup folder is not affected, since it already exists.
  faults.Inject({.op = EnvOp::kCreateFolder,
                 .kind = ErrorKind::kAccessDenied,
                 .path_substring = "\\KX",
                 .every_time = true});
  ScopedEnv scoped(&faults);

  // The compressed backup needs a work folder and drops out. The spanned one is read where it lies
  // and is still listed.
  EXPECT_THAT(Ids(LoadCompanyList(kBackups)), ElementsAre("DEF"));
  EXPECT_TRUE(drive.Exists(foreign + "COMPANY.OLD"));
  EXPECT_THAT(drive.List(foreign), ElementsAre("COMPANY.OLD"));
}

}  // namespace
}  // namespace karvex
