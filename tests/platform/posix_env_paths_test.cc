// Mapping between Windows paths and host paths through the drive table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/env.h"
#include "platform/env_test_util.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using testing::KindThrownBy;
using testing::MessageThrownBy;
using testing::ScopedCwd;
using testing::ScopedVar;
using testing::TempDrive;
namespace fs = std::filesystem;

// Checks how the Env turns Windows paths into host paths and back. The fixture maps C: and D: to
// temporary folders, and tests that need another table set KARVEX_DRIVES for their own scope. The
// Env object stays the same throughout, so the table in force must follow the variable. Going to
// the host, components are matched against the names on disk, so files are created before a path
// is resolved; going back, the drive is chosen by its root folder.
class PathMappingTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  TempDrive drive_{{.map_d = true}};
  // Initialized from drive_, so it must stay declared after it.
  const std::string& c_ = drive_.c_root();
};

TEST_F(PathMappingTest, ResolvesEachComponentWithoutRegardToCase) {
  fs::create_directories(c_ + "/Data/Sub");
  std::ofstream(c_ + "/Data/Sub/Cust.001") << "x";
  struct Case {
    const char* windows;
    std::string host;
  };
  // X does not exist, yet X\.. vanishes: ".." is settled in the path's text, not by visiting the
  // folder. A trailing separator is kept, as in /Data/Sub/.
  const Case cases[] = {
      {"C:\\DATA\\SUB\\CUST.001", c_ + "/Data/Sub/Cust.001"},
      {"c:\\data\\sub\\cust.001", c_ + "/Data/Sub/Cust.001"},
      {"C:/Data/Sub/Cust.001", c_ + "/Data/Sub/Cust.001"},  // forward slashes accepted
      {"C:\\DATA\\SUB\\", c_ + "/Data/Sub/"},
      {"C:\\DATA\\.\\X\\..\\SUB", c_ + "/Data/Sub"},
      {"C:\\..\\..\\DATA", c_ + "/Data"},  // ".." stops at the drive root
      {"C:\\", c_ + "/"},
      // A missing component and all after it are kept as spelled.
      {"C:\\DATA\\NewDir\\New.TXT", c_ + "/Data/NewDir/New.TXT"},
      {"D:\\X", drive_.d_root() + "/X"},
  };
  for (const Case& c : cases) EXPECT_EQ(env_->HostPath(c.windows), c.host) << c.windows;
}

TEST_F(PathMappingTest, PrefersTheExactNameAndRefusesToGuessBetweenSeveral) {
  // Needs a host file system that tells case apart; otherwise these would be two files, not four.
  for (const char* name : {"a.txt", "A.TXT", "b.txt", "B.Txt"}) std::ofstream(c_ + "/" + name);
  EXPECT_EQ(env_->HostPath("C:\\A.TXT"), c_ + "/A.TXT");
  EXPECT_EQ(env_->HostPath("C:\\a.txt"), c_ + "/a.txt");
  // "B.TXT" matches two names, neither exactly: no match, kept as spelled.
  EXPECT_EQ(env_->HostPath("C:\\B.TXT"), c_ + "/B.TXT");
  EXPECT_FALSE(env_->PathExists("C:\\B.TXT"));
  EXPECT_TRUE(env_->PathExists("C:\\b.txt"));
}

TEST_F(PathMappingTest, ConvertsNonAsciiNamesBetween1252AndUtf8) {
  std::ofstream(c_ + "/Caf\xC3\xA9.txt") << "x";
  // 0xC9 is the capital É of 1252 and the file has the small é, so case is ignored beyond ASCII
  // too.
  EXPECT_EQ(env_->HostPath("C:\\CAF\xC9.TXT"), c_ + "/Caf\xC3\xA9.txt");
  EXPECT_EQ(env_->WindowsPath(c_ + "/Caf\xC3\xA9.txt"), "C:\\Caf\xE9.txt");
  // 0x80 is the euro sign in 1252, U+20AC, but a control character in Latin-1; the expected three
  // bytes are its UTF-8 form.
  EXPECT_EQ(env_->HostPath("C:\\\x80.TXT"), c_ + "/\xE2\x82\xAC.TXT");
  // A host name without a Windows spelling cannot become a Windows path.
  EXPECT_EQ(KindThrownBy([&] { env_->WindowsPath(c_ + "/\xE4\xB8\xAD.txt"); }),
            ErrorKind::kBadPath);
}

TEST_F(PathMappingTest, RoundTripsHostToWindowsToHost) {
  fs::create_directories(c_ + "/Data/Sub");
  std::ofstream(c_ + "/Data/Sub/Cust.001");
  // The last path does not exist; it survives because missing names are kept as spelled.
  for (const std::string& host : {c_ + "/Data/Sub/Cust.001", c_ + "/Data/Sub/", c_ + "/",
                                  drive_.d_root() + "/new file.txt"}) {
    const std::string windows = env_->WindowsPath(host);
    EXPECT_EQ(env_->HostPath(windows), host) << windows;
  }
  EXPECT_EQ(env_->WindowsPath(c_ + "/Data/Sub/Cust.001"), "C:\\Data\\Sub\\Cust.001");
  EXPECT_EQ(env_->WindowsPath(c_), "C:\\");
  // Doubled slashes, "." and ".." are tidied away, while the trailing slash becomes a backslash.
  EXPECT_EQ(env_->WindowsPath(c_ + "/Data//./Sub/../Sub/"), "C:\\Data\\Sub\\");
  EXPECT_EQ(env_->WindowsPath("C:\\Already\\Windows"), "C:\\Already\\Windows");
}

TEST_F(PathMappingTest, WindowsPathTakesTheDriveWithTheLongestRoot) {
  fs::create_directories(c_ + "/inner/deeper");
  fs::create_directories(c_ + "/innerX");
  // The roots are nested, so a file under inner lies below all three drives, and E: must win as
  // the deepest. The letter is given as "e" but listed as "E:".
  const std::string drives = "C:=" + c_ + ";e:=" + c_ + "/inner;Z:=/";
  ScopedVar var("KARVEX_DRIVES", drives.c_str());
  EXPECT_EQ(env_->Drives(), (std::vector<std::string>{"C:", "E:", "Z:"}));
  EXPECT_EQ(env_->WindowsPath(c_ + "/inner/deeper/F"), "E:\\deeper\\F");
  EXPECT_EQ(env_->WindowsPath(c_ + "/inner"), "E:\\");
  EXPECT_EQ(env_->WindowsPath(c_ + "/innerX/F"),
            "C:\\innerX\\F");  // a prefix of a name is not a folder
  EXPECT_EQ(env_->WindowsPath("/usr/lib"), "Z:\\usr\\lib");
  EXPECT_EQ(env_->HostPath("e:\\DEEPER"), c_ + "/inner/deeper");
}

// A letter given twice, in either case: the later mapping holds, and the drive is listed once.
TEST_F(PathMappingTest, ADriveLetterGivenTwiceTakesItsLastMapping) {
  fs::create_directories(c_ + "/first");
  fs::create_directories(c_ + "/second");
  const std::string drives = "D:=" + c_ + "/first;C:=" + c_ + ";d:=" + c_ + "/second";
  ScopedVar var("KARVEX_DRIVES", drives.c_str());
  EXPECT_EQ(env_->Drives(), (std::vector<std::string>{"C:", "D:"}));
  EXPECT_EQ(env_->HostPath("D:\\X"), c_ + "/second/X");
  EXPECT_EQ(env_->WindowsPath(c_ + "/second/X"), "D:\\X");
  // Nothing maps to /first any more, so its files are reached through C:, the next root above.
  EXPECT_EQ(env_->WindowsPath(c_ + "/first/X"), "C:\\first\\X");
}

TEST_F(PathMappingTest, UnmappedDriveAndUnmappedHostPathAreBadPaths) {
  const std::string drives = "C:=" + c_;
  ScopedVar var("KARVEX_DRIVES", drives.c_str());
  EXPECT_EQ(KindThrownBy([&] { env_->HostPath("Q:\\DATA\\X"); }), ErrorKind::kBadPath);
  EXPECT_THAT(MessageThrownBy([&] { env_->HostPath("Q:\\DATA\\X"); }),
              ::testing::HasSubstr("Q:\\DATA\\X"));
  EXPECT_EQ(KindThrownBy([&] { env_->WindowsPath("/usr/lib"); }), ErrorKind::kBadPath);
  // A network share has no drive letter and so no entry in the table.
  EXPECT_EQ(KindThrownBy([&] { env_->HostPath("\\\\server\\share\\x"); }), ErrorKind::kBadPath);
  // Asking whether a path exists answers false where resolving the same path throws.
  EXPECT_FALSE(env_->PathExists("Q:\\DATA\\X"));
}

TEST_F(PathMappingTest, MalformedDriveTableIsABadPath) {
  // In turn: no colon, no equals sign, a digit for a letter, and an empty root.
  for (const char* table : {"C=/tmp", "C:/tmp", "1:=/tmp", "C:="}) {
    ScopedVar var("KARVEX_DRIVES", table);
    EXPECT_EQ(KindThrownBy([&] { env_->Drives(); }), ErrorKind::kBadPath) << table;
  }
}

TEST_F(PathMappingTest, DefaultTableMapsCUnderXdgDataHomeAndZToRoot) {
  // Without the variable the default table holds.
  ScopedVar drives("KARVEX_DRIVES", nullptr);
  const std::string xdg = c_ + "/xdg";
  ScopedVar home("XDG_DATA_HOME", xdg.c_str());
  EXPECT_EQ(env_->Drives(), (std::vector<std::string>{"C:", "Z:"}));
  EXPECT_EQ(env_->HostPath("C:\\WINDOWS\\KXACCTW.INI"),
            xdg + "/karvex/drive_c/WINDOWS/KXACCTW.INI");
  EXPECT_EQ(env_->HostPath("Z:\\etc"), "/etc");
}

TEST_F(PathMappingTest, RelativePathsResolveAgainstTheCurrentFolder) {
  fs::create_directories(c_ + "/Work/Sub");
  // The folder must exist before the process can change into it.
  ScopedCwd cwd(c_ + "/Work");
  EXPECT_EQ(env_->CurrentFolder(), "C:\\Work\\");
  EXPECT_EQ(env_->HostPath("SUB\\F.TXT"), c_ + "/Work/Sub/F.TXT");
  // A single leading backslash keeps the current drive but not its folder: the result is /Top, not
  // /Work/Top.
  EXPECT_EQ(env_->HostPath("\\Top"), c_ + "/Top");  // root of the current drive
  EXPECT_EQ(env_->WindowsPath("Sub/F.TXT"), "C:\\Work\\Sub\\F.TXT");
}

// The empty string, not an error, says that there is no short form.
TEST_F(PathMappingTest, HasNoShortPaths) { EXPECT_EQ(env_->ShortPath("C:\\TEMP\\"), ""); }

}  // namespace
}  // namespace karvex
