// Owning handles for libzip objects, so that every early return and exception releases them.
// Only the compression control's own units include this header (it pulls in zip.h).
#ifndef KARVEX_OUTSIDE_ZIP_HANDLES_H_
#define KARVEX_OUTSIDE_ZIP_HANDLES_H_

#include "outside/zip_api.h"

#include <memory>
#include <string>

namespace karvex {

struct ZipArchiveCloser {
  // Discards: nothing is written. A successful zip_close() consumes the archive, so the owner
  // release()s it first.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveCloser>;

struct ZipSourceCloser {
  // Drops one reference; libzip takes its own when a call that accepts the source succeeds,
  // so the owner release()s it only after such a call.
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceCloser>;

struct ZipEntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryCloser>;

// A zip_error_t that is finalised when it goes out of scope.
class ZipError {
 public:
  ZipError() { zip_error_init(&error_); }
  ~ZipError() { zip_error_fini(&error_); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;

  zip_error_t* get() { return &error_; }
  int code() const { return error_.zip_err; }
  // libzip's readable text of the error ("Not a zip archive").
  std::string text() { return zip_error_strerror(&error_); }

 private:
  zip_error_t error_;
};

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_ZIP_HANDLES_H_
