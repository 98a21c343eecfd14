/*
 * Builds the Error for a failed Windows call from its numeric code. Win32Error joins the action,
 * the paths and the system's text into one message, and takes the kind from KindOfWin32Error.
 * Nothing here calls GetLastError, so the caller must fetch the code before another API call
 * replaces it.
 */
#include "platform/win32_error.h"

#include "platform/win32_api.h"

#include "platform/cp1252.h"
#include "platform/win32_text.h"

namespace karvex {

ErrorKind KindOfWin32Error(uint32_t code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::kNoSpace;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ErrorKind::kInUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_BUSY:
    case ERROR_PRIVILEGE_NOT_HELD:
      return ErrorKind::kAccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      return ErrorKind::kNotFound;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrorKind::kAlreadyExists;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return ErrorKind::kBadPath;
    default:
      return ErrorKind::kIoError;
  }
}

namespace {

std::string SystemText(uint32_t code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the cast pointer, hence the LocalFree below. Inserts such as %1 stay unexpanded, since
  // no arguments are passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) text = Cp1252FromWideLossy(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied", so the text can end a longer message.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  // A line break inside a message would break the one-line failure reports.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // Covers both a failed lookup and a text trimmed to nothing; the report still carries the
  // number.
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

}  // namespace

Error Win32Error(uint32_t code, const std::string& what, const std::string& windows_path,
                 const std::string& native_path) {
  std::string message = what + " " + windows_path;
  // Paths that differ only in case, such as C:\Data and c:\data, are shown once.
  if (!native_path.empty() && !EqualsIgnoreCase(native_path, windows_path)) {
    message += " (" + native_path + ")";
  }
  message += ": " + SystemText(code);
  return Error(KindOfWin32Error(code), message);
}

}  // namespace karvex
