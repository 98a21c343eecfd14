// ParseScrubRules over an arbitrary rules file image. A bad image must end in Error(kBadData);
// a good one must be exactly what SerializeScrubRules gives for the rules it yields, followed
// by bytes that are not read, and its rules, whatever bytes they hold, must survive the
// readable text form ("karvex rules show", then "rules build").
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
constexpr std::string_view kPath = "C:\\KARVEX\\KQSCRUB.DAT";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using karvex::fuzz::Check;
  using karvex::fuzz::Hex;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  std::vector<karvex::ScrubRule> rules;
  try {
    rules = karvex::ParseScrubRules(image, kPath);
  } catch (const karvex::Error& e) {
    Check(e.kind() == karvex::ErrorKind::kBadData,
          std::string("refused with a kind other than kBadData: ") + e.what());
    Check(std::string_view(e.what()).find(kPath) != std::string_view::npos,
          std::string("message does not name the file: ") + e.what());
    return 0;
  }
  const std::string again = karvex::SerializeScrubRules(rules);
  if (image.empty()) {
    Check(rules.empty(), "an empty image gave rules");
    return 0;
  }
  Check(image.substr(0, again.size()) == again,
        "parsed rules serialise to other bytes: image " + Hex(image) + " gives " + Hex(again));
  Check(karvex::ParseScrubRules(again, kPath) == rules, "serialised rules parse differently");

  const std::string text = karvex::FormatScrubRulesText(rules);
  std::vector<karvex::ScrubRule> back;
  try {
    back = karvex::ParseScrubRulesText(text, "shown");
  } catch (const karvex::Error& e) {
    karvex::fuzz::Fail(std::string("the text form of a rules file does not parse: ") + e.what());
  }
  Check(back == rules, "rules do not survive their text form: image " + Hex(image));
  return 0;
}
