// The confidential values of a company, as the leak check searches for them.
//
// Every data file of the company that the scrub driver dispatches to a layout (by the same
// choice of layout, the company's version included) is read record by record; of every
// record in use, the text of every rule field that is not blank is one value, trimmed of its
// padding. The company settings file is one of those files, so its name, address, contacts,
// telephone numbers, e-mail and tax identifiers are values too. Skipped, so that the check
// does not flood: values shorter than ValueMatcher::kMinLength (a state, an initial, one or
// two digits) and values of fewer than six digits and nothing else (an expiry date, a zip
// code): both occur by chance in any company's numbers.
//
// What the rules write is no finding by where it stands, not by what it says: for every data
// file the set keeps which of its records are in use and what the rules write into each rule
// field of its layout, so that the check can tell a field the scrub wrote (it holds the
// rules' own text) from any other place, a field the rules name but that holds something
// else (a scrub by other rules) included.
//
// The set keeps no value's text or origin; the origins of the few values that hit are found
// again afterwards (RecoverOrigins), from their fingerprints.
#ifndef KARVEX_TRUST_CONFIDENTIAL_VALUES_H_
#define KARVEX_TRUST_CONFIDENTIAL_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scrub/modKQScrub.h"
#include "scrub/record_scrub.h"
#include "trust/rules_check.h"
#include "trust/value_matcher.h"

namespace karvex {

// Where a value was collected from.
struct ValueOrigin {
  uint32_t file = 0;    // into ConfidentialValues::files
  uint32_t field = 0;   // into ConfidentialValues::field_names
  uint64_t record = 0;  // from 1
};

// A data file of the company as the scrub treats it.
struct ScrubbedFile {
  std::string name;  // as the folder lists it
  const RecordLayout* layout;
  std::vector<uint8_t> in_use;  // by record from 0: 1 when the scrub works on it
  // By field of the layout: the replacement texts of the rules that reach it, in the order
  // the scrub applies them (none: no rule writes it).
  std::vector<std::vector<std::string>> writes;

  // Whether `field` (an index into the layout's fields) of record `number` (from 1) holds
  // exactly what the rules write there: `bytes` are the field's bytes.
  bool HoldsRulesOutput(size_t field, uint64_t number, std::string_view bytes) const;
};

struct ConfidentialValues {
  std::string folder;  // the company's normalised folder
  std::string id;
  int64_t company_version = 0;
  std::vector<std::string> files;        // the data files read (names), ValueOrigin::file
  std::vector<std::string> field_names;  // ValueOrigin::field
  std::vector<ScrubbedFile> scrubbed;    // by ValueOrigin::file
  std::vector<ScrubRule> rules;
  uint64_t records_read = 0;
  uint64_t values_skipped = 0;  // too short, or a short number
  ValueMatcher matcher;         // built
  unsigned threads = 0;

  // The data file of the company whose name is `name` (without regard to case); null when
  // there is none.
  const ScrubbedFile* FindScrubbed(std::string_view name) const;
};

// Collects the values of company `id` in the Windows folder `folder`. `rules` are the rules
// the scrub ran with: a field they write is no finding. Throws karvex::Error, naming the
// file, when the folder holds no company settings file for `id` or a data file cannot be
// opened or read completely.
// The files are read on up to `threads` threads (0: the machine's, at most eight), each in
// runs of records of about 2 MiB.
ConfidentialValues CollectConfidentialValues(const std::string& folder, const std::string& id,
                                             const std::vector<ScrubRule>& rules,
                                             unsigned threads = 0);

// What is known of a value that hit, found again in the company.
struct RecoveredValue {
  ValueOrigin origin;        // of its most sensitive field; the first record of that
  Sensitivity sensitivity;   // the most sensitive of the fields that hold it
  bool weak = false;         // a single short word or number (see IsWeakEvidence)
  uint32_t length = 0;
};

// Reads the company again and finds the values whose fingerprints are `wanted`; a
// fingerprint no value has (a chance collision of a scan) is absent from the answer. Throws
// as CollectConfidentialValues does.
std::unordered_map<uint64_t, RecoveredValue> RecoverOrigins(
    const ConfidentialValues& values, const std::unordered_set<uint64_t>& wanted);

// Whether a value, alone, says little about anyone: one word of at most five letters (a
// surname like "Smith", a first name like "Mark"), any one word held only by first-name
// fields, or six digits and nothing else (a date, an authorisation code: a company's
// numbers hold such runs by chance).
bool IsWeakEvidence(std::string_view value, bool first_names_only);

}  // namespace karvex

#endif  // KARVEX_TRUST_CONFIDENTIAL_VALUES_H_
