/*
 * Runs ScrubCompanyFolder on a folder of a temporary drive and compares the files it leaves, byte
 * for byte, with images built here. The fixture names the folder in ScrubEngine() and writes a
 * default KQSCRUB.DAT; a test then puts its data files, may replace the rules, and starts the run.
 * Results come back through the return value, ScrubErrorText, CompanyVersion and the files
 * themselves. Rules must be written before the run, since the run loads them from disk. Faults are
 * injected by scoping in an Env once the files are in place.
 */
#include "driver/scrub_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/company_record.h"
#include "datafiles/datafiles.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "support/fault_env.h"
#include "support/record_builder.h"
#include "support/scrub_fixture.h"

namespace karvex::testing {
namespace {

// Turns a year into the stored form of a version: 2004 becomes 20040000, which leaves four digits
// for fractions such as 1999.5.
constexpr int64_t kScale = company_record::kVersionScale;

// Gives each test its own folder and rules, with helpers that build a file's image before and
// after scrubbing.
class ScrubDriverTest : public ScrubTest {
 protected:
  ScrubDriverTest() {
    drive_.MakeFolder(kFolder);
    ScrubEngine().ScrubFolder = kFolder;
    // Two rules with no file name, so they apply to whichever layout has the field. The # in a
    // replacement becomes a number, as in "Name 1".
    WriteRules({{"", "", "Name", "Name #"}, {"", "", "StateID", "ST-#"}});
  }

  // Replaces the whole rules file, so a test that calls this loses the fixture's two default
  // rules.
  void WriteRules(const std::vector<ScrubRule>& rules) const {
    drive_.WriteFile(drive_.component_folder() + "KQSCRUB.DAT", SerializeScrubRules(rules));
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive_.WriteFile(kFolder + name, bytes);
  }
  std::string Get(const std::string& name) const { return drive_.ReadFile(kFolder + name); }
  bool Has(const std::string& name) const { return drive_.Exists(kFolder + name); }

  // The version is a 64-bit integer inside the company record. The run takes it from there, so a
  // test picks its version by putting this file in the folder.
  static std::string Company(int64_t version) {
    RecordBuilder rec(kCompanyLayout);
    rec.Set("Name", "Acme Books").Int64(company_record::kVersion.offset, version);
    return rec.bytes();
  }
  static std::string Customer() {
    return RecordBuilder(kCustLayout, 1).Raw(0, "C001      ").Set("Name", "Alice").bytes();
  }
  // Uses the same filler seed, 1, and the same key as Customer(), so the two images differ in Name
  // alone and a comparison also catches a stray change elsewhere.
  static std::string ScrubbedCustomer() {
    return RecordBuilder(kCustLayout, 1).Raw(0, "C001      ").Set("Name", "Name 1").bytes();
  }
  // The length is a parameter because the bank layouts differ in record length, while Name is at
  // 10 with 40 bytes in both.
  static std::string Bank(size_t length) {
    return RecordBuilder(length, 2).Text(10, 40, "First Bank").bytes();
  }

  // A default member initializer runs before the constructor's body, so the name is already set
  // when the body makes the folder.
  const std::string kFolder = "C:\\TEMP\\KX1\\";
};

TEST_F(ScrubDriverTest, DispatchesEveryFileByItsBaseName) {
  // One image serves the files that are deleted or left alone. It follows no layout, so a kept
  // file that reached a scrubber by mistake could show as changed.
  const std::string other = RecordBuilder::Pattern(100, 9);
  Put("COMPANY.ABC", Company(2004 * kScale));
  Put("CUST.ABC", Customer());
  Put("SUTA.ABC", RecordBuilder(kSUTALayout, 3).Raw(0, "NY").Set("StateID", "123-456").bytes());
  Put("PR01.ABC", RecordBuilder(kPREFTLayout, 4).Raw(0, "E1        ").Set("Name", "Bob").bytes());
  // Near misses are included on purpose: NYRATES is deleted but RATES and NEWYRATES stay, and PR01
  // is scrubbed while PR2X is not.
  for (const char* name : {"CUSTX.ABC", "SUTAX.ABC", "SU2004.ABC", "TEXT01.ABC", "KXSU.ABC",
                           "NYRATES.ABC", "NYINFO.ABC", "CWBILL.ABC", "KXTCBIN.ABC", "PWBILL.ABC",
                           "RATES.ABC", "NEWYRATES.ABC", "PR2X.ABC", "SYSINFO.DAT"}) {
    Put(name, other);
  }

  EXPECT_TRUE(ScrubCompanyFolder()) << ScrubEngine().ScrubErrorText;

  EXPECT_EQ(Get("CUST.ABC"), ScrubbedCustomer());
  EXPECT_EQ(Get("SUTA.ABC"),
            RecordBuilder(kSUTALayout, 3).Raw(0, "NY").Set("StateID", "ST-1").bytes());
  EXPECT_EQ(Get("PR01.ABC"),
            RecordBuilder(kPREFTLayout, 4).Raw(0, "E1        ").Set("Name", "Name 1").bytes());
  RecordBuilder company(kCompanyLayout);
  // Numbering does not run on from file to file: the names in CUST, PR01 and COMPANY each become
  // "Name 1". The version must survive the scrub.
  company.Set("Name", "Name 1").Int64(company_record::kVersion.offset, 2004 * kScale);
  EXPECT_EQ(Get("COMPANY.ABC"), company.bytes());
  for (const char* gone :
       {"CUSTX.ABC", "SUTAX.ABC", "SU2004.ABC", "TEXT01.ABC", "KXSU.ABC", "NYRATES.ABC",
        "NYINFO.ABC", "CWBILL.ABC", "KXTCBIN.ABC", "PWBILL.ABC"}) {
    EXPECT_FALSE(Has(gone)) << gone;
  }
  for (const char* kept : {"RATES.ABC", "NEWYRATES.ABC", "PR2X.ABC", "SYSINFO.DAT"}) {
    EXPECT_EQ(Get(kept), other) << kept;
  }
  EXPECT_EQ(ScrubEngine().CompanyVersion, 2004 * kScale);
}

// Each scrubbing row hands its file to its own layout: the folder's file ends exactly as the
// row's scrubber, called directly on a copy outside the folder, leaves it. Every field name
// of every layout has a rule, and the order files have rules of their own that differ, so a
// file handed to another layout (or an order file given the other base name) shows.
TEST_F(ScrubDriverTest, EveryScrubbingRowReachesItsLayout) {
  // Pairs a file name with the layout used to build its image and the scrubber expected to handle
  // it. The order files need lambdas because their scrubber also takes the base name.
  struct Row {
    const char* file;
    const RecordLayout* layout;
    bool (*scrub)(const std::string& path);
  };
  const Row rows[] = {
      {"ADRDAT.ABC", &kDepreciationLayout, modScrubDepreciationFile},
      {"ORDER.ABC", &kOrderLayout,
       [](const std::string& p) { return modScrubOrderFile(p, "ORDER"); }},
      {"AORDER.ABC", &kOrderLayout,
       [](const std::string& p) { return modScrubOrderFile(p, "AORDER"); }},
      {"COMPANY.ABC", &kCompanyLayout, modScrubCompanyFile},
      {"CUST.ABC", &kCustLayout, modScrubCustFile},
      {"CUSTNOTE.ABC", &kCustNoteLayout, modScrubCustNoteFile},
      {"CUSTSHP.ABC", &kCustShipLayout, modScrubCustShipFile},
      {"EMPL.ABC", &kEmplLayout, modScrubEmplFile},
      {"KXBANKS.ABC", &kBanksNewerLayout, modScrubBanksFileNewer},
      {"POHDR.ABC", &kPOHeaderLayout, modScrubPOHeaderFile},
      {"RCVHDR.ABC", &kRcvHeaderLayout, modScrubRcvHeaderFile},
      {"VENDOR.ABC", &kVendorLayout, modScrubVendorFile},
      {"SUTA.ABC", &kSUTALayout, modScrubSUTAFile},
      {"STDAT.ABC", &kSTOTLayout, modScrubSTOTFile},
      {"OTDAT.ABC", &kSTOTLayout, modScrubSTOTFile},
      {"LTDAT.ABC", &kLTLayout, modScrubLTFile},
      {"PR1X.ABC", &kPREFTLayout, modScrubPREFTFile},
  };
  std::vector<ScrubRule> rules;
  for (const Row& row : rows) {
    for (const FieldSpec& f : row.layout->fields) {
      const std::string name(f.rule_name);
      // ShipName, for example, gets "Shi#" in general, "OSh#" for ORDER and "ASh#" for AORDER. A
      // name shared by several layouts is added again with the same text, so the repeats do not
      // conflict.
      rules.push_back({"", "", name, name.substr(0, 3) + "#"});
      rules.push_back({"ORDER", "", name, "O" + name.substr(0, 2) + "#"});
      rules.push_back({"AORDER", "", name, "A" + name.substr(0, 2) + "#"});
    }
  }
  WriteRules(rules);
  std::vector<std::string> originals;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    // A single-record layout is built at its layout length, the others at their record length.
    const uint32_t length =
        row.layout->single_record ? row.layout->layout_length : row.layout->record_length;
    // Two records in use: the pattern is never blank; numeric keys where a layout needs them.
    std::string bytes;
    for (uint32_t r = 0; r < 2; ++r) {
      // The seed differs for each record: row 3 gives 30 and 31. Equal filler in two files could
      // hide a mix-up.
      RecordBuilder rec(length, static_cast<uint32_t>(10 * i + r));
      if (row.layout == &kCustShipLayout) rec.Raw(0, "  12");
      if (row.layout == &kOrderLayout) rec.Raw(0, " 10045 ");
      if (row.layout == &kDepreciationLayout) rec.Int16(0, 1).Int16(6, 2).Raw(84, "250.00");
      // Without a set version the filler bytes would be read as one, and the run could refuse the
      // folder. 2004 also selects the newer bank layout that the KXBANKS row expects.
      if (row.layout == &kCompanyLayout) rec.Int64(company_record::kVersion.offset, 2004 * kScale);
      bytes += rec.bytes();
    }
    originals.push_back(bytes);
    Put(row.file, bytes);
  }

  EXPECT_TRUE(ScrubCompanyFolder()) << ScrubEngine().ScrubErrorText;

  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].file);
    const std::string reference = "C:\\REF\\" + std::string(rows[i].file);
    drive_.WriteFile(reference, originals[i]);
    // Must follow the folder run: nothing here sets rules in the engine, so the direct calls use
    // those the run has loaded.
    ASSERT_TRUE(rows[i].scrub(reference)) << ScrubEngine().ScrubErrorText;
    const std::string expected = drive_.ReadFile(reference);
    // If the scrubber changed nothing, the comparison below would hold even for a file the driver
    // had skipped.
    ASSERT_NE(expected, originals[i]);
    // Compared inside EXPECT_TRUE, so a mismatch prints the file name from the trace and not two
    // binary images.
    EXPECT_TRUE(Get(rows[i].file) == expected);
  }
}

TEST_F(ScrubDriverTest, LowerCaseAndDotlessNamesDispatchLikeUpperCase) {
  Put("cust.abc", Customer());
  Put("Cust", Customer());
  // The first dot ends the base name, which gives TEXTFILE, deleted like TEXT01 above.
  Put("textfile.x.y", "x");
  EXPECT_TRUE(ScrubCompanyFolder()) << ScrubEngine().ScrubErrorText;
  EXPECT_EQ(Get("cust.abc"), ScrubbedCustomer());
  EXPECT_EQ(Get("Cust"), ScrubbedCustomer());
  EXPECT_FALSE(Has("textfile.x.y"));
}

TEST_F(ScrubDriverTest, VersionBefore1998TouchesNothing) {
  // 19979999 is the last value below 1998 * 10000 = 19980000. The negative value would pass if the
  // version were compared unsigned or by size alone.
  for (const int64_t version : {int64_t{19979999}, int64_t{0}, int64_t{-20040000}}) {
    const std::string company = Company(version);
    Put("COMPANY.ABC", company);
    Put("CUST.ABC", Customer());
    // A file that is normally deleted shows that the version is checked before the first deletion,
    // not only before scrubbing.
    Put("CUSTX.ABC", "x");
    EXPECT_FALSE(ScrubCompanyFolder());
    EXPECT_EQ(ScrubEngine().ScrubErrorText,
              "Unable to scrub files with a version earlier then 1998.");
    EXPECT_EQ(Get("COMPANY.ABC"), company);
    EXPECT_EQ(Get("CUST.ABC"), Customer());
    EXPECT_TRUE(Has("CUSTX.ABC"));
  }
}

TEST_F(ScrubDriverTest, UnreadableOrShortCompanyFileReadsAsVersionZero) {
  Put("COMPANY.ABC", std::string(100, 'x'));  // ends before the version
  Put("CUST.ABC", Customer());
  EXPECT_FALSE(ScrubCompanyFolder());
  EXPECT_EQ(ScrubEngine().CompanyVersion, 0);
  EXPECT_EQ(Get("CUST.ABC"), Customer());

  // The file is now whole and recent enough, so only the injected open failure can make the run
  // refuse it.
  Put("COMPANY.ABC", Company(2004 * kScale));
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kOpenFile, .path_substring = "COMPANY", .every_time = true});
  // Declared after faults and so destroyed first, while the Env it points to still exists.
  ScopedEnv scoped(&faults);
  EXPECT_FALSE(ScrubCompanyFolder());
  EXPECT_EQ(ScrubEngine().ScrubErrorText,
            "Unable to scrub files with a version earlier then 1998.");
  EXPECT_EQ(Get("CUST.ABC"), Customer());
}

TEST_F(ScrubDriverTest, BankLayoutFollowsTheFullVersion) {
  struct Case {
    int64_t version;
    bool older;  // the 914-byte layout
  };
  const Case cases[] = {{1998 * kScale, true},
                        {1999 * kScale, true},
                        {19995000, true},  // 1999.5
                        {2000 * kScale, false},
                        {2004 * kScale, false}};
  WriteRules({{"", "", "Name", "Bank #"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Put("COMPANY.ABC", Company(c.version));
    // One record of the older layout: the newer record length does not divide it.
    Put("KXBANKS.ABC", Bank(914));
    const bool result = ScrubCompanyFolder();
    EXPECT_EQ(result, c.older) << ScrubEngine().ScrubErrorText;
    if (!c.older) {
      EXPECT_EQ(ScrubEngine().ScrubErrorText,
                kFolder + "KXBANKS.ABC file size is not an even number of records.");
    }
    // Both layouts give the same bytes. The size fault is reported, but the incomplete record is
    // long enough to hold Name and is scrubbed all the same.
    EXPECT_EQ(Get("KXBANKS.ABC"),
              RecordBuilder(Bank(914).size(), 2).Text(10, 40, "Bank 1").bytes());
  }
}

TEST_F(ScrubDriverTest, WithoutCompanyFileTheEarlierVersionStays) {
  WriteRules({{"", "", "Name", "Bank #"}});
  // Stands for a version left by an earlier run. With no company file in the folder, nothing
  // replaces it.
  ScrubEngine().CompanyVersion = 2004 * kScale;
  // 1437 is no multiple of 914, so a run without a size fault shows that the kept version chose
  // the newer layout.
  Put("KXBANKS.ABC", Bank(1437));
  EXPECT_TRUE(ScrubCompanyFolder()) << ScrubEngine().ScrubErrorText;
  EXPECT_EQ(ScrubEngine().CompanyVersion, 2004 * kScale);
  EXPECT_EQ(Get("KXBANKS.ABC"), RecordBuilder(1437, 2).Text(10, 40, "Bank 1").bytes());
}

TEST_F(ScrubDriverTest, FileThatCannotBeDeletedFailsTheRunButNotTheWalk) {
  // Two files to delete and one to scrub: when the first deletion fails, the other two must still
  // be handled.
  Put("CUSTX.ABC", "x");
  Put("CUST.ABC", Customer());
  Put("TEXT01.ABC", "x");
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kRemoveFile,
                 .kind = ErrorKind::kAccessDenied,
                 .path_substring = "CUSTX",
                 .every_time = true});
  ScopedEnv scoped(&faults);
  EXPECT_FALSE(ScrubCompanyFolder());
  // The failure has to outlast the work on the other files, since the caller learns its reason
  // only from this text.
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "Error deleting file " + kFolder + "CUSTX.ABC");
  EXPECT_TRUE(Has("CUSTX.ABC"));
  EXPECT_EQ(Get("CUST.ABC"), ScrubbedCustomer());
  EXPECT_FALSE(Has("TEXT01.ABC"));
}

TEST_F(ScrubDriverTest, ScrubberFaultFailsTheRunAndTheWalkGoesOn) {
  // A whole record is 82 bytes, so 83 leaves one over.
  Put("CUSTNOTE.ABC", std::string(83, 'N'));  // one byte past a whole record
  Put("CUST.ABC", Customer());
  EXPECT_FALSE(ScrubCompanyFolder());
  EXPECT_EQ(ScrubEngine().ScrubErrorText,
            kFolder + "CUSTNOTE.ABC file size is not an even number of records.");
  EXPECT_EQ(Get("CUST.ABC"), ScrubbedCustomer());
}

// Having nothing to do is a success, unlike the unset folder and the folder that cannot be listed
// below.
TEST_F(ScrubDriverTest, EmptyFolderIsTrue) { EXPECT_TRUE(ScrubCompanyFolder()); }

TEST_F(ScrubDriverTest, UnsetFolderTouchesNothing) {
  // Nothing is listed or opened but the rules: no path relative to the current folder.
  ScrubEngine().ScrubFolder.clear();
  FaultInjectionEnv faults;  // counts the calls
  ScopedEnv scoped(&faults);
  EXPECT_FALSE(ScrubCompanyFolder());
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "No folder to scrub.");
  EXPECT_EQ(faults.calls(EnvOp::kListFiles), 0);
  // The rules are loaded before the folder is checked, hence one open and not none.
  EXPECT_EQ(faults.calls(EnvOp::kOpenFile), 1);  // the rules file only
}

TEST_F(ScrubDriverTest, FolderThatCannotBeListedIsAFailure) {
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kListFiles, .every_time = true});
  ScopedEnv scoped(&faults);
  EXPECT_FALSE(ScrubCompanyFolder());
  // Only the folder's name is required in the message, not its exact wording.
  EXPECT_NE(ScrubEngine().ScrubErrorText.find(kFolder), std::string::npos);
}

TEST_F(ScrubDriverTest, RulesThatCannotBeUsedTouchNoFile) {
  const std::string rules_path = drive_.component_folder() + "KQSCRUB.DAT";
  Put("CUST.ABC", Customer());
  Put("CUSTX.ABC", "x");

  // Four zero bytes are read as a file without rules. That gives a false return with a reason,
  // while the truncated file below throws.
  drive_.WriteFile(rules_path, std::string(4, '\0'));
  EXPECT_FALSE(ScrubCompanyFolder());
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "No scrub records found in " + rules_path);

  // A truncated file is an error that reaches the caller, and its reason is the engine's
  // last failure as well.
  drive_.WriteFile(
      rules_path, SerializeScrubRules({{"", "", "Name", "X"}, {"", "", "Zip", "0"}}).substr(0, 20));
  // A stale text is planted so that the check in the handler proves it was replaced, not merely
  // that it is filled.
  ScrubEngine().ScrubErrorText = "an earlier run's failure";
  try {
    ScrubCompanyFolder();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(ScrubEngine().ScrubErrorText, e.what());
    EXPECT_NE(ScrubEngine().ScrubErrorText.find(rules_path + " ends inside rule 2 of 2"),
              std::string::npos)
        << ScrubEngine().ScrubErrorText;
  }

  FaultInjectionEnv faults;
  // The truncated file is still on the drive. Making the existence check fail ends the run before
  // it is read, so this time there is a false return and no Error.
  faults.Inject({.op = EnvOp::kPathExists, .path_substring = "KQSCRUB", .every_time = true});
  ScopedEnv scoped(&faults);
  EXPECT_FALSE(ScrubCompanyFolder());
  EXPECT_EQ(ScrubEngine().ScrubErrorText, rules_path + "\r\nScrub data file not found.");

  EXPECT_EQ(Get("CUST.ABC"), Customer());
  EXPECT_TRUE(Has("CUSTX.ABC"));
}

// Every truncation of a rules file fails the run with a reason that names the file, and no
// data file is touched.
TEST_F(ScrubDriverTest, EveryTruncationOfTheRulesFileFailsWithAReasonNamingIt) {
  const std::string rules_path = drive_.component_folder() + "KQSCRUB.DAT";
  const std::string image = SerializeScrubRules(
      {{"", "", "Name", "Name #"}, {"CUST", "spare", "Phone", "555"}, {"", "", "Zip", "0"}});
  Put("CUST.ABC", Customer());
  // Runs from the empty file, cut 0, to one byte short of the whole. The complete image is left
  // out because it would load.
  for (size_t cut = 0; cut < image.size(); ++cut) {
    SCOPED_TRACE(cut);
    drive_.WriteFile(rules_path, image.substr(0, cut));
    // Cleared each round, or the message of the previous cut would satisfy the search for the
    // path.
    ScrubEngine().ScrubErrorText.clear();
    bool scrubbed = true;
    try {
      scrubbed = ScrubCompanyFolder();
    } catch (const Error&) {
      scrubbed = false;
    }
    EXPECT_FALSE(scrubbed);
    EXPECT_NE(ScrubEngine().ScrubErrorText.find(rules_path), std::string::npos)
        << ScrubEngine().ScrubErrorText;
    EXPECT_EQ(Get("CUST.ABC"), Customer());
  }
}

TEST_F(ScrubDriverTest, RulesThatReachNoFieldOfAnyLayoutAreAFault) {
  const std::string rules_path = drive_.component_folder() + "KQSCRUB.DAT";
  Put("CUST.ABC", Customer());
  // The field of an order file counts only in a rule that names ORDER or AORDER; file and field
  // names match in any case.
  struct Case {
    const char* label;
    std::vector<ScrubRule> rules;
    bool reaches;
  } cases[] = {
      {"a field no layout has", {{"CUST", "", "NoSuchField", "x"}}, false},
      {"an order field in a rule for another file", {{"CUST", "", "CCNum", "x"}}, false},
      {"an order field in a rule for no file", {{"", "", "ShipName", "x"}}, false},
      {"an order field in a rule for the orders", {{"order", "", "ccnum", "x"}}, true},
      {"an order field in a rule for the older orders", {{"AORDER", "", "ShipName", "x"}}, true},
      {"one field in any case among unknown ones",
       {{"", "", "Nope", "x"}, {"", "", "sTaTeId", "x"}}, true},
      {"a field of the company file only", {{"", "", "EFTType", "1"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteRules(c.rules);
    // Put back each round, so the comparison below does not depend on what an earlier case did to
    // the file.
    Put("CUST.ABC", Customer());
    ScrubEngine().ScrubErrorText.clear();
    EXPECT_EQ(ScrubCompanyFolder(), c.reaches);
    // The message and the untouched file are expected only where no rule reaches a field.
    if (c.reaches) continue;
    EXPECT_EQ(ScrubEngine().ScrubErrorText,
              "No rule of the 1 in " + rules_path +
                  " names a field of any data file; nothing would be scrubbed.");
    EXPECT_EQ(Get("CUST.ABC"), Customer());
  }

  // A million empty rules: loaded, and no scrub.
  WriteRules(std::vector<ScrubRule>(1000000));
  EXPECT_FALSE(ScrubCompanyFolder());
  EXPECT_NE(ScrubEngine().ScrubErrorText.find("No rule of the 1000000 in"), std::string::npos);
  EXPECT_EQ(Get("CUST.ABC"), Customer());
}

}  // namespace
}  // namespace karvex::testing
