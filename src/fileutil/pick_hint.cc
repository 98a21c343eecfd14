/*
 * Splits a text at its bars in one left-to-right scan, keeping empty parts.
 */
#include "fileutil/pick_hint.h"

namespace karvex {

std::vector<std::string> SplitPickHint(std::string_view hint) {
  std::vector<std::string> parts;
  if (hint.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t bar = hint.find('|', start);
    parts.emplace_back(hint.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return parts;
    // After a trailing bar this equals hint.size(), which substr accepts: "A|" gives "A" and "".
    start = bar + 1;
  }
}

}  // namespace karvex
