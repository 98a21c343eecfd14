// Copying a company with the scrub done on the way, against the copy scrubbed after it is
// made: the same files and bytes, the same verdict and reason, the original only read.
#include "providers/company_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/scrub_driver.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/error.h"
#include "providers/provider_fixture.h"
#include "scrub/modKQScrub.h"
#include "support/changing_file_env.h"
#include "support/fault_env.h"
#include "support/work_recorder.h"

namespace karvex::testing {
namespace {

// `count` records of `length` bytes, every third not in use (a blank key of 10 bytes, and
// for the customers a blank contact and name too); the others carry a key and a name at the
// offsets of both customers and notes.
std::string Records(size_t length, int count) {
  std::string bytes;
  for (int r = 1; r <= count; ++r) {
    std::string rec(length, static_cast<char>('a' + r % 26));
    if (r % 3 == 0) {
      rec.replace(0, 10, 10, ' ');
      if (length > 127) rec.replace(63, 64, 64, ' ');
    } else {
      rec.replace(0, 10, "C" + std::to_string(100000000 + r));
    }
    bytes += rec;
  }
  return bytes;
}

class CompanyCopyTest : public ProviderTest {
 protected:
  CompanyCopyTest() {
    WriteRules({{"", "", "Name", "Cust #"},
                {"", "", "Phone", "555-0100"},
                {"", "", "Text", "Note # scrubbed"},
                {"", "", "LastName", "Employee #"}});
  }

  // Large customer and note files (copied side by side where the machine allows), a small
  // employee file; `faulty` names those that end in an incomplete record.
  void WriteRecordFiles(const std::vector<std::string>& faulty) {
    auto tail = [&](const std::string& name) {
      for (const std::string& f : faulty) {
        if (f == name) return std::string("C1");
      }
      return std::string();
    };
    drive_.WriteFile("C:\\DATA\\CUST.001", Records(693, 7000) + tail("CUST"));
    drive_.WriteFile("C:\\DATA\\CUSTNOTE.001", Records(82, 60000) + tail("CUSTNOTE"));
    drive_.WriteFile("C:\\DATA\\EMPL.001", Records(12485, 4) + tail("EMPL"));
  }

  // CopyCompany and then ScrubCompanyFolder on C:\TWO\, as before the scrub moved into the
  // copy; its verdict, and its reason with the folder's name put as C:\ONE\.
  std::pair<bool, std::string> TwoSteps() {
    std::vector<std::string> copied;
    CopyCompany(kDataFolder, "001", "C:\\TWO\\", copied);
    ScrubEngine().ScrubFolder = "C:\\TWO\\";
    ScrubEngine().ScrubErrorText.clear();
    const bool clean = ScrubCompanyFolder();
    std::string reason = ScrubEngine().ScrubErrorText;
    if (const size_t at = reason.find("C:\\TWO\\"); at != std::string::npos) {
      reason.replace(at, 7, "C:\\ONE\\");
    }
    return {clean, reason};
  }
};

TEST_F(CompanyCopyTest, LeavesWhatTheCopyScrubbedAfterwardsWouldLeave) {
  struct Case {
    const char* name;
    std::vector<std::string> faulty;
  };
  const std::vector<Case> cases = {
      {"no fault", {}},
      // The reason kept is the last file's in the walk, however the copies overlap.
      {"a fault in a large file", {"CUSTNOTE"}},
      {"faults in a large file and in a later small one", {"CUST", "EMPL"}},
      {"faults in a small file and in both large ones, earlier", {"CUST", "CUSTNOTE", "EMPL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.MakeFolder("C:\\ONE");
    drive_.MakeFolder("C:\\TWO");
    WriteRecordFiles(c.faulty);
    const auto original = Snapshot(kDataFolder);
    const auto [two_steps_clean, two_steps_reason] = TwoSteps();

    ScrubEngine().ScrubErrorText.clear();
    std::vector<std::string> copied;
    std::vector<std::string> reported;
    std::optional<bool> clean;
    WriteWatchEnv watch(CurrentEnv(), kDataFolder);
    {
      ScopedEnv scoped(&watch);
      clean = CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied,
                                  [&](const std::string& from) { reported.push_back(from); });
    }
    ASSERT_TRUE(clean.has_value());
    EXPECT_EQ(*clean, two_steps_clean);
    EXPECT_EQ(*clean, c.faulty.empty());
    EXPECT_EQ(ScrubEngine().ScrubErrorText, two_steps_reason);
    EXPECT_EQ(ScrubEngine().ScrubFolder, "C:\\ONE\\");
    EXPECT_EQ(Snapshot("C:\\ONE\\"), Snapshot("C:\\TWO\\"));
    EXPECT_EQ(Snapshot(kDataFolder), original);
    EXPECT_TRUE(watch.violations().empty());
    // The file the scrub deletes is never copied; every file made is in `copied` and was
    // reported once.
    EXPECT_FALSE(drive_.Exists("C:\\ONE\\CUSTX.001"));
    EXPECT_EQ(copied.size(), drive_.List("C:\\ONE\\").size());
    EXPECT_EQ(reported.size(), copied.size());
    EXPECT_EQ(drive_.ReadFile("C:\\ONE\\CUST.001").substr(95, 14), "Cust 1        ");

    for (const char* folder : {"C:\\ONE\\", "C:\\TWO\\"}) {
      for (const std::string& name : drive_.List(folder)) {
        CurrentEnv()->RemoveFile(folder + name);
      }
    }
  }
}

TEST_F(CompanyCopyTest, EveryFileIsReportedOnceWhenMoreLargeFilesWaitThanRunAtOnce) {
  // Six large record files: more than may run side by side, so some wait for a free place.
  for (const char* name : {"CUST", "CUSTNOTE", "CUSTSHP", "VENDOR", "POHDR", "RCVHDR"}) {
    drive_.WriteFile(std::string("C:\\DATA\\") + name + ".001", Records(82, 52000));
  }
  drive_.MakeFolder("C:\\ONE");
  std::vector<std::string> copied;
  std::vector<std::string> reported;
  ASSERT_TRUE(CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied,
                                  [&](const std::string& from) { reported.push_back(from); })
                  .has_value());
  std::sort(reported.begin(), reported.end());
  std::vector<std::string> expected;
  for (const std::string& to : copied) {
    const std::string name = to.substr(to.rfind('\\') + 1);
    expected.push_back(name == "SYSINFO.DAT" ? drive_.component_folder() + name
                                             : std::string(kDataFolder) + name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported, expected);
}

// The progress line's bar: one step for the copy (or for each of the two steps), whose bytes
// reported add up to the total it announced, large files copied side by side included.
TEST_F(CompanyCopyTest, EachStepReportsTheBytesItAnnouncedOnce) {
  WriteRecordFiles({});
  for (const char* name : {"CUSTSHP", "VENDOR", "POHDR", "RCVHDR"}) {
    drive_.WriteFile(std::string("C:\\DATA\\") + name + ".001", Records(82, 52000));
  }
  uint64_t company_bytes = 0;
  uint64_t scrubbed_bytes = 0;  // the record files the scrub changes
  for (const std::string& name : drive_.List(kDataFolder)) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".001") continue;
    const uint64_t size = CurrentEnv()->GetFileSize(kDataFolder + name);
    company_bytes += size;
    if (DispatchFor(DataFileBaseName(name), ScrubEngine().CompanyVersion).action ==
        FileAction::kScrub) {
      scrubbed_bytes += size;
    }
  }
  const uint64_t system_data =
      CurrentEnv()->GetFileSize(drive_.component_folder() + "SYSINFO.DAT");
  drive_.MakeFolder("C:\\ONE");
  drive_.MakeFolder("C:\\TWO");
  {
    WorkRecorder recorder;
    std::vector<std::string> copied;
    ASSERT_TRUE(CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied).has_value());
    ASSERT_EQ(recorder.steps().size(), 1u);
    const WorkStep& step = recorder.steps()[0];
    EXPECT_EQ(step.label, "Scrubbing");
    EXPECT_EQ(step.total, company_bytes + system_data);
    EXPECT_EQ(step.done, step.total);
  }
  {
    WorkRecorder recorder;
    std::vector<std::string> copied;
    CopyCompany(kDataFolder, "001", "C:\\TWO\\", copied);
    ScrubEngine().ScrubFolder = "C:\\TWO\\";
    ScrubCompanyFolder();
    ASSERT_EQ(recorder.steps().size(), 2u);
    EXPECT_EQ(recorder.steps()[0].label, "Copying");
    EXPECT_EQ(recorder.steps()[0].total, company_bytes + system_data);
    EXPECT_EQ(recorder.steps()[0].done, recorder.steps()[0].total);
    EXPECT_EQ(recorder.steps()[1].label, "Scrubbing");
    EXPECT_EQ(recorder.steps()[1].total, scrubbed_bytes);
    EXPECT_EQ(recorder.steps()[1].done, scrubbed_bytes);
    // Chunk by chunk (of at most a MiB), not once per file.
    EXPECT_GE(recorder.steps()[1].reports, scrubbed_bytes >> 20);
  }
}

TEST_F(CompanyCopyTest, AScrubThatCannotStartCopiesNothingAndLeavesTheTwoSteps) {
  WriteRecordFiles({});
  drive_.MakeFolder("C:\\ONE");
  RemoveRules();
  std::vector<std::string> copied;
  EXPECT_FALSE(CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied).has_value());
  EXPECT_TRUE(copied.empty());
  EXPECT_TRUE(drive_.List("C:\\ONE\\").empty());

  // Data older than 1998 is refused before anything is copied.
  WriteRules({{"", "", "Name", "Cust #"}});
  std::string record = CompanyRecord();
  record.replace(150, 8, std::string("\x40\x7C\x2F\x01\0\0\0\0", 8));  // 19889216: 1988.9
  drive_.WriteFile("C:\\DATA\\COMPANY.001", record);
  EXPECT_FALSE(CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied).has_value());
  EXPECT_TRUE(drive_.List("C:\\ONE\\").empty());
}

TEST_F(CompanyCopyTest, ACopyThatFailsThrowsOnceEveryCopyHasStopped) {
  const std::vector<std::string> targets = {"CUSTNOTE", "EMPL", "NOTES"};
  WriteRecordFiles({});
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    drive_.MakeFolder("C:\\ONE");
    FaultInjectionEnv faults;
    // The large note file fails at its last chunks, while the customers are being copied
    // beside it; the others at their first write.
    faults.Inject({.op = target == "NOTES" ? EnvOp::kCopyFile : EnvOp::kFileWriteAt,
                   .kind = ErrorKind::kNoSpace,
                   .path_substring = "ONE\\" + target + ".",
                   .after = target == "CUSTNOTE" ? 4 : 0});
    std::vector<std::string> copied;
    {
      ScopedEnv scoped(&faults);
      try {
        CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::kNoSpace) << e.what();
        EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(faults.failures(), 1);
    // What is there is all in `copied`, for the caller to remove, and no copy still runs.
    for (const std::string& name : drive_.List("C:\\ONE\\")) {
      EXPECT_NE(std::find(copied.begin(), copied.end(), "C:\\ONE\\" + name), copied.end()) << name;
      CurrentEnv()->RemoveFile("C:\\ONE\\" + name);
    }
    EXPECT_FALSE(drive_.Exists("C:\\ONE\\" + target + ".001"));
  }
}

// Each new name in the copy would otherwise be looked for in a listing of the whole folder,
// which makes a copy of many files take time by the square of their number: every file of
// either copy goes in while the folder's names are held.
TEST_F(CompanyCopyTest, EveryFileGoesInWhileTheFoldersNamesAreHeld) {
  class HoldWatchEnv : public EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    std::unique_ptr<FolderNamesHold> HoldFolderNames(const std::string& folder) override {
      class Hold : public FolderNamesHold {
       public:
        Hold(std::unique_ptr<FolderNamesHold> inner, std::atomic<int>& holds)
            : inner_(std::move(inner)), holds_(holds) {
          ++holds_;
        }
        ~Hold() override { --holds_; }

       private:
        std::unique_ptr<FolderNamesHold> inner_;
        std::atomic<int>& holds_;
      };
      if (folder != "C:\\ONE\\") return EnvWrapper::HoldFolderNames(folder);
      return std::make_unique<Hold>(EnvWrapper::HoldFolderNames(folder), holds_);
    }
    void CopyFile(const std::string& from, const std::string& to) override {
      Note(to);
      EnvWrapper::CopyFile(from, to);
    }
    void CopyDataFile(const std::string& from, const std::string& to) override {
      Note(to);
      EnvWrapper::CopyDataFile(from, to);
    }
    std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
      if (access == FileAccess::kCreateNew) Note(path);
      return EnvWrapper::OpenFile(path, access);
    }
    int made() const { return made_; }
    int made_unheld() const { return made_unheld_; }

   private:
    void Note(const std::string& to) {
      if (to.rfind("C:\\ONE\\", 0) != 0) return;
      ++made_;
      if (holds_ == 0) ++made_unheld_;
    }
    std::atomic<int> holds_{0};
    std::atomic<int> made_{0};
    std::atomic<int> made_unheld_{0};
  };
  WriteRecordFiles({});
  for (const bool scrubbing : {false, true}) {
    SCOPED_TRACE(scrubbing ? "scrubbed on the way" : "plain copy");
    drive_.MakeFolder("C:\\ONE");
    HoldWatchEnv watch(CurrentEnv());
    std::vector<std::string> copied;
    {
      ScopedEnv scoped(&watch);
      if (scrubbing) {
        ASSERT_TRUE(CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied).has_value());
      } else {
        CopyCompany(kDataFolder, "001", "C:\\ONE\\", copied);
      }
    }
    EXPECT_GE(watch.made(), static_cast<int>(copied.size()));
    EXPECT_EQ(watch.made_unheld(), 0);
    for (const std::string& name : drive_.List("C:\\ONE\\")) {
      CurrentEnv()->RemoveFile("C:\\ONE\\" + name);
    }
  }
}

// What a copy of the company reads is what its listing found: a file that changes between the
// listing and its read (a link to a file outside the folder put in its place, a file cut short
// or grown while it is copied) fails the copy with the file named, and nothing of a file it
// was not meant to read, nor a part of a file, is in the copy.
struct ChangedCase {
  const char* name;
  FileChange change;
  const char* file;  // one of the company's files
  bool scrubbing;    // CopyAndScrubCompany, else CopyCompany
  ErrorKind kind;
  const char* said;  // part of the error's message
};

void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

class CompanyCopyChangeTest : public CompanyCopyTest,
                              public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(CompanyCopyChangeTest, AFileChangedAfterTheListingFailsTheCopy) {
  const ChangedCase& c = GetParam();
#ifdef _WIN32
  if (c.change == FileChange::kSwappedForLinkOut) GTEST_SKIP() << "symbolic links are POSIX's";
#endif
  const std::string secret = "the support user's own private notes, never to be attached";
  drive_.WriteFile("C:\\ELSEWHERE\\SECRET.TXT", secret);
  WriteRecordFiles({});
  drive_.MakeFolder("C:\\ONE");
  ChangingFileEnv changing(CurrentEnv(), std::string(kDataFolder) + c.file, c.change,
                           drive_.HostPath("C:\\ELSEWHERE\\SECRET.TXT"));
  std::vector<std::string> copied;
  std::string message;
  {
    ScopedEnv scoped(&changing);
    try {
      if (c.scrubbing) {
        CopyAndScrubCompany(kDataFolder, "001", "C:\\ONE\\", copied);
      } else {
        CopyCompany(kDataFolder, "001", "C:\\ONE\\", copied);
      }
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      message = e.what();
    }
  }
  EXPECT_TRUE(changing.changed());
  EXPECT_NE(message.find(std::string(kDataFolder) + c.file), std::string::npos) << message;
  EXPECT_NE(message.find(c.said), std::string::npos) << message;
  // The copy as it stopped: no file of it holds the outside file, and the changed file is in
  // it whole or not at all.
  for (const std::string& name : drive_.List("C:\\ONE\\")) {
    EXPECT_EQ(drive_.ReadFile("C:\\ONE\\" + name).find(secret), std::string::npos) << name;
  }
  EXPECT_FALSE(drive_.Exists(std::string("C:\\ONE\\") + c.file));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CompanyCopyChangeTest,
    ::testing::Values(
        ChangedCase{"SwapOfAFileLeftAlone", FileChange::kSwappedForLinkOut, "NOTES.001", false,
                    ErrorKind::kNotAFile, "outside its folder"},
        ChangedCase{"SwapOfAFileLeftAloneWhileScrubbing", FileChange::kSwappedForLinkOut,
                    "NOTES.001", true, ErrorKind::kNotAFile, "outside its folder"},
        ChangedCase{"SwapOfARecordFileWhileScrubbing", FileChange::kSwappedForLinkOut, "EMPL.001",
                    true, ErrorKind::kNotAFile, "outside its folder"},
        ChangedCase{"SwapOfTheCompanyFileWhileScrubbing", FileChange::kSwappedForLinkOut,
                    "COMPANY2.001", true, ErrorKind::kNotAFile, "outside its folder"},
        // The large files are copied on threads of their own where the machine allows.
        ChangedCase{"LargeRecordFileCutShort", FileChange::kCutShortAfterOpen, "CUSTNOTE.001", true,
                    ErrorKind::kIoError, "cut short while it was read"},
        ChangedCase{"SmallRecordFileCutShort", FileChange::kCutShortAfterOpen, "EMPL.001", true,
                    ErrorKind::kIoError, "cut short while it was read"},
        ChangedCase{"RecordFileGrown", FileChange::kGrownAfterOpen, "CUST.001", true,
                    ErrorKind::kIoError, "grown while it was read"}),
    [](const ::testing::TestParamInfo<ChangedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace karvex::testing
