// The progress line of long work (copying, scrubbing, packing), on a terminal only.
//
// It is driven by the message-loop turn that the scrubbers give after every record: the hook
// only counts, looks at the clock every few thousand turns and redraws at most ten times a
// second, so it costs nothing per record. A quiet stretch (a copy or an archive build gives no
// turns) is covered by a ticker thread that keeps the spinner and the elapsed time moving.
// When standard error is not a terminal nothing is drawn, and nothing at all is printed.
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
  // Installs the message-loop hook into CurrentEnv() when `enabled`; a disabled progress
  // installs nothing and draws nothing.
  explicit Progress(bool enabled);
  // Clears the line and removes the hook (warnings are printed plainly again).
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A progress that is enabled when standard error is a terminal.
  static bool TerminalWanted();

  // Starts a phase ("Copying", "Scrubbing", "Packing"). `total_bytes` > 0 shows a percentage
  // of the bytes reported through Advance.
  void Phase(const std::string& label, uint64_t total_bytes = 0);
  // Reports the bytes done so far in the current phase.
  void Advance(uint64_t done_bytes);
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

  std::atomic<uint64_t> turns_{0};
  std::atomic<uint64_t> done_{0};
  uint64_t turns_since_look_ = 0;  // touched by the hook's thread only
  std::thread ticker_;
};

}  // namespace karvex::cli

#endif  // KARVEX_CLI_PROGRESS_H_
