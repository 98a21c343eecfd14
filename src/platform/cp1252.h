// Windows-1252 texts (what everything above the seam holds) against UTF-8 host names.
#ifndef KARVEX_PLATFORM_CP1252_H_
#define KARVEX_PLATFORM_CP1252_H_

#include <optional>
#include <string>
#include <string_view>

namespace karvex {

// The UTF-8 form of a Windows-1252 text. The five bytes that 1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows does, so every byte
// string has a form and comes back unchanged through Cp1252FromUtf8. ASCII is the identity.
std::string Utf8FromCp1252(std::string_view text);

// The Windows-1252 form of a UTF-8 text; nullopt when the text is not valid UTF-8 or holds a
// character that 1252 cannot represent.
std::optional<std::string> Cp1252FromUtf8(std::string_view text);

// Upper case of one 1252 character (ASCII letters, the accented Latin letters, š œ ž ÿ).
char UpperCp1252(char c);
// `text` with every character in upper case, as UpperCp1252 makes it.
std::string UpperCp1252(std::string_view text);

// True when `a` and `b` are equal without regard to case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Negative, zero or positive as `a` sorts before, with or after `b` without regard to case.
int CompareIgnoreCase(std::string_view a, std::string_view b);

// The order of names listed without regard to case: by CompareIgnoreCase, names equal but
// for case by their bytes.
bool SortsBeforeIgnoringCase(std::string_view a, std::string_view b);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_CP1252_H_
