// The leak check end to end in the library: a company written record by record, scrubbed by
// the driver, and leaks planted where a scrub could leave them.
#include "trust/leak_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "driver/scrub_driver.h"
#include "outside/mhzip.h"
#include "support/fault_env.h"
#include "support/record_builder.h"
#include "support/scrub_fixture.h"
#include "support/work_recorder.h"
#include "trust/confidential_values.h"

namespace karvex::testing {
namespace {

struct Hit {
  std::string value_file;
  uint64_t record;
  std::string field;
  std::string found_in;
  uint64_t offset;
  bool operator==(const Hit&) const = default;
};

void PrintTo(const Hit& h, std::ostream* os) {
  *os << h.value_file << " record " << h.record << " " << h.field << " in " << h.found_in << " at "
      << h.offset;
}

const std::vector<ScrubRule> kRules = {
    {"", "", "Name", "Name #"},           {"", "", "LastName", "Employee #"},
    {"", "", "SocSecNum", "000-00-0000"}, {"", "", "FederalID", "00-0000000"},
    {"", "", "Phone", "555-0100"},        {"", "", "Contact", "Contact #"},
};

// A record of spaces: only the fields a test sets hold anything.
RecordBuilder Blank(const RecordLayout& layout) {
  RecordBuilder record(layout);
  record.Fill(0, record.bytes().size(), ' ');
  return record;
}

class LeakCheckTest : public ScrubTest {
 protected:
  // Company 001 in C:\DATA\: the settings file, two customers (one not in use) and one
  // employee.
  void SetUp() override {
    drive_.WriteFile("C:\\DATA\\COMPANY.001", Blank(kCompanyLayout)
                                                  .Int64(150, 20040000)
                                                  .Set("Name", "Larkspur Garden Supply")
                                                  .Set("FederalID", "98-7654321")
                                                  .Set("Phone", "614-555-0177")
                                                  .bytes());
    drive_.WriteFile("C:\\DATA\\CUST.001",
                     Blank(kCustLayout)
                             .Raw(0, "C0001     ")
                             .Set("Name", "Hollis Wainwright")
                             .Set("Contact", "Marta Quell")
                             .bytes() +
                         Blank(kCustLayout)
                             .Set("Phone", "937-555-0111")  // a record not in use
                             .bytes());
    drive_.WriteFile("C:\\DATA\\EMPL.001", Blank(kEmplLayout)
                                               .Raw(0, "E001      ")
                                               .Set("LastName", "Okonkwo")
                                               .Set("SocSecNum", "900-12-3456")
                                               .bytes());
  }

  // Scrubs a copy of the company in C:\OUT\ with `rules`.
  void ScrubCopy(const std::vector<ScrubRule>& rules) {
    for (const char* name : {"COMPANY.001", "CUST.001", "EMPL.001"}) {
      drive_.WriteFile(std::string("C:\\OUT\\") + name,
                       drive_.ReadFile(std::string("C:\\DATA\\") + name));
    }
    drive_.WriteFile(drive_.component_folder() + "KQSCRUB.DAT", SerializeScrubRules(rules));
    ScrubEngine().ScrubFolder = "C:\\OUT\\";
    ASSERT_TRUE(ScrubCompanyFolder()) << ScrubEngine().ScrubErrorText;
  }

  std::vector<Hit> Check(const ConfidentialValues& values, const std::string& folder) {
    return Leaks(values, CheckFolderForLeaks(values, folder));
  }

  // Every place of every leak (the findings that fail the check).
  static std::vector<Hit> Leaks(const ConfidentialValues& values, const LeakCheckResult& result) {
    std::vector<Hit> hits;
    for (const LeakFinding& f : result.findings) {
      if (f.kind != LeakKind::kLeak) continue;
      for (const LeakPlace& p : f.places) {
        hits.push_back({values.files[f.value.origin.file], f.value.origin.record,
                        values.field_names[f.value.origin.field], result.outputs[p.output],
                        p.offset});
      }
    }
    return hits;
  }
};

TEST_F(LeakCheckTest, CollectsTheTextsOfRecordsInUse) {
  drive_.WriteFile("C:\\DATA\\VENDOR.001", Blank(kVendorLayout)
                                               .Raw(0, "V0001     ")
                                               .Set("Name1", "Name 1")  // a rule's own text too
                                               .Set("Contact", "Bo")    // too short
                                               .Set("Phone", "43085")   // few digits only
                                               .Set("EMail", "orders@larkspur.example")
                                               .bytes());
  const ConfidentialValues values = CollectConfidentialValues("C:\\DATA\\", "001", kRules);
  EXPECT_EQ(values.company_version, 20040000);
  const auto has = [&](const std::string& v) { return values.matcher.Contains(v); };
  EXPECT_TRUE(has("Larkspur Garden Supply"));
  EXPECT_TRUE(has("98-7654321"));
  EXPECT_TRUE(has("HOLLIS WAINWRIGHT")) << "ignoring case";
  EXPECT_TRUE(has("Marta Quell"));
  EXPECT_TRUE(has("900-12-3456"));
  EXPECT_TRUE(has("orders@larkspur.example"));
  EXPECT_TRUE(has("Name 1")) << "what a value says does not make it the rules' own";
  EXPECT_FALSE(has("937-555-0111")) << "the record is not in use";
  EXPECT_FALSE(has("43085"));
  EXPECT_GE(values.values_skipped, 2u);
}

// The rules' own text is known by where it stands: inside a field a rule writes, in a record
// in use. The same text anywhere else is evidence, whatever the company's size.
TEST_F(LeakCheckTest, TheRulesOwnTextCountsOnlyWhereTheRulesWroteIt) {
  // An employee whose surname is what the rule writes into every employee's LastName.
  drive_.WriteFile("C:\\DATA\\EMPL.001", Blank(kEmplLayout)
                                             .Raw(0, "E001      ")
                                             .Set("LastName", "Employee 1")
                                             .Set("SocSecNum", "900-12-3456")
                                             .bytes());
  ScrubCopy(kRules);
  const ConfidentialValues values = CollectConfidentialValues("C:\\DATA\\", "001", kRules);
  EXPECT_TRUE(Check(values, "C:\\OUT\\").empty());
  drive_.WriteFile("C:\\OUT\\NOTES.TXT", "ask Employee 1 about it");
  EXPECT_EQ(Check(values, "C:\\OUT\\"),
            (std::vector<Hit>{{"EMPL.001", 1, "LastName", "NOTES.TXT", 4}}));
}

TEST_F(LeakCheckTest, ACleanScrubHasNoHitAndEveryFileIsRead) {
  ScrubCopy(kRules);
  drive_.WriteFile("C:\\OUT\\NOTES.TXT", "nothing of interest");
  const ConfidentialValues values = CollectConfidentialValues("C:\\DATA\\", "001", kRules);
  const LeakCheckResult result = CheckFolderForLeaks(values, "C:\\OUT\\");
  EXPECT_EQ(Leaks(values, result), std::vector<Hit>{});
  EXPECT_EQ(result.files, 4u);
  EXPECT_EQ(result.hits, 0u);
  EXPECT_TRUE(result.findings.empty());
}

TEST_F(LeakCheckTest, FindsPlantedLeaks) {
  std::vector<ScrubRule> no_ssn = kRules;
  std::erase_if(no_ssn, [](const ScrubRule& r) { return r.FieldName == "SocSecNum"; });
  ScrubCopy(no_ssn);
  // The customer's name in a file no layout knows, the company's tax number in another.
  drive_.WriteFile("C:\\OUT\\MEMO.001", "call hollis wainwright back");
  drive_.WriteFile("C:\\OUT\\SYSINFO.DAT", std::string(70000, '.') + "FEIN 98-7654321");
  // An employee's name in the scrubbed company settings file, outside its rule fields.
  std::string company = drive_.ReadFile("C:\\OUT\\COMPANY.001");
  company.replace(5000, 7, "OKONKWO");
  drive_.WriteFile("C:\\OUT\\COMPANY.001", company);
  const ConfidentialValues values = CollectConfidentialValues("C:\\DATA\\", "001", no_ssn);
  std::vector<Hit> hits = Check(values, "C:\\OUT\\");
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.found_in + std::to_string(a.offset) < b.found_in + std::to_string(b.offset);
  });
  EXPECT_EQ(hits, (std::vector<Hit>{
                      {"EMPL.001", 1, "LastName", "COMPANY.001", 5000},
                      {"EMPL.001", 1, "SocSecNum", "EMPL.001", 66},
                      {"CUST.001", 1, "Name", "MEMO.001", 5},
                      {"COMPANY.001", 1, "FederalID", "SYSINFO.DAT", 70005},
                  }));
}

TEST_F(LeakCheckTest, SearchesEveryEntryOfAnAttachment) {
  ScrubCopy(kRules);
  drive_.WriteFile("C:\\OUT\\ZZNOTE.001", "Marta Quell phoned");
  MhZip zip;
  zip.set_archive_path("C:\\TEMP\\KXACT001.CMP");
  zip.set_file_spec("\"C:\\OUT\\EMPL.001\" \"C:\\OUT\\ZZNOTE.001\"");
  zip.Perform(kMhZipActionBuild);
  ASSERT_EQ(zip.status(), kStatusDone);
  const ConfidentialValues values = CollectConfidentialValues("C:\\DATA\\", "001", kRules);
  const LeakCheckResult result =
      CheckArchiveForLeaks(values, "C:\\TEMP\\KXACT001.CMP", ConfiguredArchivePassword());
  EXPECT_EQ(result.files, 2u);
  EXPECT_EQ(Leaks(values, result), (std::vector<Hit>{{"CUST.001", 1, "Contact", "ZZNOTE.001", 0}}));
}

// The progress line's bar of a check: reading the company and searching the output each start
// one step whose bytes reported, from every thread, add up to the total announced.
TEST_F(LeakCheckTest, EachStepOfTheCheckReportsTheBytesItAnnounced) {
  ScrubCopy(kRules);
  drive_.WriteFile("C:\\OUT\\ZZNOTE.001", std::string(3 << 20, 'n'));  // several pieces
  MhZip zip;
  zip.set_archive_path("C:\\TEMP\\KXACT001.CMP");
  zip.set_file_spec("C:\\OUT\\*.001");
  zip.Perform(kMhZipActionBuild);
  ASSERT_EQ(zip.status(), kStatusDone);
  uint64_t company = 0, out = 0;
  for (const char* name : {"COMPANY.001", "CUST.001", "EMPL.001"}) {
    company += drive_.ReadFile(std::string("C:\\DATA\\") + name).size();
  }
  for (const std::string& name : drive_.List("C:\\OUT\\")) {
    out += drive_.ReadFile("C:\\OUT\\" + name).size();
  }
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WorkRecorder recorder;
    const ConfidentialValues values =
        CollectConfidentialValues("C:\\DATA\\", "001", kRules, threads);
    CheckFolderForLeaks(values, "C:\\OUT\\", threads);
    CheckArchiveForLeaks(values, "C:\\TEMP\\KXACT001.CMP", ConfiguredArchivePassword(), threads);
    const std::vector<WorkStep> expected = {
        {"Reading the company", company, company, recorder.steps().at(0).reports},
        {"Verifying", out, out, recorder.steps().at(1).reports},
        {"Verifying", out, out, recorder.steps().at(2).reports},
    };
    EXPECT_EQ(recorder.steps(), expected);
    EXPECT_GE(recorder.steps()[1].reports, 1u);
  }
}

// Whatever cannot be read completely ends the check with an error, never with a verdict.
TEST_F(LeakCheckTest, WhatCannotBeReadIsAnErrorNotAVerdict) {
  const ConfidentialValues values = CollectConfidentialValues("C:\\DATA\\", "001", kRules);
  EXPECT_THROW(CollectConfidentialValues("C:\\OUT\\", "001", kRules), Error) << "no company";

  drive_.WriteFile("C:\\TEMP\\BAD.CMP", "PK\x03\x04 not really an archive");
  EXPECT_THROW(CheckArchiveForLeaks(values, "C:\\TEMP\\BAD.CMP", "brindle"), Error);

  MhZip zip;
  zip.set_archive_path("C:\\TEMP\\GOOD.CMP");
  zip.set_file_spec("C:\\DATA\\CUST.001");
  zip.Perform(kMhZipActionBuild);
  ASSERT_EQ(zip.status(), kStatusDone);
  try {
    CheckArchiveForLeaks(values, "C:\\TEMP\\GOOD.CMP", "not the password");
    ADD_FAILURE() << "a wrong password was not noticed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("not the password"), std::string::npos);
  }
  // A damaged entry: its stored bytes changed after the header.
  std::string image = drive_.ReadFile("C:\\TEMP\\GOOD.CMP");
  image[image.size() / 2] ^= 0x55;
  drive_.WriteFile("C:\\TEMP\\DAMAGED.CMP", image);
  EXPECT_THROW(CheckArchiveForLeaks(values, "C:\\TEMP\\DAMAGED.CMP", "brindle"), Error);

  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kFileReadAt,
                 .kind = ErrorKind::kIoError,
                 .path_substring = "EMPL.001",
                 .after = 0,
                 .every_time = true});
  ScopedEnv scoped(&faults);  // its bookkeeping is for one thread
  EXPECT_THROW(CollectConfidentialValues("C:\\DATA\\", "001", kRules, /*threads=*/1), Error);
  EXPECT_THROW(CheckFolderForLeaks(values, "C:\\DATA\\", /*threads=*/1), Error);
}

}  // namespace
}  // namespace karvex::testing
