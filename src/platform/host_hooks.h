// The host's hooks as both Envs keep them. Any host thread may install hooks while others are
// calling them: a call runs the hooks that were installed when it began, outside the lock, so
// that a hook may itself install others and a replaced hook lives until its last call returns.
#ifndef KARVEX_PLATFORM_HOST_HOOKS_H_
#define KARVEX_PLATFORM_HOST_HOOKS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/env.h"

namespace karvex {

class InstalledHostHooks {
 public:
  void Install(HostHooks hooks) {
    auto next = std::make_shared<const HostHooks>(std::move(hooks));
    std::lock_guard<std::mutex> lock(mutex_);
    has_turn_.store(static_cast<bool>(next->message_loop_turn), std::memory_order_relaxed);
    has_work_.store(next->work_started || next->work_done, std::memory_order_relaxed);
    hooks_ = std::move(next);
  }

  void MessageLoopTurn() {
    // A turn is given after every record: without a hook it costs one load.
    if (!has_turn_.load(std::memory_order_relaxed)) return;
    const std::shared_ptr<const HostHooks> hooks = Current();
    if (hooks && hooks->message_loop_turn) hooks->message_loop_turn();
  }

  void BusyPointer(bool busy) {
    const std::shared_ptr<const HostHooks> hooks = Current();
    if (hooks && hooks->busy_pointer) hooks->busy_pointer(busy);
  }

  void StartWork(const std::string& label, uint64_t total_bytes) {
    if (!has_work_.load(std::memory_order_relaxed)) return;
    const std::shared_ptr<const HostHooks> hooks = Current();
    if (hooks && hooks->work_started) hooks->work_started(label, total_bytes);
  }

  // Called per chunk of work: without a hook it costs one load.
  void ReportWork(uint64_t bytes) {
    if (!has_work_.load(std::memory_order_relaxed)) return;
    const std::shared_ptr<const HostHooks> hooks = Current();
    if (hooks && hooks->work_done) hooks->work_done(bytes);
  }

  void Warn(const std::string& message) {
    const std::shared_ptr<const HostHooks> hooks = Current();
    if (hooks && hooks->warning) hooks->warning(message);
  }

 private:
  std::shared_ptr<const HostHooks> Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hooks_;
  }

  std::mutex mutex_;
  std::shared_ptr<const HostHooks> hooks_;  // null until the first Install
  std::atomic<bool> has_turn_{false};
  std::atomic<bool> has_work_{false};
};

}  // namespace karvex

#endif  // KARVEX_PLATFORM_HOST_HOOKS_H_
