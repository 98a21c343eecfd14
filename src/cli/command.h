// The karvex command's subcommands register themselves here; main() builds the CLI11 app from
// the registry. Exit status: 0 success, 1 the job failed, 2 a usage error.
#ifndef KARVEX_CLI_COMMAND_H_
#define KARVEX_CLI_COMMAND_H_

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace karvex::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs a parsed subcommand and returns its exit status. A karvex::Error that escapes it is
// printed by main() as one line, with exit status 1.
using Runner = std::function<int()>;

struct Command {
  // Adds the subcommand to `app`, sets `run` to what runs it once parsed, and returns it.
  std::function<CLI::App*(CLI::App& app, Runner& run)> add;
};

std::vector<Command>& Registry();

struct Registrar {
  explicit Registrar(Command c) { Registry().push_back(std::move(c)); }
};

}  // namespace karvex::cli

#endif  // KARVEX_CLI_COMMAND_H_
