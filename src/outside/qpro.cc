#include "outside/qpro.h"

#include "platform/env.h"

namespace karvex {

int32_t Exist(std::string_view path) {
  // An empty path would name the current folder; it names no file.
  if (QPTrim(path).empty()) return 0;
  try {
    return CurrentEnv()->PathExists(std::string(path)) ? kExistTrue : 0;
  } catch (...) {
    return 0;
  }
}

std::string QPTrim(std::string_view text) {
  constexpr std::string_view kBlanks(" \t\0", 3);
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace karvex
