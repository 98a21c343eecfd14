/*
 * Keeps one status line on standard error up to date from two threads. The hooks installed by the
 * constructor feed in labels, byte counts and warnings, and a ticker thread redraws when those
 * reports go quiet. Both routes end in DrawLocked, which, like ClearLocked, expects mutex_ to be
 * held already, since it guards the line's state and the terminal together.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/cli_paths.h"
#include "cli/progress_line.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace karvex::cli {
bool Progress::TerminalWanted() { return StderrIsTerminal(); }

Progress::Progress(bool enabled) : enabled_(enabled) {
  if (!enabled_) return;
  HostHooks hooks;
  hooks.message_loop_turn = [this] { Turn(); };
  hooks.warning = [this](const std::string& message) { PrintWarning(message); };
  hooks.work_started = [this](const std::string& label, uint64_t total) { Phase(label, total); };
  hooks.work_done = [this](uint64_t bytes) { Add(bytes); };
  CurrentEnv()->InstallHostHooks(std::move(hooks));
  ticker_ = std::thread([this] { Tick(); });
}

// The order matters: the hooks capture `this`, so they are replaced first, and the ticker is
// joined before the members it uses are destroyed.
Progress::~Progress() {
  if (!enabled_) return;
  InstallWarningHooks();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  ticker_.join();
  EndPhase();
}

void Progress::Phase(const std::string& label, uint64_t total_bytes) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  in_phase_ = true;
  label_ = label;
  total_ = total_bytes;
  done_.store(0, std::memory_order_relaxed);
  phase_start_ = std::chrono::steady_clock::now();
  // Drawn directly, past the limit in Draw, so a new label shows at once even if the last redraw
  // was 10 ms ago.
  DrawLocked(phase_start_);
}

void Progress::Add(uint64_t bytes) {
  if (!enabled_) return;
  done_.fetch_add(bytes, std::memory_order_relaxed);
  Draw(std::chrono::steady_clock::now());
}

void Progress::EndPhase() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!in_phase_) return;
  in_phase_ = false;
  ClearLocked();
  std::fflush(stderr);
}

void Progress::PrintWarning(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();  // the line is drawn again at the next report
  Warn(message);
  std::fflush(stderr);
}

void Progress::Turn() {
  // Most turns cost only this increment; the 4096th reads the clock and starts the count again.
  if (++turns_since_look_ < kTurnsPerClockLook) return;
  turns_since_look_ = 0;
  Draw(std::chrono::steady_clock::now());
}

void Progress::Draw(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (now - last_draw_ < kRedrawInterval) return;
  DrawLocked(now);
}

void Progress::ClearLocked() {
  if (drawn_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
  drawn_ = 0;
}

void Progress::DrawLocked(std::chrono::steady_clock::time_point now) {
  if (!in_phase_) return;
  last_draw_ = now;
  static constexpr char kSpinner[] = {'|', '/', '-', '\\'};
  const double seconds = std::chrono::duration<double>(now - phase_start_).count();
  const std::string line =
      ProgressLine(label_, total_, done_.load(std::memory_order_relaxed), seconds,
                   kSpinner[spinner_++ % 4], static_cast<size_t>(StderrColumns()));
  // Spaces over the rest of a longer line before it.
  const size_t pad = drawn_ > line.size() ? drawn_ - line.size() : 0;
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  // Keeps the widest extent: a 30-character line after one of 40 gets 10 spaces, and drawn_ stays
  // 40 so that ClearLocked wipes it all.
  drawn_ = std::max(line.size(), drawn_);
  std::fflush(stderr);
}

void Progress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Releases the mutex while waiting. With wakes every 100 ms, a line last drawn 200 ms ago is
    // left alone, and one drawn 300 ms ago is redrawn.
    wake_.wait_for(lock, kRedrawInterval);
    if (stopping_) break;
    const auto now = std::chrono::steady_clock::now();
    if (in_phase_ && now - last_draw_ >= kQuietInterval) DrawLocked(now);
  }
}

}  // namespace karvex::cli
