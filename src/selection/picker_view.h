// What a window toolkit offers the company selection dialog, and how the host installs one.
//
// The dialog's logic (frmPicker) owns every piece of state a toolkit control would normally
// keep: which drive is selected, the folder list's path and its entries, the company items,
// the selected item and whether OK is enabled. It tells the view what to show; the view shows
// it and reports what the user did through PickerViewEvents. So the dialog runs, and is tested,
// without any window system, and a toolkit only draws.
//
// Texts handed to the view (drive names, folder names, company names and IDs) are Windows-1252
// bytes, as everywhere above the platform seam; the view converts them for display. Positions
// and widths are in twips; the view converts them at its screen's twips per pixel.
#ifndef KARVEX_SELECTION_PICKER_VIEW_H_
#define KARVEX_SELECTION_PICKER_VIEW_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace karvex {

// The dialog's caption.
inline constexpr char kPickerCaption[] = "Select Company to Attach to E-Mail";

// A control's position relative to its container, in twips.
struct TwipsRect {
  int left;
  int top;
  int width;
  int height;
};

// The controls, in tab order (Drive1, dir1, lvFiles, cmdOK, cmdCancel, fra1). Drive1, dir1 and
// lvFiles sit in the frame fra1; the buttons and the frame sit on the form.
inline constexpr TwipsRect kDrive1Rect{60, 180, 3255, 315};
inline constexpr TwipsRect kDir1Rect{60, 600, 3255, 2565};
inline constexpr TwipsRect kLvFilesRect{3360, 150, 4335, 3045};
inline constexpr TwipsRect kCmdOKRect{2386, 3420, 975, 315};
inline constexpr TwipsRect kCmdCancelRect{4546, 3420, 972, 315};
inline constexpr TwipsRect kFra1Rect{60, 60, 7755, 3255};
// Inner (client) area of the form; the border is a fixed dialog border.
inline constexpr int kPickerInnerWidth = 7905;
inline constexpr int kPickerInnerHeight = 3810;

// Column captions of lvFiles, and the text whose width the "ID" column gets.
inline constexpr char kNameColumnCaption[] = "Name";
inline constexpr char kIDColumnCaption[] = "ID";
inline constexpr char kIDColumnSample[] = " WWW ";

// One line of the folder list: the drive's root, the folders down to the open one, then the
// open folder's sub-folders, each indented by its level (0 for the root).
struct FolderListEntry {
  std::string caption;  // "C:\" for the root, otherwise the folder's own name
  std::string path;     // full path, "C:\" or "C:\DATA\SUB" (no trailing backslash)
  int level = 0;
  bool open = false;  // the root and the folders down to the open one
};

// One item of lvFiles: the two columns exactly as they are stored (a 40-character name with
// its padding, a 3-character ID).
struct CompanyItem {
  std::string name;
  std::string id;
};

// What the user did. The view calls these on the toolkit's thread, synchronously, and only
// while it is attached; a call may end in PickerView::Close().
class PickerViewEvents {
 public:
  virtual ~PickerViewEvents() = default;
  // A drive was chosen in Drive1 (clicked or Enter), by its index in the shown drive list.
  virtual void OnDriveChosen(int index) = 0;
  // A folder list entry was opened (double-click, or Enter on the highlighted entry).
  virtual void OnFolderOpened(int index) = 0;
  // The selected item of lvFiles changed; -1 when none is selected.
  virtual void OnItemSelected(int index) = 0;
  // Enter reached lvFiles; the view consumes the key.
  virtual void OnItemsEnter() = 0;
  // An item of lvFiles was double-clicked.
  virtual void OnItemDoubleClick(int index) = 0;
  // The OK button was pressed (click, or Enter through the default button).
  virtual void OnOK() = 0;
  // The Cancel button was pressed, Esc, or the window was closed.
  virtual void OnCancel() = 0;
};

class PickerView {
 public:
  virtual ~PickerView() = default;

  // The handler of the user's actions; null detaches it.
  virtual void SetEvents(PickerViewEvents* events) = 0;

  // Drive1: the mapped drives ("C:", "D:", …) and the selected one (-1: none).
  virtual void ShowDrives(const std::vector<std::string>& drives, int selected) = 0;
  // dir1: the entries of the folder list and the one to highlight (the open folder).
  virtual void ShowFolders(const std::vector<FolderListEntry>& entries, int highlighted) = 0;
  // lvFiles: the items in the order given, and the selected one (-1: none).
  virtual void ShowCompanies(const std::vector<CompanyItem>& items, int selected) = 0;
  // Widths of the "Name" and "ID" columns of lvFiles, in twips.
  virtual void SetColumnWidths(int name_twips, int id_twips) = 0;
  virtual void SetOKEnabled(bool enabled) = 0;

  // Metrics of the window system: the width of a text in the dialog's font, the width of a
  // vertical scroll bar (both in pixels), and twips per pixel of the screen (1440 / logical
  // dots per inch).
  virtual int TextWidthPixels(const std::string& text) = 0;
  virtual int VerticalScrollBarWidthPixels() = 0;
  virtual double TwipsPerPixel() = 0;

  // Shows the dialog modally; returns once Close() has been called (or the window system
  // ends the dialog, which the view reports as OnCancel first).
  virtual void RunModal() = 0;
  // Ends RunModal. Harmless when the dialog is not shown.
  virtual void Close() = 0;
};

// For a view: sets its "updating" flag for a scope, while it puts into its controls what the
// logic told it to show, so that the controls' change notifications are not reported back as
// the user's actions.
class ViewUpdating {
 public:
  explicit ViewUpdating(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~ViewUpdating() { flag_ = previous_; }
  ViewUpdating(const ViewUpdating&) = delete;
  ViewUpdating& operator=(const ViewUpdating&) = delete;

 private:
  bool& flag_;
  bool previous_;
};

using PickerViewFactory = std::function<std::unique_ptr<PickerView>()>;

// A host may install a toolkit's view of its own (tests install scripted ones). An empty
// factory uninstalls it. Runs on the user-interface thread only, like everything of the dialog.
void InstallPickerViewFactory(PickerViewFactory factory);
bool HasPickerViewFactory();

// Without an installed view the dialog uses the window system's view: a plug-in beside the
// component library, loaded the first time a dialog is about to appear, and only when a display
// answers, so that a host that never shows the dialog never loads the toolkit.
inline constexpr char kPickerViewPlugin[] = "karvex-qt";
// The plug-in's entry point: a new view, owned by the caller (null when it cannot make one).
inline constexpr char kPickerViewPluginEntry[] = "karvex_new_picker_view";
using PickerViewPluginEntry = PickerView* (*)();

// Makes sure that a view can be made: the installed factory, else the plug-in, loaded now.
// Throws karvex::Error saying why not ("no window system: no display answers", or why the
// plug-in cannot be loaded).
void RequirePickerView();
// A new view from the installed factory, else from the plug-in. Throws karvex::Error,
// "cannot show the company selection dialog: " and the reason, when there is none.
std::unique_ptr<PickerView> CreatePickerView();

}  // namespace karvex

#endif  // KARVEX_SELECTION_PICKER_VIEW_H_
