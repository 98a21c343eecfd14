// Wildcard tests on file names: `*` stands for any run of characters (also none), `?` for
// exactly one character.
#ifndef KARVEX_PLATFORM_WILDCARD_H_
#define KARVEX_PLATFORM_WILDCARD_H_

#include <string_view>

namespace karvex {

// The Windows listing rules: case-insensitive (Windows-1252 letters); a pattern ending in ".*"
// also matches a name without a dot ("*.*" matches every name, "COMPANY.*" matches "COMPANY");
// a pattern ending in a lone "." matches names without a dot ("*." lists the names that have
// no extension). `name` is a bare file name, no folder.
bool FileNameMatches(std::string_view pattern, std::string_view name);

// The plain case-sensitive `*` / `?` test ("TEXT*", "??RATES"), nothing else special.
bool LikeMatch(std::string_view pattern, std::string_view text);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_WILDCARD_H_
