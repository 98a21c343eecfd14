// karvex companies FOLDER [--json]: the companies of a folder as the dialog lists them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace karvex::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Runs the companies command on folders laid out on the test drive and checks its exit status,
// stdout and stderr. Tests that need companies write them with WriteCompany, or place a bare file
// by hand, before Run is called. Lines then splits the output, so a plain listing can be compared
// without regard to order. Tests on this fixture spell paths with C:, while those on the host path
// fixture build them with On.
class CompaniesTest : public CliTest {
 protected:
  using CliTest::CliTest;

  // A company settings file of blanks with `name` (Windows-1252) at its start, and its second
  // company file.
  void WriteCompany(const std::string& folder, const std::string& id, const std::string& name) {
    // The replace swaps out as many blanks as the name has bytes, so the record stays 14683 bytes
    // long for a name that fits.
    std::string record(14683, ' ');
    record.replace(0, name.size(), name);
    // `folder` must end in a backslash because the file name is appended as is: "C:\DATA\" and
    // "001" give C:\DATA\COMPANY.001.
    drive_.WriteFile(folder + "COMPANY." + id, record);
    drive_.WriteFile(folder + "COMPANY2." + id, std::string(700, ' '));
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Host paths as arguments.
class CompaniesHostPathTest : public CompaniesTest {
 protected:
  CompaniesHostPathTest() : CompaniesTest(kDriveOnAFreeLetter) {}
};

TEST_F(CompaniesHostPathTest, ListsIdAndTrimmedNameOfEachCompanyOfAHostFolder) {
  WriteCompany(On("\\DATA\\"), "ABC", "ABC Manufacturing");
  WriteCompany(On("\\DATA\\"), "XYZ", "  XYZ Holdings");

  // The relative form starts from the current folder, \WORK on the test drive, so ../DATA is the
  // same folder as the absolute path.
  for (const std::string& folder : {drive_.HostPath(On("\\DATA")), std::string("../DATA")}) {
    SCOPED_TRACE(folder);
    const CliResult r = Run({"companies", folder});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(Lines(r.out), UnorderedElementsAre("ABC  ABC Manufacturing", "XYZ  XYZ Holdings"));
  }
  // Checked after both runs, so a list file that grew with the second one would fail here.
  EXPECT_EQ(drive_.ReadFile(On("\\DATA\\KXCLISTW.DIR")).size(), 1340u) << "the list file is kept";
}

#ifndef _WIN32  // FIFOs of POSIX
// A FIFO is never opened: not as a second company file, whose open would block the listing
// for good, nor as a company file; each is left out with a warning.
TEST_F(CompaniesTest, AFifoOfACompanyFilesNameNeverHangsTheListing) {
  WriteCompany("C:\\DATA\\", "001", "First Company");
  WriteCompany("C:\\DATA\\", "003", "Third Company");
  // WriteCompany has already made a regular file of this name, and mkfifo fails on a path that
  // exists.
  std::filesystem::remove(drive_.HostPath("C:\\DATA\\COMPANY2.001"));
  ASSERT_EQ(mkfifo((drive_.HostPath("C:\\DATA") + "/COMPANY2.001").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo((drive_.HostPath("C:\\DATA") + "/COMPANY.002").c_str(), 0666), 0);

  // No writer ever opens these FIFOs, so a blocking open for reading would wait forever; the time
  // limit turns that into a failure.
  const CliResult r = RunWithin(std::chrono::seconds(20), {"companies", "C:\\DATA"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Company 001 stays listed although its second file is skipped; 002, whose company file is
  // itself the FIFO, does not appear.
  EXPECT_THAT(Lines(r.out), UnorderedElementsAre("001  First Company", "003  Third Company"));
  const std::vector<std::string> warnings = Lines(r.err);
  ASSERT_EQ(warnings.size(), 2u) << r.err;
  for (const char* name : {"COMPANY2.001", "COMPANY.002"}) {
    EXPECT_THAT(r.err, HasSubstr(std::string("C:\\DATA\\") + name)) << r.err;
  }
  for (const std::string& w : warnings) {
    EXPECT_THAT(w, ::testing::StartsWith("karvex: warning: skipped C:\\DATA\\COMPANY"));
    EXPECT_THAT(w, HasSubstr("a FIFO, not a regular file"));
  }
}
#endif

TEST_F(CompaniesTest, JsonIsAnArrayOfNameAndStoredIdInUtf8) {
  // The letter a after \xD1 is written \x61 because a hex escape takes in every hex digit that
  // follows it.
  WriteCompany("C:\\DATA\\", "AB", "Caf\xE9 \xD1\x61nd\xFA \x80uro");  // Windows-1252

  const CliResult r = Run({"companies", "c:\\data", "--json"});

  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json list = nlohmann::json::parse(r.out);
  // The outer braces make an array, the inner pairs one object. The id keeps its stored width of
  // three, "AB ", although the file's extension is only AB.
  const nlohmann::json expected = {
      {{"name", "Caf\xC3\xA9 \xC3\x91\x61nd\xC3\xBA \xE2\x82\xACuro"}, {"id", "AB "}}};
  EXPECT_EQ(list, expected);
}

TEST_F(CompaniesTest, PlainListingShowsControlBytesAsQuestionMarks) {
  // The NUL is added as a char because a string built from a literal would end at it. Four control
  // bytes give four question marks: one for \x1b, then three for \x07, \x9d and NUL.
  WriteCompany("C:\\DATA\\", "ABC", std::string("Evil\x1b]0;owned\x07\x9d") + '\0' + "Co");
  const CliResult r = Run({"companies", "C:\\DATA"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ABC  Evil?]0;owned???Co\n");
}

TEST_F(CompaniesTest, FolderWithoutCompaniesIsAnEmptyListNotAFailure) {
  drive_.MakeFolder("C:\\EMPTY");
  const CliResult plain = Run({"companies", "C:\\EMPTY"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "");
  const CliResult json = Run({"companies", "C:\\EMPTY", "--json"});
  EXPECT_EQ(json.status, 0);
  // Parsing throws on empty text, so --json has to print an empty array where the plain listing
  // prints nothing.
  EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::array());
}

TEST_F(CompaniesHostPathTest, FolderThatCannotBeListedFailsWithOneLineNamingIt) {
  drive_.WriteFile(On("\\DATA\\COMPANY.ABC"), std::string(14683, ' '));
  struct Case {
    std::string folder;
    std::string reason;
  };
  // The second case passes a Windows path yet expects the host path in the message; the last one
  // expects only the drive.
  const std::vector<Case> cases = {
      {drive_.HostPath(On("\\MISSING")), drive_.HostPath(On("\\MISSING")) + ": no such folder"},
      {On("\\DATA\\COMPANY.ABC"), drive_.HostPath(On("\\DATA\\COMPANY.ABC")) + ": not a folder"},
      {"Q:\\DATA", "Q:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    for (bool json : {false, true}) {
      std::vector<std::string> args = {"companies", c.folder};
      if (json) args.push_back("--json");
      const CliResult r = Run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(IsOneLineFailure(r.err));
      EXPECT_THAT(r.err, HasSubstr(c.reason));
      EXPECT_EQ(r.out, "");
    }
  }
}

// A network path is a Windows path, never a name in the current drive's root.
TEST_F(CompaniesTest, ANetworkPathIsAWindowsPath) {
  const std::string unc = "\\\\KARVEX-NO-SUCH-SERVER\\SHARE\\DATA";
  const CliResult r = Run({"companies", unc});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err)) << r.err;
  EXPECT_THAT(r.err, HasSubstr(unc));
  // The match is case-sensitive: it catches the server name in lower case behind a drive's root,
  // while the line above wants the path as typed.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr(":\\karvex-no-such-server")));
}

}  // namespace
}  // namespace karvex::testing
