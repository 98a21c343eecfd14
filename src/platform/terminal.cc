/*
 * Answers what the program can reach of its user: a terminal on stderr and its width, or a Wayland
 * or X11 display judged from the environment and the local socket. It also holds interrupts: while
 * a HeldInterrupts object lives, a handler stores the signal number for Pending() to report, and
 * the destructor puts the earlier actions back before raising it again.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string>

namespace karvex {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StderrColumns() {
  winsize size{};
  // When stderr is no terminal the ioctl fails, and a terminal may report a width of 0; both give
  // 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

namespace {

bool SocketExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool WaylandReachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  // An absolute WAYLAND_DISPLAY is the socket's path itself; any other name is looked up in
  // XDG_RUNTIME_DIR.
  if (name[0] == '/') return SocketExists(name);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && SocketExists(std::string(runtime) + "/" + name);
}

// DISPLAY is [host]:number[.screen]; a local one ("" or "unix" as host) listens on
// /tmp/.X11-unix/X<number>.
bool X11Reachable() {
  const char* value = std::getenv("DISPLAY");
  if (value == nullptr || value[0] == '\0') return false;
  const std::string display = value;
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  // A display on another host has no local socket to look for, so it counts as reachable without a
  // connection being tried.
  if (!host.empty() && host != "unix") return true;
  std::string number;
  // Stops at the screen part: ":1.0" gives "1" and so the socket /tmp/.X11-unix/X1.
  for (size_t i = colon + 1;
       i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i) {
    number += display[i];
  }
  return !number.empty() && SocketExists("/tmp/.X11-unix/X" + number);
}

}  // namespace

bool DisplayReachable() { return WaylandReachable() || X11Reachable(); }

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kHeldSignalCount = sizeof kHeldSignals / sizeof kHeldSignals[0];
volatile std::sig_atomic_t held_signal = 0;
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
    // These arrays outlast the object, so marks left by an earlier one are cleared first.
    installed[i] = false;
    struct sigaction current {};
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
  if (const int signal = held_signal; signal != 0) {
    held_signal = 0;
    std::raise(signal);
  }
}

bool HeldInterrupts::Pending() { return held_signal != 0; }

}  // namespace karvex
