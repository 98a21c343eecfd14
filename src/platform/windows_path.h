// What both implementations of the seam read the same way in a Windows path.
#ifndef KARVEX_PLATFORM_WINDOWS_PATH_H_
#define KARVEX_PLATFORM_WINDOWS_PATH_H_

#include <functional>
#include <string>
#include <string_view>

namespace karvex {

// True when `p` starts with a drive letter and a colon ("C:", "c:\DATA").
bool StartsWithDrive(std::string_view p);

// `p` with every '/' made a '\'.
std::string Backslashed(std::string p);

// `folder` with a backslash at its end ("C:\DATA" -> "C:\DATA\"); `folder` is not empty.
std::string WithFinalBackslash(std::string folder);

// The folder part of `path`, ending in a backslash ("C:\WINDOWS\KX.INI" -> "C:\WINDOWS\");
// empty for a bare name.
std::string FolderOf(const std::string& path);

// The file name part of `path`: what follows its last backslash or drive colon
// ("C:\WINDOWS\KX.INI" and "C:KX.INI" -> "KX.INI"); `path` itself for a bare name.
std::string FileNameOf(const std::string& path);

// Where a profile file lies: a bare file name in `windows_folder()`, as Windows looks it up;
// any other `file` as it is.
std::string ProfilePath(const std::string& file,
                        const std::function<std::string()>& windows_folder);

// A listing pattern split into its folder (ending in a backslash) and its name pattern:
// "C:\DATA\*.001" -> "C:\DATA\" and "*.001"; "C:*.001" -> "C:\" and "*.001"; a bare "*.001"
// lies in `current_folder()`.
struct ListPattern {
  std::string folder;
  std::string name;
};
ListPattern SplitListPattern(const std::string& pattern,
                             const std::function<std::string()>& current_folder);

// Refuses (kInvalidArgument) a setting whose section, key or value holds a line break: it
// would write further lines of its own into the profile file.
void RefuseLineBreakInSetting(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& value);

}  // namespace karvex

#endif  // KARVEX_PLATFORM_WINDOWS_PATH_H_
