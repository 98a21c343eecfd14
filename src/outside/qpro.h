// The utility library: whether a file exists, and trimming a text.
#ifndef KARVEX_OUTSIDE_QPRO_H_
#define KARVEX_OUTSIDE_QPRO_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace karvex {

// True value of the utility library: all bits set.
inline constexpr int32_t kExistTrue = -1;

// -1 when `path` names an existing file or folder, 0 when it does not (or cannot be mapped).
// Wildcards are not expanded.
int32_t Exist(std::string_view path);

// `text` without leading and trailing spaces, tabs and zero bytes; an all-blank text comes
// back empty.
std::string QPTrim(std::string_view text);

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_QPRO_H_
