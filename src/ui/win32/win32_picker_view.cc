/*
 * Draws the company selection dialog with Win32 controls and turns their messages into calls on a
 * PickerViewEvents. The private Window class creates the hidden dialog in its constructor, builds
 * the controls while WM_INITDIALOG is handled, and runs the message loop in RunModal until Close
 * sets a flag. Data comes in through the Show methods, which fill a control under the updating
 * flag so that the notifications this causes are dropped. User actions go out through OnCommand,
 * OnNotify and OnEnter, with shown_drive_ and reported_item_ holding back what the logic already
 * knows.
 */
#include "ui/win32/win32_picker_view.h"

#include <commctrl.h>

#include <cmath>

#include "platform/error.h"
#include "platform/win32_text.h"

namespace karvex::win32 {
namespace {

// Together with the procedure's address this identifies the subclass, so SetWindowSubclass and
// RemoveWindowSubclass must use the same value.
constexpr UINT_PTR kEnterSubclassId = 1;
// How many drives the opened drive list shows before it scrolls.
constexpr int kDriveListRows = 8;
// Indentation of one level of the folder list.
constexpr wchar_t kLevelIndent[] = L"   ";

// Finds the module by the address of a function inside it, which is right in a DLL as well as in
// the executable. The reference count is left alone, so the caller has nothing to free.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&InstallWin32PickerView), &module);
  return module;
}

// An in-memory dialog template without controls: the dialog manager gives the window its
// keyboard handling (Tab, Enter for the default button, Esc) and its font; the controls are
// made at their pixel positions once it exists.
std::vector<WORD> DialogTemplate() {
  std::vector<WORD> words;
  DLGTEMPLATE head{};
  // DS_SETFONT obliges the template to carry a point size and a font name after the title.
  // WS_VISIBLE is left out, so the dialog starts hidden.
  head.style = DS_SETFONT | DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // A provisional size in dialog units; CreateControls sets the real one in pixels.
  head.cx = 100;
  head.cy = 50;
  const auto* raw = reinterpret_cast<const WORD*>(&head);
  // The header is 18 bytes, so it fills 9 WORDs; the variable part must follow it directly, in the
  // order menu, class, title, font.
  words.assign(raw, raw + sizeof(head) / sizeof(WORD));
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  // The cast widens each character without a code page conversion, so the caption must stay plain
  // ASCII.
  for (const char* c = kPickerCaption; *c != '\0'; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  words.push_back(8);  // point size of the dialog's font
  for (const wchar_t* c = L"MS Shell Dlg"; *c != L'\0'; ++c) words.push_back(*c);
  words.push_back(0);
  if (words.size() % 2 != 0) words.push_back(0);
  return words;
}

}  // namespace

void InstallWin32PickerView() {
  // The list view's window class must be registered before a view is made, or creating that
  // control fails.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  InstallPickerViewFactory([]() -> std::unique_ptr<PickerView> {
    // Evaluated when a dialog is opened, not at installation; it yields null when the calling
    // thread has no active window.
    return std::make_unique<Win32PickerView>(GetActiveWindow());
  });
}

class Win32PickerView::Window {
 public:
  // The scale has to be known before the dialog is created, because WM_INITDIALOG arrives inside
  // CreateDialogIndirectParamW and CreateControls already converts twips there.
  explicit Window(HWND owner) : owner_(owner) {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // At 96 dots per inch this is 1440 / 96 = 15 twips per pixel, at 144 it is 10.
    twips_per_pixel_ = 1440.0 / (dpi > 0 ? dpi : 96);

    const std::vector<WORD> dialog = DialogTemplate();
    hwnd_ = CreateDialogIndirectParamW(ThisModule(),
                                       reinterpret_cast<const DLGTEMPLATE*>(dialog.data()),
                                       owner, &Window::DialogProc, reinterpret_cast<LPARAM>(this));
    if (hwnd_ == nullptr) {
      throw Error(ErrorKind::kOther, "cannot create the company selection dialog (error " +
                                         std::to_string(GetLastError()) + ")");
    }
  }
  ~Window() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }

  // Rounds to the nearest pixel: at 15 twips per pixel, 1000 twips are 66.67 and become 67.
  int Pixels(int twips) const { return static_cast<int>(std::lround(twips / twips_per_pixel_)); }

  // The dialog is created modeless, so this method supplies the modality: it disables the owner
  // and pumps messages until closing_ is set. It only hides the window at the end, so the view's
  // contents can still be read and the view can be run again.
  void RunModal() {
    // An owner that was already disabled is left so afterwards, since whoever disabled it still
    // counts on that.
    const bool disable_owner = owner_ != nullptr && IsWindowEnabled(owner_);
    closing_ = false;
    Center();
    // The owner takes no input from the moment the dialog can be seen.
    if (disable_owner) EnableWindow(owner_, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    bool quit = false;
    WPARAM quit_code = 0;
    MSG msg;
    while (!closing_) {
      // The null window filter takes messages for the whole thread, so the host's other windows
      // keep painting while the dialog is open.
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        quit = true;
        quit_code = msg.wParam;
        break;
      }
      // GetMessageW returns -1 on failure; going round again could spin for ever.
      if (got == -1) break;
      // Handles Tab, Enter and Esc. A message it has processed must not be dispatched a second
      // time.
      if (!IsDialogMessageW(hwnd_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (quit) {
      // The host's application is ending: the dialog ends as if cancelled, and the quit
      // request goes on to the host's own loop.
      if (events != nullptr && !closing_) events->OnCancel();
      PostQuitMessage(static_cast<int>(quit_code));
    }
    // The owner comes back before the dialog hides, so that it gets the activation back.
    if (disable_owner) EnableWindow(owner_, TRUE);
    ShowWindow(hwnd_, SW_HIDE);
  }

  // Neither hides nor destroys the window: RunModal does the first, the destructor the second. The
  // empty message wakes GetMessageW, which could otherwise wait on without looking at closing_.
  void Close() {
    closing_ = true;
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_NULL, 0, 0);
  }

  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }

  PickerViewEvents* events = nullptr;
  // While this is true OnCommand and OnNotify ignore what the controls send. The Show methods pass
  // it to a ViewUpdating for as long as they fill a control.
  bool updating = false;
  HWND hwnd_ = nullptr;
  double twips_per_pixel_ = 15;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
      auto* self = reinterpret_cast<Window*>(lparam);
      // CreateDialogIndirectParamW has not returned yet, and CreateControls needs the handle as
      // the parent of its controls.
      self->hwnd_ = hwnd;
      self->CreateControls();
      return TRUE;
    }
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the pointer.
    if (self == nullptr) return FALSE;
    switch (message) {
      case WM_COMMAND:
        return self->OnCommand(LOWORD(wparam), HIWORD(wparam));
      case WM_NOTIFY:
        return self->OnNotify(reinterpret_cast<const NMHDR*>(lparam));
      case WM_CLOSE:
        self->Cancel();
        return TRUE;
      default:
        return FALSE;
    }
  }

  // Enter in the three lists acts there (the key never reaches the default button); an open
  // drive list keeps its own handling of the key.
  static LRESULT CALLBACK EnterSubclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<Window*>(data);
    const bool dropped = GetDlgCtrlID(hwnd) == kDrive1Id &&
                         SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0) != 0;
    switch (message) {
      case WM_GETDLGCODE: {
        // The dialog manager asks with the pending message in lparam, or with null when it asks in
        // general. Claiming just the Enter key press, on top of the control's own answer, leaves
        // Tab and the arrow keys as they were.
        const auto* msg = reinterpret_cast<const MSG*>(lparam);
        if (!dropped && msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
          return DefSubclassProc(hwnd, message, wparam, lparam) | DLGC_WANTMESSAGE;
        }
        break;
      }
      case WM_KEYDOWN:
        if (wparam == VK_RETURN && !dropped) {
          self->OnEnter(GetDlgCtrlID(hwnd));
          return 0;
        }
        break;
      case WM_CHAR:
        // The same key press also yields a WM_CHAR of 13, which equals VK_RETURN; the control must
        // not act on a key already handled.
        if (wparam == VK_RETURN && !dropped) return 0;
        break;
      case WM_NCDESTROY:
        // A subclass has to be removed before its window is gone; this is the last message the
        // window receives.
        RemoveWindowSubclass(hwnd, &Window::EnterSubclass, kEnterSubclassId);
        break;
      default:
        break;
    }
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }

  // Creates a child of the dialog, even for a control drawn inside the frame, so that
  // notifications reach DialogProc. Such a control's rectangle is relative to `container`, whose
  // origin is added in twips so that rounding happens once: at 15 twips per pixel, 100 + 100 gives
  // 13 pixels, while rounding each part would give 7 + 7 = 14.
  HWND Make(const wchar_t* window_class, const wchar_t* text, DWORD style, DWORD ex_style,
            const TwipsRect& rect, const TwipsRect* container, int id) {
    const int left = rect.left + (container != nullptr ? container->left : 0);
    const int top = rect.top + (container != nullptr ? container->top : 0);
    HWND control = CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style,
                                   Pixels(left), Pixels(top), Pixels(rect.width),
                                   Pixels(rect.height), hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(),
                                   nullptr);
    // A new control does not take over its parent's font, so the dialog's font is passed on.
    SendMessageW(control, WM_SETFONT, SendMessageW(hwnd_, WM_GETFONT, 0, 0), FALSE);
    return control;
  }

  // The controls in tab order; the frame last, beneath the others.
  void CreateControls() {
    // The twips size is that of the client area. AdjustWindowRectEx adds the caption and border
    // around it, moving left and top below zero, hence the subtractions that follow.
    RECT frame{0, 0, Pixels(kPickerInnerWidth), Pixels(kPickerInnerHeight)};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    TwipsRect drive_rect = kDrive1Rect;
    // A drop list's height is that of its opened list; the closed box takes the font's height.
    drive_rect.height = kDrive1Rect.height * (kDriveListRows + 1);
    // Neither this list nor the folder list has a sort style, so an index read from the control is
    // also the index in the vector the logic passed in.
    HWND drive1 = Make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                       0, drive_rect, &kFra1Rect, kDrive1Id);
    HWND dir1 = Make(WC_LISTBOXW, L"",
                     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP | WS_BORDER,
                     0, kDir1Rect, &kFra1Rect, kDir1Id);
    // LVS_SHOWSELALWAYS keeps the chosen company marked when the focus moves on to a button.
    HWND lv_files = Make(WC_LISTVIEWW, L"",
                         LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER |
                             WS_TABSTOP | WS_BORDER,
                         0, kLvFilesRect, &kFra1Rect, kLvFilesId);
    SendMessageW(lv_files, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                 LVS_EX_FULLROWSELECT);
    AddColumn(lv_files, 0, kNameColumnCaption);
    AddColumn(lv_files, 1, kIDColumnCaption);
    HWND ok = Make(WC_BUTTONW, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, kCmdOKRect, nullptr, IDOK);
    // Stays disabled until the logic calls SetOKEnabled.
    EnableWindow(ok, FALSE);
    Make(WC_BUTTONW, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, kCmdCancelRect, nullptr, IDCANCEL);
    HWND fra1 = Make(WC_BUTTONW, L"", BS_GROUPBOX, 0, kFra1Rect, nullptr, kFra1Id);
    SetWindowPos(fra1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The subclass holds a plain pointer to this object, which therefore must outlive the
    // controls; the destructor ensures it by destroying the dialog, and its children with it.
    for (HWND list : {drive1, dir1, lv_files}) {
      SetWindowSubclass(list, &Window::EnterSubclass, kEnterSubclassId,
                        reinterpret_cast<DWORD_PTR>(this));
    }
  }

  static void AddColumn(HWND list, int index, const char* caption) {
    // The column structure wants a writable buffer. SendMessageW returns after the control has
    // handled the message, so a local string lives long enough.
    std::wstring text = WideFromCp1252(caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_SUBITEM;
    column.pszText = text.data();
    column.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
  }

  void Center() {
    RECT dialog{};
    GetWindowRect(hwnd_, &dialog);
    RECT area{};
    // A hidden or minimised owner has no useful position on the screen, so the work area serves
    // instead.
    if (owner_ != nullptr && IsWindowVisible(owner_) && !IsIconic(owner_)) {
      GetWindowRect(owner_, &area);
    } else {
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    int left = area.left + (area.right - area.left - width) / 2;
    int top = area.top + (area.bottom - area.top - height) / 2;
    // A dialog wider than its owner can come out negative: an area from 100 to 400 and a width of
    // 600 give 100 - 150 = -50, which becomes 0.
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The search starts before the first row, and the result is -1 when no row is selected.
  int SelectedItem() const {
    return static_cast<int>(
        SendMessageW(Control(kLvFilesId), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }

  // Reached from the Cancel button, Esc and WM_CLOSE. OnCancel must not destroy the view, because
  // closing_ is read after it returns.
  void Cancel() {
    if (events != nullptr) events->OnCancel();
    // Without a logic attached, or one that did not close it, the window still closes.
    if (!closing_) Close();
  }

  // Passes on the control's current index, which is -1 when nothing is selected. Unlike OnCommand
  // it does not compare with shown_drive_, so Enter on the drive already shown reports it again.
  void OnEnter(int id) {
    if (events == nullptr) return;
    if (id == kDrive1Id) {
      events->OnDriveChosen(static_cast<int>(SendMessageW(Control(kDrive1Id), CB_GETCURSEL, 0, 0)));
    } else if (id == kDir1Id) {
      events->OnFolderOpened(static_cast<int>(SendMessageW(Control(kDir1Id), LB_GETCURSEL, 0, 0)));
    } else if (id == kLvFilesId) {
      events->OnItemsEnter();
    }
  }

  INT_PTR OnCommand(int id, int code) {
    if (updating) return FALSE;
    switch (id) {
      case IDOK:
        // The button, or Enter passed on by the dialog manager from a control that leaves it.
        if (IsWindowEnabled(Control(IDOK)) && events != nullptr) events->OnOK();
        return TRUE;
      case IDCANCEL:
        Cancel();
        return TRUE;
      case kDrive1Id: {
        // Moving through the open list sends CBN_SELCHANGE without a decision, so it counts only
        // while the list is closed; from an open list CBN_SELENDOK is the choice.
        const bool dropped = SendMessageW(Control(kDrive1Id), CB_GETDROPPEDSTATE, 0, 0) != 0;
        if (events != nullptr &&
            (code == CBN_SELENDOK || (code == CBN_SELCHANGE && !dropped))) {
          const int index = static_cast<int>(SendMessageW(Control(kDrive1Id), CB_GETCURSEL, 0, 0));
          // One choice can send both codes. With drive 0 shown and 2 chosen, the first reports 2
          // and the second finds it already recorded. The record is made before the call because
          // the logic may answer with ShowDrives, which sets it too.
          if (index != shown_drive_) {
            shown_drive_ = index;
            events->OnDriveChosen(index);
          }
        }
        return TRUE;
      }
      case kDir1Id:
        // A single click or an arrow key just moves the highlight; opening takes a double click
        // here or Enter in OnEnter.
        if (code == LBN_DBLCLK && events != nullptr) {
          events->OnFolderOpened(
              static_cast<int>(SendMessageW(Control(kDir1Id), LB_GETCURSEL, 0, 0)));
        }
        return TRUE;
      default:
        return FALSE;
    }
  }

  INT_PTR OnNotify(const NMHDR* header) {
    if (updating || events == nullptr || header == nullptr ||
        header->idFrom != static_cast<UINT_PTR>(kLvFilesId)) {
      return FALSE;
    }
    if (header->code == LVN_ITEMCHANGED) {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      // The exclusive or leaves the bits that changed, so a change of focus alone is passed over.
      if ((change->uChanged & LVIF_STATE) != 0 &&
          ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) != 0) {
        // Moving from row 2 to row 5 changes the state of both rows, so the control is asked for
        // its present selection instead of trusting one row's notification.
        const int selected = SelectedItem();
        if (selected != reported_item_) {
          reported_item_ = selected;
          events->OnItemSelected(selected);
        }
      }
    } else if (header->code == NM_DBLCLK) {
      const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
      // The index is -1 when the double click hit no row.
      if (activate->iItem >= 0) events->OnItemDoubleClick(activate->iItem);
    }
    return FALSE;
  }

 public:
  // What the logic last showed, so that a notification repeating it is not an action.
  int shown_drive_ = -1;
  int reported_item_ = -1;

 private:
  HWND owner_;
  bool closing_ = false;
};

Win32PickerView::Win32PickerView(HWND owner) : window_(std::make_unique<Window>(owner)) {}

Win32PickerView::~Win32PickerView() = default;

HWND Win32PickerView::window() const { return window_->hwnd_; }

// Keeps the bare pointer without owning it: it must stay valid while set. Null detaches the logic,
// and the handlers check for that.
void Win32PickerView::SetEvents(PickerViewEvents* events) { window_->events = events; }

void Win32PickerView::ShowDrives(const std::vector<std::string>& drives, int selected) {
  ViewUpdating updating(window_->updating);
  HWND combo = window_->Control(kDrive1Id);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& drive : drives) {
    const std::wstring text = WideFromCp1252(drive);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  // Choosing the drive shown here is then no change, and OnCommand does not report it.
  window_->shown_drive_ = selected;
}

void Win32PickerView::ShowFolders(const std::vector<FolderListEntry>& entries, int highlighted) {
  ViewUpdating updating(window_->updating);
  HWND list = window_->Control(kDir1Id);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const FolderListEntry& entry : entries) {
    std::wstring text;
    // Three spaces for each level: an entry at level 2 starts with six, one at level 0 with none.
    for (int level = 0; level < entry.level; ++level) text += kLevelIndent;
    text += WideFromCp1252(entry.caption);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(highlighted), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  // Nothing was painted while redrawing was off, so the whole list has to be drawn afresh.
  InvalidateRect(list, nullptr, TRUE);
}

void Win32PickerView::ShowCompanies(const std::vector<CompanyItem>& items, int selected) {
  ViewUpdating updating(window_->updating);
  HWND list = window_->Control(kLvFilesId);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    std::wstring name = WideFromCp1252(items[i].name);
    std::wstring id = WideFromCp1252(items[i].id);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = name.data();
    const int index =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Inserting a row sets its first column only; the ID goes into the second column of the row
    // just made.
    LVITEMW second{};
    second.iSubItem = 1;
    second.pszText = id.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&second));
  }
  if (selected >= 0 && selected < static_cast<int>(items.size())) {
    LVITEMW state{};
    // The focus moves along with the selection, so the arrow keys start from this row. An index
    // outside the list selects nothing.
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(selected),
                 reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(selected), FALSE);
  }
  // The notifications of this selection were dropped, so the record is set by hand: with 3 items,
  // 2 is kept and 3 becomes -1.
  window_->reported_item_ = selected >= 0 && selected < static_cast<int>(items.size()) ? selected
                                                                                       : -1;
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// Uses the same conversion as the controls' positions, so widths reckoned in twips fit the list's
// own width.
void Win32PickerView::SetColumnWidths(int name_twips, int id_twips) {
  HWND list = window_->Control(kLvFilesId);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, window_->Pixels(name_twips));
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, window_->Pixels(id_twips));
}

void Win32PickerView::SetOKEnabled(bool enabled) {
  EnableWindow(window_->Control(IDOK), enabled ? TRUE : FALSE);
}

int Win32PickerView::TextWidthPixels(const std::string& text) {
  HWND hwnd = window_->hwnd_;
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return 0;
  // A fresh device context carries the system font; without the dialog's font the measured width
  // would not match what the controls draw. The previous font goes back before the context is
  // released.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  const std::wstring wide = WideFromCp1252(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(hwnd, dc);
  return size.cx;
}

int Win32PickerView::VerticalScrollBarWidthPixels() { return GetSystemMetrics(SM_CXVSCROLL); }

double Win32PickerView::TwipsPerPixel() { return window_->twips_per_pixel_; }

void Win32PickerView::RunModal() { window_->RunModal(); }

void Win32PickerView::Close() { window_->Close(); }

}  // namespace karvex::win32
