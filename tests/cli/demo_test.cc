// karvex demo: the sample company and what it promises the other tests.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace karvex::testing {
namespace {

class DemoTest : public CliTest {
 protected:
  using CliTest::CliTest;
};

TEST_F(DemoTest, WritesCompany001OfVersion2004WithEveryKindOfFile) {
  const nlohmann::json manifest = WriteDemo();
  const FolderImage files = Image("C:\\DATA");
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  for (const char* expected :
       {"COMPANY.001", "COMPANY2.001", "KXBANKS.001", "CUST.001",   "CUSTNOTE.001", "CUSTSHP.001",
        "EMPL.001",    "PR01.001",     "SUTA.001",    "STDAT.001",  "OTDAT.001",    "LTDAT.001",
        "ORDER.001",   "AORDER.001",   "POHDR.001",   "RCVHDR.001", "VENDOR.001",   "ADRDAT.001",
        "CUSTX.001",   "CWBILL.001",   "KXTCBIN.001", "PWBILL.001", "TEXT01.001",   "SU2004.001",
        "KXSU.001",    "NYRATES.001",  "NYINFO.001",  "KXIDX.001"}) {
    EXPECT_EQ(names.count(expected), 1u) << expected;
  }
  const std::string& company = files.at("COMPANY.001");
  ASSERT_GE(company.size(), 14683u);
  EXPECT_EQ(company.substr(0, 40), "Demo Company" + std::string(28, ' '));
  int64_t version = 0;
  std::memcpy(&version, company.data() + 150, 8);  // little-endian host
  EXPECT_EQ(version, 20040000);
  EXPECT_EQ(files.at("COMPANY2.001").size(), 700u);
  EXPECT_EQ(manifest["id"], "001");
}

// The manifest is what the scrub tests judge by: each value must be where it says, each
// record file a whole number of records with some records in use and some not.
TEST_F(DemoTest, ManifestMatchesTheFilesWritten) {
  const nlohmann::json manifest = WriteDemo();
  const FolderImage files = Image("C:\\DATA");
  ASSERT_FALSE(manifest["values"].empty());
  for (const auto& v : manifest["values"]) {
    const std::string value = FromHex(v["hex"]);
    const std::string& bytes = files.at(v["file"]);
    EXPECT_EQ(bytes.substr(v["offset"].get<size_t>(), value.size()), value) << v.dump();
  }
  for (const auto& f : manifest["files"]) {
    if (f["fate"] != "scrubbed" || f["name"] == "COMPANY.001") continue;
    SCOPED_TRACE(f["name"].get<std::string>());
    const size_t length = f["record_length"], count = f["record_count"];
    EXPECT_EQ(files.at(f["name"]).size(), length * count);
    EXPECT_GT(f["in_use"].size(), 0u);
    EXPECT_LT(f["in_use"].size(), count) << "every file has a record not in use";
  }
}

TEST_F(DemoTest, CompanyDiscoveryListsItByNameAndID) {
  WriteDemo();
  const CliResult r = Run({"companies", "C:\\DATA", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), 1u) << r.out;
  EXPECT_EQ(list[0]["id"], "001");
  EXPECT_EQ(list[0]["name"], "Demo Company");
}

TEST_F(DemoTest, RefusesAFolderThatIsNotEmpty) {
  drive_.WriteFile("C:\\DATA\\NOTES.TXT", "mine");
  const CliResult r = Run({"demo", "C:\\DATA"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_EQ(Image("C:\\DATA").size(), 1u);
}

// A folder that cannot be made is one line naming why, and nothing is written.
TEST_F(DemoTest, AFolderThatCannotBeMadeGivesTheReason) {
  drive_.WriteFile("C:\\DATA\\NOTES.TXT", "mine");
  const struct {
    const char* dir;
    const char* reason;
  } cases[] = {{"Q:\\DEMO", "not mapped"}, {"C:\\DATA\\NOTES.TXT\\DEMO", "NOTES.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const CliResult r = Run({"demo", c.dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(IsOneLineFailure(r.err));
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Image("C:\\DATA").size(), 1u);
}

// Host paths as arguments.
class DemoHostPathTest : public DemoTest {
 protected:
  DemoHostPathTest() : DemoTest(kDriveOnAFreeLetter) {}
};

TEST_F(DemoHostPathTest, TakesHostPathsRelativeToTheCurrentFolder) {
  const CliResult r = Run({"demo", "sub/company"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(drive_.Exists(On("\\WORK\\sub\\company\\COMPANY.001")));
  EXPECT_EQ(drive_.List(On("\\WORK")), std::vector<std::string>{"sub"}) << "made as written";
  std::string shown = r.out;
  std::string folder = drive_.HostPath(On("\\WORK\\sub\\company"));
#ifdef _WIN32
  // The folder in the form the control gives a folder (upper case), which on Windows is the
  // same folder: names match without regard to case.
  for (std::string* text : {&shown, &folder}) {
    for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
#endif
  EXPECT_NE(shown.find(folder), std::string::npos) << r.out;
}

}  // namespace
}  // namespace karvex::testing

namespace karvex::testing {
namespace {

// karvex demo --size: a company of the size asked for, whose records hold their own values,
// the same for the same seed.
TEST_F(DemoTest, ARealisticCompanyOfAnySizeHoldsDistinctValues) {
  const CliResult r = Run({"demo", "C:\\DATA", "--size", "2M", "--manifest"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json manifest = nlohmann::json::parse(r.out);
  uint64_t total = 0;
  for (const auto& [name, bytes] : Image("C:\\DATA")) total += bytes.size();
  EXPECT_GT(total, 1.7 * 1024 * 1024);
  EXPECT_LT(total, 2.4 * 1024 * 1024);
  std::set<std::string> numbers, names;
  for (const auto& v : manifest["values"]) {
    if (v["field"] == "SocSecNum") numbers.insert(v["text"].get<std::string>());
    if (v["file"] == "CUST.001" && v["field"] == "Name") names.insert(v["text"].get<std::string>());
  }
  EXPECT_EQ(numbers.size(), 3u) << "each employee's own number";
  EXPECT_EQ(names.size(), 3u) << "each customer's own name";

  ASSERT_EQ(Run({"demo", "C:\\AGAIN", "--size", "2M"}).status, 0);
  EXPECT_EQ(Image("C:\\DATA"), Image("C:\\AGAIN")) << "the same seed, the same company";
  const CliResult bad = Run({"demo", "C:\\BAD", "--size", "lots"});
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace karvex::testing
