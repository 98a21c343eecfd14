#include "platform/posix_io.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix_error.h"
#include "platform/terminal.h"

namespace karvex {

bool WriteAll(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = write(fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

std::optional<std::string> ReadWhole(const std::string& host_path) {
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      close(fd);
      errno = err;
      return std::nullopt;
    }
    if (r == 0) break;
    data.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return data;
}

bool CopyBytes(int in, int out, uint64_t& copied) {
  // Small enough that a held interrupt stops a copy of any size within moments.
  constexpr size_t kChunk = size_t{64} << 20;
  const auto interrupted = [] {
    if (!HeldInterrupts::Pending()) return false;
    errno = EINTR;
    return true;
  };
  bool try_range = true;
  bool try_sendfile = true;
  copied = 0;
  for (;;) {
    if (interrupted()) return false;
    if (try_range) {
      const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (n > 0) {
        copied += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
      try_range = false;
    }
    if (try_sendfile) {
      const ssize_t n = sendfile(out, in, nullptr, kChunk);
      if (n > 0) {
        copied += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      try_sendfile = false;
    }
    std::vector<char> buf(size_t{1} << 20);
    for (;;) {
      if (interrupted()) return false;
      const ssize_t r = read(in, buf.data(), buf.size());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) return true;
      if (!WriteAll(out, buf.data(), static_cast<size_t>(r))) return false;
      copied += static_cast<uint64_t>(r);
    }
  }
}

// The longest name a folder of the usual file systems holds, in bytes.
constexpr size_t kMaxNameBytes = 255;

int CreateSiblingTemp(const std::string& host, std::string& temp) {
  // Names left by a run that was killed are passed over; a bound keeps a folder that refuses
  // every name from looping for ever.
  constexpr int kAttempts = 100;
  std::string stem = host + ".kx~" + std::to_string(getpid());
  const size_t slash = host.rfind('/');
  if (stem.size() - (slash == std::string::npos ? 0 : slash + 1) > kMaxNameBytes - 8) {
    // A name near the longest a folder holds has no room for the suffix: a hidden name of its
    // own in the same folder.
    stem = host.substr(0, slash + 1) + ".kx~" + std::to_string(getpid());
  }
  for (int n = 0; n < kAttempts; ++n) {
    temp = n == 0 ? stem : stem + "." + std::to_string(n);
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void ReplaceFileContent(const std::string& path, const std::string& host, const std::string& text,
                        const std::optional<struct stat>& old) {
  if (access(host.c_str(), F_OK) == 0 && access(host.c_str(), W_OK) != 0) {
    throw ErrnoError(errno, "cannot write", path, host);
  }
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw ErrnoError(EISDIR, "cannot write", path, host);
  }
  std::string temp;
  const int fd = CreateSiblingTemp(host, temp);
  if (fd < 0) throw ErrnoError(errno, "cannot write", path, host);
  if (old) {
    // Keeps the owner where allowed; only a privileged process may give a file away, and
    // otherwise the file becomes the writer's.
    const int ignored = fchown(fd, old->st_uid, old->st_gid);
    (void)ignored;
  }
  const bool ok = WriteAll(fd, text.data(), text.size()) &&
                  (!old || fchmod(fd, old->st_mode & 07777) == 0) && fdatasync(fd) == 0;
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), host.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    throw ErrnoError(err, "cannot write", path, host);
  }
}

}  // namespace karvex
