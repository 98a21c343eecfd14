#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace karvex::testing
