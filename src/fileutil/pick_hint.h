// The host's pick hint: a folder, optionally followed by "|" and a company ID
// ("C:\DATA\|001").
#ifndef KARVEX_FILEUTIL_PICK_HINT_H_
#define KARVEX_FILEUTIL_PICK_HINT_H_

#include <string>
#include <string_view>
#include <vector>

namespace karvex {

// The parts of `hint` split at every "|"; an empty hint has none. A hint names a company
// (folder, ID) only when it has exactly two parts; a folder alone is one part.
std::vector<std::string> SplitPickHint(std::string_view hint);

}  // namespace karvex

#endif  // KARVEX_FILEUTIL_PICK_HINT_H_
