// TempDrive: a private, throw-away drive C: (and D: on request) for one test.
//
//   TempDrive drive;                                  // C: is a fresh host folder
//   drive.WriteFile("C:\\DATA\\COMPANY.001", bytes);  // parent folders are created
//   ... code under test uses CurrentEnv() with Windows paths on C: ...
//   EXPECT_EQ(drive.ReadFile("C:\\DATA\\CUST.001"), expected);
//
// While it lives:
// - KARVEX_DRIVES maps C: to <tmp>/c, D: to <tmp>/d when asked, and Z: to "/" (so host
//   paths outside the drive, such as the build's component folder, still have a Windows path).
//   On Windows the machine's other drives stay themselves, and C: (and D:) replace the
//   machine's; with Options::free_letter the drive takes a letter no drive of the machine
//   uses instead (letter(), d_letter()) and every drive of the machine stays itself.
// - KXTEMP is "C:\TEMP\" on the drive's letter (created, empty).
// - KARVEX_COMPONENT_DIR is the host folder of "C:\KARVEX\" (created, empty; put KQSCRUB.DAT
//   or SYSINFO.DAT there with WriteFile(drive.component_folder() + "KQSCRUB.DAT", ...)), unless
//   Options::keep_component_dir keeps the value the test runner set (the build's bin folder,
//   with the real KQSCRUB.DAT).
// When destroyed it restores every variable it changed (unset ones are unset again) and
// removes the whole host folder, read-only parts (and on Windows folders deeper than 260
// characters) included.
//
// Each TempDrive has its own mkdtemp folder, so tests run in parallel safely. The helpers use
// the real file system, never CurrentEnv(): they keep working while a test has a
// FaultInjectionEnv in force. They throw std::runtime_error on failure.
#ifndef KARVEX_TESTS_SUPPORT_TEMP_DRIVE_H_
#define KARVEX_TESTS_SUPPORT_TEMP_DRIVE_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace karvex::testing {

class TempDrive {
 public:
  struct Options {
    bool map_d = false;               // also map D: to a fresh folder
    bool keep_component_dir = false;  // keep KARVEX_COMPONENT_DIR as the runner set it
    // On Windows, a letter that no drive of the machine uses (the first free one from T:),
    // so that the machine's own paths, such as this drive's host paths (on the machine's C:
    // under Wine), still reach their files. The Windows folder, and with it the settings
    // file, is then the machine's. The helpers refuse paths on other letters. On POSIX,
    // where C: is no drive of the machine, the drive stays C:.
    bool free_letter = false;
  };

  TempDrive();
  explicit TempDrive(Options options);
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // The drive's letter and colon: "C:", or the free letter's. The second drive's, "D:" or
  // the free letter's, empty when it is not mapped.
  const std::string& letter() const { return letter_; }
  const std::string& d_letter() const { return d_letter_; }
  // Host folder of the drive (and of the second one, empty when not mapped); no trailing
  // slash.
  const std::string& c_root() const { return c_root_; }
  const std::string& d_root() const { return d_root_; }
  // "C:\TEMP\" (on the drive's letter), the value of KXTEMP.
  std::string temp_folder() const { return letter_ + "\\TEMP\\"; }
  // The component folder as a Windows path ending in a backslash ("C:\KARVEX\" unless kept).
  std::string component_folder() const;

  // The host path of a Windows path on this drive (case-insensitive, as the Env resolves it).
  std::string HostPath(const std::string& windows_path) const;
  // Writes `bytes` as the whole file, creating missing parent folders.
  void WriteFile(const std::string& windows_path, const std::string& bytes) const;
  // The whole content of a file.
  std::string ReadFile(const std::string& windows_path) const;
  // Creates a folder and its missing parents.
  void MakeFolder(const std::string& windows_path) const;
  bool Exists(const std::string& windows_path) const;
  // Host (UTF-8) names of the entries of a folder, files and folders, hidden ones too, sorted
  // bytewise.
  std::vector<std::string> List(const std::string& windows_folder) const;

 private:
  void SetVar(const char* name, const std::string& value);
  // `windows_path`, refused unless it lies on one of the drive's letters when the drive has a
  // free letter (a path on another letter would be the machine's own).
  const std::string& OnDrive(const std::string& windows_path) const;
#ifdef _WIN32
  static void RemoveTree(const std::wstring& folder);
#endif

  bool free_letter_ = false;
  std::string letter_ = "C:";
  std::string d_letter_;
  std::string base_;  // the mkdtemp folder
  std::string c_root_;
  std::string d_root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_vars_;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_SUPPORT_TEMP_DRIVE_H_
