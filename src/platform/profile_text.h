// The private profile (INI) format on its text, without the file: "[Section]" lines, then
// "key=value" lines. Sections and keys are compared without regard to case; the first match
// counts. Lines before the first section and lines starting with ';' belong to no key.
#ifndef KARVEX_PLATFORM_PROFILE_TEXT_H_
#define KARVEX_PLATFORM_PROFILE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace karvex {

// The value of `key` in `section`: everything after the first '=', spaces and tabs trimmed,
// then one pair of enclosing quotes (' or ") removed. Lines may end LF or CRLF. nullopt when
// the section or the key is missing.
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);

// `text` with `key` of `section` set to `value`: the key's line replaced in place, else a new
// line after the last non-blank line of the section, else the section appended at the end.
// Every other line is kept as it was; all lines end CRLF in the result.
std::string SetProfileValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_PROFILE_TEXT_H_
