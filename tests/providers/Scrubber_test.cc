#include "providers/Scrubber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fileutil/modPickandScrub.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "providers/Picker.h"
#include "providers/provider_fixture.h"
#include "scrub/modKQScrub.h"
#include "support/fault_env.h"

namespace karvex::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  return names;
}

class ScrubberTest : public ProviderTest {
 protected:
  // The company record as the default rules of this fixture leave it.
  static std::string ScrubbedCompanyRecord() {
    std::string record = CompanyRecord();
    record.replace(0, 40, std::string("Company 1").append(31, ' '));
    record.replace(137, 12, std::string("555-0100").append(4, ' '));
    return record;
  }

  // A Picker that has chosen company 001 of C:\DATA\.
  void Choose(Picker& picker) { ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0); }
};

TEST_F(ScrubberTest, TheContractMembersBeforeAndAfterAScrub) {
  Scrubber scrubber;
  EXPECT_EQ(scrubber.MIMEType(), "application/x-zip-compressed");
  EXPECT_EQ(scrubber.Description(), "");
  for (const char* hint : {"", "C:\\DATA|001", "a|b|c", "C:\\DATA"}) {
    EXPECT_EQ(scrubber.GetDefaultPick(hint), 0) << hint;
  }
  EXPECT_EQ(scrubber.aID, "");
  EXPECT_EQ(scrubber.AddData(1), 0);
  EXPECT_FALSE(scrubber.system_data_requested());
  EXPECT_EQ(scrubber.AddData(0), 0);
  EXPECT_TRUE(scrubber.system_data_requested());
  EXPECT_EQ(scrubber.aID, "");         // unlike the Picker, no ID is made up
  EXPECT_EQ(scrubber.Filename(), "");  // nothing scrubbed yet

  Picker picker;
  Choose(picker);
  ASSERT_EQ(scrubber.Execute(&picker, "ignored"), 0);
  EXPECT_FALSE(scrubber.system_data_requested());  // Execute clears the request
  EXPECT_EQ(scrubber.Description(), "C:\\DATA\\*.001");
  EXPECT_EQ(scrubber.aCompany, kCompanyName);
  EXPECT_EQ(scrubber.MIMEType(), "application/x-zip-compressed");
}

TEST_F(ScrubberTest, ExecuteScrubsACopyOfThePickersCompany) {
  const auto original = Snapshot(kDataFolder);
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
  EXPECT_EQ(scrubber.work_folder(), "C:\\TEMP\\KX1\\");

  const auto copy = Snapshot(scrubber.work_folder());
  EXPECT_THAT(Names(copy), ElementsAre("COMPANY.001", "COMPANY2.001", "KXIDX.001", "NOTES.001",
                                       "SYSINFO.DAT"));  // CUSTX.001 deleted
  EXPECT_EQ(copy.at("COMPANY.001"), ScrubbedCompanyRecord());
  EXPECT_EQ(copy.at("NOTES.001"), original.at("NOTES.001"));
  EXPECT_EQ(copy.at("SYSINFO.DAT"), "system information");

  EXPECT_EQ(Snapshot(kDataFolder), original);
  EXPECT_EQ(picker.aCompany, kCompanyName);
  EXPECT_EQ(picker.aPath, "C:\\DATA\\");
  EXPECT_EQ(picker.aID, "001");
  EXPECT_FALSE(picker.bCompressed);
}

// With the temporary folder inside the company's own folder, the work folder is a sub-folder
// of it: the copy takes the company's files only, never the work folder or anything in it,
// and the archive holds the scrubbed copy alone.
// The temporary folder as the company's own folder would put every run's working archives
// ("$KX1.001", also those a killed run left) among the company's files, and the copy and the
// pack would take them in: both controls refuse it, and the company folder is left as it was.
TEST_F(ScrubberTest, ATemporaryFolderThatIsTheCompanyFolderIsRefused) {
  ScopedVar kxtemp("KXTEMP", kDataFolder);
  drive_.WriteFile("C:\\DATA\\$KX123.001", "a working archive a killed run left");
  const auto original = Snapshot(kDataFolder);
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
  EXPECT_EQ(scrubber.work_folder(), "");
  EXPECT_THAT(ScrubEngine().ScrubErrorText,
              HasSubstr("the temporary folder C:\\DATA\\ is the company's own folder"));
  EXPECT_EQ(scrubber.Filename(), "");
  try {
    picker.Filename();
    ADD_FAILURE() << "the Picker packed the company with its temporary folder inside it";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("is the company's own folder"));
  }
  EXPECT_EQ(Snapshot(kDataFolder), original);
  EXPECT_THAT(drive_.List("C:\\DATA"), Not(Contains("KX1")));
}

TEST_F(ScrubberTest, FilenamePacksTheScrubbedCopy) {
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
  scrubber.AddData(0);
  const std::string file = scrubber.Filename();
  EXPECT_EQ(file, "C:\\TEMP\\KXACT001.CMP");
  EXPECT_THAT(TempFiles(), ElementsAre("KX1", "KXACT001.CMP"));  // no working archive left
  const auto entries = OpenArchive(file, "brindle");
  EXPECT_THAT(Names(entries),
              ElementsAre("COMPANY.001", "COMPANY2.001", "NOTES.001", "SYSINFO.DAT"));
  EXPECT_EQ(entries.at("COMPANY.001"), ScrubbedCompanyRecord());
  EXPECT_EQ(scrubber.Filename(), file);
}

TEST_F(ScrubberTest, ExecuteTakesThePickersArchiveOver) {
  const auto original = Snapshot(kDataFolder);
  Picker picker;
  Choose(picker);
  picker.AddData(0);
  const std::string picker_archive = picker.Filename();
  ASSERT_TRUE(drive_.Exists(picker_archive));

  Scrubber scrubber;
  EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
  EXPECT_FALSE(picker.bCompressed);
  EXPECT_EQ(picker.aCompressedFilename, "");
  EXPECT_FALSE(drive_.Exists(picker_archive));
  EXPECT_FALSE(scrubber.bCompressed);

  const auto copy = Snapshot(scrubber.work_folder());
  // The archive's files, unpacked and scrubbed; the index was never in it.
  EXPECT_THAT(Names(copy), ElementsAre("COMPANY.001", "COMPANY2.001", "NOTES.001", "SYSINFO.DAT"));
  EXPECT_EQ(copy.at("COMPANY.001"), ScrubbedCompanyRecord());
  EXPECT_EQ(Snapshot(kDataFolder), original);

  EXPECT_EQ(scrubber.Filename(), "C:\\TEMP\\KXACT001.CMP");
}

TEST_F(ScrubberTest, ACompanyIDWithAWildcardCopiesAndPacksNothing) {
  Picker picker;
  picker.aCompany = kCompanyName;
  picker.aPath = kDataFolder;
  picker.aID = "*";  // as the host may write the property
  Scrubber scrubber;
  EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
  EXPECT_THAT(ScrubEngine().ScrubErrorText, ::testing::HasSubstr("the company ID \"*\""));
  EXPECT_EQ(scrubber.work_folder(), "");
  EXPECT_EQ(scrubber.Filename(), "");
  EXPECT_FALSE(scrubber.bCompressed);
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(ScrubberTest, AMissingRulesFileMakesExecuteReportOne) {
  std::filesystem::remove(drive_.HostPath(drive_.component_folder() + "KQSCRUB.DAT"));
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
}

// The error of a rules file that cannot be read is suppressed in Execute, but its reason is
// the engine's error text, never an earlier run's.
TEST_F(ScrubberTest, AMalformedRulesFileMakesExecuteReportOneWithTheLoadersReason) {
  const std::string rules_path = drive_.component_folder() + "KQSCRUB.DAT";
  drive_.WriteFile(rules_path, std::string("\xFE\xFF\xFF\xFF", 4));
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  ScrubEngine().ScrubErrorText = "a reason left from an earlier run";
  EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
  EXPECT_EQ(ScrubEngine().ScrubErrorText,
            "Scrub data file " + rules_path + " has a negative rule count (-2) at byte 0.");
}

TEST_F(ScrubberTest, ExecuteRefusesAHolderThatIsNoPicker) {
  Scrubber other;
  Scrubber scrubber;
  EXPECT_THROW(scrubber.Execute(nullptr, ""), Error);
  EXPECT_THROW(scrubber.Execute(&other, ""), Error);
  EXPECT_EQ(scrubber.work_folder(), "");
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(ScrubberTest, APickerThatHasChosenNoCompanyIsAFailureAndLeavesNothing) {
  const auto original = Snapshot(kDataFolder);
  Picker chose_nothing;
  Picker system_data_only;
  system_data_only.AddData(0);  // no company, only the system data file
  for (Picker* picker : {&chose_nothing, &system_data_only}) {
    Scrubber scrubber;
    ScrubEngine().ScrubErrorText.clear();
    EXPECT_EQ(scrubber.Execute(picker, ""), 1);
    EXPECT_EQ(ScrubEngine().ScrubErrorText, "the Picker has chosen no company; nothing was scrubbed");
    EXPECT_EQ(scrubber.work_folder(), "");
    EXPECT_EQ(scrubber.Filename(), "");
    EXPECT_THAT(TempFiles(), IsEmpty());
  }

  // A Scrubber that scrubbed a company before gives that scrub up too.
  Picker chosen;
  Choose(chosen);
  Scrubber scrubber;
  ASSERT_EQ(scrubber.Execute(&chosen, ""), 0);
  ASSERT_FALSE(scrubber.Filename().empty());
  EXPECT_EQ(scrubber.Execute(&chose_nothing, ""), 1);
  EXPECT_EQ(scrubber.Filename(), "");
  EXPECT_EQ(scrubber.Description(), "");
  EXPECT_THAT(TempFiles(), IsEmpty());
  EXPECT_EQ(Snapshot(kDataFolder), original);
}

TEST_F(ScrubberTest, ReleaseRemovesTheWorkFolderAndTheArchive) {
  {
    Picker picker;
    Choose(picker);
    Scrubber scrubber;
    ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
    ASSERT_FALSE(scrubber.Filename().empty());
    ASSERT_THAT(TempFiles(), ElementsAre("KX1", "KXACT001.CMP"));
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(ScrubberTest, ReleaseKeepsTheArchiveWhenSaveScrubFileIsTrueButNotTheWorkFolder) {
  WriteSetting(kSettingsFileName, "Debug", "SaveScrubFile", "True");
  {
    Picker picker;
    Choose(picker);
    Scrubber scrubber;
    ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
    ASSERT_EQ(scrubber.Filename(), "C:\\TEMP\\KXACT001.CMP");
  }
  EXPECT_THAT(TempFiles(), ElementsAre("KXACT001.CMP"));
  EXPECT_EQ(ReadSetting(kSettingsFileName, "Debug", "LastScrubFile", ""), "C:\\TEMP\\KXACT001.CMP");
}

TEST_F(ScrubberTest, ASecondExecuteDiscardsThePreviousArchiveAndWorkFolder) {
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
  ASSERT_EQ(scrubber.Filename(), "C:\\TEMP\\KXACT001.CMP");
  drive_.WriteFile("C:\\TEMP\\KX1\\LEFTOVER.TMP", "made during the first scrub");

  EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
  EXPECT_FALSE(scrubber.bCompressed);
  EXPECT_EQ(scrubber.aCompressedFilename, "");
  EXPECT_EQ(scrubber.work_folder(), "C:\\TEMP\\KX1\\");
  EXPECT_THAT(TempFiles(), ElementsAre("KX1"));
  EXPECT_FALSE(drive_.Exists("C:\\TEMP\\KX1\\LEFTOVER.TMP"));
  EXPECT_EQ(Snapshot("C:\\TEMP\\KX1\\").at("COMPANY.001"), ScrubbedCompanyRecord());
}

TEST_F(ScrubberTest, AnUnpackErrorFailsAFirstExecuteTowardsTheHostAndASecondWithStatusOne) {
  Picker picker;
  Choose(picker);
  ASSERT_FALSE(picker.Filename().empty());
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kOpenFile, .path_substring = "KXACT001.CMP", .every_time = true});
  {
    Scrubber first;
    ScopedEnv scoped(&faults);
    EXPECT_THROW(first.Execute(&picker, ""), Error);
    EXPECT_FALSE(picker.bCompressed);  // the archive was taken over before the unpack
    // The taken-over archive holds the company unscrubbed: Filename must not hand it over,
    // nor pack a work folder that was never scrubbed.
    EXPECT_FALSE(first.bCompressed);
    EXPECT_EQ(first.work_folder(), "");
    EXPECT_EQ(first.Filename(), "");
    EXPECT_THAT(TempFiles(), IsEmpty());
  }

  Picker again;
  Choose(again);
  Scrubber scrubber;
  ASSERT_EQ(scrubber.Execute(&again, ""), 0);
  const std::string archive = again.Filename();
  ASSERT_FALSE(archive.empty());
  {
    ScopedEnv scoped(&faults);
    // Nothing was unpacked: the run fails with the reason instead of scrubbing an empty copy.
    EXPECT_EQ(scrubber.Execute(&again, ""), 1);
  }
  EXPECT_THAT(ScrubEngine().ScrubErrorText,
              ::testing::StartsWith("the company's archive could not be unpacked whole ("));
  EXPECT_THAT(ScrubEngine().ScrubErrorText, ::testing::HasSubstr("KXACT001.CMP"));
  EXPECT_FALSE(again.bCompressed);
  EXPECT_FALSE(scrubber.bCompressed);
  EXPECT_EQ(scrubber.aCompressedFilename, "");
  EXPECT_EQ(scrubber.work_folder(), "");
  EXPECT_EQ(scrubber.Filename(), "");
  EXPECT_FALSE(drive_.Exists(archive));
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(ScrubberTest, ACopyThatMissesAFileFailsExecuteWithItsReasonAndLeavesNothing) {
  struct Case {
    const char* name;
    Fault fault;
    const char* reason_names;  // what the reason must name
  };
  const Case cases[] = {
      {"a later file on a full disk",
       {.op = EnvOp::kCopyFile, .kind = ErrorKind::kNoSpace, .path_substring = "NOTES.001"},
       "NOTES.001"},
      {"the first file unreadable",
       {.op = EnvOp::kCopyFile, .kind = ErrorKind::kAccessDenied, .path_substring = "COMPANY.001"},
       "COMPANY.001"},
      {"the company folder cannot be listed",
       {.op = EnvOp::kListFiles, .path_substring = "\\DATA\\*.001"},
       "DATA"},
      {"the system data file on a full disk",
       {.op = EnvOp::kCopyFile, .kind = ErrorKind::kNoSpace, .path_substring = "SYSINFO.DAT"},
       "SYSINFO.DAT"},
  };
  const auto original = Snapshot(kDataFolder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picker picker;
    Choose(picker);
    FaultInjectionEnv faults;
    faults.Inject(c.fault);
    ScopedEnv scoped(&faults);
    Scrubber scrubber;
    EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
    EXPECT_EQ(faults.failures(), 1);
    const std::string& reason = ScrubEngine().ScrubErrorText;
    EXPECT_THAT(reason, ::testing::StartsWith("the company's files could not all be copied ("));
    EXPECT_THAT(reason, ::testing::HasSubstr(c.reason_names));
    EXPECT_THAT(reason, ::testing::HasSubstr("injected fault"));  // the failing call's own words
    EXPECT_EQ(scrubber.work_folder(), "");
    EXPECT_THAT(TempFiles(), IsEmpty());
    scrubber.AddData(0);
    EXPECT_EQ(scrubber.Filename(), "");  // nothing to attach
    EXPECT_FALSE(scrubber.bCompressed);
    EXPECT_THAT(TempFiles(), IsEmpty());
  }
  EXPECT_EQ(Snapshot(kDataFolder), original);
}

TEST_F(ScrubberTest, AMissingSystemDataFileIsNoCopyFailure) {
  std::filesystem::remove(drive_.HostPath(drive_.component_folder() + "SYSINFO.DAT"));
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
  EXPECT_THAT(Names(Snapshot(scrubber.work_folder())), Not(Contains("SYSINFO.DAT")));
}

// The company list keeps an ID of one or two characters padded to three ("AB "), and the
// dialog and the default pick hand it over so. Every file name and pattern is made of the ID
// without that padding: the Picker's archive, the Scrubber's copy, its unpacking of the
// Picker's archive and its own archive. Companies whose IDs begin alike share the folder.
TEST_F(ScrubberTest, IDsOfOneTwoAndThreeCharactersWorkThroughTheWholeSequence) {
  const std::string ids[] = {"A", "AB", "ABC"};
  for (const std::string& id : ids) {
    std::string record = CompanyRecord();
    record.replace(0, 40, ("Company of ID " + id).append(40 - 14 - id.size(), ' '));
    drive_.WriteFile(kDataFolder + ("COMPANY." + id), record);
    drive_.WriteFile(kDataFolder + ("COMPANY2." + id), std::string(700, ' '));
    drive_.WriteFile(kDataFolder + ("CUSTX." + id), "cross index of " + id);
    drive_.WriteFile(kDataFolder + ("NOTES." + id), "notes of company " + id);
    drive_.WriteFile(kDataFolder + ("KXIDX." + id), "index keys of " + id);
  }
  std::vector<std::string> listed;
  for (const CompanyListEntry& entry : LoadCompanyList(kDataFolder)) listed.push_back(entry.ID());
  EXPECT_THAT(listed, ::testing::UnorderedElementsAre("001", "A  ", "AB ", "ABC"));

  for (const std::string& id : ids) {
    SCOPED_TRACE("ID " + id);
    const std::string attachment = "C:\\TEMP\\KXACT" + id + ".CMP";
    const auto choose = [&](Picker& picker) {
      ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|" + id), 0);
      EXPECT_EQ(picker.aID, (id + "  ").substr(0, 3));  // as the list holds it
      EXPECT_EQ(picker.Description(), "C:\\DATA\\*." + id);
    };
    {
      Picker picker;
      choose(picker);
      EXPECT_EQ(picker.Filename(), attachment);
      const auto entries = OpenArchive(attachment, "brindle");
      EXPECT_THAT(Names(entries),
                  ElementsAre("COMPANY." + id, "COMPANY2." + id, "CUSTX." + id, "NOTES." + id));
      EXPECT_EQ(entries.at("NOTES." + id), "notes of company " + id);
    }
    for (const bool from_archive : {false, true}) {
      SCOPED_TRACE(from_archive ? "the Picker's archive unpacked" : "copied from the folder");
      Picker picker;
      choose(picker);
      if (from_archive) {
        ASSERT_EQ(picker.Filename(), attachment);
      }
      Scrubber scrubber;
      ASSERT_EQ(scrubber.Execute(&picker, ""), 0) << ScrubEngine().ScrubErrorText;
      EXPECT_EQ(scrubber.Description(), "C:\\DATA\\*." + id);
      const auto copy = Snapshot(scrubber.work_folder());
      ASSERT_EQ(copy.count("COMPANY." + id), 1u);
      EXPECT_EQ(copy.at("COMPANY." + id), ScrubbedCompanyRecord());
      EXPECT_EQ(copy.count("CUSTX." + id), 0u);  // deleted by the scrub

      EXPECT_EQ(scrubber.Filename(), attachment);
      const auto entries = OpenArchive(attachment, "brindle");
      EXPECT_THAT(Names(entries), ElementsAre("COMPANY." + id, "COMPANY2." + id, "NOTES." + id));
      EXPECT_EQ(entries.at("COMPANY." + id), ScrubbedCompanyRecord());
      EXPECT_EQ(entries.at("NOTES." + id), "notes of company " + id);
    }
    EXPECT_THAT(TempFiles(), IsEmpty());
  }
}

// A scrub that reported a fault leaves a copy that may hold confidential data (here: no rules
// file, so nothing was scrubbed). Filename hands it over only when the settings say
// "AttachAfterFault=True" in section "Scrub", exactly so, or the host's option does.
TEST_F(ScrubberTest, AfterAScrubThatReportedAFaultFilenameFailsUnlessAttachAfterFaultIsTrue) {
  RemoveRules();
  struct Case {
    const char* setting;  // AttachAfterFault
    bool option;          // set_attach_after_fault(true)
    bool attached;
  };
  const Case cases[] = {
      {"", false, false},    {"true", false, false}, {"Yes", false, false},
      {"True", false, true}, {"", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("AttachAfterFault=") + c.setting + (c.option ? ", option" : ""));
    WriteSetting(kSettingsFileName, "Scrub", "AttachAfterFault", c.setting);
    Picker picker;
    Choose(picker);
    {
      Scrubber scrubber;
      scrubber.set_attach_after_fault(c.option);
      ASSERT_EQ(scrubber.Execute(&picker, ""), 1);
      const std::string reason = ScrubEngine().ScrubErrorText;
      ASSERT_FALSE(reason.empty());
      ASSERT_NE(scrubber.work_folder(), "");
      if (c.attached) {
        const std::string file = scrubber.Filename();
        EXPECT_EQ(file, "C:\\TEMP\\KXACT001.CMP");
        EXPECT_EQ(OpenArchive(file, "brindle").at("COMPANY.001"), CompanyRecord());
        continue;
      }
      for (int read = 1; read <= 2; ++read) {
        try {
          const std::string file = scrubber.Filename();
          ADD_FAILURE() << "the unscrubbed copy was handed over: " << file;
        } catch (const Error& e) {
          EXPECT_THAT(e.what(), HasSubstr(reason));
          EXPECT_THAT(e.what(), HasSubstr("nothing to attach"));
        }
      }
      EXPECT_FALSE(scrubber.bCompressed);
      EXPECT_THAT(TempFiles(), ElementsAre("KX1"));  // no archive
    }
    EXPECT_THAT(TempFiles(), IsEmpty());
  }

  // The next scrub that reports none attaches again.
  WriteSetting(kSettingsFileName, "Scrub", "AttachAfterFault", "");
  WriteRules({{"COMPANY", "", "Name", "Company #"}, {"COMPANY", "", "Phone", "555-0100"}});
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  RemoveRules();
  ASSERT_EQ(scrubber.Execute(&picker, ""), 1);
  EXPECT_THROW(scrubber.Filename(), Error);
  WriteRules({{"COMPANY", "", "Name", "Company #"}, {"COMPANY", "", "Phone", "555-0100"}});
  ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
  EXPECT_EQ(OpenArchive(scrubber.Filename(), "brindle").at("COMPANY.001"), ScrubbedCompanyRecord());
}

// AddData(0) asks for the system data file; without one in the component folder the copy has
// none, and the archive would go without it unsaid.
TEST_F(ScrubberTest, AddDataZeroWithoutASystemDataFileFailsFilenameSayingSo) {
  std::filesystem::remove(drive_.HostPath(drive_.component_folder() + "SYSINFO.DAT"));
  Picker picker;
  Choose(picker);
  Scrubber scrubber;
  ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
  scrubber.AddData(0);
  try {
    const std::string file = scrubber.Filename();
    ADD_FAILURE() << "an archive without the system data file was handed over: " << file;
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot read C:\\TEMP\\KX1\\SYSINFO.DAT"));
    EXPECT_THAT(e.what(), HasSubstr("there is no system data file " +
                                    NormaliseFolder(drive_.component_folder()) + "SYSINFO.DAT"));
  }
  EXPECT_FALSE(scrubber.bCompressed);
  EXPECT_THAT(TempFiles(), ElementsAre("KX1"));
}

TEST_F(ScrubberTest, AWorkFolderThatIsNotFreshIsNeverFilled) {
  // Every candidate is taken by someone else's folder: NewWorkFolder finds no free one.
  class AllTakenEnv : public EnvWrapper {
   public:
    AllTakenEnv() : EnvWrapper(Env::Default()) {}
    bool PathExists(const std::string& path) override {
      return path.find("\\KX") != std::string::npos || EnvWrapper::PathExists(path);
    }
  };
  drive_.WriteFile("C:\\TEMP\\KX99999\\THEIRS.001", "not the scrubber's");
  Picker picker;
  Choose(picker);
  AllTakenEnv env;
  ScopedEnv scoped(&env);
  {
    Scrubber scrubber;
    ScrubEngine().ScrubErrorText = "a reason left from an earlier run";
    EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
    EXPECT_EQ(scrubber.work_folder(), "");
    EXPECT_EQ(ScrubEngine().ScrubErrorText, "No work folder could be created in C:\\TEMP\\");
  }
  EXPECT_EQ(drive_.List("C:\\TEMP\\KX99999\\"), std::vector<std::string>{"THEIRS.001"});
}

// The archive build meets a work-folder file it cannot read (status -7) and is tried once more
// from "c:\temp\".
class ScrubberRetryTest : public ScrubberTest {
 protected:
  // Scrubs company 001, then reads Filename while the work folder's NOTES.001 cannot be opened.
  std::string ScrubAndBuild(Scrubber& scrubber) {
    Picker picker;
    Choose(picker);
    EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
    FaultInjectionEnv faults(CurrentEnv());
    faults.Inject({.op = EnvOp::kOpenFile,
                   .kind = ErrorKind::kAccessDenied,
                   .path_substring = "\\KX1\\NOTES.001",
                   .every_time = true});
    ScopedEnv scoped(&faults);
    return scrubber.Filename();
  }

  // ScrubAndBuild where the file stays unreadable: Filename must fail and the control own no
  // archive. Returns the failure's message.
  std::string ScrubAndFailToBuild(Scrubber& scrubber) {
    std::string message;
    try {
      const std::string handed_over = ScrubAndBuild(scrubber);
      ADD_FAILURE() << "an archive without NOTES.001 was handed over: " << handed_over;
    } catch (const Error& e) {
      message = e.what();
    }
    EXPECT_FALSE(scrubber.bCompressed);
    EXPECT_EQ(scrubber.aCompressedFilename, "");
    return message;
  }
};

TEST_F(ScrubberRetryTest, RebuildsFromAFallbackFolderItCreatesAndRemoves) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  std::filesystem::remove_all(drive_.HostPath("C:\\TEMP"));
  {
    Scrubber scrubber;
    const std::string file = ScrubAndBuild(scrubber);
    EXPECT_EQ(file, "C:\\KXT\\KXACT001.CMP");
    EXPECT_EQ(scrubber.work_folder(), "c:\\temp\\");
    EXPECT_FALSE(drive_.Exists("C:\\KXT\\KX1"));
    const auto entries = OpenArchive(file, "brindle");
    EXPECT_THAT(Names(entries), ElementsAre("COMPANY.001", "COMPANY2.001", "NOTES.001"));
    EXPECT_EQ(entries.at("COMPANY.001"), ScrubbedCompanyRecord());
  }
  EXPECT_FALSE(drive_.Exists("C:\\TEMP"));
  EXPECT_THAT(drive_.List("C:\\KXT\\"), IsEmpty());
}

// The file still cannot be read from the fallback folder: the second -7 fails the build, and
// nothing of the scrubbed copy stays in the shared folder or the temporary folder.
TEST_F(ScrubberRetryTest, AFileStillUnreadableAfterTheRetryFailsFilenameNamingIt) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  std::filesystem::remove_all(drive_.HostPath("C:\\TEMP"));
  {
    Picker picker;
    Choose(picker);
    Scrubber scrubber;
    ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
    FaultInjectionEnv faults(CurrentEnv());
    // Reads only: the copy to the fallback folder goes through, each build's read fails.
    faults.Inject({.op = EnvOp::kFileReadAt,
                   .kind = ErrorKind::kIoError,
                   .path_substring = "NOTES.001",
                   .every_time = true});
    ScopedEnv scoped(&faults);
    try {
      const std::string file = scrubber.Filename();
      ADD_FAILURE() << "an archive without NOTES.001 was handed over: " << file;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot read c:\\temp\\NOTES.001"));
      EXPECT_THAT(e.what(),
                  HasSubstr("no archive was made of the scrubbed copy of C:\\DATA\\*.001"));
    }
    EXPECT_EQ(scrubber.work_folder(), "c:\\temp\\");  // the retry was made
    EXPECT_FALSE(scrubber.bCompressed);
    EXPECT_EQ(scrubber.aCompressedFilename, "");
    EXPECT_THAT(drive_.List("C:\\KXT\\"), IsEmpty());  // no archive, no work folder
  }
  EXPECT_FALSE(drive_.Exists("C:\\TEMP"));
}

// A file that is gone from the work folder when the build opens it cannot be copied to the
// fallback folder: a retry would pack the rest as if it were the whole copy.
TEST_F(ScrubberRetryTest, AFileGoneFromTheWorkFolderDuringTheBuildFailsFilename) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  std::filesystem::remove_all(drive_.HostPath("C:\\TEMP"));
  // Deletes the work folder's NOTES.001 as the build opens it.
  class VanishingEnv : public EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
      if ((access == FileAccess::kRead || access == FileAccess::kReadData) &&
          path.find("\\KX1\\NOTES.001") != std::string::npos) {
        EnvWrapper::RemoveFile(path);
        throw Error(ErrorKind::kNotFound, "cannot open " + path + ": it is gone");
      }
      return EnvWrapper::OpenFile(path, access);
    }
  };
  {
    Picker picker;
    Choose(picker);
    Scrubber scrubber;
    ASSERT_EQ(scrubber.Execute(&picker, ""), 0);
    VanishingEnv vanishing(CurrentEnv());
    ScopedEnv scoped(&vanishing);
    try {
      const std::string file = scrubber.Filename();
      ADD_FAILURE() << "an archive without NOTES.001 was handed over: " << file;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot read C:\\KXT\\KX1\\NOTES.001"));
    }
    EXPECT_EQ(scrubber.work_folder(), "C:\\KXT\\KX1\\");  // no retry
    EXPECT_FALSE(scrubber.bCompressed);
    EXPECT_FALSE(drive_.Exists("C:\\TEMP"));  // nothing was written to the shared folder
  }
  EXPECT_THAT(drive_.List("C:\\KXT\\"), IsEmpty());
}

TEST_F(ScrubberRetryTest, CleanUpOfTheSharedFallbackFolderLeavesAStrangersFilesAlone) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  drive_.WriteFile("C:\\TEMP\\STRANGER.TXT", "not the scrubber's");
  {
    Scrubber scrubber;
    const std::string file = ScrubAndBuild(scrubber);
    EXPECT_EQ(scrubber.work_folder(), "c:\\temp\\");
    EXPECT_THAT(Names(OpenArchive(file, "brindle")),
                ElementsAre("COMPANY.001", "COMPANY2.001", "NOTES.001"));
  }
  EXPECT_THAT(drive_.List("C:\\TEMP\\"), ElementsAre("STRANGER.TXT"));
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\STRANGER.TXT"), "not the scrubber's");
}

TEST_F(ScrubberRetryTest, NoRetryWhenTheFallbackFolderHoldsFilesOfTheCompanysPattern) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  drive_.WriteFile("C:\\TEMP\\NOTES.001", "a stranger's unscrubbed notes");
  drive_.WriteFile("C:\\TEMP\\CUST.001", "a stranger's customers");
  {
    Scrubber scrubber;
    EXPECT_THAT(ScrubAndFailToBuild(scrubber), HasSubstr("cannot read C:\\KXT\\KX1\\NOTES.001"));
    EXPECT_EQ(scrubber.work_folder(), "C:\\KXT\\KX1\\");
    EXPECT_THAT(drive_.List("C:\\KXT\\"), ElementsAre("KX1"));  // and no archive
  }
  EXPECT_THAT(drive_.List("C:\\TEMP\\"), ElementsAre("CUST.001", "NOTES.001"));
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\NOTES.001"), "a stranger's unscrubbed notes");
  EXPECT_FALSE(drive_.Exists("C:\\KXT\\KX1"));
}

// A system data file in the shared fallback folder is someone else's: the retry would overwrite
// it with the run's own and then delete it.
TEST_F(ScrubberRetryTest, NoRetryWhenTheFallbackFolderHoldsASystemDataFile) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  drive_.WriteFile("C:\\TEMP\\SYSINFO.DAT", "another desk's system data");
  {
    Scrubber scrubber;
    EXPECT_THAT(ScrubAndFailToBuild(scrubber), HasSubstr("NOTES.001"));
    EXPECT_EQ(scrubber.work_folder(), "C:\\KXT\\KX1\\");
    EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\SYSINFO.DAT"), "another desk's system data");
  }
  EXPECT_THAT(drive_.List("C:\\TEMP\\"), ElementsAre("SYSINFO.DAT"));
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\SYSINFO.DAT"), "another desk's system data");
}

#ifndef _WIN32  // symbolic links (Wine cannot make them)
TEST_F(ScrubberRetryTest, ALinkPlantedInTheFallbackFolderIsNeverWrittenThrough) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  // A link that points nowhere is no file for a listing, yet holds the name.
  drive_.MakeFolder("C:\\TEMP");
  drive_.MakeFolder("C:\\OUTSIDE");
  std::filesystem::create_symlink(drive_.HostPath("C:\\OUTSIDE") + "/GOT.001",
                                  drive_.HostPath("C:\\TEMP") + "/NOTES.001");
  {
    Scrubber scrubber;
    EXPECT_THAT(ScrubAndFailToBuild(scrubber), HasSubstr("NOTES.001"));
    EXPECT_EQ(scrubber.work_folder(), "C:\\KXT\\KX1\\");  // the copy stays where it was
  }
  EXPECT_THAT(drive_.List("C:\\OUTSIDE\\"), IsEmpty());
  EXPECT_TRUE(std::filesystem::is_symlink(drive_.HostPath("C:\\TEMP") + "/NOTES.001"));
  EXPECT_THAT(drive_.List("C:\\KXT\\"), IsEmpty());
}
#endif

TEST_F(ScrubberRetryTest, NoRetryWhenTheFallbackFolderCannotBeFilled) {
  ScopedVar kxtemp("KXTEMP", "C:\\KXT\\");
  struct Case {
    const char* name;
    bool stranger;  // c:\temp\ exists, with someone else's file
    Fault fault;
  };
  const Case cases[] = {
      {"folder cannot be made",
       false,
       {.op = EnvOp::kCreateFolder, .kind = ErrorKind::kAccessDenied, .path_substring = "\\temp"}},
      {"copy fails",
       true,
       {.op = EnvOp::kCopyFile, .kind = ErrorKind::kNoSpace, .path_substring = "TEMP\\NOTES.001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(drive_.HostPath("C:\\TEMP"));
    if (c.stranger) drive_.WriteFile("C:\\TEMP\\STRANGER.TXT", "not the scrubber's");
    FaultInjectionEnv faults;
    faults.Inject(c.fault);
    ScopedEnv scoped(&faults);
    {
      Scrubber scrubber;
      EXPECT_THAT(ScrubAndFailToBuild(scrubber), HasSubstr("NOTES.001"));
      // The scrubbed copy stays where it was.
      EXPECT_EQ(scrubber.work_folder(), "C:\\KXT\\KX1\\");
      EXPECT_EQ(Snapshot("C:\\KXT\\KX1\\").at("COMPANY.001"), ScrubbedCompanyRecord());
    }
    EXPECT_EQ(drive_.Exists("C:\\TEMP"), c.stranger);
    if (c.stranger) {
      EXPECT_THAT(drive_.List("C:\\TEMP\\"), ElementsAre("STRANGER.TXT"));
    }
    EXPECT_THAT(drive_.List("C:\\KXT\\"), IsEmpty());
  }
}

TEST_F(ScrubberRetryTest, AFallbackFolderThatIsTheTemporaryFolderKeepsTheArchiveOutOfItself) {
  // The fixture's temporary folder is C:\TEMP\ itself.
  {
    Scrubber scrubber;
    const std::string file = ScrubAndBuild(scrubber);
    EXPECT_EQ(file, "C:\\TEMP\\KXACT001.CMP");
    EXPECT_EQ(scrubber.work_folder(), "c:\\temp\\");
    EXPECT_THAT(Names(OpenArchive(file, "brindle")),
                ElementsAre("COMPANY.001", "COMPANY2.001", "NOTES.001"));
    EXPECT_FALSE(drive_.Exists("C:\\TEMP\\KX1"));
  }
  EXPECT_TRUE(drive_.Exists("C:\\TEMP"));  // not this control's to remove
  EXPECT_THAT(TempFiles(), IsEmpty());
}

}  // namespace
}  // namespace karvex::testing

namespace karvex::testing {
namespace {

// With [Scrub] VerifyAttachment=True, Filename runs the leak check on the archive it built:
// an archive that still holds a confidential value is never handed over.
class ScrubberVerifyTest : public ProviderTest {
 protected:
  ScrubberVerifyTest() {
    // A company record of spaces but for its name, telephone number and version.
    std::string record(kCompanyRecordLength, ' ');
    record.replace(0, 22, "Larkspur Garden Supply");
    record.replace(137, 12, "617-555-0199");
    const std::string full = CompanyRecord();
    record.replace(150, 8, full.substr(150, 8));
    drive_.WriteFile(std::string(kDataFolder) + "COMPANY.001", record);
    drive_.WriteFile("C:\\WINDOWS\\KXACCTW.INI", "[Scrub]\r\nVerifyAttachment=true\r\n");
  }

  std::string Attach() {
    Picker picker;
    EXPECT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    Scrubber scrubber;
    EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
    return scrubber.Filename();
  }
};

TEST_F(ScrubberVerifyTest, ACleanArchiveIsHandedOver) {
  EXPECT_EQ(Attach(), "C:\\TEMP\\KXACT001.CMP");
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "");
}

TEST_F(ScrubberVerifyTest, ALeakFailsTheCallAndNothingIsHandedOver) {
  WriteRules({{"COMPANY", "", "Name", "Company #"}});  // the telephone number stays
  try {
    Attach();
    ADD_FAILURE() << "a leaking archive was handed over";
  } catch (const Error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("COMPANY.001 record 1 Phone, found in COMPANY.001 at offset 137"),
              std::string::npos)
        << what;
    EXPECT_EQ(what.find("617-555-0199"), std::string::npos) << "the value is never shown";
    EXPECT_EQ(ScrubEngine().ScrubErrorText, what);
  }
  EXPECT_THAT(TempFiles(), Not(Contains("KXACT001.CMP")));
}

TEST_F(ScrubberVerifyTest, OffUnlessTheSettingsAskForIt) {
  WriteRules({{"COMPANY", "", "Name", "Company #"}});
  drive_.WriteFile("C:\\WINDOWS\\KXACCTW.INI", "[Scrub]\r\nVerifyAttachment=False\r\n");
  EXPECT_EQ(Attach(), "C:\\TEMP\\KXACT001.CMP");
}

}  // namespace
}  // namespace karvex::testing
