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
#include "providers/company_copy.h"
#include "scrub/modKQScrub.h"

namespace karvex::cli {
namespace {

struct ScrubArgs {
  std::string hint;
  std::string into;
};

int RunScrub(const ScrubArgs& args) {
  return RunCommand([&] {
    const PickHint hint = ParsePickHint(args.hint);
    Env* env = CurrentEnv();
    const std::string folder = NormaliseFolder(hint.folder);
    if (!env->FolderExists(folder)) {
      return Fail(kExitFailed, "the folder " + ForDisplay(hint.folder) + " does not exist");
    }
    const std::vector<std::string> names = env->ListDataFiles(folder + "*." + hint.id);
    if (names.empty()) {
      return Fail(kExitFailed, "no company " + ShowText(hint.id) + " in " + ForDisplay(folder));
    }
    const std::string into = PrepareEmptyFolder(args.into);

    // The copy and the scrub report their steps and bytes to the progress line themselves.
    Progress progress(Progress::TerminalWanted());
    progress.Phase("Scrubbing");
    // A copy that stops half-way would leave unscrubbed files in DIR: they are removed (DIR
    // was new or empty, so everything in it is this command's).
    std::vector<std::string> copied;
    // Where the scrub can start, each file is scrubbed on its way into DIR; else the copy is
    // scrubbed after it is made, and the scrub says why it cannot.
    std::optional<bool> scrubbed;
    try {
      scrubbed = CopyAndScrubCompany(folder, hint.id, into, copied);
      if (!scrubbed) CopyCompany(folder, hint.id, into, copied);
    } catch (const Error& e) {
      progress.EndPhase();
      for (const std::string& file : copied) ErrorTrap().Run([&] { env->RemoveFile(file); });
      throw Error(e.kind(), std::string(e.what()) + "; nothing was left in " + ForDisplay(into));
    }
    progress.EndPhase();

    if (!scrubbed) {
      progress.Phase("Scrubbing");
      ScrubEngine().ScrubFolder = into;
      scrubbed = ScrubCompanyFolder();
      progress.EndPhase();
    }
    if (!*scrubbed) {
      return Fail(kExitFailed, "the scrub of " + ForDisplay(into) +
                                   " reported a fault: " + PrintableText(DriverReason()) +
                                   " (the copy there may still hold confidential data)");
    }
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
