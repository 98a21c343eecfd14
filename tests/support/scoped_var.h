// Sets, or unsets, one environment variable for one scope, and puts back what was there.
#ifndef KARVEX_TESTS_SUPPORT_SCOPED_VAR_H_
#define KARVEX_TESTS_SUPPORT_SCOPED_VAR_H_


#include <optional>
#include <string>

#include "support/posix_env_vars.h"

namespace karvex::testing {

class ScopedVar {
 public:
  // nullopt unsets the variable.
  ScopedVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Null unsets the variable.
  ScopedVar(const char* name, const char* value)
      : ScopedVar(name, value ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedVar() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVar(const ScopedVar&) = delete;
  ScopedVar& operator=(const ScopedVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_SUPPORT_SCOPED_VAR_H_
