// The Win32 Env: Windows paths are the machine's own paths, served by the Windows API's
// wide-character functions. Texts are Windows-1252 above the seam and UTF-16 below it.
//
// Choices of this implementation:
// - Every path is made absolute and freed of "." and ".." ("C:NAME" from the root of C:, a
//   leading backslash from the root of the current folder's drive, others from the current
//   folder; ".." stops at the root), and each of its names is checked before any file call:
//   a reserved device name, a name ending in a dot or a space, or a character no Windows name
//   holds is refused with kBadPath (windows_name.h). Paths of 260 characters and more are
//   handed to the API in their "\\?\" form, which is safe only because of that check.
// - Network paths ("\\server\share\...") are paths like any other; device paths ("\\?\",
//   "\\.\") are refused.
// - KARVEX_DRIVES, when set ("C:=C:\Temp\kx\c;D:=D:\data"), substitutes drive letters as the
//   subst command does, and only its letters exist; the tests give each test a private C:
//   this way. Unset, the drives are the machine's.
// - Listings filter with the system's own wildcard rules (platform/wildcard.h) on the long
//   names only, so "*.DAT" never lists "X.DATA" through its short name; hidden files and
//   folders, and system files, are left out; names 1252 cannot spell are not listed.
// - A copy does not keep the read-only attribute of its source: copies are made to be
//   scrubbed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "platform/cp1252.h"
#include "platform/drive_entries.h"
#include "platform/env.h"
#include "platform/host_hooks.h"
#include "platform/profile_text.h"
#include "platform/terminal.h"
#include "platform/wildcard.h"
#include "platform/win32_api.h"
#include "platform/win32_error.h"
#include "platform/win32_file.h"
#include "platform/win32_text.h"
#include "platform/windows_name.h"
#include "platform/windows_path.h"

namespace karvex {
namespace {

std::optional<std::wstring> WideVar(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

// The variable as 1252 text; empty when unset, blank or not representable.
std::string Var(const std::string& name) {
  const std::optional<std::wstring> value = WideVar(WideFromCp1252(name).c_str());
  if (!value) return std::string();
  return Cp1252FromWide(*value).value_or(std::string());
}

// Fills a buffer from an API that returns the length needed when the buffer is too small.
template <typename Call>
std::wstring WideResult(Call call) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::wstring();
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n + 1);
  }
}

// A path split into its root ("C:" or "\\server\share") and its names.
struct SplitPath {
  std::string root;
  std::vector<std::string> names;
  bool trailing = false;  // the path ended in a backslash
};

std::string Join(const SplitPath& p) {
  std::string out = p.root;
  for (const std::string& n : p.names) out += "\\" + n;
  if (p.names.empty() || p.trailing) out += "\\";
  return out;
}

// Anchor for GetModuleHandleExW: its address lies in the module that holds the platform code.
void ComponentAnchor() {}

class Win32Env final : public Env {
 public:
  std::vector<std::string> ListFiles(const std::string& pattern) override {
    return List(pattern, /*data=*/false);
  }

  std::vector<std::string> ListDataFiles(const std::string& pattern) override {
    return List(pattern, /*data=*/true);
  }

  std::vector<std::string> ListFolders(const std::string& folder) override {
    std::vector<std::string> names;
    ForEachEntry(folder, [&](const std::string& name, const WIN32_FIND_DATAW& data) {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(name);
    });
    std::sort(names.begin(), names.end(), SortsBeforeIgnoringCase);
    return names;
  }

  bool PathExists(const std::string& path) override {
    return AttributesNoThrow(path) != INVALID_FILE_ATTRIBUTES;
  }

  bool FolderExists(const std::string& path) override {
    const DWORD a = AttributesNoThrow(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  uint64_t GetFileSize(const std::string& path) override {
    const Native n = Resolve(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(n.wide.c_str(), GetFileExInfoStandard, &data)) {
      throw Win32Error(GetLastError(), "cannot get the size of", path, n.text);
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw Win32Error(ERROR_ACCESS_DENIED, "cannot get the size of", path, n.text);
    }
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  // A copy does not keep the read-only attribute of its source: it is a new file.
  void CopyFile(const std::string& from, const std::string& to) override {
    const Native src = Resolve(from);
    const Native dst = Resolve(to);
    CopyWin32File(src.wide, dst.wide, from, to, src.text, dst.text, /*data=*/false);
  }

  void CopyDataFile(const std::string& from, const std::string& to) override {
    const Native src = Resolve(from);
    const Native dst = Resolve(to);
    CopyWin32File(src.wide, dst.wide, from, to, src.text, dst.text, /*data=*/true);
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    try {
      return SameWin32File(Resolve(a).wide, Resolve(b).wide);
    } catch (const Error&) {
      return false;
    }
  }

  void RenameFile(const std::string& from, const std::string& to) override {
    const Native src = Resolve(from);
    const Native dst = Resolve(to);
    if (src.text == dst.text) {
      if (GetFileAttributesW(src.wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw Win32Error(GetLastError(), "cannot rename " + from + " to", to, dst.text);
      }
      return;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused; a change of case
    // only is allowed, as Windows allows it.
    if (!MoveFileExW(src.wide.c_str(), dst.wide.c_str(), MOVEFILE_COPY_ALLOWED)) {
      throw Win32Error(GetLastError(), "cannot rename " + from + " to", to, dst.text);
    }
  }

  void RemoveFile(const std::string& path) override {
    const Native n = Resolve(path);
    if (!DeleteFileW(n.wide.c_str())) throw Win32Error(GetLastError(), "cannot delete", path, n.text);
  }

  void CreateFolder(const std::string& path) override {
    const Native n = Resolve(path);
    if (!CreateDirectoryW(n.wide.c_str(), nullptr)) {
      throw Win32Error(GetLastError(), "cannot create folder", path, n.text);
    }
  }

  void RemoveFolder(const std::string& path) override {
    const Native n = Resolve(path);
    if (!RemoveDirectoryW(n.wide.c_str())) {
      throw Win32Error(GetLastError(), "cannot remove folder", path, n.text);
    }
  }

  std::unique_ptr<FileClaim> ClaimFile(const std::string& path) override {
    const Native n = Resolve(path);
    return ClaimWin32File(n.wide, path, n.text);
  }

  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
    const Native n = Resolve(path);
    return OpenWin32File(n.wide, path, n.text, access);
  }

  std::string ShortPath(const std::string& path) override {
    const Native n = Resolve(path);
    const std::wstring wide_short = WideResult(
        [&](wchar_t* buf, DWORD size) { return GetShortPathNameW(n.wide.c_str(), buf, size); });
    if (wide_short.empty()) return std::string();
    std::optional<std::string> short_form = Cp1252FromWide(StripLongPrefix(wide_short));
    if (!short_form) return std::string();
    // Through a substituted drive, the short form of the drive's folder goes back to the letter.
    const SplitPath split = Split(path);
    if (const std::optional<std::string> root = SubstitutedRoot(split.root)) {
      const std::wstring wide_root = WideResult([&](wchar_t* buf, DWORD size) {
        return GetShortPathNameW(WideFromCp1252(*root + "\\").c_str(), buf, size);
      });
      std::optional<std::string> short_root = Cp1252FromWide(wide_root);
      if (!short_root) return std::string();
      while (!short_root->empty() && short_root->back() == '\\') short_root->pop_back();
      if (!StartsWithIgnoringCase(*short_form, *short_root)) return std::string();
      return split.root + short_form->substr(short_root->size());
    }
    return *short_form;
  }

  std::optional<uint64_t> FreeSpace(const std::string& folder) override {
    try {
      const Native n = Resolve(folder);
      ULARGE_INTEGER available{};
      if (!GetDiskFreeSpaceExW(n.wide.c_str(), &available, nullptr, nullptr)) return std::nullopt;
      return static_cast<uint64_t>(available.QuadPart);
    } catch (...) {
      return std::nullopt;
    }
  }

  std::optional<int64_t> ModifiedTime(const std::string& path) override {
    try {
      const Native n = Resolve(path);
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (!GetFileAttributesExW(n.wide.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
      // FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
      constexpr int64_t kStepsFrom1601To1970 = 116444736000000000;
      const int64_t steps =
          static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime);
      return (steps - kStepsFrom1601To1970) / 10000000;
    } catch (...) {
      return std::nullopt;
    }
  }

  // Only a mapping: the names are checked by the calls that reach the file system.
  std::string HostPath(const std::string& windows_path) override {
    return Resolve(windows_path, /*check_names=*/false).text;
  }

  std::string WindowsPath(const std::string& host_path) override {
    std::string p = Backslashed(host_path);
    if (!StartsWithDrive(p) && p.rfind("\\\\", 0) != 0) {
      // Relative to the process's current folder.
      const std::optional<std::string> cwd = Cp1252FromWide(WideResult(
          [](wchar_t* buf, DWORD size) { return GetCurrentDirectoryW(size, buf); }));
      if (!cwd || cwd->empty()) {
        throw Error(ErrorKind::kBadPath, "cannot read the current folder for " + host_path);
      }
      p = (!p.empty() && p[0] == '\\') ? cwd->substr(0, 2) + p : *cwd + "\\" + p;
    }
    const std::map<char, std::string> drives = Substitutions();
    if (drives.empty()) return p;
    // Through the substituted drive whose folder is the longest prefix.
    const std::string* best_root = nullptr;
    char best_letter = 0;
    for (const auto& [letter, root] : drives) {
      const bool under = StartsWithIgnoringCase(p, root) &&
                         (p.size() == root.size() || p[root.size()] == '\\' || root.back() == '\\');
      if (under && (best_root == nullptr || root.size() > best_root->size())) {
        best_root = &root;
        best_letter = letter;
      }
    }
    if (best_root == nullptr) return p;
    std::string rest = p.substr(best_root->size());
    if (best_root->back() == '\\') rest.insert(0, "\\");  // a drive root, "X:\"
    std::string out = std::string(1, best_letter) + ":" + rest;
    if (out.size() == 2) out += "\\";
    return out;
  }

  std::vector<std::string> Drives() override {
    std::vector<std::string> out;
    const std::map<char, std::string> drives = Substitutions();
    if (!drives.empty()) {
      for (const auto& entry : drives) out.push_back(std::string(1, entry.first) + ":");
      return out;
    }
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
      if (mask & (DWORD{1} << i)) out.push_back(std::string(1, static_cast<char>('A' + i)) + ":");
    }
    return out;
  }

  std::string CurrentFolder() override {
    std::string folder = WindowsPath(".");
    // WindowsPath keeps the "\." of "."; resolve it away.
    return WithFinalBackslash(Join(Split(folder)));
  }

  std::string GetVar(const std::string& name) override {
    const std::string upper = UpperCp1252(name);
    const bool folder_var = upper == "KXTEMP" || upper == "TEMP" || upper == "TMPDIR";
    if (!folder_var) return Var(name);
    std::string value;
    if (const std::optional<std::wstring> wide = WideVar(WideFromCp1252(name).c_str())) {
      value = FolderText(name, *wide);
    }
    if (upper == "TEMP" && value.empty()) {
      value =
          FolderText("the system's temporary folder",
                     WideResult([](wchar_t* buf, DWORD size) { return GetTempPathW(size, buf); }));
    }
    // An absolute folder goes through the drive substitutions; others are kept as they are.
    const bool absolute = StartsWithDrive(value) || value.rfind("\\\\", 0) == 0;
    if (absolute) {
      try {
        return WindowsPath(value);
      } catch (const Error&) {
        return std::string();
      }
    }
    return value;
  }

  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override {
    try {
      const std::string path = ProfilePath(file, [this] { return WindowsFolder(); });
      const Native n = Resolve(path);
      try {
        CheckProfileFile(path, n);
      } catch (const Error& e) {
        Warn(IgnoredProfileFileWarning(e));
        return default_value;
      }
      const std::wstring wide_section = WideFromCp1252(section);
      const std::wstring wide_key = WideFromCp1252(key);
      const std::wstring wide_default = WideFromCp1252(default_value);
      std::wstring buf(256, L'\0');
      for (;;) {
        const DWORD got = GetPrivateProfileStringW(wide_section.c_str(), wide_key.c_str(),
                                                   wide_default.c_str(), buf.data(),
                                                   static_cast<DWORD>(buf.size()), n.wide.c_str());
        if (got + 1 < buf.size()) {
          buf.resize(got);
          break;
        }
        buf.resize(buf.size() * 4);
      }
      return Cp1252FromWideLossy(buf);
    } catch (...) {
      return default_value;
    }
  }

  void WriteProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) override {
    RefuseLineBreakInSetting(file, section, key, value);
    const std::string path = ProfilePath(file, [this] { return WindowsFolder(); });
    const Native n = Resolve(path);
    CheckProfileFile(path, n);
    if (GetFileAttributesW(n.wide.c_str()) == INVALID_FILE_ATTRIBUTES) EnsureWindowsFolderFor(path);
    if (!WritePrivateProfileStringW(WideFromCp1252(section).c_str(), WideFromCp1252(key).c_str(),
                                    WideFromCp1252(value).c_str(), n.wide.c_str())) {
      throw Win32Error(GetLastError(), "cannot write", path, n.text);
    }
  }

  std::string WindowsFolder() override {
    if (!Substitutions().empty()) return "C:\\WINDOWS\\";
    std::optional<std::string> folder = Cp1252FromWide(
        WideResult([](wchar_t* buf, DWORD size) { return GetWindowsDirectoryW(buf, size); }));
    if (!folder || folder->empty()) return "C:\\WINDOWS\\";
    if (folder->back() != '\\') *folder += "\\";
    return *folder;
  }

  // KARVEX_COMPONENT_DIR counts only for a program that carries the platform code itself
  // (karvex.exe, the tests): a library loaded into a host's process takes its folder from its
  // own file, so that no variable of the host's environment chooses the rules that scrub the
  // host's data.
  std::string ComponentFolder() override {
    std::string native;
    if (ComponentModule() == GetModuleHandleW(nullptr)) native = Var("KARVEX_COMPONENT_DIR");
    if (native.empty()) native = ComponentModuleFolder();
    return WithFinalBackslash(WindowsPath(native));
  }

  // A window can be shown when the process runs on the interactive, visible window station
  // (not in a service's or a scheduled job's).
  bool DisplayReachable() override {
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr) return false;
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
  }

  // Plug-ins are code, so they are looked for beside the component library file itself
  // (<name>.dll), never in a folder an environment variable names or on the search path.
  void* PluginFunction(const std::string& name, const std::string& function) override {
    std::lock_guard<std::mutex> lock(plugins_mutex_);
    HMODULE& module = plugins_[name];
    const std::string path = ComponentModuleFolder() + name + ".dll";
    if (module == nullptr) {
      module = LoadLibraryExW(WideFromCp1252(path).c_str(), nullptr,
                              LOAD_WITH_ALTERED_SEARCH_PATH);
      if (module == nullptr) {
        // Not found, as on POSIX, whatever the loader's reason.
        throw Error(ErrorKind::kNotFound, Win32Error(GetLastError(), "cannot load", path, path).what());
      }
    }
    const FARPROC address = GetProcAddress(module, function.c_str());
    if (address == nullptr) throw Error(ErrorKind::kNotFound, path + " has no function " + function);
    return reinterpret_cast<void*>(address);
  }

  // The default search of safe folders (the application's, System32, added ones), never the
  // current folder.
  void* LibraryFunction(const std::string& library, const std::string& function) override {
    std::lock_guard<std::mutex> lock(plugins_mutex_);
    HMODULE& module = plugins_["\\" + library];  // beside the plug-ins, under another key
    if (module == nullptr) {
      module = LoadLibraryExW(WideFromCp1252(library).c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
      if (module == nullptr) throw Win32Error(GetLastError(), "cannot load", library, library);
    }
    const FARPROC address = GetProcAddress(module, function.c_str());
    if (address == nullptr) {
      throw Error(ErrorKind::kNotFound, library + " has no function " + function);
    }
    return reinterpret_cast<void*>(address);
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

  void MessageLoopTurn() override {
    // The calling thread's messages, at most every few milliseconds: the scrub gives a turn
    // after every record, and a pass over the queue costs far more than a record.
    // One pace for every thread (each pumps its own queue): a thread turning at the same time
    // as another pumps a little less often, which costs nothing, and no turn pays for more
    // than one load.
    const ULONGLONG now = GetTickCount64();
    if (now - last_pump_.load(std::memory_order_relaxed) >= kPumpIntervalMs) {
      last_pump_.store(now, std::memory_order_relaxed);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // The quit belongs to the host's own loop, which must still see it when the work
          // returns; a loop would end here too, so nothing after it is dispatched.
          PostQuitMessage(static_cast<int>(msg.wParam));
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    hooks_.MessageLoopTurn();
  }

  void SetBusyPointer(bool busy) override {
    // The cursor belongs to the calling thread's input state, and so does its nesting.
    thread_local int busy_depth = 0;
    thread_local HCURSOR saved_cursor = nullptr;
    if (busy) {
      const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      if (busy_depth++ == 0) saved_cursor = previous;
    } else if (busy_depth > 0 && --busy_depth == 0) {
      SetCursor(saved_cursor != nullptr ? saved_cursor : LoadCursorW(nullptr, IDC_ARROW));
    }
    hooks_.BusyPointer(busy);
  }

  void Warn(const std::string& message) override { hooks_.Warn(message); }

  void StartWork(const std::string& label, uint64_t total_bytes) override {
    hooks_.StartWork(label, total_bytes);
  }

  void ReportWork(uint64_t bytes) override { hooks_.ReportWork(bytes); }

  void InstallHostHooks(HostHooks hooks) override { hooks_.Install(std::move(hooks)); }

 private:
  static constexpr ULONGLONG kPumpIntervalMs = 10;

  // A folder of the environment as 1252 text. Each name of it that 1252 cannot spell
  // ("C:\Użytkownicy\Temp" has one) is taken by its short name, which is plain ASCII; a
  // folder with such a name and no short name for it fails, naming `what` and the folder, since
  // the work must never move to another folder unannounced.
  static std::string FolderText(const std::string& what, const std::wstring& wide) {
    if (std::optional<std::string> text = Cp1252FromWide(wide)) return *text;
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= wide.size(); ++i) {
      if (i < wide.size() && wide[i] != L'\\' && wide[i] != L'/') continue;
      std::optional<std::string> name =
          Cp1252FromWide(std::wstring_view(wide).substr(start, i - start));
      if (!name) {
        const std::wstring prefix = wide.substr(0, i);
        const std::wstring short_prefix = WideResult(
            [&](wchar_t* buf, DWORD size) { return GetShortPathNameW(prefix.c_str(), buf, size); });
        const size_t slash = short_prefix.find_last_of(L"\\/");
        if (!short_prefix.empty()) {
          name = Cp1252FromWide(slash == std::wstring::npos ? short_prefix
                                                            : short_prefix.substr(slash + 1));
        }
        if (!name || name->empty()) {
          const bool exists = GetFileAttributesW(prefix.c_str()) != INVALID_FILE_ATTRIBUTES;
          throw Error(ErrorKind::kBadPath,
                      what + " is " + Cp1252FromWideLossy(wide) +
                          ", a folder whose name Windows-1252 cannot spell, and " +
                          (exists ? "Windows has no short name for it"
                                  : Cp1252FromWideLossy(prefix) + " does not exist") +
                          "; name a temporary folder in KXTEMP whose name it can spell");
        }
      }
      out += *name;
      if (i < wide.size()) out += static_cast<char>(wide[i]);
      start = i + 1;
    }
    return out;
  }

  // The module that holds the platform code: the component library, or the program it is
  // linked into.
  static HMODULE ComponentModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ComponentAnchor), &module)) {
      throw Error(ErrorKind::kNotFound, "cannot find the component folder");
    }
    return module;
  }

  // The native folder of ComponentModule(), ending in a backslash.
  static std::string ComponentModuleFolder() {
    const HMODULE module = ComponentModule();
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
      if (n == 0) throw Error(ErrorKind::kNotFound, "cannot find the component folder");
      if (n < name.size()) {
        name.resize(n);
        break;
      }
      name.resize(name.size() * 2);
    }
    const std::optional<std::string> file = Cp1252FromWide(StripLongPrefix(name));
    if (!file) {
      throw Error(ErrorKind::kBadPath,
                  "the component folder has characters a Windows-1252 path cannot hold");
    }
    return file->substr(0, file->rfind('\\') + 1);
  }

  // A Windows path as the API takes it: `text` the native path, `wide` its UTF-16 form (with
  // the "\\?\" prefix when it is long).
  struct Native {
    std::string text;
    std::wstring wide;
  };

  // The profile service reads a settings file whole: only a file of at most
  // kMaxProfileFileBytes is given to it (or none, which it takes as empty). Throws, saying
  // why, for a folder or a larger file.
  static void CheckProfileFile(const std::string& path, const Native& n) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(n.wide.c_str(), GetFileExInfoStandard, &data)) return;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Refused as Windows refuses a folder.
      throw Error(ErrorKind::kAccessDenied, "cannot read", path, "a folder, not a regular file");
    }
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > kMaxProfileFileBytes) {
      throw Error(ErrorKind::kBadData, "cannot read", path,
                  "larger than " + std::to_string(kMaxProfileFileBytes >> 20) +
                      " MiB, which no settings file is");
    }
  }

  static bool StartsWithIgnoringCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
  }

  static std::wstring StripLongPrefix(const std::wstring& p) {
    if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + p.substr(8);
    if (p.rfind(L"\\\\?\\", 0) == 0) return p.substr(4);
    return p;
  }

  // The drive substitutions of KARVEX_DRIVES: letter -> folder (no trailing backslash, except
  // a drive root "X:\"). Empty when the variable is unset or blank.
  static std::map<char, std::string> Substitutions() {
    std::map<char, std::string> drives;
    for (const DriveEntry& entry : ParseDriveEntries(Var(kDrivesVar))) {
      std::string root = Backslashed(entry.folder);
      if (!StartsWithDrive(root) && root.rfind("\\\\", 0) != 0) {
        throw Error(ErrorKind::kBadPath, std::string(kDrivesVar) + " needs absolute folders: " +
                                             entry.letter + ":=" + entry.folder);
      }
      while (root.size() > 3 && root.back() == '\\') root.pop_back();
      if (root.size() == 2) root += "\\";
      drives[entry.letter] = root;
    }
    return drives;
  }

  static std::optional<std::string> SubstitutedRoot(const std::string& root) {
    if (root.size() != 2 || root[1] != ':') return std::nullopt;
    const std::map<char, std::string> drives = Substitutions();
    const auto it = drives.find(root[0]);
    if (it == drives.end()) return std::nullopt;
    std::string folder = it->second;
    if (folder.back() == '\\') folder.pop_back();
    return folder;
  }

  // Splits a Windows path (made absolute) into its root and its names, checked unless
  // `check_names` is false.
  SplitPath Split(const std::string& windows_path, bool check_names = true) {
    const std::string p = Backslashed(windows_path);
    if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) {
      throw Error(ErrorKind::kBadPath, "device paths are not supported: " + windows_path);
    }
    SplitPath out;
    std::string rest;
    if (StartsWithDrive(p)) {
      out.root = std::string(1, static_cast<char>(p[0] & ~0x20)) + ":";
      rest = p.substr(2);
    } else if (p.rfind("\\\\", 0) == 0) {
      const size_t server_end = p.find('\\', 2);
      const size_t share_end =
          server_end == std::string::npos ? std::string::npos : p.find('\\', server_end + 1);
      const std::string server =
          p.substr(2, server_end == std::string::npos ? std::string::npos : server_end - 2);
      const std::string share =
          server_end == std::string::npos
              ? std::string()
              : p.substr(server_end + 1, share_end == std::string::npos
                                             ? std::string::npos
                                             : share_end - server_end - 1);
      if (server.empty() || share.empty() || WindowsNameProblem(server, false) ||
          WindowsNameProblem(share, false)) {
        throw Error(ErrorKind::kBadPath, "not a network path: " + windows_path);
      }
      out.root = "\\\\" + server + "\\" + share;
      rest = share_end == std::string::npos ? std::string() : p.substr(share_end);
    } else {
      const std::string cwd = CurrentFolder();
      const SplitPath base = Split(cwd);
      out.root = base.root;
      if (!p.empty() && p[0] == '\\') {
        rest = p;
      } else {
        for (const std::string& n : base.names) rest += "\\" + n;
        rest += "\\" + p;
      }
    }
    size_t start = 0;
    while (start <= rest.size()) {
      size_t end = rest.find('\\', start);
      if (end == std::string::npos) end = rest.size();
      const std::string part = rest.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!out.names.empty()) out.names.pop_back();
        continue;
      }
      if (const auto problem = check_names ? WindowsNameProblem(part, /*allow_wildcards=*/false)
                                           : std::nullopt) {
        throw Error(ErrorKind::kBadPath,
                    "Windows cannot hold the name \"" + part + "\" (" + *problem + "): " +
                        windows_path);
      }
      out.names.push_back(part);
    }
    out.trailing = !rest.empty() && rest.back() == '\\';
    return out;
  }

  // The native path of a Windows path, checked (unless `check_names` is false), through the
  // drive substitutions.
  Native Resolve(const std::string& windows_path, bool check_names = true) {
    const SplitPath split = Split(windows_path, check_names);
    SplitPath native = split;
    const std::map<char, std::string> drives = Substitutions();
    if (!drives.empty() && split.root.size() == 2) {
      const auto it = drives.find(split.root[0]);
      if (it == drives.end()) {
        throw Error(ErrorKind::kBadPath, "drive " + split.root +
                                             " is not mapped (KARVEX_DRIVES): " + windows_path);
      }
      std::string root = it->second;
      if (root.back() == '\\') root.pop_back();
      const SplitPath mapped = Split(root + "\\");
      native.root = mapped.root;
      native.names = mapped.names;
      native.names.insert(native.names.end(), split.names.begin(), split.names.end());
    }
    Native out;
    out.text = Join(native);
    std::wstring wide = WideFromCp1252(out.text);
    if (wide.size() >= MAX_PATH - 12) {
      wide = native.root.rfind("\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + wide.substr(2)
                                               : L"\\\\?\\" + wide;
    }
    out.wide = std::move(wide);
    return out;
  }

  DWORD AttributesNoThrow(const std::string& path) {
    try {
      return GetFileAttributesW(Resolve(path).wide.c_str());
    } catch (...) {
      return INVALID_FILE_ATTRIBUTES;
    }
  }

  // Calls `visit(name_1252, find_data)` for every entry of `windows_folder` that 1252 can
  // spell and is not hidden.
  template <typename Visit>
  void ForEachEntry(const std::string& windows_folder, Visit visit) {
    const Native n = Resolve(windows_folder);
    std::wstring pattern = n.wide;
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) return;  // an empty root
      throw Win32Error(code, "cannot list", windows_folder, n.text);
    }
    struct Closer {
      HANDLE h;
      ~Closer() { FindClose(h); }
    } closer{find};
    do {
      const std::wstring_view wide_name(data.cFileName);
      if (wide_name == L"." || wide_name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
      // A system file is Windows' own (desktop.ini, thumbnail caches), never a company's.
      if ((data.dwFileAttributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY)) ==
          FILE_ATTRIBUTE_SYSTEM) {
        continue;
      }
      const std::optional<std::string> name = Cp1252FromWide(wide_name);
      if (!name) continue;
      visit(*name, data);
    } while (FindNextFileW(find, &data));
    const DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) throw Win32Error(code, "cannot list", windows_folder, n.text);
  }

  // The ordinary files matching `pattern`; `data`: only the folder's own regular files, the
  // others left out with a warning (a link or junction to a file outside the folder).
  std::vector<std::string> List(const std::string& pattern, bool data) {
    const ListPattern split = SplitListPattern(pattern, [this] { return CurrentFolder(); });
    const std::string& folder = split.folder;
    const std::string& name_pattern = split.name;
    std::vector<std::string> names;
    if (name_pattern.empty()) return names;
    // A pattern may end in a dot ("*." lists names without an extension) and may look like a
    // device name; it only has to hold no character a name cannot.
    for (const char c : name_pattern) {
      if (c != '*' && c != '?' && !IsWindowsNameText(std::string_view(&c, 1))) {
        throw Error(ErrorKind::kBadPath, "cannot list " + pattern + ": it holds a character no "
                                         "Windows name can hold");
      }
    }
    std::optional<std::wstring> real_folder;
    ForEachEntry(folder, [&](const std::string& name, const WIN32_FIND_DATAW& entry) {
      if (!FileNameMatches(name_pattern, name)) return;
      const bool is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (!data) {
        if (!is_folder) names.push_back(name);
        return;
      }
      if (is_folder) {
        Warn("skipped " + folder + name + ": a folder, not a regular file");
        return;
      }
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        names.push_back(name);
        return;
      }
      // A link may put any file the user can read into the company: only a target inside the
      // folder itself counts as one of its files.
      const Native file = Resolve(folder + name);
      const std::optional<std::wstring> target = FinalPath(file.wide);
      if (!target) return;  // a link that points nowhere
      if (!real_folder) {
        real_folder = FinalPath(Resolve(folder).wide).value_or(std::wstring());
        if (real_folder->empty() || real_folder->back() != L'\\') *real_folder += L'\\';
      }
      if (target->size() > real_folder->size() &&
          CompareStringOrdinal(target->data(), static_cast<int>(real_folder->size()),
                               real_folder->data(), static_cast<int>(real_folder->size()),
                               TRUE) == CSTR_EQUAL &&
          target->find(L'\\', real_folder->size()) == std::wstring::npos) {
        names.push_back(name);
        return;
      }
      Warn("skipped " + folder + name + ": a link to " +
           Cp1252FromWideLossy(StripLongPrefix(*target)) + ", outside its folder");
    });
    return names;
  }

  // The final path of an existing file or folder, links followed; nullopt when it cannot be
  // opened (a link that points nowhere).
  static std::optional<std::wstring> FinalPath(const std::wstring& wide) {
    const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring path = WideResult([&](wchar_t* buf, DWORD size) {
      return GetFinalPathNameByHandleW(h, buf, size, FILE_NAME_NORMALIZED);
    });
    CloseHandle(h);
    if (path.empty()) return std::nullopt;
    return path;
  }

  // Creates the Windows folder when `path` lies in it and it is missing (a substituted C:).
  void EnsureWindowsFolderFor(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!EqualsIgnoreCase(folder, WindowsFolder()) || FolderExists(folder)) return;
    CreateFolder(folder);
  }

  std::mutex random_mutex_;
  std::mt19937_64 random_;
  InstalledHostHooks hooks_;
  std::atomic<ULONGLONG> last_pump_{0};
  std::mutex plugins_mutex_;
  std::map<std::string, HMODULE> plugins_;  // loaded plug-ins by name, never unloaded
};

}  // namespace

Env* Env::Default() {
  static Env* const env = new Win32Env;
  return env;
}

}  // namespace karvex
