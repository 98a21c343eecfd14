// Which bytes a Windows file name can hold.
#ifndef KARVEX_PLATFORM_WINDOWS_NAME_H_
#define KARVEX_PLATFORM_WINDOWS_NAME_H_

#include <optional>
#include <string>
#include <string_view>

namespace karvex {

// True when every byte of `text` is one a Windows file name can hold: no control byte (0x00 to
// 0x1F) and none of / \ : < > " | ? *. Every other byte of Windows-1252 is allowed, the dot and
// the space included; the empty text is true.
//
// This is the one rule for a company ID's characters: the ID is the extension of the company's
// files and goes into wildcards ("*." + ID), quoted file specifications and archive names, where
// a wildcard, quote or path character would take in other companies' files. Company discovery,
// the providers and the command line test an ID with it; the compression control tests the
// names of the entries it unpacks with it.
bool IsWindowsNameText(std::string_view text);

// Why Windows would refuse or silently alter the one path component `name` (no backslash), or
// nullopt when it is an ordinary name: a byte IsWindowsNameText refuses (with
// `allow_wildcards`, '*' and '?' are accepted: the last component of a listing pattern), a
// name ending in a dot or a space (Windows drops them, so "CUST.001." would open "CUST.001"),
// a reserved device name ("CON", "PRN", "AUX", "NUL", "COM1"-"COM9", "LPT1"-"LPT9", also with
// an extension, "NUL.TXT"). "." and ".." are not names; the caller resolves them first. The
// Win32 Env checks every name of a path with it before any file call.
std::optional<std::string> WindowsNameProblem(std::string_view name, bool allow_wildcards);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_WINDOWS_NAME_H_
