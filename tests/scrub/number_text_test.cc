/*
 * One table drives both ReadsAsNumber and RoundedNumber, so the two must agree on what counts as a
 * number: the first has to be true exactly where the second yields a value.
 */
#include "scrub/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace karvex {
namespace {

TEST(NumberTextTest, ReadsAsNumberAndRounding) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string text;
    std::optional<int64_t> rounded;  // nullopt: not a number
  };
  // A tie goes to the even neighbour, so 12.5 gives 12 and 13.5 gives 14. Values past the 64-bit
  // range are held at its ends, not refused. Spaces around the number are allowed, but not a tab,
  // a NUL or a space inside it.
  const Case cases[] = {
      {"12", 12},
      {"  12  ", 12},
      {"+7", 7},
      {"-3", -3},
      {"12.5", 12},
      {"13.5", 14},
      {"-2.5", -2},
      {"-3.5", -4},
      {"2.5000000000000001", 3},  // beyond a double's precision, still above the half
      {"0.49999999999999999", 0},
      {".5", 0},
      {"1.", 1},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"-9223372036854775808", kMin},
      {"-99999999999999999999", kMin},
      {"9223372036854775807.5", kMax},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e3", std::nullopt},
      {"1,000", std::nullopt},
      {"$5", std::nullopt},
      {"- 5", std::nullopt},
      {"5 5", std::nullopt},
      {"\t5", std::nullopt},
      {std::string("\0"
                   "5",
                   2),
       std::nullopt},
      {std::string("5\0", 2), std::nullopt},
      {"#", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ReadsAsNumber(c.text), c.rounded.has_value());
    EXPECT_EQ(RoundedNumber(c.text), c.rounded);
  }
}

}  // namespace
}  // namespace karvex
