/*
 * Builds the list of drive letters and their host folders from the environment, on POSIX.
 * CurrentDrives reads the variables afresh on each call and passes configured folders through
 * NormalHostPath, so that roots are absolute and without "." or ".." parts; DriveRoot then looks a
 * letter up in such a list.
 */
#include "platform/drive_table.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/drive_entries.h"
#include "platform/error.h"

namespace karvex {
namespace {

std::string HostCurrentFolder() {
  std::string buf(4096, '\0');
  // ERANGE means that the buffer is too small, so it doubles, from 4096 to 8192 and on; other
  // errors are final.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) throw Error(ErrorKind::kIoError, "cannot read the current folder");
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  return buf;
}

std::string DefaultDriveC() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over in favour of HOME.
  if (xdg != nullptr && xdg[0] == '/') return NormalHostPath(std::string(xdg) + "/karvex/drive_c");
  const char* home = std::getenv("HOME");
  std::string base = (home != nullptr && home[0] != '\0') ? home : "/root";
  return NormalHostPath(base + "/.local/share/karvex/drive_c");
}

}  // namespace

// Works on the text alone: links are not resolved and the folder need not exist. "/srv/./a/../b/"
// becomes "/srv/b", and a ".." at the root is dropped. The parts are views into full, which must
// stay unchanged until out is built.
std::string NormalHostPath(const std::string& path) {
  std::string full = (!path.empty() && path[0] == '/') ? path : HostCurrentFolder() + "/" + path;
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// A variable that is set but empty is not the default: CurrentDrives then returns no drives at
// all.
bool DrivesAreDefault() { return std::getenv(kDrivesVar) == nullptr; }

std::vector<Drive> CurrentDrives() {
  std::vector<Drive> drives;
  const char* value = std::getenv(kDrivesVar);
  if (value == nullptr) {
    drives.push_back({'C', DefaultDriveC()});
    drives.push_back({'Z', "/"});
    return drives;
  }
  for (const DriveEntry& entry : ParseDriveEntries(value)) {
    drives.push_back({entry.letter, NormalHostPath(entry.folder)});
  }
  return drives;
}

std::optional<std::string> DriveRoot(const std::vector<Drive>& drives, char letter) {
  // Folds to upper case, the form in which CurrentDrives stores letters.
  letter = static_cast<char>(letter & ~0x20);
  for (const Drive& d : drives) {
    if (d.letter == letter) return d.root;
  }
  return std::nullopt;
}

}  // namespace karvex
