// The field rule's two halves, shared by ApplyFieldRule and the record procedure, which
// applies the rule in place in its record buffer instead of building a text per field.
#ifndef KARVEX_SCRUB_FIELD_RULE_H_
#define KARVEX_SCRUB_FIELD_RULE_H_

#include <cstddef>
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
  for (char c : replacement) {
    if (n == width) return;
    if (c != '#') {
      out[n++] = c;
      continue;
    }
    for (char d : digits) {
      if (n == width) return;
      out[n++] = d;
    }
  }
  for (; n < width; ++n) out[n] = ' ';
}

}  // namespace karvex

#endif  // KARVEX_SCRUB_FIELD_RULE_H_
