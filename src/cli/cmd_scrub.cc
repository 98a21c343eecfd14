// karvex scrub FOLDER|ID --into DIR: copies one company into a new or empty folder and scrubs
// it there, as the Scrubber does in its work folder, and leaves it for inspection. The
// original folder is only read.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "cli/progress.h"
#include "driver/scrub_driver.h"
#include "fileutil/modPickandScrub.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "providers/company_copy.h"
#include "scrub/modKQScrub.h"

namespace karvex::cli {
namespace {

struct ScrubArgs {
  std::string hint;
  std::string into;
};

// What a scrub has left in DIR so far, for the line of an interrupted run.
struct ScrubOutcome {
  std::string into;       // DIR, once it is prepared
  bool emptied = false;   // the copy stopped and what it wrote was removed
  bool finished = false;  // DIR holds the whole scrubbed copy
};

int ScrubInto(const ScrubArgs& args, ScrubOutcome& outcome);

// An interrupt stops the copy or the scrub under way; the command then says so in one line and
// ends by the signal (when `interrupts` ends).
int RunScrub(const ScrubArgs& args) {
  HeldInterrupts interrupts;
  ScrubOutcome outcome;
  try {
    const int status = ScrubInto(args, outcome);
    if (!HeldInterrupts::Pending()) return status;
  } catch (const std::exception&) {
    if (!HeldInterrupts::Pending()) throw;
  }
  const std::string into = ForDisplay(outcome.into);
  if (outcome.finished) return Fail(kExitFailed, "interrupted, " + into + " is complete");
  if (outcome.into.empty()) return Fail(kExitFailed, "interrupted, nothing was scrubbed");
  if (outcome.emptied) return Fail(kExitFailed, "interrupted, nothing was left in " + into);
  return Fail(kExitFailed, "interrupted, the scrubbed copy in " + into + " is not complete");
}

int ScrubInto(const ScrubArgs& args, ScrubOutcome& outcome) {
  std::string& into = outcome.into;
  return RunCommand([&] {
    const PickHint hint = ParsePickHint(args.hint);
    Env* env = CurrentEnv();
    const std::string folder = NormaliseFolder(hint.folder);
    if (!env->FolderExists(folder)) {
      return Fail(kExitFailed, "the folder " + ForDisplay(hint.folder) + " does not exist");
    }
    const std::vector<std::string> names = env->ListDataFiles(CompanyFilesPattern(folder, hint.id));
    if (names.empty()) {
      return Fail(kExitFailed, "no company " + ShowText(hint.id) + " in " + ForDisplay(folder));
    }
    // DIR fills with copies of the company from here on. A copy that stops half-way (a
    // failure, an interrupt) would leave unscrubbed files in DIR: they are removed (DIR was new
    // or empty, so everything in it is this command's), and DIR too when it was new.
    std::vector<std::string> created_folders;
    into = PrepareEmptyFolder(args.into, &created_folders);
    std::vector<std::string> copied;
    const auto remove_made = [&] {
      for (const std::string& file : copied) {
        if (env->PathExists(file)) ErrorTrap().Run([&] { env->RemoveFile(file); });
      }
      RemoveFolders(created_folders);
      outcome.emptied = true;
      return "nothing was left in " + ForDisplay(into);
    };

    // The copy and the scrub report their steps and bytes to the progress line themselves.
    Progress progress(Progress::TerminalWanted());
    progress.Phase("Scrubbing");
    // Where the scrub can start, each file is scrubbed on its way into DIR; else the copy is
    // scrubbed after it is made, and the scrub says why it cannot.
    std::optional<bool> scrubbed;
    try {
      scrubbed = CopyAndScrubCompany(folder, hint.id, into, copied);
      if (!scrubbed) CopyCompany(folder, hint.id, into, copied);
    } catch (const Error& e) {
      progress.EndPhase();
      throw Error(e.kind(), std::string(e.what()) + "; " + remove_made());
    }
    progress.EndPhase();

    if (!scrubbed) {
      progress.Phase("Scrubbing");
      ScrubEngine().ScrubFolder = into;
      scrubbed = ScrubCompanyFolder();
      progress.EndPhase();
    }
    // An interrupt during the scrub leaves nothing half scrubbed; RunScrub says so.
    if (HeldInterrupts::Pending()) {
      remove_made();
      return kExitFailed;
    }
    if (!*scrubbed) {
      return Fail(kExitFailed, "the scrub of " + ForDisplay(into) +
                                   " reported a fault: " + PrintableText(DriverReason()) +
                                   " (the copy there may still hold confidential data)");
    }
    outcome.finished = true;
    std::printf("%s\n", ForDisplay(into).c_str());
    return kExitOk;
  });
}

const Registrar kScrub{Command{[](CLI::App& app, Runner& run) {
  auto args = std::make_shared<ScrubArgs>();
  CLI::App* sub = app.add_subcommand(
      "scrub", "copy a company into a new or empty folder and scrub it there, no archive");
  sub->add_option("FOLDER|ID", args->hint, "the company's folder and ID, joined by \"|\"")
      ->required();
  sub->add_option("--into", args->into, "a new or empty folder for the scrubbed copy")->required();
  run = [args] { return RunScrub(*args); };
  return sub;
}}};

}  // namespace
}  // namespace karvex::cli
