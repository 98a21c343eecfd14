/*
 * Opens an archive through the Env source, lists its entries once in the constructor, and then
 * streams one entry per ReadEntry call into the sink. The entry list and the weak-check flags are
 * filled in the same loop, so one index serves both and libzip too. All reads of a reader share
 * its libzip handle, fault and buffer, so they must not overlap.
 */
#include "outside/zip_reader.h"

#include "outside/zip_api.h"
#include "outside/zip_env_source.h"
#include "outside/zip_handles.h"
#include "outside/zip_read_errors.h"
#include "platform/error.h"
#include "platform/terminal.h"

namespace karvex {
namespace {

constexpr size_t kReadChunkBytes = size_t{1} << 20;

}  // namespace

// The fault stands before the archive because members are destroyed in reverse order: the source
// inside the archive holds a pointer to it.
struct ArchiveReader::State {
  std::string path;
  ZipIoFault fault;
  ZipArchive archive;
  std::vector<uint8_t> buffer;
  std::vector<bool> weak_password_check;  // by entry: WeakPasswordCheck
};

ArchiveReader::ArchiveReader(const std::string& archive_path, const std::string& password)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = archive_path;
  ZipError error;
  ZipSource source(NewEnvReadSource(archive_path, &s.fault, error.get()));
  // ZIP_CHECKCONS adds consistency checks, so a contradictory archive fails here and not halfway
  // through an entry.
  s.archive.reset(source
                      ? zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get())
                      : nullptr);
  if (!s.archive) throw ArchiveOpenError(s.fault, error, archive_path);
  source.release();
  zip_set_default_password(s.archive.get(), password.c_str());
  const zip_int64_t count = zip_get_num_entries(s.archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(s.archive.get(), index, ZIP_FL_ENC_RAW);
    // Messages count from one: a nameless entry at index 0 is called "entry 1".
    const std::string name = raw ? raw : "entry " + std::to_string(i + 1);
    const zip_stat_t st = StatReadableEntry(s.archive.get(), index, s.fault, archive_path, name);
    s.weak_password_check.push_back(WeakPasswordCheck(st));
    // A size of 0 can also mean that the archive does not state one.
    entries_.push_back({name, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }
}

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::ReadEntry(size_t index, ArchiveEntrySink& sink) {
  State& s = *state_;
  // at() throws std::out_of_range for a bad index, which also covers the unchecked flag lookup
  // below.
  const std::string& name = entries_.at(index).name;
  ZipEntry entry(zip_fopen_index(s.archive.get(), index, 0));
  if (!entry) throw EntryReadError(zip_get_error(s.archive.get()), s.fault, s.path, name).error;
  s.buffer.resize(kReadChunkBytes);
  for (;;) {
    StopIfInterrupted();  // between chunks, so that the read of a large entry stops at once
    const zip_int64_t n = zip_fread(entry.get(), s.buffer.data(), s.buffer.size());
    if (n < 0) {
      throw EntryReadError(zip_file_get_error(entry.get()), s.fault, s.path, name,
                           s.weak_password_check[index])
          .error;
    }
    // The loop runs until libzip reports the end, not until the stated size, because the checksum
    // is compared when the end is reached.
    if (n == 0) break;
    sink.EntryBytes(s.buffer.data(), static_cast<size_t>(n));
  }
}

}  // namespace karvex
