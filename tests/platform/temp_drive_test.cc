#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/env.h"

namespace karvex::testing {
namespace {

TEST(TempDriveTest, MapsCAndTempAndRestoresEverythingWhenDestroyed) {
  const char* drives_before = std::getenv("KARVEX_DRIVES");
  const std::string drives_saved = drives_before != nullptr ? drives_before : "<unset>";
  std::string root;
  {
    TempDrive drive;
    root = drive.c_root();
    EXPECT_EQ(Env::Default()->HostPath("C:\\TEMP\\x"), root + "/TEMP/x");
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
  const char* runner = std::getenv("KARVEX_COMPONENT_DIR");
  TempDrive drive({.map_d = true, .keep_component_dir = true});
  EXPECT_EQ(Env::Default()->Drives(), (std::vector<std::string>{"C:", "D:", "Z:"}));
  drive.WriteFile("D:\\X.TXT", "d");
  EXPECT_TRUE(std::filesystem::exists(drive.d_root() + "/X.TXT"));
  if (runner != nullptr) {
    EXPECT_EQ(Env::Default()->HostPath(drive.component_folder()),
              std::filesystem::path(runner).lexically_normal().string() + "/");
  }
}

}  // namespace
}  // namespace karvex::testing
