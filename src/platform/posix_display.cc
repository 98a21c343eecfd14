/*
 * Judges from environment variables and socket files alone, without connecting, whether a display
 * can be used; Wayland is tried first, and X11 only when that fails.
 */
#include "platform/posix_display.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace karvex {
namespace {

bool SocketExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool WaylandReachable() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  // An absolute name is the socket's own path; any other, such as "wayland-0", is looked up under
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
  // The last colon splits the value, so the host may contain colons itself: "::1:0" gives host
  // "::1".
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  std::string number;
  // Stops at the screen part: ":1.0" gives "1", hence /tmp/.X11-unix/X1.
  for (size_t i = colon + 1;
       i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i) {
    number += display[i];
  }
  return !number.empty() && SocketExists("/tmp/.X11-unix/X" + number);
}

}  // namespace

bool PosixDisplayReachable() { return WaylandReachable() || X11Reachable(); }

}  // namespace karvex
