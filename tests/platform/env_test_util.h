// Small helpers shared by the platform tests.
#ifndef KARVEX_TESTS_PLATFORM_ENV_TEST_UTIL_H_
#define KARVEX_TESTS_PLATFORM_ENV_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.h"
#include "support/scoped_var.h"

namespace karvex::testing {

// The kind of the Error that `call` throws; a test failure when it throws none.
inline ErrorKind KindThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error thrown";
  return ErrorKind::kOther;
}

// The message of the Error that `call` throws, empty when it throws none.
inline std::string MessageThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error thrown";
  return std::string();
}

// Makes `dir` the process's current folder for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_PLATFORM_ENV_TEST_UTIL_H_
