#include "platform/win32_file.h"

#include "platform/win32_api.h"

#include <algorithm>

#include "platform/win32_error.h"

namespace karvex {
namespace {

// ReadFile and WriteFile take at most a DWORD; larger requests go in pieces.
constexpr size_t kMaxPiece = size_t{1} << 30;

class Win32File final : public File {
 public:
  Win32File(HANDLE handle, std::string windows_path, std::string native_path)
      : handle_(handle),
        windows_path_(std::move(windows_path)),
        native_path_(std::move(native_path)) {}
  ~Win32File() override { CloseHandle(handle_); }

  uint64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) throw Fail("cannot get the size of");
    return static_cast<uint64_t>(size.QuadPart);
  }

  size_t ReadAt(uint64_t offset, void* buf, size_t n) override {
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
      OVERLAPPED at = At(offset + done);
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxPiece));
      if (!ReadFile(handle_, p + done, want, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        throw Fail("cannot read");
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void WriteAt(uint64_t offset, const void* buf, size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      OVERLAPPED at = At(offset + done);
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxPiece));
      if (!WriteFile(handle_, p + done, want, &put, &at)) throw Fail("cannot write");
      if (put == 0) {
        SetLastError(ERROR_DISK_FULL);  // a device that takes nothing more is full
        throw Fail("cannot write");
      }
      done += put;
    }
  }

 private:
  static OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  Error Fail(const char* what) const {
    return Win32Error(GetLastError(), what, windows_path_, native_path_);
  }

  HANDLE handle_;
  std::string windows_path_;
  std::string native_path_;
};

class Win32FileClaim final : public FileClaim {
 public:
  explicit Win32FileClaim(HANDLE handle) : handle_(handle) {}
  ~Win32FileClaim() override { CloseHandle(handle_); }  // the lock goes with the handle

  int64_t ModifiedTime() override {
    FILETIME written{};
    if (!GetFileTime(handle_, nullptr, nullptr, &written)) return 0;
    // 100 ns steps since 1601-01-01.
    const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::unique_ptr<FileClaim> ClaimWin32File(const std::wstring& native,
                                          const std::string& windows_path,
                                          const std::string& native_path) {
  const HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw Win32Error(GetLastError(), "cannot claim", windows_path, native_path);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    throw Error(ErrorKind::kNotAFile, "cannot claim", windows_path, "not a regular file");
  }
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return nullptr;
    throw Win32Error(code, "cannot claim", windows_path, native_path);
  }
  return std::make_unique<Win32FileClaim>(handle);
}

std::unique_ptr<File> OpenWin32File(const std::wstring& native, const std::string& windows_path,
                                    const std::string& native_path, FileAccess access) {
  DWORD desired = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case FileAccess::kRead:
      break;
    case FileAccess::kReadWrite:
      desired |= GENERIC_WRITE;
      break;
    case FileAccess::kCreate:
      desired |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case FileAccess::kCreateNew:
      desired |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  const HANDLE handle =
      CreateFileW(native.c_str(), desired, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // CREATE_ALWAYS on a hidden or system file is refused as denied; a folder likewise.
    if (code == ERROR_FILE_EXISTS) code = ERROR_ALREADY_EXISTS;
    throw Win32Error(code, "cannot open", windows_path, native_path);
  }
  // Only a file on a disk: a console, pipe or other device is not read as data.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    throw Error(ErrorKind::kNotAFile, "cannot open", windows_path, "not a regular file");
  }
  return std::make_unique<Win32File>(handle, windows_path, native_path);
}

}  // namespace karvex
