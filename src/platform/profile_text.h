// The private profile (INI) format on its text, without the file: "[Section]" lines, then
// "key=value" lines. Sections and keys are compared without regard to case; the first match
// counts. Lines before the first section and lines starting with ';' belong to no key.
#ifndef KARVEX_PLATFORM_PROFILE_TEXT_H_
#define KARVEX_PLATFORM_PROFILE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace karvex {

// The most of a settings file that is read. A settings file is a few lines; a larger one (a
// device, a file filled by mistake) would otherwise be read into memory whole.
inline constexpr uint64_t kMaxProfileFileBytes = uint64_t{1} << 20;

// The warning for a settings file that is there but not read (`refused` says why: not a
// regular file, larger than kMaxProfileFileBytes, cannot be opened); its settings take their
// defaults.
std::string IgnoredProfileFileWarning(const Error& refused);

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
