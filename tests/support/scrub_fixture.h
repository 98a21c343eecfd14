// Fixture of the scrub engine's tests: a private drive C:, the engine's shared state saved and
// restored around each test, and a count of the message-loop turns the engine gives.
#ifndef KARVEX_TESTS_SUPPORT_SCRUB_FIXTURE_H_
#define KARVEX_TESTS_SUPPORT_SCRUB_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "scrub/modKQScrub.h"
#include "support/temp_drive.h"

namespace karvex::testing {

class ScrubTest : public ::testing::Test {
 protected:
  explicit ScrubTest(TempDrive::Options options = {}) : drive_(options), saved_(ScrubEngine()) {
    ScrubEngine() = ScrubEngineState{};
    CurrentEnv()->InstallHostHooks(HostHooks{[this] { ++turns_; }, {}, {}, {}, {}});
  }
  ~ScrubTest() override {
    CurrentEnv()->InstallHostHooks(HostHooks{});
    ScrubEngine() = std::move(saved_);
  }

  // Rules of the form {file name, field name, replacement}; the spare text is empty.
  static void SetRules(const std::vector<std::vector<std::string>>& rules) {
    ScrubEngine().Rules.clear();
    for (const auto& r : rules) {
      ScrubEngine().Rules.push_back(ScrubRule{r.at(0), "", r.at(1), r.at(2)});
    }
  }

  TempDrive drive_;
  int turns_ = 0;

 private:
  ScrubEngineState saved_;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_SUPPORT_SCRUB_FIXTURE_H_
