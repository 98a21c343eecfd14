// ChangingFileEnv: an EnvWrapper that changes one file on the real disk while the code under
// test works on it, as another program could: after the listing, when the file is opened or
// copied for reading.
//
//   ChangingFileEnv change(Env::Default(), "C:\\DATA\\CUST.001",
//                          FileChange::kSwappedForLinkOut, outside_host_path);
//   ScopedEnv scoped(&change);  // the next read of CUST.001 meets the change
//
// kSwappedForLinkOut puts a symbolic link to `outside` in the file's place (POSIX only) just
// before its `nth` read; kCutShortAfterOpen lets the `nth` read open the file and take its
// size, then cuts the file to half that size; kGrownAfterOpen appends as many bytes again.
// Reads are OpenFile for reading and, for the swap, CopyFile / CopyDataFile from the file.
#ifndef KARVEX_TESTS_SUPPORT_CHANGING_FILE_ENV_H_
#define KARVEX_TESTS_SUPPORT_CHANGING_FILE_ENV_H_

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/cp1252.h"
#include "platform/env_wrapper.h"

namespace karvex {

enum class FileChange { kSwappedForLinkOut, kCutShortAfterOpen, kGrownAfterOpen };

class ChangingFileEnv : public EnvWrapper {
 public:
  ChangingFileEnv(Env* target, std::string path, FileChange change, std::string outside = {},
                  int nth = 1)
      : EnvWrapper(target),
        path_(std::move(path)),
        change_(change),
        outside_(std::move(outside)),
        nth_(nth) {}

  // True once the change has been made.
  bool changed() const { return changed_; }

  void CopyFile(const std::string& from, const std::string& to) override {
    BeforeCopy(from);
    EnvWrapper::CopyFile(from, to);
  }
  void CopyDataFile(const std::string& from, const std::string& to) override {
    BeforeCopy(from);
    EnvWrapper::CopyDataFile(from, to);
  }
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
    const bool reading = access == FileAccess::kRead || access == FileAccess::kReadData;
    if (!reading || !IsOurs(path) || ++reads_ != nth_) return EnvWrapper::OpenFile(path, access);
    if (change_ == FileChange::kSwappedForLinkOut) {
      Swap();
      return EnvWrapper::OpenFile(path, access);
    }
    return std::make_unique<ChangingFile>(EnvWrapper::OpenFile(path, access), this);
  }

 private:
  // Changes the file after its size is first taken.
  class ChangingFile : public File {
   public:
    ChangingFile(std::unique_ptr<File> file, ChangingFileEnv* env)
        : file_(std::move(file)), env_(env) {}
    uint64_t Size() override {
      const uint64_t size = file_->Size();
      if (!env_->changed_) env_->Resize(size);
      return size;
    }
    size_t ReadAt(uint64_t offset, void* buf, size_t n) override {
      return file_->ReadAt(offset, buf, n);
    }
    void WriteAt(uint64_t offset, const void* buf, size_t n) override {
      file_->WriteAt(offset, buf, n);
    }

   private:
    std::unique_ptr<File> file_;
    ChangingFileEnv* env_;
  };

  bool IsOurs(const std::string& path) const { return EqualsIgnoreCase(path, path_); }

  // A copy is one call, which takes the size at its own open: only a swap is made before it.
  void BeforeCopy(const std::string& from) {
    if (change_ == FileChange::kSwappedForLinkOut && IsOurs(from) && ++reads_ == nth_) Swap();
  }

  void Swap() {
    const std::string host = HostPath(path_);
    const std::string temp = host + ".swap";
    std::filesystem::create_symlink(outside_, temp);
    std::filesystem::rename(temp, host);
    changed_ = true;
  }

  void Resize(uint64_t size) {
    const std::string host = HostPath(path_);
    if (change_ == FileChange::kCutShortAfterOpen) {
      std::filesystem::resize_file(host, size / 2);
    } else {
      std::ofstream(host, std::ios::binary | std::ios::app) << std::string(size, 'G');
    }
    changed_ = true;
  }

  const std::string path_;
  const FileChange change_;
  const std::string outside_;
  const int nth_;
  std::atomic<int> reads_{0};
  std::atomic<bool> changed_{false};
};

}  // namespace karvex

#endif  // KARVEX_TESTS_SUPPORT_CHANGING_FILE_ENV_H_
