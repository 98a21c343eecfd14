// An open Windows file behind File: positioned reads and writes on one handle.
#ifndef KARVEX_PLATFORM_WIN32_FILE_H_
#define KARVEX_PLATFORM_WIN32_FILE_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace karvex {

// Opens the file `native` (a wide path ready for CreateFileW); `windows_path` and
// `native_path` name it in messages. Other openers may read, write, rename and delete it
// meanwhile, as on POSIX. A folder is refused with kAccessDenied.
std::unique_ptr<File> OpenWin32File(const std::wstring& native, const std::string& windows_path,
                                    const std::string& native_path, FileAccess access);

// Claims the regular file `native` (Env::ClaimFile): an exclusive lock on a byte far beyond any
// end of file, so that the claim never stands in the way of reading or writing the file's data,
// held by a handle that lets others read, write, rename and delete it. Null when another claim
// holds it.
std::unique_ptr<FileClaim> ClaimWin32File(const std::wstring& native,
                                          const std::string& windows_path,
                                          const std::string& native_path);

// Env::CopyFile (with `data` Env::CopyDataFile) of `from_native` to `to_native`; the other
// texts name them in messages. The copy is written into a new file beside the target, which
// then replaces it; a source that yields other than its size at open fails the copy.
void CopyWin32File(const std::wstring& from_native, const std::wstring& to_native,
                   const std::string& from, const std::string& to, const std::string& from_text,
                   const std::string& to_text, bool data);

// True when both native paths name one existing file, links followed (volume and file index).
bool SameWin32File(const std::wstring& a, const std::wstring& b);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_WIN32_FILE_H_
