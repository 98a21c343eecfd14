// The leak check as the command runs it, for `karvex verify` and `karvex attach --verify`.
#ifndef KARVEX_CLI_VERIFY_REPORT_H_
#define KARVEX_CLI_VERIFY_REPORT_H_

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace karvex::cli {

struct VerifyRequest {
  std::string output;  // Windows path: an attachment, or a folder (normalised) when `folder`
  bool folder = false;
  std::string company_folder;  // normalised Windows folder of the original
  std::string company_id;
  std::string rules_path;  // the rules whose own output is no finding
};

struct VerifyOutcome {
  bool clean = false;
  std::string summary;  // one line for people
  nlohmann::json json;  // the whole report, hits included
};

// Collects the original's values and searches the output. Each place found (leaks, then weak
// evidence, then notes; at most a few a value) is printed on `hits_to` as one line for people,
// unless `hits_to` is null; the JSON lists them as "hits", "weak" and "notes". Throws
// karvex::Error with a one-line reason when the original or the output cannot be read
// completely.
VerifyOutcome RunLeakCheck(const VerifyRequest& request, std::FILE* hits_to);

}  // namespace karvex::cli

#endif  // KARVEX_CLI_VERIFY_REPORT_H_
