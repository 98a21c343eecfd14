#include "selection/frmPicker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "fileutil/modPickandScrub.h"
#include "fileutil/pick_hint.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"

namespace karvex {
namespace {

// A folder of the folder list: its drive ("C:") and the folder names below the root.
struct FolderPath {
  std::string drive;
  std::vector<std::string> names;
};

// "C:\" for the root, otherwise "C:\DATA\SUB".
std::string JoinPath(const std::string& drive, const std::vector<std::string>& names,
                     size_t count) {
  std::string path = drive + "\\";
  for (size_t i = 0; i < count && i < names.size(); ++i) {
    if (i > 0) path += '\\';
    path += names[i];
  }
  return path;
}

std::string JoinPath(const FolderPath& folder) {
  return JoinPath(folder.drive, folder.names, folder.names.size());
}

// "C:" of a text whose first character is a drive letter; empty otherwise.
std::string DriveOf(std::string_view path) {
  if (path.empty() || !std::isalpha(static_cast<unsigned char>(path[0]))) return {};
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) + ":";
}

// Applies the folder names of `rest` ("\DATA\SUB", "..\X") to `folder`: "." stays, ".." goes up
// (never above the root), a leading backslash starts from the root.
void ApplyNames(std::string_view rest, FolderPath& folder) {
  if (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) folder.names.clear();
  std::string name;
  auto flush = [&] {
    if (name.empty() || name == ".") {
    } else if (name == "..") {
      if (!folder.names.empty()) folder.names.pop_back();
    } else {
      folder.names.push_back(name);
    }
    name.clear();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      name += c;
    }
  }
  flush();
}

// Parses a path the folder list already shows ("C:\DATA\SUB").
FolderPath ParseShownPath(const std::string& path) {
  FolderPath folder{DriveOf(path), {}};
  if (path.size() > 2) ApplyNames(std::string_view(path).substr(2), folder);
  return folder;
}

// The last name of a path ("C:\DATA\SUB" gives "SUB").
std::string LastName(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `wanted` as the file system has it: every folder down the path must exist, and each takes
// the spelling its parent's listing gives it (the names may have been typed in another case,
// or be the short names of a normalised folder, which the list shows by their own names).
FolderPath ExistingFolder(const FolderPath& wanted) {
  Env* env = CurrentEnv();
  FolderPath folder{wanted.drive, {}};
  if (!env->FolderExists(JoinPath(folder))) {
    throw Error(ErrorKind::kNotFound,
                "cannot show the drive " + wanted.drive + ": it is not ready");
  }
  for (const std::string& name : wanted.names) {
    std::string spelled = name;
    ErrorTrap lookup;
    lookup.Run([&] {
      const std::vector<std::string> subs = env->ListFolders(JoinPath(folder));
      const auto same = std::find_if(subs.begin(), subs.end(), [&](const std::string& sub) {
        return EqualsIgnoreCase(sub, name);
      });
      if (same != subs.end()) {
        spelled = *same;
        return;
      }
      std::string parent = JoinPath(folder);
      if (parent.back() != '\\') parent += '\\';
      for (const std::string& sub : subs) {
        const std::string short_form = env->ShortPath(parent + sub);
        if (!short_form.empty() && EqualsIgnoreCase(LastName(short_form), name)) {
          spelled = sub;
          break;
        }
      }
    });
    folder.names.push_back(spelled);
    if (!env->FolderExists(JoinPath(folder))) {
      throw Error(ErrorKind::kNotFound,
                  "cannot show the folder " + JoinPath(folder) + ": it does not exist");
    }
  }
  return folder;
}

// The folder list of `folder`: the drive's root, each folder down to it, then its sub-folders
// one level deeper.
std::vector<FolderListEntry> FolderListOf(const FolderPath& folder,
                                          const std::vector<std::string>& subfolders) {
  std::vector<FolderListEntry> entries;
  entries.push_back({folder.drive + "\\", folder.drive + "\\", 0, true});
  for (size_t i = 0; i < folder.names.size(); ++i) {
    entries.push_back({folder.names[i], JoinPath(folder.drive, folder.names, i + 1),
                       static_cast<int>(i) + 1, true});
  }
  const int child_level = static_cast<int>(folder.names.size()) + 1;
  std::string parent = JoinPath(folder);
  if (parent.back() != '\\') parent += '\\';
  for (const std::string& sub : subfolders) {
    entries.push_back({sub, parent + sub, child_level, false});
  }
  return entries;
}

}  // namespace

frmPicker::frmPicker() = default;

frmPicker::frmPicker(std::unique_ptr<PickerView> view) {
  AttachView(std::move(view));
  Load();
}

frmPicker::~frmPicker() {
  if (view_) view_->SetEvents(nullptr);
}

void frmPicker::AttachView(std::unique_ptr<PickerView> view) {
  view_ = std::move(view);
  if (!view_) return;
  view_->SetEvents(this);
  if (loaded_) {
    SizeColumns();
    ShowAll();
  }
}

void frmPicker::Load() {
  if (loaded_) return;
  loaded_ = true;
  Env* env = CurrentEnv();
  drives_ = env->Drives();

  // The folder list starts on the process's current folder, without a folder change: the
  // company list stays empty until a folder is chosen. A current folder outside the mapped
  // drives leaves the list on the first drive's root.
  ErrorTrap trap;
  if (!trap.Run([&] { ShowFolder(env->CurrentFolder()); })) {
    for (const std::string& drive : drives_) {
      if (trap.Run([&] { ShowFolder(drive + "\\"); })) break;
    }
  }
  SyncDriveToFolder();
  if (view_) {
    SizeColumns();
    ShowAll();
  }
}

void frmPicker::SizeColumns() {
  // The "ID" column is as wide as " WWW "; "Name" takes the rest of the list, less a vertical
  // scroll bar and a small margin.
  const double twips_per_pixel = view_->TwipsPerPixel();
  const int id_width =
      static_cast<int>(std::lround(view_->TextWidthPixels(kIDColumnSample) * twips_per_pixel));
  const int scroll_bar = view_->VerticalScrollBarWidthPixels();
  const int name_width = static_cast<int>(
      std::lround(kLvFilesRect.width - id_width - (scroll_bar + 5) * twips_per_pixel));
  id_column_width_ = id_width;
  name_column_width_ = name_width > 0 ? name_width : 0;
  view_->SetColumnWidths(name_column_width_, id_column_width_);
}

void frmPicker::ShowAll() {
  if (!view_) return;
  view_->ShowDrives(drives_, selected_drive_);
  const FolderPath shown = ParseShownPath(dir1_path_);
  view_->ShowFolders(folder_entries_,
                     folder_entries_.empty() ? -1 : static_cast<int>(shown.names.size()));
  view_->ShowCompanies(items_, selected_item_);
  view_->SetOKEnabled(ok_enabled_);
}

bool frmPicker::Setup() {
  bool result = false;
  SetupBusy = true;
  ErrorTrap trap;
  trap.Run([&] {
    Load();
    if (myPicker == nullptr) {
      throw Error(ErrorKind::kInvalidArgument,
                  "the company selection dialog has no control to hand the company to");
    }
    std::vector<std::string> parts;
    std::string folder = dialog_folder_;
    if (!myPicker->aParam.empty()) {
      parts = SplitPickHint(myPicker->aParam);
      folder = NormaliseFolder(parts[0]);
    }
    if (folder.empty()) {
      throw Error(ErrorKind::kInvalidArgument, "no folder given to show companies of");
    }
    // SetupBusy keeps the drive's change handler from moving the folder list to the drive's
    // current folder before the wanted folder is set.
    SetDrive(folder);
    SetDirPath(folder);
    CurrentEnv()->MessageLoopTurn();
    CurrentEnv()->MessageLoopTurn();
    if (parts.size() == 2) {
      const std::string wanted = QPTrim(parts[1]);
      for (size_t i = 0; i < items_.size(); ++i) {
        if (QPTrim(items_[i].id) == wanted) {
          SelectItem(static_cast<int>(i));
          result = true;
          break;
        }
      }
    }
  });
  if (trap.has_pending()) SyncDriveToFolder();
  SetupBusy = false;
  return result;
}

void frmPicker::ShowModal() {
  if (!view_) AttachView(CreatePickerView());
  Load();
  if (unloaded_) return;
  view_->RunModal();
  // A view that ends without OK or Cancel (the window system closed it) cancels.
  if (!unloaded_) Unload();
}

void frmPicker::cmdOK_Click() {
  ErrorTrap trap;
  trap.Run([&] {
    if (myPicker == nullptr || selected_item_ < 0 ||
        selected_item_ >= static_cast<int>(items_.size())) {
      return;
    }
    const CompanyItem& item = items_[selected_item_];
    std::string company = QPTrim(item.name);
    std::string path = NormaliseFolder(dir1_path_);
    myPicker->aCompany = std::move(company);
    myPicker->aPath = std::move(path);
    myPicker->aID = item.id;
  });
  Unload();
}

void frmPicker::cmdCancel_Click() { Unload(); }

void frmPicker::Unload() {
  myPicker = nullptr;
  if (unloaded_) return;
  unloaded_ = true;
  if (view_) view_->Close();
}

std::string frmPicker::selected_drive() const {
  if (selected_drive_ < 0 || selected_drive_ >= static_cast<int>(drives_.size())) return {};
  return drives_[selected_drive_];
}

void frmPicker::SetDrive(const std::string& drive) {
  if (!loaded_) Load();
  const std::string wanted = DriveOf(drive);
  int index = -1;
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (!wanted.empty() && EqualsIgnoreCase(drives_[i], wanted)) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0) {
    throw Error(ErrorKind::kNotFound,
                "drive " + (wanted.empty() ? drive : wanted) + " is not available");
  }
  if (index == selected_drive_) return;
  selected_drive_ = index;
  if (view_) view_->ShowDrives(drives_, selected_drive_);
  Drive1_Change();
}

void frmPicker::Drive1_Change() {
  if (SetupBusy) return;
  const std::string drive = selected_drive();
  if (!drive.empty()) SetDirPath(drive);
}

void frmPicker::SetDirPath(const std::string& path) {
  if (!loaded_) Load();
  ShowFolder(path);
  dir1_Change();
}

std::string frmPicker::AvailableDriveOf(const std::string& path) const {
  const std::string drive = DriveOf(path);
  if (drive.empty() || path.size() < 2 || path[1] != ':') {
    throw Error(ErrorKind::kBadPath, "cannot show the folder " + path + ": not a drive path");
  }
  bool mapped = false;
  for (const std::string& d : drives_) mapped = mapped || EqualsIgnoreCase(d, drive);
  if (!mapped) {
    throw Error(ErrorKind::kNotFound,
                "cannot show the folder " + path + ": drive " + drive + " is not available");
  }
  return drive;
}

void frmPicker::ShowFolder(const std::string& path) {
  const std::string drive = AvailableDriveOf(path);
  const std::string_view rest = std::string_view(path).substr(2);
  const auto remembered = drive_folders_.find(drive);
  const std::string drive_folder =
      remembered != drive_folders_.end() ? remembered->second : drive + "\\";
  if (rest.empty() && drive_folder != drive + "\\") {
    // A bare drive shows its current folder; when that has gone, its root.
    ErrorTrap trap;
    if (trap.Run([&] { ShowFolder(drive_folder); })) return;
  }

  FolderPath wanted{drive, {}};
  if (!rest.empty() && rest.front() != '\\' && rest.front() != '/') {
    wanted = ParseShownPath(drive_folder);  // relative to the drive's current folder
  }
  ApplyNames(rest, wanted);

  const FolderPath folder = ExistingFolder(wanted);
  const std::string shown = JoinPath(folder);
  std::vector<FolderListEntry> entries = FolderListOf(folder, CurrentEnv()->ListFolders(shown));

  dir1_path_ = shown;
  folder_entries_ = std::move(entries);
  drive_folders_[drive] = shown;
  if (view_) view_->ShowFolders(folder_entries_, static_cast<int>(folder.names.size()));
}

void frmPicker::dir1_Change() {
  entries_.clear();
  dialog_folder_ = NormaliseFolder(dir1_path_);
  entries_ = LoadCompanyList(dialog_folder_);

  items_.clear();
  items_.reserve(entries_.size());
  for (const CompanyListEntry& entry : entries_) items_.push_back({entry.Name(), entry.ID()});
  selected_item_ = -1;
  if (view_) view_->ShowCompanies(items_, selected_item_);

  ok_enabled_ = !items_.empty();
  if (view_) view_->SetOKEnabled(ok_enabled_);

  if (myPicker != nullptr) myPicker->aParam = dialog_folder_;
}

void frmPicker::SelectItem(int index) {
  selected_item_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  if (view_) view_->ShowCompanies(items_, selected_item_);
}

void frmPicker::SyncDriveToFolder() {
  const std::string drive = DriveOf(dir1_path_);
  int index = -1;
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (!drive.empty() && EqualsIgnoreCase(drives_[i], drive)) index = static_cast<int>(i);
  }
  selected_drive_ = index;
  if (view_) view_->ShowDrives(drives_, selected_drive_);
}

void frmPicker::PressOK() {
  if (ok_enabled_) cmdOK_Click();
}

// --- The user's actions. Errors while browsing are ignored: the lists keep what they show.

void frmPicker::OnDriveChosen(int index) {
  if (unloaded_) return;
  ErrorTrap trap;
  if (index < 0 || index >= static_cast<int>(drives_.size()) ||
      !trap.Run([&] { SetDrive(drives_[index]); })) {
    SyncDriveToFolder();
  }
}

void frmPicker::OnFolderOpened(int index) {
  if (unloaded_) return;
  ErrorTrap trap;
  if (index < 0 || index >= static_cast<int>(folder_entries_.size()) ||
      !trap.Run([&, path = folder_entries_[index].path] { SetDirPath(path); })) {
    ShowAll();
  }
}

void frmPicker::OnItemSelected(int index) {
  if (unloaded_) return;
  selected_item_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

void frmPicker::OnItemsEnter() {
  if (!unloaded_) PressOK();
}

void frmPicker::OnItemDoubleClick(int index) {
  if (unloaded_ || index < 0 || index >= static_cast<int>(items_.size())) return;
  selected_item_ = index;
  PressOK();
}

void frmPicker::OnOK() {
  if (!unloaded_) PressOK();
}

void frmPicker::OnCancel() {
  if (!unloaded_) cmdCancel_Click();
}

}  // namespace karvex
