// The rules file the command reads: FILE as given, or KQSCRUB.DAT in the component folder.
#ifndef KARVEX_CLI_RULES_FILE_H_
#define KARVEX_CLI_RULES_FILE_H_

#include <string>
#include <vector>

#include "scrub/modKQScrub.h"

namespace karvex::cli {

// The whole content of the file at the Windows path `path`. Throws karvex::Error.
std::string ReadWholeFile(const std::string& path);

// The Windows path of the rules file: `arg` converted, or the component folder's KQSCRUB.DAT
// when `arg` is empty.
std::string RulesFilePath(const std::string& arg);

// The rules of the rules file at `path`. Throws karvex::Error with a one-line reason when it
// does not exist, cannot be read or is malformed.
std::vector<ScrubRule> ReadRulesFile(const std::string& path);

// Like ReadRulesFile, but the file may also be a rules text as `rules build` reads it; a file
// that is neither fails with the rules file's reason.
std::vector<ScrubRule> ReadRulesFileOrText(const std::string& path);

}  // namespace karvex::cli

#endif  // KARVEX_CLI_RULES_FILE_H_
