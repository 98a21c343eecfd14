// Names resolved without regard to case in a folder under a FolderNamesHold: the same answers
// as without the hold, through every change the Env makes there itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/env.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using testing::TempDrive;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

class FolderNamesTest : public ::testing::Test {
 protected:
  // A file made behind the Env's back.
  void Touch(const std::string& host_name) {
    std::ofstream(drive_.c_root() + "/H/" + host_name, std::ios::binary) << "x";
  }
  // The host name the Env resolves `name` in C:\H\ to.
  std::string Resolved(const std::string& name) {
    return fs::path(env_->HostPath("C:\\H\\" + name)).filename().string();
  }
  std::vector<std::string> HostNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(drive_.c_root() + "/H")) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  TempDrive drive_;
  Env* env_ = Env::Default();
};

TEST_F(FolderNamesTest, HeldFolderResolvesEveryCaseThroughTheEnvsOwnChanges) {
  drive_.MakeFolder("C:\\H");
  Touch("before.txt");
  Touch("Twin.txt");
  Touch("twin.TXT");
  drive_.WriteFile("C:\\ELSEWHERE\\MOVED.TXT", "m");
  std::unique_ptr<FolderNamesHold> hold = env_->HoldFolderNames("C:\\H\\");
  ASSERT_NE(hold, nullptr);

  // What was there before: found in any case; two names of one spelling stay ambiguous.
  EXPECT_EQ(Resolved("BEFORE.TXT"), "before.txt");
  EXPECT_FALSE(env_->PathExists("C:\\H\\TWIN.TXT"));

  env_->OpenFile("C:\\H\\Created.txt", FileAccess::kCreateNew);
  env_->OpenFile("C:\\H\\truncated.txt", FileAccess::kCreate);
  env_->CopyFile("C:\\H\\before.txt", "C:\\H\\Copy.txt");
  env_->CreateFolder("C:\\H\\Sub");
  env_->RenameFile("C:\\ELSEWHERE\\MOVED.TXT", "C:\\H\\Moved.txt");
  env_->RenameFile("C:\\H\\CREATED.TXT", "C:\\H\\Renamed.txt");
  EXPECT_EQ(Resolved("TRUNCATED.TXT"), "truncated.txt");
  EXPECT_EQ(Resolved("copy.TXT"), "Copy.txt");
  EXPECT_TRUE(env_->FolderExists("C:\\H\\SUB"));
  EXPECT_EQ(Resolved("MOVED.txt"), "Moved.txt");
  EXPECT_EQ(Resolved("RENAMED.TXT"), "Renamed.txt");
  EXPECT_FALSE(env_->PathExists("C:\\H\\created.txt"));  // renamed away
  EXPECT_FALSE(env_->PathExists("C:\\ELSEWHERE\\moved.txt"));

  // A change of case alone, removals, and a name moved out of the folder.
  env_->RenameFile("C:\\H\\renamed.txt", "C:\\H\\RENAMED.txt");
  EXPECT_EQ(Resolved("renamed.TXT"), "RENAMED.txt");
  env_->RemoveFile("C:\\H\\COPY.TXT");
  env_->RemoveFolder("C:\\H\\sub");
  env_->RenameFile("C:\\H\\moved.txt", "C:\\ELSEWHERE\\Back.txt");
  EXPECT_FALSE(env_->PathExists("C:\\H\\copy.txt"));
  EXPECT_FALSE(env_->PathExists("C:\\H\\SUB"));
  EXPECT_FALSE(env_->PathExists("C:\\H\\MOVED.TXT"));
  EXPECT_TRUE(env_->PathExists("C:\\ELSEWHERE\\BACK.TXT"));

  // Changes that fail leave the names right: the name in another case is refused.
  EXPECT_THROW(env_->OpenFile("C:\\H\\BEFORE.TXT", FileAccess::kCreateNew), Error);
  EXPECT_THROW(env_->RenameFile("C:\\H\\truncated.txt", "C:\\H\\Before.TXT"), Error);
  EXPECT_EQ(Resolved("BEFORE.TXT"), "before.txt");
  EXPECT_EQ(Resolved("TRUNCATED.TXT"), "truncated.txt");

  EXPECT_THAT(HostNames(), UnorderedElementsAre("before.txt", "Twin.txt", "twin.TXT",
                                                "truncated.txt", "RENAMED.txt"));

  // Once the hold ends, a file made behind the Env's back is found again.
  hold.reset();
  Touch("late.txt");
  EXPECT_EQ(Resolved("LATE.TXT"), "late.txt");
}

TEST_F(FolderNamesTest, HoldsOfOneFolderNestAndAFolderThatCannotBeResolvedGetsNone) {
  drive_.MakeFolder("C:\\H");
  std::unique_ptr<FolderNamesHold> outer = env_->HoldFolderNames("C:\\h");
  std::unique_ptr<FolderNamesHold> inner = env_->HoldFolderNames("C:\\H\\");
  env_->OpenFile("C:\\H\\One.txt", FileAccess::kCreateNew);
  inner.reset();
  env_->OpenFile("C:\\H\\Two.txt", FileAccess::kCreateNew);
  EXPECT_EQ(Resolved("ONE.TXT"), "One.txt");
  EXPECT_EQ(Resolved("TWO.TXT"), "Two.txt");
  outer.reset();
  Touch("three.txt");
  EXPECT_EQ(Resolved("THREE.TXT"), "three.txt");
  EXPECT_EQ(env_->HoldFolderNames("Q:\\NOT MAPPED\\"), nullptr);
}

}  // namespace
}  // namespace karvex
