/*
 * Reads a company's data files, gathers their text values into a matcher, and can later find where
 * a given value came from. Both passes first build a plan that cuts the files into runs of
 * records, then walk it on several threads, handing each value to a callback. The first pass fills
 * one batch per worker and merges them at the end; the second looks for wanted fingerprints and
 * notes their origins under one mutex.
 */
#include "trust/confidential_values.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "datafiles/datafiles.h"
#include "driver/scrub_driver.h"
#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "scrub/field_rule.h"
#include "trust/parallel.h"

namespace karvex {
namespace {

// A task covers up to about 2 MiB of a file and is read in chunks of up to 1 MiB. With 1000-byte
// records that is 2097 records a task, read as 1048, 1048 and 1.
constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr uint64_t kTaskBytes = uint64_t{2} << 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A value of digits only needs more of them to stand for anyone: four or five digits (an
// expiry date, a zip code) occur by chance in numbers.
constexpr size_t kMinDigitsOnly = 6;

bool ShortNumber(std::string_view value) {
  return value.size() < kMinDigitsOnly && std::all_of(value.begin(), value.end(), IsDigit);
}

// A text field of a layout, and where its values are recorded.
struct FieldToRead {
  const FieldSpec* layout_field;
  uint32_t name_index;
  Sensitivity sensitivity;
  bool first_name;
};

struct DataFile {
  std::vector<FieldToRead> fields;
  uint64_t size;
};

// One run of records of one file, read by one thread.
struct Task {
  size_t file;
  uint64_t first;  // record index from 0
  uint64_t count;
};

// A short read is an error, since values in the bytes not read would go unnoticed. The byte named
// is a position in the file: 300 bytes got at offset 1000 are reported as 1300.
void ReadFully(File& file, const std::string& path, uint64_t offset, char* into, size_t n) {
  const size_t got = file.ReadAt(offset, into, n);
  if (got != n) {
    throw Error(ErrorKind::kIoError, "cannot read " + path + " completely: it ended at byte " +
                                         std::to_string(offset + got));
  }
}

// Calls visit(record, number) for every record of one task, the bytes an incomplete last
// record lacks read as spaces, as the scrub reads them.
template <typename Visit>
void ReadTask(const std::string& folder, const ScrubbedFile& f, uint64_t size, const Task& task,
              Visit&& visit) {
  const std::string path = folder + f.name;
  std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
  const RecordLayout& layout = *f.layout;
  // The whole file is one record, number 1. The buffer starts as spaces, so a file shorter than
  // the layout is padded, and bytes past the layout's length are not read.
  if (layout.single_record) {
    std::vector<char> record(layout.layout_length, ' ');
    ReadFully(*file, path, 0, record.data(),
              static_cast<size_t>(std::min<uint64_t>(size, layout.layout_length)));
    visit(record.data(), 1);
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
    // Only the file's last record can be incomplete. With 2500 bytes in 1000-byte records, a chunk
    // of all three spans 3000 bytes but 2500 are wanted; the other 500 are blanked, which also
    // wipes what an earlier chunk left in the buffer.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(span, size - offset));
    ReadFully(*file, path, offset, buffer.data(), want);
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(want),
              buffer.begin() + static_cast<ptrdiff_t>(span), ' ');
    for (uint64_t k = 0; k < in_chunk; ++k) visit(buffer.data() + k * length, first + k + 1);
  }
}

// What the rules write into each rule field of `layout`, as the scrub resolves them for a
// file of base name `base_name`: each rule reaches the first field of its name.
std::vector<std::vector<std::string>> WrittenFields(const RecordLayout& layout,
                                                    std::string_view base_name,
                                                    const std::vector<ScrubRule>& rules) {
  // One list per field, in the order of the rules. Two rules for the same field both land in its
  // list, and a field that no rule names keeps an empty one, which HoldsRulesOutput answers with
  // false.
  std::vector<std::vector<std::string>> writes(layout.fields.size());
  for (const ScrubRule& rule : rules) {
    if (layout.filter_by_file_name && !EqualsIgnoreCase(rule.FileBaseName, base_name)) continue;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      if (EqualsIgnoreCase(rule.FieldName, layout.fields[i].rule_name)) {
        writes[i].push_back(rule.ReplacementText);
        break;
      }
    }
  }
  return writes;
}

// The files and their tasks, as both the collection and the recovery walk them.
struct Plan {
  std::vector<DataFile> files;
  std::vector<Task> tasks;
};

}  // namespace

bool ScrubbedFile::HoldsRulesOutput(size_t field, uint64_t number, std::string_view bytes) const {
  if (field >= writes.size() || writes[field].empty()) return false;
  // Each rule in turn, as the scrub applies them; a field once blank stays blank.
  const std::string digits = std::to_string(number);
  std::string expected(bytes.size(), ' ');
  for (const std::string& replacement : writes[field]) {
    StoreExpanded(replacement, digits, expected.data(), expected.size());
    if (TrimsToEmpty(expected)) {
      expected.assign(bytes.size(), ' ');
      break;
    }
  }
  return expected == bytes;
}

const ScrubbedFile* ConfidentialValues::FindScrubbed(std::string_view name) const {
  for (const ScrubbedFile& f : scrubbed) {
    if (EqualsIgnoreCase(f.name, name)) return &f;
  }
  return nullptr;
}

bool IsWeakEvidence(std::string_view value, bool first_names_only) {
  // Six digits are weak here although ShortNumber lets them through: "12345" is not collected,
  // "123456" can be but is weak, "1234567" is not weak.
  if (!value.empty() && value.size() <= kMinDigitsOnly &&
      std::all_of(value.begin(), value.end(), IsDigit)) {
    return true;
  }
  size_t letters = 0;
  for (char c : value) {
    const auto b = static_cast<uint8_t>(c);
    if (IsLetterCp1252(b)) {
      ++letters;
    } else if (c != '\'' && c != '-' && c != '.') {
      return false;  // more than one word, or a word with digits
    }
  }
  // Only letters are counted, not the marks: "O'NEIL" has five and is weak, "MILLER" has six and
  // is weak only when seen as a first name alone. Marks without a letter, and the empty value, are
  // not weak.
  return letters > 0 && (letters <= 5 || first_names_only);
}

namespace {

// The bytes of its file that a task reads.
uint64_t TaskBytes(const RecordLayout& layout, uint64_t size, const Task& task) {
  if (layout.single_record) return size;
  const uint64_t length = layout.record_length;
  const uint64_t offset = task.first * length;
  // Clipped to the file's end: with 2500 bytes in 1000-byte records, a task of all three counts
  // 2500 bytes, not 3000, so the progress adds up to the total of the file sizes.
  return offset >= size ? 0 : std::min(task.count * length, size - offset);
}

// Appends to the lists of `out`, so they must be empty at the call. Folder, id, rules and
// company_version must be set before, because the file pattern, the dispatch and the rule lookup
// use them.
Plan MakePlan(ConfidentialValues& out) {
  Plan plan;
  Env* env = CurrentEnv();
  std::map<std::string, uint32_t> field_index;
  for (const std::string& name : env->ListFiles(CompanyFilesPattern(out.folder, out.id))) {
    const std::string base = DataFileBaseName(name);
    const FileDispatch dispatch = DispatchFor(base, out.company_version);
    if (dispatch.action != FileAction::kScrub) continue;
    DataFile f{{}, env->GetFileSize(out.folder + name)};
    ScrubbedFile s{name, dispatch.layout, {}, WrittenFields(*dispatch.layout, base, out.rules)};
    for (const FieldSpec& layout_field : s.layout->fields) {
      if (layout_field.kind != FieldKind::kText) continue;  // numbers are no text to leak
      auto [it, added] =
          field_index.emplace(std::string(layout_field.rule_name), out.field_names.size());
      if (added) out.field_names.emplace_back(layout_field.rule_name);
      f.fields.push_back({&layout_field, it->second, FieldSensitivity(layout_field.rule_name),
                          EqualsIgnoreCase(layout_field.rule_name, "FirstName")});
    }
    const size_t index = plan.files.size();
    if (s.layout->single_record) {
      s.in_use.assign(1, 0);
      plan.tasks.push_back({index, 0, 1});
    } else {
      const uint64_t length = s.layout->record_length;
      // Rounded up, so an incomplete last record counts: (2500 + 999) / 1000 = 3. An empty file
      // gives 0 records and no task. The record length must not be 0.
      const uint64_t count = (f.size + length - 1) / length;
      s.in_use.assign(static_cast<size_t>(count), 0);
      const uint64_t per_task = std::max<uint64_t>(1, kTaskBytes / length);
      for (uint64_t first = 0; first < count; first += per_task) {
        plan.tasks.push_back({index, first, std::min(per_task, count - first)});
      }
    }
    // These three lists grow together, and `index` is this file's place in each of them; a file
    // the dispatch leaves out takes no number.
    out.files.push_back(name);
    out.scrubbed.push_back(std::move(s));
    plan.files.push_back(std::move(f));
  }
  return plan;
}

// Calls on_value(worker, text, field, file, record) for every value of a record in use, and
// marks each such record in the file's map; counts the records read by worker.
template <typename OnValue>
void VisitValues(ConfidentialValues& values, const Plan& plan, unsigned threads,
                 std::vector<uint64_t>& records_per_worker, OnValue&& on_value) {
  uint64_t total = 0;
  for (const DataFile& d : plan.files) total += d.size;
  CurrentEnv()->StartWork("Reading the company", total);
  std::atomic<uint64_t> meter{0};
  RunTasks(plan.tasks.size(), threads, [&](size_t t, unsigned worker) {
    StopIfInterrupted();
    const Task& task = plan.tasks[t];
    ScrubbedFile& f = values.scrubbed[task.file];
    const DataFile& d = plan.files[task.file];
    uint64_t records = 0;
    ReadTask(values.folder, f, d.size, task, [&](const char* record, uint64_t number) {
      ++records;
      if (FailedInUseCheck(record, *f.layout)) return;
      f.in_use[number - 1] = 1;  // each task owns its records' bytes of the map
      for (const FieldToRead& field : d.fields) {
        std::string_view raw(record + field.layout_field->offset, field.layout_field->width);
        const std::string value = QPTrim(raw);
        if (value.empty()) continue;
        on_value(worker, value, field, static_cast<uint32_t>(task.file), number);
      }
    });
    // Each worker adds only to its own slot, so no lock is needed; the vector must have a slot for
    // each worker number.
    records_per_worker[worker] += records;
    meter.fetch_add(TaskBytes(*f.layout, d.size, task), std::memory_order_relaxed);
  }, &meter);
}

}  // namespace

ConfidentialValues CollectConfidentialValues(const std::string& folder, const std::string& id,
                                             const std::vector<ScrubRule>& rules,
                                             unsigned threads) {
  ConfidentialValues out;
  out.folder = folder;
  // The ID as the selection dialog hands it over may be padded ("AB "); the files are not.
  out.id = CompanyFileExtension(id);
  out.rules = rules;
  out.threads = threads == 0 ? DefaultCheckThreads() : threads;
  const std::string company = folder + "COMPANY." + out.id;
  if (!CurrentEnv()->PathExists(company)) {
    throw Error(ErrorKind::kNotFound,
                folder + " holds no company " + out.id + ": there is no COMPANY." + out.id);
  }
  out.company_version = ReadCompanyVersion(company);
  const Plan plan = MakePlan(out);

  // One batch per worker lets the threads add without a lock. A batch is made at the worker's
  // first value, so it stays null for a worker that met none.
  std::vector<std::unique_ptr<ValueMatcher::Batch>> batches(out.threads);
  std::vector<uint64_t> records(out.threads, 0), skipped(out.threads, 0);
  VisitValues(out, plan, out.threads, records,
              [&](unsigned worker, const std::string& value, const FieldToRead& field, uint32_t,
                  uint64_t) {
                if (!batches[worker]) batches[worker] = std::make_unique<ValueMatcher::Batch>();
                const unsigned flags =
                    (field.sensitivity != Sensitivity::kOther ? ValueMatcher::kSensitive : 0) |
                    (IsWeakEvidence(value, field.first_name) ? ValueMatcher::kWeak : 0);
                if (ShortNumber(value) || !batches[worker]->Add(value, flags)) ++skipped[worker];
              });
  // The workers are done here, so merging needs no lock. Each batch is freed once merged, and
  // Build comes after the last Merge so that it covers them all.
  for (unsigned w = 0; w < out.threads; ++w) {
    out.records_read += records[w];
    out.values_skipped += skipped[w];
    if (batches[w]) out.matcher.Merge(std::move(*batches[w]));
    batches[w].reset();
  }
  out.matcher.Build(out.threads);
  return out;
}

// Reads the company a second time, because the first pass gives the matcher only text and flags,
// not where a value stood. A fingerprint that does not turn up is missing from the map, and an
// empty `wanted` reads nothing.
std::unordered_map<uint64_t, RecoveredValue> RecoverOrigins(
    const ConfidentialValues& values, const std::unordered_set<uint64_t>& wanted) {
  std::unordered_map<uint64_t, RecoveredValue> found;
  if (wanted.empty()) return found;
  // A fresh object takes what the plan and the walk write, as `values` is const. The file and
  // field numbers fit `values` only while the folder lists the same files in the same order.
  ConfidentialValues walk;  // the same files, listed again
  walk.folder = values.folder;
  walk.id = values.id;
  walk.company_version = values.company_version;
  walk.rules = values.rules;
  const Plan plan = MakePlan(walk);
  struct Seen {
    RecoveredValue value;
    bool first_names_only;
    std::string text;
  };
  std::mutex mutex;
  std::unordered_map<uint64_t, Seen> seen;
  std::vector<uint64_t> records(std::max(values.threads, 1u), 0);
  VisitValues(walk, plan, values.threads, records,
              [&](unsigned, const std::string& value, const FieldToRead& field, uint32_t file,
                  uint64_t record) {
                if (value.size() < ValueMatcher::kMinLength ||
                    value.size() > ValueMatcher::kMaxLength || ShortNumber(value)) {
                  return;
                }
                const uint64_t fp = ValueMatcher::Fingerprint(value);
                if (!wanted.count(fp)) return;
                const RecoveredValue here{{file, field.name_index, record},
                                          field.sensitivity,
                                          false,
                                          static_cast<uint32_t>(value.size())};
                std::lock_guard<std::mutex> lock(mutex);
                auto [it, added] = seen.emplace(fp, Seen{here, field.first_name, value});
                if (added) return;
                Seen& s = it->second;
                s.first_names_only = s.first_names_only && field.first_name;
                // The smaller tuple wins: lower sensitivity number, then earlier file, then
                // earlier record. Record 7 thus replaces record 900 of the same file, whichever
                // thread came first. Two fields of one record tie, and the one read first stays.
                const auto rank = [](const RecoveredValue& v) {
                  return std::tuple(static_cast<int>(v.sensitivity), v.origin.file,
                                    v.origin.record);
                };
                if (rank(here) < rank(s.value)) s.value = here;
              });
  // Weakness is settled after the walk, since a single sighting outside a first name field clears
  // `first_names_only` and may come last.
  for (auto& [fp, s] : seen) {
    s.value.weak = IsWeakEvidence(s.text, s.first_names_only);
    found.emplace(fp, s.value);
  }
  return found;
}

}  // namespace karvex
