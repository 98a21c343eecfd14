// Whether a window system answers on a POSIX machine, for the POSIX Env.
#ifndef KARVEX_PLATFORM_POSIX_DISPLAY_H_
#define KARVEX_PLATFORM_POSIX_DISPLAY_H_

namespace karvex {

// False when no window system can be reached: neither DISPLAY nor WAYLAND_DISPLAY is set, or
// the ones that are set name a local display whose socket does not exist. A display on
// another host is taken as reachable (it cannot be checked without connecting).
bool PosixDisplayReachable();

}  // namespace karvex

#endif  // KARVEX_PLATFORM_POSIX_DISPLAY_H_
