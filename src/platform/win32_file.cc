#include "platform/win32_file.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/terminal.h"
#include "platform/win32_api.h"
#include "platform/win32_error.h"
#include "platform/win32_text.h"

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

// Closes a handle on every path out.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The final path of an open file or folder, links resolved; empty when it cannot be had.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n + 1);
  }
}

// The folder part of a native path, up to and without its last backslash.
std::wstring FolderOfNative(const std::wstring& native) {
  const size_t cut = native.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring(L".") : native.substr(0, cut + 1);
}

// True when the open file `handle` lies directly in the folder of `native`, as the listing
// of data files takes a link's target; `final_path` gets where it lies.
bool InOwnFolder(HANDLE handle, const std::wstring& native, std::wstring& final_path) {
  final_path = FinalPathOf(handle);
  ScopedHandle folder(CreateFileW(FolderOfNative(native).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (final_path.empty() || !folder.valid()) return false;
  std::wstring real_folder = FinalPathOf(folder.get());
  if (real_folder.empty()) return false;
  if (real_folder.back() != L'\\') real_folder += L'\\';
  return final_path.size() > real_folder.size() &&
         CompareStringOrdinal(final_path.data(), static_cast<int>(real_folder.size()),
                              real_folder.data(), static_cast<int>(real_folder.size()),
                              TRUE) == CSTR_EQUAL &&
         final_path.find(L'\\', real_folder.size()) == std::wstring::npos;
}

// Opens `native` for reading: with `data` as FileAccess::kReadData opens it (the name itself,
// or a link only to a file in its own folder). Only a file on a disk is opened.
HANDLE OpenForReading(const std::wstring& native, const std::string& windows_path,
                      const std::string& native_path, const char* what, bool data) {
  // The name itself first: a link or junction is opened as what it is, not followed.
  ScopedHandle handle(CreateFileW(native.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  data ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  if (!handle.valid()) throw Win32Error(GetLastError(), what, windows_path, native_path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (data && GetFileInformationByHandle(handle.get(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    handle.Reset(CreateFileW(native.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) throw Win32Error(GetLastError(), what, windows_path, native_path);
    std::wstring final_path;
    if (!InOwnFolder(handle.get(), native, final_path)) {
      throw Error(
          ErrorKind::kNotAFile, what, windows_path,
          "a link to " +
              (final_path.empty() ? std::string("a file") : Cp1252FromWideLossy(final_path)) +
              ", outside its folder");
    }
  }
  // Only a file on a disk: a console, pipe or other device is not read as data.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    throw Error(ErrorKind::kNotAFile, what, windows_path, "not a regular file");
  }
  return handle.Release();
}

// The identity of an existing file or folder, links followed.
std::optional<BY_HANDLE_FILE_INFORMATION> IdentityOf(const std::wstring& native) {
  ScopedHandle handle(CreateFileW(native.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return info;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool SameWin32File(const std::wstring& a, const std::wstring& b) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> ia = IdentityOf(a);
  const std::optional<BY_HANDLE_FILE_INFORMATION> ib = IdentityOf(b);
  return ia && ib && SameIdentity(*ia, *ib);
}

void CopyWin32File(const std::wstring& from_native, const std::wstring& to_native,
                   const std::string& from, const std::string& to, const std::string& from_text,
                   const std::string& to_text, bool data) {
  ScopedHandle in(OpenForReading(from_native, from, from_text, "cannot copy", data));
  BY_HANDLE_FILE_INFORMATION src{};
  LARGE_INTEGER size_at_open{};
  if (!GetFileInformationByHandle(in.get(), &src) || !GetFileSizeEx(in.get(), &size_at_open)) {
    throw Win32Error(GetLastError(), "cannot copy", from, from_text);
  }
  // A copy onto the source itself would put nothing in the place of something.
  if (const std::optional<BY_HANDLE_FILE_INFORMATION> dst = IdentityOf(to_native);
      dst && SameIdentity(*dst, src)) {
    throw Error(ErrorKind::kInvalidArgument, "cannot copy " + from + " onto itself (" + to + ")");
  }
  const auto fail = [&](DWORD code) {
    return Win32Error(code, "cannot copy " + from + " to", to, to_text);
  };
  // Into a new file beside the target, which then takes the target's name.
  std::wstring temp;
  ScopedHandle out;
  constexpr int kAttempts = 100;
  std::wstring stem = to_native + L".kx~" + std::to_wstring(GetCurrentProcessId());
  // The suffix may take a path past the old limit that the target's own path kept within.
  if (stem.size() >= MAX_PATH - 12 && stem.rfind(L"\\\\?\\", 0) != 0) {
    stem = stem.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + stem.substr(2) : L"\\\\?\\" + stem;
  }
  for (int n = 0; n < kAttempts && !out.valid(); ++n) {
    temp = n == 0 ? stem : stem + L"." + std::to_wstring(n);
    out.Reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid() && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (!out.valid()) throw fail(GetLastError());
  const auto discard = [&](DWORD code) {
    out.Reset();
    DeleteFileW(temp.c_str());
    return fail(code);
  };
  constexpr DWORD kChunk = 1 << 20;
  std::vector<char> buffer(kChunk);
  uint64_t copied = 0;
  for (;;) {
    // A held interrupt stops the copy between chunks, so that a large file does not hold it.
    if (HeldInterrupts::Pending()) {
      out.Reset();
      DeleteFileW(temp.c_str());
      throw Interrupted();
    }
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), kChunk, &got, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      out.Reset();
      DeleteFileW(temp.c_str());
      throw Win32Error(code, "cannot copy", from, from_text);
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(out.get(), buffer.data(), got, &put, nullptr)) throw discard(GetLastError());
    if (put != got) throw discard(ERROR_DISK_FULL);
    copied += got;
  }
  if (copied != static_cast<uint64_t>(size_at_open.QuadPart)) {
    out.Reset();
    DeleteFileW(temp.c_str());
    throw ChangedWhileReadError("cannot copy", from, static_cast<uint64_t>(size_at_open.QuadPart),
                                copied);
  }
  // The copy carries its source's time of last change, as the system's own copy does.
  SetFileTime(out.get(), nullptr, nullptr, &src.ftLastWriteTime);
  out.Reset();
  if (!MoveFileExW(temp.c_str(), to_native.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    throw fail(code);
  }
}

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
    case FileAccess::kReadData:
      return std::make_unique<Win32File>(
          OpenForReading(native, windows_path, native_path, "cannot open", /*data=*/true),
          windows_path, native_path);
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
