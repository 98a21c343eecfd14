// The one reading of KARVEX_DRIVES, the drive letters a test or a packaging run substitutes
// ("C:=/srv/karvex/c;D:=/mnt/data" on POSIX, "C:=C:\Temp\kx\c;D:=D:\data" on Windows).
#ifndef KARVEX_PLATFORM_DRIVE_ENTRIES_H_
#define KARVEX_PLATFORM_DRIVE_ENTRIES_H_

#include <string>
#include <string_view>
#include <vector>

namespace karvex {

inline constexpr char kDrivesVar[] = "KARVEX_DRIVES";

struct DriveEntry {
  char letter;         // upper case, 'A'..'Z'
  std::string folder;  // as written; each Env makes it a folder of its own system
};

// The entries of a KARVEX_DRIVES value, in letter order: entries are separated by ';', blanks
// (spaces, tabs) around an entry are ignored, empty entries are skipped, a letter is taken in
// either case, and a later entry for a letter replaces an earlier one. Throws kBadPath naming
// the entry for one that is not "<letter>:=<folder>".
std::vector<DriveEntry> ParseDriveEntries(std::string_view value);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_DRIVE_ENTRIES_H_
