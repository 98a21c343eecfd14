// An open host file behind File: positioned reads and writes on one descriptor.
#ifndef KARVEX_PLATFORM_POSIX_FILE_H_
#define KARVEX_PLATFORM_POSIX_FILE_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/env.h"

namespace karvex {

// Opens `host_path` (`windows_path` names it in messages). kRead opens read only; a FIFO,
// socket or device is refused with kNotAFile, a folder with kAccessDenied.
std::unique_ptr<File> OpenPosixFile(const std::string& windows_path, const std::string& host_path,
                                    FileAccess access);

// Claims `host_path` (`windows_path` names it in messages) by an exclusive advisory lock
// (flock) on a descriptor of it, which the claim keeps open; the lock ends with the process.
// Null when the lock is held elsewhere, another thread of this process included.
std::unique_ptr<FileClaim> ClaimPosixFile(const std::string& windows_path,
                                          const std::string& host_path);

// What a file of `mode` is when it is not a regular file: "a FIFO", "a socket", "a device",
// "a folder", "not a regular file".
std::string NotAFileKind(mode_t mode);

// Opens `host_path` with `flags` (O_CREAT allowed) when it is a regular file, or is missing
// and `flags` create it, and returns the descriptor. Anything else is refused with kNotAFile
// (a folder with kAccessDenied) before it is opened, and a FIFO or device put there meanwhile
// is opened without blocking and refused. `what` ("cannot open") begins the messages.
int OpenRegularFile(const std::string& what, const std::string& windows_path,
                    const std::string& host_path, int flags);

// Opens `host_path` read only as a company's data file (FileAccess::kReadData): the name
// itself when it is a regular file, or through a symbolic link only to a file in its folder
// (or below it); a link leading elsewhere at the time of the open is refused with kNotAFile.
// Returns the descriptor; refuses what OpenRegularFile refuses.
int OpenDataFile(const std::string& what, const std::string& windows_path,
                 const std::string& host_path);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_POSIX_FILE_H_
