/*
 * Splits a text into sign, whole digits and fraction digits, and rounds on those digits. Both
 * public functions use the same split, so a text has a rounded value exactly when it reads as a
 * number. The magnitude is built unsigned and the sign applied last.
 */
#include "scrub/number_text.h"

#include <limits>

namespace karvex {
namespace {

// The views point into the caller's text and must not outlive it.
struct DecimalParts {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after the point
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<DecimalParts> SplitDecimal(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  std::string_view body = text.substr(begin, end - begin);
  DecimalParts parts;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    parts.negative = body[0] == '-';
    body.remove_prefix(1);
  }
  size_t i = 0;
  while (i < body.size() && IsDigit(body[i])) ++i;
  parts.whole = body.substr(0, i);
  if (i < body.size() && body[i] == '.') {
    size_t start = ++i;
    while (i < body.size() && IsDigit(body[i])) ++i;
    parts.fraction = body.substr(start, i - start);
  }
  // Leftover characters, such as the second point in "1.2.3", or no digit at all, as in "-.",
  // refuse the text.
  if (i != body.size() || (parts.whole.empty() && parts.fraction.empty())) return std::nullopt;
  return parts;
}

}  // namespace

bool ReadsAsNumber(std::string_view text) { return SplitDecimal(text).has_value(); }

std::optional<int64_t> RoundedNumber(std::string_view text) {
  std::optional<DecimalParts> parts = SplitDecimal(text);
  if (!parts) return std::nullopt;
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  uint64_t magnitude = 0;
  bool saturated = false;
  for (char c : parts->whole) {
    // Tested before multiplying, so the new magnitude can neither pass kLimit, 2^63, nor wrap.
    if (magnitude > (kLimit - (c - '0')) / 10) {
      saturated = true;
      break;
    }
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!saturated && !parts->fraction.empty()) {
    char first = parts->fraction[0];
    bool rest_nonzero = parts->fraction.substr(1).find_first_not_of('0') != std::string_view::npos;
    // "2.5" stays 2 because 2 is even, while "2.501" goes up to 3 on its nonzero rest.
    bool up = first > '5' || (first == '5' && (rest_nonzero || magnitude % 2 == 1));
    if (up) ++magnitude;
    if (magnitude > kLimit) saturated = true;
  }
  if (saturated) {
    return parts->negative ? std::numeric_limits<int64_t>::min()
                           : std::numeric_limits<int64_t>::max();
  }
  if (parts->negative) {
    // 2^63 does not fit a positive int64_t, so INT64_MIN is returned without negating.
    return magnitude == kLimit ? std::numeric_limits<int64_t>::min()
                               : -static_cast<int64_t>(magnitude);
  }
  if (magnitude == kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(magnitude);
}

}  // namespace karvex
