/*
 * Gives the program its arguments, the state and width of stderr, and a way to hold interrupts
 * while work runs. HeldInterrupts puts in a handler that only stores the signal number, the work
 * polls Pending(), and the destructor restores the earlier actions and raises the stored signal
 * again.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace karvex {

std::vector<std::string> CommandArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StderrColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kHeldSignalCount = sizeof kHeldSignals / sizeof kHeldSignals[0];
// Set by the handler, read by the work's threads.
std::atomic<int> held_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may store only so");
struct sigaction previous_actions[kHeldSignalCount];
bool installed[kHeldSignalCount];

void HoldSignal(int signal) { held_signal = signal; }

}  // namespace

HeldInterrupts::HeldInterrupts() {
  struct sigaction action {};
  action.sa_handler = HoldSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the work goes on undisturbed until it looks at Pending()
  for (size_t i = 0; i < kHeldSignalCount; ++i) {
    installed[i] = false;
    struct sigaction current {};
    // A signal the process already ignores, such as SIGHUP under nohup, stays ignored and is not
    // held.
    if (sigaction(kHeldSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    installed[i] = sigaction(kHeldSignals[i], &action, &previous_actions[i]) == 0;
  }
}

HeldInterrupts::~HeldInterrupts() {
  for (size_t i = 0; i < kHeldSignalCount; ++i) {
    if (installed[i]) sigaction(kHeldSignals[i], &previous_actions[i], nullptr);
  }
  // Comes after the loop, so that the raised signal meets the restored action and not HoldSignal.
  // The exchange also clears the number for the next object.
  if (const int signal = held_signal.exchange(0); signal != 0) std::raise(signal);
}

bool HeldInterrupts::Pending() { return held_signal != 0; }

}  // namespace karvex
