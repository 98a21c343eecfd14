// libzip sources over the archive file, read and written through CurrentEnv(), so that archive
// paths are Windows paths and the fault-injecting Env reaches the archive too.
#ifndef KARVEX_OUTSIDE_ZIP_ENV_SOURCE_H_
#define KARVEX_OUTSIDE_ZIP_ENV_SOURCE_H_

#include "outside/zip_api.h"

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/error.h"

namespace karvex {

// The first platform error that a source met, kept so that the control can report the real
// reason ("disk full") instead of libzip's generic "write error".
struct ZipIoFault {
  bool happened = false;
  ErrorKind kind = ErrorKind::kOther;
  std::string message;

  void Record(const Error& e) {
    if (happened) return;
    happened = true;
    kind = e.kind();
    message = e.what();
  }
};

// A new, empty file beside `path` ("<path>.~part", else "<path>.~part1", …). It is created
// where no name of any kind exists yet, so that nothing is written through a file or a link
// that was there before. Throws when no such file can be created.
struct SiblingFile {
  std::string path;
  std::unique_ptr<File> file;
};
SiblingFile CreateSiblingFile(const std::string& path);

// Puts the complete file `temp` in the place of `path`. A file already at `path` is moved
// aside first and put back when `temp` cannot take its place, so that a failure leaves `path`
// as it was; once `temp` is in place the old file is deleted. A link at `path` is replaced,
// never followed. Throws when `path` is a folder or `temp` cannot be put in place.
void PutInPlace(const std::string& temp, const std::string& path);

// A seekable read-only source over the existing archive `path`. `fault` must outlive the
// source. Returns nullptr (with `error` set) when libzip cannot make the source.
zip_source_t* NewEnvReadSource(const std::string& path, ZipIoFault* fault, zip_error_t* error);

// A source for a new archive at `path`: it reads as an empty archive, and libzip writes into a
// temporary file beside `path` that replaces `path` only once the archive is complete. An
// abandoned write removes the temporary file and leaves `path` as it was.
zip_source_t* NewEnvWriteSource(const std::string& path, ZipIoFault* fault, zip_error_t* error);

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_ZIP_ENV_SOURCE_H_
