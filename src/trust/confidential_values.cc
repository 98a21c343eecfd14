#include "trust/confidential_values.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "datafiles/datafiles.h"
#include "driver/scrub_driver.h"
#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "scrub/record_scrub.h"
#include "trust/parallel.h"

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
  const FieldSpec* layout_field;
  uint32_t name_index;
};

struct DataFile {
  std::string name;
  const RecordLayout* layout;
  std::vector<FieldToRead> fields;
  uint64_t size;
};

// One run of records of one file, read by one thread.
struct Task {
  size_t file;
  uint64_t first;  // record index from 0
  uint64_t count;
};

constexpr uint64_t kTaskBytes = uint64_t{2} << 20;

// The bytes of its file that a task reads.
uint64_t TaskBytes(const DataFile& f, const Task& task) {
  if (f.layout->single_record) return f.size;
  const uint64_t length = f.layout->record_length;
  const uint64_t offset = task.first * length;
  return offset >= f.size ? 0 : std::min(task.count * length, f.size - offset);
}

void ReadFully(File& file, const std::string& path, uint64_t offset, char* into, size_t n) {
  const size_t got = file.ReadAt(offset, into, n);
  if (got != n) {
    throw Error(ErrorKind::kIoError, "cannot read " + path + " completely: it ended at byte " +
                                         std::to_string(offset + got));
  }
}

// What one thread keeps between its tasks.
class Collector {
 public:
  // `record_digits`: the digits of the most records a file of the company holds, which bounds
  // the record numbers a rule can write.
  Collector(const std::vector<ScrubRule>& rules, size_t record_digits)
      : record_digits_(record_digits) {
    for (const ScrubRule& r : rules) {
      RuleText text{&r.ReplacementText, {}};
      for (char c : r.ReplacementText) {
        if (c == '#') {
          for (char d = '0'; d <= '9'; ++d) text.bytes.set(static_cast<uint8_t>(d));
        } else {
          text.bytes.set(static_cast<uint8_t>(UpperCp1252(c)));
        }
      }
      rules_.push_back(std::move(text));
    }
  }

  // Reads one task's records into `found`; counts records and skipped values.
  void Read(const std::string& folder, const DataFile& f, uint32_t file_index, const Task& task,
            ValueMatcher& found) {
    const std::string path = folder + f.name;
    std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
    const RecordLayout& layout = *f.layout;
    if (layout.single_record) {
      std::vector<char> record(layout.layout_length, ' ');
      ReadFully(*file, path, 0, record.data(),
                static_cast<size_t>(std::min<uint64_t>(f.size, layout.layout_length)));
      Record(record.data(), f, file_index, 1, found);
      return;
    }
    const uint64_t length = layout.record_length;
    const uint64_t per_chunk = std::max<uint64_t>(1, kChunkBytes / length);
    std::vector<char> buffer(static_cast<size_t>(std::min(per_chunk, task.count) * length));
    for (uint64_t done = 0; done < task.count; done += per_chunk) {
      const uint64_t first = task.first + done;
      const uint64_t in_chunk = std::min(per_chunk, task.count - done);
      const uint64_t offset = first * length;
      const size_t span = static_cast<size_t>(in_chunk * length);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(span, f.size - offset));
      ReadFully(*file, path, offset, buffer.data(), want);
      // The bytes an incomplete last record lacks read as spaces, as the scrub reads them.
      std::fill(buffer.begin() + static_cast<ptrdiff_t>(want),
                buffer.begin() + static_cast<ptrdiff_t>(span), ' ');
      for (uint64_t k = 0; k < in_chunk; ++k) {
        Record(buffer.data() + k * length, f, file_index, first + k + 1, found);
      }
    }
  }

  uint64_t records = 0;
  uint64_t skipped = 0;

 private:
  void Record(const char* record, const DataFile& f, uint32_t file, uint64_t number,
              ValueMatcher& found) {
    ++records;
    if (FailedInUseCheck(record, *f.layout)) return;
    for (const FieldToRead& field : f.fields) {
      const std::string value =
          QPTrim(std::string_view(record + field.layout_field->offset, field.layout_field->width));
      if (value.empty() || found.Contains(value)) continue;
      if (value.size() < ValueMatcher::kMinLength || value.size() > ValueMatcher::kMaxLength ||
          ShortNumber(value) || RuleOutputHolds(value)) {
        ++skipped;
        continue;
      }
      found.Add(value, {file, field.name_index, number});
    }
  }

  // Values the rules' own output holds are skipped; each distinct one is tested once.
  bool RuleOutputHolds(const std::string& value) {
    if (skipped_.count(value)) return true;
    // Only a rule whose output has every byte of the value can hold it: most values are told
    // apart by their bytes alone, without matching each rule.
    std::bitset<256> bytes;
    for (char c : value) bytes.set(static_cast<uint8_t>(UpperCp1252(c)));
    const bool holds = std::any_of(rules_.begin(), rules_.end(), [&](const RuleText& r) {
      return (bytes & ~r.bytes).none() &&
             AppearsInRuleOutput(value, *r.replacement, record_digits_);
    });
    if (holds) skipped_.insert(value);
    return holds;
  }

  // A rule's replacement text and the bytes its output can hold (folded; digits for "#").
  struct RuleText {
    const std::string* replacement;
    std::bitset<256> bytes;
  };
  std::vector<RuleText> rules_;
  size_t record_digits_;
  std::unordered_set<std::string> skipped_;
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
                                             const std::vector<ScrubRule>& rules,
                                             unsigned threads) {
  ConfidentialValues out;
  out.folder = folder;
  // The ID as the selection dialog hands it over may be padded ("AB "); the files are not.
  out.id = CompanyFileExtension(id);
  Env* env = CurrentEnv();
  const std::string company = folder + "COMPANY." + out.id;
  if (!env->PathExists(company)) {
    throw Error(ErrorKind::kNotFound,
                folder + " holds no company " + out.id + ": there is no COMPANY." + out.id);
  }
  out.company_version = ReadCompanyVersion(company);

  std::map<std::string, uint32_t> field_index;
  std::vector<DataFile> files;
  std::vector<Task> tasks;
  uint64_t most_records = 1;
  for (const std::string& name : env->ListFiles(CompanyFilesPattern(folder, out.id))) {
    const FileDispatch dispatch = DispatchFor(DataFileBaseName(name), out.company_version);
    if (dispatch.action != FileAction::kScrub) continue;
    DataFile f{name, dispatch.layout, {}, env->GetFileSize(folder + name)};
    for (const FieldSpec& layout_field : f.layout->fields) {
      if (layout_field.kind != FieldKind::kText) continue;  // numbers are no text to leak
      auto [it, added] =
          field_index.emplace(std::string(layout_field.rule_name), out.field_names.size());
      if (added) out.field_names.emplace_back(layout_field.rule_name);
      f.fields.push_back({&layout_field, it->second});
    }
    if (f.layout->single_record) {
      tasks.push_back({files.size(), 0, 1});
    } else {
      const uint64_t length = f.layout->record_length;
      const uint64_t count = (f.size + length - 1) / length;
      most_records = std::max(most_records, count);
      const uint64_t per_task = std::max<uint64_t>(1, kTaskBytes / length);
      for (uint64_t first = 0; first < count; first += per_task) {
        tasks.push_back({files.size(), first, std::min(per_task, count - first)});
      }
    }
    out.files.push_back(name);
    files.push_back(std::move(f));
  }

  if (threads == 0) threads = DefaultCheckThreads();
  std::vector<std::unique_ptr<Collector>> collectors(threads);
  std::mutex merge;
  uint64_t total = 0;
  for (const DataFile& f : files) total += f.size;
  env->StartWork("Reading the company", total);
  std::atomic<uint64_t> meter{0};
  RunTasks(
      tasks.size(), threads,
      [&](size_t t, unsigned worker) {
        if (!collectors[worker]) {
          collectors[worker] = std::make_unique<Collector>(rules, DecimalDigits(most_records));
        }
        const Task& task = tasks[t];
        ValueMatcher found;
        const DataFile& f = files[task.file];
        collectors[worker]->Read(folder, f, static_cast<uint32_t>(task.file), task, found);
        meter.fetch_add(TaskBytes(f, task), std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(merge);
        out.matcher.Merge(found);
      },
      &meter);
  for (const auto& c : collectors) {
    if (!c) continue;
    out.records_read += c->records;
    out.values_skipped += c->skipped;
  }
  out.matcher.Build();
  return out;
}

}  // namespace karvex
