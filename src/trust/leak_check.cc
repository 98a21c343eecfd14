#include "trust/leak_check.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outside/zip_reader.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "trust/parallel.h"

namespace karvex {
namespace {

constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kReadBytes = size_t{1} << 20;

// One output file as the check sees it: its name, and the company's data file of that name
// (null for any other file).
struct Output {
  std::string name;
  const ScrubbedFile* data;
  std::vector<uint8_t> field_starts;  // data files: by offset in a record, 1 where one begins
};

// A window of one output file's bytes whose starts [first, end) are searched.
struct Piece {
  uint32_t output;
  uint64_t base;  // the output offset of data[0]
  std::vector<uint8_t> data;
  size_t first, end;
  bool begins;
};

// Where the places of a value's matches go: 0 anywhere, 1 filling a rule field no rule wrote.
struct Found {
  uint64_t count[2] = {0, 0};
  std::vector<LeakPlace> places[2];
  unsigned flags = 0;  // the value's, from its key
  uint32_t length = 0;
};

bool Before(const LeakPlace& a, const LeakPlace& b) {
  return std::pair(a.output, a.offset) < std::pair(b.output, b.offset);
}

void AddPlace(std::vector<LeakPlace>& places, const LeakPlace& place) {
  if (places.size() == kMaxPlaces && !Before(place, places.back())) return;
  places.insert(std::upper_bound(places.begin(), places.end(), place, Before), place);
  if (places.size() > kMaxPlaces) places.pop_back();
}

using FoundMap = std::unordered_map<uint64_t, Found>;

// What a match at output offset `at` of `length` bytes is, by the layout of the data file
// it stands in: -1 no evidence (it crosses an edge, or the rules wrote it), 1 it fills a
// rule field no rule wrote, 0 any other place. `window` holds the output's bytes around it,
// `start` the match's index in it.
int Place(const Output& out, const uint8_t* window, size_t size, const ValueMatcher::Match& m,
          uint64_t at) {
  const size_t start = m.start;
  const uint32_t length = m.length;
  if (out.data == nullptr) return m.whole() ? 0 : -1;
  const RecordLayout& layout = *out.data->layout;
  uint64_t record = 0;
  uint64_t offset = at;
  if (layout.single_record) {
    if (at >= layout.layout_length) return m.whole() ? 0 : -1;
    if (at + length > layout.layout_length) return -1;
  } else {
    record = at / layout.record_length;
    offset = at - record * layout.record_length;
    if (offset + length > layout.record_length) return -1;
  }
  // Layouts may name one stretch of bytes twice: a match inside any field is judged by the
  // fields that hold it whole, and crosses an edge only when none does.
  const bool in_use = record < out.data->in_use.size() && out.data->in_use[record] != 0;
  const FieldSpec* holder = nullptr;
  bool crosses = false;
  bool written = false;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldSpec& f = layout.fields[i];
    if (offset + length <= f.offset || f.offset + f.width <= offset) continue;
    if (offset < f.offset || offset + length > f.offset + f.width) {
      crosses = true;
      continue;
    }
    if (holder == nullptr) holder = &f;
    // The rules' own text only where the field holds exactly what they write: a field the
    // rules name but that kept its value (a scrub by other rules) is evidence.
    const size_t field_start = start - static_cast<size_t>(offset - f.offset);
    if (in_use && !written && field_start + f.width <= size) {
      written = out.data->HoldsRulesOutput(
          i, record + 1,
          std::string_view(reinterpret_cast<const char*>(window) + field_start, f.width));
    }
  }
  // Outside the fields, a whole word or number; inside one, the field's edges count as the
  // word's edges too.
  if (holder == nullptr) {
    // The in-use tests name the record's key: its edges are a field's edges too.
    for (const InUseCheck& c : layout.in_use) {
      const bool overlaps = offset < c.offset + c.width && c.offset < offset + length;
      if (overlaps && (offset < c.offset || offset + length > c.offset + c.width)) return -1;
    }
    const bool before = m.bounded_before || offset == 0;
    const bool after = m.bounded_after || (!layout.single_record &&
                                           offset + length == layout.record_length);
    return crosses || !before || !after ? -1 : 0;
  }
  if (!(m.bounded_before || offset == holder->offset) ||
      !(m.bounded_after || offset + length == holder->offset + holder->width)) {
    return -1;
  }
  if (in_use && written) return -1;
  // A record not in use holds whatever was left there: what stands in it is no record's
  // own value, only text like any other.
  if (!in_use) return 0;
  // The field's other bytes: padding means the field holds the value and nothing else.
  const size_t field_start = start - static_cast<size_t>(offset - holder->offset);
  for (size_t k = field_start; k < field_start + holder->width && k < size; ++k) {
    if (k >= start && k < start + length) continue;
    if (window[k] != ' ' && window[k] != 0) return 0;
  }
  return 1;
}

// Runs producers (each reads one output file into pieces) and the search of their pieces on
// a few threads. A producer that finds too many pieces waiting searches them itself, so
// memory stays bounded whatever the sizes.
class PieceRunner {
 public:
  PieceRunner(const ConfidentialValues& values, const std::vector<Output>& outputs,
              unsigned threads)
      : values_(values), outputs_(outputs), threads_(threads == 0 ? DefaultCheckThreads() : threads),
        found_(threads_) {
    size_t widest = 1;
    for (const ScrubbedFile& f : values.scrubbed) {
      for (const FieldSpec& field : f.layout->fields) widest = std::max<size_t>(widest, field.width);
    }
    before_ = widest;
    after_ = std::max(values.matcher.max_length() + 1, widest);
    limit_ = threads_;
  }

  // produce(i, worker) reads producer i's output into Sink objects made by MakeSink. The step
  // "Verifying" of `total_bytes` is announced to the Env; the bytes searched are reported to
  // it from the calling thread only (host hooks run on host threads).
  void Run(size_t producers, uint64_t total_bytes,
           const std::function<void(size_t, unsigned)>& produce) {
    CurrentEnv()->StartWork("Verifying", total_bytes);
    producers_ = producers;
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < threads_; ++w) pool.emplace_back([&, w] { Loop(w, produce); });
    Loop(0, produce);
    for (std::thread& t : pool) t.join();
    ReportSearched();
    if (error_) std::rethrow_exception(error_);
  }

  // Cuts one output's stream into pieces.
  class Sink : public ArchiveEntrySink {
   public:
    Sink(PieceRunner& runner, unsigned worker, uint32_t output)
        : runner_(runner), worker_(worker), output_(output) {}
    void EntryBytes(const uint8_t* bytes, size_t n) override {
      // An interrupt stops the check between the chunks of a file or an entry.
      StopIfInterrupted();
      runner_.searched_.fetch_add(n, std::memory_order_relaxed);
      while (n > 0) {
        const size_t room = kPieceBytes + runner_.after_ - buffer_.size();
        const size_t take = std::min(room, n);
        buffer_.insert(buffer_.end(), bytes, bytes + take);
        bytes += take;
        n -= take;
        if (buffer_.size() == kPieceBytes + runner_.after_) Emit(false);
      }
    }
    void Finish() { Emit(true); }

   private:
    void Emit(bool last) {
      const uint64_t end = base_ + buffer_.size() - (last ? 0 : runner_.after_);
      Piece piece{output_, base_, {}, static_cast<size_t>(start_ - base_),
                  static_cast<size_t>(end - base_), base_ == 0};
      if (!last) {
        // The next window begins far enough back to hold the widest field before its first start.
        const uint64_t next_base = end - std::min<uint64_t>(end, runner_.before_);
        piece.data.assign(buffer_.begin(), buffer_.end());
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(next_base - base_));
        base_ = next_base;
        start_ = end;
      } else {
        piece.data = std::move(buffer_);
      }
      runner_.Push(std::move(piece), worker_);
    }

    PieceRunner& runner_;
    unsigned worker_;
    uint32_t output_;
    std::vector<uint8_t> buffer_;
    uint64_t base_ = 0;
    uint64_t start_ = 0;
  };

  // The bytes of every output taken in, once Run has returned.
  uint64_t searched() const { return searched_.load(std::memory_order_relaxed); }

  // Every worker's findings, joined.
  FoundMap Take() {
    FoundMap all = std::move(found_[0]);
    for (unsigned w = 1; w < threads_; ++w) {
      for (auto& [fp, f] : found_[w]) {
        Found& into = all[fp];
        into.flags = f.flags;
        into.length = f.length;
        for (int c = 0; c < 2; ++c) {
          into.count[c] += f.count[c];
          for (const LeakPlace& p : f.places[c]) AddPlace(into.places[c], p);
        }
      }
    }
    return all;
  }

 private:
  struct Stopped {};

  // Passes the bytes searched since the last report to the Env; on the calling thread only.
  void ReportSearched() {
    const uint64_t now = searched_.load(std::memory_order_relaxed);
    if (now > reported_) CurrentEnv()->ReportWork(now - reported_);
    reported_ = now;
  }

  void Push(Piece&& piece, unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (error_) throw Stopped{};
    pieces_.push_back(std::move(piece));
    ready_.notify_one();
    while (pieces_.size() > limit_ && !error_) {
      Piece next = std::move(pieces_.front());
      pieces_.pop_front();
      lock.unlock();
      Search(next, worker);
      if (worker == 0) ReportSearched();
      lock.lock();
    }
  }

  void Loop(unsigned worker, const std::function<void(size_t, unsigned)>& produce) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (error_) return;
      if (!pieces_.empty()) {
        Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
        lock.unlock();
        Guard([&] { Search(piece, worker); });
        if (worker == 0) ReportSearched();
        lock.lock();
      } else if (next_producer_ < producers_) {
        const size_t i = next_producer_++;
        ++producing_;
        lock.unlock();
        Guard([&] { produce(i, worker); });
        if (worker == 0) ReportSearched();
        lock.lock();
        --producing_;
        ready_.notify_all();
      } else if (producing_ == 0) {
        ready_.notify_all();
        return;
      } else {
        ready_.wait(lock);
      }
    }
  }

  void Guard(const std::function<void()>& step) {
    try {
      step();
    } catch (const Stopped&) {
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      ready_.notify_all();
    }
  }

  void Search(const Piece& piece, unsigned worker) {
    const Output& out = outputs_[piece.output];
    FoundMap& found = found_[worker];
    ValueMatcher::Edges edges;
    if (out.data != nullptr) {
      edges.starts = &out.field_starts;
      edges.record_length = out.data->layout->single_record ? 0 : out.data->layout->record_length;
      edges.window_offset = piece.base;
    }
    values_.matcher.Scan(piece.data.data(), piece.data.size(), piece.first, piece.end,
                         piece.begins, true, edges, [&](const ValueMatcher::Match& m) {
                           const uint64_t at = piece.base + m.start;
                           const int place =
                               Place(out, piece.data.data(), piece.data.size(), m, at);
                           if (place < 0) return;
                           Found& f = found[m.fingerprint];
                           f.flags = m.flags;
                           f.length = m.length;
                           ++f.count[place];
                           AddPlace(f.places[place], {piece.output, at});
                         });
  }

  const ConfidentialValues& values_;
  const std::vector<Output>& outputs_;
  unsigned threads_;
  size_t before_ = 1, after_ = 1, limit_ = 2;
  std::vector<FoundMap> found_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Piece> pieces_;
  size_t producers_ = 0, next_producer_ = 0, producing_ = 0;
  std::exception_ptr error_;
  std::atomic<uint64_t> searched_{0};  // bytes the sinks took in, by every worker
  uint64_t reported_ = 0;              // of them, passed to the Env (the calling thread's)
};

// The order to take outputs in: the largest first, so that one big file does not start last.
std::vector<size_t> LargestFirst(const std::vector<uint64_t>& sizes) {
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

std::vector<Output> Outputs(const ConfidentialValues& values,
                            const std::vector<std::string>& names) {
  std::vector<Output> outputs;
  for (const std::string& name : names) {
    Output out{name, values.FindScrubbed(name), {}};
    if (out.data != nullptr) {
      const RecordLayout& layout = *out.data->layout;
      out.field_starts.assign(layout.single_record ? layout.layout_length : layout.record_length,
                              0);
      out.field_starts[0] = 1;
      for (const FieldSpec& f : layout.fields) {
        if (f.offset < out.field_starts.size()) out.field_starts[f.offset] = 1;
      }
    }
    outputs.push_back(std::move(out));
  }
  return outputs;
}

// The findings of what the search found, sorted into leaks, weak evidence and notes by the
// flags of the values' keys. Only when something fails are the company's files read again, to
// name each value's file, record and field (and to rule out a chance collision of the scan's
// short fingerprint); a clean result lists its weak matches and notes without them.
void Judge(const ConfidentialValues& values, FoundMap found, LeakCheckResult& result) {
  const auto kind_of = [](const Found& f, int c) {
    if ((f.flags & ValueMatcher::kSensitive) == 0) return LeakKind::kNote;
    return c == 0 && (f.flags & ValueMatcher::kWeak) != 0 ? LeakKind::kWeak : LeakKind::kLeak;
  };
  std::unordered_set<uint64_t> wanted;
  for (const auto& [fp, f] : found) {
    for (int c = 0; c < 2; ++c) {
      if (f.count[c] > 0 && kind_of(f, c) == LeakKind::kLeak) wanted.insert(fp);
    }
  }
  const auto recovered = RecoverOrigins(values, wanted);
  for (auto& [fp, f] : found) {
    RecoveredValue v{{}, (f.flags & ValueMatcher::kSensitive) != 0 ? Sensitivity::kName
                                                                    : Sensitivity::kOther,
                     (f.flags & ValueMatcher::kWeak) != 0, f.length};
    bool known = false;
    if (const auto it = recovered.find(fp); it != recovered.end()) {
      v = it->second;
      known = true;
    } else if (wanted.count(fp)) {
      continue;  // no value has this fingerprint: a chance collision of the scan's short check
    }
    for (int c = 0; c < 2; ++c) {
      if (f.count[c] == 0) continue;
      LeakFinding finding{kind_of(f, c), v, known, c == 1, f.count[c], std::move(f.places[c])};
      uint64_t& total = finding.kind == LeakKind::kLeak   ? result.hits
                        : finding.kind == LeakKind::kWeak ? result.weak
                                                          : result.notes;
      total += finding.count;
      result.findings.push_back(std::move(finding));
    }
  }
  std::sort(result.findings.begin(), result.findings.end(),
            [](const LeakFinding& a, const LeakFinding& b) {
              if (a.kind != b.kind) return a.kind < b.kind;
              return Before(a.places.front(), b.places.front());
            });
}

// The result of a search of every output in `result.outputs` by `runner`.
void Conclude(const ConfidentialValues& values, PieceRunner& runner, LeakCheckResult& result) {
  result.files = result.outputs.size();
  result.bytes = runner.searched();
  Judge(values, runner.Take(), result);
}

}  // namespace

LeakCheckResult CheckFolderForLeaks(const ConfidentialValues& values, const std::string& folder,
                                    unsigned threads) {
  Env* env = CurrentEnv();
  LeakCheckResult result;
  result.outputs = env->ListFiles(folder + "*");
  const std::vector<Output> outputs = Outputs(values, result.outputs);
  std::vector<uint64_t> sizes;
  for (const std::string& name : result.outputs) sizes.push_back(env->GetFileSize(folder + name));
  const std::vector<size_t> order = LargestFirst(sizes);
  PieceRunner runner(values, outputs, threads);
  runner.Run(order.size(), std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}),
             [&](size_t task, unsigned worker) {
    const size_t i = order[task];
    const std::string path = folder + result.outputs[i];
    std::unique_ptr<File> file = env->OpenFile(path, FileAccess::kRead);
    const uint64_t size = file->Size();
    PieceRunner::Sink sink(runner, worker, static_cast<uint32_t>(i));
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(kReadBytes, size)));
    for (uint64_t offset = 0; offset < size;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - offset));
      const size_t got = file->ReadAt(offset, chunk.data(), want);
      if (got == 0) {
        throw Error(ErrorKind::kIoError, "cannot read " + path + " completely: it ended at byte " +
                                             std::to_string(offset));
      }
      sink.EntryBytes(chunk.data(), got);
      offset += got;
    }
    sink.Finish();
  });
  Conclude(values, runner, result);
  return result;
}

LeakCheckResult CheckArchiveForLeaks(const ConfidentialValues& values, const std::string& archive,
                                     const std::string& password, unsigned threads) {
  if (threads == 0) threads = DefaultCheckThreads();
  // Each thread reads its entries through a handle of its own on the archive. The handles are
  // opened here, one after the other: opening reads the time zone, which is not for threads.
  std::vector<std::unique_ptr<ArchiveReader>> readers;
  readers.push_back(std::make_unique<ArchiveReader>(archive, password));
  const std::vector<ArchiveEntryInfo>& entries = readers[0]->entries();
  LeakCheckResult result;
  std::vector<uint64_t> sizes;
  for (const ArchiveEntryInfo& e : entries) {
    result.outputs.push_back(e.name);
    sizes.push_back(e.size);
  }
  const std::vector<Output> outputs = Outputs(values, result.outputs);
  const std::vector<size_t> order = LargestFirst(sizes);
  while (readers.size() < std::min<size_t>(threads, std::max<size_t>(1, entries.size())))
    readers.push_back(std::make_unique<ArchiveReader>(archive, password));
  // Only as many threads read entries as there are handles; all of them search pieces.
  PieceRunner runner(values, outputs, threads);
  std::mutex handles;
  std::vector<ArchiveReader*> free_readers;
  for (auto& r : readers) free_readers.push_back(r.get());
  runner.Run(order.size(), std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}),
             [&](size_t task, unsigned worker) {
    const size_t i = order[task];
    ArchiveReader* reader;
    {
      std::lock_guard<std::mutex> lock(handles);
      reader = free_readers.back();
      free_readers.pop_back();
    }
    struct Return {
      std::mutex& m;
      std::vector<ArchiveReader*>& list;
      ArchiveReader* r;
      ~Return() {
        std::lock_guard<std::mutex> lock(m);
        list.push_back(r);
      }
    } give_back{handles, free_readers, reader};
    PieceRunner::Sink sink(runner, worker, static_cast<uint32_t>(i));
    reader->ReadEntry(i, sink);
    sink.Finish();
  });
  Conclude(values, runner, result);
  return result;
}

}  // namespace karvex
