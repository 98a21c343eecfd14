// The selection dialog's window as the Windows tests' drivers find it on the desktop, and the
// handshake with the script that photographs it.
#ifndef KARVEX_TESTS_SUPPORT_SELECTION_DIALOG_WINDOW_H_
#define KARVEX_TESTS_SUPPORT_SELECTION_DIALOG_WINDOW_H_

#include <windows.h>

#include <string>

namespace karvex::testing {

// The visible selection dialog, waited for up to 30 seconds; null when none appears.
inline HWND FindSelectionDialog() {
  for (int i = 0; i < 600; ++i) {
    HWND dialog = FindWindowW(L"#32770", L"Select Company to Attach to E-Mail");
    if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
    Sleep(50);
  }
  return nullptr;
}

// Writes the file `marker` (the dialog is up, the screenshot may be taken), then waits up to
// 30 seconds for `marker` + ".go" (it was taken).
inline void SignalAndWaitForGo(const std::wstring& marker) {
  HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  const std::wstring go = marker + L".go";
  for (int i = 0; i < 600 && GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(50);
  }
}

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_SUPPORT_SELECTION_DIALOG_WINDOW_H_
