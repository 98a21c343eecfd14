// karvex scrub FOLDER|ID --into DIR: the scrubbed copy, and every way it can be refused.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cli_harness.h"

namespace karvex::testing {
namespace {

class ScrubTest : public CliTest {
 protected:
  using CliTest::CliTest;

  void SetUp() override {
    CliTest::SetUp();
    InstallDefaultRules();
  }
};

TEST_F(ScrubTest, CopyHoldsNoConfidentialValueAndEveryOtherByteUnchanged) {
  drive_.WriteFile("C:\\KARVEX\\SYSINFO.DAT", "system data");
  const nlohmann::json manifest = WriteDemo();
  const FolderImage original = Image("C:\\DATA");
  const CliResult r = Run({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "nothing on stderr when it is not a terminal";
  EXPECT_EQ(r.out, drive_.HostPath("C:\\OUT") + kHostSeparator + "\n");
  const FolderImage scrubbed = Image("C:\\OUT");
  ExpectScrubbedDemo(manifest, original, scrubbed, /*index_expected=*/true);
  EXPECT_EQ(scrubbed.at("SYSINFO.DAT"), "system data");
  EXPECT_EQ(Image("C:\\DATA"), original) << "the original folder was written";
}

// The hint's folder and --into as Windows paths in either case and slash, absolute host paths
// and host paths relative to the current folder (C:\WORK\); --into may exist if empty. The
// forms spell the test drive's letter as "C:" (or "c:") and its host folder as "HOST".
class ScrubPathFormsTest
    : public ScrubTest,
      public ::testing::WithParamInterface<std::pair<std::string, std::string>> {
 protected:
  ScrubPathFormsTest() : ScrubTest(kDriveOnAFreeLetter) {}
};

TEST_P(ScrubPathFormsTest, FindsTheCompanyAndWritesTheCopy) {
  WriteDemo();
  drive_.MakeFolder(On("\\OUT"));
  auto expand = [&](std::string arg) {
    if (arg.rfind("C:", 0) == 0 || arg.rfind("c:", 0) == 0) {
      arg[0] = static_cast<char>(arg[0] == 'c' ? drive_.letter()[0] | 0x20 : drive_.letter()[0]);
    }
    if (arg.rfind("HOST", 0) == 0) arg = drive_.c_root() + arg.substr(4);
    return arg;
  };
  const CliResult r = Run({"scrub", expand(GetParam().first), "--into", expand(GetParam().second)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(drive_.Exists(On("\\OUT\\EMPL.001")));
  EXPECT_FALSE(drive_.Exists(On("\\OUT\\SYSINFO.DAT"))) << "the component folder has none";
}

const std::vector<std::pair<std::string, std::string>> kPathForms = {
    {"C:\\DATA|001", "C:\\OUT"},           {"c:/data|001", "c:/out/"},
    {"HOST/DATA|001", "HOST/OUT"},         {"../DATA|001", "../out"},
    {"../WORK/./../DATA/|001", "../OUT/"},
};

INSTANTIATE_TEST_SUITE_P(Forms, ScrubPathFormsTest, ::testing::ValuesIn(kPathForms));

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message_part;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ScrubRefusedTest : public ScrubTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ScrubRefusedTest, PrintsOneLineAndWritesNothing) {
  const RefusedCase& c = GetParam();
  WriteDemo();
  drive_.WriteFile("C:\\FULL\\MINE.TXT", "keep me");
  const FolderImage original = Image("C:\\DATA");
  const CliResult r = Run(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
  EXPECT_FALSE(drive_.Exists("C:\\OUT"));
  EXPECT_EQ(Image("C:\\FULL").size(), 1u);
  EXPECT_EQ(Image("C:\\DATA"), original);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, ScrubRefusedTest,
    ::testing::Values(
        RefusedCase{"IntoMissing", {"scrub", "C:\\DATA|001"}, 2, "--into is required"},
        RefusedCase{"HintWithoutBar", {"scrub", "C:\\DATA", "--into", "C:\\OUT"}, 2, "FOLDER|ID"},
        RefusedCase{
            "HintWithThreeParts", {"scrub", "C:\\DATA|001|X", "--into", "C:\\OUT"}, 2, "FOLDER|ID"},
        RefusedCase{"HintWithoutID", {"scrub", "C:\\DATA|", "--into", "C:\\OUT"}, 2, "ID"},
        RefusedCase{
            "WildcardInID", {"scrub", "C:\\DATA|*", "--into", "C:\\OUT"}, 2, "not a company ID"},
        RefusedCase{
            "PathInID", {"scrub", "C:\\DATA|..\\001", "--into", "C:\\OUT"}, 2, "not a company ID"},
        RefusedCase{
            "QuoteInID", {"scrub", "C:\\DATA|0\"1", "--into", "C:\\OUT"}, 2, "not a company ID"},
        RefusedCase{"ControlInID",
                    {"scrub", "C:\\DATA|00\x1F", "--into", "C:\\OUT"},
                    2,
                    "not a company ID"},
        RefusedCase{
            "DotInID", {"scrub", "C:\\DATA|001.", "--into", "C:\\OUT"}, 2, "not a company ID"},
        RefusedCase{
            "BlankID", {"scrub", "C:\\DATA|   ", "--into", "C:\\OUT"}, 2, "not a company ID"},
        RefusedCase{"MissingFolder",
                    {"scrub", "C:\\NOWHERE|001", "--into", "C:\\OUT"},
                    1,
                    "does not exist"},
        RefusedCase{
            "UnknownID", {"scrub", "C:\\DATA|002", "--into", "C:\\OUT"}, 1, "no company 002"},
        RefusedCase{
            "IntoNotEmpty", {"scrub", "C:\\DATA|001", "--into", "C:\\FULL"}, 2, "not empty"},
        RefusedCase{
            "IntoIsTheOriginal", {"scrub", "C:\\DATA|001", "--into", "C:\\DATA"}, 2, "not empty"},
        RefusedCase{"IntoIsAFile",
                    {"scrub", "C:\\DATA|001", "--into", "C:\\FULL\\MINE.TXT"},
                    2,
                    "not a folder"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A fault of the driver leaves the copy for inspection, prints the driver's reason, exit 1.
TEST_F(ScrubTest, OldCompanyVersionIsAFaultWithTheDriversReason) {
  WriteDemo();
  std::string company = drive_.ReadFile("C:\\DATA\\COMPANY.001");
  const int64_t version = 19970000;
  for (int i = 0; i < 8; ++i) company[150 + i] = static_cast<char>((version >> (8 * i)) & 0xFF);
  drive_.WriteFile("C:\\DATA\\COMPANY.001", company);
  const FolderImage original = Image("C:\\DATA");
  const CliResult r = Run({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("Unable to scrub files with a version earlier then 1998."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Image("C:\\DATA"), original);
}

#ifndef _WIN32  // Windows refuses a control character in a name before the driver reads the file
// The reason names files, and a name may hold any byte: none reaches the terminal as a control.
TEST_F(ScrubTest, TheDriversReasonCannotDriveTheTerminal) {
  WriteDemo();
  drive_.WriteFile("C:\\DATA\\CUSTNOTE.001", drive_.ReadFile("C:\\DATA\\CUSTNOTE.001") + "x");
  const CliResult r = Run({"scrub", "C:\\DATA|001", "--into", "C:\\OUT\x1b[2J"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("file size is not an even number of records."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("?[2J"), std::string::npos) << r.err;
}
#endif

// The system data file cannot be copied (a folder stands in its place) after the company's
// files were: no unscrubbed copy stays behind.
TEST_F(ScrubTest, ACopyThatFailsHalfWayLeavesNothingInDir) {
  WriteDemo();
  InstallDefaultRules();
  drive_.MakeFolder("C:\\KARVEX\\SYSINFO.DAT");
  const FolderImage original = Image("C:\\DATA");
  const CliResult r = Run({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("nothing was left in"), std::string::npos) << r.err;
  EXPECT_FALSE(drive_.Exists("C:\\OUT")) << "the folder the command made was left behind";
  EXPECT_EQ(Image("C:\\DATA"), original);
}

// DIR given empty stays, empty; the folders the command made for a DIR that was missing,
// parents included, go with the copy; a folder that was there before stays.
TEST_F(ScrubTest, ACopyThatFailsRemovesOnlyTheFoldersItMade) {
  WriteDemo();
  drive_.MakeFolder("C:\\KARVEX\\SYSINFO.DAT");
  drive_.MakeFolder("C:\\GIVEN");
  drive_.MakeFolder("C:\\PARENT");
  struct Case {
    const char* into;
    const char* stays;  // what exists afterwards
    const char* gone;   // what does not
  };
  const Case cases[] = {
      {"C:\\GIVEN", "C:\\GIVEN", "C:\\GIVEN\\EMPL.001"},
      {"C:\\NEW\\DEEPER\\OUT", "C:\\WORK", "C:\\NEW"},
      {"C:\\PARENT\\OUT", "C:\\PARENT", "C:\\PARENT\\OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.into);
    const CliResult r = Run({"scrub", "C:\\DATA|001", "--into", c.into});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("nothing was left in"), std::string::npos) << r.err;
    EXPECT_TRUE(drive_.Exists(c.stays));
    EXPECT_FALSE(drive_.Exists(c.gone));
  }
  EXPECT_TRUE(Image("C:\\GIVEN").empty());
}

#ifndef _WIN32  // interrupts with SIGINT
// An interrupt (Ctrl-C) once DIR is there ends the command only after everything it made is
// removed: no copy of the company, scrubbed or half scrubbed, stays in DIR.
TEST_F(ScrubTest, AnInterruptLeavesNothingInDir) {
  WriteDemo();
  const std::string once = drive_.ReadFile("C:\\DATA\\CUSTNOTE.001");
  std::string notes;
  notes.reserve((size_t{64} << 20) + once.size());
  while (notes.size() < (size_t{64} << 20)) notes += once;
  drive_.WriteFile("C:\\DATA\\CUSTNOTE.001", notes);
  notes.clear();
  const FolderImage original = Image("C:\\DATA");
  const std::string into = drive_.HostPath("C:\\OUT");
  const pid_t pid = Start({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"});
  ASSERT_NE(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    seen = std::filesystem::exists(into);
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  kill(pid, SIGINT);
  const CliResult r = Finish(pid);
  ASSERT_TRUE(seen) << "DIR never appeared";
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("interrupted, nothing was left in"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(into));
  EXPECT_EQ(Image("C:\\DATA"), original);
}

// An interrupt while the copy is made and scrubbed into a DIR that was there stops it, says
// in one line what is in DIR (nothing, or the whole scrubbed copy), and ends the command by
// the signal; DIR itself stays.
TEST_F(ScrubTest, AnInterruptSaysWhatItLeftInDir) {
  WriteDemo();
  const std::string once = drive_.ReadFile("C:\\DATA\\CUSTNOTE.001");
  std::string notes;
  notes.reserve((size_t{192} << 20) + once.size());
  while (notes.size() < (size_t{192} << 20)) notes += once;
  drive_.WriteFile("C:\\DATA\\CUSTNOTE.001", notes);
  notes.clear();
  const FolderImage original = Image("C:\\DATA");
  drive_.MakeFolder("C:\\OUT");
  const pid_t pid = Start({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"});
  ASSERT_NE(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (drive_.List("C:\\OUT").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  kill(pid, SIGINT);
  const CliResult r = Finish(pid);
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_TRUE(IsOneLineFailure(r.err));
  const std::string into = drive_.HostPath("C:\\OUT") + kHostSeparator;
  if (r.err == "karvex: interrupted, nothing was left in " + into + "\n") {
    EXPECT_TRUE(drive_.Exists("C:\\OUT"));
    EXPECT_TRUE(Image("C:\\OUT").empty());
  } else {
    EXPECT_EQ(r.err, "karvex: interrupted, " + into + " is complete\n");
  }
  EXPECT_EQ(Image("C:\\DATA"), original);
}
#endif

TEST_F(ScrubTest, MissingRulesFileIsAFault) {
  WriteDemo();
  drive_.MakeFolder("C:\\EMPTY");
  const CliResult r = Run({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"}, "",
                          {"KARVEX_COMPONENT_DIR=" + drive_.HostPath("C:\\EMPTY")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("KQSCRUB.DAT"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace karvex::testing
