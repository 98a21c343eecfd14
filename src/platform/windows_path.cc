/*
 * Takes Windows paths apart as plain text, without touching the disk itself. Folders come back
 * with their final backslash, so callers can append a name directly. The two functions that need a
 * default folder take it as a callback and call it only for a bare name.
 */
#include "platform/windows_path.h"

#include <algorithm>

#include "platform/error.h"

namespace karvex {

bool StartsWithDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

std::string Backslashed(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

std::string WithFinalBackslash(std::string folder) {
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

std::string FolderOf(const std::string& path) {
  const std::string p = Backslashed(path);
  // With no backslash, rfind gives npos, and npos + 1 wraps to 0, so the result is empty.
  return p.substr(0, p.rfind('\\') + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ProfilePath(const std::string& file,
                        const std::function<std::string()>& windows_folder) {
  // The name is appended as it is, so the callback's folder must already end in a backslash.
  if (file.find_first_of("\\/:") == std::string::npos) return windows_folder() + file;
  return file;
}

ListPattern SplitListPattern(const std::string& pattern,
                             const std::function<std::string()>& current_folder) {
  const std::string p = Backslashed(pattern);
  const size_t slash = p.rfind('\\');
  if (slash != std::string::npos) return {p.substr(0, slash + 1), p.substr(slash + 1)};
  // Reached only without a backslash: "C:*.001" is read from the drive's root, not from its
  // current folder.
  if (StartsWithDrive(p)) return {p.substr(0, 2) + "\\", p.substr(2)};
  return {current_folder(), p};
}

void RefuseLineBreakInSetting(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& value) {
  // Joining the three lets one search cover them; the message leaves the value out.
  if ((section + key + value).find_first_of("\r\n") != std::string::npos) {
    throw Error(
        ErrorKind::kInvalidArgument,
        "a setting of " + file + " cannot hold a line break ([" + section + "] " + key + ")");
  }
}

}  // namespace karvex
