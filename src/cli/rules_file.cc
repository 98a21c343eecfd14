/*
 * Locates the rules file, reads it whole and hands the bytes to a parser. A missing file is
 * reported before it is opened, so the reason names the file.
 */
#include "cli/rules_file.h"

#include <memory>

#include "cli/cli_paths.h"
#include "platform/env.h"
#include "platform/error.h"
#include "scrub/rules_text.h"

namespace karvex::cli {

std::string ReadWholeFile(const std::string& path) {
  std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
  std::string bytes(static_cast<size_t>(file->Size()), '\0');
  // Cuts the string to the count that ReadAt returned, so a short read leaves no zero bytes at the
  // end.
  bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

std::string RulesFilePath(const std::string& arg) {
  return arg.empty() ? ScrubRulesPath() : ToWindowsPath(arg);
}

namespace {

// The whole content of the rules file at `path`, which must exist.
std::string RulesFileBytes(const std::string& path) {
  if (!CurrentEnv()->PathExists(path)) {
    throw Error(ErrorKind::kNotFound, "the rules file " + ForDisplay(path) + " does not exist");
  }
  return ReadWholeFile(path);
}

}  // namespace

std::vector<ScrubRule> ReadRulesFile(const std::string& path) {
  return ParseScrubRules(RulesFileBytes(path), ForDisplay(path));
}

std::vector<ScrubRule> ReadRulesFileOrText(const std::string& path) {
  const std::string bytes = RulesFileBytes(path);
  try {
    return ParseScrubRules(bytes, ForDisplay(path));
  } catch (const Error& binary) {
    try {
      return ParseScrubRulesText(bytes, ForDisplay(path));
    } catch (const Error&) {
      // A bare `throw;` here would pass on the text parser's error, the one being handled; naming
      // `binary` throws the first error instead.
      throw binary;
    }
  }
}

}  // namespace karvex::cli
