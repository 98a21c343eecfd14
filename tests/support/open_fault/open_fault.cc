// A library the command's tests preload (LD_PRELOAD) to make chosen files of the running
// command unreadable, as a failing disk or a file deleted under it would: every open for
// reading only of a host path that contains KARVEX_TEST_UNREADABLE fails with the error
// KARVEX_TEST_UNREADABLE_ERRNO ("EIO", the default, or "ENOENT"). Opens for writing go
// through, so that the command can still make the file; only reading it back fails.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

bool MustFail(const char* path, int flags) {
  const char* part = std::getenv("KARVEX_TEST_UNREADABLE");
  return path != nullptr && part != nullptr && part[0] != '\0' && (flags & O_ACCMODE) == O_RDONLY &&
         std::strstr(path, part) != nullptr;
}

int FailureErrno() {
  const char* name = std::getenv("KARVEX_TEST_UNREADABLE_ERRNO");
  return name != nullptr && std::strcmp(name, "ENOENT") == 0 ? ENOENT : EIO;
}

int Forward(const char* symbol, const char* path, int flags, mode_t mode) {
  if (MustFail(path, flags)) {
    errno = FailureErrno();
    return -1;
  }
  auto next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, symbol));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(path, flags, mode);
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Forward("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Forward("open64", path, flags, mode);
}
