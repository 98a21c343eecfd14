// The copying scrub against the in-place scrub of a plain copy: the same bytes, the same
// verdict and message, the original only read; and what its errors leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "scrub/record_scrub.h"
#include "scrub/small_layout.h"
#include "support/fault_env.h"
#include "support/scrub_fixture.h"

namespace karvex::testing {
namespace {

// The fields of the small layout in 1000-byte records: a chunk holds 1048 of them.
constexpr RecordLayout kWide{"modScrubWide", 1000, 999, kKeyChecks, kFields};
// A field that reaches past the layout: the scrub must refuse it.
constexpr FieldSpec kPastTheEnd[] = {{"Name", 9, 5}};
constexpr RecordLayout kUnsound{"modScrubUnsound", 12, 11, kKeyChecks, kPastTheEnd};

RecordLayout SingleRecord() {
  RecordLayout layout = kSmall;
  layout.single_record = true;
  return layout;
}

// `count` records of `length` bytes, each filled with a letter of its own; every third has a
// blank key (not in use), the others a key and a name.
std::string Records(uint32_t length, int count) {
  std::string bytes;
  for (int r = 1; r <= count; ++r) {
    std::string rec(length, static_cast<char>('a' + r % 26));
    rec.replace(0, 3, r % 3 == 0 ? "   " : "KEY");
    rec.replace(3, 5, "Alice");
    bytes += rec;
  }
  return bytes;
}

class CopyScrubTest : public ScrubTest {
 protected:
  const std::string from_ = "C:\\DATA\\FILE.001";
  const std::string to_ = "C:\\COPY\\FILE.001";
  const std::string plain_ = "C:\\PLAIN\\FILE.001";

  void SetUp() override {
    SetRules({{"", "Name", "N#"}, {"", "Note", "Z"}});
    drive_.MakeFolder("C:\\COPY");
  }
};

TEST_F(CopyScrubTest, LeavesWhatAPlainCopyScrubbedInPlaceWouldLeave) {
  struct Case {
    const char* name;
    std::string bytes;
    RecordLayout layout;
  };
  const std::vector<Case> cases = {
      {"in use and not in use, one chunk", Records(12, 40), kSmall},
      {"in use and not in use over three chunks", Records(1000, 2500), kWide},
      {"an incomplete last record", Records(12, 7) + "KEYAl", kSmall},
      {"an incomplete last record after two chunks", Records(1000, 2100) + "KEYAlice", kWide},
      {"no record in use", std::string(12 * 5, ' '), kSmall},
      {"an empty file", "", kSmall},
      {"one record, and more bytes after it", Records(12, 1) + "tail bytes", SingleRecord()},
      {"a layout that cannot be used", Records(12, 3), kUnsound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.WriteFile(from_, c.bytes);
    drive_.WriteFile(plain_, c.bytes);
    ScrubEngine().ScrubErrorText.clear();
    const bool in_place = ScrubRecordFile(plain_, c.layout);
    std::string message = ScrubEngine().ScrubErrorText;
    // The in-place scrub names its file; the copying one names the copy.
    if (const size_t at = message.find(plain_); at != std::string::npos) {
      message.replace(at, plain_.size(), to_);
    }
    ScrubEngine().ScrubErrorText.clear();
    EXPECT_EQ(CopyScrubbedRecordFile(from_, to_, c.layout), in_place);
    EXPECT_EQ(ScrubEngine().ScrubErrorText, message);
    EXPECT_EQ(drive_.ReadFile(to_), drive_.ReadFile(plain_));
    EXPECT_EQ(drive_.ReadFile(from_), c.bytes);
    CurrentEnv()->RemoveFile(to_);
  }
  // The comparison means something only where the scrub changes the copy: the last record
  // (in use) is scrubbed, the one before it (not in use) is as it was.
  drive_.WriteFile(from_, Records(1000, 2500));
  ASSERT_TRUE(CopyScrubbedRecordFile(from_, to_, kWide));
  const std::string copy = drive_.ReadFile(to_);
  EXPECT_EQ(copy.substr(2499 * 1000 + 3, 8), "N2500Z  ");
  EXPECT_EQ(copy.substr(2498 * 1000, 1000), Records(1000, 2499).substr(2498 * 1000));
}

TEST_F(CopyScrubTest, ErrorsOfTheCopyAreThrownAndLeaveNoCopy) {
  struct Case {
    const char* name;
    Fault fault;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"the original cannot be opened",
       {.op = EnvOp::kOpenFile, .path_substring = "DATA"},
       ErrorKind::kIoError},
      {"the second chunk cannot be read",
       {.op = EnvOp::kFileReadAt, .kind = ErrorKind::kIoError, .after = 1},
       ErrorKind::kIoError},
      {"the disk fills at the first chunk",
       {.op = EnvOp::kFileWriteAt, .kind = ErrorKind::kNoSpace},
       ErrorKind::kNoSpace},
      {"the disk fills at the third chunk",
       {.op = EnvOp::kFileWriteAt, .kind = ErrorKind::kNoSpace, .after = 2},
       ErrorKind::kNoSpace},
  };
  const std::string bytes = Records(1000, 2500);
  drive_.WriteFile(from_, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInjectionEnv faults;
    faults.Inject(c.fault);
    ScopedEnv scoped(&faults);
    try {
      CopyScrubbedRecordFile(from_, to_, kWide);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_FALSE(drive_.Exists(to_));
    EXPECT_EQ(drive_.ReadFile(from_), bytes);
  }
}

TEST_F(CopyScrubTest, NothingIsWrittenThroughANameThatIsTaken) {
  drive_.WriteFile(from_, Records(12, 3));
  drive_.WriteFile(to_, "someone else's");
  try {
    CopyScrubbedRecordFile(from_, to_, kSmall);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kAlreadyExists) << e.what();
  }
  EXPECT_EQ(drive_.ReadFile(to_), "someone else's");
}

TEST_F(CopyScrubTest, APreparedStepLeavesTheEngineAndTheMessageLoopAlone) {
  const std::string bytes = Records(1000, 2100) + "KEYAlice";
  drive_.WriteFile(from_, bytes);
  drive_.WriteFile(plain_, bytes);
  ASSERT_FALSE(ScrubRecordFile(plain_, kWide));
  const int turns_in_place = turns_;
  ScrubEngine().ScrubErrorText = "an earlier run's";
  turns_ = 0;
  const std::function<std::string()> step = PrepareCopyScrub(from_, to_, kWide);
  ASSERT_TRUE(step);
  // The rules are taken when the step is made: a reload before it runs changes nothing.
  SetRules({{"", "Name", "changed"}});
  EXPECT_EQ(step(), to_ + " file size is not an even number of records.");
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "an earlier run's");
  EXPECT_EQ(turns_, 0);
  EXPECT_GT(turns_in_place, 2100);
  EXPECT_EQ(drive_.ReadFile(to_), drive_.ReadFile(plain_));

  // The company file's single record and a layout that cannot be used are left to
  // CopyScrubbedRecordFile on the calling thread.
  EXPECT_FALSE(PrepareCopyScrub(from_, "C:\\COPY\\X.001", SingleRecord()));
  EXPECT_FALSE(PrepareCopyScrub(from_, "C:\\COPY\\X.001", kUnsound));
  EXPECT_FALSE(drive_.Exists("C:\\COPY\\X.001"));
}

}  // namespace
}  // namespace karvex::testing
