// karvex attach: the host's whole sequence, plain and scrubbed, and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/cli_harness.h"

namespace karvex::testing {
namespace {

class AttachTest : public CliTest {
 protected:
  using CliTest::CliTest;

  void SetUp() override {
    CliTest::SetUp();
    InstallDefaultRules();
    drive_.WriteFile(On("\\KARVEX\\SYSINFO.DAT"), "system data of the desk");
    manifest_ = WriteDemo();
    original_ = CompanyImage(On("\\DATA"));
  }

  void SetCompanyVersion(int64_t version) {
    std::string company = drive_.ReadFile(On("\\DATA\\COMPANY.001"));
    for (int i = 0; i < 8; ++i) company[150 + i] = static_cast<char>((version >> (8 * i)) & 0xFF);
    drive_.WriteFile(On("\\DATA\\COMPANY.001"), company);
    original_ = CompanyImage(On("\\DATA"));
  }

  // What a provider leaves in the temporary folder once released: nothing.
  void ExpectTemporaryFolderEmpty() {
    EXPECT_EQ(drive_.List(drive_.temp_folder()), std::vector<std::string>{})
        << "a work folder or an archive was left in the temporary folder";
  }

  // The company's files as an attachment of the plain Picker holds them.
  FolderImage AttachableFiles(bool system_data) {
    FolderImage files = original_;
    files.erase("KXIDX.001");
    if (system_data) files["SYSINFO.DAT"] = "system data of the desk";
    return files;
  }

  nlohmann::json manifest_;
  FolderImage original_;
};

#ifndef _WIN32  // unpacks with 7z; the progress test draws on a pseudo-terminal
TEST_F(AttachTest, ScrubbedAttachmentIsTheScrubbedCopyWithoutAnyConfidentialValue) {
  const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string attachment = drive_.HostPath("C:\\WORK\\KXACT001.CMP");
  EXPECT_EQ(r.out, attachment + "\napplication/x-zip-compressed\nC:\\DATA\\*.001\n");
  EXPECT_EQ(r.err, "") << "progress stays quiet when stderr is not a terminal";
  const FolderImage unpacked = Unpack(attachment, "C:\\UNPACKED");
  ExpectScrubbedDemo(manifest_, original_, unpacked, /*index_expected=*/false);

  const CliResult s = Run({"scrub", "C:\\DATA|001", "--into", "C:\\COPY"});
  ASSERT_EQ(s.status, 0) << s.err;
  FolderImage copy = Image("C:\\COPY");
  copy.erase("KXIDX.001");    // never attached
  copy.erase("SYSINFO.DAT");  // attached only when asked for
  EXPECT_EQ(unpacked, copy);
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
  ExpectTemporaryFolderEmpty();
}

TEST_F(AttachTest, ProgressIsDrawnOnATerminalAndKeptOutOfTheReport) {
  const CliResult r = RunOnTerminal({"attach", "C:\\DATA|001", "--scrub"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Scrubbing"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Packing"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, drive_.HostPath("C:\\WORK\\KXACT001.CMP") +
                       "\napplication/x-zip-compressed\nC:\\DATA\\*.001\n");
}

// Each phase's line carries a bar of the bytes it has done of its total, never a count of
// message-loop turns.
TEST_F(AttachTest, EveryPhaseOnATerminalShowsABarOfTheBytesOfItsTotal) {
  const CliResult r = RunOnTerminal({"attach", "C:\\DATA|001", "--scrub", "--verify"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* bar : {"Scrubbing [", "Packing [", "Verifying ["}) {
    EXPECT_NE(r.err.find(bar), std::string::npos) << bar << " in " << r.err;
  }
  EXPECT_NE(r.err.find(" MiB"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("records"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\033'), std::string::npos) << "no terminal escapes: " << r.err;
}

TEST_F(AttachTest, PlainAttachmentHoldsTheCompanyFilesByteForByte) {
  const CliResult r = Run({"attach", "C:\\DATA|001"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Unpack(drive_.HostPath("C:\\WORK\\KXACT001.CMP"), "C:\\UNPACKED"),
            AttachableFiles(false));
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
  ExpectTemporaryFolderEmpty();
}
#endif

class AttachSystemDataTest : public AttachTest, public ::testing::WithParamInterface<bool> {};

#ifndef _WIN32  // unpacks with 7z
TEST_P(AttachSystemDataTest, AddsTheSystemDataFile) {
  const bool scrub = GetParam();
  std::vector<std::string> args = {"attach", "C:\\DATA|001", "--system-data", "-o", "a.zip"};
  if (scrub) args.push_back("--scrub");
  const CliResult r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const FolderImage unpacked = Unpack(drive_.HostPath("C:\\WORK\\a.zip"), "C:\\UNPACKED");
  ASSERT_EQ(unpacked.count("SYSINFO.DAT"), 1u);
  EXPECT_EQ(unpacked.at("SYSINFO.DAT"), "system data of the desk");
  if (!scrub) {
    EXPECT_EQ(unpacked, AttachableFiles(true));
  }
}
#endif

// Without a system data file beside the component, --system-data is refused, plain and
// scrubbed alike, rather than attaching the company without it.
TEST_P(AttachSystemDataTest, IsRefusedWhenTheComponentHasNone) {
  std::filesystem::remove(drive_.HostPath("C:\\KARVEX\\SYSINFO.DAT"));
  std::vector<std::string> args = {"attach", "C:\\DATA|001", "--system-data"};
  if (GetParam()) args.push_back("--scrub");
  const CliResult r = Run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find("SYSINFO.DAT"), std::string::npos) << r.err;
  EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{}) << "something was attached";
  ExpectTemporaryFolderEmpty();
}

INSTANTIATE_TEST_SUITE_P(PlainAndScrubbed, AttachSystemDataTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Scrubbed" : "Plain";
                         });

// Host paths as arguments, for the company and the output.
class AttachHostPathTest : public AttachTest {
 protected:
  AttachHostPathTest() : AttachTest(kDriveOnAFreeLetter) {}
};

TEST_F(AttachHostPathTest, JsonReportHasTheFiveKeys) {
  drive_.MakeFolder(On("\\OUTBOX"));
  const CliResult r = Run({"attach", drive_.HostPath(On("\\DATA")) + "|001", "--scrub", "--json",
                           "-o", drive_.HostPath(On("\\OUTBOX")) + "/case-4471.zip"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report.size(), 5u) << report.dump();
  EXPECT_EQ(report["status"], 0);
  EXPECT_EQ(report["filename"], On("\\TEMP\\KXACT001.CMP")) << "as the control returned it";
  EXPECT_EQ(report["path"], drive_.HostPath(On("\\OUTBOX\\case-4471.zip")));
  EXPECT_EQ(report["mime"], "application/x-zip-compressed");
  const std::string description = report["description"];
#ifdef _WIN32
  // The company's folder as the command was given it, a path of the machine, in the form the
  // control gives a folder (short names, upper case).
  ASSERT_TRUE(description.ends_with("\\*.001")) << description;
  const std::wstring folder = Wide(description.substr(0, description.size() - 6));
  std::wstring long_form(MAX_PATH, L'\0');
  const DWORD n = GetLongPathNameW(folder.c_str(), long_form.data(), MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH) << description << " names no folder";
  EXPECT_EQ(CompareStringOrdinal(long_form.c_str(), static_cast<int>(n),
                                 Wide(drive_.HostPath(On("\\DATA"))).c_str(), -1, TRUE),
            CSTR_EQUAL)
      << description;
#else
  EXPECT_EQ(description, "C:\\DATA\\*.001");
#endif
  EXPECT_TRUE(drive_.Exists(On("\\OUTBOX\\case-4471.zip")));
}

TEST_F(AttachTest, OutputIntoAFolderKeepsTheAttachmentsName) {
  drive_.MakeFolder("C:\\OUTBOX");
  const CliResult r = Run({"attach", "C:\\DATA|001", "-o", "C:\\OUTBOX"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(drive_.Exists("C:\\OUTBOX\\KXACT001.CMP"));
}

// A company whose ID has one or two characters is listed with it padded to three ("AB "),
// and the command's whole sequence takes it so: the scrubbed attachment holds the company's
// files, scrubbed, under the name made of the ID itself, and verify finds it clean.
TEST_F(AttachTest, IDsOfOneTwoAndThreeCharactersAttachScrubbedAndVerifyClean) {
  size_t attached_files = 0;  // the demo's files an attachment holds
  for (const auto& file : manifest_["files"]) {
    const std::string fate = file["fate"];
    if (fate != "deleted" && fate != "left-out") ++attached_files;
  }
  for (const std::string id : {"A", "AB", "ABC"}) {
    SCOPED_TRACE("ID " + id);
    const std::string folder = On("\\ID" + id);
    drive_.MakeFolder(folder);
    for (const auto& [name, bytes] : original_) {
      drive_.WriteFile(folder + "\\" + name.substr(0, name.find('.')) + "." + id, bytes);
    }
    const CliResult r = Run({"attach", folder + "|" + id, "--scrub", "--verify", "-o", "C:\\WORK"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string attachment = "C:\\WORK\\KXACT" + id + ".CMP";
    EXPECT_EQ(r.out, drive_.HostPath(attachment) + "\napplication/x-zip-compressed\n" + folder +
                         "\\*." + id + "\n");

    const CliResult v = Run({"verify", attachment, "--against", folder + "|" + id});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.out.find("clean: none of the "), std::string::npos) << v.out;
    EXPECT_NE(v.out.find(" of company " + id + " in "), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("searched in " + std::to_string(attached_files) + " files"),
              std::string::npos)
        << v.out;
    ExpectTemporaryFolderEmpty();
  }
}

#ifndef _WIN32  // unpacks with 7z, plants a link, interrupts with SIGINT, preloads a library
// Run from the temporary folder, FILE is the control's own attachment, which releasing the
// control deletes; the command must still leave it there.
TEST_F(AttachTest, AttachingFromTheTemporaryFolderKeepsTheAttachment) {
  const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub"}, drive_.HostPath("C:\\TEMP"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(drive_.List("C:\\TEMP"), std::vector<std::string>{"KXACT001.CMP"});
  EXPECT_EQ(Unpack(drive_.HostPath("C:\\TEMP\\KXACT001.CMP"), "C:\\UNPACKED").count("EMPL.001"),
            1u);
}

TEST_F(AttachTest, AttachingFromTheTemporaryFolderNeverWritesThroughALinkLeftThere) {
  drive_.MakeFolder("C:\\ELSEWHERE");
  std::filesystem::create_symlink(drive_.HostPath("C:\\ELSEWHERE") + "/GOT.CMP",
                                  drive_.HostPath("C:\\TEMP") + "/KXACT001.CMP.kxcopy");
  const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub"}, drive_.HostPath("C:\\TEMP"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(drive_.List("C:\\ELSEWHERE"), std::vector<std::string>{});
  EXPECT_EQ(Unpack(drive_.HostPath("C:\\TEMP\\KXACT001.CMP"), "C:\\UNPACKED").count("EMPL.001"),
            1u);
  EXPECT_TRUE(std::filesystem::is_symlink(drive_.HostPath("C:\\TEMP") + "/KXACT001.CMP.kxcopy"));
}

TEST_F(AttachTest, AllowFaultsAttachesWhatTheScrubLeft) {
  SetCompanyVersion(19970000);
  const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub", "--allow-faults"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("version earlier then 1998"), std::string::npos) << r.err;
  // A version before 1998 scrubs nothing: the attachment holds the data as it is.
  EXPECT_EQ(Unpack(drive_.HostPath("C:\\WORK\\KXACT001.CMP"), "C:\\UNPACKED"),
            AttachableFiles(false));
  ExpectTemporaryFolderEmpty();
}

// A file that cannot be read when the archive is packed (a failing disk, EIO; a file gone
// under the command, ENOENT) attaches nothing, scrubbed as plain, --allow-faults or not: the
// archive would lack it. The retry from c:\temp\ (here the temporary folder) leaves nothing.
TEST_F(AttachTest, AFileUnreadableAtPackingAttachesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string unreadable;  // host path
  };
  const std::string work_file = drive_.HostPath("C:\\TEMP") + "/KX1/CUSTNOTE.001";
  const Case cases[] = {
      {"scrubbed", {"attach", "C:\\DATA|001", "--scrub"}, work_file},
      {"scrubbed, --allow-faults",
       {"attach", "C:\\DATA|001", "--scrub", "--allow-faults"},
       work_file},
      {"plain", {"attach", "C:\\DATA|001"}, drive_.HostPath("C:\\DATA\\CUSTNOTE.001")},
  };
  for (const char* error : {"EIO", "ENOENT"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + error);
      const CliResult r = Run(c.args, "",
                              {"LD_PRELOAD=" + bin_dir_ + "/libkarvex-test-open-fault.so",
                               "KARVEX_TEST_UNREADABLE=" + c.unreadable,
                               std::string("KARVEX_TEST_UNREADABLE_ERRNO=") + error});
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_TRUE(IsOneLineFailure(r.err));
      EXPECT_NE(r.err.find("could not all be read ("), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("CUSTNOTE.001"), std::string::npos) << r.err;
      // The system's own reason stays in the line.
      EXPECT_NE(r.err.find(std::string(error) == "EIO" ? "Input/output error"
                                                        : "No such file or directory"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{}) << "something was attached";
      ExpectTemporaryFolderEmpty();
      EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
    }
  }
}

// An interrupt (Ctrl-C) while the copy is made and scrubbed ends the command only once the
// controls are released: no work folder holding a copy of the company stays behind.
TEST_F(AttachTest, AnInterruptLeavesNoWorkFolderBehind) {
  const std::string once = drive_.ReadFile("C:\\DATA\\CUSTNOTE.001");
  const std::string work_folder = drive_.HostPath("C:\\TEMP") + "/KX1";
  // Notes enough that copying and scrubbing them takes a while. On a busy machine the command
  // may still finish before the interrupt arrives: then once more with four times the notes.
  for (const size_t mib : {48u, 192u}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB of notes");
    std::string notes;
    notes.reserve((mib << 20) + once.size());
    while (notes.size() < (mib << 20)) notes += once;
    drive_.WriteFile("C:\\DATA\\CUSTNOTE.001", notes);
    notes.clear();
    original_ = CompanyImage("C:\\DATA");

    const pid_t pid = Start({"attach", "C:\\DATA|001", "--scrub"});
    ASSERT_NE(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = std::filesystem::exists(work_folder);
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    kill(pid, SIGINT);
    const CliResult r = Finish(pid);
    ASSERT_TRUE(seen) << "the work folder never appeared";
    if (r.status == 0 && mib == 48u) {
      std::filesystem::remove(drive_.HostPath("C:\\WORK\\KXACT001.CMP"));
      continue;
    }
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_TRUE(IsOneLineFailure(r.err));
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    ExpectTemporaryFolderEmpty();
    EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{}) << "something was attached";
    EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
    break;
  }
}
#endif

#ifndef _WIN32  // FIFOs, device files and 7z
// A settings file that is not a file of a few lines (a FIFO, a link to a device that never
// ends, a file over 1 MiB) is not read: the attach neither hangs nor fills memory, says which
// file it ignored, and packs with the default password.
TEST_F(AttachTest, ASettingsFileThatIsNoFileOfAFewLinesIsIgnoredWithAWarning) {
  drive_.MakeFolder("C:\\WINDOWS");
  const std::string ini = drive_.HostPath("C:\\WINDOWS\\KXACCTW.INI");
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", ini); },
       "a device, not a regular file"},
      {"2 MiB",
       [&] {
         drive_.WriteFile("C:\\WINDOWS\\KXACCTW.INI", "[Attachment]\r\nArchivePassword=other\r\n" +
                                                          std::string(size_t{2} << 20, ';'));
       },
       "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ini);
    c.make();
    const CliResult r = RunWithin(std::chrono::seconds(120), {"attach", "C:\\DATA|001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("karvex: warning: ignored the settings file C:\\WINDOWS\\KXACCTW.INI (" +
                         ini + "): " + c.why),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Unpack(drive_.HostPath("C:\\WORK\\KXACT001.CMP"), "C:\\UNPACKED"),
              AttachableFiles(false));
    std::filesystem::remove_all(drive_.HostPath("C:\\UNPACKED"));
    std::filesystem::remove(drive_.HostPath("C:\\WORK\\KXACT001.CMP"));
    ExpectTemporaryFolderEmpty();
  }
}
#endif

#ifndef _WIN32  // signals
// A company whose one large file holds bytes no deflate can shrink, so that packing it and
// copying its attachment take long enough for a signal to arrive in the middle.
class AttachInterruptTest : public AttachTest,
                            public ::testing::WithParamInterface<std::tuple<int, bool>> {
 protected:
  void SetUp() override {
    AttachTest::SetUp();
    std::string bytes(size_t{160} << 20, '\0');
    std::mt19937_64 random(20261225);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t v = random();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    drive_.WriteFile("C:\\DATA\\LEDGER.001", bytes);
    original_ = CompanyImage("C:\\DATA");
  }

  // Starts `args`, sends `signal` as soon as `seen` says the step to interrupt is under way,
  // and returns what the command did.
  CliResult InterruptWhen(const std::vector<std::string>& args, int signal,
                          const std::function<bool()>& seen) {
    const pid_t pid = Start(args);
    EXPECT_NE(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      reached = seen();
      if (!reached) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    kill(pid, signal);
    EXPECT_TRUE(reached) << "the step to interrupt never began";
    return Finish(pid);
  }

  bool TemporaryFolderHoldsAnArchive() {
    for (const std::string& name : drive_.List(drive_.temp_folder())) {
      if (name.rfind("$KX", 0) == 0) return true;
    }
    return false;
  }

  static std::vector<std::string> AttachArgs(bool scrub) {
    std::vector<std::string> args = {"attach", "C:\\DATA|001"};
    if (scrub) args.push_back("--scrub");
    return args;
  }
};

// A signal while the archive is packed (the plain Picker's, or the Scrubber's) stops the pack,
// releases the controls, which remove the archive and the work folder, says so, and only then
// ends the command by that signal.
TEST_P(AttachInterruptTest, WhilePackingLeavesNothingAndSaysSo) {
  const auto [signal, scrub] = GetParam();
  const CliResult r =
      InterruptWhen(AttachArgs(scrub), signal, [&] { return TemporaryFolderHoldsAnArchive(); });
  EXPECT_EQ(r.status, 128 + signal) << r.err;
  EXPECT_EQ(r.err, "karvex: interrupted, nothing attached\n");
  ExpectTemporaryFolderEmpty();
  EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{}) << "something was attached";
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
}

// A signal while the attachment is copied to FILE: either the copy stops and nothing is
// there, or it was complete and FILE is the whole attachment; the line says which.
TEST_P(AttachInterruptTest, WhileDeliveringSaysWhatItLeft) {
  const auto [signal, scrub] = GetParam();
  const CliResult r =
      InterruptWhen(AttachArgs(scrub), signal, [&] { return !drive_.List("C:\\WORK").empty(); });
  EXPECT_EQ(r.status, 128 + signal) << r.err;
  ExpectTemporaryFolderEmpty();
  const std::vector<std::string> delivered = drive_.List("C:\\WORK");
  if (r.err == "karvex: interrupted, nothing attached\n") {
    EXPECT_EQ(delivered, std::vector<std::string>{}) << "a part of the attachment is left";
  } else {
    EXPECT_EQ(r.err, "karvex: interrupted, " + drive_.HostPath("C:\\WORK\\KXACT001.CMP") +
                         " is complete\n");
    ASSERT_EQ(delivered, std::vector<std::string>{"KXACT001.CMP"});
    const FolderImage unpacked = Unpack(drive_.HostPath("C:\\WORK\\KXACT001.CMP"), "C:\\UNPACKED");
    EXPECT_EQ(unpacked.at("LEDGER.001"), original_.at("LEDGER.001"));
  }
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
}

INSTANTIATE_TEST_SUITE_P(SignalsPlainAndScrubbed, AttachInterruptTest,
                         ::testing::Combine(::testing::Values(SIGINT, SIGHUP, SIGTERM),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           const int signal = std::get<0>(info.param);
                           return std::string(signal == SIGINT   ? "Sigint"
                                              : signal == SIGHUP ? "Sighup"
                                                                 : "Sigterm") +
                                  (std::get<1>(info.param) ? "Scrubbed" : "Plain");
                         });
#endif

#ifndef _WIN32  // a tmpfs mount and setpriv
// A copy of the company that misses a file attaches nothing, with the true reason, even with
// --allow-faults; no work folder stays behind and the original is untouched.
class AttachCopyFailureTest : public AttachTest {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  }

  // Mounts a tmpfs of `bytes` on the drive's `folder`; false when it cannot be mounted here.
  bool MountSmallDisk(const std::string& folder, size_t bytes) {
    drive_.MakeFolder(folder);
    const std::string host = drive_.HostPath(folder);
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", host.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_ = host;
    return true;
  }

  void ExpectNothingAttached(const CliResult& r, const std::vector<std::string>& reason_parts,
                             const std::string& temp_folder) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(IsOneLineFailure(r.err));
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["status"], 1);
    const std::string error = report["error"];
    EXPECT_NE(error.find("nothing attached: the company's files could not all be copied"),
              std::string::npos)
        << error;
    for (const std::string& part : reason_parts) {
      EXPECT_NE(error.find(part), std::string::npos) << part << " is not in: " << error;
    }
    EXPECT_EQ(error.find("--allow-faults"), std::string::npos) << "no hint that cannot help";
    EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{}) << "something was attached";
    EXPECT_EQ(drive_.List(temp_folder), std::vector<std::string>{}) << "a work folder is left";
    EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
  }

  std::string mounted_;
};

TEST_F(AttachCopyFailureTest, AFullTemporaryDiskFailsTheRunNamingTheFile) {
  if (!MountSmallDisk("C:\\SMALL", 256 << 10)) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
  }
  drive_.WriteFile("C:\\DATA\\ADRDAT.001", std::string(512 << 10, 'A'));
  original_ = CompanyImage("C:\\DATA");
  for (const bool allow_faults : {false, true}) {
    SCOPED_TRACE(allow_faults ? "--allow-faults" : "plain");
    std::vector<std::string> args = {"attach", "C:\\DATA|001", "--scrub", "--json"};
    if (allow_faults) args.push_back("--allow-faults");
    const CliResult r = Run(args, "", {"KXTEMP=" + drive_.HostPath("C:\\SMALL")});
    ExpectNothingAttached(r, {"ADRDAT.001", "No space left on device"}, "C:\\SMALL");
  }
}

TEST_F(AttachCopyFailureTest, AnUnreadableDataFileFailsTheRunNamingTheFile) {
  if (geteuid() == 0) {
    // Root reads any file: run the command as an unprivileged user.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root with";
    runner_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    std::filesystem::permissions(std::filesystem::path(drive_.c_root()).parent_path(),
                                 std::filesystem::perms::all);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(drive_.c_root())) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    }
    std::filesystem::permissions(drive_.c_root(), std::filesystem::perms::all);
    // The build and the drive must be within that user's reach (a checkout in a private home
    // folder is not).
    const CliResult probe = Run({"companies", "C:\\DATA"});
    if (probe.status != 0) {
      GTEST_SKIP() << "the unprivileged user cannot run the build's karvex here: " << probe.err;
    }
  }
  std::filesystem::permissions(drive_.HostPath("C:\\DATA\\CUSTNOTE.001"),
                               std::filesystem::perms::none);
  const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub", "--json"});
  ExpectNothingAttached(r, {"CUSTNOTE.001", "Permission denied"}, "C:\\TEMP");
}
#endif

#ifndef _WIN32  // FIFOs and symbolic links
// A FIFO named like a data file is never opened (it would block the run for good), and a link
// to a file outside the company folder is not packed (anyone who can write into a shared
// company folder could otherwise have any file the support user can read sent out). Each is
// left out with a warning; the rest of the company is attached.
TEST_F(AttachTest, FifosAndLinksOutOfTheCompanyFolderAreLeftOutWithAWarning) {
  const FolderImage attachable = AttachableFiles(false);
  const std::string secret = "the support user's own private notes";
  drive_.WriteFile("C:\\ELSEWHERE\\SECRET.TXT", secret);
  ASSERT_EQ(mkfifo(drive_.HostPath("C:\\DATA\\ZZFIFO.001").c_str(), 0666), 0);
  std::filesystem::create_symlink("../ELSEWHERE/SECRET.TXT",
                                  drive_.HostPath("C:\\DATA") + "/LEAK.001");
  for (const bool scrub : {false, true}) {
    SCOPED_TRACE(scrub ? "scrubbed" : "plain");
    std::vector<std::string> args = {"attach", "C:\\DATA|001", "-o", "C:\\WORK\\out.zip"};
    if (scrub) args.push_back("--scrub");
    const CliResult r = RunWithin(std::chrono::seconds(60), args);
    ASSERT_EQ(r.status, 0) << r.err;
    const FolderImage unpacked =
        Unpack(drive_.HostPath("C:\\WORK\\out.zip"), scrub ? "C:\\UNPACKED2" : "C:\\UNPACKED1");
    EXPECT_EQ(unpacked.count("LEAK.001"), 0u);
    EXPECT_EQ(unpacked.count("ZZFIFO.001"), 0u);
    for (const auto& [name, bytes] : unpacked) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << name;
    }
    if (!scrub) {
      EXPECT_EQ(unpacked, attachable);
    } else {
      ExpectScrubbedDemo(manifest_, original_, unpacked, /*index_expected=*/false);
    }
    EXPECT_NE(r.err.find("karvex: warning: skipped C:\\DATA\\LEAK.001"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("outside its folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("karvex: warning: skipped C:\\DATA\\ZZFIFO.001"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("a FIFO, not a regular file"), std::string::npos) << r.err;
    std::filesystem::remove(drive_.HostPath("C:\\WORK\\out.zip"));
    ExpectTemporaryFolderEmpty();
  }
}
#endif

// With SaveScrubFile=True every attachment is kept: the next attach of the company keeps the
// earlier one aside and succeeds, and LastScrubFile names the attachment kept last.
TEST_F(AttachTest, AKeptAttachmentNoLongerBlocksTheNextAttachOfTheCompany) {
  drive_.WriteFile("C:\\WINDOWS\\KXACCTW.INI", "[Debug]\r\nSaveScrubFile=True\r\n");
  for (const char* output : {"C:\\WORK\\first.zip", "C:\\WORK\\second.zip"}) {
    SCOPED_TRACE(output);
    const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub", "-o", output});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::vector<std::string> kept = drive_.List("C:\\TEMP");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], "KXACT001.CMP");
  // KXACT001-<8 digits>-<6 digits>.CMP (without a regular expression: Windows' GoogleTest has
  // only its simple ones).
  const std::string& stamped = kept[0];
  bool stamp_ok = stamped.size() == 28 && stamped.rfind("KXACT001-", 0) == 0 &&
                  stamped[17] == '-' && stamped.substr(24) == ".CMP";
  for (size_t i = 9; stamp_ok && i < 24; ++i) {
    if (i != 17 && (stamped[i] < '0' || stamped[i] > '9')) stamp_ok = false;
  }
  EXPECT_TRUE(stamp_ok) << stamped;
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\KXACT001.CMP"), drive_.ReadFile("C:\\WORK\\second.zip"));
  EXPECT_EQ(drive_.ReadFile("C:\\TEMP\\" + kept[0]), drive_.ReadFile("C:\\WORK\\first.zip"));
  EXPECT_NE(
      drive_.ReadFile("C:\\WINDOWS\\KXACCTW.INI").find("LastScrubFile=C:\\TEMP\\KXACT001.CMP"),
      std::string::npos)
      << drive_.ReadFile("C:\\WINDOWS\\KXACCTW.INI");
}

#ifndef _WIN32  // unpacks with 7z
// Runs started together with the same temporary folder each get their own work folder and
// working archive (and rebuild the company's list file side by side): each attaches the whole
// scrubbed company or fails with a true reason (the attachment's name is held by a run still
// going), never ends 0 with an empty or foreign archive, and none leaves anything behind.
// A run killed before it could clean up (SIGKILL, a power cut) leaves its work folder, with
// an unscrubbed copy and the company index, and its working archive: the next run removes
// them once they are an hour old, and says so.
TEST_F(AttachTest, AKilledRunsLeftoversAreRemovedByTheNextRunWithAWarning) {
  const auto two_hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  drive_.WriteFile("C:\\TEMP\\KX3\\EMPL.001", drive_.ReadFile("C:\\DATA\\EMPL.001"));
  drive_.WriteFile("C:\\TEMP\\KX3\\KXIDX.001", drive_.ReadFile("C:\\DATA\\KXIDX.001"));
  drive_.WriteFile("C:\\TEMP\\$KX4711.001.~part", "half an archive");
  for (const char* leftover : {"C:\\TEMP\\KX3\\EMPL.001", "C:\\TEMP\\KX3\\KXIDX.001",
                               "C:\\TEMP\\KX3", "C:\\TEMP\\$KX4711.001.~part"}) {
    std::filesystem::last_write_time(drive_.HostPath(leftover), two_hours_ago);
  }
  const CliResult r = Run({"attach", "C:\\DATA|001", "--scrub"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("karvex: warning: removed the work folder C:\\TEMP\\KX3\\ that a run"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("karvex: warning: removed the working archive C:\\TEMP\\$KX4711.001.~part"),
            std::string::npos)
      << r.err;
  ExpectTemporaryFolderEmpty();
}

TEST_F(AttachTest, RunsAtTheSameTimeNeverShareAWorkFolder) {
  constexpr int kRounds = 6;
  constexpr int kRuns = 4;
  // No company list beforehand: the runs also rebuild it in the company folder at the same time.
  int attached = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> pids;
    std::vector<std::string> outputs;
    std::vector<CliResult> results;
    for (int i = 0; i < kRuns; ++i) {
      outputs.push_back("C:\\WORK\\run" + std::to_string(i) + ".zip");
      // Each run has its own standard output and error files.
      out_suffix_ = std::to_string(i);
      pids.push_back(Start({"attach", "C:\\DATA|001", "--scrub", "--json", "-o", outputs.back()}));
    }
    for (int i = 0; i < kRuns; ++i) {
      out_suffix_ = std::to_string(i);
      results.push_back(Finish(pids[i]));
    }
    out_suffix_.clear();
    for (int i = 0; i < kRuns; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " run " + std::to_string(i));
      const CliResult& r = results[i];
      if (r.status == 0) {
        ++attached;
        const FolderImage unpacked =
            Unpack(drive_.HostPath(outputs[i]), "C:\\UNPACKED" + std::to_string(round * kRuns + i));
        // Every file the scrub keeps is there, scrubbed (an empty archive fails here).
        ExpectScrubbedDemo(manifest_, original_, unpacked, /*index_expected=*/false);
      } else {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(IsOneLineFailure(r.err));
        EXPECT_NE(r.err.find("KXACT001.CMP"), std::string::npos)
            << "a failure other than the attachment's name being held: " << r.err;
        EXPECT_FALSE(drive_.Exists(outputs[i]));
      }
    }
    ExpectTemporaryFolderEmpty();
    for (const std::string& output : outputs) std::filesystem::remove(drive_.HostPath(output));
  }
  EXPECT_GE(attached, kRounds) << "at least one run of every round attaches";
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
}
#endif

#ifndef _WIN32  // copies the Linux installation (shared libraries, the Qt plug-in)
// An installation without the Qt view: the command and the component library copied into a
// folder of their own, without the plug-in beside them. Everything but the dialog works; the
// dialog is refused in one line that names the missing plug-in.
class AttachWithoutViewPluginTest : public AttachTest {
 protected:
  void SetUp() override {
    AttachTest::SetUp();
    drive_.MakeFolder("C:\\BIN");
    lib_dir_ = drive_.HostPath("C:\\BIN");
    namespace fs = std::filesystem;
    fs::copy_file(bin_dir_ + "/karvex", lib_dir_ + "/karvex");
    for (const auto& entry : fs::directory_iterator(bin_dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("libkarvex.so", 0) == 0) {
        fs::copy(entry.path(), lib_dir_ + "/" + name, fs::copy_options::copy_symlinks);
      }
    }
    ASSERT_FALSE(fs::exists(lib_dir_ + "/libkarvex-qt.so"));
    bin_dir_ = lib_dir_;
  }

  CliResult RunHere(const std::vector<std::string>& args) {
    // A display on another host counts as answering; the plug-in is what is missing.
    return Run(args, "", {"LD_LIBRARY_PATH=" + lib_dir_, "DISPLAY=karvex-test.invalid:0"});
  }

  std::string lib_dir_;
};

TEST_F(AttachWithoutViewPluginTest, EveryCommandButTheDialogWorks) {
  const CliResult version = RunHere({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out.rfind("karvex ", 0), 0u) << version.out;
  const CliResult companies = RunHere({"companies", "C:\\DATA"});
  EXPECT_EQ(companies.status, 0) << companies.err;
  EXPECT_NE(companies.out.find("001"), std::string::npos) << companies.out;
  const CliResult attach = RunHere({"attach", "C:\\DATA|001", "--scrub"});
  EXPECT_EQ(attach.status, 0) << attach.err;
  EXPECT_TRUE(std::filesystem::exists(drive_.HostPath("C:\\WORK\\KXACT001.CMP")));
}

TEST_F(AttachWithoutViewPluginTest, TheDialogIsRefusedInOneLineNamingThePlugin) {
  const CliResult r = RunHere({"attach", "--scrub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsOneLineFailure(r.err)) << r.err;
  EXPECT_NE(r.err.find("libkarvex-qt.so"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("FOLDER|ID"), std::string::npos) << r.err;
  EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{});
  ExpectTemporaryFolderEmpty();
}
#endif

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message_part;
  bool old_version = false;
  bool no_rules = false;
  const char* display = nullptr;    // DISPLAY for the command; unset when null
  const char* extra_env = nullptr;  // one more "NAME=value" for the command
  std::string rules{};              // the component's rules file, when not empty
};

// Rules files that load badly or reach nothing: the little-endian count, then the rules.
std::string RulesImage(int32_t count, const std::vector<std::vector<std::string>>& rules) {
  std::string image;
  for (int i = 0; i < 4; ++i) image += static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)));
  for (const auto& rule : rules) {
    for (const std::string& text : rule) {
      image += static_cast<char>(text.size() & 0xFF);
      image += static_cast<char>(text.size() >> 8);
      image += text;
    }
  }
  return image;
}

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class AttachRefusedTest : public AttachTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  // Runs the case's command, with `more_args` after its own.
  CliResult RunCase(const std::vector<std::string>& more_args = {}) {
    const RefusedCase& c = GetParam();
    if (c.old_version) SetCompanyVersion(19970000);
    std::vector<std::string> env;
    if (c.no_rules) {
      drive_.MakeFolder("C:\\EMPTY");
      env.push_back("KARVEX_COMPONENT_DIR=" + drive_.HostPath("C:\\EMPTY"));
    }
    if (c.display != nullptr) env.push_back(std::string("DISPLAY=") + c.display);
    if (c.extra_env != nullptr) env.push_back(c.extra_env);
    if (!c.rules.empty()) drive_.WriteFile("C:\\KARVEX\\KQSCRUB.DAT", c.rules);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), more_args.begin(), more_args.end());
    return Run(args, "", env);
  }
};

TEST_P(AttachRefusedTest, PrintsOneLineAttachesNothingAndLeavesNoWorkFolder) {
  const RefusedCase& c = GetParam();
  const CliResult r = RunCase();
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{}) << "something was attached";
  ExpectTemporaryFolderEmpty();
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
}

// The folder as typed, after the separator of the platform's paths.
#ifdef _WIN32
constexpr char kNowhereMissing[] = "\\nowhere does not exist";
#else
constexpr char kNowhereMissing[] = "/nowhere does not exist";
#endif

const std::vector<RefusedCase> kRefusedCases = {
    RefusedCase{"HintWithoutBar", {"attach", "C:\\DATA"}, 2, "FOLDER|ID"},
    RefusedCase{"HintWithThreeParts", {"attach", "C:\\DATA|001|X", "--scrub"}, 2, "FOLDER|ID"},
    RefusedCase{"MissingFolder", {"attach", "C:\\NOWHERE|001", "--scrub"}, 1, "does not exist"},
    RefusedCase{"UnknownID", {"attach", "C:\\DATA|002", "--scrub"}, 1, "no company 002 in "},
    RefusedCase{"VersionBefore1998",
                {"attach", "C:\\DATA|001", "--scrub"},
                1,
                "Unable to scrub files with a version earlier then 1998.",
                /*old_version=*/true},
    RefusedCase{"MissingRulesFile",
                {"attach", "C:\\DATA|001", "--scrub"},
                1,
                "Scrub data file not found.",
                false,
                /*no_rules=*/true},
    // Every fault of the rules file names its reason, in the line and in the JSON.
    RefusedCase{"NegativeRuleCount",
                {"attach", "C:\\DATA|001", "--scrub"},
                1,
                "KQSCRUB.DAT has a negative rule count (-1) at byte 0.",
                false,
                false,
                nullptr,
                nullptr,
                /*rules=*/RulesImage(-1, {{"", "", "Name", "x"}})},
    RefusedCase{"CountPastTheRulesFile",
                {"attach", "C:\\DATA|001", "--scrub"},
                1,
                "KQSCRUB.DAT is shorter than its 5 rules",
                false,
                false,
                nullptr,
                nullptr,
                /*rules=*/RulesImage(5, {{"", "", "Name", "x"}})},
    RefusedCase{"TextRunningPastTheRulesFile",
                {"attach", "C:\\DATA|001", "--scrub"},
                1,
                "KQSCRUB.DAT ends inside rule 2 of 2 (its field name at byte 21, 25 bytes).",
                false,
                false,
                nullptr,
                nullptr,
                /*rules=*/RulesImage(2, {{"", "", "Name", "x"}, {"", "", "Phone"}}).substr(0, 25)},
    RefusedCase{"RulesThatReachNoField",
                {"attach", "C:\\DATA|001", "--scrub"},
                1,
                "names a field of any data file; nothing would be scrubbed.",
                false,
                false,
                nullptr,
                nullptr,
                /*rules=*/RulesImage(1, {{"CUST", "", "NoSuchField", "x"}})},
    RefusedCase{"OutputInAFolderThatDoesNotExist",
                {"attach", "C:\\DATA|001", "--scrub", "-o", "C:\\NOFOLDER\\case.zip"},
                2,
                "does not exist"},
    RefusedCase{"OutputIntoAMissingFolderWithATrailingSlash",
                {"attach", "C:\\DATA|001", "-o", "outbox/"},
                2,
                "the folder outbox/ does not exist"},
    // A missing folder is named as it was typed, not in the upper case of a normalised one.
    RefusedCase{"MissingFolderTypedInLowerCase", {"attach", "../nowhere|001"}, 1, kNowhereMissing},
    // The attachment would take the place of an original data file.
    RefusedCase{"OutputOntoACompanyFile",
                {"attach", "C:\\DATA|001", "--scrub", "-o", "C:\\DATA\\cust.001"},
                2,
                "names a data file of the company"},
    // Nor under any other name in the company's folder, the list file's included.
    RefusedCase{"OutputOntoTheCompanyListFile",
                {"attach", "C:\\DATA|001", "--scrub", "-o", "C:\\DATA\\KXCLISTW.DIR"},
                2,
                "would be written into the company's own folder"},
    RefusedCase{"OutputIntoTheCompanyFolderByAHostPath",
                {"attach", "C:\\DATA|001", "-o", "../data/"},
                2,
                "would be written into the company's own folder"},
    RefusedCase{"OutputOfANewNameInTheCompanyFolder",
                {"attach", "C:\\DATA|001", "-o", "../DATA/attachment.zip"},
                2,
                "would be written into the company's own folder"},
    RefusedCase{"OutputOntoTheCompanyIndexByAHostPath",
                {"attach", "C:\\DATA|001", "-o", "../DATA/KXIDX.001"},
                2,
                "names a data file of the company"},
    RefusedCase{"ArchiveCannotBeCreated",
                {"attach", "C:\\DATA|001"},
                1,
                "cannot create an archive in",
                false,
                false,
                nullptr,
                /*extra_env=*/"KXTEMP=C:\\NOWHERE\\"},
#ifndef _WIN32  // the POSIX display check; Windows has its own dialog
    RefusedCase{"NoHintAndNoDisplay", {"attach", "--scrub"}, 2, "FOLDER|ID"},
    RefusedCase{"NoHintAndADisplayThatIsNotThere",
                {"attach"},
                2,
                "FOLDER|ID",
                false,
                false,
                /*display=*/":64999"},
#endif
};

INSTANTIATE_TEST_SUITE_P(BadInput, AttachRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return info.param.name;
                         });

// With --json every refusal, whichever way it ends the command, also prints one object on
// standard output whose status is the exit status.
TEST_P(AttachRefusedTest, WithJsonPrintsOneObjectWithTheStatusAndTheReason) {
  const RefusedCase& c = GetParam();
  const CliResult r = RunCase({"--json"});
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(IsOneLineFailure(r.err));
  ASSERT_FALSE(r.out.empty()) << "no JSON object for " << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["status"], c.status);
  EXPECT_NE(report["error"].get<std::string>().find(c.message_part), std::string::npos) << r.out;
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
}

// A temporary folder that is the company's folder would put the working archives of every
// run ("$KX1.001", and those a killed run left) among the company's files: refused, plain or
// scrubbed, and the company folder is left as it was.
TEST_F(AttachTest, ATemporaryFolderThatIsTheCompanyFolderIsRefused) {
  drive_.WriteFile("C:\\DATA\\$KX123.001", "the unscrubbed archive a killed run left");
  original_ = CompanyImage("C:\\DATA");
  for (const bool scrub : {false, true}) {
    SCOPED_TRACE(scrub ? "scrubbed" : "plain");
    std::vector<std::string> args = {"attach", "C:\\DATA|001"};
    if (scrub) args.push_back("--scrub");
    const CliResult r = Run(args, "", {"KXTEMP=C:\\DATA"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(IsOneLineFailure(r.err));
    EXPECT_NE(r.err.find("the temporary folder C:\\DATA\\ is the company's own folder"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{}) << "something was attached";
    EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
  }
}

TEST_F(AttachTest, WithoutOutputTheCompanyFolderAsCurrentFolderIsRefused) {
  const CliResult r = Run({"attach", "C:\\DATA|001"}, drive_.HostPath("C:\\DATA"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("would be written into the company's own folder"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(the current folder)"), std::string::npos) << r.err;
  EXPECT_FALSE(drive_.Exists("C:\\DATA\\KXACT001.CMP"));
  EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
  ExpectTemporaryFolderEmpty();
}

#ifndef _WIN32  // symbolic and hard links made by POSIX calls
// FILE that is a file of the company's folder under another name (a symbolic link to it, a
// second name of it) is refused before anything is made, plain or scrubbed, and the original
// keeps its bytes; so is the attachment's own name in a folder FILE when that name is one.
TEST_F(AttachTest, OutputThatIsACompanyFileUnderAnotherNameIsRefused) {
  namespace fs = std::filesystem;
  drive_.MakeFolder("C:\\OUTBOX");
  drive_.WriteFile("C:\\DATA\\README.TXT", "how the books are kept");
  original_ = CompanyImage("C:\\DATA");
  const std::string data = drive_.HostPath("C:\\DATA");
  const std::string outbox = drive_.HostPath("C:\\OUTBOX");
  struct Case {
    const char* name;
    bool hard;
    const char* target;  // the company file the name leads to
    const char* output;  // -o, beside the name in C:\OUTBOX
  };
  const Case cases[] = {
      {"sym.cmp", false, "CUST.001", "C:\\OUTBOX\\sym.cmp"},
      {"hard.cmp", true, "EMPL.001", "C:\\OUTBOX\\hard.cmp"},
      {"KXACT001.CMP", true, "VENDOR.001", "C:\\OUTBOX"},
      {"KXACT001.CMP", false, "VENDOR.001", "C:\\OUTBOX\\"},
      {"notes.cmp", false, "README.TXT", "C:\\OUTBOX\\notes.cmp"},  // not a company file
  };
  for (const Case& c : cases) {
    for (const bool scrub : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (c.hard ? " hard" : " symbolic") +
                   (scrub ? " scrubbed" : " plain"));
      const std::string link = outbox + "/" + c.name;
      fs::remove(link);
      if (c.hard) {
        fs::create_hard_link(data + "/" + c.target, link);
      } else {
        fs::create_symlink(data + "/" + c.target, link);
      }
      std::vector<std::string> args = {"attach", "C:\\DATA|001", "-o", c.output};
      if (scrub) args.push_back("--scrub");
      const CliResult r = Run(args);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_TRUE(IsOneLineFailure(r.err));
      EXPECT_NE(r.err.find("under another name"), std::string::npos) << r.err;
      EXPECT_EQ(CompanyImage("C:\\DATA"), original_);
      ExpectTemporaryFolderEmpty();
    }
  }
}

// A link at FILE that leads to a file that is not the company's is replaced by the attachment,
// never written through: the file it led to keeps its bytes.
TEST_F(AttachTest, OutputThatIsALinkIsReplacedNeverWrittenThrough) {
  drive_.WriteFile("C:\\ELSEWHERE\\NOTES.TXT", "the user's own notes");
  drive_.MakeFolder("C:\\OUTBOX");
  const std::string link = drive_.HostPath("C:\\OUTBOX") + "/case.zip";
  std::filesystem::create_symlink(drive_.HostPath("C:\\ELSEWHERE") + "/NOTES.TXT", link);
  const CliResult r = Run({"attach", "C:\\DATA|001", "-o", "C:\\OUTBOX\\case.zip"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(drive_.ReadFile("C:\\ELSEWHERE\\NOTES.TXT"), "the user's own notes");
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Unpack(link, "C:\\UNPACKED"), AttachableFiles(false));
}
#endif

// A company listed from a backup folder is an archive of the company, not its data files.
TEST_F(AttachTest, ACompanyOfABackupFolderMustBeRestoredFirst) {
  drive_.MakeFolder("C:\\BK\\KXCLSTRW");
  ASSERT_EQ(Run({"attach", "C:\\DATA|001", "-o", "C:\\BK\\KXCLSTRW\\KXACT001.CMP"}).status, 0);
  const CliResult listed = Run({"companies", "C:\\BK\\KXCLSTRW"});
  ASSERT_EQ(listed.status, 0);
  ASSERT_NE(listed.out.find("001"), std::string::npos) << listed.out;
  for (const bool scrub : {false, true}) {
    SCOPED_TRACE(scrub ? "scrubbed" : "plain");
    std::vector<std::string> args = {"attach", "C:\\BK\\KXCLSTRW|001", "--json"};
    if (scrub) args.push_back("--scrub");
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(IsOneLineFailure(r.err));
    EXPECT_NE(r.err.find("the company 001 in C:\\BK\\KXCLSTRW\\ is a backup, which cannot be "
                         "attached: restore it in the accounting application first"),
              std::string::npos)
        << r.err;
    EXPECT_NE(nlohmann::json::parse(r.out)["error"].get<std::string>().find("is a backup"),
              std::string::npos);
    EXPECT_EQ(drive_.List("C:\\WORK"), std::vector<std::string>{});
    ExpectTemporaryFolderEmpty();
  }
}

TEST_F(AttachTest, JsonFailureIsAnObjectWithTheReason) {
  const CliResult r = Run({"attach", "C:\\DATA|002", "--json"});
  EXPECT_EQ(r.status, 1);
  const nlohmann::json report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["status"], 1);
  EXPECT_NE(report["error"].get<std::string>().find("no company 002"), std::string::npos);
}

}  // namespace
}  // namespace karvex::testing
