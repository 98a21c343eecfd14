// The field rule's two halves: the blank test and the "#" expansion. ApplyFieldRule builds its
// text with them; the record procedure applies them in place in its record buffer instead of
// building a text per field.
#ifndef KARVEX_SCRUB_FIELD_RULE_H_
#define KARVEX_SCRUB_FIELD_RULE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace karvex {

// True when `value` holds only the blanks that the utility library's QPTrim removes (spaces,
// tabs and zero bytes), so that the field rule leaves it blank.
inline bool TrimsToEmpty(std::string_view value) {
  for (char c : value) {
    if (c != ' ' && c != '\t' && c != '\0') return false;
  }
  return true;
}

// Writes `replacement`, every "#" replaced by `digits`, into `out`, cut at `width` and filled
// with spaces up to it: the field rule's result stored into a field of that width.
inline void StoreExpanded(std::string_view replacement, std::string_view digits, char* out,
                          size_t width) {
  size_t n = 0;
  size_t pos = 0;
  while (n < width && pos < replacement.size()) {
    const size_t hash = replacement.find('#', pos);
    const size_t literal_end = hash == std::string_view::npos ? replacement.size() : hash;
    const size_t literal = std::min(literal_end - pos, width - n);
    std::memcpy(out + n, replacement.data() + pos, literal);
    n += literal;
    if (hash == std::string_view::npos) break;
    const size_t number = std::min(digits.size(), width - n);
    std::memcpy(out + n, digits.data(), number);
    n += number;
    pos = hash + 1;
  }
  std::memset(out + n, ' ', width - n);
}

// `replacement` with every "#" replaced by `digits`, whole.
inline std::string ExpandNumberSigns(std::string_view replacement, std::string_view digits) {
  const size_t signs = static_cast<size_t>(std::count(replacement.begin(), replacement.end(), '#'));
  std::string out(replacement.size() - signs + signs * digits.size(), '\0');
  StoreExpanded(replacement, digits, out.data(), out.size());
  return out;
}

}  // namespace karvex

#endif  // KARVEX_SCRUB_FIELD_RULE_H_
