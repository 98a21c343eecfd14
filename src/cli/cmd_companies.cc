// karvex companies FOLDER [--json]: the companies of a folder as the selection dialog lists
// them, reading the folder's company list file or rebuilding it as discovery does.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "providers/modPickandScrub.h"
#include "selection/company_discovery.h"

namespace karvex::cli {

namespace {

struct CompaniesOptions {
  std::string folder;
  bool json = false;
};

bool IsWindowsPath(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The Windows path of what the user typed: a Windows path as it is, an absolute host path
// through the drive table, a relative host path against the current folder.
std::string ToWindowsPath(Env& env, const std::string& typed) {
  if (IsWindowsPath(typed)) return typed;
  if (!typed.empty() && typed.front() == '/') return env.WindowsPath(typed);
  std::string relative = typed;
  for (char& c : relative) {
    if (c == '/') c = '\\';
  }
  return env.CurrentFolder() + relative;
}

// The host path to show for `windows_path`, or the path itself when no drive maps it.
std::string Shown(Env& env, const std::string& windows_path) {
  try {
    return env.HostPath(windows_path);
  } catch (const Error&) {
    return windows_path;
  }
}

// Why `folder` cannot be listed at all, or empty when it can.
std::string Unlistable(Env& env, const std::string& folder) {
  const std::string shown = Shown(env, folder);
  try {
    env.HostPath(folder);
  } catch (const Error& e) {
    return e.what();
  }
  if (!env.PathExists(folder)) return shown + ": no such folder";
  if (!env.FolderExists(folder)) return shown + ": not a folder";
  try {
    env.ListFiles(folder + "*.*");
  } catch (const Error& e) {
    return shown + ": cannot be listed: " + e.what();
  }
  return {};
}

int RunCompanies(const CompaniesOptions& options) {
  Env& env = *CurrentEnv();
  std::string folder;
  try {
    folder = NormaliseFolder(ToWindowsPath(env, options.folder));
  } catch (const Error& e) {
    std::fprintf(stderr, "karvex companies: %s: %s\n", options.folder.c_str(), e.what());
    return kExitFailed;
  }
  if (const std::string reason = Unlistable(env, folder); !reason.empty()) {
    std::fprintf(stderr, "karvex companies: %s\n", reason.c_str());
    return kExitFailed;
  }

  const std::vector<CompanyListEntry> entries = LoadCompanyList(folder);
  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const CompanyListEntry& entry : entries) {
      list.push_back(
          {{"name", Utf8FromCp1252(QPTrim(entry.Name()))}, {"id", Utf8FromCp1252(entry.ID())}});
    }
    std::printf("%s\n", list.dump(2).c_str());
    return kExitOk;
  }
  if (entries.empty()) {
    std::fprintf(stderr, "karvex companies: no companies in %s\n", Shown(env, folder).c_str());
  }
  for (const CompanyListEntry& entry : entries) {
    std::printf("%s  %s\n", Utf8FromCp1252(entry.ID()).c_str(),
                Utf8FromCp1252(QPTrim(entry.Name())).c_str());
  }
  return kExitOk;
}

const Registrar kCompanies{Command{[](CLI::App& app, Runner& run) {
  auto options = std::make_shared<CompaniesOptions>();
  CLI::App* sub =
      app.add_subcommand("companies", "List the companies of a folder as the dialog shows them");
  sub->add_option("FOLDER", options->folder, "folder: a host path or a Windows path (C:\\DATA)")
      ->required();
  sub->add_flag("--json", options->json, "print a JSON array of {\"name\", \"id\"}");
  run = [options] { return RunCompanies(*options); };
  return sub;
}}};

}  // namespace

}  // namespace karvex::cli
