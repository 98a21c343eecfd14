// The engine's shared state and the field rule. Rules loading lives in scrub_rules.cc, the
// driver in driver/scrub_driver.cc.
#include "scrub/modKQScrub.h"

#include <charconv>

#include "scrub/field_rule.h"

namespace karvex {

ScrubEngineState& ScrubEngine() {
  static ScrubEngineState state;
  return state;
}

std::string ApplyFieldRule(std::string_view value, std::string_view replacement,
                           int32_t record_number) {
  if (TrimsToEmpty(value)) return {};
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, record_number);
  std::string_view number(digits, static_cast<size_t>(end - digits));
  return ExpandNumberSigns(replacement, number);
}

}  // namespace karvex
