// The Win32 view of the selection dialog for the karvex command on Windows.
#ifndef KARVEX_UI_WIN32_CONSOLE_PICKER_VIEW_H_
#define KARVEX_UI_WIN32_CONSOLE_PICKER_VIEW_H_

namespace karvex::win32 {

// Installs the Win32 view (the one the in-process server shows) as the view of every company
// selection dialog of this process, each dialog owned by the console window the command runs
// in, as the server's is owned by its host's active window; unowned when there is no console
// window (output redirected to a terminal emulator that has none).
void InstallConsolePickerView();

}  // namespace karvex::win32

#endif  // KARVEX_UI_WIN32_CONSOLE_PICKER_VIEW_H_
