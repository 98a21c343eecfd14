// The confidential values of a company, as the leak check searches for them.
//
// Every data file of the company that the scrub driver dispatches to a layout (by the same
// choice of layout, the company's version included) is read record by record; of every
// record in use, the text of every rule field that is not blank is one value, trimmed of its
// padding. The company settings file is one of those files, so its name, address, contacts,
// telephone numbers, e-mail and tax identifiers are values too. Skipped, so that the check
// does not flood: values shorter than ValueMatcher::kMinLength (a state, an initial, one or
// two digits), values of fewer than six digits and nothing else (an expiry date, a zip code),
// and a value that the rules' own output holds (it is in every record a rule
// writes: "Main St" of a replacement text "100 Main St", "1111" of a test card number).
#ifndef KARVEX_TRUST_CONFIDENTIAL_VALUES_H_
#define KARVEX_TRUST_CONFIDENTIAL_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scrub/modKQScrub.h"
#include "trust/value_matcher.h"

namespace karvex {

struct ConfidentialValues {
  std::string folder;  // the company's normalised folder
  std::string id;
  int64_t company_version = 0;
  std::vector<std::string> files;        // the data files read (names), ValueOrigin::file
  std::vector<std::string> field_names;  // ValueOrigin::field
  uint64_t records_read = 0;
  uint64_t values_skipped = 0;  // too short, or written by a rule
  ValueMatcher matcher;         // built
};

// Collects the values of company `id` in the Windows folder `folder`. `rules` are the rules
// whose own output is not a finding (normally the component's rules file). Throws
// karvex::Error, naming the file, when the folder holds no company settings file for `id`
// or a data file cannot be opened or read completely.
// The files are read on up to `threads` threads (0: the machine's, at most eight), each in
// runs of records of about 2 MiB.
ConfidentialValues CollectConfidentialValues(const std::string& folder, const std::string& id,
                                             const std::vector<ScrubRule>& rules,
                                             unsigned threads = 0);

// True when `value` occurs in what a rule with `replacement` writes for a record number of at
// most `record_digits` digits (the replacement with that number for every "#"), compared
// without regard to case.
bool AppearsInRuleOutput(std::string_view value, std::string_view replacement,
                         size_t record_digits);

}  // namespace karvex

#endif  // KARVEX_TRUST_CONFIDENTIAL_VALUES_H_
