/*
 * Creates a fresh host folder, lays the test's drives out as subfolders of it and announces them
 * to the code under test through environment variables. The constructor settles the folder and the
 * drive letters first, because the map of drives and the temporary path it then publishes are
 * built from them. SetVar() notes each old value as it overwrites it, and the destructor plays
 * those notes back before deleting the tree. The file helpers pass through HostPath(), which
 * checks the letter and lets the default Env translate the path, and then use the standard library
 * on the result.
 */
#include "support/temp_drive.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/env.h"
#ifdef _WIN32
#include "platform/win32_api.h"
#endif
#include "support/posix_env_vars.h"

namespace karvex::testing {
namespace fs = std::filesystem;

TempDrive::TempDrive() : TempDrive(Options{}) {}

#ifdef _WIN32
namespace {

// A fresh folder in the system's temporary folder, created by this call alone.
std::string MakeFreshFolder() {
  // Separates folders made by one process within the same clock tick; the process id in the name
  // separates programs running side by side.
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // A result above MAX_PATH is the size the call wanted, not a length written, so `temp` would
  // hold no usable path.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
  const fs::path base(std::wstring(temp, n));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = "karvex-drive-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64() % 100000) + "-" +
                             std::to_string(counter++);
    const fs::path folder = base / name;
    // CreateDirectoryW fails on an existing folder, so success proves the folder is new. Only a
    // name clash is worth another attempt; any other error would repeat.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder.string();
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a folder in the temporary folder");
}

}  // namespace
#endif

TempDrive::TempDrive(Options options) : free_letter_(options.free_letter) {
#ifdef _WIN32
  base_ = MakeFreshFolder();
  const char sep = '\\';
  const DWORD machine = GetLogicalDrives();
  if (free_letter_) {
    // Letters from T: on, then the rest past the floppy drives' A: and B:.
    std::vector<std::string> free;
    // Bit 0 of the mask is A:, so T: is bit 19. The search stops at two letters, the most a
    // TempDrive can need; D: and Z: come last.
    for (const char* l = "TUVWXYEFGHIJKLMNOPQRSDZ"; *l != '\0' && free.size() < 2; ++l) {
      if (!(machine & (DWORD{1} << (*l - 'A')))) free.push_back(std::string(1, *l) + ":");
    }
    if (free.size() < (options.map_d ? 2u : 1u)) {
      throw std::runtime_error("every drive letter is in use on this machine");
    }
    letter_ = free[0];
    if (options.map_d) d_letter_ = free[1];
  } else if (options.map_d) {
    d_letter_ = "D:";
  }
#else
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored in favour of /tmp, as the drive map needs a host path that holds
  // in any working directory.
  std::string tmpl =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/karvex-drive-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so `tmpl` is the real folder afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
  base_ = tmpl;
  const char sep = '/';
  if (options.map_d) d_letter_ = "D:";
#endif
  c_root_ = base_ + sep + "c";
  fs::create_directories(c_root_ + sep + "TEMP");
  // Entries are joined by semicolons, for example
  // "C:=/tmp/karvex-drive-ab12cd/c;D:=/tmp/karvex-drive-ab12cd/d;Z:=/".
  std::string drives = letter_ + "=" + c_root_;
  if (options.map_d) {
    d_root_ = base_ + sep + "d";
    fs::create_directories(d_root_);
    drives += ";" + d_letter_ + "=" + d_root_;
  }
#ifdef _WIN32
  // The drives of the machine stay themselves (the build's folders are on them), but for the
  // ones this drive replaces: C: (and D:) unless it has free letters.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string(1, letter) + ":";
    if (!(machine & (DWORD{1} << (letter - 'A'))) || name == letter_ || name == d_letter_) continue;
    // Without free letters the machine's D: gets no entry even when map_d is off, so the map does
    // not lead a test to it.
    if (!free_letter_ && (letter == 'C' || letter == 'D')) continue;
    drives += ";" + name + "=" + name + "\\";
  }
#else
  drives += ";Z:=/";
#endif
  SetVar("KARVEX_DRIVES", drives);
  SetVar("KXTEMP", temp_folder());
  if (!options.keep_component_dir) {
    fs::create_directories(c_root_ + sep + "KARVEX");
    SetVar("KARVEX_COMPONENT_DIR", c_root_ + sep + "KARVEX");
  }
}

TempDrive::~TempDrive() {
  // Newest first, so that a variable saved twice would end with its oldest value.
  for (auto it = saved_vars_.rbegin(); it != saved_vars_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
#ifdef _WIN32
  RemoveTree(L"\\\\?\\" + fs::path(base_).wstring());
#else
  std::error_code ec;
  // A test may have made folders read-only; give them back before removing.
  for (auto i = fs::recursive_directory_iterator(base_, ec); !ec && i != fs::end(i);
       i.increment(ec)) {
    // The mode is widened before the iterator steps into the folder, which it could not list
    // otherwise. Links are skipped because permissions() follows them and would change a folder
    // outside the tree.
    if (i->is_directory(ec) && !i->is_symlink(ec)) {
      fs::permissions(i->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(base_, ec);
#endif
}

#ifdef _WIN32
// Removes a folder and all it holds, as far as it can: read-only files and folders, and paths
// longer than the old limit of 260 characters, which the C++ library's removal leaves behind
// (`folder` is in its "\\?\" form). A link is removed itself, never followed.
void TempDrive::RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // DeleteFileW refuses a read-only file. The type tests below use the attributes the search
      // returned, which this call does not alter.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      const DWORD attributes = data.dwFileAttributes;
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A link to a folder carries both the directory and the reparse flag, so it must be told
        // apart before recursing, or the target would be emptied.
        DeleteFileW(path.c_str());
      } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryW(path.c_str());
      } else {
        RemoveTree(path);
      }
    } while (FindNextFileW(find, &data));
    // The open search keeps the folder in use, so it ends before the folder is removed.
    FindClose(find);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(folder.c_str());
}
#endif

void TempDrive::SetVar(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // The old value is copied before setenv, which may invalidate the pointer getenv gave. An empty
  // optional means the variable was unset.
  saved_vars_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

std::string TempDrive::component_folder() const { return Env::Default()->ComponentFolder(); }

const std::string& TempDrive::OnDrive(const std::string& windows_path) const {
  if (free_letter_) {
    auto on = [&](const std::string& letter) {
      // Clearing bit 0x20 turns a lower-case letter into upper case: 't' (0x74) becomes 'T'
      // (0x54). An unmapped second drive has an empty letter and matches nothing.
      return !letter.empty() && windows_path.size() >= 2 &&
             (windows_path[0] & ~0x20) == letter[0] && windows_path[1] == ':';
    };
    if (!on(letter_) && !on(d_letter_)) {
      throw std::runtime_error("not a path of the test drive " + letter_ + ": " + windows_path);
    }
  }
  // This is the caller's own string, so the reference lives only as long as the argument.
  return windows_path;
}

std::string TempDrive::HostPath(const std::string& windows_path) const {
  return Env::Default()->HostPath(OnDrive(windows_path));
}

void TempDrive::WriteFile(const std::string& windows_path, const std::string& bytes) const {
  const fs::path host = HostPath(windows_path);
  fs::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test after it also catches a write that fails only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + host.string());
}

std::string TempDrive::ReadFile(const std::string& windows_path) const {
  const std::string host = HostPath(windows_path);
  std::ifstream in(host, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + host);
  std::ostringstream data;
  // For an empty file this sets the fail bit of `data`, which is harmless: str() still gives an
  // empty string.
  data << in.rdbuf();
  return data.str();
}

void TempDrive::MakeFolder(const std::string& windows_path) const {
  fs::create_directories(HostPath(windows_path));
}

bool TempDrive::Exists(const std::string& windows_path) const {
  std::error_code ec;
  // A file system error counts as absent instead of throwing; a path refused by OnDrive() still
  // throws.
  return fs::exists(HostPath(windows_path), ec);
}

std::vector<std::string> TempDrive::List(const std::string& windows_folder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(HostPath(windows_folder))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so sorting makes the list comparable in tests.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace karvex::testing
