/*
 * Turns a failed libzip call into a karvex Error, choosing the cause that explains it best. For an
 * archive that does not open, a platform fault recorded by the source comes before libzip's own
 * text; for an entry, the password codes come before both. StatReadableEntry throws its Error
 * itself, while the other two functions hand theirs back for the caller to throw.
 */
#include "outside/zip_read_errors.h"

namespace karvex {

// A missing file gets its own sentence because "not a ZIP archive" would mislead; libzip's text is
// used only when no fault was recorded.
Error ArchiveOpenError(const ZipIoFault& fault, ZipError& error, const std::string& archive) {
  if (fault.happened && fault.kind == ErrorKind::kNotFound) {
    return Error(ErrorKind::kNotFound, "the archive " + archive + " does not exist");
  }
  if (fault.happened) {
    return Error(fault.kind, "cannot read the archive " + archive + ": " + fault.message);
  }
  return Error(ErrorKind::kBadData,
               "the archive " + archive + " is not a ZIP archive or is damaged: " + error.text());
}

// The reason of a libzip failure: the platform's own error when the archive's file failed,
// else libzip's text.
EntryReadFailure EntryReadError(zip_error_t* error, const ZipIoFault& fault,
                                const std::string& archive, const std::string& entry,
                                bool weak_password_check) {
  // Tested before the fault: ZipIoFault keeps its first error for good, so an earlier fault would
  // otherwise hide a plain password failure.
  const int code = zip_error_code_zip(error);
  if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD) {
    return {true, Error(ErrorKind::kAccessDenied,
                        "the password does not open " + entry + " in the archive " + archive)};
  }
  if (fault.happened) {
    return {false, Error(fault.kind, "cannot read the archive " + archive + ": " + fault.message)};
  }
  if (weak_password_check) {
    return {false, Error(ErrorKind::kBadData,
                         "cannot read " + entry + " in the archive " + archive +
                             ": the password may be wrong (it passed only the entry's one-byte "
                             "check), or the archive is damaged: " +
                             zip_error_strerror(error))};
  }
  return {false, Error(ErrorKind::kBadData, "the archive " + archive + " is damaged: " + entry +
                                                ": " + zip_error_strerror(error))};
}

zip_stat_t StatReadableEntry(zip_t* archive, zip_uint64_t index, const ZipIoFault& fault,
                             const std::string& archive_path, const std::string& entry) {
  zip_stat_t st;
  zip_stat_init(&st);
  // No weak check is passed on here, since a stat decrypts no data that a wrong password could
  // spoil.
  if (zip_stat_index(archive, index, 0, &st) < 0) {
    throw EntryReadError(zip_get_error(archive), fault, archive_path, entry).error;
  }
  // A field counts only when its bit in valid is set, so an entry whose method is not stated
  // passes. The 0 asks whether the method can be decrypted, not encrypted.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
      !zip_encryption_method_supported(st.encryption_method, 0)) {
    throw Error(ErrorKind::kBadData, "the archive " + archive_path + " holds " + entry +
                                         " encrypted by a method this program cannot read");
  }
  return st;
}

bool WeakPasswordCheck(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_TRAD_PKWARE;
}

}  // namespace karvex
