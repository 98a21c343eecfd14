// The Qt Widgets window of the company selection dialog. The dialog's logic (frmPicker) stays
// in the component library; this library only draws it and reports the user's actions, so a
// host that has no window system never needs Qt.
//
// It is a plug-in: the component library loads it the first time a dialog is about to appear
// (see selection/picker_view.h) and makes its views through karvex_new_picker_view. Neither
// the component library nor the karvex command links it.
#ifndef KARVEX_UI_QT_QT_PICKER_VIEW_H_
#define KARVEX_UI_QT_QT_PICKER_VIEW_H_

#include <memory>
#include <string>
#include <vector>

#include "selection/picker_view.h"

class QDialog;

// The plug-in's entry point (kPickerViewPluginEntry): a new Qt view, owned by the caller.
extern "C" karvex::PickerView* karvex_new_picker_view();

namespace karvex::qt {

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
