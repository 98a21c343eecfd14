// Turning a failed POSIX call into an Error that says what failed and where.
#ifndef KARVEX_PLATFORM_POSIX_ERROR_H_
#define KARVEX_PLATFORM_POSIX_ERROR_H_

#include <string>

#include "platform/error.h"

namespace karvex {

// ENOSPC/EDQUOT -> kNoSpace; EACCES, EPERM, EROFS, EISDIR, ENOTEMPTY, EBUSY, ETXTBSY ->
// kAccessDenied (what Windows reports for them); ENOENT, ENOTDIR -> kNotFound;
// EEXIST -> kAlreadyExists; ENAMETOOLONG, ELOOP -> kBadPath; everything else kIoError.
ErrorKind KindOfErrno(int err);

// An Error for `err`: "<what> <windows> (<host>): <strerror>", e.g.
// "cannot open C:\DATA\CUST.001 (/srv/c/DATA/CUST.001): Permission denied".
Error ErrnoError(int err, const std::string& what, const std::string& windows_path,
                 const std::string& host_path);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_POSIX_ERROR_H_
