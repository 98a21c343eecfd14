// Reading data-file and rule texts as decimal numbers.
//
// A text reads as a number when, apart from spaces around it, it is an optional sign ("+" or
// "-") followed by digits with at most one decimal point and at least one digit ("12", "-3.5",
// " .5 ", "7."). Nothing else passes: no exponent, no group separators, no currency sign, no
// tabs or zero bytes (a text that begins with a zero byte is never a number).
#ifndef KARVEX_SCRUB_NUMBER_TEXT_H_
#define KARVEX_SCRUB_NUMBER_TEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace karvex {

bool ReadsAsNumber(std::string_view text);

// The whole number nearest to `text` when it reads as a number, an exact half going to the
// even neighbour ("12.5" is 12, "13.5" is 14, "-2.5" is -2). The rounding is done on the
// decimal digits, so no binary approximation moves a value across a half. Magnitudes beyond
// the 64-bit range come back as INT64_MIN or INT64_MAX. Nullopt when it is not a number.
std::optional<int64_t> RoundedNumber(std::string_view text);

}  // namespace karvex

#endif  // KARVEX_SCRUB_NUMBER_TEXT_H_
