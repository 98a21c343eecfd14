// Turning a failed Windows API call into an Error that says what failed and where.
#ifndef KARVEX_PLATFORM_WIN32_ERROR_H_
#define KARVEX_PLATFORM_WIN32_ERROR_H_

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace karvex {

// ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL -> kNoSpace; sharing and lock violations (a file
// another program holds open) -> kInUse; denied, write protection, a folder not empty or in
// use -> kAccessDenied; file, path, drive or
// network name not found -> kNotFound; ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS ->
// kAlreadyExists; bad names and over-long paths -> kBadPath; everything else kIoError.
ErrorKind KindOfWin32Error(uint32_t code);

// An Error for `code` (a GetLastError value): "<what> <windows> (<native>): <system text>".
Error Win32Error(uint32_t code, const std::string& what, const std::string& windows_path,
                 const std::string& native_path);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_WIN32_ERROR_H_
