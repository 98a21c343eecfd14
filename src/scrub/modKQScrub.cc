// The engine's state, one per thread of the host, its runs, and the field rule. Rules loading
// lives in scrub_rules.cc, the driver in driver/scrub_driver.cc.
#include "scrub/modKQScrub.h"

#include <charconv>
#include <string>
#include <utility>

#include "platform/env.h"
#include "scrub/field_rule.h"

namespace karvex {

namespace {

// The calling thread's state between its runs, and the run in progress on it (null when none).
thread_local ScrubEngineState t_thread_state;
thread_local ScrubRun* t_run = nullptr;

}  // namespace

ScrubEngineState& ScrubEngine() {
  return t_run != nullptr && !t_run->suspended_ ? t_run->state_ : t_thread_state;
}

ScrubRun::ScrubRun() {
  if (t_run == nullptr) {
    state_ = t_thread_state;
    owner_ = true;
    t_run = this;
  } else if (t_run->suspended_) {
    refused_ = true;
    t_thread_state.ScrubErrorText = std::string(kScrubAlreadyRunning);
  }
}

ScrubRun::~ScrubRun() {
  if (!owner_) return;
  t_thread_state = std::move(state_);
  t_run = nullptr;
}

void ScrubMessageLoopTurn(Env& env) {
  ScrubRun* const run = t_run;
  if (run == nullptr) {
    env.MessageLoopTurn();
    return;
  }
  const bool was_suspended = run->suspended_;
  run->suspended_ = true;
  try {
    env.MessageLoopTurn();
  } catch (...) {
    run->suspended_ = was_suspended;
    throw;
  }
  run->suspended_ = was_suspended;
}

std::string ApplyFieldRule(std::string_view value, std::string_view replacement,
                           int32_t record_number) {
  if (TrimsToEmpty(value)) return {};
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, record_number);
  std::string_view number(digits, static_cast<size_t>(end - digits));
  return ExpandNumberSigns(replacement, number);
}

}  // namespace karvex
