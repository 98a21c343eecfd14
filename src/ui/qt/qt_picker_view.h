// The Qt Widgets window of the company selection dialog. The dialog's logic (frmPicker) stays
// in the component library; this library only draws it and reports the user's actions, so a
// host that has no window system never needs Qt.
//
// A host makes it the dialog's view once, before the first dialog is shown:
//   karvex::qt::InstallQtPickerView();
#ifndef KARVEX_UI_QT_QT_PICKER_VIEW_H_
#define KARVEX_UI_QT_QT_PICKER_VIEW_H_

#include <memory>
#include <string>
#include <vector>

#include "selection/picker_view.h"

class QDialog;

namespace karvex::qt {

// True when Qt can open a window here: a display (DISPLAY, WAYLAND_DISPLAY) or an explicit
// platform plugin (QT_QPA_PLATFORM, e.g. "offscreen").
bool WindowSystemAvailable();

// Installs the Qt view as the view of every company selection dialog, when a window system is
// available; returns whether it did. The views create the QApplication on first use when the
// host has none. Call on the thread that runs the user interface.
bool InstallQtPickerView();

// The real dialog: caption, controls at their twips positions converted at the screen's twips
// per pixel, tab order, OK the default button, Esc cancels, a fixed dialog border. Creates the
// QApplication when the host has none (EnsureApplication).
class QtPickerView final : public PickerView {
 public:
  QtPickerView();
  ~QtPickerView() override;
  QtPickerView(const QtPickerView&) = delete;
  QtPickerView& operator=(const QtPickerView&) = delete;

  // The window, for a host that positions it and for tests.
  QDialog* dialog() const;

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

// Creates the process's QApplication when there is none yet; it lives until the process ends.
void EnsureApplication();

}  // namespace karvex::qt

#endif  // KARVEX_UI_QT_QT_PICKER_VIEW_H_
