// The fixed-record scrub procedure, driven by a layout description.
//
// A data file is a sequence of records of one length, numbered from 1, no header. A layout
// names the record length, the record-in-use tests and the rule fields; the procedure walks
// the records, skips those not in use, sets each field a rule names through ApplyFieldRule and
// writes the records back in large blocks. A record not in use is never changed: it goes back
// with the bytes that were read. Bytes outside the fields keep their values.
#ifndef KARVEX_SCRUB_RECORD_SCRUB_H_
#define KARVEX_SCRUB_RECORD_SCRUB_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace karvex {

enum class InUseTest {
  kNotBlank,         // trimmed of spaces, not empty (NUL bytes are not blank)
  kFirstByteNotNul,  // first byte is not 0
  kReadsAsNumber,    // spaces, sign, digits, one decimal point; nothing else
};

struct InUseCheck {
  uint32_t offset;
  uint32_t width;
  InUseTest test;
};

enum class FieldKind {
  kText,          // space-padded text set through ApplyFieldRule
  kPcNumber,      // customer "PC": signed 32-bit, set from the replacement text as a number
  kEftTypeNumber  // company "EFTType": signed 16-bit, "#" read as 1, set as a number
};

struct FieldSpec {
  std::string_view rule_name;
  uint32_t offset;
  uint32_t width;
  FieldKind kind = FieldKind::kText;
};

// A record-in-use test that is not a plain list of checks (customer, depreciation).
using InUsePredicate = bool (*)(const uint8_t* record);

struct RecordLayout {
  std::string_view module;                    // e.g. "modScrubEmplFile", for messages and tests
  uint32_t record_length;                     // the length the file is opened and counted with
  uint32_t layout_length;                     // bytes the layout covers; the rest keep their value
  std::span<const InUseCheck> in_use;         // all must pass, in order
  std::span<const FieldSpec> fields;          // rule field names in match order
  InUsePredicate in_use_predicate = nullptr;  // replaces `in_use` when set
  bool single_record = false;                 // company file: one record at byte 0, no size check,
                               // no message-loop turn; false only when the file cannot
                               // be opened, read or written
  bool filter_by_file_name = false;  // orders: only rules whose FileBaseName is the base name
};

// Scrubs the file at Windows path `path` with `layout` and the loaded rules. `base_name` is
// the file's upper-case base name (used only when the layout filters by file name). Returns
// false, with the engine's error text set, on a size mismatch or a file that cannot be opened,
// read or written (the records that could be processed still are). An incomplete last record
// is processed with the bytes it lacks read as spaces; the file's length never changes. The
// bytes read are reported to the Env (ReportWork) chunk by chunk, the file's size in all.
bool ScrubRecordFile(const std::string& path, const RecordLayout& layout,
                     std::string_view base_name = {});

// Copies the file at `from` to the new file `to` (nothing may have that name) scrubbed on the
// way: `to` gets exactly the bytes that copying it and then ScrubRecordFile(to, ...) would
// leave, while every byte is read and written once and `from` is only read. An error reading
// `from` or creating or writing `to` is thrown, as a copy's would be, and leaves no `to`;
// a fault of the scrub (a size that is not a whole number of records, a layout that cannot
// be used) returns false with the engine's error text set, the copy made whole.
bool CopyScrubbedRecordFile(const std::string& from, const std::string& to,
                            const RecordLayout& layout, std::string_view base_name = {});

// CopyScrubbedRecordFile made ready, on the calling thread, to run on another: the rules are
// taken now, and the step gives no message-loop turns, reports no work and leaves the engine
// alone. It returns its fault's text (empty when there was none) instead of setting the
// engine's, and throws what CopyScrubbedRecordFile throws; the bytes of `from` it has done are
// added to `meter` as it goes (may be null). Empty for the company file's single record and
// for a layout that cannot be used: those are copied with CopyScrubbedRecordFile.
std::function<std::string()> PrepareCopyScrub(const std::string& from, const std::string& to,
                                              const RecordLayout& layout,
                                              std::string_view base_name = {},
                                              std::atomic<uint64_t>* meter = nullptr);

// The record-in-use test of `layout` on one record (at least layout_length bytes): nullopt
// when the record is in use; else the index in layout.in_use of the first check that fails,
// or layout.in_use.size() when the layout's own predicate says no.
std::optional<size_t> FailedInUseCheck(const char* record, const RecordLayout& layout);

}  // namespace karvex

#endif  // KARVEX_SCRUB_RECORD_SCRUB_H_
