// Reading a password-protected ZIP archive without unpacking it: each entry is decrypted and
// inflated once and its bytes handed to a sink in pieces, so that a checker can look at every
// byte of an attachment with memory that does not grow with its size. Each reader has its
// own handle on the archive, so that several threads can read entries of one archive at once,
// one reader each.
#ifndef KARVEX_OUTSIDE_ZIP_READER_H_
#define KARVEX_OUTSIDE_ZIP_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace karvex {

class ArchiveEntrySink {
 public:
  virtual ~ArchiveEntrySink() = default;
  // The next bytes of the entry being read.
  virtual void EntryBytes(const uint8_t* bytes, size_t n) = 0;
};

struct ArchiveEntryInfo {
  std::string name;  // as stored in the archive
  uint64_t size;     // inflated, as the archive says
};

class ArchiveReader {
 public:
  // Opens the archive at the Windows path `archive_path`; encrypted entries are opened with
  // `password`. Throws karvex::Error (never naming the password) when it cannot be read or
  // is not a ZIP archive.
  ArchiveReader(const std::string& archive_path, const std::string& password);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  const std::vector<ArchiveEntryInfo>& entries() const { return entries_; }

  // Reads entry `index` (into entries()) from end to end into `sink`. Throws karvex::Error
  // when it is damaged, does not open with the password, or fails its checksum (or, for AES,
  // its authentication code); the sink may have seen part of it. For an entry encrypted by the
  // traditional method, whose password check is one byte, a failure after that check says that
  // the password may be wrong or the archive damaged. Throws Interrupted, between chunks, once
  // an interrupt is held (platform/terminal.h).
  void ReadEntry(size_t index, ArchiveEntrySink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<ArchiveEntryInfo> entries_;
};

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_ZIP_READER_H_
