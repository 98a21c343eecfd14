#include "fileutil/modPickandScrub.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/win32_api.h"  // first: the Env's member names stay its own
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/error.h"
#include "support/fault_env.h"
#include "support/scoped_var.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using testing::TempDrive;

using testing::ScopedVar;

// An Env whose file system offers short forms, as a Windows volume with 8.3 names does.
class ShortNameEnv : public EnvWrapper {
 public:
  ShortNameEnv() : EnvWrapper(Env::Default()) {}
  std::string ShortPath(const std::string& path) override {
    if (path == "c:\\Program Files\\Data Folder") return "C:\\PROGRA~1\\DATAFO~1";
    return EnvWrapper::ShortPath(path);
  }
};

// An Env in which no temporary folder is configured at all.
class NoTempVarsEnv : public EnvWrapper {
 public:
  NoTempVarsEnv() : EnvWrapper(Env::Default()) {}
  std::string GetVar(const std::string& name) override {
    if (name == "KXTEMP" || name == "TEMP") return std::string();
    return EnvWrapper::GetVar(name);
  }
};

// An Env whose random generator always draws the same number.
class FixedRandomEnv : public EnvWrapper {
 public:
  FixedRandomEnv() : EnvWrapper(Env::Default()) {}
  double Random() override { return 0.5; }  // 0.5 x 99999 -> "$KX49999"
};

TEST(NormaliseFolderTest, TrimsAppendsBackslashAndUpperCases) {
  TempDrive drive;
  drive.MakeFolder("C:\\DATA");
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"  c:\\data  ", "C:\\DATA\\"},
      {"c:\\data\\", "C:\\DATA\\"},
      {"c:", "C:"},
      {"", ""},
      {"   ", ""},
      // A folder that does not exist keeps its long name.
      {"c:\\no such\\long folder name", "C:\\NO SUCH\\LONG FOLDER NAME\\"},
      // Windows-1252 letters are upper-cased too (e with acute accent).
      {"c:\\caf\xE9", "C:\\CAF\xC9\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormaliseFolder(c.input), c.expected) << "input: [" << c.input << "]";
  }
}

// The company list pads an ID to three characters; the company's files carry it without that
// padding, and nothing else of it is changed.
TEST(CompanyFilesPatternTest, TheIDLosesThePaddingOfTheListAndNothingElse) {
  struct Case {
    const char* id;
    const char* extension;
  };
  const Case cases[] = {
      {"A  ", "A"},   {"AB ", "AB"}, {"ABC", "ABC"}, {"AB", "AB"}, {"A B", "A B"},
      {" AB", " AB"}, {"ab ", "ab"}, {"   ", ""},    {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.id + "\"");
    EXPECT_EQ(CompanyFileExtension(c.id), c.extension);
    EXPECT_EQ(CompanyFilesPattern("C:\\DATA\\", c.id), std::string("C:\\DATA\\*.") + c.extension);
  }
}

TEST(NormaliseFolderTest, TakesTheShortFormWhereTheFileSystemHasOne) {
  TempDrive drive;
  ShortNameEnv env;
  ScopedEnv scoped(&env);
  EXPECT_EQ(NormaliseFolder(" c:\\Program Files\\Data Folder "), "C:\\PROGRA~1\\DATAFO~1\\");
}

TEST(TempFolderTest, PrefersKxtempThenTempThenTheComponentFolder) {
  TempDrive drive;  // KXTEMP is C:\TEMP\, the component folder C:\KARVEX\.
  EXPECT_EQ(TempFolder(), "C:\\TEMP\\");
  {
    ScopedVar kxtemp("KXTEMP", "  c:\\kx temp ");
    EXPECT_EQ(TempFolder(), "C:\\KX TEMP\\");
  }
  {
    ScopedVar kxtemp("KXTEMP", std::nullopt);
    ScopedVar temp("TEMP", "c:\\windows\\temp");
    EXPECT_EQ(TempFolder(), "C:\\WINDOWS\\TEMP\\");
  }
  {
    ScopedVar kxtemp("KXTEMP", "");
    ScopedVar temp("TEMP", "c:\\windows\\temp");
    EXPECT_EQ(TempFolder(), "C:\\WINDOWS\\TEMP\\");
  }
  NoTempVarsEnv env;
  ScopedEnv scoped(&env);
  EXPECT_EQ(TempFolder(), "C:\\KARVEX\\");
}

TEST(TempFolderTest, AVariableOfBlanksCountsAsUnset) {
  // A blank value normalises to the empty text, which would put work folders and archives in
  // whatever folder is current.
  TempDrive drive;
  {
    ScopedVar kxtemp("KXTEMP", "   ");
    ScopedVar temp("TEMP", "c:\\windows\\temp");
    EXPECT_EQ(TempFolder(), "C:\\WINDOWS\\TEMP\\");
  }
  class BlankTempEnv : public EnvWrapper {
   public:
    BlankTempEnv() : EnvWrapper(Env::Default()) {}
    std::string GetVar(const std::string& name) override {
      if (name == "KXTEMP" || name == "TEMP") return " \t ";
      return EnvWrapper::GetVar(name);
    }
  };
  BlankTempEnv env;
  ScopedEnv scoped(&env);
  EXPECT_EQ(TempFolder(), "C:\\KARVEX\\");
  EXPECT_EQ(NewWorkFolder(), "C:\\KARVEX\\KX1\\");
}

#ifdef _WIN32
// A TEMP Windows-1252 cannot spell (a user name outside it) never moves the work into the
// component folder: the folder is named by its short name, or the run fails naming TEMP.
TEST(TempFolderTest, ATempWindows1252CannotSpellIsNeverLeftForTheComponentFolder) {
  TempDrive drive;
  const std::filesystem::path users = std::filesystem::path(drive.c_root()) / L"U\u017Cytkownicy";
  std::filesystem::create_directories(users / L"Temp");
  ScopedVar kxtemp("KXTEMP", std::nullopt);
  ScopedVar temp("TEMP", "C:\\placeholder");
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", (users / L"Temp").wstring().c_str()));
  const std::string work = NewWorkFolder();
  EXPECT_EQ(work.rfind("C:\\KARVEX\\", 0), std::string::npos) << work;
  EXPECT_TRUE(std::filesystem::is_directory(users / L"Temp" / L"KX1")) << work;

  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", (users / L"Tw\u00F3j \u017C").wstring().c_str()));
  try {
    TempFolder();
    ADD_FAILURE() << "TempFolder chose a folder";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("TEMP is "), std::string::npos) << e.what();
  }
}
#endif

TEST(NewWorkFolderTest, CreatesTheFirstFreeNumber) {
  TempDrive drive;
  drive.MakeFolder("C:\\TEMP\\KX1");
  drive.MakeFolder("C:\\TEMP\\KX2");
  EXPECT_EQ(NewWorkFolder(), "C:\\TEMP\\KX3\\");
  EXPECT_TRUE(drive.Exists("C:\\TEMP\\KX3"));
  // The next call sees KX3 taken as well.
  EXPECT_EQ(NewWorkFolder(), "C:\\TEMP\\KX4\\");
}

TEST(NewWorkFolderTest, SkipsAFileOfTheCandidatesName) {
  TempDrive drive;
  drive.WriteFile("C:\\TEMP\\KX1", "not a folder");
  EXPECT_EQ(NewWorkFolder(), "C:\\TEMP\\KX2\\");
  EXPECT_EQ(drive.ReadFile("C:\\TEMP\\KX1"), "not a folder");
}

TEST(NewWorkFolderTest, CreatesAMissingTemporaryFolder) {
  TempDrive drive;
  ScopedVar kxtemp("KXTEMP", "C:\\NEW\\TMP");
  EXPECT_EQ(NewWorkFolder(), "C:\\NEW\\TMP\\KX1\\");
  EXPECT_TRUE(drive.Exists("C:\\NEW\\TMP\\KX1"));
}

// The normalised folder is upper case, but a folder the system makes is made as the variable
// spells it, for a Windows path and a host path alike; an existing part keeps its own case.
TEST(NewWorkFolderTest, MakesAMissingTemporaryFolderInTheCaseGiven) {
  TempDrive drive;
  drive.MakeFolder("C:\\Existing");
  const struct {
    std::string value;
    std::vector<std::string> host_parts;  // from the root of C:, each level as it must be
  } cases[] = {
      {"C:\\Existing\\MyTemp", {"Existing", "MyTemp"}},
      {" c:\\existing\\Other\\Deeper ", {"Existing", "Other", "Deeper"}},
      {drive.c_root() + "/Host/Given", {"Host", "Given"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedVar kxtemp("KXTEMP", c.value);
    const std::string work = NewWorkFolder();
    EXPECT_EQ(work, TempFolder() + "KX1\\");
    std::string host = drive.c_root();
    for (const std::string& part : c.host_parts) {
      std::string upper = part;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
#ifndef _WIN32  // a file system that tells the cases apart shows the spelling used
      EXPECT_FALSE(std::filesystem::exists(host + "/" + upper)) << host + "/" + upper;
#endif
      host += "/" + part;
      EXPECT_TRUE(std::filesystem::is_directory(host)) << host;
    }
    EXPECT_TRUE(std::filesystem::is_directory(host + "/KX1"));
  }
}

// What a caller may use as its own work folder: one that exists and holds nothing, also no
// sub-folder. A name that cannot be listed is nobody's to fill.
TEST(IsFreshFolderTest, OnlyAnExistingEmptyFolderIsFresh) {
  TempDrive drive;
  drive.MakeFolder("C:\\TEMP\\EMPTY");
  drive.WriteFile("C:\\TEMP\\FILES\\A.TXT", "a");
  drive.MakeFolder("C:\\TEMP\\NESTED\\SUB");
  drive.WriteFile("C:\\TEMP\\PLAIN", "a file");
  EXPECT_TRUE(IsFreshFolder("C:\\TEMP\\EMPTY\\"));
  EXPECT_FALSE(IsFreshFolder("C:\\TEMP\\FILES\\"));
  EXPECT_FALSE(IsFreshFolder("C:\\TEMP\\NESTED\\"));
  EXPECT_FALSE(IsFreshFolder("C:\\TEMP\\PLAIN\\"));
  EXPECT_FALSE(IsFreshFolder("C:\\TEMP\\MISSING\\"));
  EXPECT_FALSE(IsFreshFolder(""));
  EXPECT_FALSE(FolderIsEmpty("C:\\TEMP\\NESTED\\"));
  EXPECT_TRUE(FolderIsEmpty("C:\\TEMP\\NESTED\\SUB\\"));

  for (const EnvOp op : {EnvOp::kListFiles, EnvOp::kListFolders}) {
    FaultInjectionEnv faults;
    faults.Inject({.op = op, .kind = ErrorKind::kAccessDenied, .every_time = true});
    ScopedEnv scoped(&faults);
    EXPECT_FALSE(IsFreshFolder("C:\\TEMP\\EMPTY\\"));
    EXPECT_THROW(FolderIsEmpty("C:\\TEMP\\EMPTY\\"), Error);
  }
}

TEST(NewWorkFolderTest, MovesOnWhenACandidateCannotBeCreated) {
  TempDrive drive;
  FaultInjectionEnv faults;
  faults.Inject(
      {.op = EnvOp::kCreateFolder, .kind = ErrorKind::kAccessDenied, .path_substring = "\\KX1"});
  ScopedEnv scoped(&faults);
  EXPECT_EQ(NewWorkFolder(), "C:\\TEMP\\KX2\\");
  EXPECT_FALSE(drive.Exists("C:\\TEMP\\KX1"));
}

TEST(NewWorkFolderTest, TakesTheNextNumberWhenAnotherRunCreatesTheCandidateFirst) {
  // Another run creates KX1 (and starts filling it) right after this one found the name free.
  class RaceEnv : public EnvWrapper {
   public:
    explicit RaceEnv(TempDrive& drive) : EnvWrapper(Env::Default()), drive_(drive) {}
    bool PathExists(const std::string& path) override {
      const bool exists = EnvWrapper::PathExists(path);
      if (!raced_ && path.ends_with("\\KX1")) {
        raced_ = true;
        drive_.WriteFile("C:\\TEMP\\KX1\\COMPANY.002", "the other run's copy");
      }
      return exists;
    }

   private:
    TempDrive& drive_;
    bool raced_ = false;
  };
  TempDrive drive;
  RaceEnv env(drive);
  ScopedEnv scoped(&env);
  EXPECT_EQ(NewWorkFolder(), "C:\\TEMP\\KX2\\");
  EXPECT_TRUE(drive.List("C:\\TEMP\\KX2\\").empty());
  EXPECT_EQ(drive.List("C:\\TEMP\\KX1\\"), std::vector<std::string>{"COMPANY.002"});
}

TEST(MakeFolderPathTest, AFolderMadeByAnotherRunMeanwhileIsNoFailure) {
  class RaceEnv : public EnvWrapper {
   public:
    RaceEnv() : EnvWrapper(Env::Default()) {}
    bool PathExists(const std::string& path) override {
      const bool exists = EnvWrapper::PathExists(path);
      if (!exists && path.ends_with("\\SHARED")) EnvWrapper::CreateFolder(path);
      return exists;
    }
  };
  TempDrive drive;
  RaceEnv env;
  ScopedEnv scoped(&env);
  bool failed = true;
  MakeFolderPath("C:\\SHARED\\KX1", failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(drive.Exists("C:\\SHARED\\KX1"));
}

TEST(NewWorkFolderTest, GivesUpSoonWhenNoCandidateCanBeCreated) {
  // A temporary folder that cannot take a new folder (full, read-only) fails every candidate
  // alike; trying all 99999 of them would hold the host's thread for minutes.
  TempDrive drive;
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kCreateFolder,
                 .kind = ErrorKind::kAccessDenied,
                 .path_substring = "\\KX",
                 .every_time = true});
  ScopedEnv scoped(&faults);
  const std::string folder = NewWorkFolder();
  EXPECT_LE(faults.calls(EnvOp::kCreateFolder), 100);
  EXPECT_TRUE(folder.starts_with("C:\\TEMP\\KX")) << folder;
  EXPECT_FALSE(drive.Exists(folder));
  EXPECT_TRUE(drive.List("C:\\TEMP\\").empty());
}

TEST(MakeFolderPathTest, CreatesEveryMissingLevel) {
  TempDrive drive;
  drive.MakeFolder("C:\\A");
  bool failed = true;
  MakeFolderPath("  C:\\A\\B\\C\\D\\ ", failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(drive.Exists("C:\\A\\B\\C\\D"));
  // Everything present already is no failure.
  MakeFolderPath("C:\\A\\B", failed);
  EXPECT_FALSE(failed);
}

TEST(MakeFolderPathTest, ReportsAFailureAndGoesOn) {
  TempDrive drive;
  drive.WriteFile("C:\\A\\FILE", "x");
  bool failed = false;
  MakeFolderPath("C:\\A\\FILE\\SUB", failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(drive.ReadFile("C:\\A\\FILE"), "x");

  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kCreateFolder, .path_substring = "\\B"});
  ScopedEnv scoped(&faults);
  MakeFolderPath("C:\\A\\B", failed);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(drive.Exists("C:\\A\\B"));
}

TEST(NewArchiveNameTest, CreatesAnEmptyFileUnderARandomWorkingName) {
  TempDrive drive;
  const std::string first = NewArchiveName("C:\\IGNORED\\", "001");
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(C:\\TEMP\\\$KX[0-9]{1,5}\.001)"))) << first;
  ASSERT_TRUE(drive.Exists(first));
  EXPECT_EQ(drive.ReadFile(first), "");
  const std::string second = NewArchiveName("", "001");
  EXPECT_NE(second, first);
  EXPECT_TRUE(drive.Exists(first));
  EXPECT_FALSE(drive.Exists("C:\\IGNORED"));
}

TEST(NewArchiveNameTest, GivesUpWhenTheTemporaryFolderCannotBeWritten) {
  TempDrive drive;
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kOpenFile,
                 .kind = ErrorKind::kAccessDenied,
                 .path_substring = "$KX",
                 .every_time = true});
  ScopedEnv scoped(&faults);
  try {
    NewArchiveName("", "001");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot create an archive in C:\\TEMP\\");
    EXPECT_EQ(e.kind(), ErrorKind::kAccessDenied);
  }
  EXPECT_TRUE(drive.List("C:\\TEMP\\").empty());
}

TEST(NewArchiveNameTest, ATemporaryFolderThatDoesNotExistIsRefusedAtOnce) {
  TempDrive drive;
  ScopedVar kxtemp("KXTEMP", "C:\\Missing");
  try {
    NewArchiveName("", "001");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot create an archive in C:\\MISSING\\: the folder does not exist");
    EXPECT_EQ(e.kind(), ErrorKind::kNotFound);
  }
  EXPECT_FALSE(drive.Exists("C:\\Missing"));
}

TEST(NewArchiveNameTest, GivesUpWhenEveryNameItDrawsIsTaken) {
  TempDrive drive;
  drive.WriteFile("C:\\TEMP\\$KX49999.001", "someone else's");
  FixedRandomEnv env;
  ScopedEnv scoped(&env);
  EXPECT_THROW(NewArchiveName("", "001"), Error);
  EXPECT_EQ(drive.ReadFile("C:\\TEMP\\$KX49999.001"), "someone else's");
  // Another extension is free under the same number.
  EXPECT_EQ(NewArchiveName("", "002"), "C:\\TEMP\\$KX49999.002");
}

// What runs that did not end cleanly leave in the temporary folder: work folders and working
// archives (with the partial files beside them). The next run removes those unchanged for an
// hour that no running control claims, each with a warning, and nothing else.
class LeftoverTest : public ::testing::TestWithParam<bool> {
 protected:
  struct Entry {
    const char* name;
    bool folder;
    bool old;
    bool claimed;  // a file of it is held by a running control (a claim of this test)
    bool removed;
  };

  void Plant(const Entry& e) {
    const std::string path = std::string("C:\\TEMP\\") + e.name;
    const std::string file = e.folder ? path + "\\EMPL.001" : path;
    drive_.WriteFile(file, "an unscrubbed copy");
    if (e.claimed) claims_.push_back(CurrentEnv()->ClaimFile(file));
    if (!e.old) return;
    MakeTwoHoursOld(drive_.HostPath(file));
    if (e.folder) MakeTwoHoursOld(drive_.HostPath(path));
  }

  static void MakeTwoHoursOld(const std::string& host_path) {
#ifdef _WIN32
    // std::filesystem cannot set a folder's time here: a folder opens only with backup
    // semantics.
    const HANDLE h = CreateFileA(host_path.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << host_path;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= 2ULL * 3600 * 10000000;  // 100-nanosecond steps
    const FILETIME then{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &then)) << host_path;
    CloseHandle(h);
#else
    std::filesystem::last_write_time(
        host_path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
#endif
  }

  TempDrive drive_;
  std::vector<std::unique_ptr<FileClaim>> claims_;
};

TEST_P(LeftoverTest, OnlyOldUnclaimedWorkFoldersAndArchivesAreRemovedWithAWarning) {
  const bool by_new_work_folder = GetParam();
  const Entry entries[] = {
      {"KX7", true, true, false, true},
      {"KX8", true, false, false, false},   // younger than an hour
      {"KX9", true, true, true, false},     // a running control holds its file
      {"KX010", true, true, false, false},  // no name a run gives
      {"KXDATA", true, true, false, false},
      {"$KX123.001", false, true, false, true},
      {"$KX124.001", false, true, true, false},
      {"$KX125.ABC.~part", false, true, false, true},
      {"$KX126.001.~part3", false, true, false, true},
      {"$KX127.001", false, false, false, false},
      {"KXACT001.CMP", false, true, false, false},  // an attachment: moved aside, never removed
      {"$KX128.001.BAK", false, true, false, false},
      {"NOTES.TXT", false, true, false, false},
  };
  for (const Entry& e : entries) Plant(e);
  std::vector<std::string> warnings;
  CurrentEnv()->InstallHostHooks({.message_loop_turn = {},
                                  .busy_pointer = {},
                                  .warning = [&](const std::string& m) { warnings.push_back(m); }});
  const std::string made = by_new_work_folder ? NewWorkFolder() : NewArchiveName("", "001");
  CurrentEnv()->InstallHostHooks({});

  std::vector<std::string> expected_warnings;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const std::string path = std::string("C:\\TEMP\\") + e.name;
    EXPECT_EQ(drive_.Exists(path), !e.removed);
    if (e.removed) {
      expected_warnings.push_back(
          "removed " + std::string(e.folder ? "the work folder " : "the working archive ") + path +
          (e.folder ? "\\" : "") +
          " that a run which did not end cleanly left in the temporary "
          "folder (unchanged for over an hour, held by no running control)");
    }
  }
  std::sort(warnings.begin(), warnings.end());
  std::sort(expected_warnings.begin(), expected_warnings.end());
  EXPECT_EQ(warnings, expected_warnings);
  EXPECT_TRUE(drive_.Exists(made));
}

INSTANTIATE_TEST_SUITE_P(NewWorkFolderAndNewArchiveName, LeftoverTest, ::testing::Bool());

TEST(RefuseTempFolderAsCompanyFolderTest, RefusesTheCompanyFolderInAnySpellingOnly) {
  TempDrive drive;
  drive.MakeFolder("C:\\DATA\\SUB");
  ScopedVar kxtemp("KXTEMP", "c:\\data");
  for (const char* folder : {"C:\\DATA\\", "c:\\Data", " C:\\DATA\\ "}) {
    SCOPED_TRACE(folder);
    try {
      RefuseTempFolderAsCompanyFolder(folder);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kInvalidArgument);
      EXPECT_NE(std::string(e.what()).find("KXTEMP"), std::string::npos) << e.what();
    }
  }
  for (const char* folder : {"C:\\DATA\\SUB\\", "C:\\", "C:\\OTHER\\", ""}) {
    SCOPED_TRACE(folder);
    EXPECT_NO_THROW(RefuseTempFolderAsCompanyFolder(folder));
  }
}

TEST(DeleteFilesTest, DeletesTheMatchesAndNeverComplains) {
  TempDrive drive;
  drive.WriteFile("C:\\W\\A.001", "a");
  drive.WriteFile("C:\\W\\B.001", "b");
  drive.WriteFile("C:\\W\\C.002", "c");
  DeleteFiles("C:\\W\\*.001");
  EXPECT_EQ(drive.List("C:\\W\\"), std::vector<std::string>{"C.002"});

  EXPECT_NO_THROW(DeleteFiles("C:\\W\\*.XYZ"));
  EXPECT_NO_THROW(DeleteFiles("C:\\NO SUCH FOLDER\\*.*"));
  EXPECT_NO_THROW(DeleteFiles("Q:\\UNMAPPED\\*.*"));
  EXPECT_NO_THROW(DeleteFiles(""));
}

TEST(DeleteFilesTest, GoesOnPastAFileThatCannotBeDeleted) {
  TempDrive drive;
  drive.WriteFile("C:\\W\\A.001", "a");
  drive.WriteFile("C:\\W\\B.001", "b");
  drive.WriteFile("C:\\W\\C.001", "c");
  FaultInjectionEnv faults;
  faults.Inject(
      {.op = EnvOp::kRemoveFile, .kind = ErrorKind::kAccessDenied, .path_substring = "B.001"});
  ScopedEnv scoped(&faults);
  EXPECT_NO_THROW(DeleteFiles("C:\\W\\*.001"));
  EXPECT_EQ(drive.List("C:\\W\\"), std::vector<std::string>{"B.001"});
}

TEST(SettingsTest, WriteThenReadRoundTripsInTheWindowsFolder) {
  TempDrive drive;
  EXPECT_EQ(ReadSetting(kSettingsFileName, "Debug", "SaveScrubFile", "dflt"), "dflt");
  WriteSetting(kSettingsFileName, "Debug", "SaveScrubFile", "True");
  WriteSetting(kSettingsFileName, "Debug", "LastScrubFile", "C:\\TEMP\\KXACT001.CMP");
  EXPECT_EQ(ReadSetting(kSettingsFileName, "Debug", "SaveScrubFile", ""), "True");
  EXPECT_EQ(ReadSetting(kSettingsFileName, "debug", "lastscrubfile", ""), "C:\\TEMP\\KXACT001.CMP");
  EXPECT_EQ(ReadSetting(kSettingsFileName, "Other", "SaveScrubFile", ""), "");
  EXPECT_TRUE(drive.Exists("C:\\WINDOWS\\KXACCTW.INI"));
}

TEST(SettingsTest, AWriteThatFailsIsAnError) {
  TempDrive drive;
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kWriteProfileString, .kind = ErrorKind::kNoSpace});
  ScopedEnv scoped(&faults);
  EXPECT_THROW(WriteSetting(kSettingsFileName, "Debug", "LastScrubFile", "x"), Error);
}

}  // namespace
}  // namespace karvex
