// The drive table: which host folder each drive letter stands for.
#ifndef KARVEX_PLATFORM_DRIVE_TABLE_H_
#define KARVEX_PLATFORM_DRIVE_TABLE_H_

#include <optional>
#include <string>
#include <vector>

namespace karvex {

struct Drive {
  char letter;       // upper case, 'A'..'Z'
  std::string root;  // absolute host folder, no trailing '/' unless it is "/"
};

// The drives in letter order, from KARVEX_DRIVES ("C:=/srv/karvex/c;D:=/mnt/data", letters
// in either case, empty entries ignored, a later entry for a letter replaces an earlier one,
// relative roots taken from the current folder). When the variable is unset: C: is
// $XDG_DATA_HOME/karvex/drive_c (else ~/.local/share/karvex/drive_c) and Z: is "/".
// The variable is read at every call: tests and the command change it. Throws kBadPath for an
// entry that is not "<letter>:=<folder>".
std::vector<Drive> CurrentDrives();

// True when the table comes from the built-in default (KARVEX_DRIVES unset).
bool DrivesAreDefault();

// The root of `letter` in `drives`, nullopt when it is not mapped.
std::optional<std::string> DriveRoot(const std::vector<Drive>& drives, char letter);

// `path` made absolute from the current folder, "." and ".." and repeated slashes removed.
std::string NormalHostPath(const std::string& path);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_DRIVE_TABLE_H_
