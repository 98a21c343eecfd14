// The command's --json output.
#ifndef KARVEX_CLI_JSON_OUTPUT_H_
#define KARVEX_CLI_JSON_OUTPUT_H_

#include <cstdio>
#include <string>

namespace karvex::cli {

// Prints `value` on standard output as one line. Its texts are UTF-8 already; one that is not
// (a host name, say) is shown with replacement characters.
template <typename Json>
void PrintJson(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}

}  // namespace karvex::cli

#endif  // KARVEX_CLI_JSON_OUTPUT_H_
