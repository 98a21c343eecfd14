// A data file decoded record by record through the layout the scrub chooses for it, and two
// versions of one data file compared field by field (before and after a scrub).
#ifndef KARVEX_TRUST_RECORD_VIEW_H_
#define KARVEX_TRUST_RECORD_VIEW_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "scrub/record_scrub.h"

namespace karvex {

struct FieldValue {
  const FieldSpec* layout_field;
  std::string text;    // kText: the bytes as stored, padding included
  int64_t number = 0;  // the number kinds
};

struct RecordView {
  uint64_t number;  // from 1
  bool in_use;
  std::string not_in_use;  // which test failed, for people; empty when in use
  uint32_t present;        // bytes of the record the file holds (less for an incomplete last)
  std::string bytes;       // the record, the missing bytes of an incomplete one as spaces
  std::vector<FieldValue> fields;
};

class DataFileView {
 public:
  // Opens the data file at the Windows path `path` with the layout the scrub driver chooses for
  // its base name and `company_version`. Throws karvex::Error when no layout scrubs files of
  // that name, the file cannot be opened, or it is shorter than one record.
  DataFileView(const std::string& path, int64_t company_version);

  const RecordLayout& layout() const { return *layout_; }
  const std::string& base_name() const { return base_; }
  uint64_t size() const { return size_; }
  uint32_t record_length() const;
  uint64_t record_count() const;
  // Record `number` (1 to record_count()). Throws karvex::Error when it cannot be read.
  RecordView Record(uint64_t number);

 private:
  std::string path_;
  std::string base_;
  const RecordLayout* layout_;
  std::unique_ptr<File> file_;
  uint64_t size_ = 0;
};

// The version of the company whose data file is at `path`: the company settings file beside
// it ("COMPANY" with the same extension); nullopt when there is none.
std::optional<int64_t> CompanyVersionBeside(const std::string& path);

// For people: the record-in-use test `index` of `layout` (FailedInUseCheck's answer) as the
// reason a record is not in use.
std::string DescribeFailedCheck(const RecordLayout& layout, size_t index);

struct FieldChange {
  const FieldSpec* layout_field;
  FieldValue before;
  FieldValue after;
};

struct RecordDiff {
  uint64_t number;
  bool in_use;                       // in the file before
  std::vector<FieldChange> changed;  // rule fields that differ
  std::vector<uint32_t> outside;     // offsets in the record of other bytes that differ
};

struct FileDiff {
  uint64_t records = 0;  // compared
  uint64_t size_before = 0;
  uint64_t size_after = 0;
  uint64_t outside_bytes = 0;  // bytes differing outside the rule fields of records in use
  std::vector<RecordDiff> differing;
};

// Compares records `first` to `last` of two versions of a data file (same layout) field by
// field. A byte may change only inside a rule field of a record in use (as the file was
// before); every other difference, and a difference of length, is counted as outside.
FileDiff DiffDataFiles(DataFileView& before, DataFileView& after, uint64_t first, uint64_t last);

}  // namespace karvex

#endif  // KARVEX_TRUST_RECORD_VIEW_H_
