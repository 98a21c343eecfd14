// An open host file behind File: positioned reads and writes on one descriptor.
#ifndef KARVEX_PLATFORM_POSIX_FILE_H_
#define KARVEX_PLATFORM_POSIX_FILE_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace karvex {

// Opens `host_path` (`windows_path` names it in messages). kRead opens read only; a folder is
// refused with kAccessDenied.
std::unique_ptr<File> OpenPosixFile(const std::string& windows_path, const std::string& host_path,
                                    FileAccess access);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_POSIX_FILE_H_
