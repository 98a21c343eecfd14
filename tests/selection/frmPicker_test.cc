#include "selection/frmPicker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fileutil/modPickandScrub.h"
#include "platform/env.h"
#include "platform/error.h"
#include "selection/attachment_properties.h"
#include "selection/picker_view.h"
#include "support/fault_env.h"
#include "support/scoped_var.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::TempDrive;

constexpr int kSettingsRecordLength = 14683;
constexpr int kSecondFileLength = 700;

// Writes a company: its settings file with `name` at offset 0 and its second company file.
void MakeCompany(const TempDrive& drive, const std::string& folder, const std::string& id,
                 const std::string& name) {
  std::string settings(kSettingsRecordLength, ' ');
  // Overwrites spaces instead of inserting, so the record keeps its length: "Acme Bolts" replaces
  // the first 10 of 14683 spaces and the file is still 14683 bytes long.
  settings.replace(0, name.size(), name);
  drive.WriteFile(folder + "COMPANY." + id, settings);
  drive.WriteFile(folder + "COMPANY2." + id, std::string(kSecondFileLength, ' '));
}

// The properties of a control that has chosen a company before, with the pick hint `param`.
AttachmentProperties Chosen(const std::string& company, const std::string& path,
                            const std::string& param, const std::string& id) {
  // All four parameters are strings, so swapped arguments still compile. The order is company,
  // path, pick hint, ID.
  AttachmentProperties props;
  props.aCompany = company;
  props.aPath = path;
  props.aParam = param;
  props.aID = id;
  return props;
}

// Fills up with spaces to exactly `width`: "Acme Bolts" at width 40 gains 30 of them. Longer text
// would be cut, because resize also shortens.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

// A view without a window system: it records what the dialog tells it to show, answers the
// metrics it is given, and plays a script of user actions when run modally.
class FakeView : public PickerView {
 public:
  // With these defaults the ID column comes to 30 * 15 = 450 twips, the figure the late-attached
  // view is checked against at the end.
  int text_width = 30;
  int scroll_bar = 17;
  double twips_per_pixel = 15;
  std::function<void(FakeView&)> script;

  // Stays null until the dialog calls SetEvents. Tests act as the user by calling through it, so a
  // form must have taken the view first.
  PickerViewEvents* events = nullptr;
  std::vector<std::string> drives;
  // In this class -1 stands for no selection; for the two column widths it means the dialog has
  // not set them yet.
  int drive_selected = -1;
  std::vector<FolderListEntry> folders;
  std::vector<std::string> folder_history;  // the highlighted path of every ShowFolders
  std::vector<CompanyItem> items;
  int item_selected = -1;
  int name_width = -1;
  int id_width = -1;
  std::vector<std::string> measured;
  bool ok_enabled = true;  // the dialog must disable it on load
  int modal_runs = 0;
  bool closed = false;

  void SetEvents(PickerViewEvents* e) override { events = e; }
  void ShowDrives(const std::vector<std::string>& d, int selected) override {
    drives = d;
    drive_selected = selected;
  }
  void ShowFolders(const std::vector<FolderListEntry>& entries, int highlighted) override {
    folders = entries;
    // Keeps the whole sequence, not just the last folder, so a test can catch a folder that was
    // shown briefly on the way. `at` throws if the dialog highlights an entry beyond the list it
    // has just passed.
    folder_history.push_back(highlighted >= 0 ? entries.at(highlighted).path : "");
  }
  void ShowCompanies(const std::vector<CompanyItem>& i, int selected) override {
    items = i;
    item_selected = selected;
  }
  void SetColumnWidths(int name_twips, int id_twips) override {
    name_width = name_twips;
    id_width = id_twips;
  }
  void SetOKEnabled(bool enabled) override { ok_enabled = enabled; }
  int TextWidthPixels(const std::string& text) override {
    // Recorded so a test can check which text the dialog measures and how often; the answer is the
    // same for any text.
    measured.push_back(text);
    return text_width;
  }
  int VerticalScrollBarWidthPixels() override { return scroll_bar; }
  double TwipsPerPixel() override { return twips_per_pixel; }
  void RunModal() override {
    ++modal_runs;
    // The script runs inside this call, so the dialog's modal call sees the user's actions
    // finished when it returns. The check matters because calling an empty std::function throws;
    // without a script the view simply returns, as if it had ended by itself.
    if (script) script(*this);
  }
  void Close() override { closed = true; }

  // The user's view of the controls.
  std::string SelectedDrive() const { return drive_selected >= 0 ? drives.at(drive_selected) : ""; }
  // Gives "" both before any folder list was shown and when the latest one had no highlighted
  // entry.
  std::string ShownFolder() const { return folder_history.empty() ? "" : folder_history.back(); }
  int DriveIndex(const std::string& drive) const {
    for (size_t i = 0; i < drives.size(); ++i) {
      if (drives[i] == drive) return static_cast<int>(i);
    }
    // Marks the test as failed but does not stop it, so the caller goes on with -1. The two
    // lookups below do the same.
    ADD_FAILURE() << "no drive " << drive;
    return -1;
  }
  int FolderIndex(const std::string& caption) const {
    for (size_t i = 0; i < folders.size(); ++i) {
      if (folders[i].caption == caption) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no folder entry " << caption;
    return -1;
  }
  // Compares the stored ID, padding included, so a two-letter ID must be looked up as "AB " and
  // not "AB".
  int ItemIndex(const std::string& id) const {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].id == id) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no item " << id;
    return -1;
  }
  std::vector<std::string> ItemIDs() const {
    std::vector<std::string> ids;
    for (const CompanyItem& item : items) ids.push_back(item.id);
    return ids;
  }
};

// The host's current folder as the folder list shows it ("Z:\WORK", "Z:\").
std::string CurrentFolderShown() {
  std::string folder = CurrentEnv()->CurrentFolder();
  // The length test protects a drive root: "Z:\" has 3 characters and keeps its backslash, while
  // "Z:\WORK\" would lose its last one.
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

// Builds a fresh set of drives for every test. C:\Data holds two companies, C:\EMPTY holds none
// itself but has a sub-folder with one, and D:\OTHER holds one, so tests can move between filled
// and empty lists and between drives.
class FrmPickerTest : public ::testing::Test {
 protected:
  FrmPickerTest() : drive_(TempDrive::Options{.map_d = true}) {
    MakeCompany(drive_, "C:\\Data\\", "ABC", "Acme Bolts");
    MakeCompany(drive_, "C:\\Data\\", "XYZ", "Xylo Works");
    drive_.MakeFolder("C:\\EMPTY\\SUB");
    MakeCompany(drive_, "C:\\EMPTY\\SUB\\", "AB", "Short Id Co");
    MakeCompany(drive_, "D:\\OTHER\\", "DEF", "Delta Farms");
  }

  // A form drawn by a FakeView that the test keeps a pointer to.
  std::unique_ptr<frmPicker> NewForm() {
    // The raw pointer is taken before the move hands ownership to the form. It is valid while that
    // form lives, and the next call replaces it. The pick hint must be in `props_` before Setup
    // runs, not before this call.
    auto view = std::make_unique<FakeView>();
    view_ = view.get();
    auto form = std::make_unique<frmPicker>(std::move(view));
    form->myPicker = &props_;
    return form;
  }

  TempDrive drive_;
  // Forms point at this object and write into it, so it has to outlive them; being a fixture
  // member, it outlasts the forms local to a test body.
  AttachmentProperties props_;
  FakeView* view_ = nullptr;
};

struct SetupCase {
  std::string param;
  bool result;
  std::string selected_id;  // empty: nothing selected
};

// Setup's result says whether a company was selected, not whether the folder could be shown. The
// false rows here still list C:\DATA with both companies and OK enabled; they just leave the
// selection at -1.
TEST_F(FrmPickerTest, SetupShowsTheFolderAndSelectsTheExactID) {
  const SetupCase cases[] = {
      {"C:\\DATA\\|ABC", true, "ABC"},
      {"c:\\data|XYZ", true, "XYZ"},
      {"  C:\\DATA\\  |  ABC  ", true, "ABC"},  // both parts trimmed
      {"C:\\DATA\\|abc", false, ""},            // case counts
      {"C:\\DATA\\", false, ""},                // no ID
      {"C:\\DATA\\|ABC|XYZ", false, ""},        // not exactly two parts
      {"C:\\DATA\\|AB", false, ""},             // a prefix is no match
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.param);
    // The previous round's Setup rewrote the hint, so the properties start over for each row.
    props_ = {};
    props_.aParam = c.param;
    auto form = NewForm();
    EXPECT_EQ(form->Setup(), c.result);
    EXPECT_FALSE(form->SetupBusy);
    // The hint is replaced by the normalised folder alone: "c:\data|XYZ" becomes "C:\DATA\", with
    // upper case, a closing backslash and no ID.
    EXPECT_EQ(props_.aParam, "C:\\DATA\\");
    EXPECT_EQ(form->dialog_folder(), "C:\\DATA\\");
    // The folder list spells the folder as the file system does.
    EXPECT_EQ(form->dir1_path(), "C:\\Data");
    EXPECT_EQ(view_->ShownFolder(), "C:\\Data");
    EXPECT_EQ(view_->SelectedDrive(), "C:");
    EXPECT_THAT(view_->ItemIDs(), ::testing::UnorderedElementsAre("ABC", "XYZ"));
    // OK depends on the list having entries, not on one being selected, so it is enabled for the
    // rows without a match too.
    EXPECT_TRUE(view_->ok_enabled);
    if (c.selected_id.empty()) {
      EXPECT_EQ(form->selected_item(), -1);
      EXPECT_EQ(view_->item_selected, -1);
    } else {
      ASSERT_GE(form->selected_item(), 0);
      EXPECT_EQ(form->items()[form->selected_item()].id, c.selected_id);
      EXPECT_EQ(view_->item_selected, form->selected_item());
    }
  }
}

TEST_F(FrmPickerTest, ListShowsTheStoredColumnsInListFileOrder) {
  props_.aParam = "C:\\DATA\\";
  auto form = NewForm();
  form->Setup();
  ASSERT_EQ(form->entries().size(), 2u);
  ASSERT_EQ(view_->items.size(), 2u);
  // Compares row by row with the form's entries, so a view list in another order fails even if it
  // holds the same companies. Which company comes first is left open.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(view_->items[i].name, form->entries()[i].Name());
    EXPECT_EQ(view_->items[i].id, form->entries()[i].ID());
    EXPECT_EQ(view_->items[i].name.size(), 40u);
  }
  EXPECT_EQ(view_->items[view_->ItemIndex("ABC")].name, Padded("Acme Bolts", 40));
}

// The ID is stored three characters wide, so file COMPANY.AB yields "AB ". The hint's "AB" matches
// it after trimming, yet the properties receive "AB " with its space, while the company name
// arrives without its padding.
TEST_F(FrmPickerTest, SetupComparesTrimmedIDsButOKHandsBackTheStoredID) {
  props_.aParam = "C:\\EMPTY\\SUB\\|AB";
  auto form = NewForm();
  ASSERT_TRUE(form->Setup());
  form->cmdOK_Click();
  EXPECT_EQ(props_.aID, "AB ");
  EXPECT_EQ(props_.aCompany, "Short Id Co");
  EXPECT_EQ(props_.aPath, "C:\\EMPTY\\SUB\\");
}

TEST_F(FrmPickerTest, EmptyParamShowsTheCurrentFolderWithAnEmptyList) {
  auto form = NewForm();
  EXPECT_FALSE(form->Setup());
  EXPECT_EQ(form->dir1_path(), CurrentFolderShown());
  EXPECT_EQ(view_->ShownFolder(), CurrentFolderShown());
  EXPECT_EQ(view_->SelectedDrive(), CurrentFolderShown().substr(0, 2));
  EXPECT_TRUE(view_->items.empty());
  EXPECT_FALSE(view_->ok_enabled);
  EXPECT_FALSE(form->ok_enabled());
  EXPECT_EQ(props_.aParam, "");  // no folder change has happened
}

TEST_F(FrmPickerTest, ACurrentFolderOutsideTheMappedDrivesStartsOnTheFirstDrive) {
  setenv("KARVEX_DRIVES", ("C:=" + drive_.c_root()).c_str(), 1);  // TempDrive restores it
  // Confirms that the new mapping took effect; otherwise the current folder might still lie on a
  // mapped drive and the test would not reach the fallback.
  ASSERT_THAT(CurrentEnv()->Drives(), ElementsAre("C:"));
  auto form = NewForm();
  EXPECT_FALSE(form->Setup());
  EXPECT_EQ(view_->ShownFolder(), "C:\\");
  EXPECT_EQ(view_->SelectedDrive(), "C:");
  EXPECT_TRUE(view_->items.empty());
}

// Unlike a hint whose folder can be shown, a failing one is left in the properties untouched. The
// dialog falls back to the current folder with an empty list, and the first successful drive
// change then replaces the hint.
TEST_F(FrmPickerTest, SetupFailsOnAFolderItCannotShowAndTheDriveListStillWorks) {
  const std::string params[] = {
      "C:\\NOPE\\|ABC",             // no such folder
      "Q:\\DATA\\|ABC",             // a drive that is not mapped
      "|ABC",                       // no folder at all
      "C:\\DATA\\COMPANY.ABC|ABC",  // a file, not a folder
  };
  for (const std::string& param : params) {
    SCOPED_TRACE(param);
    props_ = {};
    props_.aParam = param;
    auto form = NewForm();
    EXPECT_FALSE(form->Setup());
    EXPECT_FALSE(form->SetupBusy);
    EXPECT_EQ(form->dir1_path(), CurrentFolderShown());
    EXPECT_EQ(view_->SelectedDrive(), CurrentFolderShown().substr(0, 2));
    EXPECT_TRUE(view_->items.empty());
    EXPECT_FALSE(view_->ok_enabled);
    EXPECT_EQ(props_.aParam, param);

    view_->events->OnDriveChosen(view_->DriveIndex("D:"));
    EXPECT_EQ(view_->ShownFolder(), "D:\\");
    EXPECT_EQ(view_->SelectedDrive(), "D:");
    EXPECT_EQ(props_.aParam, "D:\\");
  }
}

TEST_F(FrmPickerTest, SetupKeepsTheDriveChangeFromMovingTheFolderList) {
  // Selecting C: inside Setup must not show C:'s current folder (its root) before C:\DATA.
  props_.aParam = "C:\\DATA\\|ABC";
  auto form = NewForm();
  ASSERT_TRUE(form->Setup());
  // Looks through the whole history because the final folder would be right even if the drive's
  // root had been shown first.
  EXPECT_THAT(view_->folder_history, Not(Contains("C:\\")));
  EXPECT_EQ(view_->ShownFolder(), "C:\\Data");
}

TEST_F(FrmPickerTest, OpeningFoldersRefillsTheListAndOK) {
  props_.aParam = "C:\\EMPTY\\";
  auto form = NewForm();
  EXPECT_FALSE(form->Setup());
  EXPECT_TRUE(view_->items.empty());
  EXPECT_FALSE(view_->ok_enabled);
  // The root, the open folder, then its sub-folders one level deeper.
  ASSERT_EQ(view_->folders.size(), 3u);
  EXPECT_EQ(view_->folders[0].path, "C:\\");
  EXPECT_EQ(view_->folders[1].caption, "EMPTY");
  EXPECT_TRUE(view_->folders[1].open);
  EXPECT_EQ(view_->folders[2].caption, "SUB");
  EXPECT_EQ(view_->folders[2].path, "C:\\EMPTY\\SUB");
  EXPECT_EQ(view_->folders[2].level, 2);
  EXPECT_FALSE(view_->folders[2].open);

  // The index belongs to the list shown at this moment. Opening a folder replaces that list, so
  // each step has to look its entry up again.
  view_->events->OnFolderOpened(view_->FolderIndex("SUB"));
  EXPECT_EQ(view_->ShownFolder(), "C:\\EMPTY\\SUB");
  EXPECT_THAT(view_->ItemIDs(), ElementsAre("AB "));
  EXPECT_TRUE(view_->ok_enabled);
  EXPECT_EQ(props_.aParam, "C:\\EMPTY\\SUB\\");

  view_->events->OnFolderOpened(0);  // back up to the root: no companies there
  EXPECT_EQ(view_->ShownFolder(), "C:\\");
  EXPECT_TRUE(view_->items.empty());
  EXPECT_FALSE(view_->ok_enabled);
  EXPECT_EQ(props_.aParam, "C:\\");
  EXPECT_THAT(view_->folders, Contains(::testing::Field(&FolderListEntry::caption, "Data")));
}

#ifdef _WIN32
// A host hands the dialog a normalised folder, in its short (8.3) form: the folder list shows
// the folders' own names, and the folders it hands back stay normalised.
TEST_F(FrmPickerTest, TheFolderListShowsTheOwnNamesOfAShortFolder) {
  MakeCompany(drive_, "C:\\Company Files 2024\\", "ABC", "Acme Bolts");
  const std::string short_folder = NormaliseFolder("C:\\Company Files 2024");
  ASSERT_NE(short_folder, "C:\\COMPANY FILES 2024\\") << "Windows gave no short name";
  props_.aParam = short_folder + "|ABC";
  auto form = NewForm();
  ASSERT_TRUE(form->Setup());
  EXPECT_EQ(view_->ShownFolder(), "C:\\Company Files 2024");
  EXPECT_THAT(view_->folders,
              Contains(::testing::Field(&FolderListEntry::caption, "Company Files 2024")));
  EXPECT_EQ(props_.aParam, short_folder);
  form->cmdOK_Click();
  EXPECT_EQ(props_.aPath, short_folder);
  EXPECT_EQ(props_.aID, "ABC");
}
#endif

TEST_F(FrmPickerTest, BrowsingErrorsKeepTheListsAsTheyWere) {
  props_.aParam = "C:\\DATA\\|ABC";
  auto form = NewForm();
  ASSERT_TRUE(form->Setup());
  // A folder that vanished after it was listed.
  drive_.MakeFolder("C:\\DATA\\GONE");
  // Going up to the root and back makes the dialog read C:\Data again, so the new GONE folder gets
  // listed. It is removed only afterwards, which leaves an entry in the view with nothing behind
  // it.
  view_->events->OnFolderOpened(0);
  view_->events->OnFolderOpened(view_->FolderIndex("Data"));
  std::filesystem::remove(drive_.HostPath("C:\\DATA\\GONE"));
  view_->events->OnFolderOpened(view_->FolderIndex("GONE"));
  EXPECT_EQ(view_->ShownFolder(), "C:\\Data");
  EXPECT_THAT(view_->ItemIDs(), ::testing::UnorderedElementsAre("ABC", "XYZ"));
  EXPECT_EQ(props_.aParam, "C:\\DATA\\");

  // A drive that is not ready: the drive list goes back to the folder's drive.
  std::filesystem::remove_all(drive_.d_root());
  view_->events->OnDriveChosen(view_->DriveIndex("D:"));
  EXPECT_EQ(view_->SelectedDrive(), "C:");
  EXPECT_EQ(view_->ShownFolder(), "C:\\Data");
  EXPECT_THAT(view_->ItemIDs(), ::testing::UnorderedElementsAre("ABC", "XYZ"));
  EXPECT_EQ(props_.aParam, "C:\\DATA\\");
  EXPECT_FALSE(form->unloaded());
}

// D: opens at its root on the first visit because no folder was opened there yet. After OTHER is
// opened and C: visited in between, D: comes back at D:\OTHER, and its companies are listed again.
TEST_F(FrmPickerTest, EachDriveRemembersItsFolder) {
  props_.aParam = "C:\\DATA\\";
  auto form = NewForm();
  form->Setup();
  view_->events->OnDriveChosen(view_->DriveIndex("D:"));
  EXPECT_EQ(view_->ShownFolder(), "D:\\");
  view_->events->OnFolderOpened(view_->FolderIndex("OTHER"));
  view_->events->OnDriveChosen(view_->DriveIndex("C:"));
  EXPECT_EQ(view_->ShownFolder(), "C:\\Data");
  EXPECT_EQ(props_.aParam, "C:\\DATA\\");
  view_->events->OnDriveChosen(view_->DriveIndex("D:"));
  EXPECT_EQ(view_->ShownFolder(), "D:\\OTHER");
  EXPECT_THAT(view_->ItemIDs(), ElementsAre("DEF"));
}

// ABC is selected by the hint, so getting XYZ back proves that the scripted action decided the
// result. The double-click needs no selection beforehand, as its event carries the index.
TEST_F(FrmPickerTest, EnterDoubleClickAndOKHandBackTheSameCompany) {
  const std::vector<std::pair<std::string, std::function<void(FakeView&)>>> ways = {
      {"OK button",
       [](FakeView& v) {
         v.events->OnItemSelected(v.ItemIndex("XYZ"));
         v.events->OnOK();
       }},
      {"Enter in the list",
       [](FakeView& v) {
         v.events->OnItemSelected(v.ItemIndex("XYZ"));
         v.events->OnItemsEnter();
       }},
      {"double-click", [](FakeView& v) { v.events->OnItemDoubleClick(v.ItemIndex("XYZ")); }},
  };
  for (const auto& [how, script] : ways) {
    SCOPED_TRACE(how);
    props_ = {};
    props_.aParam = "C:\\DATA\\|ABC";
    auto form = NewForm();
    ASSERT_TRUE(form->Setup());
    view_->script = script;
    form->ShowModal();
    EXPECT_EQ(view_->modal_runs, 1);
    EXPECT_TRUE(view_->closed);
    EXPECT_TRUE(form->unloaded());
    // Unloading drops the form's pointer to the properties; the results are read from the
    // fixture's own object.
    EXPECT_EQ(form->myPicker, nullptr);
    EXPECT_EQ(props_.aCompany, "Xylo Works");
    EXPECT_EQ(props_.aPath, "C:\\DATA\\");
    EXPECT_EQ(props_.aID, "XYZ");
    EXPECT_EQ(props_.aParam, "C:\\DATA\\");
  }
}

// Setup and OK must not depend on a view, so a company can be picked from the hint alone. The hint
// lacks its closing backslash here, but the returned path has it.
TEST_F(FrmPickerTest, DefaultPickWorksWithoutAView) {
  props_.aParam = "C:\\DATA|ABC";
  frmPicker form;
  form.myPicker = &props_;
  ASSERT_TRUE(form.Setup());
  form.cmdOK_Click();
  EXPECT_EQ(props_.aCompany, "Acme Bolts");
  EXPECT_EQ(props_.aPath, "C:\\DATA\\");
  EXPECT_EQ(props_.aID, "ABC");
  EXPECT_EQ(form.myPicker, nullptr);
  EXPECT_EQ(form.name_column_width(), 0);  // no view, nothing measured
}

// The hint has no ID, so the list is filled but nothing is selected. OK still closes the dialog
// and leaves the earlier company, path and ID alone.
TEST_F(FrmPickerTest, OKWithoutASelectionHandsBackNothing) {
  props_ = Chosen("Old Co", "C:\\OLD\\", "C:\\DATA\\", "OLD");
  auto form = NewForm();
  ASSERT_FALSE(form->Setup());
  form->cmdOK_Click();
  EXPECT_TRUE(form->unloaded());
  EXPECT_TRUE(view_->closed);
  EXPECT_EQ(props_.aCompany, "Old Co");
  EXPECT_EQ(props_.aPath, "C:\\OLD\\");
  EXPECT_EQ(props_.aID, "OLD");
}

TEST_F(FrmPickerTest, EnterInAnEmptyListDoesNotPressTheDisabledOK) {
  props_ = Chosen("Old Co", "C:\\OLD\\", "C:\\EMPTY\\", "OLD");
  auto form = NewForm();
  form->Setup();
  ASSERT_FALSE(view_->ok_enabled);
  // Both events reach the form although OK is disabled, so the form itself has to ignore them: it
  // stays loaded and keeps its pointer to the properties.
  view_->events->OnItemsEnter();
  view_->events->OnOK();
  EXPECT_FALSE(form->unloaded());
  EXPECT_EQ(form->myPicker, &props_);
}

// Browsing writes the folder hint immediately and Cancel does not undo it, so the hint ends at
// D:\OTHER\. Selecting the company there has no effect on the other three properties without a
// confirmation.
TEST_F(FrmPickerTest, CancelAfterBrowsingKeepsTheCompanyAndTheLastFolder) {
  props_ = Chosen("Old Co", "C:\\OLD\\", "C:\\DATA\\|ABC", "OLD");
  auto form = NewForm();
  ASSERT_TRUE(form->Setup());
  view_->script = [](FakeView& v) {
    v.events->OnDriveChosen(v.DriveIndex("D:"));
    v.events->OnFolderOpened(v.FolderIndex("OTHER"));
    v.events->OnItemSelected(0);
    v.events->OnCancel();
  };
  form->ShowModal();
  EXPECT_TRUE(view_->closed);
  EXPECT_EQ(form->myPicker, nullptr);
  EXPECT_EQ(props_.aCompany, "Old Co");
  EXPECT_EQ(props_.aPath, "C:\\OLD\\");
  EXPECT_EQ(props_.aID, "OLD");
  EXPECT_EQ(props_.aParam, "D:\\OTHER\\");
}

TEST_F(FrmPickerTest, AViewThatEndsOnItsOwnCancels) {
  props_ = Chosen("Old Co", "C:\\OLD\\", "C:\\DATA\\|ABC", "OLD");
  auto form = NewForm();
  ASSERT_TRUE(form->Setup());
  form->ShowModal();  // no script: the view returns without OK or Cancel
  EXPECT_TRUE(form->unloaded());
  EXPECT_EQ(form->myPicker, nullptr);
  EXPECT_EQ(props_.aCompany, "Old Co");
  // Actions after unloading change nothing.
  view_->events->OnItemDoubleClick(0);
  EXPECT_EQ(props_.aCompany, "Old Co");
}

struct ColumnCase {
  int text_width;
  int scroll_bar;
  double twips_per_pixel;
  int id_width;
  int name_width;
};

// The ID column is the text width times twips per pixel: 30 * 15 = 450. The name column gets what
// remains of 4335 after the ID column and the scroll bar plus 5 pixels: 4335 - 450 - 22 * 15 =
// 3555. In the fractional row, 23 pixels take about 301.09 twips, leaving 3601.91, which rounds to
// 3602.
TEST_F(FrmPickerTest, LoadSizesTheColumnsFromTheViewsMetrics) {
  const ColumnCase cases[] = {
      {30, 17, 15, 450, 4335 - 450 - 22 * 15},  // 96 dots per inch
      {36, 21, 12, 432, 4335 - 432 - 26 * 12},  // 120 dots per inch
      {45, 25, 10, 450, 4335 - 450 - 30 * 10},  // 144 dots per inch
      {33, 18, 1440.0 / 110, 432, 3602},        // fractional twips per pixel, rounded
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.twips_per_pixel);
    auto view = std::make_unique<FakeView>();
    // The metrics must be in place before the form takes the view, because the columns are sized
    // during construction; Setup is not called here.
    view->text_width = c.text_width;
    view->scroll_bar = c.scroll_bar;
    view->twips_per_pixel = c.twips_per_pixel;
    FakeView* v = view.get();
    frmPicker form(std::move(view));
    EXPECT_THAT(v->measured, ElementsAre(" WWW "));
    EXPECT_EQ(v->id_width, c.id_width);
    EXPECT_EQ(v->name_width, c.name_width);
    EXPECT_EQ(form.id_column_width(), c.id_width);
    EXPECT_FALSE(v->ok_enabled);
  }
}

// Without an installed view the window system's plug-in is asked for only when the dialog is
// about to appear, and only when a display answers; one that cannot be loaded is named.
TEST_F(FrmPickerTest, ThePluginViewIsLoadedOnlyWhenTheDialogIsAboutToAppear) {
  ASSERT_FALSE(HasPickerViewFactory());
  struct Case {
    bool display;
    int plugin_calls;
    const char* reason;
  };
  for (const Case& c : {Case{false, 0, "no display answers"},
                        Case{true, 1, "the window system view cannot be loaded"}}) {
    SCOPED_TRACE(c.reason);
    props_.aParam = "C:\\DATA\\|ABC";
    FaultInjectionEnv faults;
    if (!c.display) faults.Inject({.op = EnvOp::kDisplayReachable, .every_time = true});
    // Makes the plug-in lookup fail whatever is installed on the machine, so with a display the
    // load is tried once and reported, and without one it is not tried at all.
    faults.Inject({.op = EnvOp::kPluginFunction, .kind = ErrorKind::kNotFound, .every_time = true});
    testing::ScopedVar display("DISPLAY", "karvex-test.invalid:0");
    // Declared after `faults` and before the form: locals are destroyed in reverse order, so the
    // form goes first and the replacement environment is lifted before the object behind it
    // disappears.
    ScopedEnv scoped(&faults);
    frmPicker form;
    form.myPicker = &props_;
    ASSERT_TRUE(form.Setup());
    // Setup alone must not ask for the plug-in, since a pick may finish without the dialog ever
    // appearing.
    EXPECT_EQ(faults.calls(EnvOp::kPluginFunction), 0);
    try {
      form.ShowModal();
      ADD_FAILURE() << "expected an error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("cannot show the company selection dialog"));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
    }
    EXPECT_EQ(faults.calls(EnvOp::kPluginFunction), c.plugin_calls);
  }
}

TEST_F(FrmPickerTest, ShowModalUsesTheInstalledViewAndFailsClearlyWithoutOne) {
  props_.aParam = "C:\\DATA\\|ABC";
  {
    frmPicker form;
    form.myPicker = &props_;
    ASSERT_FALSE(HasPickerViewFactory());
    EXPECT_THROW(form.ShowModal(), Error);
    // A failed attempt to show the dialog is not a cancel: the form stays loaded.
    EXPECT_FALSE(form.unloaded());
  }

  FakeView* made = nullptr;
  InstallPickerViewFactory([&made] {
    auto view = std::make_unique<FakeView>();
    made = view.get();
    // The script has to be set inside the factory, because ShowModal creates the view and runs it
    // in the same call, leaving the test no moment in between.
    view->script = [](FakeView& v) { v.events->OnItemDoubleClick(v.ItemIndex("ABC")); };
    return view;
  });
  frmPicker form;
  form.myPicker = &props_;
  ASSERT_TRUE(form.Setup());  // before the view exists
  form.ShowModal();
  // The factory is shared beyond this test and its lambda refers to the local `made`, so it is
  // removed before the test ends. Other tests also require that none is installed.
  InstallPickerViewFactory(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->modal_runs, 1);
  // The view was brought up to date when it was attached.
  EXPECT_EQ(made->ShownFolder(), "C:\\Data");
  EXPECT_EQ(made->id_width, 450);
  EXPECT_EQ(props_.aCompany, "Acme Bolts");
  EXPECT_EQ(props_.aID, "ABC");
}

}  // namespace
}  // namespace karvex
