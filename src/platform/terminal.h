// The command's terminal: whether its error stream is one, and how wide it is. Used only by
// the karvex command to decide whether to draw a progress line.
#ifndef KARVEX_PLATFORM_TERMINAL_H_
#define KARVEX_PLATFORM_TERMINAL_H_

namespace karvex {

// True when the process's standard error is a terminal.
bool StderrIsTerminal();

// Columns of the terminal on standard error; 80 when it cannot be asked.
int StderrColumns();

}  // namespace karvex

#endif  // KARVEX_PLATFORM_TERMINAL_H_
