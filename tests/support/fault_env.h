// FaultInjectionEnv: an EnvWrapper with which a test makes chosen calls fail (a full disk,
// access denied, a failing device) without touching the real disk.
//
//   FaultInjectionEnv faults;  // forwards to Env::Default()
//   faults.Inject({.op = EnvOp::kFileWriteAt, .kind = ErrorKind::kNoSpace,
//                  .path_substring = "CUST.001", .after = 2});
//   ScopedEnv scoped(&faults);  // the code under test now sees the fault
//
// A fault matches a call of its operation whose path contains `path_substring` (compared
// without regard to case; an empty substring matches every call, also those without a path).
// The first `after` matching calls go through; the next one fails, and with `every_time` all
// later ones too; with `out_of_memory` the failure is std::bad_alloc. A failing call throws
// Error(kind, ...), except the calls that never throw: PathExists, FolderExists and
// DisplayReachable then answer false, ReadProfileString its default, and Warn drops the warning
// (the message counts as its path). Files opened through the wrapper are wrapped as well, so that
// their Size, ReadAt and WriteAt can fail; such a file must not outlive the wrapper.
#ifndef KARVEX_TESTS_SUPPORT_FAULT_ENV_H_
#define KARVEX_TESTS_SUPPORT_FAULT_ENV_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env_wrapper.h"

namespace karvex {

// Every Env method, and the methods of the files opened through the wrapper.
enum class EnvOp {
  kListFiles,  // ListFiles and ListDataFiles
  kListFolders,
  kPathExists,
  kFolderExists,
  kGetFileSize,
  kCopyFile,    // CopyFile and CopyDataFile; matches the substring in either path
  kRenameFile,  // likewise
  kRemoveFile,
  kCreateFolder,
  kRemoveFolder,
  kOpenFile,
  kClaimFile,
  kShortPath,
  kHostPath,
  kWindowsPath,
  kDrives,
  kCurrentFolder,
  kGetVar,  // the variable's name counts as its path
  kReadProfileString,
  kWriteProfileString,
  kWindowsFolder,
  kComponentFolder,
  kDisplayReachable,
  kPluginFunction,   // the plug-in's name counts as its path
  kLibraryFunction,  // the library's name counts as its path
  kRandomize,
  kRandom,
  kMessageLoopTurn,
  kSetBusyPointer,
  kWarn,
  kInstallHostHooks,
  kFileSize,     // File::Size of a file opened through the wrapper
  kFileReadAt,   // File::ReadAt, likewise
  kFileWriteAt,  // File::WriteAt, likewise
};

struct Fault {
  EnvOp op;
  ErrorKind kind = ErrorKind::kIoError;
  std::string path_substring = {};  // empty: any path
  int after = 0;                    // matching calls that succeed before the fault fires
  bool every_time = false;          // keep failing after the first failure
  // Throw std::bad_alloc instead of an Error, as a call does when memory runs out (only the
  // calls that throw; `kind` is not used then).
  bool out_of_memory = false;
};

class FaultInjectionEnv : public EnvWrapper {
 public:
  explicit FaultInjectionEnv(Env* target = Env::Default()) : EnvWrapper(target) {}

  // Arms a fault; several may be armed at once, the first armed that matches decides.
  void Inject(Fault fault);
  // Disarms every fault.
  void Clear();
  // Failures produced so far, and calls seen of one operation (failed ones included).
  int failures() const { return failures_; }
  int calls(EnvOp op) const;

  // Throws when an armed fault fires for this call of `op` on `path` (used by the wrapped
  // files; tests do not need it).
  void Check(EnvOp op, const std::string& path);

  std::vector<std::string> ListFiles(const std::string& pattern) override;
  std::vector<std::string> ListDataFiles(const std::string& pattern) override;
  std::vector<std::string> ListFolders(const std::string& folder) override;
  bool PathExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  uint64_t GetFileSize(const std::string& path) override;
  void CopyFile(const std::string& from, const std::string& to) override;
  void CopyDataFile(const std::string& from, const std::string& to) override;
  void RenameFile(const std::string& from, const std::string& to) override;
  void RemoveFile(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  std::unique_ptr<FileClaim> ClaimFile(const std::string& path) override;
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override;
  std::string ShortPath(const std::string& path) override;
  std::string HostPath(const std::string& windows_path) override;
  std::string WindowsPath(const std::string& host_path) override;
  std::vector<std::string> Drives() override;
  std::string CurrentFolder() override;
  std::string GetVar(const std::string& name) override;
  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override;
  void WriteProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) override;
  std::string WindowsFolder() override;
  std::string ComponentFolder() override;
  bool DisplayReachable() override;
  void* PluginFunction(const std::string& name, const std::string& function) override;
  void* LibraryFunction(const std::string& library, const std::string& function) override;
  void Randomize() override;
  double Random() override;
  void MessageLoopTurn() override;
  void SetBusyPointer(bool busy) override;
  void Warn(const std::string& message) override;
  void InstallHostHooks(HostHooks hooks) override;

 private:
  struct Armed {
    Fault fault;
    int seen = 0;
    bool spent = false;
  };
  // The fault that fires for this call, counting it; null when the call goes through.
  const Fault* Fire(EnvOp op, const std::string& path, const std::string* second_path);
  bool Fails(EnvOp op, const std::string& path, const std::string* second_path = nullptr);

  // A copy's writes come from a thread of their own.
  mutable std::mutex mutex_;
  std::vector<Armed> armed_;
  std::map<EnvOp, int> calls_;
  int failures_ = 0;
};

}  // namespace karvex

#endif  // KARVEX_TESTS_SUPPORT_FAULT_ENV_H_
