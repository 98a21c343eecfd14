#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/cli_paths.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace karvex::cli {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
constexpr int kBarWidth = 20;
// The time left is shown once the rate rests on this much of the step.
constexpr double kSecondsBeforeEstimate = 1.0;

std::string Formatted(const char* format, double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// "0:07", "12:34", "1:02:03".
std::string Clock(double seconds) {
  const auto s = static_cast<uint64_t>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  }
  return buf;
}

}  // namespace

std::string ProgressLine(const std::string& label, uint64_t total_bytes, uint64_t done_bytes,
                         double seconds, char spinner, size_t columns) {
  // The first part always shows; the later ones go, last first, when the line is too wide.
  std::vector<std::string> parts;
  if (total_bytes == 0) {
    parts.push_back(std::string(1, spinner) + " " + label);
    parts.push_back(Formatted("  %.1f s", seconds));
  } else {
    const uint64_t done = std::min(done_bytes, total_bytes);
    const int percent = static_cast<int>(done * 100 / total_bytes);
    const int filled = percent * kBarWidth / 100;
    char buf[16];
    std::snprintf(buf, sizeof buf, " %3d%%", percent);
    parts.push_back(label + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                    "]" + buf);
    // Both in the total's unit, so that they read as a fraction.
    const bool gib = total_bytes >= static_cast<uint64_t>(kGiB);
    const double unit = gib ? kGiB : kMiB;
    const char* format = gib ? "%.2f" : "%.1f";
    parts.push_back("  " + Formatted(format, done / unit) + " of " +
                    Formatted(format, total_bytes / unit) + (gib ? " GiB" : " MiB"));
    const double rate = seconds > 0 ? done / seconds : 0;
    if (seconds >= kSecondsBeforeEstimate && rate > 0) {
      parts.push_back(Formatted(rate >= 100 * kMiB ? "  %.0f MiB/s" : "  %.1f MiB/s", rate / kMiB));
      if (done < total_bytes) {
        parts.push_back("  " + Clock((total_bytes - done) / rate) + " left");
      }
    } else {
      parts.push_back(Formatted("  %.1f s", seconds));
    }
  }
  const size_t room = columns > 1 ? columns - 1 : 0;  // the last column would wrap the line
  size_t length = 0;
  for (const std::string& part : parts) length += part.size();
  while (parts.size() > 1 && length > room) {
    length -= parts.back().size();
    parts.pop_back();
  }
  std::string line;
  for (const std::string& part : parts) line += part;
  if (line.size() > room) line.resize(room);
  return line;
}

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
  drawn_ = std::max(line.size(), drawn_);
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
