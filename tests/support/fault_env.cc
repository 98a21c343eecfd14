/*
 * Decides, call by call, whether an operation on the environment goes on to the wrapped target or
 * fails on purpose. Each override first reports its operation and path to Fire, which counts the
 * call and looks through the armed faults; only when none fires does the call reach EnvWrapper.
 * Check turns a firing fault into an exception, while Fails turns it into a bool for the calls
 * that answer quietly. Opened files come back inside a FaultFile that asks the same wrapper before
 * each access, so path calls and file calls share one list of faults and one set of counters.
 */
#include "support/fault_env.h"

#include <algorithm>
#include <new>

#include "platform/cp1252.h"

namespace karvex {
namespace {

// Gives the text Check puts in its error message. The switch has no default, so a compiler that
// warns about unhandled enumerators points at an EnvOp added without a name; the "?" after it
// covers values outside the enum.
const char* OpName(EnvOp op) {
  switch (op) {
    case EnvOp::kListFiles:
      return "ListFiles";
    case EnvOp::kListFolders:
      return "ListFolders";
    case EnvOp::kPathExists:
      return "PathExists";
    case EnvOp::kFolderExists:
      return "FolderExists";
    case EnvOp::kGetFileSize:
      return "GetFileSize";
    case EnvOp::kCopyFile:
      return "CopyFile";
    case EnvOp::kRenameFile:
      return "RenameFile";
    case EnvOp::kRemoveFile:
      return "RemoveFile";
    case EnvOp::kCreateFolder:
      return "CreateFolder";
    case EnvOp::kRemoveFolder:
      return "RemoveFolder";
    case EnvOp::kOpenFile:
      return "OpenFile";
    case EnvOp::kClaimFile:
      return "ClaimFile";
    case EnvOp::kShortPath:
      return "ShortPath";
    case EnvOp::kHostPath:
      return "HostPath";
    case EnvOp::kWindowsPath:
      return "WindowsPath";
    case EnvOp::kDrives:
      return "Drives";
    case EnvOp::kCurrentFolder:
      return "CurrentFolder";
    case EnvOp::kGetVar:
      return "GetVar";
    case EnvOp::kReadProfileString:
      return "ReadProfileString";
    case EnvOp::kWriteProfileString:
      return "WriteProfileString";
    case EnvOp::kWindowsFolder:
      return "WindowsFolder";
    case EnvOp::kComponentFolder:
      return "ComponentFolder";
    case EnvOp::kDisplayReachable:
      return "DisplayReachable";
    case EnvOp::kPluginFunction:
      return "PluginFunction";
    case EnvOp::kLibraryFunction:
      return "LibraryFunction";
    case EnvOp::kRandomize:
      return "Randomize";
    case EnvOp::kRandom:
      return "Random";
    case EnvOp::kMessageLoopTurn:
      return "MessageLoopTurn";
    case EnvOp::kSetBusyPointer:
      return "SetBusyPointer";
    case EnvOp::kWarn:
      return "Warn";
    case EnvOp::kInstallHostHooks:
      return "InstallHostHooks";
    case EnvOp::kFileSize:
      return "File::Size";
    case EnvOp::kFileReadAt:
      return "File::ReadAt";
    case EnvOp::kFileWriteAt:
      return "File::WriteAt";
  }
  return "?";
}

// Tries each start position at which the part still fits. For "CUST.001" in "C:\DATA\CUST.001" (8
// of 16 characters) i runs from 0 to 8 and matches at 8. An empty text contains only the empty
// part, so a fault with a substring never matches a call that reports "" as its path.
bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsIgnoreCase(std::string_view(text).substr(i, part.size()), part)) return true;
  }
  return false;
}

// A file opened through the wrapper: each call is checked against the armed faults first.
class FaultFile final : public File {
 public:
  // The path is kept as it was given to OpenFile, so one path_substring can select both the
  // opening of a file and the later accesses to it.
  FaultFile(std::unique_ptr<File> base, FaultInjectionEnv* env, std::string path)
      : base_(std::move(base)), env_(env), path_(std::move(path)) {}

  uint64_t Size() override {
    env_->Check(EnvOp::kFileSize, path_);
    return base_->Size();
  }
  size_t ReadAt(uint64_t offset, void* buf, size_t n) override {
    env_->Check(EnvOp::kFileReadAt, path_);
    return base_->ReadAt(offset, buf, n);
  }
  void WriteAt(uint64_t offset, const void* buf, size_t n) override {
    // The check comes before the write, so an injected failure leaves the file without any of this
    // call's bytes, never with a part of them.
    env_->Check(EnvOp::kFileWriteAt, path_);
    base_->WriteAt(offset, buf, n);
  }

 private:
  std::unique_ptr<File> base_;
  FaultInjectionEnv* env_;
  std::string path_;
};

}  // namespace

// The new entry starts with no calls seen: its `after` counts from here, not from the calls made
// earlier.
void FaultInjectionEnv::Inject(Fault fault) { armed_.push_back({std::move(fault)}); }

// The call and failure counts stay, so totals run on across several rounds of faults.
void FaultInjectionEnv::Clear() { armed_.clear(); }

int FaultInjectionEnv::calls(EnvOp op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A lookup with find leaves the map unchanged, as a const method must; an operation not yet
  // called has no entry and counts as 0.
  const auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

// The lock covers only the decision and is released on return, so the forwarded call runs without
// it. The pointer leads into armed_, so it holds only until that list is changed.
const Fault* FaultInjectionEnv::Fire(EnvOp op, const std::string& path,
                                     const std::string* second_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[op];
  for (Armed& a : armed_) {
    if (a.spent || a.fault.op != op) continue;
    // A call with two paths matches when either contains the substring, and counts once even if
    // both do.
    if (!ContainsIgnoringCase(path, a.fault.path_substring) &&
        (second_path == nullptr || !ContainsIgnoringCase(*second_path, a.fault.path_substring))) {
      continue;
    }
    // With after = 2 the first two matching calls see 0 and 1 and pass; the third sees 2 and
    // fires. A fault that is still counting lets the search go on to later ones, but one that
    // fires ends it, so faults behind it do not count this call.
    if (a.seen++ < a.fault.after) continue;
    // A spent fault stays in the list but is skipped, which lets a second fault for the same
    // operation take over on later calls.
    if (!a.fault.every_time) a.spent = true;
    ++failures_;
    return &a.fault;
  }
  return nullptr;
}

// Drops the fault's details: kind and out_of_memory have no effect on callers that use this.
bool FaultInjectionEnv::Fails(EnvOp op, const std::string& path, const std::string* second_path) {
  return Fire(op, path, second_path) != nullptr;
}

// Returns normally when nothing fires. Callers must place it before the forwarded call, so that a
// failure leaves the target untouched.
void FaultInjectionEnv::Check(EnvOp op, const std::string& path) {
  if (const Fault* f = Fire(op, path, nullptr)) {
    if (f->out_of_memory) throw std::bad_alloc();
    throw Error(f->kind, std::string(OpName(op)) + " failed for " + path + " (injected fault)");
  }
}

std::vector<std::string> FaultInjectionEnv::ListFiles(const std::string& pattern) {
  Check(EnvOp::kListFiles, pattern);
  return EnvWrapper::ListFiles(pattern);
}
std::vector<std::string> FaultInjectionEnv::ListDataFiles(const std::string& pattern) {
  // Shares its counter with ListFiles: one call of each makes calls(kListFiles) 2 and uses up an
  // `after` of 2. The error text says ListFiles for both.
  Check(EnvOp::kListFiles, pattern);
  return EnvWrapper::ListDataFiles(pattern);
}
std::vector<std::string> FaultInjectionEnv::ListFolders(const std::string& folder) {
  Check(EnvOp::kListFolders, folder);
  return EnvWrapper::ListFolders(folder);
}
bool FaultInjectionEnv::PathExists(const std::string& path) {
  // When the fault fires, the && stops before the target is asked; the call is counted all the
  // same.
  return !Fails(EnvOp::kPathExists, path) && EnvWrapper::PathExists(path);
}
bool FaultInjectionEnv::FolderExists(const std::string& path) {
  return !Fails(EnvOp::kFolderExists, path) && EnvWrapper::FolderExists(path);
}
uint64_t FaultInjectionEnv::GetFileSize(const std::string& path) {
  Check(EnvOp::kGetFileSize, path);
  return EnvWrapper::GetFileSize(path);
}
void FaultInjectionEnv::CopyFile(const std::string& from, const std::string& to) {
  // Uses Fire directly because Check knows one path only, while here both are matched and both are
  // named in the message.
  if (const Fault* f = Fire(EnvOp::kCopyFile, from, &to)) {
    if (f->out_of_memory) throw std::bad_alloc();
    throw Error(f->kind, "CopyFile failed for " + from + " to " + to + " (injected fault)");
  }
  EnvWrapper::CopyFile(from, to);
}
void FaultInjectionEnv::CopyDataFile(const std::string& from, const std::string& to) {
  if (const Fault* f = Fire(EnvOp::kCopyFile, from, &to)) {
    throw Error(f->kind, "CopyDataFile failed for " + from + " to " + to + " (injected fault)");
  }
  EnvWrapper::CopyDataFile(from, to);
}
void FaultInjectionEnv::RenameFile(const std::string& from, const std::string& to) {
  if (const Fault* f = Fire(EnvOp::kRenameFile, from, &to)) {
    if (f->out_of_memory) throw std::bad_alloc();
    throw Error(f->kind, "RenameFile failed for " + from + " to " + to + " (injected fault)");
  }
  EnvWrapper::RenameFile(from, to);
}
void FaultInjectionEnv::RemoveFile(const std::string& path) {
  Check(EnvOp::kRemoveFile, path);
  EnvWrapper::RemoveFile(path);
}
void FaultInjectionEnv::CreateFolder(const std::string& path) {
  Check(EnvOp::kCreateFolder, path);
  EnvWrapper::CreateFolder(path);
}
void FaultInjectionEnv::RemoveFolder(const std::string& path) {
  Check(EnvOp::kRemoveFolder, path);
  EnvWrapper::RemoveFolder(path);
}
std::unique_ptr<FileClaim> FaultInjectionEnv::ClaimFile(const std::string& path) {
  Check(EnvOp::kClaimFile, path);
  return EnvWrapper::ClaimFile(path);
}
std::unique_ptr<File> FaultInjectionEnv::OpenFile(const std::string& path, FileAccess access) {
  // A failure here comes before the target opens anything, so a file that the open would have
  // created is not made.
  Check(EnvOp::kOpenFile, path);
  return std::make_unique<FaultFile>(EnvWrapper::OpenFile(path, access), this, path);
}
std::string FaultInjectionEnv::ShortPath(const std::string& path) {
  Check(EnvOp::kShortPath, path);
  return EnvWrapper::ShortPath(path);
}
std::string FaultInjectionEnv::HostPath(const std::string& windows_path) {
  Check(EnvOp::kHostPath, windows_path);
  return EnvWrapper::HostPath(windows_path);
}
std::string FaultInjectionEnv::WindowsPath(const std::string& host_path) {
  Check(EnvOp::kWindowsPath, host_path);
  return EnvWrapper::WindowsPath(host_path);
}
std::vector<std::string> FaultInjectionEnv::Drives() {
  // With no path to report, only a fault whose substring is empty can match.
  Check(EnvOp::kDrives, "");
  return EnvWrapper::Drives();
}
std::string FaultInjectionEnv::CurrentFolder() {
  Check(EnvOp::kCurrentFolder, "");
  return EnvWrapper::CurrentFolder();
}
std::string FaultInjectionEnv::GetVar(const std::string& name) {
  Check(EnvOp::kGetVar, name);
  return EnvWrapper::GetVar(name);
}
std::string FaultInjectionEnv::ReadProfileString(const std::string& file,
                                                 const std::string& section, const std::string& key,
                                                 const std::string& default_value) {
  // Only the file is matched; section and key play no part. The default comes back, so the caller
  // cannot tell the fault from a missing entry.
  if (Fails(EnvOp::kReadProfileString, file)) return default_value;
  return EnvWrapper::ReadProfileString(file, section, key, default_value);
}
void FaultInjectionEnv::WriteProfileString(const std::string& file, const std::string& section,
                                           const std::string& key, const std::string& value) {
  Check(EnvOp::kWriteProfileString, file);
  EnvWrapper::WriteProfileString(file, section, key, value);
}
std::string FaultInjectionEnv::WindowsFolder() {
  Check(EnvOp::kWindowsFolder, "");
  return EnvWrapper::WindowsFolder();
}
std::string FaultInjectionEnv::ComponentFolder() {
  Check(EnvOp::kComponentFolder, "");
  return EnvWrapper::ComponentFolder();
}
bool FaultInjectionEnv::DisplayReachable() {
  return !Fails(EnvOp::kDisplayReachable, "") && EnvWrapper::DisplayReachable();
}
void* FaultInjectionEnv::PluginFunction(const std::string& name, const std::string& function) {
  // Matches the plug-in's name only, so a fault cannot pick out one function of it. The failure is
  // an exception, not a null pointer.
  Check(EnvOp::kPluginFunction, name);
  return EnvWrapper::PluginFunction(name, function);
}
void* FaultInjectionEnv::LibraryFunction(const std::string& library, const std::string& function) {
  Check(EnvOp::kLibraryFunction, library);
  return EnvWrapper::LibraryFunction(library, function);
}
void FaultInjectionEnv::Randomize() {
  Check(EnvOp::kRandomize, "");
  EnvWrapper::Randomize();
}
double FaultInjectionEnv::Random() {
  Check(EnvOp::kRandom, "");
  return EnvWrapper::Random();
}
void FaultInjectionEnv::MessageLoopTurn() {
  Check(EnvOp::kMessageLoopTurn, "");
  EnvWrapper::MessageLoopTurn();
}
void FaultInjectionEnv::Warn(const std::string& message) {
  // A substring of the message selects which warnings are dropped; the caller goes on as if the
  // warning had been given.
  if (!Fails(EnvOp::kWarn, message)) EnvWrapper::Warn(message);
}
void FaultInjectionEnv::SetBusyPointer(bool busy) {
  Check(EnvOp::kSetBusyPointer, "");
  EnvWrapper::SetBusyPointer(busy);
}
void FaultInjectionEnv::InstallHostHooks(HostHooks hooks) {
  // On failure the target receives no hooks at all, since they are handed on only after the check.
  Check(EnvOp::kInstallHostHooks, "");
  EnvWrapper::InstallHostHooks(std::move(hooks));
}

}  // namespace karvex
