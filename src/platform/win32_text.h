// Windows-1252 texts (what everything above the seam holds) against the UTF-16 of the Windows
// API's wide-character functions. Used only by the Win32 implementation of the seam.
#ifndef KARVEX_PLATFORM_WIN32_TEXT_H_
#define KARVEX_PLATFORM_WIN32_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace karvex {

// The UTF-16 form of a Windows-1252 text (the bytes 1252 leaves undefined become the C1
// controls of the same value, as in Utf8FromCp1252).
std::wstring WideFromCp1252(std::string_view text);

// The Windows-1252 form of a UTF-16 text; nullopt when it holds a character 1252 cannot
// represent (or an unpaired surrogate).
std::optional<std::string> Cp1252FromWide(std::wstring_view text);

// Like Cp1252FromWide, with '?' for each character 1252 cannot represent (for messages).
std::string Cp1252FromWideLossy(std::wstring_view text);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_WIN32_TEXT_H_
