// The leak check: every byte of every file of a scrub's output searched for the confidential
// values of the original company (see confidential_values.h).
//
// The output is a folder (every file the folder lists, whatever its name: the files the
// scrub leaves alone and unknown files too) or an attachment (every entry, decrypted and
// inflated with the configured password, never unpacked to disk). Each file is read once;
// large files and entries are cut into pieces that overlap by the longest value (and the
// widest field), searched on several threads.
//
// What counts:
// - A value counts only as a whole word or number (see value_matcher.h): "Wall" in "Drywall"
//   or "SMITH" in the code "SMITHP01" is no match.
// - In an output file that is one of the company's data files, the layout gives the fields'
//   edges: a match that runs across the edge of a rule field or a record is no match, and a
//   match inside a rule field that a rule writes, in a record in use, is the rules' own text.
//   Every other match is evidence, whatever its length or digits.
// - Evidence fails the check (a leak) when the value is held by a field of the sensitive
//   classes of the rules check (tax and social security numbers, bank and card numbers;
//   names, addresses, telephone and e-mail); a value held only by other fields (a carrier, a
//   ship-via code, a date) is a note. A single short word or number (IsWeakEvidence) is weak
//   evidence, reported apart, unless it fills a rule field that no rule wrote: then the field
//   itself was left, whatever the value.
#ifndef KARVEX_TRUST_LEAK_CHECK_H_
#define KARVEX_TRUST_LEAK_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "trust/confidential_values.h"

namespace karvex {

enum class LeakKind {
  kLeak,  // fails the check
  kWeak,  // a single short word or number: reported, does not fail
  kNote,  // a value of no sensitive field: reported, does not fail
};

struct LeakPlace {
  uint32_t output;  // into LeakCheckResult::outputs
  uint64_t offset;  // where the value begins in it
};

// One value found, of one kind, with where it was found.
struct LeakFinding {
  LeakKind kind;
  // The value's file, field, record, class and length; of weak evidence and notes of a check
  // that found no leak, only the length and whether the class is sensitive (kName stands for
  // every sensitive class) are known: `origin_known` is false.
  RecoveredValue value;
  bool origin_known = true;
  bool fills_kept_field = false;  // found filling a rule field that no rule wrote
  uint64_t count = 0;             // places it was found
  std::vector<LeakPlace> places;  // the first kMaxPlaces, by output file, then offset
};

inline constexpr size_t kMaxPlaces = 8;

struct LeakCheckResult {
  std::vector<std::string> outputs;  // the output files (entry names) in the folder's order
  uint64_t files = 0;                // read completely
  uint64_t bytes = 0;
  uint64_t hits = 0;   // places of leaks
  uint64_t weak = 0;   // places of weak evidence
  uint64_t notes = 0;  // places of notes
  // Leaks first, then weak evidence, then notes; each kind by its first place.
  std::vector<LeakFinding> findings;
};

// Searches the files of the Windows folder `folder` (normalised) on up to `threads` threads
// (0: the machine's, at most eight). Throws karvex::Error naming the file when one cannot be
// listed, opened or read completely.
LeakCheckResult CheckFolderForLeaks(const ConfidentialValues& values, const std::string& folder,
                                    unsigned threads = 0);

// Searches every entry of the ZIP archive at the Windows path `archive`, opened with
// `password`, as CheckFolderForLeaks searches files. Throws karvex::Error when the archive
// cannot be read completely (damaged, not a ZIP archive, the password does not open it).
LeakCheckResult CheckArchiveForLeaks(const ConfidentialValues& values, const std::string& archive,
                                     const std::string& password, unsigned threads = 0);

}  // namespace karvex

#endif  // KARVEX_TRUST_LEAK_CHECK_H_
