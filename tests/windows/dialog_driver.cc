// Drives the selection dialog of another process (karvex.exe attach without a company) by
// window messages, as a person would with the keyboard: waits for the dialog, prints what it
// shows and who owns it, writes MARKER (the screenshot is taken then), waits for MARKER.go,
// opens the highlighted folder when no company is listed yet, chooses the first company and
// presses OK. Ends with "driver: done", or "FAILED: ..." and exit status 1.
//
//   dialog_driver MARKER
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "support/selection_dialog_window.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++g_failures;
  }
}

void Key(HWND window, WPARAM key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

int Companies(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: dialog_driver MARKER\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);  // every line, even if the desktop ends the driver
  const std::wstring marker = argv[1];
  HWND dialog = karvex::testing::FindSelectionDialog();
  Check(dialog != nullptr, "the dialog opened");
  if (dialog == nullptr) return 1;
  HWND owner = GetWindow(dialog, GW_OWNER);
  wchar_t owner_class[64] = L"(none)";
  if (owner != nullptr) GetClassNameW(owner, owner_class, 64);
  std::printf("dialog owned by a window of class %ls\n", owner_class);
  Check(owner != nullptr && !IsWindowEnabled(owner),
        "the dialog is owned by the console window, disabled while it is open");
  HWND folders = GetDlgItem(dialog, 1002);
  HWND list = GetDlgItem(dialog, 1003);
  HWND ok = GetDlgItem(dialog, IDOK);
  std::printf("dialog lists %d companies\n", Companies(list));

  karvex::testing::SignalAndWaitForGo(marker);
  SetForegroundWindow(dialog);
  if (Companies(list) == 0) {
    Key(folders, VK_RETURN);  // opens the highlighted folder there
    for (int i = 0; i < 100 && Companies(list) == 0; ++i) Sleep(50);
  }
  Check(Companies(list) > 0, "the dialog lists the company of the folder");
  SetFocus(list);
  Key(list, VK_HOME);  // the first company, selected as the keyboard selects it
  for (int i = 0; i < 100 && !IsWindowEnabled(ok); ++i) Sleep(50);
  Check(IsWindowEnabled(ok), "OK is enabled once a company is chosen");
  if (g_failures != 0) return 1;
  // Said before OK is pressed: the command then ends, and with it the desktop this driver runs
  // on, which may end the driver before another line is written.
  std::printf("driver: done\n");
  PostMessageW(ok, BM_CLICK, 0, 0);
  return 0;
}
