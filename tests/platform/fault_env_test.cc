/*
 * Arms an environment with faults, then checks which calls fail, with what error, and what reaches
 * the temporary drive. A fault names an operation and may narrow it by path, let some matching
 * calls pass first, and fire once or repeatedly. Calls that no armed fault matches go through, so
 * the tests look at the files left behind as well as at the errors. Files opened through the
 * environment obey its faults too.
 */
#include "support/fault_env.h"

#include <gtest/gtest.h>

#include "platform/env_test_util.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using testing::KindThrownBy;
using testing::TempDrive;

// Files are set up through the drive and not through env_, so they add nothing to its call counts.
// GoogleTest builds a new fixture for each test, so no fault carries over.
class FaultInjectionEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.WriteFile("C:\\DATA\\CUST.001", "customer");
    drive_.WriteFile("C:\\DATA\\VEND.001", "vendor");
  }
  TempDrive drive_;
  FaultInjectionEnv env_;
};

TEST_F(FaultInjectionEnvTest, ChosenCallFailsWithChosenKindAndOthersForward) {
  // The lower-case "cust" matches CUST.001, so the path comparison ignores case.
  env_.Inject({.op = EnvOp::kCopyFile, .kind = ErrorKind::kNoSpace, .path_substring = "cust"});
  EXPECT_EQ(KindThrownBy([&] { env_.CopyFile("C:\\DATA\\CUST.001", "C:\\TEMP\\CUST.001"); }),
            ErrorKind::kNoSpace);
  EXPECT_FALSE(drive_.Exists("C:\\TEMP\\CUST.001"));
  // Another path, and another operation on the same path, go through.
  env_.CopyFile("C:\\DATA\\VEND.001", "C:\\TEMP\\VEND.001");
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\VEND.001"), "vendor");
  EXPECT_EQ(env_.GetFileSize("C:\\DATA\\CUST.001"), 8u);
  // A one-time fault is spent.
  env_.CopyFile("C:\\DATA\\CUST.001", "C:\\TEMP\\CUST.001");
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\CUST.001"), "customer");
  // The failed copy is the one failure, while calls also counts the copy of the other file and the
  // retry, which makes 3.
  EXPECT_EQ(env_.failures(), 1);
  EXPECT_EQ(env_.calls(EnvOp::kCopyFile), 3);
}

TEST_F(FaultInjectionEnvTest, FiresAfterTheChosenNumberOfMatchingCallsOnceOrEveryTime) {
  struct Case {
    bool every_time;
    std::vector<bool> fails;  // outcome of five matching calls
  };
  for (const Case& c : {Case{false, {false, false, true, false, false}},
                        Case{true, {false, false, true, true, true}}}) {
    FaultInjectionEnv env;
    env.Inject({.op = EnvOp::kRemoveFile,
                .kind = ErrorKind::kAccessDenied,
                .path_substring = "X",
                .after = 2,
                .every_time = c.every_time});
    for (size_t i = 0; i < c.fails.size(); ++i) {
      drive_.WriteFile("C:\\X" + std::to_string(i), "");
      drive_.WriteFile("C:\\Y" + std::to_string(i), "");
      // If this removal counted, X1 would already be past the two free calls and would fail
      // instead of X2.
      env.RemoveFile("C:\\Y" + std::to_string(i));  // not matching: never counted
      bool failed = false;
      try {
        env.RemoveFile("C:\\X" + std::to_string(i));
      } catch (const Error& e) {
        failed = true;
        EXPECT_EQ(e.kind(), ErrorKind::kAccessDenied);
        EXPECT_NE(std::string(e.what()).find("C:\\X" + std::to_string(i)), std::string::npos);
      }
      EXPECT_EQ(failed, c.fails[i]) << "call " << i << " every_time=" << c.every_time;
      // A failed removal leaves its file in place, so the fault acts instead of the real call, not
      // after it.
      EXPECT_EQ(drive_.Exists("C:\\X" + std::to_string(i)), c.fails[i]);
    }
  }
}

TEST_F(FaultInjectionEnvTest, FilesOpenedThroughItFailOnReadAndWrite) {
  // With no path given, this fault covers writes to any file. The write at 0 passes and the one at
  // 1 fails, which leaves "Customer" and not "CUstomer".
  env_.Inject({.op = EnvOp::kFileWriteAt, .kind = ErrorKind::kNoSpace, .after = 1});
  env_.Inject({.op = EnvOp::kFileReadAt, .kind = ErrorKind::kIoError, .path_substring = "VEND"});
  {
    // The inner block closes this file before its content is read back from the drive.
    auto file = env_.OpenFile("C:\\DATA\\CUST.001", FileAccess::kReadWrite);
    file->WriteAt(0, "C", 1);
    EXPECT_EQ(KindThrownBy([&] { file->WriteAt(1, "U", 1); }), ErrorKind::kNoSpace);
    char buf[8];
    EXPECT_EQ(file->ReadAt(0, buf, sizeof buf), 8u);
  }
  EXPECT_EQ(drive_.ReadFile("C:\\DATA\\CUST.001"), "Customer");
  auto vendor = env_.OpenFile("C:\\DATA\\VEND.001", FileAccess::kRead);
  char buf[6];
  EXPECT_EQ(KindThrownBy([&] { vendor->ReadAt(0, buf, sizeof buf); }), ErrorKind::kIoError);
  EXPECT_EQ(vendor->ReadAt(0, buf, sizeof buf), 6u);
}

TEST_F(FaultInjectionEnvTest, CallsThatNeverThrowAnswerNoOrTheDefault) {
  env_.Inject({.op = EnvOp::kPathExists, .kind = ErrorKind::kIoError});
  env_.Inject({.op = EnvOp::kReadProfileString, .kind = ErrorKind::kIoError});
  // Writing is not a faulted operation, so "v" is really stored and the "dflt" below can only come
  // from the fault.
  env_.WriteProfileString("C:\\K.INI", "S", "K", "v");
  EXPECT_FALSE(env_.PathExists("C:\\DATA\\CUST.001"));
  EXPECT_TRUE(env_.PathExists("C:\\DATA\\CUST.001"));
  EXPECT_EQ(env_.ReadProfileString("C:\\K.INI", "S", "K", "dflt"), "dflt");
  EXPECT_EQ(env_.ReadProfileString("C:\\K.INI", "S", "K", "dflt"), "v");
}

TEST_F(FaultInjectionEnvTest, InForceThroughScopedEnvAndClearDisarms) {
  env_.Inject({.op = EnvOp::kCreateFolder, .kind = ErrorKind::kAccessDenied, .every_time = true});
  {
    ScopedEnv scoped(&env_);
    EXPECT_EQ(CurrentEnv(), &env_);
    EXPECT_EQ(KindThrownBy([] { CurrentEnv()->CreateFolder("C:\\NEW"); }),
              ErrorKind::kAccessDenied);
    // The fault fires every time, so without this call the next CreateFolder would fail as well.
    env_.Clear();
    CurrentEnv()->CreateFolder("C:\\NEW");
  }
  EXPECT_EQ(CurrentEnv(), Env::Default());
  EXPECT_TRUE(drive_.Exists("C:\\NEW"));
}

}  // namespace
}  // namespace karvex
