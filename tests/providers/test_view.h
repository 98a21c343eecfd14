// A selection dialog view without a window system, for the providers' tests: when shown
// modally it plays what the user does (choose a listed company and press OK, or cancel).
// ScopedTestView installs it as the host's view for one scope.
#ifndef KARVEX_TESTS_PROVIDERS_TEST_VIEW_H_
#define KARVEX_TESTS_PROVIDERS_TEST_VIEW_H_

#include <memory>
#include <string>
#include <vector>

#include "selection/picker_view.h"

namespace karvex::testing {

class ScriptedView : public PickerView {
 public:
  // What the user does: choose the item at `index` (-1: cancel).
  struct Script {
    int choose = -1;
    int* runs = nullptr;  // counts the modal runs
  };
  static Script Choose(int index) { return Script{index}; }
  static Script Cancel() { return Script{-1}; }

  explicit ScriptedView(Script script) : script_(script) {}

  void SetEvents(PickerViewEvents* events) override { events_ = events; }
  void ShowDrives(const std::vector<std::string>&, int) override {}
  void ShowFolders(const std::vector<FolderListEntry>&, int) override {}
  void ShowCompanies(const std::vector<CompanyItem>& items, int) override { items_ = items; }
  void SetColumnWidths(int, int) override {}
  void SetOKEnabled(bool) override {}
  int TextWidthPixels(const std::string& text) override {
    return static_cast<int>(text.size()) * 7;
  }
  int VerticalScrollBarWidthPixels() override { return 17; }
  double TwipsPerPixel() override { return 15.0; }

  void RunModal() override {
    if (script_.runs != nullptr) ++*script_.runs;
    closed_ = false;
    if (script_.choose >= 0 && script_.choose < static_cast<int>(items_.size())) {
      events_->OnItemSelected(script_.choose);
      if (!closed_) events_->OnOK();
    } else {
      events_->OnCancel();
    }
  }
  void Close() override { closed_ = true; }

 private:
  Script script_;
  PickerViewEvents* events_ = nullptr;
  std::vector<CompanyItem> items_;
  bool closed_ = false;
};

class ScopedTestView {
 public:
  explicit ScopedTestView(ScriptedView::Script script) : script_(script) {
    script_.runs = &runs_;
    InstallPickerViewFactory([this] { return std::make_unique<ScriptedView>(script_); });
  }
  ~ScopedTestView() { InstallPickerViewFactory(nullptr); }
  ScopedTestView(const ScopedTestView&) = delete;
  ScopedTestView& operator=(const ScopedTestView&) = delete;

  int runs() const { return runs_; }

 private:
  ScriptedView::Script script_;
  int runs_ = 0;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_PROVIDERS_TEST_VIEW_H_
