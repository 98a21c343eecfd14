// The rules file "KQSCRUB.DAT" over an arbitrary image.
//
// ParseScrubRules: a bad image must end in Error(kBadData) naming the file; a good one must be
// exactly what SerializeScrubRules gives for the rules it yields, followed by bytes that are
// not read, and its rules, whatever bytes they hold, must survive the readable text form
// ("karvex rules show", then "rules build").
//
// LoadScrubRules, which reads the same image from the component folder by its own reads, must
// agree: the same rules, false with "No scrub records found in " for none, and for a bad image
// the same refusal with the rules loaded before left in place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "scrub/rules_text.h"

namespace {
using karvex::ScrubRule;
using karvex::fuzz::Check;
using karvex::fuzz::Hex;

constexpr std::string_view kPath = "C:\\KARVEX\\KQSCRUB.DAT";

// The rules of `image`, or nullopt when it is refused.
std::optional<std::vector<ScrubRule>> Parse(std::string_view image) {
  std::vector<ScrubRule> rules;
  try {
    rules = karvex::ParseScrubRules(image, kPath);
  } catch (const karvex::Error& e) {
    Check(e.kind() == karvex::ErrorKind::kBadData,
          std::string("refused with a kind other than kBadData: ") + e.what());
    Check(std::string_view(e.what()).find(kPath) != std::string_view::npos,
          std::string("message does not name the file: ") + e.what());
    return std::nullopt;
  }
  const std::string again = karvex::SerializeScrubRules(rules);
  if (image.empty()) {
    Check(rules.empty(), "an empty image gave rules");
    return rules;
  }
  Check(image.substr(0, again.size()) == again,
        "parsed rules serialise to other bytes: image " + Hex(image) + " gives " + Hex(again));
  Check(karvex::ParseScrubRules(again, kPath) == rules, "serialised rules parse differently");

  const std::string text = karvex::FormatScrubRulesText(rules);
  std::vector<ScrubRule> back;
  try {
    back = karvex::ParseScrubRulesText(text, "shown");
  } catch (const karvex::Error& e) {
    karvex::fuzz::Fail(std::string("the text form of a rules file does not parse: ") + e.what());
  }
  Check(back == rules, "rules do not survive their text form: image " + Hex(image));
  return rules;
}

void CheckLoad(std::string_view image, const std::optional<std::vector<ScrubRule>>& parsed) {
  karvex::fuzz::ClearDrive();
  karvex::fuzz::Drive().WriteFile(std::string(kPath), std::string(image));
  karvex::ScrubEngineState& engine = karvex::ScrubEngine();
  const std::vector<ScrubRule> earlier = {{"EARLIER", "", "Name", "kept #"}};
  engine.Rules = earlier;
  engine.ScrubErrorText.clear();
  bool loaded = false;
  try {
    loaded = karvex::LoadScrubRules();
  } catch (const karvex::Error& e) {
    Check(!parsed, std::string("loading refused an image that parses: ") + e.what());
    Check(e.kind() == karvex::ErrorKind::kBadData,
          std::string("loading refused with a kind other than kBadData: ") + e.what());
    Check(engine.Rules == earlier, "a refused rules file replaced the loaded rules");
    return;
  }
  Check(parsed.has_value(), "loading accepted an image that does not parse: " + Hex(image));
  if (parsed->empty()) {
    Check(!loaded, "a rules file without rules loaded");
    Check(engine.ScrubErrorText.starts_with("No scrub records found in "),
          "no rules, but the error text is: " + engine.ScrubErrorText);
    return;
  }
  Check(loaded, "a rules file with rules did not load: " + engine.ScrubErrorText);
  Check(engine.Rules == *parsed, "loaded rules differ from the parsed ones");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  CheckLoad(image, Parse(image));
  return 0;
}
