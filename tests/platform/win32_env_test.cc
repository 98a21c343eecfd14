// The Win32 Env on the machine's own file system (through a TempDrive's substituted C:).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/env_test_util.h"
#include "platform/win32_api.h"
#include "platform/win32_error.h"
#include "platform/win32_text.h"
#include "support/temp_drive.h"

namespace karvex::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class Win32EnvTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  TempDrive drive_;
};

// Windows drops a trailing dot or space and opens a device for a reserved name: each such
// name is refused before the call, and neither the file it would alias nor a device is touched.
TEST_F(Win32EnvTest, NamesWindowsWouldChangeOrTakeForADeviceNeverReachAFileCall) {
  drive_.WriteFile("C:\\DATA\\CUST.001", "original");
  const std::vector<std::function<void(const std::string&)>> calls = {
      [&](const std::string& p) { env_->OpenFile(p, FileAccess::kCreate); },
      [&](const std::string& p) { env_->OpenFile(p, FileAccess::kRead); },
      [&](const std::string& p) { env_->CreateFolder(p); },
      [&](const std::string& p) { env_->CopyFile("C:\\DATA\\CUST.001", p); },
      [&](const std::string& p) { env_->RenameFile("C:\\DATA\\CUST.001", p); },
      [&](const std::string& p) { env_->RemoveFile(p); },
      [&](const std::string& p) { env_->WriteProfileString(p, "A", "B", "c"); },
      [&](const std::string& p) { env_->ClaimFile(p); },
  };
  for (const char* path : {"C:\\DATA\\CUST.001.", "C:\\DATA\\CUST.001 ", "C:\\DATA\\CON",
                           "C:\\DATA\\nul.txt", "C:\\DATA\\COM1.001", "C:\\CON\\CUST.001",
                           "C:\\DATA.\\CUST.001"}) {
    SCOPED_TRACE(path);
    for (const auto& call : calls) {
      EXPECT_EQ(KindThrownBy([&] { call(path); }), ErrorKind::kBadPath);
    }
    EXPECT_FALSE(env_->PathExists(path));
  }
  EXPECT_EQ(drive_.ReadFile("C:\\DATA\\CUST.001"), "original");
  EXPECT_THAT(drive_.List("C:\\DATA"), ElementsAre("CUST.001"));
  // A mapping only: the host path of such a name can still be shown.
  EXPECT_EQ(env_->HostPath("C:\\DATA\\CON"), drive_.c_root() + "\\DATA\\CON");
}

TEST_F(Win32EnvTest, FailuresHaveTheKindsOfThePosixEnv) {
  drive_.WriteFile("C:\\DATA\\A.001", "a");
  drive_.WriteFile("C:\\DATA\\B.001", "b");
  drive_.WriteFile("C:\\DATA\\HELD.001", "held");
  drive_.WriteFile("C:\\DATA\\SUB\\X.001", "x");
  // The accounting program holds its files open without sharing while it runs.
  const HANDLE held = CreateFileW(WideFromCp1252(drive_.HostPath("C:\\DATA\\HELD.001")).c_str(),
                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    std::function<void()> call;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"open a missing file", [&] { env_->OpenFile("C:\\DATA\\NONE.001", FileAccess::kRead); },
       ErrorKind::kNotFound},
      {"open in a missing folder",
       [&] { env_->OpenFile("C:\\NOFOLDER\\A.001", FileAccess::kCreate); }, ErrorKind::kNotFound},
      {"create an existing file anew",
       [&] { env_->OpenFile("C:\\DATA\\A.001", FileAccess::kCreateNew); },
       ErrorKind::kAlreadyExists},
      {"create an existing folder", [&] { env_->CreateFolder("C:\\DATA\\SUB"); },
       ErrorKind::kAlreadyExists},
      {"create a folder where a file is", [&] { env_->CreateFolder("C:\\DATA\\A.001"); },
       ErrorKind::kAlreadyExists},
      {"rename onto an existing file",
       [&] { env_->RenameFile("C:\\DATA\\A.001", "C:\\DATA\\B.001"); }, ErrorKind::kAlreadyExists},
      {"open a file another program holds",
       [&] { env_->OpenFile("C:\\DATA\\HELD.001", FileAccess::kRead); }, ErrorKind::kInUse},
      {"copy a file another program holds",
       [&] { env_->CopyFile("C:\\DATA\\HELD.001", "C:\\DATA\\C.001"); }, ErrorKind::kInUse},
      {"open a folder", [&] { env_->OpenFile("C:\\DATA\\SUB", FileAccess::kRead); },
       ErrorKind::kAccessDenied},
      {"size of a folder", [&] { env_->GetFileSize("C:\\DATA\\SUB"); }, ErrorKind::kAccessDenied},
      {"remove a folder that is not empty", [&] { env_->RemoveFolder("C:\\DATA\\SUB"); },
       ErrorKind::kAccessDenied},
      {"copy a missing file", [&] { env_->CopyFile("C:\\DATA\\NONE.001", "C:\\DATA\\C.001"); },
       ErrorKind::kNotFound},
      {"a drive that is not mapped", [&] { env_->OpenFile("Q:\\A.001", FileAccess::kRead); },
       ErrorKind::kBadPath},
      {"a device path", [&] { env_->OpenFile("\\\\?\\C:\\A.001", FileAccess::kRead); },
       ErrorKind::kBadPath},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindThrownBy(c.call), c.kind) << c.what;
  }
  CloseHandle(held);
  EXPECT_EQ(drive_.ReadFile("C:\\DATA\\A.001"), "a");
  EXPECT_EQ(drive_.ReadFile("C:\\DATA\\B.001"), "b");
  EXPECT_FALSE(drive_.Exists("C:\\DATA\\C.001"));
  // The message names the path as the caller spelled it.
  EXPECT_THAT(MessageThrownBy([&] { env_->OpenFile("C:\\DATA\\NONE.001", FileAccess::kRead); }),
              HasSubstr("cannot open C:\\DATA\\NONE.001"));
}

TEST(Win32ErrorTest, SystemErrorsMapToTheErrorKindsAboveTheSeam) {
  const std::pair<DWORD, ErrorKind> cases[] = {
      {ERROR_DISK_FULL, ErrorKind::kNoSpace},
      {ERROR_HANDLE_DISK_FULL, ErrorKind::kNoSpace},
      {ERROR_ACCESS_DENIED, ErrorKind::kAccessDenied},
      {ERROR_SHARING_VIOLATION, ErrorKind::kInUse},
      {ERROR_LOCK_VIOLATION, ErrorKind::kInUse},
      {ERROR_WRITE_PROTECT, ErrorKind::kAccessDenied},
      {ERROR_FILE_NOT_FOUND, ErrorKind::kNotFound},
      {ERROR_PATH_NOT_FOUND, ErrorKind::kNotFound},
      {ERROR_ALREADY_EXISTS, ErrorKind::kAlreadyExists},
      {ERROR_FILE_EXISTS, ErrorKind::kAlreadyExists},
      {ERROR_INVALID_NAME, ErrorKind::kBadPath},
      {ERROR_CRC, ErrorKind::kIoError},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(KindOfWin32Error(code), kind) << code;
  }
  const Error e = Win32Error(ERROR_DISK_FULL, "cannot write", "C:\\A.001", "C:\\T\\c\\A.001");
  EXPECT_EQ(e.kind(), ErrorKind::kNoSpace);
  EXPECT_THAT(e.what(), HasSubstr("cannot write C:\\A.001 (C:\\T\\c\\A.001): "));
  EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
}

// Every 1252 byte comes back through UTF-16, and names reach the disk as the characters they
// stand for.
TEST_F(Win32EnvTest, TextsAreWindows1252AboveTheSeamAndUtf16OnTheDisk) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Cp1252FromWide(WideFromCp1252(one)), one) << b;
  }
  EXPECT_EQ(WideFromCp1252("\x80\x8C\xE9"), L"\u20AC\u0152\u00E9");
  EXPECT_EQ(Cp1252FromWide(L"\u4E2D"), std::nullopt);
  const std::string name = "Soci\xE9t\xE9 \x80\x8C.001";  // Société €Œ.001
  env_->CreateFolder("C:\\DATA");
  env_->OpenFile("C:\\DATA\\" + name, FileAccess::kCreate)->WriteAt(0, "x", 1);
  EXPECT_THAT(env_->ListFiles("C:\\DATA\\*.001"), ElementsAre(name));
  const std::filesystem::path on_disk =
      std::filesystem::path(drive_.c_root()) / "DATA" / L"Soci\u00E9t\u00E9 \u20AC\u0152.001";
  EXPECT_TRUE(std::filesystem::exists(on_disk));
  // A name 1252 cannot spell is not listed.
  std::filesystem::create_directories(std::filesystem::path(drive_.c_root()) / "DATA");
  { std::ofstream(std::filesystem::path(drive_.c_root()) / "DATA" / L"\u4E2D.001") << "y"; }
  EXPECT_THAT(env_->ListFiles("C:\\DATA\\*.001"), ElementsAre(name));
}

TEST_F(Win32EnvTest, PathsLongerThanTheOldLimitWork) {
  std::string folder = "C:\\DATA";
  while (folder.size() < 300) folder += "\\A_RATHER_LONG_FOLDER_NAME";
  size_t start = 3;
  env_->CreateFolder("C:\\DATA");
  for (size_t slash; (slash = folder.find('\\', start)) != std::string::npos; start = slash + 1) {
    if (folder.substr(0, slash) != "C:\\DATA") env_->CreateFolder(folder.substr(0, slash));
  }
  env_->CreateFolder(folder);
  const std::string file = folder + "\\CUST.001";
  env_->OpenFile(file, FileAccess::kCreate)->WriteAt(0, "deep", 4);
  EXPECT_EQ(env_->GetFileSize(file), 4u);
  EXPECT_THAT(env_->ListFiles(folder + "\\*.001"), ElementsAre("CUST.001"));
  env_->CopyFile(file, folder + "\\COPY.001");
  env_->RenameFile(folder + "\\COPY.001", folder + "\\MOVED.001");
  EXPECT_THAT(env_->ListFiles(folder + "\\*.*"), UnorderedElementsAre("CUST.001", "MOVED.001"));
  env_->RemoveFile(folder + "\\MOVED.001");
  EXPECT_FALSE(env_->PathExists(folder + "\\MOVED.001"));
}

TEST_F(Win32EnvTest, ListingsLeaveOutFoldersAndHiddenAndSystemFilesAndDataListingsSayWhy) {
  drive_.WriteFile("C:\\DATA\\CUST.001", "c");
  drive_.WriteFile("C:\\DATA\\HIDDEN.001", "h");
  drive_.WriteFile("C:\\DATA\\SYSTEM.001", "s");
  drive_.MakeFolder("C:\\DATA\\FOLDER.001");
  ASSERT_TRUE(SetFileAttributesW(WideFromCp1252(drive_.HostPath("C:\\DATA\\HIDDEN.001")).c_str(),
                                 FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(WideFromCp1252(drive_.HostPath("C:\\DATA\\SYSTEM.001")).c_str(),
                                 FILE_ATTRIBUTE_SYSTEM));
  EXPECT_THAT(env_->ListFiles("C:\\DATA\\*.001"), ElementsAre("CUST.001"));
  std::vector<std::string> warnings;
  env_->InstallHostHooks({{}, {}, [&](const std::string& w) { warnings.push_back(w); }, {}, {}});
  EXPECT_THAT(env_->ListDataFiles("c:\\data\\*.001"), ElementsAre("CUST.001"));
  env_->InstallHostHooks({});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("FOLDER.001"));
  EXPECT_THAT(env_->ListFolders("C:\\DATA\\"), ElementsAre("FOLDER.001"));
  // "*." lists the names without an extension.
  drive_.WriteFile("C:\\DATA\\NOEXT", "n");
  EXPECT_THAT(env_->ListFiles("C:\\DATA\\*."), ElementsAre("NOEXT"));
}

// Copies are made to be scrubbed: a read-only original gives a copy that can be written.
TEST_F(Win32EnvTest, ACopyOfAReadOnlyFileCanBeWrittenAndTheOriginalStaysReadOnly) {
  drive_.WriteFile("C:\\DATA\\CUST.001", "customer");
  const std::wstring original = WideFromCp1252(drive_.HostPath("C:\\DATA\\CUST.001"));
  ASSERT_TRUE(SetFileAttributesW(original.c_str(), FILE_ATTRIBUTE_READONLY));
  env_->CreateFolder("C:\\WORK");
  env_->CopyFile("C:\\DATA\\CUST.001", "C:\\WORK\\CUST.001");
  env_->OpenFile("C:\\WORK\\CUST.001", FileAccess::kReadWrite)->WriteAt(0, "C", 1);
  EXPECT_EQ(drive_.ReadFile("C:\\WORK\\CUST.001"), "Customer");
  EXPECT_NE(GetFileAttributesW(original.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\CUST.001", "c:\\data\\cust.001"); }),
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(drive_.ReadFile("C:\\DATA\\CUST.001"), "customer");
}

// A second name of a file at the target is replaced by the copy, never written through: the
// file keeps its bytes under its first name. An existing target stays when the copy fails, and
// SameFile tells the two names of one file from two files.
TEST_F(Win32EnvTest, CopyFileReplacesASecondNameAtTheTargetAndKeepsItWhenTheCopyFails) {
  drive_.WriteFile("C:\\DATA\\CUST.001", "the copy's bytes");
  drive_.WriteFile("C:\\KEEP\\ORIGINAL.001", "an original that must not change");
  env_->CreateFolder("C:\\OUT");
  const std::wstring keep = WideFromCp1252(drive_.HostPath("C:\\KEEP\\ORIGINAL.001"));
  const std::wstring second = WideFromCp1252(drive_.HostPath("C:\\OUT\\HARD.CMP"));
  ASSERT_TRUE(CreateHardLinkW(second.c_str(), keep.c_str(), nullptr));
  EXPECT_TRUE(env_->SameFile("C:\\KEEP\\ORIGINAL.001", "C:\\OUT\\HARD.CMP"));
  EXPECT_FALSE(env_->SameFile("C:\\KEEP\\ORIGINAL.001", "C:\\DATA\\CUST.001"));
  EXPECT_FALSE(env_->SameFile("C:\\KEEP\\ORIGINAL.001", "C:\\OUT\\NONE.CMP"));
  env_->CopyFile("C:\\DATA\\CUST.001", "C:\\OUT\\HARD.CMP");
  EXPECT_EQ(drive_.ReadFile("C:\\OUT\\HARD.CMP"), "the copy's bytes");
  EXPECT_EQ(drive_.ReadFile("C:\\KEEP\\ORIGINAL.001"), "an original that must not change");
  EXPECT_FALSE(env_->SameFile("C:\\KEEP\\ORIGINAL.001", "C:\\OUT\\HARD.CMP"));
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\NONE.001", "C:\\OUT\\HARD.CMP"); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(drive_.ReadFile("C:\\OUT\\HARD.CMP"), "the copy's bytes");
  EXPECT_THAT(drive_.List("C:\\OUT"), ElementsAre("HARD.CMP"));
  // A data read of the folder's own file is a plain read.
  env_->CopyDataFile("C:\\DATA\\CUST.001", "C:\\OUT\\DATA.CMP");
  EXPECT_EQ(drive_.ReadFile("C:\\OUT\\DATA.CMP"), "the copy's bytes");
  std::unique_ptr<File> file = env_->OpenFile("C:\\DATA\\CUST.001", FileAccess::kReadData);
  EXPECT_EQ(file->Size(), 16u);
}

TEST_F(Win32EnvTest, ShortPathNamesTheSameFileThroughTheSubstitutedDrive) {
  drive_.WriteFile("C:\\A LONG FOLDER NAME\\A LONG FILE NAME.DATA", "content");
  const std::string short_path = env_->ShortPath("C:\\A LONG FOLDER NAME\\A LONG FILE NAME.DATA");
  ASSERT_FALSE(short_path.empty());
  EXPECT_EQ(short_path.rfind("C:\\", 0), 0u) << short_path;
  EXPECT_EQ(short_path.find(' '), std::string::npos) << short_path;
  EXPECT_EQ(drive_.ReadFile(short_path), "content");
}

TEST_F(Win32EnvTest, AClaimedFileIsRefusedToASecondClaimYetCanBeReadAndRenamed) {
  drive_.WriteFile("C:\\TEMP\\KXACT001.CMP", "archive");
  auto first = env_->ClaimFile("C:\\TEMP\\KXACT001.CMP");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(env_->ClaimFile("C:\\TEMP\\KXACT001.CMP"), nullptr);
  char buf[7];
  EXPECT_EQ(env_->OpenFile("C:\\TEMP\\KXACT001.CMP", FileAccess::kRead)->ReadAt(0, buf, 7), 7u);
  env_->RenameFile("C:\\TEMP\\KXACT001.CMP", "C:\\TEMP\\KEPT.CMP");
  EXPECT_EQ(env_->ClaimFile("C:\\TEMP\\KEPT.CMP"), nullptr);  // the claim went with the file
  first.reset();
  EXPECT_NE(env_->ClaimFile("C:\\TEMP\\KEPT.CMP"), nullptr);
  EXPECT_EQ(KindThrownBy([&] { env_->ClaimFile("C:\\TEMP\\NONE.CMP"); }), ErrorKind::kNotFound);
}

// Two host threads (apartments) of one process are two runs: a claim of one holds against the
// other as against another process.
TEST_F(Win32EnvTest, AClaimHoldsAgainstAnotherThreadOfTheProcess) {
  drive_.WriteFile("C:\\TEMP\\KXACT001.CMP", "archive");
  auto claim = env_->ClaimFile("C:\\TEMP\\KXACT001.CMP");
  ASSERT_NE(claim, nullptr);
  const auto claimed_from_another_thread = [&] {
    bool granted = false;
    std::thread other([&] { granted = env_->ClaimFile("C:\\TEMP\\KXACT001.CMP") != nullptr; });
    other.join();
    return granted;
  };
  EXPECT_FALSE(claimed_from_another_thread());
  claim.reset();
  EXPECT_TRUE(claimed_from_another_thread());
}

TEST_F(Win32EnvTest, SubstitutedDrivesMapBothWaysAndOtherPathsStayAsTheyAre) {
  EXPECT_EQ(env_->HostPath("c:\\Data\\..\\X\\.\\Y.001"), drive_.c_root() + "\\X\\Y.001");
  EXPECT_EQ(env_->WindowsPath(drive_.c_root() + "\\X\\Y.001"), "C:\\X\\Y.001");
  EXPECT_EQ(env_->WindowsPath(drive_.c_root()), "C:\\");
  EXPECT_EQ(env_->HostPath("\\\\server\\share\\DATA\\CUST.001"),
            "\\\\server\\share\\DATA\\CUST.001");
  EXPECT_EQ(env_->Drives().front(), "C:");
  EXPECT_EQ(env_->WindowsFolder(), "C:\\WINDOWS\\");
  EXPECT_EQ(KindThrownBy([&] { env_->PluginFunction("karvex-no-such-plugin", "f"); }),
            ErrorKind::kNotFound);
}

// The turn the scrub gives after every record pumps the thread's own messages (at most every
// few milliseconds) and calls the host's hook every time; the busy pointer is the wait cursor.
TEST_F(Win32EnvTest, MessageLoopTurnPumpsTheThreadsMessagesAndBusyPointerShowsTheWaitCursor) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
  int turns = 0;
  std::vector<bool> busy;
  env_->InstallHostHooks({[&] { ++turns; }, [&](bool b) { busy.push_back(b); }, {}, {}, {}});
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
  Sleep(30);
  env_->MessageLoopTurn();
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "the message is still queued";
  for (int i = 0; i < 1000; ++i) env_->MessageLoopTurn();
  EXPECT_EQ(turns, 1001);

  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  env_->SetBusyPointer(true);
  EXPECT_EQ(GetCursor(), wait);
  env_->SetBusyPointer(false);
  EXPECT_NE(GetCursor(), wait);
  env_->InstallHostHooks({});
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

// User and folder names outside Windows-1252 are common; the temporary folder is then named by
// its short names, and a folder that has none fails the call, naming the variable, rather than
// letting the work move elsewhere.
TEST_F(Win32EnvTest, ATempFolderWindows1252CannotSpellIsNamedByItsShortName) {
  const std::filesystem::path users =
      std::filesystem::path(WideFromCp1252(drive_.c_root())) / L"U\u017Cytkownicy";
  std::filesystem::create_directories(users / L"Temp");
  ScopedVar kxtemp("KXTEMP", nullptr);
  ScopedVar temp("TEMP", "C:\\placeholder");
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", (users / L"Temp").wstring().c_str()));
  const std::string folder = env_->GetVar("TEMP");
  EXPECT_EQ(folder.rfind("C:\\", 0), 0u) << folder;
  EXPECT_EQ(folder.substr(folder.size() - 5), "\\Temp") << folder;
  EXPECT_TRUE(std::all_of(folder.begin(), folder.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  })) << folder;
  EXPECT_TRUE(env_->FolderExists(folder)) << folder;
  env_->OpenFile(folder + "\\$KX1.001", FileAccess::kCreateNew);
  EXPECT_TRUE(std::filesystem::exists(users / L"Temp" / L"$KX1.001"));

  ASSERT_TRUE(SetEnvironmentVariableW(L"KXTEMP", (users / L"Tw\u00F3j \u017C").wstring().c_str()));
  const std::string reason = MessageThrownBy([&] { env_->GetVar("KXTEMP"); });
  EXPECT_THAT(reason, HasSubstr("KXTEMP is "));
  EXPECT_THAT(reason, HasSubstr("Tw\xF3j ?"));
  EXPECT_EQ(KindThrownBy([&] { env_->GetVar("KXTEMP"); }), ErrorKind::kBadPath);
}

// A host that quits while a run gives turns must still quit: the WM_QUIT a turn takes from the
// queue is there again, with its exit code, when the turn returns.
TEST_F(Win32EnvTest, AQuitSeenDuringATurnIsLeftForTheHostsOwnLoop) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
  PostQuitMessage(42);
  Sleep(30);
  env_->MessageLoopTurn();
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the turn dropped the quit";
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "a message " << msg.message;
}

}  // namespace
}  // namespace karvex::testing
