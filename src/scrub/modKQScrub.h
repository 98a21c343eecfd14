// The scrub engine's rules and field rule, and the engine's shared state (the driver that
// uses them sits above the data-file layouts, in driver/scrub_driver.h).
//
// Rules file "KQSCRUB.DAT" beside the component library, little-endian, no header:
//   int32 rule count N, then N rule records back to back; a rule record is four texts
//   (file name, spare text, field name, replacement text), each a uint16 length L followed
//   by L Windows-1252 bytes.
#ifndef KARVEX_SCRUB_MODKQSCRUB_H_
#define KARVEX_SCRUB_MODKQSCRUB_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvex {

inline constexpr std::string_view kRulesFileName = "KQSCRUB.DAT";

struct ScrubRule {
  std::string FileBaseName;     // data file the rule was written for; only orders look at it
  std::string SpareText;        // kept, never used
  std::string FieldName;        // compared with the layouts' rule field names, ignoring case
  std::string ReplacementText;  // "#" stands for the record number

  friend bool operator==(const ScrubRule&, const ScrubRule&) = default;
};

// The engine's shared state: one instance per process, kept between runs.
struct ScrubEngineState {
  std::string ScrubFolder;       // folder to scrub, ending in a backslash
  std::vector<ScrubRule> Rules;  // rules 1..N in file order (index 0 is rule 1)
  int64_t CompanyVersion = 0;    // version x 10000, from the company settings file
  std::string ScrubErrorText;    // the last failure message
};

// The one home of the shared state.
ScrubEngineState& ScrubEngine();

// Parses a rules file image. Throws Error(kBadData) naming `path` for a negative count or a
// file shorter than its count says; never allocates by the count before checking it.
std::vector<ScrubRule> ParseScrubRules(std::string_view image, std::string_view path);
// The rules file image of `rules` (count, then the rule records).
std::string SerializeScrubRules(const std::vector<ScrubRule>& rules);

// The rules file: the normalised component folder + "KQSCRUB.DAT".
std::string ScrubRulesPath();

// Loads the rules of the component folder into the shared state. False with the error text
// set when the file is missing or holds no rules; throws when it cannot be read or is
// malformed, leaving the previous rules in place.
bool LoadScrubRules();

// The new value of a field: empty when `value` trims to empty, else `replacement` with every
// "#" replaced by the decimal `record_number`.
std::string ApplyFieldRule(std::string_view value, std::string_view replacement,
                           int32_t record_number);

}  // namespace karvex

#endif  // KARVEX_SCRUB_MODKQSCRUB_H_
