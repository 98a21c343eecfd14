// The leak check: every byte of every file of a scrub's output searched for the confidential
// values of the original company (see confidential_values.h).
//
// The output is a folder (every file the folder lists, whatever its name: the files the
// scrub leaves alone and unknown files too) or an attachment (every entry, decrypted and
// inflated with the configured password, never unpacked to disk). Each file is read once,
// in pieces, whatever its size.
#ifndef KARVEX_TRUST_LEAK_CHECK_H_
#define KARVEX_TRUST_LEAK_CHECK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "trust/confidential_values.h"

namespace karvex {

struct LeakHit {
  std::string found_in;  // the output file (or archive entry) name
  uint64_t offset;       // where the value begins in it
  uint32_t length;       // the value's length in bytes
  ValueOrigin origin;    // the value's file, field and record (see ConfidentialValues)
};

struct LeakCheckResult {
  uint64_t files = 0;  // output files (entries) read completely
  uint64_t bytes = 0;
  uint64_t hits = 0;
};

using LeakHitFn = std::function<void(const LeakHit&)>;

// Searches the files of the Windows folder `folder` (normalised), on up to `threads` threads
// (0: the machine's, at most eight); the hits are reported afterwards, file by file in the
// folder's order. Throws karvex::Error naming the file when one cannot be listed, opened or
// read completely, and Interrupted once an interrupt is held (platform/terminal.h).
LeakCheckResult CheckFolderForLeaks(const ConfidentialValues& values, const std::string& folder,
                                    const LeakHitFn& on_hit, unsigned threads = 0);

// Searches every entry of the ZIP archive at the Windows path `archive`, opened with
// `password`, as CheckFolderForLeaks searches files. Throws karvex::Error when the archive
// cannot be read completely (damaged, not a ZIP archive, the password does not open it).
LeakCheckResult CheckArchiveForLeaks(const ConfidentialValues& values, const std::string& archive,
                                     const std::string& password, const LeakHitFn& on_hit,
                                     unsigned threads = 0);

}  // namespace karvex

#endif  // KARVEX_TRUST_LEAK_CHECK_H_
