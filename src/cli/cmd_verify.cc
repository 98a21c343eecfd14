// karvex verify ATTACHMENT|DIR --against FOLDER|ID [--rules FILE] [--json]: the leak check.
// Every confidential value of the original company is searched in every byte of every file
// of the output; exit 1 on any hit, 0 when clean.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/rules_file.h"
#include "cli/verify_report.h"
#include "fileutil/modPickandScrub.h"
#include "platform/env.h"

namespace karvex::cli {
namespace {

struct VerifyArgs {
  std::string output;
  std::string against;
  std::string rules;
  bool json = false;
};

// FOLDER|ID, or a FOLDER that holds exactly one company.
void ParseAgainst(const std::string& arg, VerifyRequest& request) {
  if (arg.find('|') != std::string::npos) {
    const PickHint hint = ParsePickHint(arg);
    request.company_folder = NormaliseFolder(hint.folder);
    request.company_id = hint.id;
  } else {
    request.company_folder = NormaliseFolder(ToWindowsPath(arg));
  }
  if (!CurrentEnv()->FolderExists(request.company_folder)) {
    throw UsageError("the folder " + ForDisplay(request.company_folder) + " does not exist");
  }
  if (!request.company_id.empty()) return;
  const auto companies = CurrentEnv()->ListFiles(request.company_folder + "COMPANY.*");
  if (companies.size() != 1) {
    throw UsageError(ForDisplay(request.company_folder) +
                     (companies.empty() ? " holds no company" : " holds several companies") +
                     ": give --against FOLDER|ID");
  }
  const size_t dot = companies.front().find('.');
  request.company_id = companies.front().substr(dot + 1);
}

// The first entry of the folder that the check would not read (a sub-folder, a hidden file,
// anything but an ordinary file), as a host path; empty when there is none. A folder is
// called clean only when every byte in it was searched.
std::string UnsearchedEntry(const std::string& windows_folder) {
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(CurrentEnv()->HostPath(windows_folder), ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || name.empty() || name[0] == '.') return entry.path().string();
  }
  return {};
}

int RunVerify(const VerifyArgs& args) {
  return RunCommand([&] {
    VerifyRequest request;
    const std::string output = ToWindowsPath(args.output);
    Env* env = CurrentEnv();
    if (env->FolderExists(output)) {
      request.folder = true;
      request.output = NormaliseFolder(output);
      if (const std::string other = UnsearchedEntry(request.output); !other.empty()) {
        return Fail(kExitFailed, ForDisplay(request.output) + " holds " + PrintableText(other) +
                                     ", which verify does not search (only the ordinary files "
                                     "of the folder itself): it cannot be called clean");
      }
    } else if (env->PathExists(output)) {
      request.output = output;
    } else {
      return Fail(kExitFailed, ForDisplay(output) + " does not exist");
    }
    ParseAgainst(args.against, request);
    request.rules_path = RulesFilePath(args.rules);
    if (!args.rules.empty() && !env->PathExists(request.rules_path)) {
      return Fail(kExitFailed,
                  "the rules file " + ForDisplay(request.rules_path) + " does not exist");
    }
    const VerifyOutcome outcome = RunLeakCheck(request, args.json ? nullptr : stdout);
    if (args.json) {
      PrintJson(outcome.json);
    } else {
      std::printf("%s\n", outcome.summary.c_str());
    }
    return outcome.clean ? kExitOk : kExitFailed;
  });
}

const Registrar kVerify{Command{[](CLI::App& app, Runner& run) {
  auto args = std::make_shared<VerifyArgs>();
  CLI::App* sub = app.add_subcommand(
      "verify",
      "search a scrubbed attachment or folder for every confidential value of the "
      "original company");
  sub->add_option("ATTACHMENT|DIR", args->output, "the attachment (a ZIP archive) or a folder")
      ->required();
  sub->add_option("--against", args->against,
                  "the original company: FOLDER|ID, or a FOLDER holding one company")
      ->required();
  sub->add_option("--rules", args->rules,
                  "the rules whose own replacement texts are no finding (default: KQSCRUB.DAT "
                  "in the component folder)");
  sub->add_flag("--json", args->json, "print the result as one JSON object");
  run = [args] { return RunVerify(*args); };
  return sub;
}}};

}  // namespace
}  // namespace karvex::cli
