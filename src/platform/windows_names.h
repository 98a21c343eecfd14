// The names Windows refuses or silently changes: reserved device names ("CON", "NUL",
// "COM1", also with an extension, "NUL.TXT"), names ending in a dot or a space (Windows drops
// them, so "CUST.001." would open "CUST.001"), and characters no Windows name can hold.
// Checked before any path reaches a file call of the Win32 Env.
#ifndef KARVEX_PLATFORM_WINDOWS_NAMES_H_
#define KARVEX_PLATFORM_WINDOWS_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

namespace karvex {

// Why Windows would refuse or alter the one path component `name` (Windows-1252, no
// backslash), or nullopt when it is an ordinary name. `allow_wildcards`: '*' and '?' are
// accepted (the last component of a listing pattern). "." and ".." are not names; the caller
// resolves them first.
std::optional<std::string> WindowsNameProblem(std::string_view name, bool allow_wildcards);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_WINDOWS_NAMES_H_
