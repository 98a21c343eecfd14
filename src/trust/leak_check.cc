#include "trust/leak_check.h"

#include <memory>
#include <optional>
#include <vector>

#include "outside/zip_reader.h"
#include "platform/env.h"
#include "platform/error.h"

namespace karvex {
namespace {

constexpr size_t kPieceBytes = size_t{1} << 20;

// One output file at a time through one scanner.
class FileSearch {
 public:
  FileSearch(const ConfidentialValues& values, const LeakHitFn& on_hit, LeakCheckResult& result)
      : values_(values), on_hit_(on_hit), result_(result) {}

  void Begin(const std::string& name) {
    name_ = name;
    scanner_.emplace(values_.matcher, [this](const ValueMatcher::Match& m) {
      ++result_.hits;
      on_hit_({name_, m.end - m.length, m.length, m.origin});
    });
  }
  void Bytes(const uint8_t* bytes, size_t n) {
    scanner_->Feed(bytes, n);
    result_.bytes += n;
  }
  void End() {
    ++result_.files;
    scanner_.reset();
  }

 private:
  const ConfidentialValues& values_;
  const LeakHitFn& on_hit_;
  LeakCheckResult& result_;
  std::string name_;
  std::optional<ValueMatcher::Scanner> scanner_;
};

class SearchSink : public ArchiveEntrySink {
 public:
  explicit SearchSink(FileSearch& search) : search_(search) {}
  void BeginEntry(const std::string& name) override { search_.Begin(name); }
  void EntryBytes(const uint8_t* bytes, size_t n) override { search_.Bytes(bytes, n); }
  void EndEntry() override { search_.End(); }

 private:
  FileSearch& search_;
};

}  // namespace

LeakCheckResult CheckFolderForLeaks(const ConfidentialValues& values, const std::string& folder,
                                    const LeakHitFn& on_hit) {
  LeakCheckResult result;
  FileSearch search(values, on_hit, result);
  Env* env = CurrentEnv();
  std::vector<uint8_t> piece(kPieceBytes);
  for (const std::string& name : env->ListFiles(folder + "*")) {
    const std::string path = folder + name;
    std::unique_ptr<File> file = env->OpenFile(path, FileAccess::kRead);
    const uint64_t size = file->Size();
    search.Begin(name);
    uint64_t offset = 0;
    while (offset < size) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - offset));
      const size_t got = file->ReadAt(offset, piece.data(), want);
      if (got == 0) {
        throw Error(ErrorKind::kIoError, "cannot read " + path + " completely: it ended at byte " +
                                             std::to_string(offset));
      }
      search.Bytes(piece.data(), got);
      offset += got;
    }
    search.End();
  }
  return result;
}

LeakCheckResult CheckArchiveForLeaks(const ConfidentialValues& values, const std::string& archive,
                                     const std::string& password, const LeakHitFn& on_hit) {
  LeakCheckResult result;
  FileSearch search(values, on_hit, result);
  SearchSink sink(search);
  ReadArchiveEntries(archive, password, sink);
  return result;
}

}  // namespace karvex
