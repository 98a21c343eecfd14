#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/cli_paths.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace karvex::cli {
namespace {

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

bool Progress::TerminalWanted() { return StderrIsTerminal(); }

Progress::Progress(bool enabled) : enabled_(enabled) {
  if (!enabled_) return;
  HostHooks hooks;
  hooks.message_loop_turn = [this] { Turn(); };
  hooks.warning = [this](const std::string& message) { PrintWarning(message); };
  CurrentEnv()->InstallHostHooks(std::move(hooks));
  ticker_ = std::thread([this] { Tick(); });
}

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
  turns_.store(0, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  phase_start_ = std::chrono::steady_clock::now();
  DrawLocked(phase_start_);
}

void Progress::Advance(uint64_t done_bytes) {
  if (!enabled_) return;
  done_.store(done_bytes, std::memory_order_relaxed);
  Draw(std::chrono::steady_clock::now());
}

void Progress::EndPhase() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!in_phase_) return;
  in_phase_ = false;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

void Progress::PrintWarning(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (in_phase_) std::fputs("\r\033[K", stderr);  // the line is drawn again at the next turn
  Warn(message);
  std::fflush(stderr);
}

void Progress::Turn() {
  turns_.fetch_add(1, std::memory_order_relaxed);
  if (++turns_since_look_ < kTurnsPerClockLook) return;
  turns_since_look_ = 0;
  Draw(std::chrono::steady_clock::now());
}

void Progress::Draw(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (now - last_draw_ < kRedrawInterval) return;
  DrawLocked(now);
}

void Progress::DrawLocked(std::chrono::steady_clock::time_point now) {
  if (!in_phase_) return;
  last_draw_ = now;
  static constexpr char kSpinner[] = {'|', '/', '-', '\\'};
  const double seconds = std::chrono::duration<double>(now - phase_start_).count();
  std::string line = std::string(1, kSpinner[spinner_++ % 4]) + " " + label_;
  char buf[64];
  if (total_ > 0) {
    const uint64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
    const int percent = static_cast<int>(done * 100 / total_);
    const int filled = percent / 5;
    line += " [" + std::string(filled, '#') + std::string(20 - filled, '.') + "]";
    std::snprintf(buf, sizeof buf, " %3d%%", percent);
    line += buf;
  }
  std::snprintf(buf, sizeof buf, "  %.1f s", seconds);
  line += buf;
  const uint64_t turns = turns_.load(std::memory_order_relaxed);
  if (turns > 0) line += "  " + Grouped(turns) + " records";
  const size_t columns = static_cast<size_t>(StderrColumns());
  if (line.size() >= columns) line.resize(columns > 1 ? columns - 1 : 0);
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
}

void Progress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kRedrawInterval);
    if (stopping_) break;
    const auto now = std::chrono::steady_clock::now();
    if (in_phase_ && now - last_draw_ >= kQuietInterval) DrawLocked(now);
  }
}

}  // namespace karvex::cli
