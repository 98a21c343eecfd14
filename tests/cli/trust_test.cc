// The trust tools as the karvex command runs them: verify, attach --scrub --verify, rules
// check, inspect and inspect --diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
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

namespace karvex::testing {
namespace {

// verify on a company built as a real one is (karvex demo --size): every record its own
// values, texts of ordinary words outside the rule fields.
class RealisticTrustTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    InstallDefaultRules();
    const CliResult r = Run({"demo", "C:\\DATA", "--size", "3M", "--seed", "7", "--manifest"});
    ASSERT_EQ(r.status, 0) << r.err;
    manifest_ = nlohmann::json::parse(r.out);
  }

  // The rules as installed, less every rule for `field`.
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

  nlohmann::json Verify(const std::string& output, int want_status,
                        const std::string& rules = "") {
    std::vector<std::string> args = {"verify", output, "--against", "C:\\DATA|001", "--json"};
    if (!rules.empty()) args.insert(args.end(), {"--rules", rules});
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, want_status) << r.out << r.err;
    return r.out.empty() ? nlohmann::json::object() : nlohmann::json::parse(r.out);
  }

  // The first value the generator wrote into `field` of `file`.
  std::string ValueOf(const std::string& file, const std::string& field) const {
    for (const auto& v : manifest_["values"]) {
      if (v["file"] == file && v["field"] == field) return HexBytes(v["hex"]);
    }
    ADD_FAILURE() << "the company has no value of " << file << " " << field;
    return "";
  }

  static std::string HexBytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
  }

  // A scrubbed folder of the company without its index (which the attachment leaves out).
  void ScrubInto(const std::string& folder) {
    const CliResult r = Run({"scrub", "C:\\DATA|001", "--into", folder});
    ASSERT_EQ(r.status, 0) << r.err;
    std::filesystem::remove(drive_.HostPath(folder + "\\KXIDX.001"));
  }

  // Writes `text` into the file at `path` at `offset`.
  void Plant(const std::string& path, uint64_t offset, const std::string& text) {
    std::string image = drive_.ReadFile(path);
    ASSERT_LE(offset + text.size(), image.size());
    image.replace(offset, text.size(), text);
    drive_.WriteFile(path, image);
  }

  nlohmann::json manifest_;
};

TEST_F(RealisticTrustTest, ACorrectScrubIsCleanAndAttachVerifyAttaches) {
  const CliResult attach =
      Run({"attach", "C:\\DATA|001", "--scrub", "--verify", "-o", "att.cmp"});
  ASSERT_EQ(attach.status, 0) << attach.err;
  const nlohmann::json report = Verify("att.cmp", 0);
  EXPECT_EQ(report["verdict"], "clean");
  EXPECT_TRUE(report["hits"].empty()) << report["hits"].dump(1);
  EXPECT_GT(report["values"].get<int>(), 10000) << "every record holds its own values";
  // What a real company's texts hold beside its values: carriers of a ship-via field in order
  // text (notes), six-digit dates and codes, short names (weak): reported, never failing.
  EXPECT_GT(report["note_count"].get<int>(), 0);
  EXPECT_GT(report["weak_count"].get<int>(), 0);
  for (const auto& note : report["notes"]) EXPECT_EQ(note["class"], "other") << note;
}

// A rules file that misses a rule for a confidential field: the field keeps every record's
// value, found where it stands whatever its digits or the company's size. A field of no
// sensitive class (an asset's description) gives notes, which do not fail; a note's text
// fails by the names and numbers it holds.
struct MissingRule {
  const char* field;  // the rule field no rule writes any longer
  const char* file;   // a file whose records then keep it
  bool fails;
  bool whole = true;  // the field's values are found filling it (not only inside it)
};

void PrintTo(const MissingRule& c, std::ostream* os) { *os << c.file << " " << c.field; }

class MissingRuleTest : public RealisticTrustTest,
                        public ::testing::WithParamInterface<MissingRule> {};

TEST_P(MissingRuleTest, EveryRecordKeepingItIsFound) {
  const MissingRule& c = GetParam();
  ASSERT_EQ(Run({"attach", "C:\\DATA|001", "--scrub", "-o", "clean.cmp"}).status, 0);
  const nlohmann::json clean = Verify("clean.cmp", 0);
  drive_.WriteFile("C:\\WORK\\default.dat", drive_.ReadFile("C:\\KARVEX\\KQSCRUB.DAT"));
  InstallRulesWithout(c.field);
  const CliResult attach = Run({"attach", "C:\\DATA|001", "--scrub", "-o", "att.cmp"});
  ASSERT_EQ(attach.status, 0) << attach.err;
  const nlohmann::json report = Verify("att.cmp", c.fails ? 1 : 0);
  if (!c.fails) {
    EXPECT_GT(report["note_count"].get<int64_t>(), clean["note_count"].get<int64_t>());
    return;
  }
  bool in_its_file = false;
  for (const auto& hit : report["hits"]) {
    if (hit["found_in"] == c.file && (!c.whole || hit["kept_field"] == true)) in_its_file = true;
  }
  EXPECT_TRUE(in_its_file) << report["hits"].dump(1);
  // Told the default rules, which would have written the field, verify still sees that the
  // field holds something else than they write.
  const nlohmann::json told = Verify("att.cmp", 1, "C:\\WORK\\default.dat");
  EXPECT_EQ(told["hit_count"], report["hit_count"]);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MissingRuleTest,
    ::testing::Values(MissingRule{"AcctNumber", "KXBANKS.001", true},
                      MissingRule{"Email", "CUST.001", true},
                      MissingRule{"Text", "CUSTNOTE.001", true, false},
                      MissingRule{"TaxID", "CUSTSHP.001", true},
                      MissingRule{"Desc1", "ADRDAT.001", false},
                      MissingRule{"SocSecNum", "EMPL.001", true},
                      MissingRule{"BirthDate", "EMPL.001", true},  // six digits
                      MissingRule{"DDAcctNum", "EMPL.001", true},  // digits only
                      MissingRule{"aID", "LTDAT.001", true},
                      MissingRule{"aID", "STDAT.001", true},
                      MissingRule{"CCAuth", "ORDER.001", true},  // six digits
                      MissingRule{"CCNum", "AORDER.001", true},
                      MissingRule{"VendorName1", "POHDR.001", true},
                      MissingRule{"RoutingNumber", "PR01.001", true},  // nine digits
                      MissingRule{"VendorAddress", "RCVHDR.001", true},
                      MissingRule{"StateID", "SUTA.001", true},
                      MissingRule{"TaxIDNum", "VENDOR.001", true},
                      MissingRule{"FederalID", "COMPANY.001", true}),
    [](const ::testing::TestParamInfo<MissingRule>& info) {
      std::string name = std::string(info.param.field) + "_" + info.param.file;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

// What a planted text is found as, in a scrubbed folder that is otherwise clean.
enum class Expect { kLeak, kWeak, kNote, kNothing };

struct Planted {
  const char* name;
  // Plants into the scrubbed folder `out`; `value(file, field)` is a value of the company.
  std::function<void(RealisticTrustTest& t, const std::string& out)> plant;
  Expect expect;
};

void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

class PlantedTest : public RealisticTrustTest, public ::testing::WithParamInterface<Planted> {
 public:
  using RealisticTrustTest::Plant;
  using RealisticTrustTest::ValueOf;
  TempDrive& drive() { return drive_; }
};

TEST_P(PlantedTest, IsFoundAsWhatItIs) {
  ScrubInto("C:\\OUT");
  const nlohmann::json before = Verify("C:\\OUT", 0);
  GetParam().plant(*this, "C:\\OUT\\");
  const Expect expect = GetParam().expect;
  const nlohmann::json after = Verify("C:\\OUT", expect == Expect::kLeak ? 1 : 0);
  const auto grew = [&](const char* count) {
    return after[count].get<int64_t>() - before[count].get<int64_t>();
  };
  // A leak may bring weak matches and notes along (a file of names holds first names too).
  EXPECT_EQ(grew("hit_count") > 0, expect == Expect::kLeak) << after["hits"].dump(1);
  if (expect != Expect::kLeak) {
    EXPECT_EQ(grew("weak_count") > 0, expect == Expect::kWeak);
    EXPECT_EQ(grew("note_count") > 0, expect == Expect::kNote);
  }
  if (expect == Expect::kNothing) {
    EXPECT_EQ(grew("hit_count") + grew("weak_count") + grew("note_count"), 0);
  }
}

// Outside the rule fields of order record 1 (they end at 909), its texts hold other things.
constexpr uint64_t kOrderText = 1000;

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlantedTest,
    ::testing::Values(
        // Real faults: a confidential value where the scrub leaves it.
        Planted{"SocialSecurityNumberInOrderText",
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.Plant(out + "ORDER.001", kOrderText,
                          " ssn " + p.ValueOf("EMPL.001", "SocSecNum") + " ");
                },
                Expect::kLeak},
        Planted{"CustomerNameInAnUnknownFile",
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.drive().WriteFile(out + "NOTES.TXT",
                                      "call " + p.ValueOf("CUST.001", "Name") + " back\r\n");
                },
                Expect::kLeak},
        Planted{"AFileTheScrubDeletes",
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.drive().WriteFile(out + "CUSTX.001", p.drive().ReadFile("C:\\DATA\\CUSTX.001"));
                },
                Expect::kLeak},
        Planted{"OtherLetterCase",
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  std::string v = p.ValueOf("VENDOR.001", "Contact");
                  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                  p.Plant(out + "ORDER.001", kOrderText, " " + v + " ");
                },
                Expect::kLeak},
        Planted{"BirthDateAloneInAText",  // six digits alone: weak
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.Plant(out + "ORDER.001", kOrderText,
                          " born " + p.ValueOf("EMPL.001", "BirthDate") + " ");
                },
                Expect::kWeak},
        // No evidence, or none that fails: what ordinary texts hold.
        Planted{"ASurnameInsideAWord",  // "Wall" in "Drywall"
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  const std::string last = p.ValueOf("EMPL.001", "LastName");
                  p.Plant(out + "ORDER.001", kOrderText, " dry" + last + "ized pre" + last + " ");
                },
                Expect::kNothing},
        Planted{"ASurnameInACustomerCode",  // SMITHP01
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.Plant(out + "ORDER.001", kOrderText,
                          " " + p.ValueOf("EMPL.001", "LastName") + "P01 ");
                },
                Expect::kNothing},
        Planted{"DigitsRunningIntoTheNextField",  // a key followed by a date
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.Plant(out + "ORDER.001", kOrderText,
                          " 0042" + p.ValueOf("EMPL.001", "DDAcctNum") + "041523 ");
                },
                Expect::kNothing},
        Planted{"AValueAcrossAFieldEdge",  // the end of CustCity, the start of CustState
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  const std::string v = p.ValueOf("EMPL.001", "SocSecNum");
                  p.Plant(out + "ORDER.001", 199 - 5, v.substr(0, 11));
                },
                Expect::kNothing},
        Planted{"ACarrierOfAShipViaFieldInOrderText",
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.Plant(out + "ORDER.001", kOrderText,
                          " " + p.ValueOf("POHDR.001", "ShipVia") + " ");
                },
                Expect::kNote},
        Planted{"AFirstNameAlone",
                [](RealisticTrustTest& t, const std::string& out) {
                  auto& p = static_cast<PlantedTest&>(t);
                  p.Plant(out + "ORDER.001", kOrderText,
                          " ask " + p.ValueOf("EMPL.001", "FirstName") + " ");
                },
                Expect::kWeak}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvex::testing
