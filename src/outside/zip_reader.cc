#include "outside/zip_reader.h"

#include "outside/zip_api.h"

#include "outside/zip_env_source.h"
#include "outside/zip_handles.h"
#include "platform/error.h"

namespace karvex {
namespace {

constexpr size_t kReadChunkBytes = size_t{1} << 20;

[[noreturn]] void Throw(ErrorKind kind, const std::string& message) { throw Error(kind, message); }

// The reason of a libzip failure: the platform's own error when the archive's file failed,
// else libzip's text.
[[noreturn]] void ThrowFromZip(zip_error_t* ze, const ZipIoFault& fault,
                               const std::string& archive_path, const std::string& entry) {
  const int code = zip_error_code_zip(ze);
  if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD) {
    Throw(ErrorKind::kAccessDenied,
          "the password does not open " + entry + " in the archive " + archive_path);
  }
  if (fault.happened) {
    Throw(fault.kind, "cannot read the archive " + archive_path + ": " + fault.message);
  }
  Throw(ErrorKind::kBadData,
        "the archive " + archive_path + " is damaged: " + entry + ": " + zip_error_strerror(ze));
}

}  // namespace

struct ArchiveReader::State {
  std::string path;
  ZipIoFault fault;
  ZipArchive archive;
  std::vector<uint8_t> buffer;
};

ArchiveReader::ArchiveReader(const std::string& archive_path, const std::string& password)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = archive_path;
  ZipError error;
  ZipSource source(NewEnvReadSource(archive_path, &s.fault, error.get()));
  s.archive.reset(source
                      ? zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get())
                      : nullptr);
  if (!s.archive) {
    if (s.fault.happened && s.fault.kind == ErrorKind::kNotFound) {
      Throw(ErrorKind::kNotFound, "the archive " + archive_path + " does not exist");
    }
    if (s.fault.happened) {
      Throw(s.fault.kind, "cannot read the archive " + archive_path + ": " + s.fault.message);
    }
    Throw(ErrorKind::kBadData,
          "the archive " + archive_path + " is not a ZIP archive or is damaged: " + error.text());
  }
  source.release();
  zip_set_default_password(s.archive.get(), password.c_str());
  const zip_int64_t count = zip_get_num_entries(s.archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(s.archive.get(), index, ZIP_FL_ENC_RAW);
    const std::string name = raw ? raw : "entry " + std::to_string(i + 1);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(s.archive.get(), index, 0, &st) < 0) {
      ThrowFromZip(zip_get_error(s.archive.get()), s.fault, archive_path, name);
    }
    // libzip keeps the archive's file open for good when it refuses to open an entry
    // encrypted by a method it cannot read, so such an entry is refused before it is opened.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
        !zip_encryption_method_supported(st.encryption_method, 0)) {
      Throw(ErrorKind::kBadData, "the archive " + archive_path + " holds " + name +
                                     " encrypted by a method this program cannot read");
    }
    entries_.push_back({name, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }
}

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::ReadEntry(size_t index, ArchiveEntrySink& sink) {
  State& s = *state_;
  const std::string& name = entries_.at(index).name;
  ZipEntry entry(zip_fopen_index(s.archive.get(), index, 0));
  if (!entry) ThrowFromZip(zip_get_error(s.archive.get()), s.fault, s.path, name);
  s.buffer.resize(kReadChunkBytes);
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), s.buffer.data(), s.buffer.size());
    if (n < 0) ThrowFromZip(zip_file_get_error(entry.get()), s.fault, s.path, name);
    if (n == 0) break;
    sink.EntryBytes(s.buffer.data(), static_cast<size_t>(n));
  }
}

}  // namespace karvex
