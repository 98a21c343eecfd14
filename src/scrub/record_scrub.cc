// The fixed-record scrub procedure.
//
// Files are read in chunks of whole records (about 1 MiB), scrubbed in the buffer and written
// back with one write per chunk, from its first record in use to its last, so memory does not
// grow with the file and a file whose records alternate between in use and not in use costs no
// more calls than any other. A record not in use inside that span goes back with exactly the
// bytes that were read, so its bytes in the file never change; a chunk without a record in use
// is not written. Which rule sets which field, and with what text, is resolved once per file;
// per record only the record number's digits move on.
//
// An incomplete last record (a file whose length is not a whole multiple of the record
// length) is processed like the others: the bytes it lacks read as spaces, and only the bytes
// that exist are written back, so a scrub never changes a file's length. The company file's
// single record is treated the same way when the file is shorter than the record.
//
// The copying scrub reads the original the same way and writes every chunk whole to the new
// file, records not in use as they were read.
//
// Faults the caller must know about are reported: a file that cannot be opened, read or
// written returns false with the error text naming it, because a record left unscrubbed
// would carry confidential data out. The records that could be processed still are.
#include "scrub/record_scrub.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/coding.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "scrub/field_rule.h"
#include "scrub/modKQScrub.h"
#include "scrub/number_text.h"

namespace karvex {
namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

// One rule of the table that hits a field of this layout. Texts are copied, so that a scrub
// on a worker thread needs nothing of the engine's state.
struct ResolvedRule {
  uint32_t offset;
  uint32_t width;
  FieldKind kind;
  // kText: the replacement text, expanded per record when it holds a "#" (`numbered`);
  // without one, the field's new bytes, already filled or cut to the width.
  std::string text;
  bool numbered;
  bool store_number;  // number kinds: whether the field is set at all
  int64_t number;     // number kinds: the value set
};

// The record number as decimal digits, advanced by one per record without formatting anew.
class RecordNumberText {
 public:
  explicit RecordNumberText(uint64_t first) {
    auto [end, ec] = std::to_chars(digits_, digits_ + sizeof digits_, first);
    begin_ = sizeof digits_ - static_cast<size_t>(end - digits_);
    std::memmove(digits_ + begin_, digits_, static_cast<size_t>(end - digits_));
  }
  std::string_view view() const { return {digits_ + begin_, sizeof digits_ - begin_}; }
  void Advance() {
    size_t i = sizeof digits_;
    while (i > begin_ && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i == begin_) {
      digits_[--begin_] = '1';
    } else {
      ++digits_[i - 1];
    }
  }

 private:
  char digits_[24];
  size_t begin_;
};

// The customer's "PC": a replacement text that reads as a number gives that number rounded,
// any other text gives 0; out of the 32-bit range the field keeps its value. A text that reads
// as a number holds no "#", so the value is the same for every record and resolved here.
void ResolvePc(const std::string& replacement, ResolvedRule& rule) {
  rule.store_number = true;
  rule.number = 0;
  if (!ReadsAsNumber(replacement)) return;
  std::optional<int64_t> value = RoundedNumber(replacement);
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    rule.store_number = false;
    return;
  }
  rule.number = *value;
}

// The company's "EFTType": "#" stands for 1 (the company record's number); stored only when
// the text reads as a number whose rounded value fits 16 bits.
void ResolveEftType(const std::string& replacement, ResolvedRule& rule) {
  std::optional<int64_t> value = RoundedNumber(ExpandNumberSigns(replacement, "1"));
  rule.store_number = value && *value >= std::numeric_limits<int16_t>::min() &&
                      *value <= std::numeric_limits<int16_t>::max();
  rule.number = rule.store_number ? *value : 0;
}

std::vector<ResolvedRule> ResolveRules(const std::vector<ScrubRule>& rules,
                                       const RecordLayout& layout, std::string_view base_name) {
  std::vector<ResolvedRule> resolved;
  for (const ScrubRule& rule : rules) {
    if (layout.filter_by_file_name && !EqualsIgnoreCase(rule.FileBaseName, base_name)) continue;
    for (const FieldSpec& field : layout.fields) {
      if (!EqualsIgnoreCase(rule.FieldName, field.rule_name)) continue;
      ResolvedRule r{field.offset, field.width, field.kind, {}, false, false, 0};
      switch (field.kind) {
        case FieldKind::kText:
          r.numbered = rule.ReplacementText.find('#') != std::string::npos;
          if (r.numbered) {
            r.text = rule.ReplacementText;
          } else {
            r.text.assign(field.width, ' ');
            StoreExpanded(rule.ReplacementText, {}, r.text.data(), field.width);
          }
          break;
        case FieldKind::kPcNumber:
          ResolvePc(rule.ReplacementText, r);
          break;
        case FieldKind::kEftTypeNumber:
          ResolveEftType(rule.ReplacementText, r);
          break;
      }
      resolved.push_back(std::move(r));
      break;
    }
  }
  return resolved;
}

// A table that reaches past its layout would overwrite bytes the scrub must keep.
bool LayoutIsSound(const RecordLayout& layout) {
  uint64_t limit = layout.layout_length;
  if (!layout.single_record && (layout.record_length == 0 || limit > layout.record_length)) {
    return false;
  }
  for (const InUseCheck& c : layout.in_use) {
    if (c.width == 0 || uint64_t{c.offset} + c.width > limit) return false;
  }
  for (const FieldSpec& f : layout.fields) {
    if (uint64_t{f.offset} + f.width > limit) return false;
  }
  return true;
}

bool PassesCheck(const char* record, const InUseCheck& check) {
  std::string_view text(record + check.offset, check.width);
  switch (check.test) {
    case InUseTest::kNotBlank:
      return text.find_first_not_of(' ') != std::string_view::npos;
    case InUseTest::kFirstByteNotNul:
      return text[0] != '\0';
    case InUseTest::kReadsAsNumber:
      return ReadsAsNumber(text);
  }
  return false;
}

void ApplyRules(char* record, const std::vector<ResolvedRule>& rules, std::string_view number) {
  for (const ResolvedRule& rule : rules) {
    char* field = record + rule.offset;
    if (rule.kind != FieldKind::kText) {
      if (rule.store_number) EncodeInteger(field, rule.width, rule.number);
      continue;
    }
    if (TrimsToEmpty(std::string_view(field, rule.width))) {
      std::memset(field, ' ', rule.width);
    } else if (rule.numbered) {
      StoreExpanded(rule.text, number, field, rule.width);
    } else {
      std::memcpy(field, rule.text.data(), rule.width);
    }
  }
}

std::string Reason(const ErrorTrap& trap) {
  return trap.pending() ? std::string(": ") + trap.pending()->what() : std::string();
}

// Writes a copy's chunks on a thread of its own, one at a time and in order, so that the next
// chunk is read and scrubbed while the last one is written.
class ChunkWriter {
 public:
  explicit ChunkWriter(File& out) : out_(out), thread_([this] { Loop(); }) {}
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;
  // Waits for a chunk still being written (its error is dropped: the copy is failing already).
  ~ChunkWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    handed_.notify_one();
    thread_.join();
  }

  // Hands over `n` bytes to write at `offset`, once the chunk before is written; they must
  // stay as they are until the next Write or Finish returns. Throws the error of writing an
  // earlier chunk.
  void Write(uint64_t offset, const char* data, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitIdle(lock);
    job_ = {offset, data, n};
    busy_ = true;
    handed_.notify_one();
  }

  // Waits until every chunk handed over is written; throws the error of writing one.
  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitIdle(lock);
  }

 private:
  struct Job {
    uint64_t offset;
    const char* data;
    size_t n;
  };

  void WaitIdle(std::unique_lock<std::mutex>& lock) {
    written_.wait(lock, [&] { return !busy_; });
    if (error_) std::rethrow_exception(error_);
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_.wait(lock, [&] { return busy_ || stop_; });
      if (!busy_) return;
      const Job job = job_;
      lock.unlock();
      std::exception_ptr error;
      try {
        out_.WriteAt(job.offset, job.data, job.n);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !error_) error_ = error;
      busy_ = false;
      written_.notify_one();
    }
  }

  File& out_;
  std::mutex mutex_;
  std::condition_variable handed_;   // a job, or the stop
  std::condition_variable written_;  // the job is done
  Job job_{};
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: starts once the rest is set
};

class RecordScrub {
 public:
  // In place when `target` is empty; else `path` is only read and the scrubbed records go to
  // the new file `target`. The rules are taken from the calling thread's engine as they are
  // now, and its faults go to that same state.
  RecordScrub(std::string path, const RecordLayout& layout, std::string_view base_name,
              std::string target = {})
      : path_(std::move(path)),
        target_(std::move(target)),
        layout_(layout),
        env_(CurrentEnv()),
        engine_(&ScrubEngine()),
        rules_(ResolveRules(engine_->Rules, layout, base_name)) {}

  // A scrub that runs on a thread other than the caller's gives no message-loop turns, reports
  // no work to the Env and leaves the engine alone: its fault is kept (fault()) instead, and
  // the bytes it has done are added to `meter` (may be null) for the caller to report.
  void Detach(std::atomic<uint64_t>* meter) {
    engine_ = nullptr;
    meter_ = meter;
  }
  const std::string& fault() const { return fault_; }

  bool Run() {
    if (!LayoutIsSound(layout_)) {
      Fail("Bad record layout " + std::string(layout_.module) + " for file " + path_);
      return false;
    }
    if (!trap_.Run([&] {
          file_ = env_->OpenFile(path_, FileAccess::kReadWrite);
          size_ = file_->Size();
        })) {
      Fail("Error opening file " + path_ + Reason(trap_));
      return false;
    }
    if (layout_.single_record) {
      ScrubSingleRecord();
    } else {
      ScrubRecords();
    }
    file_.reset();
    return result_;
  }

  // The copying scrub: errors of reading the original or of writing the copy are the copy's
  // and thrown, and no part of a copy is left behind; a fault of the scrub itself returns
  // false with the copy made whole.
  bool RunCopy() {
    file_ = env_->OpenFile(path_, FileAccess::kReadData);
    size_ = file_->Size();
    out_ = env_->OpenFile(target_, FileAccess::kCreateNew);
    try {
      ScrubRecords();
      RefuseGrowth();
      out_.reset();
    } catch (...) {
      out_.reset();
      ErrorTrap().Run([&] { env_->RemoveFile(target_); });
      throw;
    }
    return result_;
  }

 private:
  void Fail(std::string message) {
    result_ = false;
    fault_ = std::move(message);
    if (engine_ != nullptr) engine_->ScrubErrorText = fault_;
  }

  void Turn() {
    if (engine_ != nullptr) ScrubMessageLoopTurn(*env_);
  }

  // `bytes` more of the file are done.
  void Done(uint64_t bytes) {
    if (engine_ != nullptr) {
      env_->ReportWork(bytes);
    } else if (meter_ != nullptr) {
      meter_->fetch_add(bytes, std::memory_order_relaxed);
    }
  }

  void ScrubSingleRecord() {
    const size_t length = layout_.layout_length;
    std::vector<char> record(length, ' ');
    const size_t present = static_cast<size_t>(std::min<uint64_t>(size_, length));
    size_t got = 0;
    if (!trap_.Run([&] { got = file_->ReadAt(0, record.data(), present); })) {
      Fail("Error reading file " + path_ + Reason(trap_));
      return;
    }
    std::fill(record.begin() + static_cast<ptrdiff_t>(got), record.end(), ' ');
    if (FailedInUseCheck(record.data(), layout_)) return;
    ApplyRules(record.data(), rules_, "1");
    if (got > 0 && !trap_.Run([&] { file_->WriteAt(0, record.data(), got); })) {
      Fail("Error writing file " + path_ + Reason(trap_));
      return;
    }
    Done(size_);
  }

  void ScrubRecords() {
    const uint64_t length = layout_.record_length;
    uint64_t count = size_ / length;
    if (size_ % length != 0) {
      // Named as the in-place scrub of the copy would name it.
      Fail((out_ ? target_ : path_) + " file size is not an even number of records.");
      ++count;
    }
    const uint64_t per_chunk = std::max<uint64_t>(1, kChunkBytes / length);
    const size_t buffer_bytes =
        static_cast<size_t>(std::min(per_chunk, std::max<uint64_t>(count, 1)) * length);
    // A copy of more than one chunk is written by a thread of its own while the next chunk is
    // read and scrubbed, from two buffers in turn.
    const bool overlap = out_ && count > per_chunk;
    std::vector<char> buffers(buffer_bytes * (overlap ? 2 : 1));
    std::optional<ChunkWriter> writer;  // after the buffers: it stops before they go
    if (overlap) writer.emplace(*out_);
    uint64_t turn = 0;
    for (uint64_t first = 0; first < count; first += per_chunk, ++turn) {
      // A held interrupt stops the scrub between chunks: a copy is abandoned (and removed on
      // the way out), a file scrubbed in place is reported as not scrubbed.
      if (HeldInterrupts::Pending()) {
        if (out_) throw Interrupted();
        Fail("interrupted while scrubbing " + path_);
        break;
      }
      char* buffer = buffers.data() + (overlap ? (turn % 2) * buffer_bytes : 0);
      const uint64_t in_chunk = std::min(per_chunk, count - first);
      const size_t got = ScrubChunk(buffer, first, in_chunk);
      // The copy takes every byte that was read, records in use or not.
      if (!out_ || got == 0) continue;
      if (writer) {
        writer->Write(first * length, buffer, got);
      } else {
        out_->WriteAt(first * length, buffer, got);
      }
    }
    if (writer) writer->Finish();
  }

  // Records first+1 .. first+in_chunk; returns the bytes of them that were read. In place,
  // writes back the records in use.
  size_t ScrubChunk(char* buffer, uint64_t first, uint64_t in_chunk) {
    const uint64_t length = layout_.record_length;
    const uint64_t offset = first * length;
    const size_t span = static_cast<size_t>(in_chunk * length);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(span, size_ - offset));
    size_t got = 0;
    if (out_) {
      got = file_->ReadAt(offset, buffer, want);
      // A copy of fewer bytes than the original held would pass for the whole file.
      if (got < want) throw ChangedWhileReadError("cannot copy", path_, size_, offset + got);
    } else if (!trap_.Run([&] { got = file_->ReadAt(offset, buffer, want); })) {
      Fail("Error reading file " + path_ + Reason(trap_));
      for (uint64_t k = 0; k < in_chunk; ++k) Turn();
      return 0;
    }
    std::memset(buffer + got, ' ', span - got);
    uint64_t first_in_use = in_chunk;  // none yet
    uint64_t last_in_use = 0;
    RecordNumberText number(first + 1);
    for (uint64_t k = 0; k < in_chunk; ++k, number.Advance()) {
      char* record = buffer + k * length;
      if (!FailedInUseCheck(record, layout_)) {
        ApplyRules(record, rules_, number.view());
        if (first_in_use == in_chunk) first_in_use = k;
        last_in_use = k;
      }
      Turn();
    }
    if (!out_ && first_in_use != in_chunk) {
      WriteSpan(buffer, offset, first_in_use, last_in_use + 1, got);
    }
    Done(got);
    return got;
  }

  // The copy is whole only if the original holds no more than it did when it was opened.
  void RefuseGrowth() {
    char probe;
    if (file_->ReadAt(size_, &probe, 1) != 0) {
      throw ChangedWhileReadError("cannot copy", path_, size_, file_->Size());
    }
  }

  // Writes records [begin, end) of the chunk, but no byte past the `present` bytes read.
  void WriteSpan(const char* buffer, uint64_t chunk_offset, uint64_t begin, uint64_t end,
                 size_t present) {
    const uint64_t length = layout_.record_length;
    const size_t from = static_cast<size_t>(begin * length);
    const size_t to = static_cast<size_t>(std::min<uint64_t>(end * length, present));
    if (to <= from) return;
    if (!trap_.Run([&] { file_->WriteAt(chunk_offset + from, buffer + from, to - from); })) {
      Fail("Error writing file " + path_ + Reason(trap_));
    }
  }

  const std::string path_;
  const std::string target_;
  const RecordLayout& layout_;
  Env* env_;
  ScrubEngineState* engine_;  // null when detached: on a worker thread
  std::vector<ResolvedRule> rules_;
  ErrorTrap trap_;
  std::unique_ptr<File> file_;  // read, and in place also written
  std::unique_ptr<File> out_;   // copying: the new file
  uint64_t size_ = 0;
  bool result_ = true;
  std::atomic<uint64_t>* meter_ = nullptr;
  std::string fault_;
};

}  // namespace

std::optional<size_t> FailedInUseCheck(const char* record, const RecordLayout& layout) {
  if (layout.in_use_predicate) {
    if (layout.in_use_predicate(reinterpret_cast<const uint8_t*>(record))) return std::nullopt;
    return layout.in_use.size();
  }
  for (size_t i = 0; i < layout.in_use.size(); ++i) {
    if (!PassesCheck(record, layout.in_use[i])) return i;
  }
  return std::nullopt;
}

bool ScrubRecordFile(const std::string& path, const RecordLayout& layout,
                     std::string_view base_name) {
  return RecordScrub(path, layout, base_name).Run();
}

bool CopyScrubbedRecordFile(const std::string& from, const std::string& to,
                            const RecordLayout& layout, std::string_view base_name) {
  // The company file's one record, and a layout that cannot be used, are scrubbed in a plain
  // copy: the file is small, or the scrub refuses it and the copy must still be whole.
  if (layout.single_record || !LayoutIsSound(layout)) {
    CurrentEnv()->CopyDataFile(from, to);
    return ScrubRecordFile(to, layout, base_name);
  }
  return RecordScrub(from, layout, base_name, to).RunCopy();
}

std::function<std::string()> PrepareCopyScrub(const std::string& from, const std::string& to,
                                              const RecordLayout& layout,
                                              std::string_view base_name,
                                              std::atomic<uint64_t>* meter) {
  if (layout.single_record || !LayoutIsSound(layout)) return {};
  auto scrub = std::make_shared<RecordScrub>(from, layout, base_name, to);
  scrub->Detach(meter);
  return [scrub] { return scrub->RunCopy() ? std::string() : scrub->fault(); };
}

}  // namespace karvex
