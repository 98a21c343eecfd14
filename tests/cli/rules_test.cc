// karvex rules show / build, run as the command itself.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_harness.h"

namespace karvex::testing {
namespace {

// Runs the rules command to turn rule text into a binary rules file with build and back into text
// with show. The round trips compare the bytes of the first and the rebuilt file, so a loss in
// either direction shows up. Input and output files lie in the \WORK folder of the test drive,
// which is also the current folder for relative names. The failure cases check the exit status and
// the one-line message.
class RulesCommandTest : public CliTest {
 protected:
  using CliTest::CliTest;

  std::string Host(const std::string& windows_path) const { return drive_.HostPath(windows_path); }
};

// Host paths as arguments.
class RulesHostPathTest : public RulesCommandTest {
 protected:
  RulesHostPathTest() : RulesCommandTest(kDriveOnAFreeLetter) {}
};

TEST_F(RulesHostPathTest, BuildShowBuildGivesIdenticalBytes) {
  // UTF-8 text for Windows-1252 bytes, escapes, empty texts, a comment and CR LF endings.
  drive_.WriteFile(On("\\WORK\\rules.txt"),
                   "; test rules\r\n"
                   "CUST||Name|Caf\xC3\xA9 #\r\n"
                   "|||\r\n"
                   "ORDER|spare|CCNum|a\\|b\\\\c\\t\\x00\\xFF  \\x20\r\n");
  CliResult r = Run({"rules", "build", "rules.txt", "-o", Host(On("\\WORK\\ONE.DAT"))});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first = drive_.ReadFile(On("\\WORK\\ONE.DAT"));
  // The count is little-endian and comes to 3: the comment line is left out, but the rule of four
  // empty texts counts.
  EXPECT_EQ(first.substr(0, 4), std::string("\x03\x00\x00\x00", 4));
  // A two-byte length, 6, precedes the six Windows-1252 bytes. The literal is split because C, a
  // and f would be read as digits of \x00, and the size 8 is given because of the embedded NUL.
  EXPECT_NE(first.find(std::string("\x06\x00"
                                   "Caf\xE9 #",
                                   8)),
            std::string::npos);

  r = Run({"rules", "show", Host(On("\\WORK\\ONE.DAT"))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("CUST||Name|Caf\xC3\xA9 #\n|||\n"), std::string::npos) << r.out;
  drive_.WriteFile(On("\\WORK\\shown.txt"), r.out);
  r = Run({"rules", "build", On("\\WORK\\shown.txt"), "-o", On("\\WORK\\TWO.DAT")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Equal bytes also prove that the escaped bar, backslash, tab, NUL, \xFF and closing blank
  // survived show.
  EXPECT_EQ(drive_.ReadFile(On("\\WORK\\TWO.DAT")), first);
}

TEST_F(RulesCommandTest, ShowWithoutFileShowsTheComponentFolderRules) {
  InstallDefaultRules();
  const CliResult shown = Run({"rules", "show"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("ORDER||CCNum|4111111111111111\n"), std::string::npos);
  // Naming the component folder's file must print the same text as giving no file.
  EXPECT_EQ(Run({"rules", "show", "C:\\KARVEX\\KQSCRUB.DAT"}).out, shown.out);
  // The default rules go through text and back unchanged.
  drive_.WriteFile("C:\\WORK\\default.txt", shown.out);
  ASSERT_EQ(Run({"rules", "build", "default.txt", "-o", "C:\\WORK\\AGAIN.DAT"}).status, 0);
  EXPECT_EQ(drive_.ReadFile("C:\\WORK\\AGAIN.DAT"), drive_.ReadFile("C:\\KARVEX\\KQSCRUB.DAT"));
}

TEST_F(RulesCommandTest, FailuresAreOneLine) {
  // The third line has two separators where a rule needs three. The comment line counts too, hence
  // bad.txt:3 below.
  drive_.WriteFile("C:\\WORK\\bad.txt", "; header\nCUST||Name|ok\nCUST|Name|two separators\n");
  CliResult r = Run({"rules", "build", "bad.txt", "-o", "C:\\WORK\\BAD.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("bad.txt:3: "), std::string::npos) << r.err;
  EXPECT_FALSE(drive_.Exists("C:\\WORK\\BAD.DAT"));

  // The count promises 5 rules, but only two more bytes follow.
  drive_.WriteFile("C:\\WORK\\SHORT.DAT", std::string("\x05\x00\x00\x00\x01\x00", 6));
  r = Run({"rules", "show", "C:\\WORK\\SHORT.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("SHORT.DAT"), std::string::npos) << r.err;

  r = Run({"rules", "show", "C:\\WORK\\NONE.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));

  // Without -o the status is 2, not the 1 this malformed file gave above, so the arguments are
  // judged before the content.
  EXPECT_EQ(Run({"rules", "build", "bad.txt"}).status, 2);
}

}  // namespace
}  // namespace karvex::testing
