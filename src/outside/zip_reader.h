// Reading a password-protected ZIP archive from end to end, without unpacking it: every entry
// is decrypted and inflated once and its bytes handed to a sink in chunks, so that a checker
// can look at every byte of an attachment with memory that does not grow with its size.
#ifndef KARVEX_OUTSIDE_ZIP_READER_H_
#define KARVEX_OUTSIDE_ZIP_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace karvex {

class ArchiveEntrySink {
 public:
  virtual ~ArchiveEntrySink() = default;
  // A new entry begins; `name` is its name as stored in the archive.
  virtual void BeginEntry(const std::string& name) = 0;
  // The next bytes of the current entry.
  virtual void EntryBytes(const uint8_t* bytes, size_t n) = 0;
  // The current entry was read completely and its checksum (and, for AES, its
  // authentication code) matched.
  virtual void EndEntry() = 0;
};

// Reads every entry of the archive at the Windows path `archive_path`, in archive order,
// opening encrypted entries with `password`. Returns the number of entries read. Throws
// karvex::Error (never naming the password) when the archive cannot be read, is not a ZIP
// archive, is damaged, or an entry does not open with the password or fails its checksum;
// the sink has then seen BeginEntry without EndEntry for the entry that failed.
uint64_t ReadArchiveEntries(const std::string& archive_path, const std::string& password,
                            ArchiveEntrySink& sink);

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_ZIP_READER_H_
