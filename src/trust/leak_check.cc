#include "trust/leak_check.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <vector>

#include "outside/zip_reader.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "trust/parallel.h"

namespace karvex {
namespace {

constexpr size_t kPieceBytes = size_t{1} << 20;

// What the search of one output file found; files are searched at the same time, their hits
// reported afterwards in the order of the files.
struct FileResult {
  uint64_t bytes = 0;
  std::vector<LeakHit> hits;
};

class SearchSink : public ArchiveEntrySink {
 public:
  // The bytes searched are added to `meter` too.
  SearchSink(const ConfidentialValues& values, const std::string& name, FileResult& result,
             std::atomic<uint64_t>& meter)
      : result_(result),
        meter_(meter),
        scanner_(values.matcher, [this, &name](const ValueMatcher::Match& m) {
          result_.hits.push_back({name, m.end - m.length, m.length, m.origin});
        }) {}
  void EntryBytes(const uint8_t* bytes, size_t n) override {
    scanner_.Feed(bytes, n);
    result_.bytes += n;
    meter_.fetch_add(n, std::memory_order_relaxed);
  }

 private:
  FileResult& result_;
  std::atomic<uint64_t>& meter_;
  ValueMatcher::Scanner scanner_;
};

LeakCheckResult Report(std::vector<FileResult>& files, const LeakHitFn& on_hit) {
  LeakCheckResult result;
  for (FileResult& f : files) {
    ++result.files;
    result.bytes += f.bytes;
    result.hits += f.hits.size();
    for (const LeakHit& hit : f.hits) on_hit(hit);
  }
  return result;
}

// The order to take tasks in: the largest first, so that one big file does not start last.
std::vector<size_t> LargestFirst(const std::vector<uint64_t>& sizes) {
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

}  // namespace

LeakCheckResult CheckFolderForLeaks(const ConfidentialValues& values, const std::string& folder,
                                    const LeakHitFn& on_hit, unsigned threads) {
  Env* env = CurrentEnv();
  const std::vector<std::string> names = env->ListFiles(folder + "*");
  std::vector<uint64_t> sizes;
  for (const std::string& name : names) sizes.push_back(env->GetFileSize(folder + name));
  const std::vector<size_t> order = LargestFirst(sizes);
  std::vector<FileResult> results(names.size());
  env->StartWork("Verifying", std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}));
  std::atomic<uint64_t> meter{0};
  RunTasks(order.size(), threads, [&](size_t task, unsigned) {
    const size_t i = order[task];
    const std::string path = folder + names[i];
    std::unique_ptr<File> file = env->OpenFile(path, FileAccess::kRead);
    const uint64_t size = file->Size();
    SearchSink sink(values, names[i], results[i], meter);
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(kPieceBytes, size)));
    for (uint64_t offset = 0; offset < size;) {
      StopIfInterrupted();
      const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - offset));
      const size_t got = file->ReadAt(offset, piece.data(), want);
      if (got == 0) {
        throw Error(ErrorKind::kIoError, "cannot read " + path + " completely: it ended at byte " +
                                             std::to_string(offset));
      }
      sink.EntryBytes(piece.data(), got);
      offset += got;
    }
  }, &meter);
  return Report(results, on_hit);
}

LeakCheckResult CheckArchiveForLeaks(const ConfidentialValues& values, const std::string& archive,
                                     const std::string& password, const LeakHitFn& on_hit,
                                     unsigned threads) {
  // Each thread reads its entries through a handle of its own on the archive. The handles are
  // opened here, one after the other: opening reads the time zone, which is not for threads.
  std::vector<std::unique_ptr<ArchiveReader>> readers;
  readers.push_back(std::make_unique<ArchiveReader>(archive, password));
  const std::vector<ArchiveEntryInfo>& entries = readers[0]->entries();
  std::vector<uint64_t> sizes;
  for (const ArchiveEntryInfo& e : entries) sizes.push_back(e.size);
  const std::vector<size_t> order = LargestFirst(sizes);
  std::vector<FileResult> results(entries.size());
  const size_t workers = std::min<size_t>(threads == 0 ? DefaultCheckThreads() : threads,
                                          std::max<size_t>(1, entries.size()));
  while (readers.size() < workers)
    readers.push_back(std::make_unique<ArchiveReader>(archive, password));
  CurrentEnv()->StartWork("Verifying", std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}));
  std::atomic<uint64_t> meter{0};
  RunTasks(
      order.size(), static_cast<unsigned>(readers.size()),
      [&](size_t task, unsigned worker) {
        const size_t i = order[task];
        SearchSink sink(values, entries[i].name, results[i], meter);
        readers[worker]->ReadEntry(i, sink);
      },
      &meter);
  return Report(results, on_hit);
}

}  // namespace karvex
