#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_error.h"

namespace karvex {
namespace {

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string windows_path, std::string host_path)
      : fd_(fd), windows_path_(std::move(windows_path)), host_path_(std::move(host_path)) {}
  ~PosixFile() override { close(fd_); }

  uint64_t Size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) throw Fail("cannot get the size of");
    return static_cast<uint64_t>(st.st_size);
  }

  size_t ReadAt(uint64_t offset, void* buf, size_t n) override {
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
      const ssize_t r = pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        throw Fail("cannot read");
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

  void WriteAt(uint64_t offset, const void* buf, size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      const ssize_t w = pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw Fail("cannot write");
      }
      if (w == 0) {
        errno = ENOSPC;  // a device that takes nothing more is full
        throw Fail("cannot write");
      }
      done += static_cast<size_t>(w);
    }
  }

 private:
  Error Fail(const char* what) const { return ErrnoError(errno, what, windows_path_, host_path_); }

  int fd_;
  std::string windows_path_;
  std::string host_path_;
};

}  // namespace

std::unique_ptr<File> OpenPosixFile(const std::string& windows_path, const std::string& host_path,
                                    FileAccess access) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::kRead:
      flags |= O_RDONLY;
      break;
    case FileAccess::kReadWrite:
      flags |= O_RDWR;
      break;
    case FileAccess::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case FileAccess::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd;
  do {
    fd = open(host_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw ErrnoError(errno, "cannot open", windows_path, host_path);
  struct stat st;
  const int err = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {
    close(fd);
    throw ErrnoError(err, "cannot open", windows_path, host_path);
  }
  return std::make_unique<PosixFile>(fd, windows_path, host_path);
}

}  // namespace karvex
