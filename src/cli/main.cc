// The karvex command: a host of the attachment providers for people and scripts.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_paths.h"
#include "cli/command.h"
#include "platform/error.h"
#include "platform/terminal.h"
#ifdef KARVEX_WIN32_VIEW
#include "ui/win32/console_picker_view.h"
#endif

namespace karvex::cli {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace karvex::cli

int main(int argc, char** argv) {
  using namespace karvex::cli;
  CLI::App app{
      "karvex: attach an accounting company's data, plain or scrubbed, to a support "
      "message"};
  app.set_version_flag("--version", std::string("karvex ") + KARVEX_VERSION);
  // The same options on every system: "/x" is a path, never an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  std::vector<std::pair<CLI::App*, Runner>> subcommands;
  for (const Command& command : Registry()) {
    Runner run;
    CLI::App* sub = command.add(app, run);
    subcommands.emplace_back(sub, std::move(run));
  }
  // The arguments in UTF-8, as the command reads them on every system.
  std::vector<std::string> args = karvex::CommandArguments(argc, argv);
  std::reverse(args.begin(), args.end());
  if (!args.empty()) {
    app.name(args.back());  // the program's own name, as the help shows it
    args.pop_back();
  }
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& e) {
    // A usage error is one line, like every other failure.
    return Fail(kExitUsage, std::string(e.what()) + " (see karvex --help)");
  }
  // Files the engine leaves out (a FIFO or a link out of the company folder) are said on
  // standard error.
  InstallWarningHooks();
#ifdef KARVEX_WIN32_VIEW
  // The selection dialog of `attach` without a company, as the Qt plug-in is on Linux.
  karvex::win32::InstallConsolePickerView();
#endif
  try {
    for (auto& [sub, run] : subcommands) {
      if (sub->parsed()) return run();
    }
  } catch (const std::bad_alloc&) {
    return Fail(kExitFailed, "out of memory");
  } catch (const std::exception& e) {
    return Fail(kExitFailed, e.what());
  }
  return kExitUsage;
}
