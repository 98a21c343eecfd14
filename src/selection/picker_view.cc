#include "selection/picker_view.h"

#include <utility>

#include "platform/error.h"

namespace karvex {
namespace {

// The toolkit's view, installed by the host. Touched only on the user-interface thread.
PickerViewFactory& InstalledFactory() {
  static PickerViewFactory factory;
  return factory;
}

}  // namespace

void InstallPickerViewFactory(PickerViewFactory factory) {
  InstalledFactory() = std::move(factory);
}

bool HasPickerViewFactory() { return static_cast<bool>(InstalledFactory()); }

std::unique_ptr<PickerView> CreatePickerView() {
  const PickerViewFactory& factory = InstalledFactory();
  if (!factory) {
    throw Error(ErrorKind::kOther,
                "cannot show the company selection dialog: no window system view is installed");
  }
  std::unique_ptr<PickerView> view = factory();
  if (!view) {
    throw Error(ErrorKind::kOther,
                "cannot show the company selection dialog: the window system gave no view");
  }
  return view;
}

}  // namespace karvex
