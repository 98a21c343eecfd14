// The trust tools as the karvex command runs them: verify, attach --scrub --verify, rules
// check, inspect and inspect --diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace karvex::testing {
namespace {

class TrustTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    InstallDefaultRules();
    manifest_ = WriteDemo();
  }

  // Replaces the component's rules with the default rules less every rule for `field`.
  void InstallRulesWithout(const std::string& field) {
    const CliResult shown = Run({"rules", "show"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::string text;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("|" + field + "|") == std::string::npos) text += line + "\n";
    }
    drive_.WriteFile("C:\\WORK\\rules.txt", text);
    const CliResult built = Run({"rules", "build", "rules.txt", "-o", "C:\\KARVEX\\KQSCRUB.DAT"});
    ASSERT_EQ(built.status, 0) << built.err;
  }

  // The demo company attached scrubbed into C:\WORK\att.cmp.
  void Attach() {
    const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub", "-o", "att.cmp"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  nlohmann::json manifest_;
};

TEST_F(TrustTest, TheDemoAttachmentVerifiesClean) {
  Attach();
  const CliResult r = Run({"verify", "att.cmp", "--against", "C:\\DATA|001"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("clean: none of the ", 0), 0u) << r.out;
  const CliResult j = Run({"verify", "att.cmp", "--against", "C:\\DATA", "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  const nlohmann::json report = nlohmann::json::parse(j.out);
  EXPECT_EQ(report["verdict"], "clean");
  EXPECT_TRUE(report["hits"].empty());
  EXPECT_GT(report["values"].get<int>(), 100);
  EXPECT_GT(report["files"].get<int>(), 10);
}

TEST_F(TrustTest, ALeftSocialSecurityNumberIsFoundAndNothingIsAttached) {
  InstallRulesWithout("SocSecNum");
  const CliResult refused = Run({"attach", "C:\\DATA|001", "--scrub", "--verify", "-o", "att.cmp"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(IsOneLineFailure(refused.err));
  EXPECT_NE(refused.err.find("EMPL.001 record 1 SocSecNum in EMPL.001"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(drive_.Exists("C:\\WORK\\att.cmp")) << "nothing may be attached";

  const CliResult allowed =
      Run({"attach", "C:\\DATA|001", "--scrub", "--verify", "--allow-faults", "-o", "att.cmp"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_NE(allowed.err.find("warning"), std::string::npos);
  const CliResult r = Run({"verify", "att.cmp", "--against", "C:\\DATA|001"});
  EXPECT_EQ(r.status, 1);
  // One hit per employee in use, each naming its record and where it was found.
  size_t ssn_hits = 0;
  for (const auto& v : manifest_["values"]) {
    if (v["field"] != "SocSecNum") continue;
    ++ssn_hits;
    const std::string line = "LEAK EMPL.001 record " + std::to_string(v["record"].get<int>()) +
                             " SocSecNum (11 bytes): found in EMPL.001 at offset " +
                             std::to_string(v["offset"].get<int>()) + "\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_GT(ssn_hits, 0u);
  EXPECT_NE(r.out.find("LEAK: " + std::to_string(ssn_hits) + " hits"), std::string::npos) << r.out;
}

TEST_F(TrustTest, TheCompanyIndexInAScrubbedFolderIsALeak) {
  // The scrubbed folder keeps the company index (the attachment leaves it out); its key
  // values are confidential.
  ASSERT_EQ(Run({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"}).status, 0);
  const CliResult r = Run({"verify", "C:\\OUT", "--against", "C:\\DATA|001", "--json"});
  EXPECT_EQ(r.status, 1);
  const nlohmann::json report = nlohmann::json::parse(r.out);
  ASSERT_FALSE(report["hits"].empty());
  for (const auto& hit : report["hits"]) EXPECT_EQ(hit["found_in"], "KXIDX.001") << hit;
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* reason;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class TrustBadInputTest : public TrustTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(TrustBadInputTest, OneLineAndNoVerdict) {
  Attach();
  const std::string archive = drive_.ReadFile("C:\\WORK\\att.cmp");
  drive_.WriteFile("C:\\WORK\\cut.cmp", archive.substr(0, archive.size() / 2));
  // A byte in the middle of the first entry's stored data.
  const auto le = [&](size_t at, size_t n) {
    size_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(archive[at + i]);
    return v;
  };
  std::string flipped = archive;
  flipped[30 + le(26, 2) + le(28, 2) + le(18, 4) / 2] ^= 0x20;
  drive_.WriteFile("C:\\WORK\\flipped.cmp", flipped);
#ifndef _WIN32  // 7z is a Linux program
  // AES, so that a wrong password is told by its verifier and the authentication code (the
  // traditional method lets one wrong password in 256 pass its check byte).
  ASSERT_EQ(
      std::system(("cd '" + drive_.HostPath("C:\\DATA") + "' && 7z a -tzip -mem=AES256 -pother '" +
                   drive_.HostPath("C:\\WORK") + "/other.cmp' EMPL.001 >/dev/null")
                      .c_str()),
      0);
#endif
  drive_.WriteFile("C:\\WORK\\short.001", "short");
  drive_.MakeFolder("C:\\DATA\\OLD");
  std::filesystem::copy_file(drive_.HostPath("C:\\DATA\\EMPL.001"),
                             drive_.HostPath("C:\\WORK\\EMPL.001"));
  std::filesystem::resize_file(drive_.HostPath("C:\\WORK\\EMPL.001"), 100);
  drive_.WriteFile("C:\\WORK\\bad.dat", std::string("\x05\x00\x00\x00\x01\x00", 6));

  const BadInput& c = GetParam();
  const CliResult r = Run(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("clean"), std::string::npos) << r.out;
}

const std::vector<BadInput> kBadInputs = {
    BadInput{
        "TruncatedAttachment", {"verify", "cut.cmp", "--against", "C:\\DATA|001"}, 1, "cut.cmp"},
    BadInput{"DamagedAttachment",
             {"verify", "flipped.cmp", "--against", "C:\\DATA|001"},
             1,
             "flipped.cmp"},
#ifndef _WIN32  // its archive is made with 7z
    BadInput{"OtherPassword", {"verify", "other.cmp", "--against", "C:\\DATA|001"}, 1, "password"},
#endif
    BadInput{"NotACompany",
             {"verify", "att.cmp", "--against", "C:\\WORK|001"},
             1,
             "holds no company 001"},
    BadInput{"NoSuchAttachment",
             {"verify", "none.cmp", "--against", "C:\\DATA|001"},
             1,
             "does not exist"},
    BadInput{"NoOriginal", {"verify", "att.cmp"}, 2, "--against"},
    BadInput{"FolderWithASubFolder",
             {"verify", "C:\\DATA", "--against", "C:\\DATA|001"},
             1,
             "which verify does not search"},
    BadInput{"VerifyWithoutScrub", {"attach", "C:\\DATA|001", "--verify"}, 2, "--scrub"},
    BadInput{"ShortDataFile", {"inspect", "EMPL.001"}, 1, "shorter than one record"},
    BadInput{"NoDataFile", {"inspect", "short.001"}, 1, "no data file"},
    BadInput{"BadRecords", {"inspect", "C:\\DATA\\EMPL.001", "--records", "3-1"}, 2, "--records"},
    BadInput{"UnreadableRulesFile", {"rules", "check", "bad.dat"}, 1, "bad.dat"}};

INSTANTIATE_TEST_SUITE_P(Cases, TrustBadInputTest, ::testing::ValuesIn(kBadInputs));

TEST_F(TrustTest, RulesCheckOfTheDefaultRulesIsCleanAndNamesWhatIsMissing) {
  const CliResult clean = Run({"rules", "check"});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out.rfind("clean: ", 0), 0u) << clean.out;

  InstallRulesWithout("SocSecNum");
  const CliResult missing = Run({"rules", "check"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.rfind("EMPL SocSecNum (tax or social security number)", 0), 0u)
      << missing.out;
  const CliResult built = Run({"rules", "build", "rules.txt", "-o", "again.dat"});
  EXPECT_EQ(built.status, 0);
  EXPECT_NE(built.err.find("warning: " + drive_.HostPath("C:\\WORK") + kHostSeparator +
                           "rules.txt: EMPL SocSecNum"),
            std::string::npos)
      << built.err;
  EXPECT_TRUE(drive_.Exists("C:\\WORK\\again.dat")) << "the warnings do not stop the build";
}

TEST_F(TrustTest, InspectDiffShowsExactlyTheScrubbedFields) {
  ASSERT_EQ(Run({"scrub", "C:\\DATA|001", "--into", "C:\\OUT"}).status, 0);
  const CliResult r =
      Run({"inspect", "C:\\DATA\\EMPL.001", "--diff", "C:\\OUT\\EMPL.001", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json diff = nlohmann::json::parse(r.out);
  EXPECT_EQ(diff["outside_bytes"], 0);
  std::set<std::pair<int, std::string>> changed, expected;
  for (const auto& record : diff["records"]) {
    EXPECT_TRUE(record["outside"].empty());
    for (const auto& f : record["fields"]) changed.emplace(record["record"], f["field"]);
  }
  const std::string before = drive_.ReadFile("C:\\DATA\\EMPL.001");
  const std::string after = drive_.ReadFile("C:\\OUT\\EMPL.001");
  for (const auto& v : manifest_["values"]) {
    if (v["file"] != "EMPL.001") continue;
    const size_t offset = v["offset"], width = FromHex(v["hex"]).size();
    // A one-letter value the replacement happens to repeat does not change.
    if (before.substr(offset, width) != after.substr(offset, width)) {
      expected.emplace(v["record"], v["field"]);
    }
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(changed, expected);

  // A byte outside every field, changed by hand, is said loudly.
  std::string tampered = after;
  tampered[5000] ^= 1;
  drive_.WriteFile("C:\\OUT\\EMPL.001", tampered);
  const CliResult loud = Run({"inspect", "C:\\DATA\\EMPL.001", "--diff", "C:\\OUT\\EMPL.001"});
  EXPECT_EQ(loud.status, 1);
  EXPECT_NE(loud.out.find("!! 1 BYTES OUTSIDE THE FIELDS DIFFER"), std::string::npos) << loud.out;
}

TEST_F(TrustTest, InspectShowsRecordsFieldsAndNumbers) {
  const CliResult r = Run({"inspect", "C:\\DATA\\CUST.001", "--records", "1", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json view = nlohmann::json::parse(r.out);
  EXPECT_EQ(view["layout"], "modScrubCustFile");
  EXPECT_EQ(view["company_version"], "2004");
  ASSERT_EQ(view["records"].size(), 1u);
  const auto& record = view["records"][0];
  EXPECT_EQ(record["record"], 1);
  EXPECT_TRUE(record["fields"]["PC"].is_number());
  for (const auto& v : manifest_["values"]) {
    if (v["file"] == "CUST.001" && v["record"] == 1 && v["field"] == "Name") {
      EXPECT_EQ(record["fields"]["Name"], v["text"]);
    }
  }
}

}  // namespace
}  // namespace karvex::testing
