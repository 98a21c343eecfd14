/*
 * Gives selection dialogs a Win32PickerView owned by the console window, which the factory looks
 * up anew each time it makes a view.
 */
#include "ui/win32/console_picker_view.h"

#include <memory>

#include "platform/win32_api.h"
#include "selection/picker_view.h"
#include "ui/win32/win32_picker_view.h"

namespace karvex::win32 {

void InstallConsolePickerView() {
  InstallWin32PickerView();  // the common controls, registered once
  InstallPickerViewFactory([]() -> std::unique_ptr<PickerView> {
    return std::make_unique<Win32PickerView>(GetConsoleWindow());
  });
}

}  // namespace karvex::win32
