// Private profile (INI) files through the POSIX Env.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/env_test_util.h"
#include "platform/profile_text.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using testing::KindThrownBy;
using testing::TempDrive;

constexpr char kIni[] = "C:\\WINDOWS\\KXACCTW.INI";

class ProfileTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  TempDrive drive_;
};

TEST_F(ProfileTest, ReadsWithoutRegardToCaseAndTrimsValues) {
  drive_.WriteFile(kIni,
                   "; settings\n"
                   "[Debug]\r\n"
                   "KeepArchive = 1 \r\n"
                   "Path=\tC:\\X = Y\t\n"
                   "  [ Attachment ]  \n"
                   "ArchivePassword=secret\n"
                   "Empty=\n"
                   "Quoted=\" two words \"\n"
                   "Single='x'\n"
                   "Unpaired=\"open\n"
                   "Inner=a \"b\" c\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"Debug", "KeepArchive", "1"},
      {"DEBUG", "keeparchive", "1"},
      {"debug", "PATH", "C:\\X = Y"},  // everything after the first "="
      {"attachment", "ArchivePassword", "secret"},
      {"Attachment", "Empty", ""},
      {"Attachment", "KeepArchive", "dflt"},  // a key of another section
      {"Missing", "KeepArchive", "dflt"},
      {"Debug", "Missing", "dflt"},
      {"Debug", "; settings", "dflt"},  // a comment is no key
      // A pair of enclosing quotes is dropped, and only such a pair.
      {"Attachment", "Quoted", " two words "},
      {"Attachment", "Single", "x"},
      {"Attachment", "Unpaired", "\"open"},
      {"Attachment", "Inner", "a \"b\" c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env_->ReadProfileString(kIni, c.section, c.key, "dflt"), c.expected)
        << c.section << "/" << c.key;
  }
}

TEST_F(ProfileTest, MissingFileOrUnmappedDriveGivesTheDefault) {
  EXPECT_EQ(env_->ReadProfileString("C:\\WINDOWS\\NONE.INI", "A", "B", "dflt"), "dflt");
  EXPECT_EQ(env_->ReadProfileString("Q:\\NONE.INI", "A", "B", "dflt"), "dflt");
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLineAndReplacesTheKeyInPlace) {
  drive_.WriteFile(kIni,
                   "; keep this comment\n"
                   "[Debug]\n"
                   "KeepArchive=0\n"
                   "Other=x\n"
                   "\n"
                   "[Attachment]\n"
                   "ArchivePassword=secret\n");
  env_->WriteProfileString(kIni, "debug", "KEEPARCHIVE", "1");
  env_->WriteProfileString(kIni, "Debug", "NewKey", "new");
  env_->WriteProfileString(kIni, "Fresh", "A", "b");
#ifdef _WIN32
  // The system's own profile writer lays the lines out in its own way (it keeps the key's
  // spelling, puts a blank line before a new section); what it must keep is every other line.
  const std::string text = drive_.ReadFile(kIni);
  for (const char* line : {"; keep this comment\r\n", "Other=x\r\n", "NewKey=new\r\n",
                           "ArchivePassword=secret\r\n", "[Fresh]\r\nA=b\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " is missing from " << text;
  }
  EXPECT_EQ(text.find("KeepArchive=0"), std::string::npos) << text;
  EXPECT_EQ(env_->ReadProfileString(kIni, "Attachment", "ArchivePassword", ""), "secret");
#else
  EXPECT_EQ(drive_.ReadFile(kIni),
            "; keep this comment\r\n"
            "[Debug]\r\n"
            "KEEPARCHIVE=1\r\n"
            "Other=x\r\n"
            "NewKey=new\r\n"
            "\r\n"
            "[Attachment]\r\n"
            "ArchivePassword=secret\r\n"
            "[Fresh]\r\n"
            "A=b\r\n");
#endif
  EXPECT_EQ(env_->ReadProfileString(kIni, "DEBUG", "keeparchive", ""), "1");
}

TEST_F(ProfileTest, FirstWriteCreatesTheFileAndTheWindowsFolder) {
  ASSERT_FALSE(drive_.Exists("C:\\WINDOWS"));
  env_->WriteProfileString("KXACCTW.INI", "Debug", "KeepArchive", "1");  // a bare name
  EXPECT_EQ(drive_.ReadFile(kIni), "[Debug]\r\nKeepArchive=1\r\n");
  EXPECT_EQ(env_->ReadProfileString("kxacctw.ini", "Debug", "KeepArchive", ""), "1");
  EXPECT_EQ(env_->WindowsFolder(), "C:\\WINDOWS\\");
}

TEST_F(ProfileTest, FileThatCannotBeWrittenThrowsAndStaysAsItWas) {
  drive_.MakeFolder("C:\\WINDOWS\\DIR.INI");  // a folder where the file should be
  EXPECT_EQ(KindThrownBy([&] { env_->WriteProfileString("C:\\WINDOWS\\DIR.INI", "A", "B", "c"); }),
            ErrorKind::kAccessDenied);
  EXPECT_EQ(KindThrownBy([&] { env_->WriteProfileString("C:\\NOFOLDER\\X.INI", "A", "B", "c"); }),
            ErrorKind::kNotFound);
  EXPECT_EQ(KindThrownBy([&] { env_->WriteProfileString("Q:\\X.INI", "A", "B", "c"); }),
            ErrorKind::kBadPath);
  EXPECT_EQ(drive_.List("C:\\WINDOWS"), std::vector<std::string>{"DIR.INI"});  // no leftovers
}

#ifndef _WIN32  // a symbolic link, and the POSIX Env's name for the new file
// The new content goes into a file created beside the settings file where nothing has the
// name: a link planted under the name it would take first is neither followed nor removed.
TEST_F(ProfileTest, WriteNeverGoesThroughALinkPlantedBesideTheFile) {
  drive_.WriteFile(kIni, "[Debug]\r\nKeepArchive=0\r\n");
  drive_.WriteFile("C:\\ELSEWHERE\\VICTIM", "precious");
  const std::string planted = drive_.HostPath(kIni) + ".kx~" + std::to_string(getpid());
  std::filesystem::create_symlink(drive_.HostPath("C:\\ELSEWHERE\\VICTIM"), planted);
  env_->WriteProfileString(kIni, "Debug", "KeepArchive", "1");
  EXPECT_EQ(drive_.ReadFile(kIni), "[Debug]\r\nKeepArchive=1\r\n");
  EXPECT_EQ(drive_.ReadFile("C:\\ELSEWHERE\\VICTIM"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_EQ(drive_.List("C:\\WINDOWS").size(), 2u);  // the file and the planted link only
}
#endif

// A settings file is a few lines: one larger than 1 MiB is not read (it would be read into
// memory whole), and the warning names it; one of 1 MiB exactly still is.
TEST_F(ProfileTest, AFileOverOneMebibyteIsIgnoredWithAWarningNamingIt) {
  std::vector<std::string> warnings;
  env_->InstallHostHooks({.message_loop_turn = {},
                          .busy_pointer = {},
                          .warning = [&](const std::string& m) { warnings.push_back(m); }});
  const std::string head = "[Attachment]\r\nArchivePassword=secret\r\n";
  constexpr size_t kMiB = size_t{1} << 20;
  for (const size_t size : {kMiB, kMiB + 1}) {
    SCOPED_TRACE(size);
    warnings.clear();
    std::string text = head;
    while (text.size() + 40 <= size) text += "; " + std::string(36, '-') + "\r\n";
    text += std::string(size - text.size(), ';');
    drive_.WriteFile(kIni, text);
    const bool read = size <= kMiB;
    EXPECT_EQ(env_->ReadProfileString(kIni, "Attachment", "ArchivePassword", "dflt"),
              read ? "secret" : "dflt");
    if (read) {
      EXPECT_EQ(warnings, std::vector<std::string>{});
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("ignored the settings file " + std::string(kIni)),
                std::string::npos)
          << warnings[0];
      EXPECT_NE(warnings[0].find("larger than 1 MiB"), std::string::npos) << warnings[0];
    }
  }
  EXPECT_EQ(KindThrownBy([&] { env_->WriteProfileString(kIni, "Debug", "A", "b"); }),
            ErrorKind::kBadData);
  env_->InstallHostHooks({});
}

#ifndef _WIN32  // FIFOs and device files
// A FIFO, or a link to a device that never ends (/dev/zero), where the settings file should
// be: never opened for reading, so the call neither blocks nor reads without bound; the
// defaults apply and the warning says why.
TEST_F(ProfileTest, AFifoOrADeviceIsNotReadAndSaysWhy) {
  std::vector<std::string> warnings;
  env_->InstallHostHooks({.message_loop_turn = {},
                          .busy_pointer = {},
                          .warning = [&](const std::string& m) { warnings.push_back(m); }});
  drive_.MakeFolder("C:\\WINDOWS");
  const std::string host = drive_.HostPath(kIni);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(host.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", host); },
       "a device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    warnings.clear();
    std::filesystem::remove(host);
    c.make();
    // Should the read block after all, a writer that comes after a minute lets it end, so
    // that the case fails instead of holding the suite.
    std::atomic<bool> returned{false};
    std::thread unblock([&] {
      for (int i = 0; i < 600 && !returned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (returned) return;
      ADD_FAILURE() << "the read of the settings file blocked";
      const int fd = open(host.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    });
    const std::string value =
        env_->ReadProfileString(kIni, "Attachment", "ArchivePassword", "dflt");
    returned = true;
    unblock.join();
    EXPECT_EQ(value, "dflt");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(std::string(kIni) + " (" + host + "): " + c.why), std::string::npos)
        << warnings[0];
    EXPECT_EQ(KindThrownBy([&] { env_->WriteProfileString(kIni, "Debug", "A", "b"); }),
              ErrorKind::kNotAFile);
  }
  env_->InstallHostHooks({});
}
#endif

TEST_F(ProfileTest, LineBreakInASettingIsRefusedSoItCannotAddLines) {
  env_->WriteProfileString(kIni, "Debug", "SaveScrubFile", "False");
  for (const char* value : {"x\r\n[Attachment]\r\nArchivePassword=guess", "x\ny"}) {
    EXPECT_EQ(
        KindThrownBy([&] { env_->WriteProfileString(kIni, "Debug", "LastScrubFile", value); }),
        ErrorKind::kInvalidArgument);
  }
  EXPECT_EQ(KindThrownBy([&] { env_->WriteProfileString(kIni, "Debug", "A\nB", "v"); }),
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(drive_.ReadFile(kIni), "[Debug]\r\nSaveScrubFile=False\r\n");
}

TEST(ProfileTextTest, OnlyTheFirstOfDuplicateSectionsAndKeysCounts) {
  const std::string text = "[A]\nK=1\nK=2\n[a]\nK=3\nL=4\n";
  EXPECT_EQ(FindProfileValue(text, "A", "K"), "1");
  EXPECT_EQ(FindProfileValue(text, "A", "L"), std::nullopt);
  EXPECT_EQ(SetProfileValue(text, "a", "k", "9"), "[A]\r\nk=9\r\nK=2\r\n[a]\r\nK=3\r\nL=4\r\n");
}

TEST(ProfileTextTest, NewKeyGoesAfterTheLastLineOfItsSectionBeforeBlankLines) {
  EXPECT_EQ(SetProfileValue("[A]\nX=1\n\n\n[B]\nY=2", "A", "Z", "3"),
            "[A]\r\nX=1\r\nZ=3\r\n\r\n\r\n[B]\r\nY=2\r\n");
  EXPECT_EQ(SetProfileValue("", "A", "Z", "3"), "[A]\r\nZ=3\r\n");
  EXPECT_EQ(SetProfileValue("[A]", "A", "Z", "3"), "[A]\r\nZ=3\r\n");
}

}  // namespace
}  // namespace karvex
