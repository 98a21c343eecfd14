// karvex scrub FOLDER|ID --into DIR: copies one company into a new or empty folder and scrubs
// it there, as the Scrubber does in its work folder, and leaves it for inspection. The
// original folder is only read.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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

int RunScrub(const ScrubArgs& args) {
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
    // From here on DIR fills with copies of the company: an interrupt waits for the file under
    // way, then everything the command made is removed before the command ends by it.
    HeldInterrupts interrupts;
    std::vector<std::string> created_folders;
    const std::string into = PrepareEmptyFolder(args.into, &created_folders);
    // A copy that stops half-way would leave unscrubbed files in DIR: they are removed (DIR
    // was new or empty, so everything in it is this command's), and DIR too when it was new.
    std::vector<std::string> copied;
    const auto remove_made = [&] {
      for (const std::string& file : copied) {
        if (env->PathExists(file)) ErrorTrap().Run([&] { env->RemoveFile(file); });
      }
      RemoveFolders(created_folders);
      return "nothing was left in " + ForDisplay(into);
    };
    struct Interrupted {};

    // Each file's size once: the progress of a company of many small files would otherwise
    // ask for each twice.
    std::unordered_map<std::string, uint64_t> sizes;
    uint64_t total = 0;
    for (const std::string& name : names) {
      total += sizes[folder + name] = env->GetFileSize(folder + name);
    }
    Progress progress(Progress::TerminalWanted());
    progress.Phase("Scrubbing", total);
    // Where the scrub can start, each file is scrubbed on its way into DIR; else the copy is
    // scrubbed after it is made, and the scrub says why it cannot.
    std::optional<bool> scrubbed;
    try {
      uint64_t done = 0;
      const CopyProgress advance = [&](const std::string& from) {
        if (HeldInterrupts::Pending()) throw Interrupted{};
        const auto known = sizes.find(from);
        done += known != sizes.end() ? known->second : env->GetFileSize(from);
        progress.Advance(done);
      };
      scrubbed = CopyAndScrubCompany(folder, hint.id, into, copied, advance);
      if (!scrubbed) CopyCompany(folder, hint.id, into, copied, advance);
    } catch (const Interrupted&) {
      progress.EndPhase();
      return Fail(kExitFailed, "interrupted, " + remove_made());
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
    if (HeldInterrupts::Pending()) return Fail(kExitFailed, "interrupted, " + remove_made());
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
