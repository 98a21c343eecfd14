// Whole-file helpers on host paths and descriptors, for the POSIX Env.
#ifndef KARVEX_PLATFORM_POSIX_IO_H_
#define KARVEX_PLATFORM_POSIX_IO_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace karvex {

// Writes all `n` bytes; false with errno set on failure (ENOSPC when the device takes nothing).
bool WriteAll(int fd, const char* data, size_t n);

// The whole content of a host file; nullopt with errno set when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& host_path);

// Copies the rest of `in` to `out`: copy_file_range, else sendfile, else read/write in large
// chunks; `copied` counts the bytes written. False with errno set on failure, EINTR when an
// interrupt is held (HeldInterrupts): between chunks, so that the copy of a large file stops
// within moments.
bool CopyBytes(int in, int out, uint64_t& copied);

// Creates a new file beside `host` ("<host>.kx~<pid>", else with ".1", ".2", … after it) where
// nothing has the name yet, a link included, so that nothing is written through a name that
// was there before. Returns its descriptor (read and write) and its path in `temp`; -1 with
// errno set when none can be created.
int CreateSiblingTemp(const std::string& host, std::string& temp);

// Makes `text` the whole content of `host` (`path` names it in messages): written into a fresh
// file beside it that then replaces it, so that a full disk never leaves half a file. `old`:
// the file replaced, whose permissions (and, where allowed, owner) the new one keeps; none
// for a new file. Throws when the file is read-only, a folder, or cannot be written.
void ReplaceFileContent(const std::string& path, const std::string& host, const std::string& text,
                        const std::optional<struct stat>& old);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_POSIX_IO_H_
