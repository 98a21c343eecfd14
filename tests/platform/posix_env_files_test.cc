// Files and folders through the POSIX Env, on a temporary drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/env.h"
#include "platform/env_test_util.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using ::testing::HasSubstr;
using testing::KindThrownBy;
using testing::MessageThrownBy;
using testing::TempDrive;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
namespace fs = std::filesystem;

class PosixFilesTest : public ::testing::Test {
 protected:
  void Touch(const std::string& host_rel, const std::string& bytes = "") {
    const fs::path p = drive_.c_root() + "/" + host_rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  Env* env_ = Env::Default();
  TempDrive drive_;
};

TEST_F(PosixFilesTest, ListFilesGivesOrdinaryMatchingFilesOnly) {
  for (const char* f : {"Data/COMPANY.001", "Data/cust.001", "Data/VEND.002", "Data/.hidden.001",
                        "Data/README", "Data/Folder.001/inner.001"}) {
    Touch(f);
  }
  fs::create_symlink(drive_.c_root() + "/Data/VEND.002", drive_.c_root() + "/Data/LINK.001");
  fs::create_symlink(drive_.c_root() + "/Data/Folder.001", drive_.c_root() + "/Data/DIRLINK.001");
  fs::create_symlink(drive_.c_root() + "/nowhere", drive_.c_root() + "/Data/DANGLE.001");
  Touch("Data/back\\slash.001");   // no Windows spelling
  Touch("Data/\xE4\xB8\xAD.001");  // not representable in 1252

  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"C:\\DATA\\*.001", {"COMPANY.001", "cust.001", "LINK.001"}},
      {"c:\\data\\*.*", {"COMPANY.001", "cust.001", "VEND.002", "README", "LINK.001"}},
      {"C:\\Data\\company.*", {"COMPANY.001"}},
      {"C:/Data/README.*", {"README"}},
      {"C:\\DATA\\*.003", {}},
      {"C:\\DATA\\", {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(env_->ListFiles(c.pattern), UnorderedElementsAreArray(c.names)) << c.pattern;
  }
}

TEST_F(PosixFilesTest, ListFoldersGivesSortedVisibleSubFolders) {
  for (const char* d : {"Top/beta", "Top/Alpha", "Top/gamma", "Top/.git"}) {
    fs::create_directories(drive_.c_root() + "/" + d);
  }
  Touch("Top/file.txt");
  EXPECT_EQ(env_->ListFolders("C:\\TOP\\"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(env_->ListFolders("C:\\TOP"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST_F(PosixFilesTest, ListingAMissingOrUnmappedFolderThrows) {
  Touch("Data/plain.txt");
  EXPECT_EQ(KindThrownBy([&] { env_->ListFiles("C:\\MISSING\\*.*"); }), ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->ListFolders("C:\\MISSING"); }), ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->ListFiles("C:\\DATA\\plain.txt\\*.*"); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->ListFiles("Q:\\*.*"); }), ErrorKind::kBadPath);
  EXPECT_THAT(MessageThrownBy([&] { env_->ListFiles("C:\\MISSING\\*.*"); }),
              HasSubstr("C:\\MISSING\\"));
}

TEST_F(PosixFilesTest, ExistenceAndSize) {
  Touch("Data/CUST.001", "12345");
  EXPECT_TRUE(env_->PathExists("C:\\data\\cust.001"));
  EXPECT_TRUE(env_->PathExists("C:\\DATA"));
  EXPECT_FALSE(env_->PathExists("C:\\DATA\\*.001"));  // no wildcards
  EXPECT_FALSE(env_->PathExists("C:\\DATA\\NONE"));
  EXPECT_TRUE(env_->FolderExists("C:\\DATA\\"));
  EXPECT_FALSE(env_->FolderExists("C:\\DATA\\CUST.001"));
  EXPECT_EQ(env_->GetFileSize("C:\\DATA\\CUST.001"), 5u);
  EXPECT_EQ(KindThrownBy([&] { env_->GetFileSize("C:\\DATA\\NONE"); }), ErrorKind::kNotFound);
}

TEST_F(PosixFilesTest, CopyFileReplacesTheTargetWithTheBytesOnly) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 11));
  Touch("Data/BIG.001", big);
  Touch("Work/BIG.001", "an older, unrelated target that is longer than nothing");
  fs::permissions(drive_.c_root() + "/Data/BIG.001", fs::perms::owner_read);
  env_->CopyFile("C:\\DATA\\big.001", "C:\\WORK\\BIG.001");
  EXPECT_EQ(drive_.ReadFile("C:\\WORK\\BIG.001"), big);
  const auto perms = fs::status(drive_.c_root() + "/Work/BIG.001").permissions();
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);  // not the source's mode
  // A new target is created as spelled.
  env_->CopyFile("C:\\DATA\\BIG.001", "C:\\WORK\\Copy.Bin");
  EXPECT_TRUE(fs::exists(drive_.c_root() + "/Work/Copy.Bin"));
}

TEST_F(PosixFilesTest, CopyFileFailuresKeepTheSource) {
  Touch("Data/CUST.001", "customer");
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\NONE", "C:\\DATA\\X"); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\CUST.001", "C:\\NOFOLDER\\X"); }),
            ErrorKind::kNotFound);
  // Onto itself (through another spelling): refused, not truncated.
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\CUST.001", "c:\\data\\cust.001"); }),
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(drive_.ReadFile("C:\\DATA\\CUST.001"), "customer");
}

TEST_F(PosixFilesTest, RenameFileRefusesAnExistingTarget) {
  Touch("T/A.TMP", "a");
  Touch("T/B.CMP", "b");
  EXPECT_EQ(KindThrownBy([&] { env_->RenameFile("C:\\T\\A.TMP", "C:\\T\\b.cmp"); }),
            ErrorKind::kAlreadyExists);
  EXPECT_EQ(drive_.ReadFile("C:\\T\\A.TMP"), "a");
  EXPECT_EQ(drive_.ReadFile("C:\\T\\B.CMP"), "b");
  env_->RenameFile("C:\\T\\a.tmp", "C:\\T\\C.CMP");
  EXPECT_EQ(drive_.List("C:\\T"), (std::vector<std::string>{"B.CMP", "C.CMP"}));
  // Only a change of case is a rename of the file to its new spelling.
  env_->RenameFile("C:\\T\\C.CMP", "C:\\T\\c.cmp");
  EXPECT_EQ(drive_.List("C:\\T"), (std::vector<std::string>{"B.CMP", "c.cmp"}));
  EXPECT_EQ(KindThrownBy([&] { env_->RenameFile("C:\\T\\NONE", "C:\\T\\X"); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->RenameFile("C:\\T\\NONE", "C:\\T\\NONE"); }),
            ErrorKind::kNotFound);
}

TEST_F(PosixFilesTest, RenameFileAcrossDrivesMovesTheFile) {
  // D: on another device when there is one (/dev/shm), so that rename cannot simply relink.
  std::optional<testing::ScopedVar> tmpdir;
  if (fs::is_directory("/dev/shm")) tmpdir.emplace("TMPDIR", "/dev/shm");
  TempDrive other;
  testing::ScopedVar var("KARVEX_DRIVES", "C:=" + drive_.c_root() + ";D:=" + other.c_root());
  Touch("A.TMP", "a");
  env_->RenameFile("C:\\A.TMP", "D:\\A.CMP");
  EXPECT_FALSE(drive_.Exists("C:\\A.TMP"));
  EXPECT_EQ(drive_.ReadFile("D:\\A.CMP"), "a");
}

TEST_F(PosixFilesTest, RemoveAndFolderOperations) {
  env_->CreateFolder("C:\\NewFolder");
  EXPECT_TRUE(fs::is_directory(drive_.c_root() + "/NewFolder"));
  EXPECT_EQ(KindThrownBy([&] { env_->CreateFolder("C:\\NEWFOLDER"); }), ErrorKind::kAlreadyExists);
  EXPECT_EQ(KindThrownBy([&] { env_->CreateFolder("C:\\A\\B"); }), ErrorKind::kNotFound);
  Touch("NewFolder/F.TXT");
  EXPECT_EQ(KindThrownBy([&] { env_->RemoveFolder("C:\\NEWFOLDER"); }), ErrorKind::kAccessDenied);
  EXPECT_EQ(KindThrownBy([&] { env_->RemoveFile("C:\\NEWFOLDER"); }), ErrorKind::kAccessDenied);
  env_->RemoveFile("C:\\newfolder\\f.txt");
  env_->RemoveFolder("C:\\newfolder\\");
  EXPECT_FALSE(fs::exists(drive_.c_root() + "/NewFolder"));
  EXPECT_EQ(KindThrownBy([&] { env_->RemoveFile("C:\\NONE"); }), ErrorKind::kNotFound);
}

TEST_F(PosixFilesTest, OpenFileReadsAndWritesAtOffsets) {
  Touch("D/REC.DAT", "AAAABBBBCCCC");
  {
    auto f = env_->OpenFile("C:\\D\\rec.dat", FileAccess::kReadWrite);
    EXPECT_EQ(f->Size(), 12u);
    f->WriteAt(4, "bbbb", 4);
    f->WriteAt(14, "EE", 2);  // past the end: lengthens the file
    char buf[20];
    EXPECT_EQ(f->ReadAt(8, buf, sizeof buf), 8u);  // short only at the end
    EXPECT_EQ(std::string(buf, 8), std::string("CCCC\0\0EE", 8));
  }
  EXPECT_EQ(drive_.ReadFile("C:\\D\\REC.DAT"), std::string("AAAAbbbbCCCC\0\0EE", 16));
  {
    auto f = env_->OpenFile("C:\\D\\New.Dat", FileAccess::kCreate);
    f->WriteAt(0, "xy", 2);
  }
  EXPECT_TRUE(fs::exists(drive_.c_root() + "/D/New.Dat"));
  auto trunc = env_->OpenFile("C:\\D\\NEW.DAT", FileAccess::kCreate);
  EXPECT_EQ(trunc->Size(), 0u);
}

TEST_F(PosixFilesTest, OpenFileForANewFileRefusesEveryNameThatIsTaken) {
  Touch("D/TAKEN.DAT", "keep");
  fs::create_symlink(drive_.c_root() + "/OUT/NOWHERE", drive_.c_root() + "/D/dangling");
  for (const char* name : {"C:\\D\\TAKEN.DAT", "C:\\D\\taken.dat", "C:\\D\\DANGLING", "C:\\D"}) {
    EXPECT_EQ(KindThrownBy([&] { env_->OpenFile(name, FileAccess::kCreateNew); }),
              ErrorKind::kAlreadyExists)
        << name;
  }
  EXPECT_EQ(drive_.ReadFile("C:\\D\\TAKEN.DAT"), "keep");
  EXPECT_FALSE(fs::exists(drive_.c_root() + "/OUT"));
  env_->OpenFile("C:\\D\\Fresh.Dat", FileAccess::kCreateNew)->WriteAt(0, "new", 3);
  EXPECT_EQ(drive_.ReadFile("C:\\D\\Fresh.Dat"), "new");
}

TEST_F(PosixFilesTest, OpenFileForReadingNeverWritesAndRefusesMissingFilesAndFolders) {
  Touch("D/REC.DAT", "data");
  auto f = env_->OpenFile("C:\\D\\REC.DAT", FileAccess::kRead);
  EXPECT_EQ(KindThrownBy([&] { f->WriteAt(0, "x", 1); }), ErrorKind::kIoError);  // EBADF
  EXPECT_EQ(drive_.ReadFile("C:\\D\\REC.DAT"), "data");
  EXPECT_EQ(KindThrownBy([&] { env_->OpenFile("C:\\D\\NONE", FileAccess::kRead); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->OpenFile("C:\\D\\NONE", FileAccess::kReadWrite); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->OpenFile("C:\\D", FileAccess::kRead); }),
            ErrorKind::kAccessDenied);
  const std::string message =
      MessageThrownBy([&] { env_->OpenFile("C:\\D\\NONE", FileAccess::kRead); });
  EXPECT_THAT(message, HasSubstr("C:\\D\\NONE"));
  EXPECT_THAT(message, HasSubstr(drive_.c_root() + "/D/NONE"));
}

TEST_F(PosixFilesTest, FullDeviceReportsNoSpace) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::ScopedVar var("KARVEX_DRIVES", "C:=" + drive_.c_root() + ";Z:=/");
  auto f = env_->OpenFile("Z:\\dev\\full", FileAccess::kReadWrite);
  EXPECT_EQ(KindThrownBy([&] { f->WriteAt(0, "x", 1); }), ErrorKind::kNoSpace);
}

}  // namespace
}  // namespace karvex
