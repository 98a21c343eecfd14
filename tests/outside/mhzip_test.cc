/*
 * Drives the archive object through whole build and unpack actions on a temporary drive and judges
 * them by what ends up on disk, by the status and by the error thrown. A fixture lays out company
 * files, sets the object's members and keeps the status of an unpack that throws. Archives are
 * opened with 7-Zip or unzip as well as with the object itself, so a mistake shared by its packing
 * and unpacking still shows. Failures come from environments that inject faults, change files or
 * report little space, put in place for one scope, and from archives written byte by byte. The
 * settings file lives on the temporary drive, so a setting written in one loop round still holds
 * in the next.
 */
#include "outside/mhzip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outside/raw_zip.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/error.h"
#include "support/changing_file_env.h"
#include "support/fault_env.h"
#include "support/temp_drive.h"
#include "support/work_recorder.h"

// The checks with the Linux tools (7-Zip, unzip) and POSIX links: the Linux suite runs them,
// and the comparison of the two builds opens the Windows build's archives with 7-Zip.
#ifdef _WIN32
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "needs 7-Zip, unzip, symbolic links or /proc"
#else
// Expands to an empty statement, so the call keeps its semicolon on both platforms. The Windows
// form returns from the test body, which is why tests call it before they build or run anything.
#define SKIP_ON_WINDOWS() static_cast<void>(0)
#endif

namespace karvex {
namespace {

using testing::Crc32;
using testing::Deflated;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::OtherPassword;
using testing::RawEntry;
using testing::RawZip;
using testing::StoredZip;
using testing::TempDrive;
using ::testing::UnorderedElementsAre;
using testing::ZipCryptoEntry;

// Text that compresses like a data file: fixed-width records of names, streets and notes.
std::string Records(int count, size_t width, int seed) {
  // With four names and three streets the pair repeats after 12 records, which gives deflate long
  // matches, while the note number differs from record to record.
  static const char* const kNames[] = {"Harlan Oakes", "Mira Vance", "Tobias Reed", "Ines Calder"};
  static const char* const kStreets[] = {"12 Elm Row", "409 Quarry Lane", "7 Mill Court"};
  std::string out;
  for (int i = 0; i < count; ++i) {
    // For i = 0 and seed = 1 this gives "Mira Vance 409 Quarry Lane note 1". The multiplier 7
    // leaves the street at (i + seed) % 3, since 7 % 3 is 1.
    std::string rec = std::string(kNames[(i + seed) % 4]) + " " + kStreets[(i * 7 + seed) % 3] +
                      " note " + std::to_string(i * 7919 + seed);
    // Pads a short record with spaces and would cut a long one, so the result is exactly count *
    // width bytes. Tests rely on that: 5000 records of 693 bytes are 3,465,000 bytes.
    rec.resize(width, ' ');
    out += rec;
  }
  return out;
}

// Runs a shell command; returns its exit status and fills `output` with stdout and stderr.
int RunCommand(const std::string& command, std::string* output = nullptr) {
  // The redirection is appended to the command text, so error messages land in the same pipe and
  // can be shown when a check fails.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) text.append(buf, n);
  // The output is read to its end first; a command still writing into a full pipe could otherwise
  // not finish. The value is the wait status, so callers only tell 0, a clean exit, from
  // everything else.
  const int rc = pclose(pipe);
  if (output != nullptr) *output = text;
  return rc;
}

// Single quotes keep the shell from expanding the `$` in names such as $KX1.001. The text itself
// must hold no single quote, which would end the quoting early; this goes for passwords passed
// through here too.
std::string Quote(const std::string& host_path) { return "'" + host_path + "'"; }

// Holds the drive and the contents of the standard files, so a test can compare what came back
// with what was packed. Each test gets a new fixture object, and so a drive laid out afresh by
// SetUp.
class MhZipTest : public ::testing::Test {
 protected:
  static constexpr char kArchive[] = "C:\\TEMP\\$KX1.001";
  static constexpr char kIni[] = "C:\\WINDOWS\\KXACCTW.INI";

  // C:\KX1 holds three files to be packed, 207,900, 73,800 and 14,683 bytes long, and two that
  // "*.001" must not bring into the archive: KXIDX.001 matches but is named as the second file
  // specification, and CUST.002 belongs to another extension.
  void SetUp() override {
    cust_ = Records(300, 693, 1);
    notes_ = Records(900, 82, 2);
    company_ = Records(1, 14683, 3);
    drive_.WriteFile("C:\\KX1\\CUST.001", cust_);
    drive_.WriteFile("C:\\KX1\\CUSTNOTE.001", notes_);
    drive_.WriteFile("C:\\KX1\\COMPANY.001", company_);
    drive_.WriteFile("C:\\KX1\\KXIDX.001", "index keys");
    drive_.WriteFile("C:\\KX1\\CUST.002", "another company");
    drive_.WriteFile("C:\\KARVEX\\SYSINFO.DAT", "system data");
    // The placeholder that NewArchiveName leaves.
    drive_.WriteFile(kArchive, "");
  }

  // Goes through the profile call of the environment current at that moment, so the value reaches
  // the settings file on the temporary drive.
  void SetSetting(const std::string& key, const std::string& value) {
    Env::Default()->WriteProfileString(kIni, "Attachment", key, value);
  }

  // Action 2 with the members set as the providers set them.
  int32_t Build(const std::string& spec, const std::string& password = "",
                const std::string& archive = kArchive) {
    MhZip zip;
    zip.set_archive_path(archive);
    zip.set_base_folder("");
    zip.set_file_spec(spec);
    // Names the index file that is left out of the archive although "*.001" matches it. Tests that
    // use MhZip directly do not set this.
    zip.set_second_file_spec("C:\\KX1\\KXIDX.001");
    zip.SetInt(kMhZipOption40, 0);
    zip.SetInt(kMhZipOption33, 3);
    zip.set_password(password);
    zip.Perform(kMhZipActionBuild);
    // Reached only when Perform returns. After a throw, unreadable_ still holds the list of the
    // previous build, so read it only after a build that came back with a status.
    unreadable_ = zip.unreadable_files();
    return zip.status();
  }

  int32_t Unpack(const std::string& archive, const std::string& folder,
                 const std::string& spec = "*.*", const std::string& password = "") {
    MhZip zip;
    zip.set_archive_path(archive);
    zip.set_base_folder(folder);
    zip.set_file_spec(spec);
    // An empty password is not set at all, so the unpack runs with an untouched member and has to
    // fall back on the configured password.
    if (!password.empty()) zip.set_password(password);
    // Reset first, so a status left by an earlier failing unpack cannot satisfy a later check.
    // After a success it stays kStatusDone, and the real status is the return value.
    last_status_ = kStatusDone;
    try {
      zip.Perform(kMhZipActionUnpack);
    } catch (...) {
      // The object is local and is gone once the exception leaves this function, so its status is
      // saved before the rethrow. Tests of failing unpacks read last_status_ for that reason.
      last_status_ = zip.status();
      throw;
    }
    return zip.status();
  }

  // Extracts with 7-Zip into a fresh host folder; returns the folder, empty on failure.
  std::string Extract7z(const std::string& archive, const std::string& password,
                        const std::string& out_folder = "C:\\X7") {
    // The folder is made on the temporary drive and its host path handed to 7-Zip. The switch -y
    // answers its questions with yes, so a folder used by two rounds of a loop is overwritten
    // instead of waiting for input.
    drive_.MakeFolder(out_folder);
    const std::string out = drive_.HostPath(out_folder);
    std::string log;
    const int rc = RunCommand(
        "7z x -y -p" + Quote(password) + " -o" + Quote(out) + " " + Quote(drive_.HostPath(archive)),
        &log);
    // A wrong password or a damaged entry makes 7-Zip end with a status other than 0. The empty
    // string then stands for failure, though files may already lie in the folder.
    return rc == 0 ? out_folder : "";
  }

  // The entries' paths and methods as `7z l -slt` reports them.
  std::vector<std::string> ListField(const std::string& archive, const std::string& field) {
    std::string log;
    RunCommand("7z l -slt -pbrindle " + Quote(drive_.HostPath(archive)), &log);
    std::vector<std::string> values;
    const std::string key = "\n" + field + " = ";
    // 7-Zip prints the archive's own properties before this dashed line, among them a "Path" of
    // the archive. Starting the search here keeps that one out of the entries' values. Without the
    // line the result is empty.
    size_t pos = log.find("\n----------");
    while (pos != std::string::npos && (pos = log.find(key, pos)) != std::string::npos) {
      // Moves to the start of the value, which runs to the end of its line. The key begins with a
      // newline, so the next search can match the newline that ends this value, and adjacent
      // fields are not missed.
      pos += key.size();
      values.push_back(log.substr(pos, log.find('\n', pos) - pos));
    }
    return values;
  }

  TempDrive drive_;
  std::string cust_, notes_, company_;
  std::vector<std::string> unreadable_;
  int32_t last_status_ = kStatusDone;
};

// The folder holds four files matching "*.001" but three are expected, because the index file is
// excluded. Both the extracted folder and the entry paths are compared, so entries must carry bare
// file names without a folder.
TEST_F(MhZipTest, AesArchiveOpensIn7zipWithEveryFileByNameAndWithoutTheIndexFile) {
  SKIP_ON_WINDOWS();
  ASSERT_EQ(Build("C:\\KX1\\*.001"), kStatusDone);

  const std::string out = Extract7z(kArchive, "brindle");
  ASSERT_FALSE(out.empty());
  EXPECT_THAT(drive_.List(out), UnorderedElementsAre("COMPANY.001", "CUST.001", "CUSTNOTE.001"));
  EXPECT_EQ(drive_.ReadFile(out + "\\CUST.001"), cust_);
  EXPECT_EQ(drive_.ReadFile(out + "\\CUSTNOTE.001"), notes_);
  EXPECT_EQ(drive_.ReadFile(out + "\\COMPANY.001"), company_);
  EXPECT_THAT(ListField(kArchive, "Path"),
              UnorderedElementsAre("COMPANY.001", "CUST.001", "CUSTNOTE.001"));
  for (const std::string& method : ListField(kArchive, "Method")) {
    EXPECT_THAT(method, HasSubstr("AES-256"));
    EXPECT_THAT(method, HasSubstr("Deflate"));
  }
}

// The same files as in the AES build, opened with a second tool: unzip reads the traditional
// encryption, and its log is printed when it fails.
TEST_F(MhZipTest, ZipCryptoSettingMakesTraditionalArchiveThatUnzipOpens) {
  SKIP_ON_WINDOWS();
  SetSetting("ArchiveEncryption", "ZipCrypto");
  ASSERT_EQ(Build("C:\\KX1\\*.001"), kStatusDone);

  drive_.MakeFolder("C:\\UZ");
  std::string log;
  ASSERT_EQ(RunCommand("unzip -P brindle -d " + Quote(drive_.HostPath("C:\\UZ")) + " " +
                           Quote(drive_.HostPath(kArchive)),
                       &log),
            0)
      << log;
  EXPECT_THAT(drive_.List("C:\\UZ"),
              UnorderedElementsAre("COMPANY.001", "CUST.001", "CUSTNOTE.001"));
  EXPECT_EQ(drive_.ReadFile("C:\\UZ\\CUST.001"), cust_);
  EXPECT_EQ(drive_.ReadFile("C:\\UZ\\CUSTNOTE.001"), notes_);
  for (const std::string& method : ListField(kArchive, "Method")) {
    EXPECT_THAT(method, HasSubstr("ZipCrypto"));
  }
}

// Only "ZipCrypto", in any case and with spaces around it, selects the traditional method;
// every other value, a misspelt or unknown one included, keeps the strong default.
TEST_F(MhZipTest, EncryptionSettingOtherThanZipCryptoGivesAes256) {
  SKIP_ON_WINDOWS();
  const struct {
    const char* value;
    const char* method;
  } cases[] = {
      {"zipcrypto", "ZipCrypto"}, {"ZIPCRYPTO", "ZipCrypto"}, {"  ZipCrypto ", "ZipCrypto"},
      {"aes256", "AES-256"},      {"AES-128", "AES-256"},     {"Zip Crypto", "AES-256"},
      {"ZipCrypt", "AES-256"},    {"none", "AES-256"},        {"", "AES-256"},
  };
  // Each round overwrites the setting and rebuilds the same archive file, so the method listed
  // belongs to the value just written. The rejected values come after accepted ones, which shows
  // that the default returns.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    SetSetting("ArchiveEncryption", c.value);
    ASSERT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
    const std::vector<std::string> methods = ListField(kArchive, "Method");
    ASSERT_EQ(methods.size(), 1u);
    EXPECT_THAT(methods[0], HasSubstr(c.method));
    // Listing only reads the headers; extracting proves that the data really is encrypted by the
    // method they name. The case index makes a folder per round, such as C:\X7_0 for the first.
    ASSERT_NE(Extract7z(kArchive, "brindle", std::string("C:\\X7_") + std::to_string(&c - cases)),
              "");
  }
}

// Packs three lengths in one archive, then reads them back twice: 7-Zip checks that the joined
// stream is a valid one, and the object's own unpack checks that it agrees. BIG.001 has 3,465,004
// bytes, which is six full chunks and 319,276 bytes more. EXACT.001 is cut from 524,308 bytes to
// the 524,288 of one chunk.
TEST_F(MhZipTest, FilesOfEveryLengthAgainstTheChunkSizeSurviveTheRoundTrip) {
  SKIP_ON_WINDOWS();
  // Deflating runs in chunks of 512 KiB joined into one stream: many chunks with a short last
  // one, exactly one chunk, and no bytes at all must each come back byte for byte.
  const std::pair<std::string, std::string> files[] = {
      {"BIG.001", Records(5000, 693, 9) + "tail"},
      {"EXACT.001", Records(6394, 82, 4).substr(0, 512 * 1024)},
      {"EMPTY.001", ""},
  };
  for (const auto& [name, content] : files) drive_.WriteFile("C:\\L\\" + name, content);
  ASSERT_EQ(Build("C:\\L\\*.001"), kStatusDone);
  const std::string out = Extract7z(kArchive, "brindle");
  ASSERT_FALSE(out.empty());
  drive_.MakeFolder("C:\\MINE");
  EXPECT_EQ(Unpack(kArchive, "C:\\MINE"), kStatusDone);
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(drive_.ReadFile(out + "\\" + name), content);
    EXPECT_EQ(drive_.ReadFile("C:\\MINE\\" + name), content);
  }
}

// Takes the size made without the setting as the yardstick. Recognised spellings must come out
// smaller; others, the empty value included, must give the very same size, which shows that they
// select the default level.
TEST_F(MhZipTest, CompressionSettingSmallestMakesSmallerArchivesOfTheSameFiles) {
  SKIP_ON_WINDOWS();
  const std::string big = Records(3000, 693, 9);
  drive_.WriteFile("C:\\S\\BIG.001", big);
  ASSERT_EQ(Build("C:\\S\\BIG.001"), kStatusDone);
  const uint64_t fast = drive_.ReadFile(kArchive).size();
  const struct {
    const char* value;
    bool smallest;
  } cases[] = {
      {"Smallest", true}, {"smallest", true}, {"  SMALLEST ", true},
      {"Fast", false},    {"", false},        {"Small", false},      {"best", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    SetSetting("ArchiveCompression", c.value);
    ASSERT_EQ(Build("C:\\S\\BIG.001"), kStatusDone);
    // Sizes are compared rather than contents, because an AES entry carries random salt: two
    // builds of the same file differ in their bytes but not in their length.
    const uint64_t size = drive_.ReadFile(kArchive).size();
    if (c.smallest) {
      EXPECT_LT(size, fast);
    } else {
      EXPECT_EQ(size, fast);
    }
    const std::string out =
        Extract7z(kArchive, "brindle", std::string("C:\\XS_") + std::to_string(&c - cases));
    ASSERT_NE(out, "");
    EXPECT_EQ(drive_.ReadFile(out + "\\BIG.001"), big);
  }
}

// The progress line's bar: packing and unpacking each start one step whose bytes reported,
// chunk by chunk, add up to the total announced.
TEST_F(MhZipTest, PackingAndUnpackingReportTheBytesTheyAnnounce) {
  const std::string big = Records(5000, 693, 9);
  drive_.WriteFile("C:\\P\\BIG.001", big);
  drive_.WriteFile("C:\\P\\SMALL.001", "small");
  const uint64_t total = big.size() + 5;
  {
    // Building and unpacking each get a recorder of their own in their own scope, so the single
    // step expected belongs to that action alone.
    testing::WorkRecorder recorder;
    ASSERT_EQ(Build("C:\\P\\*.001"), kStatusDone);
    ASSERT_EQ(recorder.steps().size(), 1u);
    EXPECT_EQ(recorder.steps()[0].label, "Packing");
    EXPECT_EQ(recorder.steps()[0].total, total);
    EXPECT_EQ(recorder.steps()[0].done, total);
    // 3,465,000 / 524,288 is 6 in whole numbers, so at least seven reports are required. One
    // report at the end of the file would give the right sum but a bar that jumps.
    EXPECT_GT(recorder.steps()[0].reports, big.size() / (512 * 1024));
  }
  // The total of an unpack counts only the entries the specification takes. "*.XYZ" matches none:
  // the step is still started, with a total of 0, and the unpack ends with kStatusDone, whereas a
  // build that matches nothing throws.
  const struct {
    const char* spec;
    uint64_t bytes;
  } cases[] = {{"*.*", total}, {"BIG.001", big.size()}, {"*.XYZ", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    const std::string folder = std::string("C:\\U_") + std::to_string(&c - cases);
    drive_.MakeFolder(folder);
    testing::WorkRecorder recorder;
    ASSERT_EQ(Unpack(kArchive, folder, c.spec), kStatusDone);
    ASSERT_EQ(recorder.steps().size(), 1u);
    EXPECT_EQ(recorder.steps()[0].label, "Unpacking");
    EXPECT_EQ(recorder.steps()[0].total, c.bytes);
    EXPECT_EQ(recorder.steps()[0].done, c.bytes);
  }
}

TEST_F(MhZipTest, NonAsciiNamesAreStoredAsUtf8AndComeBackIn1252) {
  const std::string name = "CAF\xC9.001";  // 1252 E-acute
  drive_.WriteFile("C:\\N\\" + name, "menu");
  ASSERT_EQ(Build("C:\\N\\*.001"), kStatusDone);
  // The central directory names the entry in UTF-8 with the language-encoding flag (bit 11).
  const std::string bytes = drive_.ReadFile(kArchive);
  // Finds the central directory header by its signature. Its flag field starts at offset 8 and is
  // little-endian, so bit 11 is bit 3 of the byte at offset 9, the mask 0x08 below. The name
  // starts at offset 46 and takes 9 bytes here, as the E-acute needs two in UTF-8.
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  EXPECT_TRUE(static_cast<unsigned char>(bytes[central + 9]) & 0x08);
  EXPECT_EQ(bytes.substr(central + 46, 9), "CAF\xC3\x89.001");

  drive_.MakeFolder("C:\\M");
  EXPECT_EQ(Unpack(kArchive, "C:\\M"), kStatusDone);
  EXPECT_EQ(drive_.ReadFile("C:\\M\\" + name), "menu");
}

// Checks the order of choice: the member if it is not empty, then the setting if it is not empty,
// then the built-in default. Each archive must open with the expected password and must refuse a
// wrong one, so an unencrypted archive fails the test as well.
TEST_F(MhZipTest, PasswordComesFromMember44ElseFromTheSetting) {
  SKIP_ON_WINDOWS();
  struct Case {
    const char* setting;  // nullptr: no setting
    const char* member44;
    const char* opens_with;
  } cases[] = {
      {nullptr, "", "brindle"},
      {"Quill-42", "", "Quill-42"},
      {"", "", "brindle"},  // an empty setting never leaves the archive unprotected
      {"Quill-42", "Other-7", "Other-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opens_with);
    // A null setting writes nothing, so that case depends on no earlier round having stored a
    // password and has to stay first in the table.
    if (c.setting != nullptr) SetSetting("ArchivePassword", c.setting);
    ASSERT_EQ(Build("C:\\KX1\\CUST.001", c.member44), kStatusDone);
    EXPECT_FALSE(Extract7z(kArchive, c.opens_with, "C:\\OK").empty());
    EXPECT_TRUE(Extract7z(kArchive, "wrong", "C:\\BAD").empty());
  }
}

// The two specifications name files of different folders, yet the entries carry only the file
// names. In the second build the wildcard and the exact path both lead to SYSINFO.DAT, which must
// give one entry and not two of the same name.
TEST_F(MhZipTest, QuotedPathsAreEachTakenAndAFileNamedTwiceIsStoredOnce) {
  SKIP_ON_WINDOWS();
  ASSERT_EQ(Build("\"C:\\KX1\\*.001\" \"C:\\KARVEX\\SYSINFO.DAT\""), kStatusDone);
  EXPECT_THAT(ListField(kArchive, "Path"),
              UnorderedElementsAre("COMPANY.001", "CUST.001", "CUSTNOTE.001", "SYSINFO.DAT"));

  // The scrubbing provider names "*.DAT" and "SYSINFO.DAT" of one folder for the company "DAT".
  ASSERT_EQ(Build("\"C:\\KARVEX\\*.DAT\" \"C:\\KARVEX\\SYSINFO.DAT\""), kStatusDone);
  EXPECT_THAT(ListField(kArchive, "Path"), ElementsAre("SYSINFO.DAT"));
}

// The placeholder $KX1.001 lies in the folder being packed and matches "*.001", as CUST.001 does.
// Only the latter may be stored. The object is set up by hand here, so no second file
// specification has a part in the result.
TEST_F(MhZipTest, ArchiveMatchingTheFileSpecificationIsNotPackedIntoItself) {
  SKIP_ON_WINDOWS();
  drive_.WriteFile("C:\\TEMP\\CUST.001", cust_);
  MhZip zip;
  zip.set_archive_path(kArchive);
  zip.set_file_spec("C:\\TEMP\\*.001");
  zip.Perform(kMhZipActionBuild);
  EXPECT_EQ(zip.status(), kStatusDone);
  EXPECT_THAT(ListField(kArchive, "Path"), ElementsAre("CUST.001"));
}

// A pattern without matches is tolerated as long as another path supplies a file. When nothing at
// all is matched, the build throws instead.
TEST_F(MhZipTest, WildcardMatchingNothingBesideOtherPathsIsNoError) {
  SKIP_ON_WINDOWS();
  EXPECT_EQ(Build("\"C:\\KX1\\*.XYZ\" \"C:\\KARVEX\\SYSINFO.DAT\""), kStatusDone);
  EXPECT_THAT(ListField(kArchive, "Path"), ElementsAre("SYSINFO.DAT"));
}

// Unlike a pattern, a path without wildcards asks for one certain file, so its absence is
// reported. The call returns -7 instead of throwing, because the archive is still usable, and the
// missing path is listed in full.
TEST_F(MhZipTest, MissingQuotedFileGivesMinus7AndTheRestIsArchived) {
  SKIP_ON_WINDOWS();
  EXPECT_EQ(Build("\"C:\\KX1\\*.001\" \"C:\\KARVEX\\NOSUCH.DAT\""), kStatusUnreadableFile);
  EXPECT_THAT(unreadable_, ElementsAre("C:\\KARVEX\\NOSUCH.DAT"));
  EXPECT_THAT(ListField(kArchive, "Path"),
              UnorderedElementsAre("COMPANY.001", "CUST.001", "CUSTNOTE.001"));
}

TEST_F(MhZipTest, FileThatCannotBeOpenedOrReadGivesMinus7AndTheRestIsArchived) {
  SKIP_ON_WINDOWS();
  // CUST.001 is made long enough to take several chunks, so a read can fail part-way.
  const std::string big = Records(3000, 693, 5);
  drive_.WriteFile("C:\\KX1\\CUST.001", big);
  struct Case {
    const char* what;
    Fault fault;
  } cases[] = {
      {"open", {.op = EnvOp::kOpenFile, .path_substring = "CUST.001", .every_time = true}},
      {"first read", {.op = EnvOp::kFileReadAt, .path_substring = "CUST.001"}},
      {"later read", {.op = EnvOp::kFileReadAt, .path_substring = "CUST.001", .after = 2}},
  };
  // In the last case some reads succeed before the fault, so part of the file has already been
  // taken in. The entry must then vanish completely, and the other files must still extract with
  // the right content.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultInjectionEnv faults;
    faults.Inject(c.fault);
    {
      ScopedEnv scoped(&faults);
      EXPECT_EQ(Build("C:\\KX1\\*.001"), kStatusUnreadableFile);
    }
    // One failure is expected even from the open fault, which would hit every attempt: the build
    // gives the file up at its first error and does not try it again.
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_THAT(unreadable_, ElementsAre("C:\\KX1\\CUST.001"));
    const std::string out = Extract7z(kArchive, "brindle", std::string("C:\\X_") + c.what);
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(drive_.List(out), UnorderedElementsAre("COMPANY.001", "CUSTNOTE.001"));
    EXPECT_EQ(drive_.ReadFile(out + "\\CUSTNOTE.001"), notes_);
  }
}

// A file the wildcard listed is packed as it was listed or not at all: one that another
// program changes before its data is read (a link to a file outside the folder put in its
// place, a file cut short or grown once its size was taken) gives -7 naming it, and no entry
// holds a part of it or anything of the file the link leads to.
TEST_F(MhZipTest, FileChangedAfterTheListingGivesMinus7AndIsNotPacked) {
  SKIP_ON_WINDOWS();  // opens the archive with 7z, plants symbolic links
  const std::string big = Records(3000, 693, 5);  // several chunks
  const std::string secret = "the support user's own private notes, never to be attached";
  // The padding makes this file longer than CUST.001. Reading the listed number of bytes through
  // the link would therefore succeed, and no short read would give the swap away.
  drive_.WriteFile("C:\\OUTSIDE\\SECRET.TXT", secret + std::string(big.size(), ' '));
  struct Case {
    const char* what;
    FileChange change;
    int nth;  // which read of the file meets the change: 1 lists it, 2 packs it
  } cases[] = {
      {"swapped for a link when packed", FileChange::kSwappedForLinkOut, 2},
      {"swapped for a link once listed", FileChange::kSwappedForLinkOut, 1},
      {"cut short", FileChange::kCutShortAfterOpen, 1},
      {"grown", FileChange::kGrownAfterOpen, 1},
  };
  // Each round restores CUST.001, builds while the environment changes the file at the chosen
  // read, and extracts the result. The list of entries shows that neither a part of the file nor
  // the link's target was packed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive_.WriteFile("C:\\KX1\\CUST.001", big);
    ChangingFileEnv changing(Env::Default(), "C:\\KX1\\CUST.001", c.change,
                             drive_.HostPath("C:\\OUTSIDE\\SECRET.TXT"), c.nth);
    {
      ScopedEnv scoped(&changing);
      EXPECT_EQ(Build("C:\\KX1\\*.001"), kStatusUnreadableFile);
    }
    // Confirms that the change was really made during the build, so the result comes from the case
    // under test.
    EXPECT_TRUE(changing.changed());
    EXPECT_THAT(unreadable_, ElementsAre("C:\\KX1\\CUST.001"));
    const std::string out = Extract7z(kArchive, "brindle", std::string("C:\\X_") + c.what);
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(drive_.List(out), UnorderedElementsAre("COMPANY.001", "CUSTNOTE.001"));
    // The first two cases leave a symbolic link at this path. Removing it deletes the link itself
    // and not its target, so the next round's WriteFile starts from a free name and cannot end up
    // in the file outside.
    std::filesystem::remove(drive_.HostPath("C:\\KX1\\CUST.001"));
  }
}

// CUST.001 is matched and then fails its read, so the build returns -7 with a valid archive of no
// entries. That differs from matching nothing, which throws.
TEST_F(MhZipTest, OnlyUnreadableFilesLeaveAnEmptyArchiveAndMinus7) {
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kFileReadAt, .path_substring = "CUST.001"});
  ScopedEnv scoped(&faults);
  EXPECT_EQ(Build("C:\\KX1\\CUST.001"), kStatusUnreadableFile);
  // An archive without entries is just the end-of-directory record: the 4 signature bytes and 18
  // zero bytes of counts, sizes, offset and comment length, 22 bytes in all. The explicit lengths
  // keep the zeros in the string.
  EXPECT_EQ(drive_.ReadFile(kArchive), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// The exception names the specification, and the status stays readable on the object afterwards.
// The placeholder is still replaced by an empty archive, which 7-Zip must accept as valid.
TEST_F(MhZipTest, NothingMatchedThrowsAndLeavesAnEmptyArchive) {
  SKIP_ON_WINDOWS();
  MhZip zip;
  zip.set_archive_path(kArchive);
  zip.set_file_spec("C:\\KX1\\*.XYZ");
  try {
    zip.Perform(kMhZipActionBuild);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("C:\\KX1\\*.XYZ"));
  }
  EXPECT_EQ(zip.status(), kStatusNothingMatched);
  EXPECT_EQ(drive_.ReadFile(kArchive), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(RunCommand("7z t -pbrindle " + Quote(drive_.HostPath(kArchive))), 0);
}

// Each case fails before a finished archive is in place. The faults show the path a build takes:
// it writes to $KX1.001.~part and renames that to the archive's name at the end. A failure at
// creation, at a later write or at the rename must leave the old file alone and take the temporary
// one away.
TEST_F(MhZipTest, BuildFailuresThrowWithStatusAndNeverShowThePassword) {
  const std::string secret = "Hush-9931";
  struct Case {
    const char* what;
    std::string spec;
    std::string archive;
    std::optional<Fault> fault;
    int32_t status;
    const char* named;  // the message names this
  } cases[] = {
      {"folder missing", "C:\\NOWHERE\\*.001", kArchive, std::nullopt, kStatusFolderNotListed,
       "C:\\NOWHERE\\*.001"},
      {"no archive path", "C:\\KX1\\*.001", "", std::nullopt, kStatusBadRequest, "archive"},
      {"no space", "C:\\KX1\\*.001", kArchive,
       Fault{.op = EnvOp::kFileWriteAt,
             .kind = ErrorKind::kNoSpace,
             .path_substring = "$KX1",
             .after = 3,
             .every_time = true},
       kStatusArchiveNotWritten, kArchive},
      {"cannot create", "C:\\KX1\\*.001", kArchive,
       Fault{.op = EnvOp::kOpenFile,
             .kind = ErrorKind::kAccessDenied,
             .path_substring = "$KX1.001.~part",
             .every_time = true},
       kStatusArchiveNotWritten, kArchive},
      {"cannot put in place", "C:\\KX1\\*.001", kArchive,
       Fault{.op = EnvOp::kRenameFile,
             .kind = ErrorKind::kAccessDenied,
             .path_substring = "$KX1.001.~part",
             .every_time = true},
       kStatusArchiveNotWritten, kArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Renewed in each round, so the check below compares with known content whatever the round
    // before did.
    drive_.WriteFile(kArchive, "placeholder");
    FaultInjectionEnv faults;
    // The first two cases carry no fault, since the missing folder and the empty archive path make
    // them fail by themselves.
    if (c.fault) faults.Inject(*c.fault);
    ScopedEnv scoped(&faults);
    MhZip zip;
    zip.set_archive_path(c.archive);
    zip.set_file_spec(c.spec);
    zip.set_password(secret);
    try {
      zip.Perform(kMhZipActionBuild);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.named));
      EXPECT_THAT(e.what(), Not(HasSubstr(secret)));
    }
    EXPECT_EQ(zip.status(), c.status);
    // The archive file keeps what it held, and no temporary file is left beside it.
    EXPECT_EQ(drive_.ReadFile(kArchive), "placeholder");
    // Lists the whole folder, so a leftover temporary file would show under whatever name it was
    // written.
    EXPECT_THAT(drive_.List("C:\\TEMP"), ElementsAre("$KX1.001"));
  }
}

// 7-Zip opens no AES archive whose password has 100 bytes or more: such a build is refused
// before anything is written, without the password in the message; 99 bytes still open.
TEST_F(MhZipTest, AesPasswordOf100BytesOrMoreIsRefused) {
  SKIP_ON_WINDOWS();
  const std::string just_fits(99, 'p');
  SetSetting("ArchivePassword", just_fits);
  ASSERT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
  ASSERT_NE(Extract7z(kArchive, just_fits), "");
  EXPECT_EQ(drive_.ReadFile("C:\\X7\\CUST.001"), cust_);

  drive_.WriteFile(kArchive, "");
  // Tries the first refused length and a far longer one, each given once by the setting and once
  // by the member.
  for (const std::string& password : {std::string(100, 'q'), std::string(300, 'r')}) {
    for (const bool from_member : {false, true}) {
      SCOPED_TRACE(std::to_string(password.size()) + (from_member ? " member 44" : " setting"));
      // When the member supplies the long password, the setting holds one that would be accepted.
      // The refusal then proves that the length checked is that of the password really chosen.
      SetSetting("ArchivePassword", from_member ? "short" : password);
      try {
        Build("C:\\KX1\\CUST.001", from_member ? password : "");
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::kInvalidArgument);
        EXPECT_THAT(e.what(), HasSubstr("100 bytes or more, which 7-Zip cannot open"));
        // Looks for the first 20 characters only, so a message quoting a shortened password would
        // fail too.
        EXPECT_THAT(e.what(), Not(HasSubstr(password.substr(0, 20))));
      }
      EXPECT_EQ(drive_.ReadFile(kArchive), "") << "the archive file is left as it was";
    }
  }
  // The traditional method has no such bound.
  SetSetting("ArchiveEncryption", "ZipCrypto");
  // The same 100 bytes that were just refused for AES are accepted here, so the length check has
  // to come after the method is known.
  SetSetting("ArchivePassword", std::string(100, 'q'));
  EXPECT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
}

// A NUL byte would end the password where libzip reads it: the archive would carry a shorter
// password than the one the desk is told. Refused, naming where it came from, before anything
// is written.
TEST_F(MhZipTest, PasswordHoldingANulByteIsRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
  // Keeps a copy of an archive known to open. The unpack below can then fail only because of the
  // password it is given, not because of its archive.
  drive_.WriteFile("C:\\TEMP\\GOOD.001", drive_.ReadFile(kArchive));
  drive_.WriteFile(kArchive, "");
  drive_.MakeFolder("C:\\OUT");
  // The length 8 is needed: built from the bare literal, the string would end at the NUL byte and
  // hold only its first four characters.
  const std::string with_nul("brin\0dle", 8);
  // Runs the action and hands back the error text, or an empty string with a recorded failure when
  // nothing was thrown, so the checks after it still run.
  const auto message_of = [](MhZip& zip, int action) {
    try {
      zip.Perform(action);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    ADD_FAILURE() << "no error thrown";
    return std::string();
  };
  struct Case {
    const char* name;
    bool from_setting;
    const char* named;
  };
  std::vector<Case> cases = {{"member 44", false, "the password given for the archive"}};
#ifndef _WIN32  // the Windows profile service itself ends a value at a NUL byte
  cases.push_back({"setting", true, "the setting ArchivePassword of C:\\WINDOWS\\KXACCTW.INI"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.from_setting) {
      // Writes the file directly and not through the profile call, so that the NUL byte stands in
      // the file exactly as given.
      drive_.WriteFile(kIni, "[Attachment]\r\nArchivePassword=" + with_nul + "\r\n");
    }
    // Leaves the member empty in the setting case, since a password in the member would be taken
    // first and the setting never read.
    const std::string password = c.from_setting ? "" : with_nul;
    MhZip zip;
    zip.set_archive_path(kArchive);
    zip.set_file_spec("C:\\KX1\\CUST.001");
    zip.set_password(password);
    const std::string built = message_of(zip, kMhZipActionBuild);
    EXPECT_EQ(zip.status(), kStatusBadRequest);
    EXPECT_THAT(built, HasSubstr(c.named));
    EXPECT_THAT(built, HasSubstr("NUL byte"));
    EXPECT_EQ(drive_.ReadFile(kArchive), "") << "the archive file is left as it was";
    EXPECT_EQ(drive_.List("C:\\TEMP"), (std::vector<std::string>{"$KX1.001", "GOOD.001"}));

    MhZip unpack;
    unpack.set_archive_path("C:\\TEMP\\GOOD.001");
    unpack.set_base_folder("C:\\OUT");
    unpack.set_file_spec("*.*");
    unpack.set_password(password);
    EXPECT_THAT(message_of(unpack, kMhZipActionUnpack), HasSubstr(c.named));
    // The status is that of a bad request and not of a wrong password: the password is turned down
    // before it is tried on an entry, so the target folder stays empty.
    EXPECT_EQ(unpack.status(), kStatusBadRequest);
    EXPECT_EQ(drive_.List("C:\\OUT"), std::vector<std::string>{});
  }
}

// The old file is 100,000 bytes that form no archive. The 7-Zip test passes only if the new
// archive has replaced them, and the listing shows no temporary file beside it.
TEST_F(MhZipTest, ExistingArchiveFileIsReplaced) {
  SKIP_ON_WINDOWS();
  drive_.WriteFile(kArchive, std::string(100000, 'x'));
  ASSERT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
  EXPECT_EQ(RunCommand("7z t -pbrindle " + Quote(drive_.HostPath(kArchive))), 0);
  EXPECT_THAT(drive_.List("C:\\TEMP"), ElementsAre("$KX1.001"));
}

// Neither the build nor the unpack is given a password, so both must find the same one in the
// settings. The unpack is not told the method either and has to take it from the archive, once for
// AES and once for the traditional encryption.
TEST_F(MhZipTest, UnpackWithoutPasswordUsesTheConfiguredOneForBothMethods) {
  for (const char* method : {"AES256", "ZipCrypto"}) {
    SCOPED_TRACE(method);
    SetSetting("ArchiveEncryption", method);
    SetSetting("ArchivePassword", "Quill-42");
    ASSERT_EQ(Build("C:\\KX1\\*.001"), kStatusDone);
    // This folder ends in a backslash, while other tests pass one without it; entries must land
    // inside the folder in both forms.
    const std::string folder = std::string("C:\\OUT_") + method + "\\";
    drive_.MakeFolder(folder);
    EXPECT_EQ(Unpack(kArchive, folder), kStatusDone);
    EXPECT_THAT(drive_.List(folder),
                UnorderedElementsAre("COMPANY.001", "CUST.001", "CUSTNOTE.001"));
    EXPECT_EQ(drive_.ReadFile(folder + "CUST.001"), cust_);
    EXPECT_EQ(drive_.ReadFile(folder + "CUSTNOTE.001"), notes_);
    EXPECT_EQ(drive_.ReadFile(folder + "COMPANY.001"), company_);
  }
}

// "Company*.*" must take COMPANY.ABC and company2.abc, so matching ignores case, while the files
// written keep the case stored in the archive. CUST.ABC is left out without an error.
TEST_F(MhZipTest, UnpackTakesOnlyTheEntriesMatchingTheFileSpecification) {
  drive_.WriteFile("C:\\B\\COMPANY.ABC", "settings");
  drive_.WriteFile("C:\\B\\company2.abc", "second");
  drive_.WriteFile("C:\\B\\CUST.ABC", "customers");
  ASSERT_EQ(Build("C:\\B\\*.ABC"), kStatusDone);
  drive_.MakeFolder("C:\\W");
  EXPECT_EQ(Unpack(kArchive, "C:\\W", "Company*.*"), kStatusDone);
  EXPECT_THAT(drive_.List("C:\\W"), UnorderedElementsAre("COMPANY.ABC", "company2.abc"));
  EXPECT_EQ(drive_.ReadFile("C:\\W\\company2.abc"), "second");
}

// The old file differs from the entry only in case. One file may remain, under the entry's own
// spelling and with its content, and not a pair such as cust.001 beside CUST.001.
TEST_F(MhZipTest, UnpackReplacesAFileOfTheSameName) {
  ASSERT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
  drive_.WriteFile("C:\\W\\cust.001", "old");
  EXPECT_EQ(Unpack(kArchive, "C:\\W\\"), kStatusDone);
  EXPECT_THAT(drive_.List("C:\\W"), ElementsAre("CUST.001"));
  EXPECT_EQ(drive_.ReadFile("C:\\W\\CUST.001"), cust_);
}

// Many entries into a folder that already holds some of their names in another case, and the
// names of their temporary files: each entry replaces the file of its name, whatever its case,
// and nothing already there is written through or lost.
TEST_F(MhZipTest, ManyEntriesReplaceFilesOfTheirNamesInAnyCase) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> expected;
  drive_.MakeFolder("C:\\W");
  for (int i = 0; i < 300; ++i) {
    const std::string name = "F" + std::to_string(i) + ".DAT";
    entries.push_back({name, "entry " + std::to_string(i)});
    expected.push_back(name);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Every third entry, 100 in all, meets an old file in lower case. Those names are not added to
    // the expected list, because the entry's own spelling replaces them.
    if (i % 3 == 0) drive_.WriteFile("C:\\W\\" + lower, "old");
    // Every fifth entry, 60 in all, finds its usual temporary name taken. That file belongs to
    // someone else, so it must survive, and the entry has to be written under another name. The
    // folder ends with 300 + 60 files.
    if (i % 5 == 0) {
      drive_.WriteFile("C:\\W\\" + lower + ".~part", "kept");
      expected.push_back(lower + ".~part");
    }
  }
  drive_.WriteFile("C:\\MANY.ZIP", StoredZip(entries));
  EXPECT_EQ(Unpack("C:\\MANY.ZIP", "C:\\W\\"), kStatusDone);
  EXPECT_THAT(drive_.List("C:\\W"), ::testing::UnorderedElementsAreArray(expected));
  // A step of 7 shares no factor with 3 or 5, so the sample meets each mix: 0 has both an old file
  // and a taken temporary name, 21 only the old file, 35 only the taken name, and 7 neither.
  for (int i = 0; i < 300; i += 7) {
    EXPECT_EQ(drive_.ReadFile("C:\\W\\F" + std::to_string(i) + ".DAT"), entries[i].second);
    if (i % 5 == 0) {
      EXPECT_EQ(drive_.ReadFile("C:\\W\\f" + std::to_string(i) + ".dat.~part"), "kept");
    }
  }
}

TEST_F(MhZipTest, HostileEntryNamesAreNeverWritten) {
  // The names cover steps upwards, absolute paths, drive letters with and without a backslash,
  // subfolders with either slash, a bare folder, the parent folder and an empty name. They are
  // passed over without an error, and the one plain name at the end must still be written.
  drive_.WriteFile("C:\\EVIL.ZIP", StoredZip({
                                       {"../up.txt", "x"},
                                       {"..\\up2.txt", "x"},
                                       {"/abs.txt", "x"},
                                       {"\\abs2.txt", "x"},
                                       {"C:\\drive.txt", "x"},
                                       {"C:drive2.txt", "x"},
                                       {"sub/x.txt", "x"},
                                       {"sub\\y.txt", "x"},
                                       {"sub/", ""},
                                       {"..", "x"},
                                       {"", "x"},
                                       {"ok.txt", "fine"},
                                   }));
  // B lies inside A so that a name starting with ".." would land in C:\A. That folder, the root of
  // the drive and the host's own root are looked at below.
  drive_.MakeFolder("C:\\A\\B");
  EXPECT_EQ(Unpack("C:\\EVIL.ZIP", "C:\\A\\B\\"), kStatusDone);
  EXPECT_THAT(drive_.List("C:\\A\\B"), ElementsAre("ok.txt"));
  EXPECT_EQ(drive_.ReadFile("C:\\A\\B\\ok.txt"), "fine");
  EXPECT_THAT(drive_.List("C:\\A"), ElementsAre("B"));
  EXPECT_THAT(drive_.List("C:\\"), UnorderedElementsAre("A", "EVIL.ZIP", "KARVEX", "KX1", "TEMP"));
  EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
}

TEST_F(MhZipTest, UnpackNeverWritesThroughALinkAlreadyInTheFolder) {
  SKIP_ON_WINDOWS();
  ASSERT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
  drive_.WriteFile("C:\\OUTSIDE\\VICTIM", "precious");
  const std::string outside = drive_.HostPath("C:\\OUTSIDE");
  struct Case {
    const char* link;    // name in the target folder
    const char* points;  // name in OUTSIDE it points to
  } cases[] = {
      {"Cust.001.~part", "NEW1"},  // the name the entry is first written under
      {"CUST.001.~PART", "VICTIM"}, {"CUST.001", "VICTIM"},  // the entry's own name
      {"cust.001", "VICTIM"},                                // the entry's name in another case
      {"cust.001", "NEW2"},                                  // pointing nowhere
  };
  int n = 0;
  // Each link gets a folder of its own, so no round sees what another left. The targets NEW1 and
  // NEW2 do not exist: writing through such a link would create them, and the listing of OUTSIDE
  // would show it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.points);
    const std::string folder = "C:\\L" + std::to_string(++n) + "\\";
    drive_.MakeFolder(folder);
    std::filesystem::create_symlink(outside + "/" + c.points,
                                    drive_.HostPath(folder) + "/" + c.link);
    // Starts from a value other than success, so a throw fails the status check as well and cannot
    // pass for a finished unpack.
    int32_t status = kStatusBadRequest;
    EXPECT_NO_THROW(status = Unpack(kArchive, folder));
    EXPECT_EQ(status, kStatusDone);
    const std::filesystem::path written = drive_.HostPath(folder + "CUST.001");
    // symlink_status looks at the path itself and does not follow it. A link to a regular file
    // would pass a plain is_regular_file check, so this is what proves that the link was replaced.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(written)));
    EXPECT_EQ(drive_.ReadFile(folder + "CUST.001"), cust_);
    EXPECT_THAT(drive_.List("C:\\OUTSIDE"), ElementsAre("VICTIM"));
    EXPECT_EQ(drive_.ReadFile("C:\\OUTSIDE\\VICTIM"), "precious");
  }
}

TEST_F(MhZipTest, BadArchivesEndInNegativeStatusAndAnErrorNamingTheArchive) {
  SKIP_ON_WINDOWS();
  ASSERT_EQ(Build("C:\\KX1\\*.001"), kStatusDone);
  const std::string good = drive_.ReadFile(kArchive);
  std::string corrupt = good;
  // XOR with a value other than zero changes each of these 60 bytes, whatever the compressed data
  // holds, and a byte position keeps the archive's length and its directory unchanged.
  for (size_t i = 200; i < 260; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  // Built with another password than the configured one. The loop unpacks without giving any, so
  // this archive alone must end as a wrong password; the others fail as archives.
  ASSERT_EQ(Build("C:\\KX1\\*.001", "Other-7", "C:\\TEMP\\OTHER.ZIP"), kStatusDone);

  drive_.WriteFile("C:\\T\\TRUNC.ZIP", good.substr(0, good.size() / 2));
  drive_.WriteFile("C:\\T\\CORRUPT.ZIP", corrupt);
  drive_.WriteFile("C:\\T\\TEXT.ZIP", "this is not an archive at all");
  drive_.WriteFile("C:\\T\\EMPTY.ZIP", "");
  struct Case {
    std::string archive;
    int32_t status;
  } cases[] = {
      {"C:\\T\\TRUNC.ZIP", kStatusBadArchive},   {"C:\\T\\CORRUPT.ZIP", kStatusBadArchive},
      {"C:\\T\\TEXT.ZIP", kStatusBadArchive},    {"C:\\T\\EMPTY.ZIP", kStatusBadArchive},
      {"C:\\T\\MISSING.ZIP", kStatusBadArchive}, {"C:\\TEMP\\OTHER.ZIP", kStatusWrongPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // Takes the part after the last backslash, so C:\T\TRUNC.ZIP is unpacked into C:\U\TRUNC.ZIP\.
    const std::string folder = "C:\\U\\" + c.archive.substr(c.archive.rfind('\\') + 1) + "\\";
    drive_.MakeFolder(folder);
    // Files of the entries' names: each ends up either untouched or complete, never partial.
    const std::pair<std::string, std::string> originals[] = {
        {"COMPANY.001", company_}, {"CUST.001", cust_}, {"CUSTNOTE.001", notes_}};
    for (const auto& [name, content] : originals) drive_.WriteFile(folder + name, "kept");
    try {
      Unpack(c.archive, folder);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.archive));
    }
    EXPECT_EQ(last_status_, c.status);
    int kept = 0;
    // Entries that came before the failing one may already have replaced their files, so the test
    // accepts either content and only rules out a mixture. The final listing also rules out a
    // temporary file left by the failing entry.
    for (const auto& [name, content] : originals) {
      const std::string now = drive_.ReadFile(folder + name);
      EXPECT_TRUE(now == "kept" || now == content) << name;
      kept += now == "kept";
    }
    EXPECT_GE(kept, 1);  // the failing entry's file at least
    EXPECT_THAT(drive_.List(folder),
                UnorderedElementsAre("COMPANY.001", "CUST.001", "CUSTNOTE.001"));
  }
}

// Open descriptors of this process.
size_t OpenFileCount() {
  // The count includes the descriptor that the iteration itself holds open. That one is there in
  // each call, so only the difference between two counts has a meaning.
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

TEST_F(MhZipTest, EntryOfAMethodThatCannotBeReadFailsAndLeavesNoFileOpen) {
  SKIP_ON_WINDOWS();
  // Both headers are patched alike, since a local header and a directory that disagree would be a
  // different kind of damage.
  struct Case {
    const char* what;
    size_t local_at, central_at;  // offsets of the field patched in both headers
    char value;
  } cases[] = {
      {"strong encryption", 6, 8, 0x41},  // general purpose flags: bits 0 and 6
      {"compression method 97", 8, 10, 97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = StoredZip({{"a.txt", "x"}});
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // A single entry puts its local header at the start of the file, so the local offset is used
    // as it is, while the central one is added to where the directory was found. Only the low byte
    // of each field is changed; 0x41 is binary 0100 0001.
    zip[c.local_at] = c.value;
    zip[central + c.central_at] = c.value;
    drive_.WriteFile("C:\\ODD.ZIP", zip);
    drive_.MakeFolder("C:\\W");
    const size_t open_before = OpenFileCount();
    // Three rounds make a leak add up: one descriptor left open per failure would raise the count
    // by three.
    for (int round = 0; round < 3; ++round) {
      try {
        Unpack("C:\\ODD.ZIP", "C:\\W");
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("C:\\ODD.ZIP"));
        EXPECT_THAT(e.what(), HasSubstr("a.txt"));
      }
      EXPECT_EQ(last_status_, kStatusBadArchive);
    }
    EXPECT_EQ(OpenFileCount(), open_before);
    EXPECT_THAT(drive_.List("C:\\W"), IsEmpty());
  }
}

// The first three reads succeed, so the fault strikes after the unpack has begun reading. The
// status calls the archive bad, but the error keeps the kind of the failed read, which lets a
// caller tell a failing disk from damaged data. One failure means that the read is not tried
// again.
TEST_F(MhZipTest, ArchiveReadFailureNamesTheArchiveAndItsReason) {
  ASSERT_EQ(Build("C:\\KX1\\*.001"), kStatusDone);
  drive_.MakeFolder("C:\\W");
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kFileReadAt,
                 .kind = ErrorKind::kIoError,
                 .path_substring = "$KX1",
                 .after = 3});
  ScopedEnv scoped(&faults);
  try {
    Unpack(kArchive, "C:\\W");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kIoError);
    EXPECT_THAT(e.what(), HasSubstr(kArchive));
  }
  EXPECT_EQ(last_status_, kStatusBadArchive);
  EXPECT_EQ(faults.failures(), 1);
}

TEST_F(MhZipTest, UnpackIntoMissingFolderOrWithFailingWriteReportsTheFile) {
  ASSERT_EQ(Build("C:\\KX1\\CUST.001"), kStatusDone);
  // The unpack does not create its target folder. The missing folder, the failed write and the
  // refused rename all give the same status; the error tells them apart.
  EXPECT_THROW(Unpack(kArchive, "C:\\NOWHERE\\"), Error);
  EXPECT_EQ(last_status_, kStatusFileNotWritten);

  drive_.MakeFolder("C:\\W");
  FaultInjectionEnv faults;
  faults.Inject(
      {.op = EnvOp::kFileWriteAt, .kind = ErrorKind::kNoSpace, .path_substring = "C:\\W"});
  ScopedEnv scoped(&faults);
  try {
    Unpack(kArchive, "C:\\W");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kNoSpace);
    EXPECT_THAT(e.what(), HasSubstr("C:\\W\\CUST.001"));
  }
  EXPECT_EQ(last_status_, kStatusFileNotWritten);
  // The entry is written under a temporary name first; after the failed write that file has to be
  // gone too.
  EXPECT_THAT(drive_.List("C:\\W"), IsEmpty());

  // The complete entry cannot take the place of the file of its name: that file stays.
  faults.Clear();
  drive_.WriteFile("C:\\W\\CUST.001", "kept");
  faults.Inject({.op = EnvOp::kRenameFile,
                 .kind = ErrorKind::kAccessDenied,
                 .path_substring = "CUST.001.~part",
                 .every_time = true});
  EXPECT_THROW(Unpack(kArchive, "C:\\W"), Error);
  EXPECT_EQ(last_status_, kStatusFileNotWritten);
  EXPECT_EQ(drive_.ReadFile("C:\\W\\CUST.001"), "kept");
  EXPECT_THAT(drive_.List("C:\\W"), ElementsAre("CUST.001"));
}

// Runs the unpack and returns the Error it threw; fails the test when it did not throw.
Error UnpackError(const std::function<void()>& unpack) {
  try {
    unpack();
  } catch (const Error& e) {
    return e;
  }
  // FAIL() cannot be used in a function that returns a value, so the failure is recorded and a
  // placeholder error returned. The caller's checks on it then fail as well.
  ADD_FAILURE() << "no error";
  return Error(ErrorKind::kOther, "");
}

// The traditional method checks the password by one byte of its header, which about one wrong
// password in 256 passes: the data then decrypts to garbage. Neither that nor a damaged entry
// that the right password opens can be told from the other, so both say so.
TEST_F(MhZipTest, ZipCryptoEntryFailingAfterItsPasswordCheckMayHaveTheWrongPassword) {
  const std::string content = Records(40, 120, 5);
  const std::string password = "Quill-42";
  // Stored and deflated entries reveal garbage differently: stored data shows it only in the CRC,
  // while deflated data may already fail to inflate. The outcome for the caller has to be the
  // same.
  for (const bool deflate : {false, true}) {
    const RawEntry good = ZipCryptoEntry("CUST.001", content, deflate, password);
    // Both passwords are wrong, but they are chosen against this entry: the first gets past the
    // one-byte check, the second is stopped by it. This makes a one-in-256 event happen in each
    // run.
    const std::string passing = OtherPassword(good.data, good.crc, true);
    const std::string failing = OtherPassword(good.data, good.crc, false);
    struct Case {
      std::string what;
      RawEntry entry;
      std::string password;
      int32_t status;
      std::string says;
    } cases[] = {
        {"right password", good, password, kStatusDone, ""},
        {"wrong password failing the check", good, failing, kStatusWrongPassword,
         "the password does not open CUST.001 in the archive C:\\CRYPT.ZIP"},
        {"wrong password passing the check", good, passing, kStatusBadArchive,
         "cannot read CUST.001 in the archive C:\\CRYPT.ZIP: the password may be wrong (it "
         "passed only the entry's one-byte check), or the archive is damaged: "},
        {"damaged data", ZipCryptoEntry("CUST.001", content, deflate, password, 100), password,
         kStatusBadArchive, "the password may be wrong"},
        {"damaged data without encryption",
         {"CUST.001", content.substr(0, 99) + "#" + content.substr(100), 0, Crc32(content),
          static_cast<uint32_t>(content.size())},
         password,
         kStatusBadArchive,
         "the archive C:\\CRYPT.ZIP is damaged: CUST.001: CRC error"},
    };
    // The wrong password that passes and the damaged data must both say that the password may be
    // wrong. The damaged entry without encryption must blame the archive alone, although a
    // password was given: its byte 99, a padding space, became "#", so the CRC of the original
    // content no longer fits.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (deflate ? ", deflated" : ", stored"));
      drive_.WriteFile("C:\\CRYPT.ZIP", RawZip({c.entry}));
      const std::string folder = "C:\\Z" + std::to_string(&c - cases) + (deflate ? "D" : "S");
      drive_.MakeFolder(folder);
      if (c.status == kStatusDone) {
        EXPECT_EQ(Unpack("C:\\CRYPT.ZIP", folder, "*.*", c.password), kStatusDone);
        EXPECT_EQ(drive_.ReadFile(folder + "\\CUST.001"), content);
        continue;
      }
      Error e = UnpackError([&] { Unpack("C:\\CRYPT.ZIP", folder, "*.*", c.password); });
      EXPECT_EQ(last_status_, c.status);
      EXPECT_THAT(e.what(), HasSubstr(c.says));
      EXPECT_THAT(e.what(), Not(HasSubstr(c.password)));
      // Only a password refused by the check gives kAccessDenied. Once the check is passed, the
      // failure counts as bad data, because its cause is unknown.
      EXPECT_EQ(e.kind(),
                c.status == kStatusWrongPassword ? ErrorKind::kAccessDenied : ErrorKind::kBadData);
      EXPECT_THAT(drive_.List(folder), IsEmpty());
    }
  }
}

TEST_F(MhZipTest, UnpackStopsAtTheLimitSettingWithNoPartOfTheEntryLeft) {
  // A small bomb: megabytes of zeros deflate to a few kilobytes.
  drive_.WriteFile("C:\\BOMB\\ZEROS.001", std::string(3 << 20, '\0'));
  // Each half has 614,400 bytes and fits under 1 MiB, 1,048,576 bytes, but both together make
  // 1,228,800. The first is therefore written and kept, and the second meets the limit.
  drive_.WriteFile("C:\\BOMB\\HALF1.001", std::string(600 << 10, '\0'));
  drive_.WriteFile("C:\\BOMB\\HALF2.001", std::string(600 << 10, '\0'));
  ASSERT_EQ(Build("C:\\BOMB\\ZEROS.001", "", "C:\\TEMP\\BOMB.ZIP"), kStatusDone);
  ASSERT_EQ(Build("\"C:\\BOMB\\HALF1.001\" \"C:\\BOMB\\HALF2.001\"", "", "C:\\TEMP\\TWO.ZIP"),
            kStatusDone);
  // Makes sure that the archive is small, so the limit has to count the bytes that come out and
  // not the size of the file read.
  ASSERT_LT(drive_.ReadFile("C:\\TEMP\\BOMB.ZIP").size(), 20000u);

  SetSetting("UnpackLimitMB", "1");
  drive_.MakeFolder("C:\\W");
  Error e = UnpackError([&] { Unpack("C:\\TEMP\\BOMB.ZIP", "C:\\W"); });
  EXPECT_EQ(last_status_, kStatusLimitExceeded);
  EXPECT_EQ(e.kind(), ErrorKind::kNoSpace);
  EXPECT_THAT(e.what(), HasSubstr("ZEROS.001"));
  EXPECT_THAT(e.what(), HasSubstr("1 MiB (setting UnpackLimitMB"));
  EXPECT_THAT(drive_.List("C:\\W"), IsEmpty());

  // The limit holds for everything one action writes, not for each entry alone.
  e = UnpackError([&] { Unpack("C:\\TEMP\\TWO.ZIP", "C:\\W"); });
  EXPECT_EQ(last_status_, kStatusLimitExceeded);
  EXPECT_THAT(e.what(), HasSubstr("HALF2.001"));
  EXPECT_THAT(drive_.List("C:\\W"), ElementsAre("HALF1.001"));

  // A raised limit, and values that are no positive number of MiB (the default, 16 GiB).
  for (const char* value : {"4", "0", "-1", "1.5", "lots", ""}) {
    SCOPED_TRACE(value);
    // ZEROS.001 needs 3 MiB. The value 4 allows it, while "1.5" taken as 1 or "0" taken as a limit
    // of nothing would stop the unpack, so success shows that such values fall back to the
    // default.
    SetSetting("UnpackLimitMB", value);
    const std::string folder = std::string("C:\\OK") + value;
    drive_.MakeFolder(folder);
    EXPECT_EQ(Unpack("C:\\TEMP\\BOMB.ZIP", folder), kStatusDone);
    EXPECT_EQ(drive_.ReadFile(folder + "\\ZEROS.001"), std::string(3 << 20, '\0'));
  }
}

TEST_F(MhZipTest, EntryHoldingMoreThanItDeclaresIsStoppedAtItsDeclaredSize) {
  const std::string content(2 << 20, '\0');
  // The headers declare 1000 bytes, but the data inflates to 2,097,152. The CRC is that of the
  // full content, so only the length is wrong and the error cannot come from the checksum.
  drive_.WriteFile("C:\\LIAR.ZIP",
                   RawZip({{"small.txt", Deflated(content), 8, Crc32(content), 1000}}));
  drive_.MakeFolder("C:\\W");
  Error e = UnpackError([&] { Unpack("C:\\LIAR.ZIP", "C:\\W"); });
  EXPECT_EQ(last_status_, kStatusLimitExceeded);
  // The status is shared with the other limits, but the kind is kBadData: here the archive
  // contradicts itself, whereas the setting and the disk give kNoSpace.
  EXPECT_EQ(e.kind(), ErrorKind::kBadData);
  EXPECT_THAT(e.what(), HasSubstr("small.txt holds more than the 1000 bytes it declares"));
  EXPECT_THAT(drive_.List("C:\\W"), IsEmpty());
}

// An Env whose disk has `free` bytes left.
class SmallDiskEnv : public EnvWrapper {
 public:
  explicit SmallDiskEnv(uint64_t free) : EnvWrapper(Env::Default()), free_(free) {}
  // Answers the same number for any path and does not count down as files are written. The rest of
  // the calls go to the wrapped environment.
  std::optional<uint64_t> FreeSpace(const std::string&) override { return free_; }

 private:
  uint64_t free_;
};

TEST_F(MhZipTest, UnpackNeverTakesTheFreeSpaceBelowTheReserve) {
  drive_.WriteFile("C:\\BIG\\BIG.001", std::string(3 << 20, 'b'));
  drive_.WriteFile("C:\\BIG\\SMALL.001", std::string(512 << 10, 's'));
  ASSERT_EQ(Build("C:\\BIG\\BIG.001", "", "C:\\TEMP\\BIG.ZIP"), kStatusDone);
  ASSERT_EQ(Build("C:\\BIG\\SMALL.001", "", "C:\\TEMP\\SMALL.ZIP"), kStatusDone);
  constexpr uint64_t kReserve = 64 << 20;
  drive_.MakeFolder("C:\\W");
  {
    // Free space of 65 MiB less the reserve of 64 MiB leaves 1 MiB to write. BIG.001 with 3 MiB is
    // refused and leaves nothing behind, while SMALL.001 with 512 KiB fits.
    SmallDiskEnv disk(kReserve + (1 << 20));
    ScopedEnv scoped(&disk);
    Error e = UnpackError([&] { Unpack("C:\\TEMP\\BIG.ZIP", "C:\\W"); });
    EXPECT_EQ(last_status_, kStatusLimitExceeded);
    EXPECT_EQ(e.kind(), ErrorKind::kNoSpace);
    EXPECT_THAT(e.what(), HasSubstr("the free space of C:\\W\\ allows"));
    EXPECT_THAT(drive_.List("C:\\W"), IsEmpty());
    EXPECT_EQ(Unpack("C:\\TEMP\\SMALL.ZIP", "C:\\W"), kStatusDone);
    EXPECT_THAT(drive_.List("C:\\W"), ElementsAre("SMALL.001"));
  }
  // One byte less than the reserve leaves no room at all. The subtraction is unsigned, so this
  // value would turn into a huge allowance if the reserve were taken off without a comparison
  // first.
  SmallDiskEnv full(kReserve - 1);
  ScopedEnv scoped(&full);
  // The folder does not exist yet, so only the throw is checked. After the folder is made, the
  // lack of space is the reason left, and the status is checked too.
  EXPECT_THROW(Unpack("C:\\TEMP\\SMALL.ZIP", "C:\\FULL"), Error);
  drive_.MakeFolder("C:\\FULL");
  EXPECT_THROW(Unpack("C:\\TEMP\\SMALL.ZIP", "C:\\FULL"), Error);
  EXPECT_EQ(last_status_, kStatusLimitExceeded);
  EXPECT_THAT(drive_.List("C:\\FULL"), IsEmpty());
}

TEST_F(MhZipTest, ArchiveWithMoreEntriesThanACompanyHasFilesIsNotUnpacked) {
  // Tests the largest count still accepted, 4096, and the next one, 4097.
  for (const int64_t count : {kMaxUnpackEntries, kMaxUnpackEntries + 1}) {
    SCOPED_TRACE(count);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int64_t i = 0; i < count; ++i) entries.push_back({"F" + std::to_string(i) + ".001", "x"});
    drive_.WriteFile("C:\\MANY.ZIP", StoredZip(entries));
    const std::string folder = "C:\\W" + std::to_string(count);
    drive_.MakeFolder(folder);
    // Only a few are taken, but the archive as a whole must be one a company can fill.
    if (count <= kMaxUnpackEntries) {
      EXPECT_EQ(Unpack("C:\\MANY.ZIP", folder, "F409*.001"), kStatusDone);
      EXPECT_EQ(drive_.List(folder).size(), 7u);  // F409, F4090 to F4095
      continue;
    }
    // The pattern would again take only seven entries, so the refusal shows that the limit counts
    // what the archive holds and not what is asked for. It comes before the first file is written.
    Error e = UnpackError([&] { Unpack("C:\\MANY.ZIP", folder, "F409*.001"); });
    EXPECT_EQ(last_status_, kStatusLimitExceeded);
    EXPECT_THAT(e.what(), HasSubstr("holds 4097 entries"));
    EXPECT_THAT(drive_.List(folder), IsEmpty());
  }
}

TEST_F(MhZipTest, MembersByNumber) {
  MhZip zip;
  zip.SetInt(kMhZipOption33, 3);
  zip.SetInt(kMhZipOption40, 0);
  EXPECT_EQ(zip.GetInt(kMhZipOption33), 3);
  EXPECT_EQ(zip.GetInt(kMhZipOption40), 0);
  // Members are reached by number and each has a type: the status takes no text, the archive path
  // takes no number, and the password cannot be read as one. A mismatch throws.
  EXPECT_THROW(zip.SetText(kMhZipStatus, "x"), Error);
  EXPECT_THROW(zip.SetInt(kMhZipArchivePath, 1), Error);
  EXPECT_THROW(zip.GetInt(kMhZipPassword), Error);
  zip.set_archive_path(kArchive);
  zip.set_file_spec("C:\\KX1\\*.001");
  // The archive path and the specification are valid, so only the unknown action number can be the
  // cause of the throw and of the bad-request status.
  EXPECT_THROW(zip.Perform(3), Error);
  EXPECT_EQ(zip.status(), kStatusBadRequest);
}

}  // namespace
}  // namespace karvex
