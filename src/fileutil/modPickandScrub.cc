#include "fileutil/modPickandScrub.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"

namespace karvex {

namespace {

// The system's buffer for a profile value holds 255 characters, one of which is the
// terminating zero.
constexpr size_t kProfileValueMax = 254;

// Work folders are "KX1" to "KX99999"; archive working names use numbers below 99999.
constexpr int kMaxWorkFolderNumber = 99999;

// How many free work folder names NewWorkFolder tries to create before it gives up. A name
// that is free but cannot be created fails for a reason of the temporary folder (full disk,
// no write access) that the next name shares; taken names do not count.
constexpr int kMaxWorkFolderCreateFailures = 100;
constexpr double kArchiveNumberRange = 99999.0;

// How many archive working names NewArchiveName tries before it gives up. Each attempt draws a
// new random number, so a writable temporary folder succeeds long before this; a folder that
// cannot be written at all fails every attempt, and the host must not hang on it.
constexpr int kMaxArchiveNameAttempts = 4000;

std::string TrimTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The folder part of a wildcard pattern, ending in a backslash (empty for a bare pattern).
std::string FolderOf(std::string_view pattern) {
  const size_t slash = pattern.find_last_of("\\:");
  return slash == std::string_view::npos ? std::string()
                                         : std::string(pattern.substr(0, slash + 1));
}

// Creates `folder` when nothing of that name exists; a failure sets `failed` and is otherwise
// passed over, so that the caller goes on with the next folder.
void CreateMissingFolder(const std::string& folder, bool& failed) {
  Env* env = CurrentEnv();
  try {
    if (!env->PathExists(folder)) env->CreateFolder(folder);
  } catch (const Error& e) {
    // Made by someone else since PathExists looked: the folder is there, as asked.
    if (e.kind() != ErrorKind::kAlreadyExists || !env->FolderExists(folder)) failed = true;
  } catch (...) {
    failed = true;
  }
}

}  // namespace

std::string NormaliseFolder(std::string_view path) {
  std::string result = QPTrim(path);
  if (!result.empty()) {
    std::string short_form;
    try {
      short_form = CurrentEnv()->ShortPath(result);
    } catch (...) {
      short_form.clear();
    }
    if (!short_form.empty()) result = short_form;
  }
  if (!result.empty() && result.back() != '\\' && result.back() != ':') result += '\\';
  return UpperCp1252(result);
}

std::string CompanyFileExtension(std::string_view id) {
  const size_t end = id.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : id.substr(0, end + 1));
}

std::string CompanyFilesPattern(std::string_view folder, std::string_view id) {
  return std::string(folder) + "*." + CompanyFileExtension(id);
}

void DeleteFiles(std::string_view pattern) {
  Env* env = CurrentEnv();
  const std::string folder = FolderOf(pattern);
  std::vector<std::string> names;
  try {
    names = env->ListFiles(std::string(pattern));
  } catch (...) {
    return;
  }
  for (const std::string& name : names) {
    try {
      env->RemoveFile(folder + name);
    } catch (...) {
      // In use, read-only or gone already: the caller asked for no complaint.
    }
  }
}

std::string ComponentFolderNormalised() {
  return NormaliseFolder(CurrentEnv()->ComponentFolder());
}

namespace {

// The temporary folder as the variable spells it: trimmed, in the case given. The normalised
// form (upper case) names the same folder where one exists, but a folder that must first be
// made is made as the user wrote it.
std::string TempFolderAsGiven() {
  Env* env = CurrentEnv();
  // A variable of blanks counts as unset: its normalised form is empty, which would put work
  // folders and archives in whatever folder is current.
  for (const char* name : {"KXTEMP", "TEMP"}) {
    const std::string value = env->GetVar(name);
    if (!NormaliseFolder(value).empty()) return QPTrim(value);
  }
  // The system's order of steps: the normalised component folder, trailing spaces removed; the
  // caller's final normalisation is the one the temporary folder is defined by.
  return TrimTrailingSpaces(ComponentFolderNormalised());
}

// A run's work folder and working archive are removed by the run itself; one killed first
// (or ended by a power cut) leaves them. Unchanged this long, and held by no running control,
// they are a leftover.
constexpr int64_t kLeftoverAgeSeconds = 60 * 60;

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "KX" + a number without leading zeros: a name NewWorkFolder gives.
bool IsWorkFolderName(std::string_view name) {
  return name.size() > 2 && EqualsIgnoreCase(name.substr(0, 2), "KX") &&
         AllDigits(name.substr(2)) && name[2] != '0';
}

// "$KX" + a number + "." + an extension (a name NewArchiveName gives), or such a name + ".~part"
// and a number or none (the archive being written beside it).
bool IsWorkingArchiveName(std::string_view name) {
  const size_t part = name.find(".~part");
  if (part != std::string_view::npos) {
    if (!name.substr(part + 6).empty() && !AllDigits(name.substr(part + 6))) return false;
    name = name.substr(0, part);
  }
  const size_t dot = name.find('.');
  return name.size() > 3 && EqualsIgnoreCase(name.substr(0, 3), "$KX") &&
         dot != std::string_view::npos && AllDigits(name.substr(3, dot - 3)) &&
         dot + 1 < name.size() && name.find('.', dot + 1) == std::string_view::npos;
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// True when `path` and, when it is a folder (ending in "\"), every file in it are unchanged
// for kLeftoverAgeSeconds at `now` and claimed by no running control. The times come first:
// claiming a file opens it, and a file held open even for a moment may keep the run that owns
// it from removing it (on Windows), or from claiming it itself, so nothing young is claimed.
// False for a folder that holds a sub-folder, which no run of ours makes, and when the times
// cannot be read.
bool IsLeftover(const std::string& path, int64_t now) {
  Env* env = CurrentEnv();
  const auto old = [&](const std::optional<int64_t>& changed) {
    return changed && now - *changed >= kLeftoverAgeSeconds;
  };
  if (!old(env->ModifiedTime(path))) return false;
  std::vector<std::string> files;
  if (path.back() == '\\') {
    if (!env->ListFolders(path).empty()) return false;
    for (const std::string& name : env->ListFiles(path + "*.*")) files.push_back(path + name);
  } else {
    files.push_back(path);
  }
  for (const std::string& file : files) {
    if (!old(env->ModifiedTime(file))) return false;
  }
  for (const std::string& file : files) {
    const std::unique_ptr<FileClaim> claim = env->ClaimFile(file);
    if (!claim || !old(claim->ModifiedTime())) return false;
  }
  return true;
}

// Removes the work folders and working archives of `base`, the temporary folder, that runs
// left behind (kLeftoverAgeSeconds), each with a warning. Anything else, and anything that
// cannot be removed, stays as it is.
void RemoveLeftovers(const std::string& base) {
  Env* env = CurrentEnv();
  const int64_t now = Now();
  const auto old = [&](const std::string& path) {
    bool leftover = false;
    ErrorTrap().Run([&] { leftover = IsLeftover(path, now); });
    return leftover;
  };
  const auto warn = [&](const std::string& what, const std::string& path) {
    env->Warn("removed " + what + " " + path +
              " that a run which did not end cleanly left in the temporary folder (unchanged "
              "for over an hour, held by no running control)");
  };
  std::vector<std::string> files;
  ErrorTrap().Run([&] { files = env->ListFiles(base + "$KX*.*"); });
  for (const std::string& name : files) {
    if (!IsWorkingArchiveName(name) || !old(base + name)) continue;
    if (ErrorTrap().Run([&] { env->RemoveFile(base + name); })) {
      warn("the working archive", base + name);
    }
  }
  std::vector<std::string> folders;
  ErrorTrap().Run([&] { folders = env->ListFolders(base); });
  for (const std::string& name : folders) {
    const std::string folder = base + name + "\\";
    if (!IsWorkFolderName(name) || !old(folder)) continue;
    DeleteFiles(folder + "*.*");
    if (ErrorTrap().Run([&] { env->RemoveFolder(base + name); })) {
      warn("the work folder", folder);
    }
  }
}

}  // namespace

std::string TempFolder() { return NormaliseFolder(TempFolderAsGiven()); }

void RefuseTempFolderAsCompanyFolder(const std::string& company_folder) {
  const std::string base = TempFolder();
  const std::string folder = NormaliseFolder(company_folder);
  if (base.empty() || folder.empty()) return;
  bool same = EqualsIgnoreCase(base, folder);
  if (!same) {
    ErrorTrap().Run([&] { same = CurrentEnv()->HostPath(base) == CurrentEnv()->HostPath(folder); });
  }
  if (!same) return;
  throw Error(ErrorKind::kInvalidArgument,
              "the temporary folder " + base +
                  " is the company's own folder: the working files of every run (archives "
                  "named like company files among them) would mix with the company's; set "
                  "KXTEMP to a folder of its own");
}

std::string NewWorkFolder() {
  Env* env = CurrentEnv();
  const std::string base = TempFolder();
  if (!env->FolderExists(base)) {
    bool failed = false;
    MakeFolderPath(TempFolderAsGiven(), failed);  // a failure shows in the creations below
  } else {
    RemoveLeftovers(base);
  }
  std::string candidate;
  int create_failures = 0;
  for (int n = 1; n <= kMaxWorkFolderNumber; ++n) {
    candidate = base + "KX" + std::to_string(n);
    if (~Exist(candidate) == 0) continue;
    // The creation itself decides whose the name is: it fails when anything has the name,
    // so two runs that both found it free never share the folder.
    try {
      env->CreateFolder(candidate);
      break;
    } catch (const Error& e) {
      if (e.kind() == ErrorKind::kAlreadyExists) continue;  // taken since Exist looked
    } catch (...) {
    }
    if (++create_failures == kMaxWorkFolderCreateFailures) break;
  }
  return candidate + "\\";
}

bool FolderIsEmpty(const std::string& folder) {
  Env* env = CurrentEnv();
  return env->ListFiles(folder + "*.*").empty() && env->ListFolders(folder).empty();
}

bool IsFreshFolder(const std::string& folder) {
  if (folder.empty()) return false;
  bool fresh = false;
  ErrorTrap().Run([&] { fresh = CurrentEnv()->FolderExists(folder) && FolderIsEmpty(folder); });
  return fresh;
}

void MakeFolderPath(std::string_view path, bool& failed) {
  failed = false;
  std::string whole = QPTrim(path);
  if (!whole.empty() && whole.back() == '\\') whole.pop_back();

  // Every prefix that ends before a backslash names a folder, except the one before the first
  // backslash (the drive, "C:").
  const size_t first = whole.find('\\');
  if (first != std::string::npos) {
    for (size_t pos = whole.find('\\', first + 1); pos != std::string::npos;
         pos = whole.find('\\', pos + 1)) {
      CreateMissingFolder(whole.substr(0, pos), failed);
    }
  }
  CreateMissingFolder(whole, failed);
}

std::string NewArchiveName(std::string_view folder, std::string_view extension) {
  Env* env = CurrentEnv();
  const std::string base = TempFolder();
  // No name can be created in a folder that is not there; trying 4000 of them says nothing.
  if (!env->FolderExists(base)) {
    throw Error(ErrorKind::kNotFound,
                "cannot create an archive in " + base + ": the folder does not exist");
  }
  RemoveLeftovers(base);
  env->Randomize();
  ErrorKind last_kind = ErrorKind::kAlreadyExists;
  for (int attempt = 0; attempt < kMaxArchiveNameAttempts; ++attempt) {
    const int n = static_cast<int>(std::floor(env->Random() * kArchiveNumberRange));
    const std::string name = base + "$KX" + std::to_string(n) + "." + std::string(extension);
    env->MessageLoopTurn();
    if (~Exist(name) == 0) continue;
    try {
      // Only a name nobody holds: a link left in the temporary folder is never followed.
      env->OpenFile(name, FileAccess::kCreateNew);
      return name;
    } catch (const Error& e) {
      last_kind = e.kind();
    } catch (...) {
      last_kind = ErrorKind::kOther;
    }
  }
  throw Error(last_kind, "cannot create an archive in " + base);
}

std::string ReadSetting(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view default_value) {
  try {
    std::string value = CurrentEnv()->ReadProfileString(
        std::string(file), std::string(section), std::string(key), std::string(default_value));
    if (value.size() > kProfileValueMax) value.resize(kProfileValueMax);
    return value;
  } catch (...) {
    return std::string();
  }
}

void WriteSetting(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) {
  CurrentEnv()->WriteProfileString(std::string(file), std::string(section), std::string(key),
                                   std::string(value));
}

}  // namespace karvex
