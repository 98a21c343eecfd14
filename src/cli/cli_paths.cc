#include "cli/cli_paths.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "fileutil/modPickandScrub.h"
#include "fileutil/pick_hint.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/windows_name.h"
#include "platform/windows_path.h"
#include "scrub/modKQScrub.h"

namespace karvex::cli {

std::string ToWindowsPath(std::string_view arg) {
  if (arg.empty()) throw UsageError("an empty path");
  // A network path ("\\\\server\\share\\DATA") is a Windows path, as one with a drive letter is:
  // taken as a host path it would become a folder of the current drive.
  const bool network = arg.size() > 2 && arg[0] == '\\' && arg[1] == '\\';
  if (StartsWithDrive(arg) || network) {
    std::optional<std::string> converted = Cp1252FromUtf8(arg);
    if (!converted) {
      throw Error(ErrorKind::kBadPath,
                  std::string(arg) + ": holds a character a Windows path cannot carry");
    }
    return Backslashed(std::move(*converted));
  }
  Env* env = CurrentEnv();
  std::filesystem::path host(std::string{arg});
  if (host.is_relative()) host = std::filesystem::path(env->HostPath(env->CurrentFolder())) / host;
  std::string normal = host.lexically_normal().string();
  // A trailing slash names the same folder; the drive table maps the bare name.
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  try {
    return env->WindowsPath(normal);
  } catch (const Error& e) {
    throw Error(ErrorKind::kBadPath, std::string(arg) + ": " + e.what());
  }
}

std::string ForDisplay(std::string_view windows_path) {
  try {
    return CurrentEnv()->HostPath(std::string(windows_path));
  } catch (const Error&) {
    return ShowText(windows_path);
  }
}

std::string ShowText(std::string_view text) { return Utf8FromCp1252(text); }

std::string PrintableText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      c = '?';
    }
  }
  return ShowText(safe);
}

PickHint ParsePickHint(std::string_view arg) {
  const std::vector<std::string> parts = SplitPickHint(arg);
  if (parts.size() != 2) {
    throw UsageError("\"" + std::string(arg) +
                     "\" is not FOLDER|ID (a folder, \"|\", a company ID)");
  }
  if (parts[0].empty() || parts[1].empty()) {
    throw UsageError("\"" + std::string(arg) + "\" needs both a folder and a company ID");
  }
  std::optional<std::string> id = Cp1252FromUtf8(parts[1]);
  // The ID becomes part of a wildcard ("*." + ID): a wildcard or path character in it would
  // pick up other companies' files. On top of the ID rule a typed ID holds no dot: it is typed
  // as the extension of the company's files, and Windows, which takes the extension after the
  // last dot and drops dots at the end of a name, would read "*.001." or "*.." otherwise.
  // A blank ID, its padding trimmed, would name the files without an extension.
  if (!id || !IsWindowsNameText(*id) || id->find('.') != std::string::npos ||
      id->find_first_not_of(' ') == std::string::npos) {
    throw UsageError("\"" + std::string(parts[1]) + "\" is not a company ID");
  }
  return PickHint{ToWindowsPath(parts[0]), std::move(*id)};
}

std::string PrepareEmptyFolder(std::string_view arg, std::vector<std::string>* created) {
  Env* env = CurrentEnv();
  const std::string folder = ToWindowsPath(arg);
  const std::string shown(arg);
  std::vector<std::string> made;
  if (env->FolderExists(folder)) {
    const std::string inside = folder.back() == '\\' ? folder : folder + "\\";
    if (!FolderIsEmpty(inside)) {
      throw UsageError(shown + " is not empty; give a new or empty folder");
    }
  } else if (env->PathExists(folder)) {
    throw UsageError(shown + " is a file, not a folder");
  } else {
    // Created one level at a time, so that a failure carries the platform's reason (a drive
    // that is not mapped, a parent that is a file, a read-only parent) and names the level.
    std::string whole = folder;
    while (whole.size() > 3 && whole.back() == '\\') whole.pop_back();
    const size_t first = whole.find('\\');
    try {
      for (size_t pos = first == std::string::npos ? first : whole.find('\\', first + 1);
           pos != std::string::npos; pos = whole.find('\\', pos + 1)) {
        const std::string level = whole.substr(0, pos);
        if (!env->FolderExists(level)) {
          env->CreateFolder(level);
          made.push_back(level);
        }
      }
      if (!env->FolderExists(whole)) {
        env->CreateFolder(whole);
        made.push_back(whole);
      }
    } catch (const Error&) {
      RemoveFolders(made);
      throw;
    }
  }
  if (created != nullptr) *created = std::move(made);
  return NormaliseFolder(folder);
}

void RemoveFolders(const std::vector<std::string>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    ErrorTrap().Run([&] { CurrentEnv()->RemoveFolder(*it); });
  }
}

std::string DriverReason() {
  std::string line;
  for (char c : ScrubEngine().ScrubErrorText) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  return line.empty() ? std::string("no reason given") : line;
}

int RunCommand(const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    return Fail(kExitUsage, e.what());
  }
}

std::string OneTerminalLine(std::string_view utf8) {
  std::string line;
  line.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b == '\n' || b == '\r') {
      line += ' ';
    } else if (b < 0x20 || b == 0x7F) {
      line += '?';
    } else if (b == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      line += '?';  // a C1 control
      ++i;
    } else {
      line += utf8[i];
    }
  }
  return line;
}

void Warn(std::string_view message) {
  static std::set<std::string, std::less<>> printed;
  if (!printed.emplace(message).second) return;
  std::fprintf(stderr, "karvex: warning: %s\n", OneTerminalLine(PrintableText(message)).c_str());
}

void InstallWarningHooks() {
  HostHooks hooks;
  hooks.warning = [](const std::string& message) { Warn(message); };
  CurrentEnv()->InstallHostHooks(std::move(hooks));
}

int Fail(int status, std::string_view message) {
  std::fprintf(stderr, "karvex: %s\n", OneTerminalLine(message).c_str());
  return status;
}

}  // namespace karvex::cli
