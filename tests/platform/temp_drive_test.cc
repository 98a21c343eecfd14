#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env.h"
#ifdef _WIN32
#include "platform/win32_api.h"
#endif

namespace karvex::testing {
namespace {

TEST(TempDriveTest, MapsCAndTempAndRestoresEverythingWhenDestroyed) {
  const char* drives_before = std::getenv("KARVEX_DRIVES");
  const std::string drives_saved = drives_before != nullptr ? drives_before : "<unset>";
  std::string root;
  {
    TempDrive drive;
    root = drive.c_root();
#ifdef _WIN32
    EXPECT_EQ(Env::Default()->HostPath("C:\\TEMP\\x"), root + "\\TEMP\\x");
#else
    EXPECT_EQ(Env::Default()->HostPath("C:\\TEMP\\x"), root + "/TEMP/x");
#endif
    EXPECT_EQ(Env::Default()->GetVar("KXTEMP"), "C:\\TEMP\\");
    EXPECT_TRUE(Env::Default()->FolderExists("C:\\TEMP\\"));
    EXPECT_EQ(drive.component_folder(), "C:\\KARVEX\\");
    drive.WriteFile("C:\\DATA\\SUB\\A.001", std::string("x\0y", 3));
    EXPECT_EQ(drive.ReadFile("c:\\data\\sub\\a.001"), std::string("x\0y", 3));
    EXPECT_EQ(drive.List("C:\\DATA\\"), std::vector<std::string>{"SUB"});
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  const char* drives_after = std::getenv("KARVEX_DRIVES");
  EXPECT_EQ(drives_after != nullptr ? drives_after : "<unset>", drives_saved);
}

TEST(TempDriveTest, MapsDOnRequestAndKeepsTheRunnersComponentFolder) {
  const char* runner_value = std::getenv("KARVEX_COMPONENT_DIR");
  // A copy: changing the environment may move the variables' texts.
  const std::optional<std::string> runner =
      runner_value != nullptr ? std::optional<std::string>(runner_value) : std::nullopt;
  TempDrive drive({.map_d = true, .keep_component_dir = true});
  EXPECT_EQ(Env::Default()->Drives(), (std::vector<std::string>{"C:", "D:", "Z:"}));
  drive.WriteFile("D:\\X.TXT", "d");
  EXPECT_TRUE(std::filesystem::exists(drive.d_root() + "/X.TXT"));
  if (runner) {
    EXPECT_EQ(Env::Default()->HostPath(drive.component_folder()),
              (std::filesystem::path(*runner) / "").lexically_normal().make_preferred().string());
  }
}

// What a test leaves on the drive goes with it: read-only files and folders, and folders
// deeper than the old 260-character limit of Windows paths.
TEST(TempDriveTest, RemovesReadOnlyPartsAndDeepFoldersWhenDestroyed) {
  std::string root;
  {
    TempDrive drive;
    root = drive.c_root();
    Env* env = Env::Default();
    std::string folder = "C:\\DATA";
    env->CreateFolder(folder);
    while (folder.size() < 300) {
      folder += "\\A_RATHER_LONG_FOLDER_NAME";
      env->CreateFolder(folder);
    }
    env->OpenFile(folder + "\\CUST.001", FileAccess::kCreate)->WriteAt(0, "deep", 4);
    drive.WriteFile("C:\\RO\\CUST.001", "kept");
    const std::filesystem::perms read_only =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec;
    std::filesystem::permissions(drive.HostPath("C:\\RO\\CUST.001"), read_only);
    std::filesystem::permissions(drive.HostPath("C:\\RO"), read_only);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root).parent_path())) << root;
}

// On a free letter the drive replaces no drive of the machine, so a host path of one of its
// folders (on Windows a path of the machine's own C: or the like) reaches the same file as the
// drive's letter does. On POSIX, where C: is no drive of the machine, the drive stays C:.
TEST(TempDriveTest, OnAFreeLetterLeavesEveryDriveOfTheMachineItself) {
  TempDrive drive({.map_d = true, .free_letter = true});
  Env* env = Env::Default();
  const std::string file = drive.letter() + "\\DATA\\A.001";
  drive.WriteFile(file, "abc");
  const std::string host = drive.HostPath(file);
  EXPECT_EQ(env->GetFileSize(host), 3u) << host;
  EXPECT_EQ(env->WindowsPath(host), file);
  EXPECT_EQ(env->GetVar("KXTEMP"), drive.letter() + "\\TEMP\\");
  EXPECT_EQ(drive.temp_folder(), drive.letter() + "\\TEMP\\");
  EXPECT_EQ(drive.component_folder(), drive.letter() + "\\KARVEX\\");
  drive.WriteFile(drive.d_letter() + "\\X.TXT", "d");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(drive.d_root()) / "X.TXT"));
  // B: is never one of the drive's letters; its helpers keep to their own.
  EXPECT_THROW(drive.WriteFile("B:\\X.TXT", "x"), std::runtime_error);
  EXPECT_THROW(drive.HostPath("b:\\X.TXT"), std::runtime_error);
#ifdef _WIN32
  const DWORD machine = GetLogicalDrives();
  std::vector<std::string> expected = {drive.letter(), drive.d_letter()};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (machine & (DWORD{1} << (letter - 'A'))) expected.push_back(std::string(1, letter) + ":");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(env->Drives(), expected) << "a letter of the machine was replaced";
  EXPECT_NE(drive.letter(), drive.d_letter());
#else
  EXPECT_EQ(drive.letter(), "C:");
  EXPECT_EQ(drive.d_letter(), "D:");
  EXPECT_EQ(env->Drives(), (std::vector<std::string>{"C:", "D:", "Z:"}));
#endif
}

}  // namespace
}  // namespace karvex::testing
