#include "cli/rules_file.h"

#include <memory>

#include "cli/cli_paths.h"
#include "platform/env.h"
#include "platform/error.h"

namespace karvex::cli {

std::string ReadWholeFile(const std::string& path) {
  std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
  std::string bytes(static_cast<size_t>(file->Size()), '\0');
  bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

std::string RulesFilePath(const std::string& arg) {
  return arg.empty() ? ScrubRulesPath() : ToWindowsPath(arg);
}

std::vector<ScrubRule> ReadRulesFile(const std::string& path) {
  if (!CurrentEnv()->PathExists(path)) {
    throw Error(ErrorKind::kNotFound, "the rules file " + ForDisplay(path) + " does not exist");
  }
  return ParseScrubRules(ReadWholeFile(path), ForDisplay(path));
}

}  // namespace karvex::cli
