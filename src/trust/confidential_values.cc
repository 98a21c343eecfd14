#include "trust/confidential_values.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

#include "datafiles/datafiles.h"
#include "driver/scrub_driver.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "scrub/record_scrub.h"

namespace karvex {
namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether v[i..] continues the rule's output from template position j (v may end anywhere);
// a "#" stands for one to `digits` digits.
bool MatchInside(std::string_view v, size_t i, std::string_view t, size_t j, size_t digits) {
  if (i == v.size()) return true;
  if (j == t.size()) return false;
  if (t[j] == '#') {
    for (size_t k = i; k < v.size() && k - i < digits && IsDigit(v[k]); ++k) {
      if (MatchInside(v, k + 1, t, j + 1, digits)) return true;
    }
    return false;
  }
  if (UpperCp1252(v[i]) != UpperCp1252(t[j])) return false;
  return MatchInside(v, i + 1, t, j + 1, digits);
}

// A value of digits only needs more of them to stand for anyone: four or five digits (an
// expiry date, a zip code) occur by chance in numbers, and beside each other in replacement
// texts ("...1111" and "1299" hold "1129").
constexpr size_t kMinDigitsOnly = 6;

bool ShortNumber(std::string_view value) {
  return value.size() < kMinDigitsOnly && std::all_of(value.begin(), value.end(), IsDigit);
}

size_t DecimalDigits(uint64_t n) {
  size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// A text field of a layout, and where its values are recorded.
struct FieldToRead {
  const FieldSpec* spec;
  uint32_t name_index;
};

class Collector {
 public:
  // `most_records`: the most records a file of the company holds, which bounds the record
  // numbers a rule can write.
  Collector(ConfidentialValues& out, const std::vector<ScrubRule>& rules, uint64_t most_records)
      : out_(out), rules_(rules), record_digits_(DecimalDigits(most_records)) {}

  void ReadFile(const std::string& name, const RecordLayout& layout) {
    const uint32_t file_index = static_cast<uint32_t>(out_.files.size());
    out_.files.push_back(name);
    const std::vector<FieldToRead> fields = FieldsOf(layout);
    const std::string path = out_.folder + name;
    std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
    const uint64_t size = file->Size();
    if (layout.single_record) {
      std::vector<char> record(layout.layout_length, ' ');
      ReadFully(*file, path, 0, record.data(),
                static_cast<size_t>(std::min<uint64_t>(size, layout.layout_length)));
      Record(record.data(), layout, fields, file_index, 1);
      return;
    }
    const uint64_t length = layout.record_length;
    const uint64_t count = (size + length - 1) / length;
    const uint64_t per_chunk = std::max<uint64_t>(1, kChunkBytes / length);
    std::vector<char> buffer(
        static_cast<size_t>(std::min(per_chunk, std::max<uint64_t>(count, 1)) * length));
    for (uint64_t first = 0; first < count; first += per_chunk) {
      const uint64_t in_chunk = std::min(per_chunk, count - first);
      const uint64_t offset = first * length;
      const size_t span = static_cast<size_t>(in_chunk * length);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(span, size - offset));
      ReadFully(*file, path, offset, buffer.data(), want);
      // The bytes an incomplete last record lacks read as spaces, as the scrub reads them.
      std::fill(buffer.begin() + static_cast<ptrdiff_t>(want),
                buffer.begin() + static_cast<ptrdiff_t>(span), ' ');
      for (uint64_t k = 0; k < in_chunk; ++k) {
        Record(buffer.data() + k * length, layout, fields, file_index, first + k + 1);
      }
    }
  }

 private:
  static void ReadFully(File& file, const std::string& path, uint64_t offset, char* into,
                        size_t n) {
    const size_t got = file.ReadAt(offset, into, n);
    if (got != n) {
      throw Error(ErrorKind::kIoError, "cannot read " + path + " completely: it ended at byte " +
                                           std::to_string(offset + got));
    }
  }

  std::vector<FieldToRead> FieldsOf(const RecordLayout& layout) {
    std::vector<FieldToRead> fields;
    for (const FieldSpec& spec : layout.fields) {
      if (spec.kind != FieldKind::kText) continue;  // numbers are no text to leak
      fields.push_back({&spec, FieldIndex(spec.rule_name)});
    }
    return fields;
  }

  uint32_t FieldIndex(std::string_view name) {
    auto [it, added] = field_index_.emplace(std::string(name), out_.field_names.size());
    if (added) out_.field_names.emplace_back(name);
    return it->second;
  }

  void Record(const char* record, const RecordLayout& layout,
              const std::vector<FieldToRead>& fields, uint32_t file, uint64_t number) {
    ++out_.records_read;
    if (FailedInUseCheck(record, layout)) return;
    for (const FieldToRead& f : fields) {
      const std::string value = QPTrim(std::string_view(record + f.spec->offset, f.spec->width));
      if (value.empty()) continue;
      if (out_.matcher.Contains(value)) continue;
      if (value.size() < ValueMatcher::kMinLength || value.size() > ValueMatcher::kMaxLength ||
          ShortNumber(value) || RuleOutputHolds(value)) {
        ++out_.values_skipped;
        continue;
      }
      out_.matcher.Add(value, {file, f.name_index, number});
    }
  }

  // Values the rules' own output holds are skipped; each distinct one is tested once.
  bool RuleOutputHolds(const std::string& value) {
    if (skipped_.count(value)) return true;
    const bool holds = std::any_of(rules_.begin(), rules_.end(), [&](const ScrubRule& r) {
      return AppearsInRuleOutput(value, r.ReplacementText, record_digits_);
    });
    if (holds) skipped_.insert(value);
    return holds;
  }

  ConfidentialValues& out_;
  const std::vector<ScrubRule>& rules_;
  size_t record_digits_;
  std::unordered_set<std::string> skipped_;
  std::map<std::string, uint32_t> field_index_;
};

}  // namespace

bool AppearsInRuleOutput(std::string_view value, std::string_view replacement,
                         size_t record_digits) {
  if (value.empty()) return false;
  for (size_t j = 0; j < replacement.size(); ++j) {
    if (MatchInside(value, 0, replacement, j, record_digits)) return true;
  }
  return false;
}

ConfidentialValues CollectConfidentialValues(const std::string& folder, const std::string& id,
                                             const std::vector<ScrubRule>& rules) {
  ConfidentialValues out;
  out.folder = folder;
  out.id = id;
  Env* env = CurrentEnv();
  const std::string company = folder + "COMPANY." + id;
  if (!env->PathExists(company)) {
    throw Error(ErrorKind::kNotFound,
                folder + " holds no company " + id + ": there is no COMPANY." + id);
  }
  out.company_version = ReadCompanyVersion(company);
  std::vector<std::pair<std::string, const RecordLayout*>> data_files;
  uint64_t most_records = 1;
  for (const std::string& name : env->ListFiles(folder + "*." + id)) {
    const FileDispatch dispatch = DispatchFor(DataFileBaseName(name), out.company_version);
    if (dispatch.action != FileAction::kScrub) continue;
    data_files.emplace_back(name, dispatch.layout);
    if (!dispatch.layout->single_record) {
      most_records = std::max(most_records,
                              env->GetFileSize(folder + name) / dispatch.layout->record_length + 1);
    }
  }
  Collector collector(out, rules, most_records);
  for (const auto& [name, layout] : data_files) collector.ReadFile(name, *layout);
  out.matcher.Build();
  return out;
}

}  // namespace karvex
