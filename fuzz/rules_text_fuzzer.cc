// ParseScrubRulesText, the text form that "karvex rules build" reads, over arbitrary text. A
// bad text must end in Error(kBadData) naming the source and line; the rules of a good one
// must survive text -> file -> text -> rules unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "scrub/rules_text.h"

namespace {
constexpr std::string_view kSource = "rules.txt";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using karvex::fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<karvex::ScrubRule> rules;
  try {
    rules = karvex::ParseScrubRulesText(text, kSource);
  } catch (const karvex::Error& e) {
    Check(e.kind() == karvex::ErrorKind::kBadData,
          std::string("refused with a kind other than kBadData: ") + e.what());
    Check(std::string_view(e.what()).starts_with(std::string(kSource) + ":"),
          std::string("message does not name the source and line: ") + e.what());
    return 0;
  }
  const std::string image = karvex::SerializeScrubRules(rules);
  Check(karvex::ParseScrubRules(image, "KQSCRUB.DAT") == rules,
        "rules do not survive the rules file");
  const std::string formatted = karvex::FormatScrubRulesText(rules);
  std::vector<karvex::ScrubRule> back;
  try {
    back = karvex::ParseScrubRulesText(formatted, "formatted");
  } catch (const karvex::Error& e) {
    karvex::fuzz::Fail(std::string("the text form of parsed rules does not parse: ") + e.what());
  }
  Check(back == rules, "rules do not survive their text form");
  Check(karvex::FormatScrubRulesText(back) == formatted, "the text form is not stable");
  return 0;
}
