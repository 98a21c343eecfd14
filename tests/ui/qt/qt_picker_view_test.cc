/*
 * Drives the Qt company picker with simulated mouse and key events over temporary C: and D:
 * drives, and checks both the window and what it hands back. A test makes a form with NewForm,
 * calls Setup and then ShowModal, which blocks until the dialog closes, so the test's actions run
 * from a timer inside the modal loop and have to close the window themselves. Form and test share
 * props_ by pointer: its aParam follows the folder while the window is open, and the company, path
 * and ID are filled in by a choice. The last test builds its form without a view.
 */
#include "ui/qt/qt_picker_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "selection/attachment_properties.h"
#include "selection/frmPicker.h"
#include "selection/picker_view.h"
#include "support/scoped_var.h"
#include "support/temp_drive.h"

namespace karvex::qt {
namespace {

using testing::TempDrive;

void MakeCompany(const TempDrive& drive, const std::string& folder, const std::string& id,
                 const std::string& name) {
  std::string settings(14683, ' ');
  // Overwrites as many spaces as the name has bytes, so the length stays 14683: "Acme Bolts" takes
  // the first 10.
  settings.replace(0, name.size(), name);
  drive.WriteFile(folder + "COMPANY." + id, settings);
  drive.WriteFile(folder + "COMPANY2." + id, std::string(700, ' '));
}

// Finds a widget by type and object name. A missing one, or one of another type, records a failure
// and still returns null, so a test that needs several asserts on them before going on.
template <typename W>
W* Child(QDialog* dialog, const char* name) {
  W* widget = dialog->findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Compares the ID column exactly, padding included: the company S1 is listed as "S1 " and would
// not be found as "S1". Returns null after recording a failure.
QTreeWidgetItem* ItemWithID(QTreeWidget* list, const QString& id) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(1) == id) return list->topLevelItem(i);
  }
  ADD_FAILURE() << "no item " << id.toStdString();
  return nullptr;
}

// A click, or a double-click as a mouse delivers it: press and release, then the double-click.
void ClickAt(QAbstractItemView* view, const QRect& rect, bool twice = false) {
  // Item views take mouse events on their viewport, and the rectangles from visualItemRect are in
  // viewport coordinates too.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  if (twice) QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

void ClickItem(QTreeWidget* list, QTreeWidgetItem* item, bool twice = false) {
  ClickAt(list, list->visualItemRect(item), twice);
}

// Googletest builds a new fixture for each test, so drives and properties start afresh. Forms are
// locals of the tests and are gone before the props_ they point to.
class QtPickerViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No display is needed; a caller may still ask for a real one through QT_QPA_PLATFORM.
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    // Qt picks its platform when the application object is created, so the variable has to be set
    // by now.
    EnsureApplication();
  }

  QtPickerViewTest() : drive_(TempDrive::Options{.map_d = true}) {
    MakeCompany(drive_, "C:\\DATA\\", "ABC", "Acme Bolts");
    MakeCompany(drive_, "C:\\DATA\\", "XYZ", "Xylo Works");
    MakeCompany(drive_, "C:\\DATA\\SUB\\", "S1", "Sub Company");
    MakeCompany(drive_, "D:\\OTHER\\", "DEF", "Delta Farms");
  }

  // Makes a form with its own Qt view but leaves Setup to the caller. The param is a folder,
  // optionally followed by a bar and the ID to select, as in C:\DATA\|ABC. Only aParam is written,
  // so whatever else a test put in props_ stays.
  std::unique_ptr<frmPicker> NewForm(const std::string& param) {
    auto view = std::make_unique<QtPickerView>();
    // The form takes ownership of the view on the next line. This borrowed pointer is valid only
    // as long as the newest form lives.
    view_ = view.get();
    auto form = std::make_unique<frmPicker>(std::move(view));
    props_.aParam = param;
    form->myPicker = &props_;
    return form;
  }

  // Shows the form modally and runs `actions` on the open window. A watchdog ends the dialog
  // when the actions fail to, so that a broken test fails instead of hanging.
  static void ShowModal(frmPicker& form, std::function<QDialog*()> window,
                        std::function<void(QDialog*)> actions) {
    bool ran = false;
    QObject scope;  // ends the pending actions with this call
    // Queued before the form is shown, because ShowModal returns only after the dialog closes. The
    // timer fires once the modal loop runs. An ASSERT in here leaves just this lambda; the
    // watchdog then closes the dialog.
    QTimer::singleShot(0, &scope, [&] {
      QDialog* dialog = window();
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(dialog->isVisible());
      dialog->activateWindow();
      // Focus and key handling depend on the window being active, so the actions wait for that.
      EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
      ran = true;
      actions(dialog);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Looks the window up again when the time is over, instead of keeping a pointer from the
    // start, and does nothing to it if there is none.
    QObject::connect(&watchdog, &QTimer::timeout, [window] {
      ADD_FAILURE() << "the dialog was still open";
      if (QDialog* dialog = window()) dialog->done(QDialog::Rejected);
    });
    watchdog.start(20000);
    form.ShowModal();
    // Catches a ShowModal that returned without the actions ever starting, which would otherwise
    // pass unnoticed.
    EXPECT_TRUE(ran);
  }

  // For forms from NewForm. The dialog is asked of the view only when a timer needs it, not before
  // the form is shown.
  void ShowModal(frmPicker& form, std::function<void(QDialog*)> actions) {
    QtPickerView* view = view_;
    ShowModal(
        form, [view] { return view->dialog(); }, std::move(actions));
  }

  TempDrive drive_;
  AttachmentProperties props_;
  QtPickerView* view_ = nullptr;
};

TEST_F(QtPickerViewTest, WindowHasTheCaptionControlsAndColumns) {
  auto form = NewForm("");
  EXPECT_FALSE(form->Setup());
  const double tpp = view_->TwipsPerPixel();
  // Converts twips to whole pixels, rounding to the nearest. At 96 dpi a pixel is 1440 / 96 = 15
  // twips, so the window of 7905 by 3810 twips measures 527 by 254 pixels.
  auto px = [tpp](int twips) { return static_cast<int>(std::lround(twips / tpp)); };
  auto rect = [&](const TwipsRect& r) {
    return QRect(px(r.left), px(r.top), px(r.width), px(r.height));
  };

  ShowModal(*form, [&](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Select Company to Attach to E-Mail");
    EXPECT_DOUBLE_EQ(tpp, 1440.0 / dialog->logicalDpiX());
    EXPECT_EQ(dialog->size(), QSize(px(7905), px(3810)));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);

    auto* fra1 = Child<QGroupBox>(dialog, "fra1");
    auto* drive1 = Child<QComboBox>(dialog, "Drive1");
    auto* dir1 = Child<QListWidget>(dialog, "dir1");
    auto* lv = Child<QTreeWidget>(dialog, "lvFiles");
    auto* ok = Child<QPushButton>(dialog, "cmdOK");
    auto* cancel = Child<QPushButton>(dialog, "cmdCancel");
    ASSERT_TRUE(fra1 && drive1 && dir1 && lv && ok && cancel);

    EXPECT_EQ(fra1->title(), "");
    EXPECT_EQ(fra1->geometry(), rect(kFra1Rect));
    // Geometry is relative to the parent widget, so the rectangles of these three are only right
    // inside the frame.
    for (QWidget* inside :
         {static_cast<QWidget*>(drive1), static_cast<QWidget*>(dir1), static_cast<QWidget*>(lv)}) {
      EXPECT_EQ(inside->parentWidget(), fra1);
    }
    EXPECT_EQ(drive1->geometry(), rect(kDrive1Rect));
    EXPECT_EQ(dir1->geometry(), rect(kDir1Rect));
    EXPECT_EQ(lv->geometry(), rect(kLvFilesRect));
    EXPECT_EQ(ok->geometry(), rect(kCmdOKRect));
    EXPECT_EQ(cancel->geometry(), rect(kCmdCancelRect));

    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(cancel->text(), "Cancel");

    EXPECT_EQ(lv->columnCount(), 2);
    EXPECT_EQ(lv->headerItem()->text(0), "Name");
    EXPECT_EQ(lv->headerItem()->text(1), "ID");
    EXPECT_FALSE(lv->rootIsDecorated());
    EXPECT_EQ(lv->topLevelItemCount(), 0);
    // The form keeps its column widths in twips, so they go through the same conversion as the
    // rectangles.
    EXPECT_EQ(lv->columnWidth(1), px(form->id_column_width()));
    EXPECT_EQ(lv->columnWidth(0), px(form->name_column_width()));
    EXPECT_GT(form->id_column_width(), 0);

    // findText returns -1 for a missing entry.
    EXPECT_GE(drive1->findText("C:"), 0);
    EXPECT_GE(drive1->findText("D:"), 0);
    EXPECT_EQ(drive1->currentText().toStdString(), form->selected_drive());
    ASSERT_NE(dir1->currentItem(), nullptr);

    // Tab order: Drive1, dir1, lvFiles, OK (disabled, so skipped), Cancel, and round again.
    drive1->setFocus();
    QWidget* expected[] = {dir1, lv, cancel, drive1};
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), next)
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                          : "none");
    }

    // Closes the dialog, which lets ShowModal return before the watchdog steps in.
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  EXPECT_TRUE(form->unloaded());
  // The form still owns the view here, so the dialog can be asked after it was closed.
  EXPECT_FALSE(view_->dialog()->isVisible());
}

TEST_F(QtPickerViewTest, ChoosingAnItemHandsBackTheCompany) {
  // Three ways to accept a company, which must all leave the same name, path and ID in props_.
  const std::pair<const char*, std::function<void(QDialog*)>> ways[] = {
      {"click and OK",
       [](QDialog* dialog) {
         auto* lv = Child<QTreeWidget>(dialog, "lvFiles");
         ClickItem(lv, ItemWithID(lv, "XYZ"));
         QTest::mouseClick(Child<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
       }},
      {"double-click",
       [](QDialog* dialog) {
         auto* lv = Child<QTreeWidget>(dialog, "lvFiles");
         ClickItem(lv, ItemWithID(lv, "XYZ"), /*twice=*/true);
       }},
      {"click and Enter in the list",
       [](QDialog* dialog) {
         auto* lv = Child<QTreeWidget>(dialog, "lvFiles");
         ClickItem(lv, ItemWithID(lv, "XYZ"));
         QTest::keyClick(lv, Qt::Key_Return);
       }},
  };
  for (const auto& [how, actions] : ways) {
    SCOPED_TRACE(how);
    // Clears what the previous way handed back, so that each has to fill in the company itself. It
    // comes before NewForm, which writes aParam.
    props_ = {};
    auto form = NewForm("C:\\DATA\\");
    EXPECT_FALSE(form->Setup());
    ShowModal(*form, actions);
    EXPECT_TRUE(form->unloaded());
    EXPECT_EQ(props_.aCompany, "Xylo Works");
    EXPECT_EQ(props_.aPath, "C:\\DATA\\");
    EXPECT_EQ(props_.aID, "XYZ");
  }
}

TEST_F(QtPickerViewTest, EscCancelsAndKeepsTheCompany) {
  // Values from an earlier choice, different from anything on the drives, so that any write on
  // cancelling would show.
  props_.aCompany = "Old Co";
  props_.aPath = "C:\\OLD\\";
  props_.aID = "OLD";
  auto form = NewForm("C:\\DATA\\|ABC");
  // Setup returns true when the param names a company it can select, and false for a folder alone.
  ASSERT_TRUE(form->Setup());
  ShowModal(*form, [](QDialog* dialog) {
    auto* lv = Child<QTreeWidget>(dialog, "lvFiles");
    ASSERT_EQ(lv->selectedItems().size(), 1);
    EXPECT_EQ(lv->selectedItems().first()->text(1), "ABC");
    EXPECT_TRUE(Child<QPushButton>(dialog, "cmdOK")->isEnabled());
    QTest::keyClick(lv, Qt::Key_Escape);
  });
  EXPECT_TRUE(form->unloaded());
  EXPECT_EQ(props_.aCompany, "Old Co");
  EXPECT_EQ(props_.aPath, "C:\\OLD\\");
  EXPECT_EQ(props_.aID, "OLD");
  // The ID after the bar is gone although the dialog was cancelled: aParam now holds just the
  // folder.
  EXPECT_EQ(props_.aParam, "C:\\DATA\\");
}

TEST_F(QtPickerViewTest, WindowsTextsShowAsTheyRead) {
  // Company and folder names are Windows-1252 bytes on disk and in the dialog's logic.
  MakeCompany(drive_, "C:\\DATA\\CAF\xC9\\", "CN", "Caf\xE9 No\xEBl \x80");
  auto form = NewForm("C:\\DATA\\CAF\xC9\\|CN");
  ASSERT_TRUE(form->Setup());
  ShowModal(*form, [](QDialog* dialog) {
    auto* lv = Child<QTreeWidget>(dialog, "lvFiles");
    auto* dir1 = Child<QListWidget>(dialog, "dir1");
    ASSERT_EQ(lv->topLevelItemCount(), 1);
    // Byte E9 shows as é and byte 80 as the euro sign. Trimming leaves spaces around the listed
    // name out of the comparison.
    EXPECT_EQ(lv->topLevelItem(0)->text(0).trimmed(),
              QString::fromUtf8("Caf\u00E9 No\u00EBl \u20AC"));
    EXPECT_EQ(dir1->currentItem()->text(), QString::fromUtf8("CAF\u00C9"));
    QTest::keyClick(lv, Qt::Key_Return);
  });
  // The way back is Windows-1252 again: the euro sign returns as the single byte 80, not as the
  // three bytes of UTF-8.
  EXPECT_EQ(props_.aCompany, "Caf\xE9 No\xEBl \x80");
  EXPECT_EQ(props_.aPath, "C:\\DATA\\CAF\xC9\\");
}

TEST_F(QtPickerViewTest, EnterInTheFolderListOpensTheFolderWithoutPressingOK) {
  auto form = NewForm("C:\\DATA\\|ABC");
  ASSERT_TRUE(form->Setup());
  ShowModal(*form, [&](QDialog* dialog) {
    auto* dir1 = Child<QListWidget>(dialog, "dir1");
    auto* lv = Child<QTreeWidget>(dialog, "lvFiles");
    dir1->setFocus();
    QTest::keyClick(dir1, Qt::Key_Down);  // from DATA to its first sub-folder
    ASSERT_EQ(dir1->currentItem()->text(), "SUB");
    // ABC is selected, so OK is enabled and is the default button. Enter must be used up by the
    // folder list, or the dialog would close with ABC.
    QTest::keyClick(dir1, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(props_.aParam, "C:\\DATA\\SUB\\");
    ASSERT_EQ(lv->topLevelItemCount(), 1);
    // The ID is shown padded to three characters.
    EXPECT_EQ(lv->topLevelItem(0)->text(1), "S1 ");

    // A double-click on the root goes back up.
    QListWidgetItem* root = dir1->item(0);
    ClickAt(dir1, dir1->visualItemRect(root), /*twice=*/true);
    // The root holds no company file, so the list empties and OK is disabled again, although a
    // company was listed a moment ago.
    EXPECT_EQ(props_.aParam, "C:\\");
    EXPECT_EQ(lv->topLevelItemCount(), 0);
    EXPECT_FALSE(Child<QPushButton>(dialog, "cmdOK")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  });
  EXPECT_TRUE(form->unloaded());
  EXPECT_EQ(props_.aCompany, "");
}

TEST_F(QtPickerViewTest, ChoosingADriveMovesTheFolderList) {
  auto form = NewForm("C:\\DATA\\");
  form->Setup();
  ShowModal(*form, [&](QDialog* dialog) {
    auto* drive1 = Child<QComboBox>(dialog, "Drive1");
    auto* dir1 = Child<QListWidget>(dialog, "dir1");
    ASSERT_EQ(drive1->currentText(), "C:");
    drive1->setFocus();
    // In a closed combo box the Down key selects the next entry at once, here from C: to D:.
    QTest::keyClick(drive1, Qt::Key_Down);
    EXPECT_EQ(drive1->currentText(), "D:");
    EXPECT_EQ(props_.aParam, "D:\\");
    EXPECT_EQ(dir1->item(0)->text(), "D:\\");
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  // Cancelling does not bring back the earlier folder; aParam stays at the drive last chosen.
  EXPECT_EQ(props_.aParam, "D:\\");
}

// Without an installed view, ShowModal loads this library as the component's plug-in from
// beside the component library and shows its window. The display is taken as answering (one
// on another host); Qt draws offscreen all the same.
TEST_F(QtPickerViewTest, ShowModalLoadsThePluginWhenNoViewIsInstalled) {
  // With a factory installed the form would have a view to use, and the plug-in would not be
  // tried.
  ASSERT_FALSE(HasPickerViewFactory());
  testing::ScopedVar display("DISPLAY", "karvex-test.invalid:0");
  frmPicker form;
  props_.aParam = "C:\\DATA\\|XYZ";
  form.myPicker = &props_;
  ASSERT_TRUE(form.Setup());
  // This form was not made by NewForm, so view_ is null and the window is found as the
  // application's active modal widget. The cast gives null for anything but a QDialog, which
  // ShowModal asserts against.
  ShowModal(
      form, [] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); },
      [](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Select Company to Attach to E-Mail");
        QTest::keyClick(dialog, Qt::Key_Return);  // the default button, with XYZ selected
      });
  EXPECT_EQ(props_.aCompany, "Xylo Works");
  EXPECT_EQ(props_.aID, "XYZ");
}

}  // namespace
}  // namespace karvex::qt
