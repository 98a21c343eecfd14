#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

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

// The files this process claims, by device and inode. On a local file system flock's lock
// holds between two descriptors of one process, but where the file system emulates it by a
// record lock (NFS, SMB) a process never conflicts with itself: the set keeps the claims of two
// threads (two runs) apart there too.
std::mutex g_claimed_mutex;
std::set<std::pair<dev_t, ino_t>> g_claimed;

class PosixFileClaim final : public FileClaim {
 public:
  PosixFileClaim(int fd, int64_t modified, std::pair<dev_t, ino_t> identity)
      : fd_(fd), modified_(modified), identity_(identity) {}
  ~PosixFileClaim() override {
    // The lock goes with the descriptor; both go at once for every other thread.
    std::lock_guard<std::mutex> lock(g_claimed_mutex);
    g_claimed.erase(identity_);
    close(fd_);
  }
  int64_t ModifiedTime() override { return modified_; }

 private:
  int fd_;
  int64_t modified_;
  std::pair<dev_t, ino_t> identity_;
};

}  // namespace

std::unique_ptr<FileClaim> ClaimPosixFile(const std::string& windows_path,
                                          const std::string& host_path) {
  // The lock is on the file the descriptor reached; when the name has moved on to another
  // file meanwhile, that one is claimed instead.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = OpenRegularFile("cannot claim", windows_path, host_path, O_RDONLY);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) return nullptr;
      throw ErrnoError(err, "cannot claim", windows_path, host_path);
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(host_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      const std::pair<dev_t, ino_t> identity(held.st_dev, held.st_ino);
      std::lock_guard<std::mutex> lock(g_claimed_mutex);
      if (!g_claimed.insert(identity).second) {
        close(fd);
        return nullptr;  // another thread of this process holds it
      }
      return std::make_unique<PosixFileClaim>(fd, static_cast<int64_t>(held.st_mtime), identity);
    }
    close(fd);
  }
  throw Error(ErrorKind::kAlreadyExists,
              "cannot claim " + windows_path + ": the file of that name keeps changing");
}

std::string NotAFileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

int OpenRegularFile(const std::string& what, const std::string& windows_path,
                    const std::string& host_path, int flags) {
  const auto refuse = [&](mode_t mode) {
    // A folder is refused as Windows refuses it.
    if (S_ISDIR(mode)) return ErrnoError(EISDIR, what, windows_path, host_path);
    const std::string kind = NotAFileKind(mode);
    std::string subject = windows_path;
    if (host_path != windows_path) subject += " (" + host_path + ")";
    return Error(ErrorKind::kNotAFile, what, subject,
                 kind + (kind == "not a regular file" ? "" : ", not a regular file"));
  };
  // Looked at before opening: opening a device can act on it, and a FIFO blocks until a
  // writer comes.
  // (A new file, O_EXCL, is refused by open itself whatever has the name.)
  struct stat st;
  if ((flags & O_EXCL) == 0 && stat(host_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw refuse(st.st_mode);
  }
  int fd;
  do {
    fd = open(host_path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw ErrnoError(errno, what, windows_path, host_path);
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    throw ErrnoError(err, what, windows_path, host_path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw refuse(st.st_mode);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// The resolved path of `host_path`, when it names the file the descriptor `fd` holds and lies
// in the folder of `host_path` or below it, as ListDataFiles takes a link's target; else an
// empty text, with the resolved path (if any) in `elsewhere`.
std::string TargetInsideFolder(int fd, const std::string& host_path, std::string& elsewhere) {
  char* target = realpath(host_path.c_str(), nullptr);
  if (target == nullptr) return {};
  elsewhere = target;
  std::free(target);
  struct stat named, opened;
  if (stat(elsewhere.c_str(), &named) != 0 || fstat(fd, &opened) != 0 ||
      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return {};  // the link changed again meanwhile: what was opened is not known to be inside
  }
  const size_t slash = host_path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : host_path.substr(0, slash + 1);
  char* real = realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
  if (real == nullptr) return {};
  folder = real;
  std::free(real);
  if (folder.back() != '/') folder += '/';
  if (elsewhere.compare(0, folder.size(), folder) != 0) return {};
  return elsewhere;
}

}  // namespace

int OpenDataFile(const std::string& what, const std::string& windows_path,
                 const std::string& host_path) {
  try {
    // The name itself: O_NOFOLLOW refuses a link, whenever it was put there.
    return OpenRegularFile(what, windows_path, host_path, O_RDONLY | O_NOFOLLOW);
  } catch (const Error&) {
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) throw;
  }
  const int fd = OpenRegularFile(what, windows_path, host_path, O_RDONLY);
  std::string elsewhere;
  if (TargetInsideFolder(fd, host_path, elsewhere).empty()) {
    close(fd);
    std::string subject = windows_path;
    if (host_path != windows_path) subject += " (" + host_path + ")";
    throw Error(ErrorKind::kNotAFile, what, subject,
                "a symbolic link to " + (elsewhere.empty() ? std::string("a file") : elsewhere) +
                    ", outside its folder");
  }
  return fd;
}

std::unique_ptr<File> OpenPosixFile(const std::string& windows_path, const std::string& host_path,
                                    FileAccess access) {
  int flags = 0;
  switch (access) {
    case FileAccess::kRead:
      flags = O_RDONLY;
      break;
    case FileAccess::kReadWrite:
      flags = O_RDWR;
      break;
    case FileAccess::kCreate:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      break;
    case FileAccess::kCreateNew:
      flags = O_RDWR | O_CREAT | O_EXCL;
      break;
    case FileAccess::kReadData:
      return std::make_unique<PosixFile>(OpenDataFile("cannot open", windows_path, host_path),
                                         windows_path, host_path);
  }
  const int fd = OpenRegularFile("cannot open", windows_path, host_path, flags);
  return std::make_unique<PosixFile>(fd, windows_path, host_path);
}

}  // namespace karvex
