// Paths at the command line's edge. A person types host paths ("/srv/data", "data/co") or
// Windows paths ("C:\DATA", "c:/data"); everything below the command speaks Windows paths, and
// what is shown to a person is a host path in UTF-8.
#ifndef KARVEX_CLI_CLI_PATHS_H_
#define KARVEX_CLI_CLI_PATHS_H_

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace karvex::cli {

// A command line that cannot be acted on: printed as one line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a subcommand's body: a UsageError becomes its one line on stderr and exit status 2;
// any other error goes on to main(), which prints it and exits with 1.
int RunCommand(const std::function<int()>& body);

// `utf8` as one line for a terminal: line breaks become spaces, other control characters "?".
std::string OneTerminalLine(std::string_view utf8);

// Prints "karvex: <message>" on stderr as one line (UTF-8) and returns `status`.
int Fail(int status, std::string_view message);

// Prints "karvex: warning: <message>" on stderr as one line, once per distinct message of the
// process. `message` is a Windows-1252 text of the engine (a file left out, and why).
void Warn(std::string_view message);

// Installs into CurrentEnv() the command's hooks while no progress line is drawn: the engine's
// warnings go to Warn, and nothing else is hooked.
void InstallWarningHooks();

// The scrub engine's last failure message as one line (line breaks become one space), or
// "no reason given".
std::string DriverReason();

// The Windows path of a command-line argument. A Windows path (a drive letter and a colon:
// "C:", "c:/data") gets backslashes for slashes; a host path (UTF-8) is made absolute against
// the current folder, "." and ".." are resolved, and it goes through the drive table. Throws
// karvex::Error (kBadPath) naming the argument when no drive maps it or it holds a character
// that Windows-1252 cannot represent.
std::string ToWindowsPath(std::string_view arg);

// The host path of a Windows path, for display; the Windows path itself (in UTF-8) when no
// drive maps it.
std::string ForDisplay(std::string_view windows_path);

// A Windows-1252 text as UTF-8, for display.
std::string ShowText(std::string_view text);

// ShowText for a text that comes from a data or rules file: control bytes (and the 1252 bytes
// that map to C1 controls) become "?", so that a file's content cannot drive the terminal.
std::string PrintableText(std::string_view text);

// A pick hint "FOLDER|ID" from the command line.
struct PickHint {
  std::string folder;  // Windows path, as converted (not normalised)
  std::string id;
  std::string ToParam() const { return folder + "|" + id; }
};

// Splits and converts a hint. Throws UsageError unless it has exactly two parts, both
// non-empty.
PickHint ParsePickHint(std::string_view arg);

// Makes the folder `arg` ready to be written: created (with its parents) when missing, else
// it must be an empty folder. Returns it normalised (Windows path, upper case, ending in a
// backslash); `created` (may be null) gets the folders it created, outermost first. Throws
// UsageError when it is a file or a folder that is not empty, and karvex::Error when it
// cannot be created (having removed the levels it did create).
std::string PrepareEmptyFolder(std::string_view arg, std::vector<std::string>* created = nullptr);

// Removes the folders `created` (as PrepareEmptyFolder gave them), innermost first, each only
// when empty; failures are ignored.
void RemoveFolders(const std::vector<std::string>& created);

}  // namespace karvex::cli

#endif  // KARVEX_CLI_CLI_PATHS_H_
