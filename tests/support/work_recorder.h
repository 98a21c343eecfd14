// Records what the engine tells the host's progress hooks: each step it starts, with the total
// it announced and the bytes it then reported.
#ifndef KARVEX_TESTS_SUPPORT_WORK_RECORDER_H_
#define KARVEX_TESTS_SUPPORT_WORK_RECORDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace karvex::testing {

struct WorkStep {
  std::string label;
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t reports = 0;
  bool operator==(const WorkStep&) const = default;
};

// Installs the progress hooks into CurrentEnv() for its lifetime (and no others).
class WorkRecorder {
 public:
  WorkRecorder() {
    HostHooks hooks;
    hooks.work_started = [this](const std::string& label, uint64_t total) {
      steps_.push_back({label, total, 0, 0});
    };
    hooks.work_done = [this](uint64_t bytes) {
      if (steps_.empty()) steps_.push_back({"(no step)", 0, 0, 0});
      steps_.back().done += bytes;
      ++steps_.back().reports;
    };
    CurrentEnv()->InstallHostHooks(std::move(hooks));
  }
  ~WorkRecorder() { CurrentEnv()->InstallHostHooks(HostHooks{}); }
  WorkRecorder(const WorkRecorder&) = delete;
  WorkRecorder& operator=(const WorkRecorder&) = delete;

  const std::vector<WorkStep>& steps() const { return steps_; }

 private:
  std::vector<WorkStep> steps_;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_SUPPORT_WORK_RECORDER_H_
