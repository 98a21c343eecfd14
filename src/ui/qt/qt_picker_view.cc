/*
 * Builds a modal dialog with a drive box, a folder list and a two-column company list, and passes
 * what the user does in it to a `PickerViewEvents` object as row numbers. The dialog decides
 * nothing itself: the logic answers through the `Show...` and `Set...` calls, which refill the
 * widgets. Rows are added in the order of the vectors received, so a reported number indexes the
 * vector last shown. `RunModal` blocks until the dialog is finished, normally through `Close`,
 * which the logic may call from inside an event. Layout sizes arrive in twips and are converted at
 * the dialog's own resolution.
 */
#include "ui/qt/qt_picker_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <cmath>

#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"

namespace karvex::qt {
namespace {

// Data role of a folder list line: its indentation level.
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndentPixels = 12;

// `fromStdString` expects UTF-8, so the Windows-1252 bytes are converted first: a lone 0xE9 (é)
// would not be valid UTF-8, its converted form C3 A9 is.
QString FromText(const std::string& text) { return QString::fromStdString(Utf8FromCp1252(text)); }

// Qt reports the main key as Return and the keypad's as Enter; both count. The cast is valid only
// once the type is known to be KeyPress.
bool IsEnter(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Indents each line of the folder list by its level, so that the root, the open folders and
// the sub-folders read as a path going down.
class FolderIndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    // `setLeft` keeps the right edge, so the line gets narrower instead of moving out of the list:
    // level 2 starts 24 pixels in.
    indented.rect.setLeft(option.rect.left() + index.data(kLevelRole).toInt() * kIndentPixels);
    QStyledItemDelegate::paint(painter, indented, index);
  }

  // Must add the same offset as `paint`, or the text of a deep folder would be given too little
  // width.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + index.data(kLevelRole).toInt() * kIndentPixels);
    return size;
  }
};

}  // namespace

// Must run before any widget is created. An application the host process already has is reused;
// otherwise one is created and never deleted. `argc` and `argv` are static because QApplication
// keeps referring to them for as long as it lives.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "karvex";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

// The window. Actions of the user go to `events`; what the logic tells the view to show is
// put into the widgets with `updating` set, so that it is not reported back as an action.
class QtPickerView::Window : public QDialog {
 public:
  Window()
      : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QString::fromLatin1(kPickerCaption));
    setModal(true);
    // Has to come before the first use of `Pixels` or `Rect`. An inch is 1440 twips, so 96 dpi
    // gives 15 twips a pixel and 120 dpi gives 12; a resolution reported as 0 is taken as 96.
    twips_per_pixel = 1440.0 / (logicalDpiX() > 0 ? logicalDpiX() : 96);
    setFixedSize(Pixels(kPickerInnerWidth), Pixels(kPickerInnerHeight));

    fra1 = new QGroupBox(this);
    fra1->setObjectName("fra1");
    fra1->setGeometry(Rect(kFra1Rect));

    Drive1 = new QComboBox(fra1);
    Drive1->setObjectName("Drive1");
    Drive1->setGeometry(Rect(kDrive1Rect));

    dir1 = new QListWidget(fra1);
    dir1->setObjectName("dir1");
    dir1->setGeometry(Rect(kDir1Rect));
    // The list does not take ownership of a delegate, so it is made a child of `dir1` to be
    // deleted with it.
    dir1->setItemDelegate(new FolderIndentDelegate(dir1));
    dir1->setSelectionMode(QAbstractItemView::SingleSelection);

    lvFiles = new QTreeWidget(fra1);
    lvFiles->setObjectName("lvFiles");
    lvFiles->setGeometry(Rect(kLvFilesRect));
    lvFiles->setColumnCount(2);
    lvFiles->setHeaderLabels(
        {QString::fromLatin1(kNameColumnCaption), QString::fromLatin1(kIDColumnCaption)});
    lvFiles->setRootIsDecorated(false);
    lvFiles->setItemsExpandable(false);
    lvFiles->setUniformRowHeights(true);
    lvFiles->setAllColumnsShowFocus(true);
    lvFiles->setSortingEnabled(false);
    lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A stretched last column would override the width `SetColumnWidths` gives it.
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->setSectionsMovable(false);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setGeometry(Rect(kCmdOKRect));
    cmdOK->setDefault(true);
    // Stays disabled until the logic calls `SetOKEnabled`.
    cmdOK->setEnabled(false);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setGeometry(Rect(kCmdCancelRect));

    fra1->setFocusPolicy(Qt::NoFocus);
    setTabOrder(Drive1, dir1);
    setTabOrder(dir1, lvFiles);
    setTabOrder(lvFiles, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    for (QWidget* list : {static_cast<QWidget*>(Drive1), static_cast<QWidget*>(dir1),
                          static_cast<QWidget*>(lvFiles)}) {
      list->installEventFilter(this);
    }

    connect(Drive1, &QComboBox::activated, this, [this](int index) {
      if (!updating && events != nullptr) events->OnDriveChosen(index);
    });
    connect(dir1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
      if (!updating && events != nullptr) events->OnFolderOpened(dir1->row(item));
    });
    // Also fires when code clears or selects rows, so without the `updating` check `ShowCompanies`
    // would report its own changes as the user's.
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, [this] {
      if (!updating && events != nullptr) events->OnItemSelected(SelectedRow());
    });
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
      if (!updating && events != nullptr) {
        events->OnItemDoubleClick(lvFiles->indexOfTopLevelItem(item));
      }
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
      if (events != nullptr) events->OnOK();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
  }

  int Pixels(int twips) const { return static_cast<int>(std::lround(twips / twips_per_pixel)); }
  // Position and size are rounded separately, so a right edge can be a pixel off the rounded sum:
  // at 15 twips a pixel, left 100 and width 100 give 7 + 7 = 14, while 200 twips alone give 13.
  QRect Rect(const TwipsRect& r) const {
    return QRect(Pixels(r.left), Pixels(r.top), Pixels(r.width), Pixels(r.height));
  }

  // Reads the selection, not the current item, which can remain set with nothing selected; -1
  // means no row.
  int SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = lvFiles->selectedItems();
    return selected.isEmpty() ? -1 : lvFiles->indexOfTopLevelItem(selected.first());
  }

  // Esc, the Cancel button and the window's close button all come here: the logic unloads
  // the dialog, which closes it. Without a logic attached the window still closes.
  void reject() override {
    // Reset first, so that only a `RequestClose` made during `OnCancel` counts. If one came, the
    // dialog is already finished and must not be rejected a second time.
    close_requested = false;
    if (events != nullptr) events->OnCancel();
    if (!close_requested) QDialog::reject();
  }

  void RequestClose() {
    close_requested = true;
    // `done` rather than `reject`, which would call `OnCancel` again.
    done(QDialog::Rejected);
  }

  // The three lists act on Enter themselves; without this the key would also reach the
  // dialog and press the default button.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!IsEnter(event)) return QDialog::eventFilter(watched, event);
    if (events != nullptr) {
      if (watched == Drive1) {
        // An empty list has no current row, so the handlers for drives and folders can receive -1
        // here.
        events->OnDriveChosen(Drive1->currentIndex());
      } else if (watched == dir1) {
        events->OnFolderOpened(dir1->currentRow());
      } else if (watched == lvFiles) {
        events->OnItemsEnter();
      }
    }
    // The key is swallowed even when no logic is attached.
    return true;
  }

  // Not owned; null until `SetEvents`, hence the checks before each use.
  PickerViewEvents* events = nullptr;
  bool updating = false;
  bool close_requested = false;
  double twips_per_pixel = 15;

  QGroupBox* fra1 = nullptr;
  QComboBox* Drive1 = nullptr;
  QListWidget* dir1 = nullptr;
  QTreeWidget* lvFiles = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;
};

QtPickerView::QtPickerView() {
  EnsureApplication();
  window_ = std::make_unique<Window>();
}

// Defined here because `unique_ptr` needs the complete `Window` to delete it.
QtPickerView::~QtPickerView() = default;

QDialog* QtPickerView::dialog() const { return window_.get(); }

void QtPickerView::SetEvents(PickerViewEvents* events) { window_->events = events; }

void QtPickerView::ShowDrives(const std::vector<std::string>& drives, int selected) {
  ViewUpdating updating(window_->updating);
  QComboBox* combo = window_->Drive1;
  combo->clear();
  for (const std::string& drive : drives) {
    combo->addItem(FromText(drive));
    // Where the drive lies on this machine, for whoever wonders what "C:" is.
    try {
      // If the path cannot be resolved and an `Error` is thrown, the drive stays in the list, only
      // without a tooltip.
      const std::string host = CurrentEnv()->HostPath(drive + "\\");
      combo->setItemData(combo->count() - 1, QString::fromStdString(host), Qt::ToolTipRole);
    } catch (const Error&) {
    }
  }
  combo->setCurrentIndex(selected);
}

void QtPickerView::ShowFolders(const std::vector<FolderListEntry>& entries, int highlighted) {
  ViewUpdating updating(window_->updating);
  QListWidget* list = window_->dir1;
  QStyle* style = window_->style();
  list->clear();
  for (const FolderListEntry& entry : entries) {
    // Level 0 gets the drive icon whether or not it is marked open.
    const QStyle::StandardPixmap icon = entry.level == 0 ? QStyle::SP_DriveHDIcon
                                        : entry.open     ? QStyle::SP_DirOpenIcon
                                                         : QStyle::SP_DirClosedIcon;
    // Passing `list` as the parent appends the item and hands over its ownership.
    auto* item = new QListWidgetItem(style->standardIcon(icon), FromText(entry.caption), list);
    item->setData(kLevelRole, entry.level);
  }
  list->setCurrentRow(highlighted);
  // There is no current item when `highlighted` is outside the list, for example -1.
  if (QListWidgetItem* item = list->currentItem()) list->scrollToItem(item);
}

void QtPickerView::ShowCompanies(const std::vector<CompanyItem>& items, int selected) {
  ViewUpdating updating(window_->updating);
  QTreeWidget* list = window_->lvFiles;
  list->clear();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(items.size()));
  for (const CompanyItem& item : items) {
    rows.append(new QTreeWidgetItem(QStringList{FromText(item.name), FromText(item.id)}));
  }
  list->addTopLevelItems(rows);
  if (selected >= 0 && selected < rows.size()) {
    list->setCurrentItem(rows[selected]);
    list->scrollToItem(rows[selected]);
  } else {
    // Any `selected` outside the rows means no selection, so `SelectedRow` then returns -1.
    list->clearSelection();
  }
}

void QtPickerView::SetColumnWidths(int name_twips, int id_twips) {
  window_->lvFiles->setColumnWidth(0, window_->Pixels(name_twips));
  window_->lvFiles->setColumnWidth(1, window_->Pixels(id_twips));
}

void QtPickerView::SetOKEnabled(bool enabled) { window_->cmdOK->setEnabled(enabled); }

// Measured in the dialog's font and returned in pixels, while `SetColumnWidths` takes twips;
// `TwipsPerPixel` converts between them.
int QtPickerView::TextWidthPixels(const std::string& text) {
  return QFontMetrics(window_->font()).horizontalAdvance(FromText(text));
}

int QtPickerView::VerticalScrollBarWidthPixels() {
  return window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_.get());
}

double QtPickerView::TwipsPerPixel() { return window_->twips_per_pixel; }

// Closing only hides the window; it lives on until the view is destroyed.
void QtPickerView::RunModal() { window_->exec(); }

void QtPickerView::Close() { window_->RequestClose(); }

}  // namespace karvex::qt

// C linkage keeps the name unmangled and default visibility exports it, so it can be looked up by
// name in a shared library. The caller owns the returned view.
extern "C" __attribute__((visibility("default"))) karvex::PickerView* karvex_new_picker_view() {
  return new karvex::qt::QtPickerView();
}
