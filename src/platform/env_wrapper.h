// EnvWrapper: an Env that forwards every call to another Env. A test (or the fault-injecting
// Env) derives from it and overrides only the calls it cares about.
#ifndef KARVEX_PLATFORM_ENV_WRAPPER_H_
#define KARVEX_PLATFORM_ENV_WRAPPER_H_

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace karvex {

// Keeps nothing but the target pointer, so results, exceptions, hooks, random state and thread
// behaviour are all the target's. Forwarding goes one way: work done inside the target calls the
// target's own methods, so overriding OpenFile here changes nothing in what CopyFile does. An
// override that still wants the real work calls target() or the EnvWrapper version of the method.
class EnvWrapper : public Env {
 public:
  // `target` must outlive the wrapper.
  explicit EnvWrapper(Env* target) : target_(target) {}
  // Overrides should forward through this rather than CurrentEnv(): while a ScopedEnv has this
  // wrapper in force, CurrentEnv() returns the wrapper itself and the call would recurse without
  // end.
  Env* target() const { return target_; }

  std::vector<std::string> ListFiles(const std::string& pattern) override {
    return target_->ListFiles(pattern);
  }
  std::vector<std::string> ListDataFiles(const std::string& pattern) override {
    return target_->ListDataFiles(pattern);
  }
  std::vector<std::string> ListFolders(const std::string& folder) override {
    return target_->ListFolders(folder);
  }
  // Env promises that this never throws, and callers may rely on it, so an override that simulates
  // failure has to return false instead of throwing. The same holds for FolderExists and SameFile.
  bool PathExists(const std::string& path) override { return target_->PathExists(path); }
  bool FolderExists(const std::string& path) override { return target_->FolderExists(path); }
  uint64_t GetFileSize(const std::string& path) override { return target_->GetFileSize(path); }
  void CopyFile(const std::string& from, const std::string& to) override {
    target_->CopyFile(from, to);
  }
  void CopyDataFile(const std::string& from, const std::string& to) override {
    target_->CopyDataFile(from, to);
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    return target_->SameFile(a, b);
  }
  void RenameFile(const std::string& from, const std::string& to) override {
    target_->RenameFile(from, to);
  }
  void RemoveFile(const std::string& path) override { target_->RemoveFile(path); }
  void CreateFolder(const std::string& path) override { target_->CreateFolder(path); }
  void RemoveFolder(const std::string& path) override { target_->RemoveFolder(path); }
  // Env gives FreeSpace, HoldFolderNames and ModifiedTime a default body, so dropping one of these
  // three overrides would still compile, and the wrapper would answer nullopt or null whatever the
  // target knows. A new Env method with a default body needs its forwarder here for the same
  // reason.
  std::optional<uint64_t> FreeSpace(const std::string& folder) override {
    return target_->FreeSpace(folder);
  }
  // The hold's listing is kept up to date by the target's own changes, so an override that creates
  // or renames files in the folder by another route leaves it stale.
  std::unique_ptr<FolderNamesHold> HoldFolderNames(const std::string& folder) override {
    return target_->HoldFolderNames(folder);
  }
  std::optional<int64_t> ModifiedTime(const std::string& path) override {
    return target_->ModifiedTime(path);
  }
  std::unique_ptr<FileClaim> ClaimFile(const std::string& path) override {
    return target_->ClaimFile(path);
  }
  // The File returned is the target's object, and its ReadAt and WriteAt calls bypass this
  // wrapper. To make a single read or write fail, an override has to return a File of its own
  // around this one.
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
    return target_->OpenFile(path, access);
  }
  std::string ShortPath(const std::string& path) override { return target_->ShortPath(path); }

  std::string HostPath(const std::string& windows_path) override {
    return target_->HostPath(windows_path);
  }
  std::string WindowsPath(const std::string& host_path) override {
    return target_->WindowsPath(host_path);
  }
  std::vector<std::string> Drives() override { return target_->Drives(); }
  std::string CurrentFolder() override { return target_->CurrentFolder(); }

  std::string GetVar(const std::string& name) override { return target_->GetVar(name); }
  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override {
    return target_->ReadProfileString(file, section, key, default_value);
  }
  void WriteProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) override {
    target_->WriteProfileString(file, section, key, value);
  }
  std::string WindowsFolder() override { return target_->WindowsFolder(); }
  std::string ComponentFolder() override { return target_->ComponentFolder(); }

  bool DisplayReachable() override { return target_->DisplayReachable(); }
  void* PluginFunction(const std::string& name, const std::string& function) override {
    return target_->PluginFunction(name, function);
  }
  void* LibraryFunction(const std::string& library, const std::string& function) override {
    return target_->LibraryFunction(library, function);
  }

  void Randomize() override { target_->Randomize(); }
  double Random() override { return target_->Random(); }
  void MessageLoopTurn() override { target_->MessageLoopTurn(); }
  void SetBusyPointer(bool busy) override { target_->SetBusyPointer(busy); }
  void Warn(const std::string& message) override { target_->Warn(message); }
  void StartWork(const std::string& label, uint64_t total_bytes) override {
    target_->StartWork(label, total_bytes);
  }
  void ReportWork(uint64_t bytes) override { target_->ReportWork(bytes); }
  // Hooks are stored in the target, which also runs them, so an override that keeps them here must
  // also override the methods that call them. The parameter is already a copy, and moving it
  // spares copying the functions again.
  void InstallHostHooks(HostHooks hooks) override { target_->InstallHostHooks(std::move(hooks)); }

 private:
  Env* target_;
};

}  // namespace karvex

#endif  // KARVEX_PLATFORM_ENV_WRAPPER_H_
