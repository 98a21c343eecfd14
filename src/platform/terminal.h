// The command's terminal: whether its error stream is a terminal and how wide it is (for the
// progress line), and the interrupts it holds while it cleans up. Only the karvex command
// holds interrupts; the long loops of the work (a copy, the pack, a scrub) ask whether one is
// held, which in any other host is never so. Whether a display answers is the Env's to say
// (Env::DisplayReachable).
#ifndef KARVEX_PLATFORM_TERMINAL_H_
#define KARVEX_PLATFORM_TERMINAL_H_

#include <string>
#include <vector>

#include "platform/error.h"

namespace karvex {

// The command-line arguments in UTF-8, the program's name first. On Windows they are read from
// the wide command line (argv holds them in the ANSI code page), and the console is switched
// to UTF-8 output, so that what the command prints shows as it does on POSIX.
std::vector<std::string> CommandArguments(int argc, char** argv);

// True when the process's standard error is a terminal.
bool StderrIsTerminal();

// Columns of the terminal on standard error; 80 when it cannot be asked.
int StderrColumns();

// While one is alive, an interrupt from the terminal (Ctrl-C), a hang-up or a termination
// request does not end the process at once: it is held, so that the command can first release
// what it made (a work folder holding a copy of a company). When it ends, a held signal ends
// the process as it would have. One at a time; a signal the process ignores stays ignored.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

  // True when a signal has come in and is held. Safe on any thread.
  static bool Pending();
};

// What a long loop of the work throws between two of its chunks once an interrupt is held, so
// that the work stops within moments and what it made is removed on the way out. An Error, so
// that every caller takes it for the failure it is.
class Interrupted : public Error {
 public:
  Interrupted() : Error(ErrorKind::kOther, "interrupted") {}
};

// Throws Interrupted while an interrupt is held. Cheap; safe on any thread.
inline void StopIfInterrupted() {
  if (HeldInterrupts::Pending()) throw Interrupted();
}

}  // namespace karvex

#endif  // KARVEX_PLATFORM_TERMINAL_H_
