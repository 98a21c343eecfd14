/*
 * Builds an Error from an errno value: the number picks the ErrorKind, and its strerror text ends
 * the message. The value comes in as an argument, so library calls made while the message is built
 * cannot change it.
 */
#include "platform/posix_error.h"

#include <cerrno>
#include <cstring>

namespace karvex {

ErrorKind KindOfErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::kNoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return ErrorKind::kAccessDenied;
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::kNotFound;
    case EEXIST:
      return ErrorKind::kAlreadyExists;
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorKind::kBadPath;
    default:
      return ErrorKind::kIoError;
  }
}

Error ErrnoError(int err, const std::string& what, const std::string& windows_path,
                 const std::string& host_path) {
  std::string message = what + " " + windows_path;
  // The host path is added only when it tells more than the first path.
  if (!host_path.empty() && host_path != windows_path) message += " (" + host_path + ")";
  message += ": ";
  message += std::strerror(err);
  return Error(KindOfErrno(err), message);
}

}  // namespace karvex
