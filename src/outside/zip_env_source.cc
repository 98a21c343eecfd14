#include "outside/zip_env_source.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/env.h"

namespace karvex {
namespace {

int ZipCodeFor(const Error& e, int fallback) {
  switch (e.kind()) {
    case ErrorKind::kNotFound:
      return ZIP_ER_NOENT;
    case ErrorKind::kAlreadyExists:
      return ZIP_ER_EXISTS;
    default:
      return fallback;
  }
}

// Answers ZIP_SOURCE_STAT with the size of the source's data.
zip_int64_t StatWithSize(void* data, zip_uint64_t len, zip_error_t* error, uint64_t size) {
  auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, error);
  if (st == nullptr) return -1;
  zip_stat_init(st);
  st->size = size;
  st->valid |= ZIP_STAT_SIZE;
  return sizeof(zip_stat_t);
}

// libzip's callback for a source object of type T: T::Handle answers every command but the
// last, ZIP_SOURCE_FREE, which deletes the object. Nothing may unwind through libzip.
template <typename T>
zip_int64_t SourceCallback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* source = static_cast<T*>(self);
  if (cmd == ZIP_SOURCE_FREE) {
    delete source;
    return 0;
  }
  try {
    return source->Handle(data, len, cmd);
  } catch (...) {
    zip_error_set(&source->error_, ZIP_ER_MEMORY, 0);
    return -1;
  }
}

class EnvReadSource {
 public:
  EnvReadSource(std::string path, ZipIoFault* fault) : path_(std::move(path)), fault_(fault) {
    zip_error_init(&error_);
  }
  ~EnvReadSource() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return SourceCallback<EnvReadSource>(self, data, len, cmd);
  }

  template <typename T>
  friend zip_int64_t SourceCallback(void*, void*, zip_uint64_t, zip_source_cmd_t);

 private:
  // Opens the file on first use and keeps it until the source is freed: libzip opens and
  // closes a source many times while it reads the directory and the entries.
  bool EnsureOpen() {
    if (file_) return true;
    try {
      file_ = CurrentEnv()->OpenFile(path_, FileAccess::kRead);
      size_ = file_->Size();
      return true;
    } catch (const Error& e) {
      fault_->Record(e);
      file_.reset();
      zip_error_set(&error_, ZipCodeFor(e, ZIP_ER_OPEN), 0);
      return false;
    }
  }

  zip_int64_t Read(void* data, zip_uint64_t len) {
    if (!EnsureOpen()) return -1;
    if (pos_ >= size_) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(len, size_ - pos_));
    try {
      n = file_->ReadAt(pos_, data, n);
    } catch (const Error& e) {
      fault_->Record(e);
      zip_error_set(&error_, ZIP_ER_READ, 0);
      return -1;
    }
    pos_ += n;
    return static_cast<zip_int64_t>(n);
  }

  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE |
               zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
      // A file of no bytes (the placeholder a build replaces) is not an archive.
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;
      case ZIP_SOURCE_OPEN:
        if (!EnsureOpen()) return -1;
        pos_ = 0;
        return 0;
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT:
        if (!EnsureOpen()) return -1;
        return StatWithSize(data, len, &error_, size_);
      case ZIP_SOURCE_READ:
        return Read(data, len);
      case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(pos_, size_, data, len, &error_);
        if (to < 0) return -1;
        pos_ = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(pos_);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  std::string path_;
  ZipIoFault* fault_;
  zip_error_t error_;
  std::unique_ptr<File> file_;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
};

class EnvWriteSource {
 public:
  EnvWriteSource(std::string path, ZipIoFault* fault) : path_(std::move(path)), fault_(fault) {
    zip_error_init(&error_);
  }
  ~EnvWriteSource() {
    Rollback();
    zip_error_fini(&error_);
  }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return SourceCallback<EnvWriteSource>(self, data, len, cmd);
  }

  template <typename T>
  friend zip_int64_t SourceCallback(void*, void*, zip_uint64_t, zip_source_cmd_t);

 private:
  zip_int64_t Fail(const Error& e, int code) {
    fault_->Record(e);
    zip_error_set(&error_, ZipCodeFor(e, code), 0);
    return -1;
  }

  void Rollback() {
    if (!out_) return;
    out_.reset();
    try {
      CurrentEnv()->RemoveFile(temp_path_);
    } catch (const Error&) {
      // Nothing more can be done about a temporary file that cannot be removed.
    }
  }

  // The archive is written into a fresh file beside `path_`, which takes the place of the old
  // file only when libzip commits.
  zip_int64_t BeginWrite() {
    Rollback();
    try {
      SiblingFile temp = CreateSiblingFile(path_);
      temp_path_ = std::move(temp.path);
      out_ = std::move(temp.file);
    } catch (const Error& e) {
      out_.reset();
      return Fail(e, ZIP_ER_TMPOPEN);
    }
    write_pos_ = write_size_ = 0;
    return 0;
  }

  zip_int64_t Write(const void* data, zip_uint64_t len) {
    if (!out_) return Fail(Error(ErrorKind::kOther, "archive not open for writing"), ZIP_ER_WRITE);
    try {
      out_->WriteAt(write_pos_, data, len);
    } catch (const Error& e) {
      return Fail(e, ZIP_ER_WRITE);
    }
    write_pos_ += len;
    write_size_ = std::max(write_size_, write_pos_);
    return static_cast<zip_int64_t>(len);
  }

  zip_int64_t SeekWrite(void* data, zip_uint64_t len) {
    const zip_int64_t to =
        zip_source_seek_compute_offset(write_pos_, write_size_, data, len, &error_);
    if (to < 0) return -1;
    write_pos_ = static_cast<uint64_t>(to);
    return 0;
  }

  zip_int64_t CommitWrite() {
    out_.reset();
    try {
      PutInPlace(temp_path_, path_);
    } catch (const Error& e) {
      try {
        CurrentEnv()->RemoveFile(temp_path_);
      } catch (const Error&) {
        // The failed rename is the error to report.
      }
      return Fail(e, ZIP_ER_RENAME);
    }
    return 0;
  }

  zip_int64_t Remove() {
    try {
      if (CurrentEnv()->PathExists(path_)) CurrentEnv()->RemoveFile(path_);
    } catch (const Error& e) {
      return Fail(e, ZIP_ER_REMOVE);
    }
    return 0;
  }

  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      // The reading side: an empty archive, whatever the file holds now.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_TELL:
        return 0;
      case ZIP_SOURCE_STAT:
        return StatWithSize(data, len, &error_, 0);
      case ZIP_SOURCE_SEEK:
        return zip_source_seek_compute_offset(0, 0, data, len, &error_) < 0 ? -1 : 0;
      // The writing side.
      case ZIP_SOURCE_BEGIN_WRITE:
        return BeginWrite();
      case ZIP_SOURCE_WRITE:
        return Write(data, len);
      case ZIP_SOURCE_SEEK_WRITE:
        return SeekWrite(data, len);
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(write_pos_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return CommitWrite();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        Rollback();
        return 0;
      case ZIP_SOURCE_REMOVE:
        return Remove();
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  std::string path_;
  ZipIoFault* fault_;
  zip_error_t error_;
  std::string temp_path_;
  std::unique_ptr<File> out_;
  uint64_t write_pos_ = 0;
  uint64_t write_size_ = 0;
};

}  // namespace

SiblingFile CreateSiblingFile(const std::string& path) {
  // Names taken by earlier, abandoned runs are skipped; a bound keeps a folder that refuses
  // every name from looping for ever.
  constexpr int kAttempts = 1000;
  for (int n = 0; n < kAttempts; ++n) {
    std::string candidate = path + ".~part" + (n == 0 ? "" : std::to_string(n));
    try {
      std::unique_ptr<File> file = CurrentEnv()->OpenFile(candidate, FileAccess::kCreateNew);
      return {std::move(candidate), std::move(file)};
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::kAlreadyExists) throw;
    }
  }
  throw Error(ErrorKind::kAlreadyExists, "cannot create a temporary file beside " + path);
}

void PutInPlace(const std::string& temp, const std::string& path) {
  Env* env = CurrentEnv();
  std::string aside;
  if (env->PathExists(path)) {
    if (env->FolderExists(path)) {
      throw Error(ErrorKind::kAccessDenied, "a folder has the name " + path);
    }
    constexpr int kAttempts = 1000;
    for (int n = 0; aside.empty(); ++n) {
      if (n == kAttempts) {
        throw Error(ErrorKind::kAlreadyExists, "cannot move " + path + " aside to replace it");
      }
      std::string candidate = path + ".~old" + (n == 0 ? "" : std::to_string(n));
      try {
        env->RenameFile(path, candidate);
        aside = std::move(candidate);
      } catch (const Error& e) {
        if (e.kind() != ErrorKind::kAlreadyExists) throw;
      }
    }
  }
  try {
    try {
      env->RenameFile(temp, path);
    } catch (const Error& e) {
      // A link that points nowhere does not exist for PathExists, yet holds the name.
      if (e.kind() != ErrorKind::kAlreadyExists || !aside.empty()) throw;
      env->RemoveFile(path);
      env->RenameFile(temp, path);
    }
  } catch (const Error&) {
    if (!aside.empty()) {
      try {
        env->RenameFile(aside, path);
      } catch (const Error&) {
        // The old file stays beside, under its temporary name.
      }
    }
    throw;
  }
  if (!aside.empty()) {
    try {
      env->RemoveFile(aside);
    } catch (const Error&) {
      // The old content lingers beside the new file; the new one is in place all the same.
    }
  }
}

zip_source_t* NewEnvReadSource(const std::string& path, ZipIoFault* fault, zip_error_t* error) {
  auto* self = new EnvReadSource(path, fault);
  zip_source_t* source = zip_source_function_create(&EnvReadSource::Callback, self, error);
  if (source == nullptr) delete self;
  return source;
}

zip_source_t* NewEnvWriteSource(const std::string& path, ZipIoFault* fault, zip_error_t* error) {
  auto* self = new EnvWriteSource(path, fault);
  zip_source_t* source = zip_source_function_create(&EnvWriteSource::Callback, self, error);
  if (source == nullptr) delete self;
  return source;
}

}  // namespace karvex
