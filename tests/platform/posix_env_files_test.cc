// Files and folders through the POSIX Env, on a temporary drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Exercises the default Env's file calls against a temporary folder mapped as C:. Tests set up the
// host side directly with Touch and std::filesystem, act through Windows paths on env_, then look
// at the result on the host or through drive_, so errors in the Env cannot hide in the setup.
// Failures are checked by the ErrorKind thrown and often by what is left on disk afterwards. The
// second fixture builds on the first: it fills one folder with a FIFO, a socket, a device link and
// links that lead in and out, and collects the Env's warnings through a host hook.
class PosixFilesTest : public ::testing::Test {
 protected:
  // Takes a host path relative to the C: root, in exact case, and makes the parent folders. An
  // existing file is overwritten, and a backslash in the name is an ordinary character.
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
  // Links are judged by what they lead to: LINK.001 reaches a file and is listed, while
  // DIRLINK.001 reaches a folder and DANGLE.001 nothing, so both are left out.
  fs::create_symlink(drive_.c_root() + "/Data/VEND.002", drive_.c_root() + "/Data/LINK.001");
  fs::create_symlink(drive_.c_root() + "/Data/Folder.001", drive_.c_root() + "/Data/DIRLINK.001");
  fs::create_symlink(drive_.c_root() + "/nowhere", drive_.c_root() + "/Data/DANGLE.001");
  Touch("Data/back\\slash.001");   // no Windows spelling
  Touch("Data/\xE4\xB8\xAD.001");  // not representable in 1252

  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // Patterns match without regard to case, but names come back in their host spelling. "*.*" and
  // "README.*" also match README, which has no dot, and a folder with no pattern after it gives an
  // empty list, not an error.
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
  // The folders were made as beta, Alpha, gamma, so this order shows sorting. The dot folder and
  // the plain file are left out, and the trailing backslash makes no difference.
  EXPECT_EQ(env_->ListFolders("C:\\TOP\\"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(env_->ListFolders("C:\\TOP"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST_F(PosixFilesTest, ListingAMissingOrUnmappedFolderThrows) {
  Touch("Data/plain.txt");
  EXPECT_EQ(KindThrownBy([&] { env_->ListFiles("C:\\MISSING\\*.*"); }), ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->ListFolders("C:\\MISSING"); }), ErrorKind::kNotFound);
  // A file used as a folder counts as not found, the same as a missing folder; only a drive
  // without a mapping is a bad path.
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
  // A trailing backslash is accepted for a folder, and a file of that name does not count as one.
  EXPECT_TRUE(env_->FolderExists("C:\\DATA\\"));
  EXPECT_FALSE(env_->FolderExists("C:\\DATA\\CUST.001"));
  EXPECT_EQ(env_->GetFileSize("C:\\DATA\\CUST.001"), 5u);
  EXPECT_EQ(KindThrownBy([&] { env_->GetFileSize("C:\\DATA\\NONE"); }), ErrorKind::kNotFound);
}

TEST_F(PosixFilesTest, CopyFileReplacesTheTargetWithTheBytesOnly) {
  // 3 MiB and 17 bytes, 3,145,745 in all: too large for one small buffer and no multiple of a
  // usual block size, so a copy in blocks must also get its short last piece right.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // i * 131 alone repeats every 256 bytes; adding i >> 11 shifts the pattern every 2048. Byte 0 is
  // 0 while byte 2048 is 1, so a block copied twice or to a neighbouring place shows up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 11));
  Touch("Data/BIG.001", big);
  Touch("Work/BIG.001", "an older, unrelated target that is longer than nothing");
  // With a read-only source, a copy that took over the mode would come out read-only too.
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
  // The target's folder is not created on the way; its absence gives the same kind as a missing
  // source.
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\CUST.001", "C:\\NOFOLDER\\X"); }),
            ErrorKind::kNotFound);
  // Onto itself (through another spelling): refused, not truncated.
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\CUST.001", "c:\\data\\cust.001"); }),
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(drive_.ReadFile("C:\\DATA\\CUST.001"), "customer");
}

// Whatever has the target's name is replaced by the copy, never written through: a link, a
// second name of another file, a link that points nowhere. What they led to keeps its bytes,
// and nothing is left beside the target.
TEST_F(PosixFilesTest, CopyFileReplacesALinkOrASecondNameAtTheTargetNeverWritingThroughIt) {
  Touch("Data/CUST.001", "the copy's bytes");
  Touch("Keep/ORIGINAL.001", "an original that must not change");
  const std::string keep = drive_.c_root() + "/Keep/ORIGINAL.001";
  struct Case {
    const char* name;
    std::function<void(const std::string& at)> make;
  };
  const Case cases[] = {
      {"LINK.CMP", [&](const std::string& at) { fs::create_symlink(keep, at); }},
      {"HARD.CMP", [&](const std::string& at) { fs::create_hard_link(keep, at); }},
      {"DANGLING.CMP",
       [&](const std::string& at) { fs::create_symlink(drive_.c_root() + "/Keep/NEW", at); }},
  };
  fs::create_directories(drive_.c_root() + "/Out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = drive_.c_root() + "/Out/" + c.name;
    c.make(at);
    env_->CopyFile("C:\\DATA\\CUST.001", std::string("C:\\OUT\\") + c.name);
    EXPECT_EQ(drive_.ReadFile(std::string("C:\\OUT\\") + c.name), "the copy's bytes");
    // symlink_status looks at the name itself. Following the link would find a regular file behind
    // LINK.CMP even if the link had been left in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
    // HARD.CMP began as a second name of ORIGINAL.001, with a count of 2; a count of 1 proves it
    // is now a file of its own.
    EXPECT_EQ(fs::hard_link_count(at), 1u);
  }
  EXPECT_EQ(drive_.ReadFile("C:\\KEEP\\ORIGINAL.001"), "an original that must not change");
  // Also shows that Keep/NEW, where the dangling link pointed, was not created.
  EXPECT_EQ(drive_.List("C:\\KEEP"), std::vector<std::string>{"ORIGINAL.001"});
  // One entry for each case; a leftover temporary file would make a fourth.
  EXPECT_EQ(drive_.List("C:\\OUT").size(), 3u);
  // A name with no room for a suffix still takes its copy.
  const std::string longest(250, 'N');
  // Linux file systems commonly allow 255 bytes in a name, so 250 leave only five for a suffix.
  env_->CopyFile("C:\\DATA\\CUST.001", "C:\\OUT\\" + longest);
  EXPECT_EQ(drive_.ReadFile("C:\\OUT\\" + longest), "the copy's bytes");
  EXPECT_EQ(drive_.List("C:\\OUT").size(), 4u);
}

// A copy that fails half-way (here: the process may write no file that large) leaves the
// file it was to replace as it was, and no part of the copy beside it. A read-only target is
// not replaced at all.
TEST_F(PosixFilesTest, CopyFileThatFailsLeavesAnExistingTargetAsItWas) {
  Touch("Data/BIG.001", std::string(3 << 20, 'b'));
  Touch("Out/KXACT001.CMP", "an earlier attachment");
  Touch("Out/RO.CMP", "read only");
  fs::permissions(drive_.c_root() + "/Out/RO.CMP", fs::perms::owner_read);
  // Root may write whatever the mode says, so the refusal is checked only where the mode really
  // binds this process.
  if (access((drive_.c_root() + "/Out/RO.CMP").c_str(), W_OK) != 0) {
    EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\DATA\\BIG.001", "C:\\OUT\\RO.CMP"); }),
              ErrorKind::kAccessDenied);
    EXPECT_EQ(drive_.ReadFile("C:\\OUT\\RO.CMP"), "read only");
  }
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // The source is 3 MiB and the limit 1 MiB, so the copy starts well and fails part-way. Only the
  // soft limit is lowered, which an ordinary process may raise again.
  small.rlim_cur = 1 << 20;
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // write fail with an error that the Env can report.
  void (*const saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ErrorKind kind =
      KindThrownBy([&] { env_->CopyFile("C:\\DATA\\BIG.001", "C:\\OUT\\KXACT001.CMP"); });
  // The limit and the handler are restored before anything is checked, so that they do not affect
  // the output of the checks or the tests that follow; hence the kind is kept in a variable.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(kind, ErrorKind::kIoError);  // EFBIG
  EXPECT_EQ(drive_.ReadFile("C:\\OUT\\KXACT001.CMP"), "an earlier attachment");
  EXPECT_THAT(drive_.List("C:\\OUT"), ::testing::UnorderedElementsAre("KXACT001.CMP", "RO.CMP"));
}

TEST_F(PosixFilesTest, RenameFileRefusesAnExistingTarget) {
  Touch("T/A.TMP", "a");
  Touch("T/B.CMP", "b");
  // The target is spelled b.cmp but B.CMP is there: a name taken in another case is taken. Both
  // files must keep their bytes.
  EXPECT_EQ(KindThrownBy([&] { env_->RenameFile("C:\\T\\A.TMP", "C:\\T\\b.cmp"); }),
            ErrorKind::kAlreadyExists);
  EXPECT_EQ(drive_.ReadFile("C:\\T\\A.TMP"), "a");
  EXPECT_EQ(drive_.ReadFile("C:\\T\\B.CMP"), "b");
  env_->RenameFile("C:\\T\\a.tmp", "C:\\T\\C.CMP");
  EXPECT_EQ(drive_.List("C:\\T"), (std::vector<std::string>{"B.CMP", "C.CMP"}));
  // Only a change of case is a rename of the file to its new spelling.
  env_->RenameFile("C:\\T\\C.CMP", "C:\\T\\c.cmp");
  // The new name resolved to the source itself, which must not count as an existing target.
  EXPECT_EQ(drive_.List("C:\\T"), (std::vector<std::string>{"B.CMP", "c.cmp"}));
  EXPECT_EQ(KindThrownBy([&] { env_->RenameFile("C:\\T\\NONE", "C:\\T\\X"); }),
            ErrorKind::kNotFound);
  // With the same name on both sides the rename would change nothing, yet a missing source is
  // still reported.
  EXPECT_EQ(KindThrownBy([&] { env_->RenameFile("C:\\T\\NONE", "C:\\T\\NONE"); }),
            ErrorKind::kNotFound);
}

TEST_F(PosixFilesTest, RenameFileAcrossDrivesMovesTheFile) {
  // D: on another device when there is one (/dev/shm), so that rename cannot simply relink.
  std::optional<testing::ScopedVar> tmpdir;
  // Set before the second drive is made, because that is when its folder is chosen. The optional
  // keeps the setting until the end of the test, outside the if.
  if (fs::is_directory("/dev/shm")) tmpdir.emplace("TMPDIR", "/dev/shm");
  TempDrive other;
  // The variable gives the whole table, so C: has to be named again beside D:.
  testing::ScopedVar var("KARVEX_DRIVES", "C:=" + drive_.c_root() + ";D:=" + other.c_root());
  Touch("A.TMP", "a");
  env_->RenameFile("C:\\A.TMP", "D:\\A.CMP");
  // rename(2) cannot cross devices, so the move may be a copy and a removal; both halves are
  // checked.
  EXPECT_FALSE(drive_.Exists("C:\\A.TMP"));
  EXPECT_EQ(drive_.ReadFile("D:\\A.CMP"), "a");
}

TEST_F(PosixFilesTest, RemoveAndFolderOperations) {
  env_->CreateFolder("C:\\NewFolder");
  EXPECT_TRUE(fs::is_directory(drive_.c_root() + "/NewFolder"));
  // Another case of the same name is the same folder, so it already exists.
  EXPECT_EQ(KindThrownBy([&] { env_->CreateFolder("C:\\NEWFOLDER"); }), ErrorKind::kAlreadyExists);
  // Only the last component is created; a missing parent is an error.
  EXPECT_EQ(KindThrownBy([&] { env_->CreateFolder("C:\\A\\B"); }), ErrorKind::kNotFound);
  Touch("NewFolder/F.TXT");
  // A folder that still holds a file is refused, not emptied, and RemoveFile refuses a folder with
  // the same kind.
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
    // The block ends the File's life before the bytes are read back from the drive.
    auto f = env_->OpenFile("C:\\D\\rec.dat", FileAccess::kReadWrite);
    EXPECT_EQ(f->Size(), 12u);
    f->WriteAt(4, "bbbb", 4);
    // The file has 12 bytes and the write starts at 14: bytes 12 and 13 become zeros and the size
    // becomes 16.
    f->WriteAt(14, "EE", 2);  // past the end: lengthens the file
    char buf[20];
    // 20 bytes are asked for at offset 8 of 16, so 8 come back, without an error.
    EXPECT_EQ(f->ReadAt(8, buf, sizeof buf), 8u);  // short only at the end
    // The explicit length is needed because the text holds zero bytes, where a plain literal would
    // end.
    EXPECT_EQ(std::string(buf, 8), std::string("CCCC\0\0EE", 8));
  }
  EXPECT_EQ(drive_.ReadFile("C:\\D\\REC.DAT"), std::string("AAAAbbbbCCCC\0\0EE", 16));
  {
    auto f = env_->OpenFile("C:\\D\\New.Dat", FileAccess::kCreate);
    f->WriteAt(0, "xy", 2);
  }
  EXPECT_TRUE(fs::exists(drive_.c_root() + "/D/New.Dat"));
  // Finds New.Dat through another case and empties it: the size is 0, not the 2 written above.
  auto trunc = env_->OpenFile("C:\\D\\NEW.DAT", FileAccess::kCreate);
  EXPECT_EQ(trunc->Size(), 0u);
}

TEST_F(PosixFilesTest, OpenFileForANewFileRefusesEveryNameThatIsTaken) {
  Touch("D/TAKEN.DAT", "keep");
  // The link's target does not exist, but the link itself occupies the name. Following it would
  // create a file outside D.
  fs::create_symlink(drive_.c_root() + "/OUT/NOWHERE", drive_.c_root() + "/D/dangling");
  // In turn: the exact name, another case of it, the dangling link and a folder.
  for (const char* name : {"C:\\D\\TAKEN.DAT", "C:\\D\\taken.dat", "C:\\D\\DANGLING", "C:\\D"}) {
    EXPECT_EQ(KindThrownBy([&] { env_->OpenFile(name, FileAccess::kCreateNew); }),
              ErrorKind::kAlreadyExists)
        << name;
  }
  EXPECT_EQ(drive_.ReadFile("C:\\D\\TAKEN.DAT"), "keep");
  EXPECT_FALSE(fs::exists(drive_.c_root() + "/OUT"));
  // The File is a temporary that ends with this statement, so it is closed before the read below.
  env_->OpenFile("C:\\D\\Fresh.Dat", FileAccess::kCreateNew)->WriteAt(0, "new", 3);
  EXPECT_EQ(drive_.ReadFile("C:\\D\\Fresh.Dat"), "new");
}

TEST_F(PosixFilesTest, OpenFileForReadingNeverWritesAndRefusesMissingFilesAndFolders) {
  Touch("D/REC.DAT", "data");
  auto f = env_->OpenFile("C:\\D\\REC.DAT", FileAccess::kRead);
  // The open succeeds; the refusal comes from the write itself, as the descriptor is open for
  // reading only.
  EXPECT_EQ(KindThrownBy([&] { f->WriteAt(0, "x", 1); }), ErrorKind::kIoError);  // EBADF
  EXPECT_EQ(drive_.ReadFile("C:\\D\\REC.DAT"), "data");
  EXPECT_EQ(KindThrownBy([&] { env_->OpenFile("C:\\D\\NONE", FileAccess::kRead); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->OpenFile("C:\\D\\NONE", FileAccess::kReadWrite); }),
            ErrorKind::kNotFound);
  // A folder exists, so it is refused as access denied and not reported as missing.
  EXPECT_EQ(KindThrownBy([&] { env_->OpenFile("C:\\D", FileAccess::kRead); }),
            ErrorKind::kAccessDenied);
  const std::string message =
      MessageThrownBy([&] { env_->OpenFile("C:\\D\\NONE", FileAccess::kRead); });
  // The message carries both the Windows path the caller gave and the host path it led to.
  EXPECT_THAT(message, HasSubstr("C:\\D\\NONE"));
  EXPECT_THAT(message, HasSubstr(drive_.c_root() + "/D/NONE"));
}

TEST_F(PosixFilesTest, AFullDiskReportsNoSpace) {
  fs::create_directories(drive_.c_root() + "/SMALL");
  const std::string small = drive_.c_root() + "/SMALL";
  // Mounting needs privileges that a test run often lacks, so the test is skipped and not failed
  // without them.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
  }
  {
    auto f = env_->OpenFile("C:\\SMALL\\BIG.DAT", FileAccess::kCreate);
    // 256 KiB cannot fit on a 64 KiB file system, whatever part of it is free.
    const std::string chunk(256 << 10, 'x');
    EXPECT_EQ(KindThrownBy([&] { f->WriteAt(0, chunk.data(), chunk.size()); }),
              ErrorKind::kNoSpace);
  }
  // MNT_DETACH takes the mount out of the tree even if something still uses it, so the temporary
  // drive can be removed. The File above is closed by then.
  umount2(small.c_str(), MNT_DETACH);
}

// Two host threads of one process are two runs: a claim of one holds against the other as
// against another process.
TEST_F(PosixFilesTest, AClaimHoldsAgainstAnotherThreadOfTheProcess) {
  Touch("T/KXACT001.CMP", "held");
  std::unique_ptr<FileClaim> claim = env_->ClaimFile("C:\\T\\KXACT001.CMP");
  ASSERT_NE(claim, nullptr);
  // Tries the claim in a new thread and gives it up at once, since the returned pointer is a
  // temporary. The join comes before the read of granted, so a plain bool is enough.
  const auto claimed_from_another_thread = [&] {
    bool granted = false;
    std::thread other([&] { granted = env_->ClaimFile("C:\\T\\KXACT001.CMP") != nullptr; });
    other.join();
    return granted;
  };
  // A file held by someone else gives null, not an exception; exceptions are for files that cannot
  // be claimed at all, such as a missing one.
  EXPECT_FALSE(claimed_from_another_thread());
  claim.reset();
  EXPECT_TRUE(claimed_from_another_thread());
}

TEST_F(PosixFilesTest, AClaimExcludesEveryOtherUntilItEndsAndMovesWithItsFile) {
  Touch("T/KXACT001.CMP", "held");
  std::unique_ptr<FileClaim> claim = env_->ClaimFile("C:\\T\\kxact001.cmp");
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(env_->ClaimFile("C:\\T\\KXACT001.CMP"), nullptr);  // this process counts too
  // ModifiedTime counts whole seconds since the Unix epoch. file_clock may have another epoch, so
  // its time is converted to system time before the fraction is cut off.
  EXPECT_EQ(
      claim->ModifiedTime(),
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::file_clock::to_sys(fs::last_write_time(drive_.c_root() + "/T/KXACT001.CMP"))
              .time_since_epoch())
          .count());
  // A claimed file can still be renamed. The claim belongs to the file and not to the name, so
  // ASIDE.CMP is refused from here on.
  env_->RenameFile("C:\\T\\KXACT001.CMP", "C:\\T\\ASIDE.CMP");
  EXPECT_EQ(env_->ClaimFile("C:\\T\\ASIDE.CMP"), nullptr);
  // A new file of the old name is another file.
  Touch("T/KXACT001.CMP", "new");
  // The first claim is still held here. The new one ends with the statement, so it does not
  // disturb the steps below.
  EXPECT_NE(env_->ClaimFile("C:\\T\\KXACT001.CMP"), nullptr);
  claim.reset();
  EXPECT_NE(env_->ClaimFile("C:\\T\\ASIDE.CMP"), nullptr);
  EXPECT_EQ(drive_.ReadFile("C:\\T\\ASIDE.CMP"), "held");

  EXPECT_EQ(KindThrownBy([&] { env_->ClaimFile("C:\\T\\NONE.CMP"); }), ErrorKind::kNotFound);
  ASSERT_EQ(mkfifo((drive_.c_root() + "/T/FIFO.CMP").c_str(), 0666), 0);
  // A FIFO gets an error and not null, which would mean that another run holds it.
  EXPECT_EQ(KindThrownBy([&] { env_->ClaimFile("C:\\T\\FIFO.CMP"); }), ErrorKind::kNotAFile);
}

// What a listing or an open meets in a folder besides regular files.
class SpecialFilesTest : public PosixFilesTest {
 protected:
  // Puts one entry of each kind in D, all ending in .001, so that a single pattern meets them all.
  // The order matters: link targets and folders come first, and the warning hook is installed
  // last.
  void SetUp() override {
    Touch("D/COMPANY.001", "company");
    Touch("D/Sub/INNER.001", "inner");
    Touch("ELSEWHERE/SECRET.TXT", "not the company's");
    const std::string d = drive_.c_root() + "/D/";
    ASSERT_EQ(mkfifo((d + "FIFO.001").c_str(), 0666), 0);
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = d + "SOCK.001";
    // The length must be strictly below the array's size to leave room for the terminator, as
    // strcpy checks nothing.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::create_symlink("/dev/null", d + "DEVICE.001");
    fs::create_directory(d + "FOLDER.001");
    fs::create_symlink(drive_.c_root() + "/ELSEWHERE/SECRET.TXT", d + "OUTLINK.001");
    // A relative link is read from the folder that holds it, so "../ELSEWHERE" leaves D just as
    // the absolute link above does.
    fs::create_symlink("../ELSEWHERE/SECRET.TXT", d + "RELOUT.001");
    fs::create_symlink("COMPANY.001", d + "INLINK.001");
    // A link down into a sub-folder stays within D and counts as the folder's own.
    fs::create_symlink("Sub/INNER.001", d + "SUBLINK.001");
    // Only the third hook is filled, the one that receives warnings; it keeps a pointer to this
    // fixture.
    env_->InstallHostHooks({{}, {}, [this](const std::string& w) { warnings_.push_back(w); }, {}, {}});
  }
  void TearDown() override {
    // The Env outlives the fixture, so the hook must go before warnings_ does; a later warning
    // would otherwise reach a destroyed object.
    env_->InstallHostHooks({});
    if (socket_ >= 0) close(socket_);
  }

  // The names the warnings skipped, in order.
  std::vector<std::string> WarnedNames() const {
    std::vector<std::string> names;
    for (const std::string& w : warnings_) {
      const size_t start = w.find("C:\\D\\") + 5;
      names.push_back(w.substr(start, w.find(' ', start) - start));
    }
    // The order in which a folder yields its entries is not fixed, so the names are sorted, and
    // the expected lists must be written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
  }

  int socket_ = -1;
  std::vector<std::string> warnings_;
};

TEST_F(SpecialFilesTest, DataListingsGiveTheFoldersOwnFilesAndWarnOfTheRest) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
    std::vector<std::string> warned;
  };
  // Warnings go only to entries that match the pattern: FIFO.* warns of the FIFO alone, and
  // COMPANY.* of nothing although the others lie beside it.
  const Case cases[] = {
      {"C:\\D\\*.001",
       {"COMPANY.001", "INLINK.001", "SUBLINK.001"},
       {"DEVICE.001", "FIFO.001", "FOLDER.001", "OUTLINK.001", "RELOUT.001", "SOCK.001"}},
      {"C:\\D\\FIFO.*", {}, {"FIFO.001"}},
      {"C:\\D\\COMPANY.*", {"COMPANY.001"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    warnings_.clear();
    EXPECT_THAT(env_->ListDataFiles(c.pattern), UnorderedElementsAreArray(c.names));
    EXPECT_EQ(WarnedNames(), c.warned);
  }
  // The last case left no warnings, so the full listing is run again to look at the reasons.
  warnings_.clear();
  env_->ListDataFiles("C:\\D\\*.001");
  // The name and the reason must stand in the same warning; found in two different ones they would
  // prove nothing.
  const auto has = [&](const char* name, const char* why) {
    return std::any_of(warnings_.begin(), warnings_.end(), [&](const std::string& w) {
      return w.find(name) != std::string::npos && w.find(why) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("FIFO.001", "a FIFO, not a regular file"));
  EXPECT_TRUE(has("SOCK.001", "a socket, not a regular file"));
  EXPECT_TRUE(has("DEVICE.001", "a device, not a regular file"));
  EXPECT_TRUE(has("FOLDER.001", "a folder, not a regular file"));
  EXPECT_TRUE(has("OUTLINK.001", "outside its folder"));
}

TEST_F(SpecialFilesTest, PlainListingsStillFollowEveryLinkAndSayNothing) {
  // What a folder holds (to delete it, or to see whether it is empty) includes the links that
  // lead out of it.
  EXPECT_THAT(env_->ListFiles("C:\\D\\*.001"),
              UnorderedElementsAre("COMPANY.001", "INLINK.001", "SUBLINK.001", "OUTLINK.001",
                                   "RELOUT.001"));
  EXPECT_THAT(warnings_, ::testing::IsEmpty());
}

// Read as a company's data, a name is opened as the data listing takes it: the folder's own
// file, or a link to a file inside the folder. A link leading out of it, which can be put in
// the place of a listed file at any time, is refused with the file named, and nothing of what
// it leads to is read or copied; a plain read still follows it.
TEST_F(SpecialFilesTest, DataReadsFollowNoLinkOutOfTheFolder) {
  struct Case {
    const char* name;
    const char* content;  // null: refused
  };
  const Case cases[] = {
      {"COMPANY.001", "company"}, {"INLINK.001", "company"}, {"SUBLINK.001", "inner"},
      {"OUTLINK.001", nullptr},   {"RELOUT.001", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("C:\\D\\") + c.name;
    const std::string copy = std::string("C:\\D\\Sub\\COPY-") + c.name;
    if (c.content != nullptr) {
      std::unique_ptr<File> file = env_->OpenFile(path, FileAccess::kReadData);
      std::string bytes(file->Size(), '\0');
      EXPECT_EQ(file->ReadAt(0, bytes.data(), bytes.size()), bytes.size());
      EXPECT_EQ(bytes, c.content);
      env_->CopyDataFile(path, copy);
      EXPECT_EQ(drive_.ReadFile(copy), c.content);
      continue;
    }
    EXPECT_EQ(KindThrownBy([&] { env_->OpenFile(path, FileAccess::kReadData); }),
              ErrorKind::kNotAFile);
    EXPECT_THAT(MessageThrownBy([&] { env_->CopyDataFile(path, copy); }),
                ::testing::AllOf(HasSubstr(path), HasSubstr("outside its folder")));
    // The refusal must come before the target is created, or an empty copy would be left.
    EXPECT_FALSE(drive_.Exists(copy));
    // The same link opens with kRead and gives the 17 bytes of the file outside, so the refusal
    // belongs to kReadData and not to the link.
    EXPECT_EQ(env_->OpenFile(path, FileAccess::kRead)->Size(), 17u);  // "not the company's"
  }
}

TEST_F(SpecialFilesTest, OpeningOrCopyingOneIsRefusedWithoutBlocking) {
  alarm(20);  // a blocking open would hang the test: end it instead
  for (const char* name : {"FIFO.001", "SOCK.001", "DEVICE.001"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string("C:\\D\\") + name;
    for (const FileAccess access :
         {FileAccess::kRead, FileAccess::kReadWrite, FileAccess::kCreate, FileAccess::kReadData}) {
      EXPECT_EQ(KindThrownBy([&] { env_->OpenFile(path, access); }), ErrorKind::kNotAFile);
    }
    // For a new file only the name counts: it is taken, whatever kind of entry has it.
    EXPECT_EQ(KindThrownBy([&] { env_->OpenFile(path, FileAccess::kCreateNew); }),
              ErrorKind::kAlreadyExists);
    EXPECT_EQ(KindThrownBy([&] { env_->CopyFile(path, "C:\\D\\Sub\\COPY.001"); }),
              ErrorKind::kNotAFile);
    EXPECT_EQ(KindThrownBy([&] { env_->CopyDataFile(path, "C:\\D\\Sub\\COPY.001"); }),
              ErrorKind::kNotAFile);
    EXPECT_FALSE(fs::exists(drive_.c_root() + "/D/Sub/COPY.001"));
    EXPECT_THAT(MessageThrownBy([&] { env_->OpenFile(path, FileAccess::kRead); }), HasSubstr(path));
  }
  // A folder keeps the kind it has when opened, access denied, and is not lumped in with the
  // special files.
  EXPECT_EQ(KindThrownBy([&] { env_->CopyFile("C:\\D\\FOLDER.001", "C:\\D\\Sub\\COPY.001"); }),
            ErrorKind::kAccessDenied);
  // Cancels the alarm, which would otherwise end the process during a later test.
  alarm(0);
}

}  // namespace
}  // namespace karvex
