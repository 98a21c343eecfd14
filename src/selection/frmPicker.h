// The company selection dialog "Select Company to Attach to E-Mail": the user chooses a drive
// and a folder, picks one of the companies company discovery finds there, and OK hands its
// name, folder and ID to the control that opened the dialog (myPicker).
//
// This is the dialog's logic; a PickerView (picker_view.h) draws it. The form also carries
// the compression control MhZip1, and the providers create it without a view only to use that.
// Setup and cmdOK_Click work without a view too (the default pick of a company named by the
// host); only ShowModal needs one, from the constructor or from the installed factory.
//
// Lifecycle: create, set myPicker, Setup(), then ShowModal() or cmdOK_Click(). OK and Cancel
// unload the dialog, which releases myPicker; the form object itself lives on until destroyed.
#ifndef KARVEX_SELECTION_FRMPICKER_H_
#define KARVEX_SELECTION_FRMPICKER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/mhzip.h"
#include "selection/attachment_properties.h"
#include "selection/company_discovery.h"
#include "selection/picker_view.h"

namespace karvex {

class frmPicker : private PickerViewEvents {
 public:
  // A form without a view.
  frmPicker();
  // A form drawn by `view` (a test view, or one the host made); Load runs at once.
  explicit frmPicker(std::unique_ptr<PickerView> view);
  ~frmPicker() override;
  frmPicker(const frmPicker&) = delete;
  frmPicker& operator=(const frmPicker&) = delete;

  // The control that opened the dialog; set before Setup, released (null) on unload. Not owned.
  AttachmentProperties* myPicker = nullptr;
  // The compression control that sits on the form.
  MhZip MhZip1;
  // True while Setup runs; keeps the drive list's change handler from acting.
  bool SetupBusy = false;

  // Form load: the drive list and the folder list show the process's current folder (the
  // company list stays empty), and with a view the columns of lvFiles are sized. Runs once;
  // Setup and ShowModal run it when it has not run yet.
  void Load();

  // Prepares the dialog from myPicker->aParam ("folder" or "folder|ID"): shows that folder,
  // lists its companies and selects the company of that ID (exact, case-sensitive). True when
  // a company was selected; false when none was, or a step failed (no folder, a drive that is
  // not mapped, a folder that cannot be shown).
  bool Setup();

  // Shows the dialog modally and returns when it has unloaded (OK or Cancel). Throws
  // karvex::Error when no view is installed.
  void ShowModal();

  // OK: hands the selected company (if any) to myPicker, then unloads.
  void cmdOK_Click();
  // Cancel: unloads; myPicker keeps its values, aParam the last folder shown.
  void cmdCancel_Click();
  // Releases myPicker and closes the view. Harmless when repeated.
  void Unload();

  // --- The controls, as the toolkit's would behave. Setting a selection or a path raises
  // its change handler at once, as the toolkit's controls do.

  // Drive1.Drive := `drive` ("D:", or any path starting with a drive letter); a new selection
  // raises Drive1_Change. Throws karvex::Error for a drive that is not mapped (the selection
  // is then unchanged), and passes on the error of a folder list that cannot follow.
  void SetDrive(const std::string& drive);
  // dir1.Path := `path`. A bare drive ("D:") shows that drive's current folder: the last one
  // shown on it, at first its root (the process's current folder on its own drive). Throws
  // karvex::Error when the folder cannot be shown; the folder list and the company list then
  // keep their content.
  void SetDirPath(const std::string& path);
  // Change handlers of Drive1 and dir1.
  void Drive1_Change();
  void dir1_Change();

  // --- The controls' state.
  const std::vector<std::string>& drives() const { return drives_; }
  // The selected drive ("C:"), empty when none.
  std::string selected_drive() const;
  // dir1.Path: "C:\" or "C:\DATA\SUB", the folder names as the file system spells them.
  const std::string& dir1_path() const { return dir1_path_; }
  const std::vector<FolderListEntry>& folder_entries() const { return folder_entries_; }
  // The folder shown, normalised ("C:\DATA\"); empty until the first folder change.
  const std::string& dialog_folder() const { return dialog_folder_; }
  const std::vector<CompanyListEntry>& entries() const { return entries_; }
  const std::vector<CompanyItem>& items() const { return items_; }
  // Index of lvFiles' selected item, -1 when none.
  int selected_item() const { return selected_item_; }
  // Selects an item of lvFiles (-1: none); out-of-range indexes select none.
  void SelectItem(int index);
  bool ok_enabled() const { return ok_enabled_; }
  // Widths of lvFiles' columns in twips, set by Load when there is a view (0 before).
  int name_column_width() const { return name_column_width_; }
  int id_column_width() const { return id_column_width_; }
  bool loaded() const { return loaded_; }
  bool unloaded() const { return unloaded_; }

 private:
  // PickerViewEvents: the user's actions.
  void OnDriveChosen(int index) override;
  void OnFolderOpened(int index) override;
  void OnItemSelected(int index) override;
  void OnItemsEnter() override;
  void OnItemDoubleClick(int index) override;
  void OnOK() override;
  void OnCancel() override;

  void AttachView(std::unique_ptr<PickerView> view);
  void SizeColumns();
  // Presses OK as the button would: only while it is enabled.
  void PressOK();
  // Shows `path` in the folder list without raising the change handler.
  void ShowFolder(const std::string& path);
  // The drive ("C:") of `path`; throws when `path` is not a drive path or its drive is not
  // one of Drive1's.
  std::string AvailableDriveOf(const std::string& path) const;
  // Puts Drive1's selection back on the drive of the folder list.
  void SyncDriveToFolder();
  void ShowAll();

  std::unique_ptr<PickerView> view_;
  bool loaded_ = false;
  bool unloaded_ = false;

  std::vector<std::string> drives_;
  int selected_drive_ = -1;
  // The current folder of each drive, by upper-case drive ("C:").
  std::map<std::string, std::string> drive_folders_;
  std::string dir1_path_;
  std::vector<FolderListEntry> folder_entries_;

  std::string dialog_folder_;
  std::vector<CompanyListEntry> entries_;
  std::vector<CompanyItem> items_;
  int selected_item_ = -1;
  bool ok_enabled_ = false;
  int name_column_width_ = 0;
  int id_column_width_ = 0;
};

}  // namespace karvex

#endif  // KARVEX_SELECTION_FRMPICKER_H_
