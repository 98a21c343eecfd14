#include "providers/Picker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileutil/modPickandScrub.h"
#include "platform/env.h"
#include "platform/error.h"
#include "providers/provider_fixture.h"
#include "providers/test_view.h"
#include "selection/picker_view.h"
#include "support/changing_file_env.h"
#include "support/fault_env.h"

namespace karvex::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// The company files a plain archive of company 001 holds: every "*.001" but the index.
const std::vector<std::string> kCompanyEntries = {"COMPANY.001", "COMPANY2.001", "CUSTX.001",
                                                  "NOTES.001"};

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  return names;
}

class PickerTest : public ProviderTest {};

TEST_F(PickerTest, MIMETypeIsTheZipTypeBeforeAndAfterEveryOtherCall) {
  Picker picker;
  EXPECT_EQ(picker.MIMEType(), "application/x-zip-compressed");
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  EXPECT_EQ(picker.MIMEType(), "application/x-zip-compressed");
  picker.AddData(0);
  ASSERT_FALSE(picker.Filename().empty());
  EXPECT_EQ(picker.MIMEType(), "application/x-zip-compressed");
}

TEST_F(PickerTest, DescriptionIsEmptyUntilACompanyIsChosen) {
  Picker picker;
  EXPECT_EQ(picker.Description(), "");
  picker.AddData(0);  // sets the ID, chooses no company
  EXPECT_EQ(picker.Description(), "");
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  EXPECT_EQ(picker.Description(), "C:\\DATA\\*.001");
}

TEST_F(PickerTest, AddDataOneChangesNothingAndZeroRequestsTheSystemDataFile) {
  {
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    EXPECT_EQ(picker.AddData(1), 0);
    EXPECT_EQ(picker.AddData(-1), 0);
    EXPECT_FALSE(picker.system_data_requested());
    EXPECT_EQ(picker.aID, "001");
    EXPECT_THAT(Names(OpenArchive(picker.Filename(), "brindle")),
                ::testing::ElementsAreArray(kCompanyEntries));
  }  // released: the next archive takes the same final name

  Picker with_system_data;
  ASSERT_EQ(with_system_data.GetDefaultPick("C:\\DATA|001"), 0);
  EXPECT_EQ(with_system_data.AddData(0), 0);
  EXPECT_TRUE(with_system_data.system_data_requested());
  EXPECT_EQ(with_system_data.aID, "001");
  std::vector<std::string> expected = kCompanyEntries;
  expected.push_back("SYSINFO.DAT");
  EXPECT_THAT(Names(OpenArchive(with_system_data.Filename(), "brindle")),
              ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(PickerTest, AddDataZeroWithoutACompanyPacksTheSystemDataFileOnly) {
  Picker picker;
  EXPECT_EQ(picker.AddData(0), 0);
  EXPECT_EQ(picker.aID, "DAT");
  const std::string file = picker.Filename();
  EXPECT_EQ(file, "C:\\TEMP\\KXACTDAT.CMP");
  EXPECT_THAT(OpenArchive(file, "brindle"), ElementsAre(Pair("SYSINFO.DAT", "system information")));
}

TEST_F(PickerTest, DefaultPickChoosesTheCompanyOfTheHint) {
  Picker picker;
  EXPECT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  EXPECT_EQ(picker.aPath, "C:\\DATA\\");
  EXPECT_EQ(picker.aID, "001");
  EXPECT_EQ(picker.aCompany, kCompanyName);
  EXPECT_FALSE(picker.bCompressed);
}

TEST_F(PickerTest, DefaultPickReportsOneWhenNoCompanyIsChosen) {
  struct Case {
    const char* hint;
    bool keeps_param;  // a hint that is not "folder|ID" is not even looked at
  };
  const Case cases[] = {
      {"C:\\DATA", true},      {"a|b|c", true},      {"", true},
      {"C:\\DATA|999", false}, {"C:\\DATA|", false}, {"C:\\NOWHERE|001", false},
      {"C:\\DATA|  1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    Picker picker;
    picker.aParam = "previous";
    EXPECT_EQ(picker.GetDefaultPick(c.hint), 1);
    EXPECT_EQ(picker.aCompany, "");
    EXPECT_EQ(picker.aPath, "");
    EXPECT_EQ(picker.aID, "");
    if (c.keeps_param) {
      EXPECT_EQ(picker.aParam, "previous");
    }
    EXPECT_EQ(picker.Filename(), "");
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// With a folder but no ID the pattern "*." would name every file of the folder without an
// extension: there is nothing to attach, and no archive is made.
TEST_F(PickerTest, FilenameWithAFolderButNoIdAttachesNothing) {
  drive_.WriteFile("C:\\DATA\\README", "a file without an extension");
  for (const char* id : {"", "   "}) {
    SCOPED_TRACE(std::string("ID \"") + id + "\"");
    Picker picker;
    picker.aCompany = kCompanyName;
    picker.aPath = kDataFolder;
    picker.aID = id;
    EXPECT_EQ(picker.Filename(), "");
    EXPECT_FALSE(picker.bCompressed);
    EXPECT_EQ(picker.aCompressedFilename, "");
    EXPECT_THAT(TempFiles(), IsEmpty());
  }
}

TEST_F(PickerTest, FilenameRenamesTheArchiveToItsFinalName) {
  Picker picker;
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  const std::string file = picker.Filename();
  EXPECT_EQ(file, "C:\\TEMP\\KXACT001.CMP");
  EXPECT_TRUE(picker.bCompressed);
  EXPECT_EQ(picker.aCompressedFilename, file);
  EXPECT_THAT(TempFiles(), ElementsAre("KXACT001.CMP"));
  // A second read neither rebuilds nor fails.
  EXPECT_EQ(picker.Filename(), file);

  const std::map<std::string, std::string> entries = OpenArchive(file, "brindle");
  EXPECT_THAT(Names(entries), ::testing::ElementsAreArray(kCompanyEntries));
  EXPECT_EQ(entries.at("COMPANY.001"), CompanyRecord());  // packed as it is
  EXPECT_THROW(OpenArchive(file, "wrong"), Error);
}

// A host tells a file another program holds from a folder gone since the pick or a denied
// file by the error's kind; the message keeps the file and the system's reason.
TEST_F(PickerTest, AFileThatCannotBeReadFailsFilenameWithItsOwnKindAndReason) {
  struct Case {
    const char* what;
    ErrorKind kind;
    std::function<void(PickerTest&, FaultInjectionEnv&)> arrange;
    const char* file;    // the file the message names
    const char* reason;  // the part of the reason that says why
  };
  const auto fault = [](ErrorKind kind, const char* path) {
    return [=](PickerTest&, FaultInjectionEnv& faults) {
      faults.Inject({.op = EnvOp::kOpenFile, .kind = kind, .path_substring = path});
    };
  };
  const Case cases[] = {
      {"held by another program", ErrorKind::kInUse, fault(ErrorKind::kInUse, "DATA\\NOTES.001"),
       "NOTES.001", "injected fault"},
      {"denied", ErrorKind::kAccessDenied, fault(ErrorKind::kAccessDenied, "DATA\\CUSTX.001"),
       "CUSTX.001", "injected fault"},
      {"gone since it was listed", ErrorKind::kNotFound,
       fault(ErrorKind::kNotFound, "DATA\\COMPANY2.001"), "COMPANY2.001", "injected fault"},
      {"a folder gone since the pick", ErrorKind::kNotFound,
       [](PickerTest& t, FaultInjectionEnv&) {
         std::filesystem::remove_all(t.drive_.HostPath("C:\\DATA"));
       },
       "C:\\DATA\\", ""},
      {"no system data file", ErrorKind::kNotFound,
       [](PickerTest& t, FaultInjectionEnv&) {
         std::filesystem::remove(t.drive_.HostPath(t.drive_.component_folder() + "SYSINFO.DAT"));
       },
       "SYSINFO.DAT", "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteCompany();
    drive_.WriteFile(drive_.component_folder() + "SYSINFO.DAT", "system information");
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    picker.AddData(0);
    FaultInjectionEnv faults;
    c.arrange(*this, faults);
    ScopedEnv scoped(&faults);
    try {
      picker.Filename();
      ADD_FAILURE() << "an archive was attached";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.file));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
    }
    EXPECT_FALSE(picker.bCompressed);
  }
}

// A default pick that chooses nothing says why: the folder, the ID, or a hint that is none.
TEST_F(PickerTest, ADefaultPickThatChoosesNothingLeavesItsReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\NOSUCH|001", "the folder C:\\NOSUCH\\, which does not exist"},
      {"C:\\DATA|999", "C:\\DATA\\ holds no company with the ID \"999\""},
      {"C:\\DATA", "names no company"},
      {"  |001", "names no folder"},
      {"\\\\server\\share\\DATA|001", "needs a folder on a drive letter"},
  };
  for (const auto& [hint, reason] : cases) {
    SCOPED_TRACE(hint);
    ScrubEngine().ScrubErrorText = "an earlier failure";
    Picker picker;
    EXPECT_EQ(picker.GetDefaultPick(hint), 1);
    EXPECT_THAT(ScrubEngine().ScrubErrorText, ::testing::HasSubstr(reason));
  }
}

TEST_F(PickerTest, TheArchiveIsProtectedWithTheConfiguredPassword) {
  WriteSetting(kSettingsFileName, "Attachment", "ArchivePassword", "Corvid-77");
  Picker picker;
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  const std::string file = picker.Filename();
  EXPECT_THAT(Names(OpenArchive(file, "Corvid-77")), ::testing::ElementsAreArray(kCompanyEntries));
  EXPECT_THROW(OpenArchive(file, "brindle"), Error);
}

TEST_F(PickerTest, AnUnreadableCompanyFileFailsFilenameAndLeavesNoArchive) {
  Picker picker;
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kOpenFile,
                 .kind = ErrorKind::kAccessDenied,
                 .path_substring = "DATA\\NOTES.001"});
  {
    ScopedEnv scoped(&faults);
    try {
      picker.Filename();
      FAIL() << "an incomplete archive was attached";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("could not all be read"));
      EXPECT_THAT(e.what(), ::testing::HasSubstr("NOTES.001"));
    }
  }
  EXPECT_FALSE(picker.bCompressed);
  EXPECT_EQ(picker.aCompressedFilename, "");
  EXPECT_THAT(TempFiles(), IsEmpty());
  // Once the file can be read again, the archive is complete.
  EXPECT_EQ(picker.Filename(), "C:\\TEMP\\KXACT001.CMP");
  EXPECT_THAT(Names(OpenArchive(picker.Filename(), "brindle")),
              ::testing::ElementsAreArray(kCompanyEntries));
}

// A company file that another program changes after the listing, before it is packed (put
// out of the folder's reach by a link in its place, or cut short), fails Filename with the
// file named: no archive holds a part of it, nor the file the link leads to.
TEST_F(PickerTest, ACompanyFileChangedBeforeItIsPackedFailsFilenameAndLeavesNoArchive) {
  drive_.WriteFile("C:\\ELSEWHERE\\SECRET.TXT", std::string(700000, 's'));
  for (const FileChange change : {FileChange::kSwappedForLinkOut, FileChange::kCutShortAfterOpen}) {
#ifdef _WIN32
    if (change == FileChange::kSwappedForLinkOut) continue;  // symbolic links are POSIX's
#endif
    SCOPED_TRACE(change == FileChange::kSwappedForLinkOut ? "swapped" : "cut short");
    WriteCompany();
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    // The first read of the file takes its size, the second packs it: the link comes before
    // the second, the cut once the size is taken.
    const int nth = change == FileChange::kSwappedForLinkOut ? 2 : 1;
    ChangingFileEnv changing(CurrentEnv(), "C:\\DATA\\COMPANY2.001", change,
                             drive_.HostPath("C:\\ELSEWHERE\\SECRET.TXT"), nth);
    {
      ScopedEnv scoped(&changing);
      try {
        picker.Filename();
        ADD_FAILURE() << "a changed file was attached";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("C:\\DATA\\COMPANY2.001"));
      }
    }
    EXPECT_TRUE(changing.changed());
    EXPECT_FALSE(picker.bCompressed);
    EXPECT_THAT(TempFiles(), IsEmpty());
    std::filesystem::remove(drive_.HostPath("C:\\DATA\\COMPANY2.001"));
  }
}

// Memory running out anywhere in the build (reading a company file, writing the archive,
// listing or sizing the files) says so, and leaves no archive and no part of one.
TEST_F(PickerTest, MemoryRunningOutFailsFilenameSayingSoAndLeavesNothing) {
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"reading a company file",
       {.op = EnvOp::kFileReadAt, .path_substring = "DATA\\NOTES.001", .out_of_memory = true}},
      {"writing the archive",
       {.op = EnvOp::kFileWriteAt, .path_substring = "TEMP\\$KX", .out_of_memory = true}},
      {"sizing a company file",
       {.op = EnvOp::kFileSize, .path_substring = "DATA\\COMPANY.001", .out_of_memory = true}},
      {"listing the company",
       {.op = EnvOp::kListFiles, .path_substring = "DATA\\*.001", .out_of_memory = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    FaultInjectionEnv faults;
    faults.Inject(c.fault);
    {
      ScopedEnv scoped(&faults);
      try {
        picker.Filename();
        ADD_FAILURE() << "an archive was attached";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("out of memory"));
      }
    }
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_FALSE(picker.bCompressed);
    EXPECT_THAT(TempFiles(), IsEmpty());
  }
}

TEST_F(PickerTest, AMissingCompanyFolderFailsFilename) {
  Picker picker;
  picker.aCompany = "Gone";
  picker.aPath = "C:\\GONE\\";
  picker.aID = "001";
  EXPECT_THROW(picker.Filename(), Error);
  EXPECT_FALSE(picker.bCompressed);
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(PickerTest, ACompanyIDWithAWildcardOrPathCharacterNamesNoFiles) {
  // The ID is a file extension; "*" would pack every company of the folder (OTHER.002 too).
  // A control byte is refused as well: no Windows file name holds one.
  for (const char* id : {"*", "00?", "\\..", "\"*\"", "0:1", "0/1", "00\x01", "0<>"}) {
    SCOPED_TRACE(id);
    Picker picker;
    picker.aCompany = kCompanyName;
    picker.aPath = kDataFolder;
    picker.aID = id;
    try {
      picker.Filename();
      ADD_FAILURE() << "an archive was made";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kBadData);
    }
    EXPECT_FALSE(picker.bCompressed);
    EXPECT_THAT(TempFiles(), IsEmpty());
  }
}

// Sets the modification time of a file of the drive to a local date and time.
void SetLocalModificationTime(const std::string& host_path, int year, int month, int day, int hour,
                              int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  std::error_code ec;
  std::filesystem::last_write_time(
      host_path,
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&local))),
      ec);
  ASSERT_FALSE(ec) << ec.message();
}

TEST_F(PickerTest, ALeftoverAttachmentIsKeptAsideAndTheNewOneTakesItsName) {
  // Left by a run that ended (kept by SaveScrubFile) or was killed: no live control holds it.
  drive_.WriteFile("C:\\TEMP\\KXACT001.CMP", "an earlier run's attachment");
  SetLocalModificationTime(drive_.HostPath("C:\\TEMP\\KXACT001.CMP"), 2026, 12, 23, 22, 47, 27);
  // A name taken by an even earlier leftover of the same second gets a number.
  drive_.WriteFile("C:\\TEMP\\KXACT001-20261223-224727.CMP", "a leftover of the same second");
  {
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    EXPECT_EQ(picker.Filename(), "C:\\TEMP\\KXACT001.CMP");
    EXPECT_THAT(Names(OpenArchive("C:\\TEMP\\KXACT001.CMP", "brindle")),
                ElementsAre("COMPANY.001", "COMPANY2.001", "CUSTX.001", "NOTES.001"));
  }
  EXPECT_THAT(TempFiles(),
              ElementsAre("KXACT001-20261223-224727-2.CMP", "KXACT001-20261223-224727.CMP"));
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\KXACT001-20261223-224727-2.CMP"),
            "an earlier run's attachment");
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\KXACT001-20261223-224727.CMP"),
            "a leftover of the same second");
}

TEST_F(PickerTest, AnAttachmentALiveControlHoldsFailsFilenameAndStaysAsItIs) {
  WriteSetting(kSettingsFileName, "Debug", "SaveScrubFile", "True");
  Picker holder;
  ASSERT_EQ(holder.GetDefaultPick("C:\\DATA|001"), 0);
  ASSERT_EQ(holder.Filename(), "C:\\TEMP\\KXACT001.CMP");
  const std::string held = drive_.ReadFile("C:\\TEMP\\KXACT001.CMP");
  {
    Picker second;
    ASSERT_EQ(second.GetDefaultPick("C:\\DATA|001"), 0);
    try {
      second.Filename();
      ADD_FAILURE() << "Filename handed over a name another control holds";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kAlreadyExists);
      EXPECT_THAT(e.what(), ::testing::HasSubstr("KXACT001.CMP"));
      EXPECT_THAT(e.what(), ::testing::HasSubstr("still running"));
    }
    EXPECT_FALSE(second.bCompressed);
    EXPECT_EQ(second.aCompressedFilename, "");
    EXPECT_THAT(TempFiles(), ElementsAre("KXACT001.CMP"));  // its working archive is gone
  }
  // The failed control kept nothing and named nothing as kept.
  EXPECT_EQ(ReadSetting(kSettingsFileName, "Debug", "LastScrubFile", ""), "");
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\KXACT001.CMP"), held);
}

TEST_F(PickerTest, AnAttachmentKeptBySaveScrubFileNoLongerBlocksTheCompany) {
  WriteSetting(kSettingsFileName, "Debug", "SaveScrubFile", "True");
  std::string first;
  {
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    ASSERT_EQ(picker.Filename(), "C:\\TEMP\\KXACT001.CMP");
    first = drive_.ReadFile("C:\\TEMP\\KXACT001.CMP");
  }
  drive_.WriteFile("C:\\DATA\\NOTES.001", "notes changed since");
  {
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    EXPECT_EQ(picker.Filename(), "C:\\TEMP\\KXACT001.CMP");
    // While the new one is held, the setting names where the earlier kept one went.
    const std::string aside = ReadSetting(kSettingsFileName, "Debug", "LastScrubFile", "");
    EXPECT_THAT(aside, StartsWith("C:\\TEMP\\KXACT001-"));
    EXPECT_EQ(drive_.ReadFile(aside), first);
    EXPECT_EQ(OpenArchive("C:\\TEMP\\KXACT001.CMP", "brindle").at("NOTES.001"),
              "notes changed since");
  }
  EXPECT_EQ(ReadSetting(kSettingsFileName, "Debug", "LastScrubFile", ""), "C:\\TEMP\\KXACT001.CMP");
  EXPECT_EQ(TempFiles().size(), 2u);
}

#ifndef _WIN32  // a second process by fork
TEST_F(PickerTest, AnAttachmentHeldByAnotherProcessIsRefusedUntilThatProcessEnds) {
  if (access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "no flock(1) to hold a claim with";
  drive_.WriteFile("C:\\TEMP\\KXACT001.CMP", "another process's attachment");
  const std::string host = drive_.HostPath("C:\\TEMP\\KXACT001.CMP");
  // Another process holds the file as a running control holds its attachment.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    setpgid(0, 0);  // flock and the command it runs, which inherits the lock, end together
    close(ready[0]);
    dup2(ready[1], 1);
    execl("/usr/bin/flock", "flock", "-x", host.c_str(), "sh", "-c", "echo held; exec sleep 60",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char line[8] = {};
  ASSERT_GT(read(ready[0], line, sizeof line), 0);
  close(ready[0]);
  {
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    EXPECT_THROW(picker.Filename(), Error);
  }
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\KXACT001.CMP"), "another process's attachment");
  // Killed, it holds nothing any more: its leftover is kept aside.
  kill(-holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  {
    Picker picker;
    ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
    EXPECT_EQ(picker.Filename(), "C:\\TEMP\\KXACT001.CMP");
  }
  ASSERT_EQ(TempFiles().size(), 1u);
  EXPECT_THAT(TempFiles()[0], StartsWith("KXACT001-"));
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\" + TempFiles()[0]), "another process's attachment");
}
#endif

TEST_F(PickerTest, ReleaseKeepsTheArchiveOnlyWhenSaveScrubFileIsExactlyTrue) {
  struct Case {
    std::optional<std::string> save;
    bool kept;
  };
  const Case cases[] = {{"True", true}, {"true", false}, {"TRUE", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save.value_or("<unset>"));
    WriteSetting(kSettingsFileName, "Debug", "LastScrubFile", "");
    WriteSetting(kSettingsFileName, "Debug", "SaveScrubFile", c.save.value_or(""));
    std::string file;
    {
      Picker picker;
      ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
      file = picker.Filename();
      ASSERT_TRUE(drive_.Exists(file));
    }
    EXPECT_EQ(drive_.Exists(file), c.kept);
    EXPECT_EQ(ReadSetting(kSettingsFileName, "Debug", "LastScrubFile", ""), c.kept ? file : "");
    if (c.kept) std::filesystem::remove(drive_.HostPath(file));  // room for the next case
  }
}

TEST_F(PickerTest, ReleaseWithoutAnArchiveTouchesNothing) {
  WriteSetting(kSettingsFileName, "Debug", "SaveScrubFile", "True");
  { Picker picker; }
  EXPECT_EQ(ReadSetting(kSettingsFileName, "Debug", "LastScrubFile", "none"), "none");
}

TEST_F(PickerTest, ExecuteHandsBackTheCompanyTheUserChose) {
  ScopedTestView view(ScriptedView::Choose(0));
  Picker picker;
  picker.AddData(0);
  EXPECT_EQ(picker.Execute(nullptr, "C:\\DATA\\"), 0);
  EXPECT_EQ(picker.aCompany, kCompanyName);
  EXPECT_EQ(picker.aPath, "C:\\DATA\\");
  EXPECT_EQ(picker.aID, "001");
  EXPECT_EQ(picker.aParam, "C:\\DATA\\");
  EXPECT_FALSE(picker.system_data_requested());  // AddData(0) comes after the choice
  EXPECT_EQ(view.runs(), 1);
}

TEST_F(PickerTest, ExecuteCancelledKeepsTheCompanyAndReportsZero) {
  ScopedTestView view(ScriptedView::Cancel());
  Picker picker;
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  picker.aParam = "C:\\ELSEWHERE\\";
  EXPECT_EQ(picker.Execute(nullptr, "C:\\IGNORED\\"), 0);
  EXPECT_EQ(picker.aCompany, kCompanyName);
  EXPECT_EQ(picker.aPath, "C:\\DATA\\");
  EXPECT_EQ(picker.aID, "001");
  EXPECT_EQ(view.runs(), 1);
}

TEST_F(PickerTest, ExecuteKeepsAnArchiveBuiltBefore) {
  Picker picker;
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  const std::string file = picker.Filename();
  ScopedTestView view(ScriptedView::Cancel());
  EXPECT_EQ(picker.Execute(nullptr, ""), 0);
  EXPECT_TRUE(picker.bCompressed);
  EXPECT_EQ(picker.Filename(), file);
}

TEST_F(PickerTest, ChoosingAnotherCompanyDiscardsTheArchiveOfTheFirst) {
  std::string record = CompanyRecord();
  record.replace(0, 12, "Second Books");
  drive_.WriteFile("C:\\DATA\\COMPANY.002", record);
  drive_.WriteFile("C:\\DATA\\COMPANY2.002", std::string(700, ' '));
  Picker picker;
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  const std::string first = picker.Filename();
  // The same company again keeps the archive.
  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0);
  EXPECT_TRUE(picker.bCompressed);
  EXPECT_EQ(picker.Filename(), first);

  ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|002"), 0);
  EXPECT_FALSE(picker.bCompressed);
  EXPECT_FALSE(drive_.Exists(first));
  const std::string second = picker.Filename();
  EXPECT_EQ(second, "C:\\TEMP\\KXACT002.CMP");
  EXPECT_THAT(Names(OpenArchive(second, "brindle")),
              ElementsAre("COMPANY.002", "COMPANY2.002", "OTHER.002"));
}

TEST_F(PickerTest, ExecuteReportsOneWhenTheDialogCannotBeShown) {
  InstallPickerViewFactory([] { return std::unique_ptr<PickerView>(); });
  Picker picker;
  ScrubEngine().ScrubErrorText = "an earlier failure";
  EXPECT_EQ(picker.Execute(nullptr, "C:\\DATA\\"), 1);
  InstallPickerViewFactory(nullptr);
  EXPECT_NE(ScrubEngine().ScrubErrorText, "an earlier failure");
  EXPECT_FALSE(ScrubEngine().ScrubErrorText.empty());
}

#ifndef _WIN32  // the POSIX display check; Windows has its own dialog
TEST_F(PickerTest, ExecuteWithoutAWindowSystemFailsTheCall) {
  ASSERT_FALSE(HasPickerViewFactory());
  Picker picker;
  try {
    picker.Execute(nullptr, "C:\\DATA\\");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("no window system"));
  }
  EXPECT_EQ(picker.aID, "");
}
#endif

}  // namespace
}  // namespace karvex::testing
