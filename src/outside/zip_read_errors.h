// What the archive-reading side (the compression control's unpack and the archive reader of
// the leak check) reports when libzip fails: one wording for both, never naming the password.
#ifndef KARVEX_OUTSIDE_ZIP_READ_ERRORS_H_
#define KARVEX_OUTSIDE_ZIP_READ_ERRORS_H_

#include "outside/zip_api.h"

#include <string>

#include "outside/zip_env_source.h"
#include "outside/zip_handles.h"
#include "platform/error.h"

namespace karvex {

// The archive `archive` could not be opened for reading (`error` is what zip_open said): it
// does not exist (kNotFound), its file could not be read (the fault the source recorded), or
// it is not a ZIP archive or is damaged (kBadData).
Error ArchiveOpenError(const ZipIoFault& fault, ZipError& error, const std::string& archive);

// What a failed libzip call on entry `entry` of `archive` means.
struct EntryReadFailure {
  bool wrong_password;  // the password does not open the entry
  Error error;
};
// `weak_password_check` says that the entry's password check can pass with a wrong password
// (see WeakPasswordCheck) and the entry has passed it, so that its data failing to inflate or
// its checksum differing may mean a wrong password as much as a damaged archive.
EntryReadFailure EntryReadError(zip_error_t* error, const ZipIoFault& fault,
                                const std::string& archive, const std::string& entry,
                                bool weak_password_check = false);

// The stat of entry `index`. An entry encrypted by a method this build cannot read is refused
// (kBadData) before it is opened: libzip keeps the archive's file open for good when it
// refuses to open such an entry.
zip_stat_t StatReadableEntry(zip_t* archive, zip_uint64_t index, const ZipIoFault& fault,
                             const std::string& archive_path, const std::string& entry);

// True for an entry encrypted by the traditional method: its password check is one byte, which
// about one wrong password in 256 passes, and nothing else checks the password before the data.
bool WeakPasswordCheck(const zip_stat_t& st);

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_ZIP_READ_ERRORS_H_
