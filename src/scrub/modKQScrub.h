// The scrub engine's rules and field rule, and the engine's state with its runs (the driver
// that uses them sits above the data-file layouts, in driver/scrub_driver.h).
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

class Env;

inline constexpr std::string_view kRulesFileName = "KQSCRUB.DAT";

struct ScrubRule {
  std::string FileBaseName;     // data file the rule was written for; only orders look at it
  std::string SpareText;        // kept, never used
  std::string FieldName;        // compared with the layouts' rule field names, ignoring case
  std::string ReplacementText;  // "#" stands for the record number

  friend bool operator==(const ScrubRule&, const ScrubRule&) = default;
};

// The engine's state. Each thread of the host has its own, kept between that thread's runs
// and never shared with another thread (the controls of one apartment are independent of
// another's); each run works on a state of its own (ScrubRun).
struct ScrubEngineState {
  std::string ScrubFolder;       // folder to scrub, ending in a backslash
  std::vector<ScrubRule> Rules;  // rules 1..N in file order (index 0 is rule 1)
  int64_t CompanyVersion = 0;    // version x 10000, from the company settings file
  std::string ScrubErrorText;    // the last failure message
};

// The one home of the state, as the calling thread's code sees it: while a run is in progress
// on this thread, that run's own state; otherwise, and during a message-loop turn that the run
// gives (ScrubMessageLoopTurn), the thread's, which holds what its last run left. A run's
// worker threads never call it: the run hands them what they need (the rules, resolved) and
// takes their faults back.
ScrubEngineState& ScrubEngine();

// The reason a run started while another is in progress on the same thread is refused.
inline constexpr std::string_view kScrubAlreadyRunning =
    "a scrub is already running on this thread";

// One run of the engine on the calling thread, for the object's lifetime. The run works on a
// copy of the thread's state taken at its start, and its state becomes the thread's at its
// end. A run begun inside it (the driver under the Scrubber's Execute) is part of it. A run
// begun from a message-loop turn that the run gives (a host's message handler re-entering) is
// refused: refused() is true and the thread's ScrubErrorText is kScrubAlreadyRunning, while the
// run in progress, its result and the state it leaves are unchanged.
class ScrubRun {
 public:
  ScrubRun();
  ~ScrubRun();
  ScrubRun(const ScrubRun&) = delete;
  ScrubRun& operator=(const ScrubRun&) = delete;

  bool refused() const { return refused_; }

 private:
  friend ScrubEngineState& ScrubEngine();
  friend void ScrubMessageLoopTurn(Env& env);

  ScrubEngineState state_;
  bool owner_ = false;  // began the run (not part of an enclosing one, not refused)
  bool refused_ = false;
  bool suspended_ = false;  // in a message-loop turn that the run gives
};

// Gives the host's message loop a turn (Env::MessageLoopTurn) from the engine's code on the
// calling thread. For the turn's length the run in progress on the thread is suspended: the
// host's code in the turn sees the thread's state, and a run it begins is refused.
void ScrubMessageLoopTurn(Env& env);

// Parses a rules file image. Throws Error(kBadData) naming `path` for a negative count or a
// file shorter than its count says; never allocates by the count before checking it.
std::vector<ScrubRule> ParseScrubRules(std::string_view image, std::string_view path);
// The rules file image of `rules` (count, then the rule records).
std::string SerializeScrubRules(const std::vector<ScrubRule>& rules);

// The rules file: the normalised component folder + "KQSCRUB.DAT".
std::string ScrubRulesPath();

// Loads the rules of the component folder into the engine's state (ScrubEngine()). False with the
// error text set when the file is missing or holds no rules; throws when it cannot be read or is
// malformed, leaving the previous rules in place.
bool LoadScrubRules();

// The new value of a field: empty when `value` trims to empty, else `replacement` with every
// "#" replaced by the decimal `record_number`.
std::string ApplyFieldRule(std::string_view value, std::string_view replacement,
                           int32_t record_number);

}  // namespace karvex

#endif  // KARVEX_SCRUB_MODKQSCRUB_H_
