// The POSIX Env: Windows paths mapped onto the host through the drive table.
//
// Choices of this implementation:
// - Components are resolved case-insensitively (exact name first, else the single
//   case-insensitive match in its folder). A component that does not exist, and all after it,
//   are kept as spelled, so new files and folders are created as spelled.
// - A name that does not exist as spelled is looked for in a listing of its folder; in a folder
//   under a FolderNamesHold that listing is taken once and then kept up to date by this Env's
//   own changes there, so changes by other programs meanwhile go unseen until the hold ends.
// - Host names are UTF-8, Windows names Windows-1252. A host name that is not valid UTF-8 or
//   holds a character 1252 cannot represent has no Windows spelling: listings leave it out and
//   WindowsPath refuses a path through it (kBadPath).
// - Listings follow symbolic links: a link to an ordinary file is listed as a file, a link to a
//   folder as a folder; a dangling link is not listed.
// - "C:NAME" (no backslash after the colon) is taken from the root of C:; a path starting with
//   a backslash from the root of the current folder's drive; other relative paths from the
//   current folder (kBadPath when no drive maps the current folder). UNC paths
//   ("\\server\share") are refused with kBadPath.
// - A host name holding a backslash has no Windows spelling either.
// - Profile files are rewritten whole, into a new file that then replaces the old one, so that
//   a full disk never leaves half a settings file.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/cp1252.h"
#include "platform/drive_table.h"
#include "platform/env.h"
#include "platform/host_hooks.h"
#include "platform/posix_display.h"
#include "platform/posix_error.h"
#include "platform/posix_file.h"
#include "platform/posix_io.h"
#include "platform/profile_text.h"
#include "platform/wildcard.h"
#include "platform/windows_path.h"

namespace karvex {
namespace {

// Closes a directory stream on every path out.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// What a directory entry is, following symbolic links.
enum class EntryType { kFile, kFolder, kOther };

EntryType TypeOf(DIR* dir, const dirent* e) {
  if (e->d_type == DT_REG) return EntryType::kFile;
  if (e->d_type == DT_DIR) return EntryType::kFolder;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return EntryType::kOther;
  struct stat st;
  if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0) return EntryType::kOther;
  if (S_ISREG(st.st_mode)) return EntryType::kFile;
  if (S_ISDIR(st.st_mode)) return EntryType::kFolder;
  return EntryType::kOther;
}

// What ListDataFiles makes of a directory entry.
enum class FileEntry {
  kListed,        // one of the folder's own ordinary files
  kSkipped,       // left out with a warning
  kSkippedQuiet,  // gone meanwhile, or a link that points nowhere
};

struct ClassifiedEntry {
  FileEntry what;
  std::string why;  // for a warning
};

// Classifies an entry of `host_folder` (ending in "/") for ListDataFiles. `real_folder` is the
// folder's own resolved path, worked out at the first symbolic link met.
ClassifiedEntry ClassifyFileEntry(DIR* dir, const dirent* e, const std::string& host_folder,
                                  std::optional<std::string>& real_folder) {
  if (e->d_type == DT_REG) return {FileEntry::kListed, {}};
  bool link = e->d_type == DT_LNK;
  if (e->d_type == DT_UNKNOWN) {
    struct stat lst;
    if (fstatat(dirfd(dir), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) {
      return {FileEntry::kSkippedQuiet, {}};
    }
    if (S_ISREG(lst.st_mode)) return {FileEntry::kListed, {}};
    link = S_ISLNK(lst.st_mode);
  }
  struct stat st;
  if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0) return {FileEntry::kSkippedQuiet, {}};
  if (!S_ISREG(st.st_mode)) {
    return {FileEntry::kSkipped, NotAFileKind(st.st_mode) + ", not a regular file"};
  }
  if (!link) return {FileEntry::kListed, {}};
  // A link may put any file the user can read into the company: only a target inside the
  // folder itself counts as one of its files.
  char* target = realpath((host_folder + e->d_name).c_str(), nullptr);
  if (target == nullptr) return {FileEntry::kSkippedQuiet, {}};
  const std::string resolved = target;
  std::free(target);
  if (!real_folder) {
    char* real = realpath(host_folder.c_str(), nullptr);
    real_folder = real != nullptr ? std::string(real) : host_folder;
    std::free(real);
    if (real_folder->empty() || real_folder->back() != '/') *real_folder += '/';
  }
  if (resolved.compare(0, real_folder->size(), *real_folder) == 0) return {FileEntry::kListed, {}};
  return {FileEntry::kSkipped, "a symbolic link to " + resolved + ", outside its folder"};
}

// Calls `visit(name_1252, dir, entry)` for every entry of `host_folder` that has a Windows
// spelling and is not hidden.
template <typename Visit>
void ForEachEntry(const std::string& windows_folder, const std::string& host_folder, Visit visit) {
  DirPtr dir(opendir(host_folder.c_str()));
  if (!dir) throw ErrnoError(errno, "cannot list", windows_folder, host_folder);
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) throw ErrnoError(errno, "cannot list", windows_folder, host_folder);
      return;
    }
    if (e->d_name[0] == '.') continue;
    const std::optional<std::string> name = Cp1252FromUtf8(e->d_name);
    if (!name || name->find('\\') != std::string::npos) continue;
    visit(*name, dir.get(), e);
  }
}

// The host name in `host_folder` that spells `name_1252` without regard to case, when there
// is exactly one.
std::optional<std::string> FindIgnoringCase(const std::string& host_folder,
                                            const std::string& name_1252) {
  DirPtr dir(opendir(host_folder.empty() ? "/" : host_folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = readdir(dir.get())) {
    const std::optional<std::string> name = Cp1252FromUtf8(e->d_name);
    if (!name || !EqualsIgnoreCase(*name, name_1252)) continue;
    if (found) return std::nullopt;  // ambiguous
    found = e->d_name;
  }
  return found;
}

// A folder's names by their upper-case Windows spelling, for the folders under a
// FolderNamesHold: the same answers as FindIgnoringCase, without a listing for each.
class FolderNames {
 public:
  // Every entry of `host_folder`, as FindIgnoringCase reads them; none when it cannot be listed.
  static std::optional<FolderNames> Listed(const std::string& host_folder) {
    DirPtr dir(opendir(host_folder.empty() ? "/" : host_folder.c_str()));
    if (!dir) return std::nullopt;
    FolderNames names;
    while (const dirent* e = readdir(dir.get())) names.Add(e->d_name);
    return names;
  }

  void Add(const std::string& host_name) {
    if (std::vector<std::string>* names = Names(host_name)) {
      if (std::find(names->begin(), names->end(), host_name) == names->end()) {
        names->push_back(host_name);
      }
    }
  }

  void Remove(const std::string& host_name) {
    if (std::vector<std::string>* names = Names(host_name)) {
      names->erase(std::remove(names->begin(), names->end(), host_name), names->end());
    }
  }

  // The one host name that spells `name_1252` without regard to case.
  std::optional<std::string> Find(const std::string& name_1252) const {
    const auto it = by_upper_.find(UpperCp1252(name_1252));
    if (it == by_upper_.end() || it->second.size() != 1) return std::nullopt;
    return it->second.front();
  }

 private:
  // The list `host_name` belongs in; null for a name without a Windows spelling.
  std::vector<std::string>* Names(const std::string& host_name) {
    const std::optional<std::string> name = Cp1252FromUtf8(host_name);
    if (!name) return nullptr;
    return &by_upper_[UpperCp1252(*name)];
  }

  std::unordered_map<std::string, std::vector<std::string>> by_upper_;
};

// A host path split into its folder (as HostPath spells the folders it resolves: no trailing
// slash, "" for the root) and its last name.
std::pair<std::string, std::string> SplitHostPath(const std::string& host) {
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string HostCwd() { return NormalHostPath("."); }

// Anchor for dladdr: its address lies in the object that holds the platform code.
void ComponentAnchor() {}

// The host folder, ending in "/", of the object that holds the platform code: the component
// library, or the program it is linked into.
std::string ComponentObjectFolder() {
  Dl_info info{};
  std::string object;
  if (dladdr(reinterpret_cast<void*>(&ComponentAnchor), &info) != 0 &&
      info.dli_fname != nullptr && info.dli_fname[0] == '/') {
    object = info.dli_fname;
  } else {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) throw Error(ErrorKind::kNotFound, "cannot find the component folder");
    object.assign(exe, static_cast<size_t>(n));
  }
  return object.substr(0, object.rfind('/') + 1);
}

class PosixEnv final : public Env {
 public:
  std::vector<std::string> ListFiles(const std::string& pattern) override {
    return List(pattern, false);
  }

  std::vector<std::string> ListDataFiles(const std::string& pattern) override {
    return List(pattern, true);
  }

  std::vector<std::string> ListFolders(const std::string& folder) override {
    std::vector<std::string> names;
    ForEachEntry(folder, HostPath(folder), [&](const std::string& name, DIR* dir, const dirent* e) {
      if (TypeOf(dir, e) == EntryType::kFolder) names.push_back(name);
    });
    std::sort(names.begin(), names.end(), SortsBeforeIgnoringCase);
    return names;
  }

  bool PathExists(const std::string& path) override {
    struct stat st;
    return StatNoThrow(path, &st);
  }

  bool FolderExists(const std::string& path) override {
    struct stat st;
    return StatNoThrow(path, &st) && S_ISDIR(st.st_mode);
  }

  uint64_t GetFileSize(const std::string& path) override {
    const std::string host = HostPath(path);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) throw ErrnoError(errno, "cannot get the size of", path, host);
    if (S_ISDIR(st.st_mode)) throw ErrnoError(EISDIR, "cannot get the size of", path, host);
    return static_cast<uint64_t>(st.st_size);
  }

  std::optional<uint64_t> FreeSpace(const std::string& folder) override {
    std::string host;
    try {
      host = HostPath(folder);
    } catch (const Error&) {
      return std::nullopt;
    }
    struct statvfs fs;
    if (statvfs(host.c_str(), &fs) != 0) return std::nullopt;
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
  }

  std::optional<int64_t> ModifiedTime(const std::string& path) override {
    try {
      struct stat st;
      if (stat(HostPath(path).c_str(), &st) != 0) return std::nullopt;
      return static_cast<int64_t>(st.st_mtime);
    } catch (const Error&) {
      return std::nullopt;
    }
  }

  std::unique_ptr<FolderNamesHold> HoldFolderNames(const std::string& folder) override {
    std::string host;
    try {
      host = HostPath(folder);
    } catch (const Error&) {
      return nullptr;
    }
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (host == "/") host.clear();
    std::lock_guard<std::mutex> lock(held_mutex_);
    ++held_[host].holders;
    return std::make_unique<Hold>(this, host);
  }

  void CopyFile(const std::string& from, const std::string& to) override {
    Copy(from, to, /*data=*/false);
  }

  void CopyDataFile(const std::string& from, const std::string& to) override {
    Copy(from, to, /*data=*/true);
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    struct stat sa, sb;
    return StatNoThrow(a, &sa) && StatNoThrow(b, &sb) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  void RenameFile(const std::string& from, const std::string& to) override {
    const std::string host_from = HostPath(from);
    std::string host_to = HostPath(to);
    NameChange removed(this, host_from);
    if (host_to == host_from) {
      // The same file: only a change of case, which Windows allows.
      const std::string spelled = Utf8FromCp1252(LastComponent(Backslashed(to)));
      host_to = host_from.substr(0, host_from.rfind('/') + 1) + spelled;
      struct stat st;
      if (lstat(host_from.c_str(), &st) != 0) {
        throw ErrnoError(errno, "cannot rename " + from + " to", to, host_to);
      }
      if (host_to == host_from) {
        removed.Unchanged();
        return;
      }
    }
    NameChange added(this, host_to);
    if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) {
      removed.Removed();
      added.Added();
      return;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // The file system knows no RENAME_NOREPLACE: link refuses an existing target.
      if (link(host_from.c_str(), host_to.c_str()) == 0) {
        unlink(host_from.c_str());
        removed.Removed();
        added.Added();
        return;
      }
      err = errno;
    }
    if (err == EXDEV) {
      // Another drive on another device: copy, then delete the original.
      struct stat st;
      if (lstat(host_to.c_str(), &st) == 0) {
        throw ErrnoError(EEXIST, "cannot rename " + from + " to", to, host_to);
      }
      CopyFile(from, to);
      RemoveFile(from);
      removed.Removed();
      added.Added();
      return;
    }
    if (err == EEXIST) {
      // The target's name is taken; both names stay as they were.
      removed.Unchanged();
      added.Added();
    }
    throw ErrnoError(err, "cannot rename " + from + " to", to, host_to);
  }

  void RemoveFile(const std::string& path) override {
    const std::string host = HostPath(path);
    NameChange change(this, host);
    if (unlink(host.c_str()) != 0) throw ErrnoError(errno, "cannot delete", path, host);
    change.Removed();
  }

  void CreateFolder(const std::string& path) override {
    const std::string host = HostPath(path);
    NameChange change(this, host);
    if (mkdir(host.c_str(), 0777) != 0) throw ErrnoError(errno, "cannot create folder", path, host);
    change.Added();
  }

  void RemoveFolder(const std::string& path) override {
    const std::string host = HostPath(path);
    NameChange change(this, host);
    if (rmdir(host.c_str()) != 0) throw ErrnoError(errno, "cannot remove folder", path, host);
    change.Removed();
  }

  std::unique_ptr<FileClaim> ClaimFile(const std::string& path) override {
    return ClaimPosixFile(path, HostPath(path));
  }

  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
    const std::string host = HostPath(path);
    if (access != FileAccess::kCreate && access != FileAccess::kCreateNew) {
      return OpenPosixFile(path, host, access);
    }
    NameChange change(this, host);
    try {
      std::unique_ptr<File> file = OpenPosixFile(path, host, access);
      change.Added();
      return file;
    } catch (const Error& e) {
      // Refused because the name is taken (leftovers of an earlier run): it is there.
      if (e.kind() == ErrorKind::kAlreadyExists) change.Added();
      throw;
    }
  }

  std::string ShortPath(const std::string& path) override { return std::string(); }

  std::string HostPath(const std::string& windows_path) override {
    const std::string p = Backslashed(windows_path);
    char letter;
    std::string rest;
    if (StartsWithDrive(p)) {
      letter = static_cast<char>(p[0] & ~0x20);
      rest = p.substr(2);
    } else if (p.rfind("\\\\", 0) == 0) {
      throw Error(ErrorKind::kBadPath, "network paths are not supported: " + windows_path);
    } else {
      const std::string cwd = CurrentFolder();
      letter = cwd[0];
      rest = (!p.empty() && p[0] == '\\') ? p : cwd.substr(2) + p;
    }
    const std::optional<std::string> root = DriveRoot(CurrentDrives(), letter);
    if (!root) {
      throw Error(ErrorKind::kBadPath, std::string("drive ") + letter +
                                           ": is not mapped (KARVEX_DRIVES): " + windows_path);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size()) {
      size_t end = rest.find('\\', start);
      if (end == std::string::npos) end = rest.size();
      const std::string part = rest.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    std::string host = *root == "/" ? std::string() : *root;
    bool exists = true;
    for (const std::string& part : parts) {
      const std::string spelled = Utf8FromCp1252(part);
      const std::string candidate = host + "/" + spelled;
      if (exists) {
        struct stat st;
        if (lstat(candidate.c_str(), &st) == 0) {
          host = candidate;
          continue;
        }
        if (const auto match = FindInFolder(host, part)) {
          host += "/" + *match;
          continue;
        }
        exists = false;
      }
      host = candidate;
    }
    const bool trailing = !rest.empty() && rest.back() == '\\';
    if (host.empty() || (trailing && host.back() != '/')) host += "/";
    return host;
  }

  std::string WindowsPath(const std::string& host_path) override {
    if (StartsWithDrive(host_path)) return host_path;
    const std::string normal = NormalHostPath(host_path);
    const Drive* best = nullptr;
    const std::vector<Drive> drives = CurrentDrives();
    for (const Drive& d : drives) {
      const bool under = d.root == "/" || normal == d.root ||
                         normal.compare(0, d.root.size() + 1, d.root + "/") == 0;
      if (under && (best == nullptr || d.root.size() > best->root.size())) best = &d;
    }
    if (best == nullptr) {
      throw Error(ErrorKind::kBadPath, "no drive maps " + host_path + " (KARVEX_DRIVES)");
    }
    const std::string tail = best->root == "/" ? normal : normal.substr(best->root.size());
    const std::optional<std::string> tail_1252 = Cp1252FromUtf8(tail);
    if (!tail_1252 || tail_1252->find('\\') != std::string::npos) {
      throw Error(ErrorKind::kBadPath,
                  "the host path " + host_path + " has characters a Windows path cannot hold");
    }
    std::string out = std::string(1, best->letter) + ":" + Backslashed(*tail_1252);
    if (out.size() == 2) out += "\\";
    const bool trailing = host_path.size() > 1 && host_path.back() == '/';
    if (trailing && out.back() != '\\') out += "\\";
    return out;
  }

  std::vector<std::string> Drives() override {
    std::vector<std::string> out;
    for (const Drive& d : CurrentDrives()) out.push_back(std::string(1, d.letter) + ":");
    return out;
  }

  std::string CurrentFolder() override { return WithFinalBackslash(WindowsPath(HostCwd())); }

  std::string GetVar(const std::string& name) override {
    const std::string upper = UpperCp1252(name);
    if (upper == "KXTEMP" || upper == "TMPDIR") return TempVar({upper.c_str()}, false);
    if (upper == "TEMP") return TempVar({"TEMP", "TMPDIR"}, true);
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : std::string();
  }

  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override {
    try {
      const std::string path = ProfilePath(file, [this] { return WindowsFolder(); });
      std::optional<std::string> text;
      try {
        text = ReadProfileFile(path, HostPath(path));
      } catch (const Error& e) {
        if (e.kind() != ErrorKind::kBadPath) Warn(IgnoredProfileFileWarning(e));
        return default_value;
      }
      if (!text) return default_value;
      std::optional<std::string> value = FindProfileValue(*text, section, key);
      return value ? *value : default_value;
    } catch (...) {
      return default_value;
    }
  }

  void WriteProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) override {
    RefuseLineBreakInSetting(file, section, key, value);
    const std::string path = ProfilePath(file, [this] { return WindowsFolder(); });
    std::string host = HostPath(path);
    std::string text;
    struct stat st;
    const bool existed = stat(host.c_str(), &st) == 0;
    if (existed) {
      std::optional<std::string> old = ReadProfileFile(path, host);
      if (!old) throw ErrnoError(ENOENT, "cannot read", path, host);
      text = std::move(*old);
      if (char* real = realpath(host.c_str(), nullptr)) {
        host = real;  // replace the file a link points to, not the link
        std::free(real);
      }
    } else {
      EnsureWindowsFolderFor(path);
    }
    NameChange change(this, host);  // a temporary file comes and goes beside it
    ReplaceFileContent(path, host, SetProfileValue(text, section, key, value),
                       existed ? std::optional<struct stat>(st) : std::nullopt);
  }

  std::string WindowsFolder() override { return "C:\\WINDOWS\\"; }

  std::string ComponentFolder() override {
    std::string host;
    if (const char* dir = std::getenv("KARVEX_COMPONENT_DIR"); dir != nullptr && dir[0] != '\0') {
      host = dir;
    } else {
      host = ComponentObjectFolder();
    }
    return WithFinalBackslash(WindowsPath(host));
  }

  bool DisplayReachable() override { return PosixDisplayReachable(); }

  // Plug-ins are code, so they are looked for beside the component library file itself, never
  // in a folder an environment variable names.
  void* PluginFunction(const std::string& name, const std::string& function) override {
    return LoadedFunction(ComponentObjectFolder() + "lib" + name + ".so", function);
  }

  void* LibraryFunction(const std::string& library, const std::string& function) override {
    return LoadedFunction(library, function);
  }

  void Randomize() override {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::lock_guard<std::mutex> lock(random_mutex_);
    random_.seed(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  }

  double Random() override {
    std::lock_guard<std::mutex> lock(random_mutex_);
    return static_cast<double>(random_() >> 11) * 0x1.0p-53;
  }

  void MessageLoopTurn() override { hooks_.MessageLoopTurn(); }

  void SetBusyPointer(bool busy) override { hooks_.BusyPointer(busy); }

  void Warn(const std::string& message) override { hooks_.Warn(message); }

  void StartWork(const std::string& label, uint64_t total_bytes) override {
    hooks_.StartWork(label, total_bytes);
  }

  void ReportWork(uint64_t bytes) override { hooks_.ReportWork(bytes); }

  void InstallHostHooks(HostHooks hooks) override { hooks_.Install(std::move(hooks)); }

 private:
  // ListFiles, and with `data` ListDataFiles.
  std::vector<std::string> List(const std::string& pattern, bool data) {
    const ListPattern split = SplitListPattern(pattern, [this] { return CurrentFolder(); });
    const std::string& folder = split.folder;
    const std::string& name_pattern = split.name;
    std::vector<std::string> names;
    if (name_pattern.empty()) return names;
    std::string host_folder = HostPath(folder);
    if (host_folder.back() != '/') host_folder += '/';
    std::optional<std::string> real_folder;
    ForEachEntry(folder, host_folder, [&](const std::string& name, DIR* dir, const dirent* e) {
      if (!FileNameMatches(name_pattern, name)) return;
      if (!data) {
        if (TypeOf(dir, e) == EntryType::kFile) names.push_back(name);
        return;
      }
      const ClassifiedEntry entry = ClassifyFileEntry(dir, e, host_folder, real_folder);
      if (entry.what == FileEntry::kListed) {
        names.push_back(name);
      } else if (entry.what == FileEntry::kSkipped) {
        Warn("skipped " + folder + name + " (" + host_folder + e->d_name + "): " + entry.why);
      }
    });
    return names;
  }

  // CopyFile, and with `data` CopyDataFile.
  void Copy(const std::string& from, const std::string& to, bool data) {
    const std::string host_from = HostPath(from);
    const std::string host_to = HostPath(to);
    NameChange change(this, host_to);
    const int in = data ? OpenDataFile("cannot copy", from, host_from)
                        : OpenRegularFile("cannot copy", from, host_from, O_RDONLY);
    const auto fail = [&](int err, int out, const std::string& temp) {
      if (out >= 0) close(out);
      if (!temp.empty()) unlink(temp.c_str());  // no half copy is left that looks like a whole one
      close(in);
      return ErrnoError(err, "cannot copy " + from + " to", to, host_to);
    };
    struct stat src, dst;
    if (fstat(in, &src) != 0) {
      const int err = errno;
      close(in);
      throw ErrnoError(err, "cannot copy", from, host_from);
    }
    // A copy onto the source itself would put nothing in the place of something.
    const bool named = lstat(host_to.c_str(), &dst) == 0;
    struct stat reached = dst;
    if (named && (!S_ISLNK(dst.st_mode) || stat(host_to.c_str(), &reached) == 0) &&
        reached.st_dev == src.st_dev && reached.st_ino == src.st_ino) {
      close(in);
      throw Error(ErrorKind::kInvalidArgument, "cannot copy " + from + " onto itself (" + to + ")");
    }
    const bool replacing = named && S_ISREG(dst.st_mode);
    // A read-only target stays, as it did when it had to be opened for writing.
    if (replacing && access(host_to.c_str(), W_OK) != 0) throw fail(errno, -1, {});
    std::string temp;
    const int out = CreateSiblingTemp(host_to, temp);
    if (out < 0) throw fail(errno, -1, {});
    // A file that is replaced keeps its permissions, as it did when it was written in place.
    if (replacing && fchmod(out, dst.st_mode & 07777) != 0) throw fail(errno, out, temp);
    uint64_t copied = 0;
    if (!CopyBytes(in, out, copied)) throw fail(errno, out, temp);
    if (copied != static_cast<uint64_t>(src.st_size)) {
      close(out);
      unlink(temp.c_str());
      close(in);
      throw ChangedWhileReadError("cannot copy", from + " (" + host_from + ")",
                                  static_cast<uint64_t>(src.st_size), copied);
    }
    if (close(out) != 0) throw fail(errno, -1, temp);
    if (rename(temp.c_str(), host_to.c_str()) != 0) throw fail(errno, -1, temp);
    close(in);
    change.Added();
  }

  // The text of the settings file `path` (host path `host`), which is read only when it is a
  // regular file of at most kMaxProfileFileBytes: a FIFO or a device is never opened for
  // reading (the call would block, or read without end). nullopt when there is no such file;
  // throws, saying why, for one that is there and is not read.
  static std::optional<std::string> ReadProfileFile(const std::string& path,
                                                    const std::string& host) {
    int fd = -1;
    try {
      fd = OpenRegularFile("cannot read", path, host, O_RDONLY);
    } catch (const Error& e) {
      if (e.kind() == ErrorKind::kNotFound) return std::nullopt;
      throw;
    }
    std::string text;
    char buf[65536];
    int err = 0;
    while (text.size() <= kMaxProfileFileBytes) {
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) err = errno;
      if (r <= 0) break;
      text.append(buf, static_cast<size_t>(r));
    }
    close(fd);
    if (err != 0) throw ErrnoError(err, "cannot read", path, host);
    if (text.size() > kMaxProfileFileBytes) {
      throw Error(ErrorKind::kBadData, "cannot read", path + " (" + host + ")",
                  "larger than " + std::to_string(kMaxProfileFileBytes >> 20) +
                      " MiB, which no settings file is");
    }
    return text;
  }

  static std::string LastComponent(const std::string& p) {
    std::string s = p;
    while (!s.empty() && s.back() == '\\') s.pop_back();
    const size_t slash = s.rfind('\\');
    return slash == std::string::npos ? s.substr(StartsWithDrive(s) ? 2 : 0) : s.substr(slash + 1);
  }

  bool StatNoThrow(const std::string& path, struct stat* st) {
    try {
      return stat(HostPath(path).c_str(), st) == 0;
    } catch (...) {
      return false;
    }
  }

  // The first of `names` that is set and maps to a Windows path; host paths are converted.
  // An unmappable value counts as unset. `tmp_last`: /tmp when none is.
  std::string TempVar(std::initializer_list<const char*> names, bool tmp_last) {
    std::vector<std::string> values;
    for (const char* n : names) {
      if (const char* v = std::getenv(n); v != nullptr && v[0] != '\0') values.emplace_back(v);
    }
    if (tmp_last) values.emplace_back("/tmp");
    for (const std::string& v : values) {
      if (v[0] != '/') return v;
      try {
        return WindowsPath(v);
      } catch (const Error&) {
      }
    }
    return std::string();
  }

  // Creates the Windows folder (and, on the default drive table, the root of C:) when `path`
  // lies in it and it is missing.
  void EnsureWindowsFolderFor(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!EqualsIgnoreCase(folder, WindowsFolder()) || FolderExists(folder)) return;
    if (DrivesAreDefault() && !FolderExists("C:\\")) {
      const std::string root = *DriveRoot(CurrentDrives(), 'C');
      for (size_t i = 1; i <= root.size(); ++i) {
        if (i == root.size() || root[i] == '/') mkdir(root.substr(0, i).c_str(), 0777);
      }
    }
    CreateFolder(folder);
  }

  std::mutex random_mutex_;
  std::mt19937_64 random_;
  InstalledHostHooks hooks_;
  // `function` of the shared library `file` (a path, or a name the loader searches for),
  // which is loaded on the first call and stays loaded.
  void* LoadedFunction(const std::string& file, const std::string& function) {
    std::lock_guard<std::mutex> lock(plugins_mutex_);
    void*& handle = plugins_[file];
    if (handle == nullptr) {
      handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = dlerror();
        // The loader's reason starts with the file's name.
        throw Error(ErrorKind::kNotFound, "cannot load " + (why != nullptr ? std::string(why) : file));
      }
    }
    dlerror();
    void* address = dlsym(handle, function.c_str());
    if (address == nullptr) {
      throw Error(ErrorKind::kNotFound, file + " has no function " + function);
    }
    return address;
  }

  std::mutex plugins_mutex_;
  std::map<std::string, void*> plugins_;  // loaded libraries by file, never unloaded
  // The folders under a FolderNamesHold, by host path as HostPath resolves them: how many
  // holds each has, and its names (none until the first name is looked up, and again after a
  // change this Env cannot follow).
  struct HeldFolder {
    int holders = 0;
    std::optional<FolderNames> names;
  };

  class Hold final : public FolderNamesHold {
   public:
    Hold(PosixEnv* env, std::string host) : env_(env), host_(std::move(host)) {}
    ~Hold() override {
      std::lock_guard<std::mutex> lock(env_->held_mutex_);
      const auto it = env_->held_.find(host_);
      if (it != env_->held_.end() && --it->second.holders == 0) env_->held_.erase(it);
    }

   private:
    PosixEnv* env_;
    std::string host_;
  };

  // A change of the name at `host` (a path HostPath gave) by this Env. The caller says what
  // became of the name once the change is done; a change left unsaid (a failure on the way)
  // makes the folder's names be listed again.
  class NameChange {
   public:
    NameChange(PosixEnv* env, const std::string& host) : env_(env) {
      std::tie(folder_, name_) = SplitHostPath(host);
    }
    ~NameChange() {
      if (!said_) Note([](FolderNames& names, const std::string&) { return false; });
    }
    NameChange(const NameChange&) = delete;
    NameChange& operator=(const NameChange&) = delete;

    void Added() {
      Note([](FolderNames& names, const std::string& name) {
        names.Add(name);
        return true;
      });
    }
    void Removed() {
      Note([](FolderNames& names, const std::string& name) {
        names.Remove(name);
        return true;
      });
    }
    void Unchanged() { said_ = true; }

   private:
    // Applies `change` to the folder's names when it is held; `change` returns false when the
    // names must be listed again.
    template <typename Change>
    void Note(Change change) {
      said_ = true;
      std::lock_guard<std::mutex> lock(env_->held_mutex_);
      const auto it = env_->held_.find(folder_);
      if (it == env_->held_.end() || !it->second.names) return;
      if (!change(*it->second.names, name_)) it->second.names.reset();
    }

    PosixEnv* env_;
    std::string folder_;
    std::string name_;
    bool said_ = false;
  };

  // FindIgnoringCase, from the folder's names when it is held.
  std::optional<std::string> FindInFolder(const std::string& host_folder,
                                          const std::string& name_1252) {
    {
      std::lock_guard<std::mutex> lock(held_mutex_);
      const auto it = held_.find(host_folder);
      if (it != held_.end()) {
        if (!it->second.names) it->second.names = FolderNames::Listed(host_folder);
        if (it->second.names) return it->second.names->Find(name_1252);
        return std::nullopt;  // the folder cannot be listed, as FindIgnoringCase finds
      }
    }
    return FindIgnoringCase(host_folder, name_1252);
  }

  std::mutex held_mutex_;
  std::map<std::string, HeldFolder> held_;
};

}  // namespace

Env* Env::Default() {
  static Env* const env = new PosixEnv;
  return env;
}

}  // namespace karvex
