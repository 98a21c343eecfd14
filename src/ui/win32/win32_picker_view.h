// The Win32 window of the company selection dialog: a modal dialog of common controls (a drop
// list of drives, a folder list box, a list view in report view, two buttons in a frame), at
// the dialog's twips geometry converted at the screen's twips per pixel. The dialog's logic
// (frmPicker) tells it what to show; it reports what the user did.
//
// The window is made when the view is made (hidden), so that the logic can size the columns
// in the dialog's own font before it is shown; RunModal shows it on the calling thread, owned
// by the window that was active there, which stays disabled until the dialog closes.
#ifndef KARVEX_UI_WIN32_WIN32_PICKER_VIEW_H_
#define KARVEX_UI_WIN32_WIN32_PICKER_VIEW_H_

#include "platform/win32_api.h"

#include <memory>
#include <string>
#include <vector>

#include "selection/picker_view.h"

namespace karvex::win32 {

// Control identifiers of the dialog's windows (what a test or an accessibility tool finds them
// by); the buttons are the dialog manager's IDOK and IDCANCEL.
inline constexpr int kDrive1Id = 1001;
inline constexpr int kDir1Id = 1002;
inline constexpr int kLvFilesId = 1003;
inline constexpr int kFra1Id = 1004;

// Installs the Win32 view as the view of every company selection dialog; each dialog is owned
// by the window active on the thread that opens it.
void InstallWin32PickerView();

class Win32PickerView final : public PickerView {
 public:
  // A hidden dialog owned by `owner` (may be null).
  explicit Win32PickerView(HWND owner);
  ~Win32PickerView() override;
  Win32PickerView(const Win32PickerView&) = delete;
  Win32PickerView& operator=(const Win32PickerView&) = delete;

  HWND window() const;

  void SetEvents(PickerViewEvents* events) override;
  void ShowDrives(const std::vector<std::string>& drives, int selected) override;
  void ShowFolders(const std::vector<FolderListEntry>& entries, int highlighted) override;
  void ShowCompanies(const std::vector<CompanyItem>& items, int selected) override;
  void SetColumnWidths(int name_twips, int id_twips) override;
  void SetOKEnabled(bool enabled) override;
  int TextWidthPixels(const std::string& text) override;
  int VerticalScrollBarWidthPixels() override;
  double TwipsPerPixel() override;
  void RunModal() override;
  void Close() override;

 private:
  class Window;
  std::unique_ptr<Window> window_;
};

}  // namespace karvex::win32

#endif  // KARVEX_UI_WIN32_WIN32_PICKER_VIEW_H_
