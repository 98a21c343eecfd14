// karvex companies FOLDER [--json]: the companies of a folder as the selection dialog lists
// them, reading the folder's company list file or rebuilding it as discovery does.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/env.h"
#include "platform/error.h"
#include "selection/company_discovery.h"

namespace karvex::cli {

namespace {

struct CompaniesOptions {
  std::string folder;
  bool json = false;
};

// Why `folder` (normalised, ending in a backslash) cannot be listed at all, or empty when it
// can. `typed` is the Windows path as the user spelled it, for the message. With `try_listing`
// the folder is also listed (asked only when it showed no companies: a listing of a big folder
// costs as much as the companies' list file).
std::string Unlistable(Env& env, const std::string& folder, const std::string& typed,
                       bool try_listing) {
  try {
    env.HostPath(folder);
  } catch (const Error& e) {
    return e.what();
  }
  // "C:\DATA\" names the folder "C:\DATA"; a drive's root keeps its backslash.
  std::string path = folder;
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  std::string shown = typed;
  if (shown.size() > 3 && shown.back() == '\\') shown.pop_back();
  shown = ForDisplay(shown);
  if (!env.PathExists(path)) return shown + ": no such folder";
  if (!env.FolderExists(path)) return shown + ": not a folder";
  if (!try_listing) return {};
  try {
    env.ListFiles(folder + "*.*");
  } catch (const Error& e) {
    return shown + ": cannot be listed: " + e.what();
  }
  return {};
}

int RunCompanies(const CompaniesOptions& options) {
  Env& env = *CurrentEnv();
  std::string typed;
  try {
    typed = ToWindowsPath(options.folder);
  } catch (const Error& e) {
    return Fail(kExitFailed, e.what());
  }
  const std::string folder = NormaliseFolder(typed);
  if (const std::string reason = Unlistable(env, folder, typed, false); !reason.empty()) {
    return Fail(kExitFailed, reason);
  }

  const std::vector<CompanyListEntry> entries = LoadCompanyList(folder);
  if (entries.empty()) {
    // Discovery lists nothing from a folder it cannot list; say why instead of "no companies".
    if (const std::string reason = Unlistable(env, folder, typed, true); !reason.empty()) {
      return Fail(kExitFailed, reason);
    }
  }
  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const CompanyListEntry& entry : entries) {
      list.push_back({{"name", ShowText(QPTrim(entry.Name()))}, {"id", ShowText(entry.ID())}});
    }
    std::printf("%s\n", list.dump(2).c_str());
    return kExitOk;
  }
  if (entries.empty()) {
    std::fprintf(stderr, "karvex: no companies in %s\n", ForDisplay(folder).c_str());
  }
  for (const CompanyListEntry& entry : entries) {
    std::printf("%s  %s\n", PrintableText(entry.ID()).c_str(),
                PrintableText(QPTrim(entry.Name())).c_str());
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
  run = [options] { return RunCommand([options] { return RunCompanies(*options); }); };
  return sub;
}}};

}  // namespace

}  // namespace karvex::cli
