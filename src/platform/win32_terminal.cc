// The command's console on Windows (platform/terminal.h).
#include "platform/win32_api.h"

#include <shellapi.h>

#include <atomic>

#include "platform/terminal.h"

namespace karvex {

std::vector<std::string> CommandArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    arg.resize(arg.size() - 1);
    out.push_back(std::move(arg));
  }
  LocalFree(wide);
  SetConsoleOutputCP(CP_UTF8);
  return out;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

namespace {

// The console control event held (CTRL_C_EVENT is 0, so one more than it), or 0.
std::atomic<DWORD> held_event{0};

BOOL WINAPI HoldEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      held_event = event + 1;
      // A closing console ends the process once the handler returns: wait a little for the
      // command to clean up (the system allows about five seconds).
      if (event == CTRL_CLOSE_EVENT) Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

bool installed = false;

}  // namespace

HeldInterrupts::HeldInterrupts() { installed = SetConsoleCtrlHandler(HoldEvent, TRUE) != 0; }

HeldInterrupts::~HeldInterrupts() {
  if (installed) SetConsoleCtrlHandler(HoldEvent, FALSE);
  installed = false;
  if (held_event.exchange(0) != 0) {
    // What an interrupt ends a console program with.
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

bool HeldInterrupts::Pending() { return held_event != 0; }

}  // namespace karvex
