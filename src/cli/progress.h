// The progress line of long work (copying, scrubbing, unpacking, packing, verifying), on a
// terminal only.
//
// The engine says when a step starts and how many bytes it will do (Env::StartWork), then
// reports the bytes as it does them, per file or per chunk (Env::ReportWork), on the caller's
// thread; the line shows the step's label, a bar, the percentage, the bytes done of the total,
// the rate and, once it can be told, the time left. It is redrawn at most ten times a second:
// a report costs a clock look. A step without a total (a command's own phase before the engine
// names its step) shows a spinner and the seconds, kept moving by a ticker thread through quiet
// stretches. The line is written with a carriage return and padded with spaces over what it
// replaces, so it needs no terminal escapes (a Windows console shows it as a POSIX terminal
// does). When standard error is not a terminal nothing is drawn, and nothing at all is printed.
#ifndef KARVEX_CLI_PROGRESS_H_
#define KARVEX_CLI_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace karvex::cli {

class Progress {
 public:
  // Installs the host hooks into CurrentEnv() when `enabled`; a disabled progress installs
  // nothing and draws nothing.
  explicit Progress(bool enabled);
  // Clears the line and removes the hooks (warnings are printed plainly again).
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A progress that is enabled when standard error is a terminal.
  static bool TerminalWanted();

  // Starts a phase ("Scrubbing", "Packing"): the engine's steps within it replace its label
  // and total as they start. `total_bytes` > 0 shows a bar of the bytes reported through Add.
  void Phase(const std::string& label, uint64_t total_bytes = 0);
  // `bytes` more of the current phase are done.
  void Add(uint64_t bytes);
  // Ends the phase: the line is cleared.
  void EndPhase();

  // The message-loop turn.
  void Turn();
  // A warning from the engine, printed on a line of its own.
  void PrintWarning(const std::string& message);

 private:
  static constexpr uint64_t kTurnsPerClockLook = 4096;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};
  static constexpr std::chrono::milliseconds kQuietInterval{250};

  void Draw(std::chrono::steady_clock::time_point now);
  void DrawLocked(std::chrono::steady_clock::time_point now);
  void ClearLocked();
  void Tick();

  const bool enabled_;
  std::mutex mutex_;  // guards the fields below and the terminal
  std::condition_variable wake_;
  bool stopping_ = false;
  bool in_phase_ = false;
  std::string label_;
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point phase_start_;
  std::chrono::steady_clock::time_point last_draw_;
  unsigned spinner_ = 0;
  size_t drawn_ = 0;  // characters of the line on the terminal

  std::atomic<uint64_t> done_{0};
  uint64_t turns_since_look_ = 0;  // touched by the hook's thread only
  std::thread ticker_;
};

}  // namespace karvex::cli

#endif  // KARVEX_CLI_PROGRESS_H_
